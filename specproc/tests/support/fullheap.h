// A full heap for the sequencer's vectors: every storage block they ask of
// their allocator fails. Heap calls are counted with dsp's HeapCounter
// (testsupport.h), linked into every specproc test.
#pragma once

#include "core/memaccount.h"

namespace specproctest {

// Every vector block request fails while this lives.
class FullHeap {
public:
    FullHeap();
    ~FullHeap();
    FullHeap(const FullHeap &) = delete;
    FullHeap &operator=(const FullHeap &) = delete;

private:
    specproc::memaccount::BlockAllocator previous_;
};

}  // namespace specproctest
