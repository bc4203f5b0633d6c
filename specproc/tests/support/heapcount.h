// Counts the heap calls of the code under test: every form of operator new,
// and every storage block the sequencer's vectors ask of their allocator.
#pragma once

#include "core/memaccount.h"

namespace specproctest {

// While alive, the vectors' block allocator counts its calls; counting of
// both kinds runs between start() and stop(). Not thread-safe: one at a time.
class HeapCount {
public:
    HeapCount();
    ~HeapCount();
    HeapCount(const HeapCount &) = delete;
    HeapCount &operator=(const HeapCount &) = delete;

    // Clears the counts and arms them. With fail_at > 0 the operator new call
    // of that number (counted from 1) fails: the throwing forms throw
    // std::bad_alloc, the nothrow forms give null.
    void start(long fail_at = 0);
    void stop();

    long newCalls() const;
    long blockCalls() const;
    long calls() const { return newCalls() + blockCalls(); }

private:
    specproc::memaccount::BlockAllocator previous_;
};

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
