#include "heapcount.h"

#include <cstdlib>
#include <new>

namespace {

bool g_armed = false;
long g_new_calls = 0;
long g_block_calls = 0;
long g_fail_at = 0;

// Counts one operator new; false when this call is the one to fail.
bool countNew() {
    if (!g_armed) return true;
    ++g_new_calls;
    return !(g_fail_at > 0 && g_new_calls == g_fail_at);
}

void *countingCalloc(std::size_t count, std::size_t size) {
    if (g_armed) ++g_block_calls;
    return std::calloc(count, size);
}

}  // namespace

namespace specproctest {

HeapCount::HeapCount() : previous_(specproc::memaccount::setBlockAllocator(countingCalloc)) {}

HeapCount::~HeapCount() {
    stop();
    specproc::memaccount::setBlockAllocator(previous_);
}

void HeapCount::start(long fail_at) {
    g_new_calls = 0;
    g_block_calls = 0;
    g_fail_at = fail_at;
    g_armed = true;
}

void HeapCount::stop() {
    g_armed = false;
    g_fail_at = 0;
}

long HeapCount::newCalls() const { return g_new_calls; }
long HeapCount::blockCalls() const { return g_block_calls; }

FullHeap::FullHeap()
    : previous_(specproc::memaccount::setBlockAllocator(
          [](std::size_t, std::size_t) -> void * { return nullptr; })) {}

FullHeap::~FullHeap() { specproc::memaccount::setBlockAllocator(previous_); }

}  // namespace specproctest

// The replacements pair malloc with free by design; GCC sees only the
// new-expression and the free and cannot tell they match.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
#endif

[[gnu::noinline]] void *operator new(std::size_t n) {
    if (!countNew()) throw std::bad_alloc();
    if (void *p = std::malloc(n != 0 ? n : 1)) return p;
    throw std::bad_alloc();
}
[[gnu::noinline]] void *operator new(std::size_t n, const std::nothrow_t &) noexcept {
    if (!countNew()) return nullptr;
    return std::malloc(n != 0 ? n : 1);
}
[[gnu::noinline]] void *operator new[](std::size_t n) { return operator new(n); }
[[gnu::noinline]] void *operator new[](std::size_t n, const std::nothrow_t &t) noexcept {
    return operator new(n, t);
}
void operator delete(void *p) noexcept { std::free(p); }
void operator delete[](void *p) noexcept { std::free(p); }
void operator delete(void *p, std::size_t) noexcept { std::free(p); }
void operator delete[](void *p, std::size_t) noexcept { std::free(p); }
void operator delete(void *p, const std::nothrow_t &) noexcept { std::free(p); }
void operator delete[](void *p, const std::nothrow_t &) noexcept { std::free(p); }
