// The kit entry points over the simulated bus: sessions, callbacks on the
// kit's thread, match tables, faults, and the status table.
#include "usbkit/sim.h"

#include <gtest/gtest.h>

#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "usbkit/kit.h"

using namespace usbkit;
namespace sim = usbkit::sim;

namespace {

// Tests the kit's entry points against simulated devices. Recorder is the callback target: the
// kit's thread appends to its event list under a mutex, and take() lets the bus settle and then
// hands the list over, leaving it empty for the next step. The KitSim fixture opens a session with
// a match table and closes it before resetting the bus. Tests then plug devices, inject faults or
// send transfers, and compare the recorded events and returned status codes. Tests that change the
// backend selection put the simulated one back.
struct Recorder {
    std::mutex mutex;
    std::vector<std::string> events;  // "attach vid:pid" / "detach"
    std::set<std::thread::id> threads;
    int accept = 1;

    static int on_attach(DeviceHandle, const DeviceInfo* info, void* self) {
        auto* r = static_cast<Recorder*>(self);
        std::lock_guard<std::mutex> lock(r->mutex);
        char text[32];
        std::snprintf(text, sizeof text, "attach %04x:%04x", info->vendor, info->product);
        r->events.push_back(text);
        r->threads.insert(std::this_thread::get_id());
        // The test's choice: 1 takes the device, 0 refuses it.
        return r->accept;
    }
    static void on_detach(DeviceHandle, void* self) {
        auto* r = static_cast<Recorder*>(self);
        std::lock_guard<std::mutex> lock(r->mutex);
        r->events.push_back("detach");
    }
    std::vector<std::string> take() {
        // Must come before the lock: callbacks still under way need the same mutex, so waiting for
        // them while holding it would deadlock.
        sim::settle();
        std::lock_guard<std::mutex> lock(mutex);
        return std::exchange(events, {});
    }
};

class KitSim : public ::testing::Test {
protected:
    void SetUp() override {
        select_backend(BackendKind::Sim);
        sim::reset();
    }
    void TearDown() override {
        // Ends the session first, while rec_ still exists, so that removing the devices cannot
        // call back into it. A null handle means that no session is open.
        if (driver_ != nullptr) WDU_Uninit(driver_);
        sim::reset();
    }
    std::uint32_t open(std::vector<MatchEntry> match) {
        // Kept in the fixture so that the table lives as long as the session does.
        match_ = std::move(match);
        const EventTable events{Recorder::on_attach, Recorder::on_detach, nullptr, &rec_};
        return WDU_Init(&driver_, match_.data(), static_cast<std::uint32_t>(match_.size()), &events,
                        KIT_ACKNOWLEDGE);
    }

