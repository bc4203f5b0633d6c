// Attach and detach on the kit's thread while the host calls the exports.
#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <set>
#include <thread>

#include "link.h"
#include "measlink/measlink.h"
#include "usbkit/sim.h"
#include "usbkit/sync.h"

namespace sim = usbkit::sim;

namespace {

class LinkThreaded : public ::testing::Test {
protected:
    void SetUp() override {
        usbkit::select_backend(usbkit::BackendKind::Sim);
        sim::reset();
        usbkit::set_wait_cap(std::chrono::milliseconds(2000));
        measlink::rearm_revision_retry();
    }
    void TearDown() override {
        stop_churn();
        magCloseLib();
        sim::reset();
        usbkit::set_wait_cap(std::chrono::milliseconds(0));
    }

    static std::shared_ptr<sim::MeasDevice> fresh_device() {
        auto d = std::make_shared<sim::MeasDevice>();
        d->push_fifo(std::vector<std::uint32_t>(4096, 0x01020304));
        return d;
    }

    // Replaces the device again and again, sometimes leaving the bus empty for a while.
    void start_churn(int rounds) {
        churn_ = std::thread([this, rounds] {
            sim::DeviceId current = 0;
            for (int i = 0; i < rounds && !stop_.load(); ++i) {
                if (current != 0) sim::unplug(current);
                if (i % 5 == 4) std::this_thread::yield();
                current = sim::plug(fresh_device());
                std::this_thread::yield();
            }
        });
    }
    void stop_churn() {
        stop_.store(true);
        if (churn_.joinable()) churn_.join();
    }

    std::thread churn_;
    std::atomic<bool> stop_{false};
};

TEST_F(LinkThreaded, ExportsStayWithinTheirResultCodesDuringHotplug) {
    sim::plug(fresh_device());
    ASSERT_EQ(magInitLib(), MEASLINK_OK);
    start_churn(1000);

    const std::set<int> write_codes = {MEASLINK_OK, MEASLINK_NOT_READY, MEASLINK_DEVICE_NOT_FOUND};
    const std::set<int> read_codes = {MEASLINK_OK, MEASLINK_READ_FAILED, MEASLINK_NOT_READY};
    const std::set<int> fifo_codes = {MEASLINK_OK, MEASLINK_FIFO_RECOVERED, MEASLINK_NOT_READY,
                                      MEASLINK_DEVICE_NOT_FOUND};
    std::uint32_t words[16];
    std::uint16_t revision[7];
    for (int i = 0; i < 1500; ++i) {
        EXPECT_TRUE(write_codes.count(WriteSharedMemAddr(i, i))) << i;
        int value = 0;
        const int r = ReadSharedMemAddr(i, &value);
        EXPECT_TRUE(read_codes.count(r)) << r;
        if (r != MEASLINK_OK) {
            EXPECT_EQ(value, -1);
        }
        const int f = GetFifoData(16, words);
        EXPECT_TRUE(fifo_codes.count(f)) << f;
        if (f == MEASLINK_FIFO_RECOVERED || f == MEASLINK_DEVICE_NOT_FOUND) {
            for (std::uint32_t w : words) EXPECT_EQ(w, 0u) << "a failed read never hands out data";
        }
        ReadCypressRevision(revision);
        ClearUSB();
        (void)isMeasHWReady();
    }
    stop_churn();
    sim::settle();
    // The list under the mutex ends up holding exactly the devices on the bus.
    EXPECT_EQ(measlink::device_count(), sim::devices().size());
    EXPECT_EQ(isMeasHWReady(), 1);
    EXPECT_EQ(WriteSharedMemAddr(1, 2), MEASLINK_OK);
}

TEST_F(LinkThreaded, StartAndCloseWhileDevicesComeAndGo) {
    usbkit::set_wait_cap(std::chrono::milliseconds(30));
    start_churn(2000);
    for (int i = 0; i < 40; ++i) {
        const int r = magInitLib();
        EXPECT_TRUE(r == MEASLINK_OK || r == MEASLINK_TIMEOUT) << r;
        WriteSharedMemAddr(0, i);
        EXPECT_EQ(magCloseLib(), MEASLINK_OK);
        EXPECT_EQ(measlink::device_count(), 0u);
    }
}

}  // namespace
