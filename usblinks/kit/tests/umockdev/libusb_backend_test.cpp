// The libusb backend against devices described to the real usbfs path with
// umockdev: enumeration into the device information, transfers answered by
// an ioctl handler, libusb errors mapped onto kit statuses, and detach.
// Runs under umockdev-wrapper; skipped elsewhere.
#include <gtest/gtest.h>

#include "usbfs_emulation.h"
#include "usbkit/kit.h"

using namespace usbkit;
using namespace usbfs_emulation;

namespace {

struct Attached {
    std::mutex mutex;
    std::condition_variable cv;
    std::vector<DeviceInfo> devices;
    std::vector<DeviceHandle> handles;
    int detached = 0;

    static int on_attach(DeviceHandle h, const DeviceInfo* info, void* self) {
        auto* a = static_cast<Attached*>(self);
        std::lock_guard<std::mutex> lock(a->mutex);
        a->devices.push_back(*info);
        a->handles.push_back(h);
        a->cv.notify_all();
        return 1;
    }
    static void on_detach(DeviceHandle, void* self) {
        auto* a = static_cast<Attached*>(self);
        std::lock_guard<std::mutex> lock(a->mutex);
        ++a->detached;
        a->cv.notify_all();
    }
    template <class Pred>
    bool wait(Pred pred) {
        std::unique_lock<std::mutex> lock(mutex);
        return cv.wait_for(lock, std::chrono::seconds(10), pred);
    }
};

class KitLibusb : public ::testing::Test {
protected:
    void SetUp() override {
        if (!under_wrapper()) GTEST_SKIP() << "not running under umockdev-wrapper";
        if (!libusb_available()) GTEST_SKIP() << "built without libusb";
        testbed_ = std::make_unique<Testbed>(emulation_, std::vector<const char*>{kMeasDevice, kOtherDevice});
        ASSERT_TRUE(testbed_->ok());
        select_backend(BackendKind::Libusb);
        const MatchEntry match[2] = {{0x04B4, 0x8613, 0, 0, 0, 0, 0}, {0x04B4, 0x1004, 0, 0, 0, 0, 0}};
        const EventTable events{Attached::on_attach, Attached::on_detach, nullptr, &attached_};
        ASSERT_EQ(WDU_Init(&driver_, match, 2, &events, KIT_ACKNOWLEDGE), KIT_OK);
        ASSERT_TRUE(attached_.wait([&] { return !attached_.devices.empty(); })) << "no attach callback";
        device_ = attached_.handles[0];
    }

    void TearDown() override {
        if (driver_ != nullptr) WDU_Uninit(driver_);
        select_backend(BackendKind::Default);
        testbed_.reset();
        for (UMockdevIoctlData* d : emulation_.held) g_object_unref(d);
    }

    std::vector<Urb> submitted() {
        std::lock_guard<std::mutex> lock(emulation_.mutex);
        return emulation_.submitted;
    }

    Emulation emulation_;
    std::unique_ptr<Testbed> testbed_;
    Attached attached_;
    DriverHandle driver_ = nullptr;
    DeviceHandle device_ = nullptr;
};

TEST_F(KitLibusb, AttachReportsTheDescriptorsOfMatchingDevicesOnly) {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));  // the other device had its chance
    std::lock_guard<std::mutex> lock(attached_.mutex);
    ASSERT_EQ(attached_.devices.size(), 1u);
    const DeviceInfo& d = attached_.devices[0];
    EXPECT_EQ(d.vendor, 0x04B4);
    EXPECT_EQ(d.product, 0x1004);
    EXPECT_EQ(d.interface_number, 0);
    EXPECT_EQ(d.alternate_setting, 0);
    ASSERT_EQ(d.endpoint_count, 5u);
    const std::uint32_t addresses[5] = {0x01, 0x81, 0x02, 0x84, 0x86};
    for (int i = 0; i < 5; ++i) {
        EXPECT_EQ(d.pipes[i].address, addresses[i]);
        EXPECT_EQ(d.pipes[i].type, kPipeBulk);
        EXPECT_EQ(d.pipes[i].direction, (addresses[i] & 0x80) ? kDirIn : kDirOut);
        EXPECT_EQ(d.pipes[i].max_packet, 512u);
    }
}

