// The link session both links share, over the simulated bus: which device is
// current after attaches and detaches, refused devices, reads with retry, and
// a failed start that leaves nothing behind.
#include "usbkit/link_session.h"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>

#include "usbkit/sim.h"
#include "usbkit/sync.h"

using namespace usbkit;
namespace sim = usbkit::sim;

namespace {

// Exercises LinkSession over the simulated bus, from opening through attach and detach to closing.
// The fixture selects the simulated backend, empties the bus and caps waits at two seconds, then
// undoes these settings so that no scripted state reaches the next test. Tests plug devices
// through plug(), which lets the bus settle before they look at the session. The all-zero match
// entry accepts whatever device is plugged in.
const MatchEntry kAny{0, 0, 0, 0, 0, 0, 0};
std::atomic<int> g_inspected{0};
void count_inspection(const DeviceInfo&) { g_inspected.fetch_add(1); }

class KitLinkSession : public ::testing::Test {
protected:
    void SetUp() override {
        select_backend(BackendKind::Sim);
        sim::reset();
        set_wait_cap(std::chrono::milliseconds(2000));
        g_inspected.store(0);
    }
    void TearDown() override {
        sim::reset();
        set_wait_cap(std::chrono::milliseconds(0));
        // Clears a scripted failure that a test stopped early may have left armed.
        fail_allocations(AllocSite::DeviceNode, 0);
        select_backend(BackendKind::Sim);
    }
    static sim::DeviceId plug() {
        const sim::DeviceId id = sim::plug(std::make_shared<sim::MeasDevice>());
        sim::settle();
        return id;
    }
};

// Devices A and B attach, A leaves, C attaches: the last attach is current at
// once; after start-up the active device is current, which is C when attaches
// pick an active device and the first listed (B) when only start-up does.
TEST_F(KitLinkSession, CurrentDeviceFollowsAttachesThenTheActiveOne) {
    // The flag decides which device make_active_current() picks, so the same sequence runs once
    // with each value.
    for (const bool activate_on_attach : {false, true}) {
        SCOPED_TRACE(activate_on_attach);
        LinkSession session({3000, activate_on_attach, nullptr});
        ASSERT_EQ(session.open(&kAny, 1), KIT_OK);
        const sim::DeviceId a = plug();
        const sim::DeviceId b = plug();
        EXPECT_EQ(session.current(), sim::handle_of(b));
        sim::unplug(a);
        sim::settle();
        // B is still plugged in here, so the flag does not mean that no device remains.
        EXPECT_EQ(session.attached(), 0) << "any detach clears the flag";
        const sim::DeviceId c = plug();
        EXPECT_EQ(session.attached(), 1);
        EXPECT_EQ(session.device_count(), 2u);
        session.make_active_current();
        EXPECT_EQ(session.current(), sim::handle_of(activate_on_attach ? c : b));
        session.close();
        EXPECT_EQ(session.current(), nullptr);
        EXPECT_EQ(session.device_count(), 0u);
        // B and C are still on the bus; without this the second round would start with them
        // present.
        sim::reset();
    }
}

TEST_F(KitLinkSession, DeviceThatCannotBeRecordedIsRefusedAfterInspection) {
    LinkSession session({3000, false, count_inspection});
    ASSERT_EQ(session.open(&kAny, 1), KIT_OK);
    // Arms one failure, which the first plug uses up, so the later device is recorded normally.
    fail_allocations(AllocSite::DeviceNode, 1);
    const sim::DeviceId refused = plug();
    // The inspection callback ran although recording the device then failed.
    EXPECT_EQ(g_inspected.load(), 1);
    EXPECT_EQ(session.attached(), 0);
    EXPECT_EQ(session.device_count(), 0u);
    EXPECT_EQ(session.wait_attach(std::chrono::milliseconds(20)), KIT_TIME_OUT);
    sim::unplug(refused);
    const sim::DeviceId taken = plug();
    EXPECT_EQ(session.wait_attach(std::chrono::milliseconds(2000)), KIT_OK);
    EXPECT_EQ(session.current(), sim::handle_of(taken));
    session.close();
}

TEST_F(KitLinkSession, ReadFullStopsAtTheFirstCompleteRead) {
    auto dev = std::make_shared<sim::MeasDevice>();
    // 64 words are 256 bytes, well above the 52 that the three cases read together.
    dev->push_fifo(std::vector<std::uint32_t>(64, 7));
    sim::plug(dev);
    LinkSession session({3000, false, nullptr});
    ASSERT_EQ(session.open(&kAny, 1), KIT_OK);
    ASSERT_EQ(session.wait_attach(std::chrono::milliseconds(2000)), KIT_OK);
    struct Case {
        unsigned short_reads;
        int attempts;
        std::size_t reads;
        std::uint32_t transferred;
    };
    // With three short reads, the fourth attempt delivers all 16 bytes. With five short reads and
    // two attempts, the attempts run out and the result is the last read's 4 bytes, not a sum of
    // 8, still with KIT_OK.
    for (const Case& c : {Case{0, 10, 1, 16}, Case{3, 10, 4, 16}, Case{5, 2, 2, 4}}) {
        SCOPED_TRACE(c.short_reads);
        sim::clear_transfers();
        sim::inject({sim::FaultKind::ShortRead, 0x86, 0, c.short_reads, 4, 0});
        std::uint32_t words[4];
        // Starts at a value no case expects, so an output left unwritten is noticed.
        std::uint32_t transferred = 99;
        EXPECT_EQ(session.read_full(0x86, words, 16, c.attempts, &transferred), KIT_OK);
        EXPECT_EQ(transferred, c.transferred);
        EXPECT_EQ(sim::transfers().size(), c.reads);
        sim::clear_faults();
    }
    session.close();
}

TEST_F(KitLinkSession, FailedOpenLeavesNothingAndCloseRepeats) {
    select_backend(BackendKind::None);
    LinkSession session({3000, false, nullptr});
    EXPECT_EQ(session.open(&kAny, 1), KIT_NOT_SUPPORTED);
    EXPECT_EQ(session.device_count(), 0u);
    EXPECT_EQ(session.current(), nullptr);
    std::uint8_t b[4] = {};
    std::uint32_t n = 5;
    EXPECT_EQ(session.transfer(2, false, b, 4, &n), KIT_DEVICE_NOT_FOUND);
    // The count is reset from 5 even though the transfer found no device.
    EXPECT_EQ(n, 0u);
    session.close();
    // Closing again, after an open that failed, must be harmless.
    session.close();
}

}  // namespace
