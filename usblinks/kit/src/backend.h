// The interface every kit backend implements, and the thread that delivers
// attach and detach callbacks for one driver session.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>

#include "usbkit/kit.h"

namespace usbkit {

class Backend {
public:
    virtual ~Backend() = default;
    virtual std::uint32_t open_driver(const MatchEntry* tables, std::uint32_t count, const EventTable& events,
                                      DriverHandle* driver) = 0;
    virtual void close_driver(DriverHandle driver) = 0;
    virtual std::uint32_t bulk(DeviceHandle device, std::uint32_t pipe, bool read, std::uint8_t* buffer,
                               std::uint32_t bytes, std::uint32_t* transferred, std::uint32_t timeout_ms) = 0;
    virtual std::uint32_t control(DeviceHandle device, bool read, std::uint8_t* buffer, std::uint32_t bytes,
                                  std::uint32_t* transferred, const std::uint8_t setup[8],
                                  std::uint32_t timeout_ms) = 0;
    virtual std::uint32_t halt(DeviceHandle device, std::uint32_t pipe) = 0;
    virtual std::uint32_t reset_pipe(DeviceHandle device, std::uint32_t pipe) = 0;
};

Backend& sim_backend();
Backend* libusb_backend();  // nullptr where libusb was not built

// True when the identity satisfies one entry of the match table (0 fields match anything).
bool matches(const MatchEntry* tables, std::uint32_t count, std::uint16_t vid, std::uint16_t pid,
             const std::uint8_t classes[5]);

// A worker thread that runs queued callback deliveries in order.
class CallbackThread {
public:
    CallbackThread();
    ~CallbackThread();
    CallbackThread(const CallbackThread&) = delete;
    CallbackThread& operator=(const CallbackThread&) = delete;

    void post(std::function<void()> job);
    // Blocks until every job posted so far has run.
    void wait_idle();
    // Drops pending jobs, lets a running one finish, joins the thread.
    void stop();

private:
    void run();
    std::mutex mutex_;
    std::condition_variable cv_;
    std::deque<std::function<void()>> jobs_;
    bool stopping_ = false;
    bool busy_ = false;
    std::thread thread_;
};

}  // namespace usbkit