TEST_F(KitLibusb, BulkAndControlTransfersReachTheDevice) {
    std::uint8_t message[8] = {0x78, 0x56, 0x34, 0x12, 0xF0, 0xDE, 0xBC, 0x9A};
    std::uint32_t n = 0;
    ASSERT_EQ(WDU_TransferBulk(device_, 0x02, 0, 0, message, 8, &n, 3000), KIT_OK);
    EXPECT_EQ(n, 8u);
    std::uint8_t reply[4] = {};
    ASSERT_EQ(WDU_TransferBulk(device_, 0x84, 1, 0, reply, 4, &n, 3000), KIT_OK);
    EXPECT_EQ(n, 4u);
    EXPECT_EQ(std::vector<std::uint8_t>(reply, reply + 4), emulation_.in_reply);
    const std::uint8_t setup[8] = {0x40, 0xA0, 0x00, 0xE6, 0x00, 0x00, 0x01, 0x00};
    std::uint8_t hold = 1;
    ASSERT_EQ(WDU_TransferDefaultPipe(device_, 0, 0, &hold, 1, &n, setup, 10000), KIT_OK);
    EXPECT_EQ(n, 1u);

    const auto urbs = submitted();
    ASSERT_EQ(urbs.size(), 3u);
    EXPECT_EQ(urbs[0].type, USBDEVFS_URB_TYPE_BULK);
    EXPECT_EQ(urbs[0].endpoint, 0x02u);
    EXPECT_EQ(urbs[0].data, std::vector<std::uint8_t>(message, message + 8));
    EXPECT_EQ(urbs[1].endpoint, 0x84u);
    EXPECT_EQ(urbs[2].type, USBDEVFS_URB_TYPE_CONTROL);
    EXPECT_EQ(urbs[2].data,
              (std::vector<std::uint8_t>{0x40, 0xA0, 0x00, 0xE6, 0x00, 0x00, 0x01, 0x00, 0x01}));
}

TEST_F(KitLibusb, LibusbErrorsMapOntoKitStatuses) {
    std::uint8_t buffer[4] = {};
    std::uint32_t n = 0;
    {
        std::lock_guard<std::mutex> lock(emulation_.mutex);
        emulation_.fail_status[0x02] = -EPIPE;
        emulation_.hold_endpoints = {0x86};
    }
    EXPECT_EQ(WDU_TransferBulk(device_, 0x02, 0, 0, buffer, 4, &n, 3000), KIT_STALL);
    EXPECT_EQ(WDU_TransferBulk(device_, 0x86, 1, 0, buffer, 4, &n, 50), KIT_TIME_OUT);
    EXPECT_EQ(n, 0u);
    EXPECT_EQ(WDU_ResetPipe(device_, 0x86), KIT_OK);
    EXPECT_EQ(WDU_TransferBulk(device_, 0x02, 1, 0, buffer, 4, &n, 50), KIT_INVALID_PARAMETER)
        << "direction and endpoint disagree";
}

TEST_F(KitLibusb, RemovedDeviceIsDetachedAndItsHandleGoesStale) {
    umockdev_testbed_uevent(testbed_->get(), "/sys/devices/pci0000:00/usb1/1-1", "remove");
    umockdev_testbed_remove_device(testbed_->get(), "/sys/devices/pci0000:00/usb1/1-1");
    ASSERT_TRUE(attached_.wait([&] { return attached_.detached == 1; })) << "no detach callback";
    std::uint8_t buffer[4] = {};
    std::uint32_t n = 0;
    EXPECT_EQ(WDU_TransferBulk(device_, 0x02, 0, 0, buffer, 4, &n, 100), KIT_DEVICE_NOT_FOUND);
    EXPECT_EQ(WDU_ResetPipe(device_, 0x02), KIT_DEVICE_NOT_FOUND);
}

TEST_F(KitLibusb, ArrivingDeviceIsAttachedThroughHotplug) {
    ASSERT_TRUE(testbed_->arrive(kBareFx2, "/dev/bus/usb/001/004", "/sys/devices/pci0000:00/usb1/1-3"));
    ASSERT_TRUE(attached_.wait([&] { return attached_.devices.size() == 2; }))
        << "no attach for the new device";
    std::lock_guard<std::mutex> lock(attached_.mutex);
    EXPECT_EQ(attached_.devices[1].vendor, 0x04B4);
    EXPECT_EQ(attached_.devices[1].product, 0x8613);
    EXPECT_EQ(attached_.devices[1].endpoint_count, 0u);
    EXPECT_NE(attached_.handles[1], attached_.handles[0]);
}

}  // namespace
