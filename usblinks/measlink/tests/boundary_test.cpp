// No exception leaves an export: a typical host session (start-up, register
// and FIFO transfers, the revision, close) with each of its allocations
// failing in turn gives result codes, and every allocation made is released.
#include <gtest/gtest.h>

#include <chrono>
#include <memory>

#include "measlink/measlink.h"
#include "support/failing_sessions.h"
#include "usbkit/sim.h"
#include "usbkit/sync.h"

namespace sim = usbkit::sim;

namespace {

// The host's calls; true when the start-up succeeded.
bool hostSession() {
    const int started = magInitLib();
    EXPECT_TRUE(started == MEASLINK_OK || (started >= MEASLINK_TIMEOUT && started <= MEASLINK_USB_FAILURE))
        << started;
    int value = 0;
    std::uint32_t words[16] = {};
    std::uint16_t revision[7] = {};
    (void)WriteSharedMemAddr(0x10, 7);
    (void)ReadSharedMemAddr(0x10, &value);
    (void)WriteMultiple(words, 4);
    (void)GetFifoData(16, words);
    (void)ClearUSB();
    (void)ReadCypressRevision(revision);
    (void)isMeasHWReady();
    EXPECT_EQ(magCloseLib(), MEASLINK_OK);
    return started == MEASLINK_OK;
}

TEST(MeasLinkBoundary, EachFailingAllocationGivesAResultAndLeavesNothing) {
    usbkit::select_backend(usbkit::BackendKind::Sim);
    sim::reset();
    // An attach that is refused for want of memory would otherwise keep the
    // start-up waiting for its full time.
    usbkit::set_wait_cap(std::chrono::milliseconds(100));
    auto device = std::make_shared<sim::MeasDevice>();
    sim::plug(device);
    linktest::ExpectEachFailingAllocationHandled(hostSession);
    EXPECT_TRUE(hostSession());  // memory back: the link works again
    sim::reset();
    usbkit::set_wait_cap(std::chrono::milliseconds(0));
}

}  // namespace