    Recorder rec_;
    std::vector<MatchEntry> match_;
    DriverHandle driver_ = nullptr;
};

TEST_F(KitSim, CallbacksRunOnTheKitThreadForPresentAndArrivingDevices) {
    // Plugged before the session opens, while the second device arrives afterwards; both must be
    // reported, in that order.
    sim::plug(std::make_shared<sim::Fx2Device>());
    ASSERT_EQ(open({{0x04B4, 0x8613, 0, 0, 0, 0, 0}, {0x04B4, 0x1004, 0, 0, 0, 0, 0}}), KIT_OK);
    const sim::DeviceId meas = sim::plug(std::make_shared<sim::MeasDevice>());
    EXPECT_EQ(rec_.take(), (std::vector<std::string>{"attach 04b4:8613", "attach 04b4:1004"}));
    sim::unplug(meas);
    EXPECT_EQ(rec_.take(), std::vector<std::string>{"detach"});
    // Both attaches came from one thread, and the next check shows that it is not the test's own.
    ASSERT_EQ(rec_.threads.size(), 1u);
    EXPECT_NE(*rec_.threads.begin(), std::this_thread::get_id());
}

TEST_F(KitSim, MatchTableFiltersOnIdsAndClassBytes) {
    // A zero field matches anything, so here vendor and class decide and the product is free.
    ASSERT_EQ(open({{0x04B4, 0, 0xFF, 0, 0, 0, 0}}), KIT_OK);  // any product of class 0xFF
    sim::plug(std::make_shared<sim::MeasDevice>());            // class 0: no match
    sim::plug(std::make_shared<sim::Fx2Device>());             // class 0xFF
    EXPECT_EQ(rec_.take(), std::vector<std::string>{"attach 04b4:8613"});
}

TEST_F(KitSim, RefusedDeviceGetsNoDetachAndUninitEndsCallbacks) {
    rec_.accept = 0;
    ASSERT_EQ(open({{0, 0, 0, 0, 0, 0, 0}}), KIT_OK);
    const sim::DeviceId id = sim::plug(std::make_shared<sim::MeasDevice>());
    EXPECT_EQ(rec_.take(), std::vector<std::string>{"attach 04b4:1004"});
    sim::unplug(id);
    // The session never took the device, so unplugging it is not reported.
    EXPECT_TRUE(rec_.take().empty());
    WDU_Uninit(driver_);
    // Keeps TearDown from closing the same session twice.
    driver_ = nullptr;
    sim::plug(std::make_shared<sim::MeasDevice>());
    EXPECT_TRUE(rec_.take().empty());
}

TEST_F(KitSim, FaultsApplyToTheirPipeAfterSkipping) {
    auto dev = std::make_shared<sim::MeasDevice>();
    const sim::DeviceId id = sim::plug(dev);
    dev->push_fifo({1, 2, 3, 4});
    // Skips one transfer on pipe 0x86, then times out one: the first read succeeds and the second
    // fails.
    sim::inject({sim::FaultKind::Timeout, 0x86, 1, 1, 0, 0});
    std::uint32_t words[2];
    std::uint32_t n = 0;
    EXPECT_EQ(WDU_TransferBulk(sim::handle_of(id), 0x86, 1, 0, words, 8, &n, 3000), KIT_OK);
    EXPECT_EQ(n, 8u);
    EXPECT_EQ(WDU_TransferBulk(sim::handle_of(id), 0x86, 1, 0, words, 8, &n, 3000), KIT_TIME_OUT);
    EXPECT_EQ(n, 0u);
    sim::inject({sim::FaultKind::ShortRead, 0x86, 0, 1, 4, 0});
    EXPECT_EQ(WDU_TransferBulk(sim::handle_of(id), 0x86, 1, 0, words, 8, &n, 3000), KIT_OK);
    EXPECT_EQ(n, 4u);
    // The timed-out read consumed nothing: words 1 and 2 went to the first read, so this one
    // starts at 3.
    EXPECT_EQ(words[0], 3u);
    // Cut to 4 bytes, the read took one word, so the 4 stays queued.
    EXPECT_EQ(dev->fifo_size(), 1u);
}

TEST_F(KitSim, DetachMidTransferRemovesTheDevice) {
    ASSERT_EQ(open({{0, 0, 0, 0, 0, 0, 0}}), KIT_OK);
    const sim::DeviceId id = sim::plug(std::make_shared<sim::MeasDevice>());
    rec_.take();
    // No skip and any pipe, so the very next transfer unplugs the device.
    sim::inject({sim::FaultKind::DetachMidTransfer, sim::kAnyPipe, 0, 1, 0, 0});
    std::uint8_t msg[8] = {};
    std::uint32_t n = 0;
    EXPECT_EQ(WDU_TransferBulk(sim::handle_of(id), 2, 0, 0, msg, 8, &n, 3000), KIT_DEVICE_NOT_FOUND);
    EXPECT_EQ(rec_.take(), std::vector<std::string>{"detach"});
    // The handle stays invalid after the fault is used up, for transfers and pipe resets alike.
    EXPECT_EQ(WDU_TransferBulk(sim::handle_of(id), 2, 0, 0, msg, 8, &n, 3000), KIT_DEVICE_NOT_FOUND);
    EXPECT_EQ(WDU_ResetPipe(sim::handle_of(id), 2), KIT_DEVICE_NOT_FOUND);
}

TEST_F(KitSim, Fx2RefusesMemoryWritesWhileItsCpuRuns) {
    auto fx2 = std::make_shared<sim::Fx2Device>();
    const sim::DeviceId id = sim::plug(fx2);
    std::uint8_t run = 0;
    // Setup packet with little-endian fields: request 0xA0, address 0xE600, length 1. Writing 0
    // there lets the CPU run.
    const std::uint8_t cpucs[8] = {0x40, 0xA0, 0x00, 0xE6, 0, 0, 1, 0};
    std::uint32_t n = 0;
    ASSERT_EQ(WDU_TransferDefaultPipe(sim::handle_of(id), 0, 0, &run, 1, &n, cpucs, 10000), KIT_OK);
    EXPECT_FALSE(fx2->cpu_held());
    EXPECT_EQ(fx2->successor(), nullptr) << "nothing loaded, nothing to run";
    std::uint8_t byte = 0x12;
    // The same request aimed at address 0x0100, which stalls now that the CPU is no longer held.
    const std::uint8_t write[8] = {0x40, 0xA0, 0x00, 0x01, 0, 0, 1, 0};
    EXPECT_EQ(WDU_TransferDefaultPipe(sim::handle_of(id), 0, 0, &byte, 1, &n, write, 10000), KIT_STALL);
    // Request 0xA3 at address 0x3000 stalls too, as no loader is running to serve it.
    const std::uint8_t loader_write[8] = {0x40, 0xA3, 0x00, 0x30, 0, 0, 1, 0};
    EXPECT_EQ(WDU_TransferDefaultPipe(sim::handle_of(id), 0, 0, &byte, 1, &n, loader_write, 10000),
              KIT_STALL);
}

TEST_F(KitSim, ArgumentsAreChecked) {
    const EventTable events{Recorder::on_attach, Recorder::on_detach, nullptr, &rec_};
    EXPECT_EQ(WDU_Init(nullptr, nullptr, 0, &events, KIT_ACKNOWLEDGE), KIT_INVALID_PARAMETER);
    // A null table is refused when the count says it has an entry.
    EXPECT_EQ(WDU_Init(&driver_, nullptr, 1, &events, KIT_ACKNOWLEDGE), KIT_INVALID_PARAMETER);
    std::uint32_t n = 5;
    // No device is plugged in, yet the answer is an invalid parameter: the null buffer is noticed
    // before the device is looked up.
    EXPECT_EQ(WDU_TransferBulk(sim::handle_of(1), 2, 0, 0, nullptr, 4, &n, 10), KIT_INVALID_PARAMETER);
    EXPECT_EQ(n, 0u);
}

TEST(KitBackends, NoneBackendOffersNothing) {
    select_backend(BackendKind::None);
    DriverHandle driver = nullptr;
    const EventTable events{nullptr, nullptr, nullptr, nullptr};
    const MatchEntry match{0, 0, 0, 0, 0, 0, 0};
    EXPECT_EQ(WDU_Init(&driver, &match, 1, &events, KIT_ACKNOWLEDGE), KIT_NOT_SUPPORTED);
    EXPECT_EQ(driver, nullptr);
    // A handle no backend issued finds no device, whatever the selection.
    std::uint8_t b[4];
    std::uint32_t n = 0;
    EXPECT_EQ(WDU_TransferBulk(nullptr, 2, 0, 0, b, 4, &n, 10), KIT_DEVICE_NOT_FOUND);
    EXPECT_EQ(WDU_ResetPipe(nullptr, 2), KIT_DEVICE_NOT_FOUND);
    // This test has no fixture to restore the selection for it.
    select_backend(BackendKind::Sim);
}

// The backend is chosen when a session opens; its devices stay with it when
// the selection changes afterwards.
TEST_F(KitSim, DevicesKeepTheirBackendWhenTheSelectionChanges) {
    // Stores the handle itself, which Recorder does not keep, so that the test can use the device
    // directly.
    struct Taken {
        std::mutex mutex;
        DeviceHandle handle = nullptr;
        static int on_attach(DeviceHandle h, const DeviceInfo*, void* self) {
            auto* t = static_cast<Taken*>(self);
            std::lock_guard<std::mutex> lock(t->mutex);
            t->handle = h;
            return 1;
        }
    } taken;
    auto dev = std::make_shared<sim::MeasDevice>();
    sim::plug(dev);
    const MatchEntry any{0, 0, 0, 0, 0, 0, 0};
    const EventTable events{Taken::on_attach, nullptr, nullptr, &taken};
    ASSERT_EQ(WDU_Init(&driver_, &any, 1, &events, KIT_ACKNOWLEDGE), KIT_OK);
    sim::settle();
    DeviceHandle device;
    {
        // The callback writes the handle on the kit's thread, so it is read under the same lock.
        std::lock_guard<std::mutex> lock(taken.mutex);
        device = taken.handle;
    }
    ASSERT_NE(device, nullptr);

    select_backend(BackendKind::None);
    DriverHandle refused = nullptr;
    EXPECT_EQ(WDU_Init(&refused, &any, 1, &events, KIT_ACKNOWLEDGE), KIT_NOT_SUPPORTED);
    // Two little-endian words, the register number and then its value: 0x2A is 42.
    const std::uint8_t message[8] = {0x10, 0, 0, 0, 0x2A, 0, 0, 0};  // register 0x10 = 42
    std::uint32_t n = 0;
    // The parameter is a non-const pointer because reads use it as well; this call is a write.
    EXPECT_EQ(WDU_TransferBulk(device, 2, 0, 0, const_cast<std::uint8_t*>(message), 8, &n, 3000), KIT_OK);
    EXPECT_EQ(n, 8u);
    EXPECT_EQ(dev->reg(0x10), 42u);
    EXPECT_EQ(WDU_ResetPipe(device, 0x86), KIT_OK);
    select_backend(BackendKind::Sim);
}

TEST(KitBackends, EnvironmentChoosesTheBackend) {
    // The environment variable is consulted only while the selection is Default; an explicit
    // choice overrides it, as the last check shows.
    select_backend(BackendKind::Default);
    ::setenv("RFMEAS_USB_BACKEND", "sim", 1);
    EXPECT_EQ(active_backend(), BackendKind::Sim);
    ::setenv("RFMEAS_USB_BACKEND", "none", 1);
    EXPECT_EQ(active_backend(), BackendKind::None);
    ::unsetenv("RFMEAS_USB_BACKEND");
    EXPECT_EQ(active_backend(), libusb_available() ? BackendKind::Libusb : BackendKind::None);
    select_backend(BackendKind::Sim);
    EXPECT_EQ(active_backend(), BackendKind::Sim);
}

TEST(KitStatus, TableHasUniqueCodesAndTexts) {
    std::set<std::uint32_t> codes;
    for (std::size_t i = 0; i < status_table_size(); ++i) {
        const std::uint32_t code = status_table_code(i);
        // insert() reports false for a code already present, so a duplicate row fails here.
        EXPECT_TRUE(codes.insert(code).second) << std::hex << code;
        EXPECT_STRNE(status_text(code), "Unrecognized error code");
    }
    // Written as numbers rather than constants, so a changed constant value fails the test.
    for (std::uint32_t needed : {0x0u, 0x2000000Fu, 0x20000015u, 0xC0000004u, 0x20000005u, 0x20000007u})
        EXPECT_TRUE(codes.count(needed)) << std::hex << needed;
    EXPECT_STREQ(status_text(0x12345678), "Unrecognized error code");
    EXPECT_STREQ(status_text(KIT_TIME_OUT), "Time-out expired");
}

}  // namespace
