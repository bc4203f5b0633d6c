// The measurement link end to end over the libusb backend, with the device
// emulated on the usbfs path by umockdev. Runs under umockdev-wrapper.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>

#include "firmware.h"
#include "hexfiles.h"
#include "measlink/measlink.h"
#include "usbfs_emulation.h"
#include "usbkit/kit.h"
#include "usbkit/sim.h"
#include "usbkit/sync.h"

using namespace usbfs_emulation;

namespace {

// The measurement firmware's register file, FIFO and revision, behind usbfs.
struct Firmware {
    std::map<std::uint32_t, std::uint32_t> regs;
    std::uint32_t pending_read = 0;
    bool revision_asked = false;

    int answer(unsigned endpoint, std::uint8_t* data, int length, bool in) {
        auto get32 = [](const std::uint8_t* p) {
            return std::uint32_t(p[0]) | std::uint32_t(p[1]) << 8 | std::uint32_t(p[2]) << 16 |
                   std::uint32_t(p[3]) << 24;
        };
        if (!in && endpoint == 0x02 && length == 8) {
            regs[get32(data)] = get32(data + 4);
            return length;
        }
        if (!in && endpoint == 0x02 && length == 4) {
            pending_read = get32(data);
            return length;
        }
        if (in && endpoint == 0x84 && length >= 4) {
            const std::uint32_t v = regs[pending_read];
            for (int i = 0; i < 4; ++i) data[i] = static_cast<std::uint8_t>(v >> (8 * i));
            return 4;
        }
        if (in && endpoint == 0x86) {
            for (int i = 0; i < length; ++i) data[i] = static_cast<std::uint8_t>(i);
            return length;
        }
        if (!in && endpoint == 0x01) {
            revision_asked = length == 5 && data[0] == 0x52;
            return length;
        }
        if (in && endpoint == 0x81 && revision_asked && length >= 7) {
            std::copy_n("2.00.05", 7, data);  // the revision text has no terminator
            return 7;
        }
        return -1;
    }
};

class LinkLibusb : public ::testing::Test {
protected:
    void SetUp() override {
        if (!under_wrapper()) GTEST_SKIP() << "not running under umockdev-wrapper";
        if (!usbkit::libusb_available()) GTEST_SKIP() << "built without libusb";
        emulation_.answer = [this](unsigned ep, std::uint8_t* data, int length, bool in) {
            return firmware_.answer(ep, data, length, in);
        };
        testbed_ = std::make_unique<Testbed>(emulation_, std::vector<const char*>{kMeasDevice});
        ASSERT_TRUE(testbed_->ok());
        usbkit::select_backend(usbkit::BackendKind::Libusb);
        usbkit::set_wait_cap(std::chrono::milliseconds(10000));
    }
    void TearDown() override {
        magCloseLib();
        usbkit::select_backend(usbkit::BackendKind::Default);
        usbkit::set_wait_cap(std::chrono::milliseconds(0));
        testbed_.reset();
    }

