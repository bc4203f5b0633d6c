// Events, wait cap and allocation fault points of the kit layer.
#include "usbkit/sync.h"

#include <array>
#include <atomic>
#include <new>

namespace usbkit {

namespace {
// Provides the kit's waitable events, a process-wide upper limit on waits, and allocations that
// can be told to fail. Event::wait() passes its timeout through effective_wait(), so a cap set
// once shortens longer waits on each event. The cap and the failure counters are atomics, so they
// need no lock.
std::atomic<long long> g_wait_cap_ms{0};
std::array<std::atomic<unsigned>, static_cast<std::size_t>(AllocSite::Count)> g_alloc_failures{};
}  // namespace

void Event::set() {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        set_ = true;
    }
    if (manual_)
        cv_.notify_all();
    else
        cv_.notify_one();
}

void Event::reset() {
    std::lock_guard<std::mutex> lock(mutex_);
    set_ = false;
}

WaitResult Event::wait(std::chrono::milliseconds timeout) {
    try {
        std::unique_lock<std::mutex> lock(mutex_);
        // The predicate absorbs spurious wake-ups and catches a set() made before the wait began.
        if (!cv_.wait_for(lock, effective_wait(timeout), [this] { return set_; }))
            return WaitResult::TimedOut;
        // Cleared under the lock, so one set() releases one waiter.
        if (!manual_) set_ = false;
        return WaitResult::Signaled;
    } catch (...) {
        return WaitResult::Failed;
    }
}

void set_wait_cap(std::chrono::milliseconds cap) { g_wait_cap_ms.store(cap.count()); }

std::chrono::milliseconds effective_wait(std::chrono::milliseconds nominal) {
    const long long cap = g_wait_cap_ms.load();
    if (cap > 0 && nominal.count() > cap) return std::chrono::milliseconds(cap);
    return nominal;
}

void* allocate(AllocSite site, std::size_t bytes) noexcept {
    auto& failures = g_alloc_failures[static_cast<std::size_t>(site)];
    unsigned left = failures.load();
    while (left > 0) {
        // A failed exchange reloads left, so concurrent callers never use up more failures than
        // were scripted.
        if (failures.compare_exchange_weak(left, left - 1)) return nullptr;
    }
    return ::operator new(bytes, std::nothrow);
}

void release(void* p) noexcept { ::operator delete(p); }

void fail_allocations(AllocSite site, unsigned count) {
    g_alloc_failures[static_cast<std::size_t>(site)].store(count);
}

}  // namespace usbkit
