// Events, the wait cap and the allocation fault points.
#include "usbkit/sync.h"

#include <gtest/gtest.h>

#include <thread>

using namespace usbkit;
using std::chrono::milliseconds;

namespace {

// Pins down the behaviour of events, the wait cap and scripted allocation failures. Event tests
// use one-millisecond waits to ask whether an event is set, since a wait on a set event returns at
// once. The cap and the failure counters are process-wide, so tests that use them must leave both
// at zero.
TEST(KitEvent, AutoResetWakesOneWaitOnly) {
    Event e(false, false);
    EXPECT_EQ(e.wait(milliseconds(1)), WaitResult::TimedOut);
    e.set();
    EXPECT_EQ(e.wait(milliseconds(1)), WaitResult::Signaled);
    EXPECT_EQ(e.wait(milliseconds(1)), WaitResult::TimedOut);
}

TEST(KitEvent, ManualResetStaysSetUntilReset) {
    Event e(true, true);
    EXPECT_EQ(e.wait(milliseconds(1)), WaitResult::Signaled);
    EXPECT_EQ(e.wait(milliseconds(1)), WaitResult::Signaled);
    e.reset();
    EXPECT_EQ(e.wait(milliseconds(1)), WaitResult::TimedOut);
}

TEST(KitEventThreaded, SetFromAnotherThreadWakesTheWaiter) {
    Event e(false, false);
    // The thread may call set() before or after the wait begins; the event remembers it, so both
    // orders pass.
    std::thread t([&] { e.set(); });
    EXPECT_EQ(e.wait(milliseconds(20000)), WaitResult::Signaled);
    t.join();
}

TEST(KitWaitCap, CapsOnlyLongerWaits) {
    EXPECT_EQ(effective_wait(milliseconds(20000)), milliseconds(20000));
    set_wait_cap(milliseconds(30));
    EXPECT_EQ(effective_wait(milliseconds(20000)), milliseconds(30));
    EXPECT_EQ(effective_wait(milliseconds(10)), milliseconds(10));
    // Zero removes the cap, so 5000 passes through unchanged.
    set_wait_cap(milliseconds(0));
    EXPECT_EQ(effective_wait(milliseconds(5000)), milliseconds(5000));
}

TEST(KitAlloc, ScriptedFailuresHitOnlyTheirSite) {
    fail_allocations(AllocSite::DeviceNode, 2);
    // The two failures are armed for DeviceNode, so this site still allocates and uses none of
    // them up.
    void* other = allocate(AllocSite::SyncObject, 16);
    EXPECT_NE(other, nullptr);
    release(other);
    EXPECT_EQ(allocate(AllocSite::DeviceNode, 16), nullptr);
    EXPECT_EQ(allocate(AllocSite::DeviceNode, 16), nullptr);
    // Both failures are spent, so the third request succeeds.
    void* p = allocate(AllocSite::DeviceNode, 16);
    EXPECT_NE(p, nullptr);
    release(p);
}

}  // namespace
