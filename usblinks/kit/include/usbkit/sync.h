// Events and bounded waits on the standard library, the wait-length setting
// that tests shorten, and the allocation fault point used by the links.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <mutex>

namespace usbkit {

enum class WaitResult { Signaled, TimedOut, Failed };

// A Win32-style event: auto-reset (one waiter consumes a set) or manual-reset.
class Event {
public:
    Event(bool manual_reset, bool initially_set) : manual_(manual_reset), set_(initially_set) {}
    Event(const Event&) = delete;
    Event& operator=(const Event&) = delete;

    void set();
    void reset();
    // Waits up to `timeout` (capped by the wait setting below).
    WaitResult wait(std::chrono::milliseconds timeout);

private:
    std::mutex mutex_;
    std::condition_variable cv_;
    bool manual_;
    bool set_;
};

// Every kit wait lasts at most this long; 0 (the default) means no cap, so the
// nominal lengths apply. Tests set a short cap to keep time-out paths fast.
void set_wait_cap(std::chrono::milliseconds cap);
std::chrono::milliseconds effective_wait(std::chrono::milliseconds nominal);

// Allocation points the links route through the kit so that tests can make
// them fail. allocate returns nullptr when the site is scripted to fail.
enum class AllocSite { DeviceNode, SyncObject, FirmwareImage, Count };
void* allocate(AllocSite site, std::size_t bytes) noexcept;
void release(void* p) noexcept;
// The next `count` allocations at `site` fail (count 0 clears).
void fail_allocations(AllocSite site, unsigned count);

}  // namespace usbkit
