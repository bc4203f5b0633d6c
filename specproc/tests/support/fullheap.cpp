#include "fullheap.h"

namespace specproctest {

FullHeap::FullHeap()
    : previous_(specproc::memaccount::setBlockAllocator(
          [](std::size_t, std::size_t) -> void* { return nullptr; })) {}

FullHeap::~FullHeap() { specproc::memaccount::setBlockAllocator(previous_); }

}  // namespace specproctest
