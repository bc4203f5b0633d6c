// The thread that delivers one session's attach and detach callbacks, in the
// order the bus produced them, away from the threads that plug and unplug.
#pragma once

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>

namespace usbkit {

class CallbackThread {
public:
    CallbackThread();
    ~CallbackThread();
    CallbackThread(const CallbackThread&) = delete;
    CallbackThread& operator=(const CallbackThread&) = delete;

    // Queues a job; after stop() jobs are dropped. Any thread.
    void post(std::function<void()> job);
    // Blocks until every job posted so far has run (or the thread stops).
    void wait_idle();
    // Drops pending jobs, lets a running one finish, joins the thread.
    void stop();

private:
    void run();
    std::mutex mutex_;
    std::condition_variable cv_;
    std::deque<std::function<void()>> jobs_;  // guarded by mutex_
    bool stopping_ = false;                   // guarded by mutex_
    bool busy_ = false;                       // guarded by mutex_
    std::thread thread_;
};

}  // namespace usbkit