    Firmware firmware_;
    Emulation emulation_;
    std::unique_ptr<Testbed> testbed_;
};

TEST_F(LinkLibusb, StartUpRegistersFifoRevisionAndDetach) {
    ASSERT_EQ(magInitLib(), MEASLINK_OK);
    EXPECT_EQ(isMeasHWReady(), 1);
    ASSERT_EQ(WriteSharedMemAddr(0x10, 0x12345678), MEASLINK_OK);
    int value = 0;
    ASSERT_EQ(ReadSharedMemAddr(0x10, &value), MEASLINK_OK);
    EXPECT_EQ(value, 0x12345678);

    std::uint32_t words[2] = {};
    ASSERT_EQ(GetFifoData(2, words), MEASLINK_OK);
    EXPECT_EQ(words[0], 0x03020100u);
    EXPECT_EQ(words[1], 0x07060504u);

    std::uint16_t revision[7];
    ASSERT_EQ(ReadCypressRevision(revision), 0);
    EXPECT_EQ(std::u16string(revision, revision + 7), u"2.00.05");
    EXPECT_EQ(ClearUSB(), MEASLINK_OK);

    umockdev_testbed_uevent(testbed_->get(), "/sys/devices/pci0000:00/usb1/1-1", "remove");
    umockdev_testbed_remove_device(testbed_->get(), "/sys/devices/pci0000:00/usb1/1-1");
    for (int i = 0; i < 1000 && isMeasHWReady() != 0; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_EQ(isMeasHWReady(), 0);
    EXPECT_EQ(WriteSharedMemAddr(0x10, 1), MEASLINK_NOT_READY);
    EXPECT_EQ(ClearUSB(), MEASLINK_DEVICE_NOT_FOUND);
}

// An FX2 without firmware that, when its CPU is released after a download,
// leaves the bus and comes back as the measurement firmware device. What
// arrives on the default pipe drives the simulated bus's FX2 model, which
// runs the loader only for the library's real image and counts what the
// chip could not have taken (the emulated pipe itself cannot stall).
class StartUpLibusb : public ::testing::Test {
protected:
    void SetUp() override {
        if (!under_wrapper()) GTEST_SKIP() << "not running under umockdev-wrapper";
        if (!usbkit::libusb_available()) GTEST_SKIP() << "built without libusb";
        emulation_.answer = [this](unsigned ep, std::uint8_t* data, int length, bool in) {
            return firmware_.answer(ep, data, length, in);
        };
        emulation_.control = [this](const std::uint8_t* p, int length) {
            std::vector<std::uint8_t> data(p + 8, p + length);
            std::uint32_t transferred = 0;
            chip_->control(p, data.data(), static_cast<std::uint32_t>(data.size()), &transferred);
            if (p[1] == 0xA0 && !(p[2] == 0x00 && p[3] == 0xE6)) written_ += length - 8;
            if (chip_->successor() && !reenumerating_) {
                reenumerating_ = true;
                GSource* idle = g_idle_source_new();
                g_source_set_callback(idle, &StartUpLibusb::reenumerate, this, nullptr);
                g_source_attach(idle, testbed_->context());
                g_source_unref(idle);
            }
        };
        testbed_ =
            std::make_unique<Testbed>(emulation_, std::vector<const char*>{kBareFx2}, "/dev/bus/usb/001/004");
        ASSERT_TRUE(testbed_->ok());
        usbkit::select_backend(usbkit::BackendKind::Libusb);
        usbkit::set_wait_cap(std::chrono::milliseconds(10000));
    }
    void TearDown() override {
        magCloseLib();
        measlink::set_firmware_path_override("");
        usbkit::select_backend(usbkit::BackendKind::Default);
        usbkit::set_wait_cap(std::chrono::milliseconds(0));
        testbed_.reset();
        usbkit::sim::reset();
    }

    // Runs on the handler's loop, after the release transfer has completed.
    static gboolean reenumerate(gpointer p) {
        auto* self = static_cast<StartUpLibusb*>(p);
        UMockdevTestbed* tb = self->testbed_->get();
        umockdev_testbed_uevent(tb, "/sys/devices/pci0000:00/usb1/1-3", "remove");
        umockdev_testbed_remove_device(tb, "/sys/devices/pci0000:00/usb1/1-3");
        GError* error = nullptr;
        umockdev_testbed_add_from_string(tb, kMeasDevice, &error);
        umockdev_testbed_attach_ioctl(tb, "/dev/bus/usb/001/002", self->testbed_->handler(), &error);
        umockdev_testbed_uevent(tb, "/sys/devices/pci0000:00/usb1/1-1", "add");
        return G_SOURCE_REMOVE;
    }

    Firmware firmware_;
    Emulation emulation_;
    std::unique_ptr<Testbed> testbed_;
    // The model's own re-enumeration lands on the (unused) simulated bus.
    std::shared_ptr<usbkit::sim::Fx2Device> chip_ = std::make_shared<usbkit::sim::Fx2Device>();
    bool reenumerating_ = false;  // handler thread only
    int written_ = 0;             // handler thread only
};

TEST_F(StartUpLibusb, DownloadsFirmwareAndFollowsTheReEnumeration) {
    hexfiles::TempFile file(hexfiles::data(0x0000, hexfiles::pattern(100, 1)) +
                            hexfiles::data(0x0400, {1, 2, 3}) + hexfiles::eof());
    measlink::set_firmware_path_override(file.path());
    ASSERT_EQ(magInitLib(), MEASLINK_OK) << measlink::download_diagnostic();
    EXPECT_EQ(isMeasHWReady(), 1);
    ASSERT_EQ(WriteSharedMemAddr(0x20, 77), MEASLINK_OK);
    int value = 0;
    ASSERT_EQ(ReadSharedMemAddr(0x20, &value), MEASLINK_OK);
    EXPECT_EQ(value, 77);
    std::lock_guard<std::mutex> lock(emulation_.mutex);
    EXPECT_EQ(written_, 103) << "every firmware byte went out over the default pipe";
    EXPECT_EQ(chip_->loader_starts(), 0u);
}

TEST_F(StartUpLibusb, LoadsHighSegmentsThroughTheBuiltInLoader) {
    hexfiles::TempFile file(hexfiles::firmware_with_high_segments(true));
    measlink::set_firmware_path_override(file.path());
    ASSERT_EQ(magInitLib(), MEASLINK_OK) << measlink::download_diagnostic();
    EXPECT_EQ(isMeasHWReady(), 1);
    std::lock_guard<std::mutex> lock(emulation_.mutex);
    EXPECT_EQ(chip_->loader_starts(), 1u) << "the library's FX2 loader ran";
    EXPECT_EQ(chip_->refused(), 0u);
    if (!hexfiles::intelhex_available()) GTEST_SKIP() << "python3-intelhex is not installed";
    std::vector<std::uint8_t> reference;
    ASSERT_TRUE(hexfiles::intelhex_image(file.path(), &reference));
    EXPECT_EQ(chip_->memory(), reference);
}

}  // namespace
