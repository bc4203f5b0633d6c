// The libusb backend against devices described to the real usbfs path with
// umockdev: enumeration into the device information, transfers answered by
// an ioctl handler, libusb errors mapped onto kit statuses, and detach.
// Runs under umockdev-wrapper; skipped elsewhere.
#include "usbkit/kit.h"

#include <umockdev.h>

#include <linux/usbdevice_fs.h>
#include <sys/ioctl.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

using namespace usbkit;

namespace {

// Device descriptor of 04b4:1004 and one configuration with interface 0 and
// bulk endpoints 0x01, 0x81, 0x02, 0x84, 0x86.
const char* kMeasDevice = "P: /devices/pci0000:00/usb1/1-1\n"
                          "N: bus/usb/001/002\n"
                          "E: SUBSYSTEM=usb\n"
                          "E: DEVTYPE=usb_device\n"
                          "E: DEVNAME=/dev/bus/usb/001/002\n"
                          "E: BUSNUM=001\n"
                          "E: DEVNUM=002\n"
                          "A: busnum=1\n"
                          "A: devnum=2\n"
                          "A: speed=480\n"
                          "A: bConfigurationValue=1\n"
                          "A: bNumConfigurations=1\n"
                          "H: descriptors=12010002FF000040B40404100000000000010902350001010080000904000005FF00000007"
                          "05010200020007058102000200070502020002000705840200020007058602000200\n";

// A device of another maker that the match table leaves alone.
const char* kOtherDevice = "P: /devices/pci0000:00/usb1/1-2\n"
                           "N: bus/usb/001/003\n"
                           "E: SUBSYSTEM=usb\n"
                           "E: DEVTYPE=usb_device\n"
                           "E: DEVNAME=/dev/bus/usb/001/003\n"
                           "E: BUSNUM=001\n"
                           "E: DEVNUM=003\n"
                           "A: busnum=1\n"
                           "A: devnum=3\n"
                           "A: speed=480\n"
                           "A: bConfigurationValue=1\n"
                           "A: bNumConfigurations=1\n"
                           "H: descriptors=1201000200000040341278560000000000010902120001010080000904000000FF000000\n";

struct Urb {
  int type;
  unsigned endpoint;
  std::vector<std::uint8_t> data; // OUT payload (control: setup packet first)
};

// The emulated device behind /dev/bus/usb/001/002, answering usbfs ioctls on
// umockdev's handler thread.
struct Emulation {
  std::mutex mutex;
  std::vector<Urb> submitted;                 // guarded by mutex
  std::deque<UMockdevIoctlData*> reapable;    // guarded by mutex
  std::vector<UMockdevIoctlData*> held;       // submitted, never answered (time-out tests)
  std::map<unsigned, int> fail_status;        // endpoint -> urb status to report once
  std::vector<std::uint8_t> in_reply = {0x11, 0x22, 0x33, 0x44};
  std::vector<unsigned> hold_endpoints;

  static gboolean on_ioctl(UMockdevIoctlBase*, UMockdevIoctlClient* client, gpointer self) {
    return static_cast<Emulation*>(self)->handle(client);
  }

  gboolean handle(UMockdevIoctlClient* client) {
    const gulong request = umockdev_ioctl_client_get_request(client);
    UMockdevIoctlData* arg = umockdev_ioctl_client_get_arg(client);
    GError* error = nullptr;
    std::lock_guard<std::mutex> lock(mutex);
    if (request == USBDEVFS_GET_CAPABILITIES) {
      UMockdevIoctlData* caps = umockdev_ioctl_data_resolve(arg, 0, sizeof(guint32), &error);
      guint32 value = USBDEVFS_CAP_BULK_SCATTER_GATHER;
      std::memcpy(caps->data, &value, sizeof value);
      g_object_unref(caps);
      umockdev_ioctl_client_complete(client, 0, 0);
    } else if (request == USBDEVFS_GETDRIVER || request == USBDEVFS_IOCTL) {
      umockdev_ioctl_client_complete(client, -1, ENODATA); // no kernel driver bound
    } else if (request == USBDEVFS_CLAIMINTERFACE || request == USBDEVFS_RELEASEINTERFACE ||
               request == USBDEVFS_CLEAR_HALT || request == USBDEVFS_SETINTERFACE) {
      umockdev_ioctl_client_complete(client, 0, 0);
    } else if (request == USBDEVFS_SUBMITURB) {
      UMockdevIoctlData* urb_data = umockdev_ioctl_data_resolve(arg, 0, sizeof(usbdevfs_urb), &error);
      auto* urb = reinterpret_cast<usbdevfs_urb*>(urb_data->data);
      UMockdevIoctlData* buffer =
          umockdev_ioctl_data_resolve(urb_data, G_STRUCT_OFFSET(usbdevfs_urb, buffer), urb->buffer_length, &error);
      Urb record{urb->type, urb->endpoint, {}};
      const bool in = (urb->endpoint & 0x80) != 0 && urb->type != USBDEVFS_URB_TYPE_CONTROL;
      if (!in)
        record.data.assign(buffer->data, buffer->data + urb->buffer_length);
      submitted.push_back(record);
      if (std::find(hold_endpoints.begin(), hold_endpoints.end(), urb->endpoint) != hold_endpoints.end()) {
        held.push_back(urb_data);
      } else {
        auto fail = fail_status.find(urb->endpoint);
        if (fail != fail_status.end()) {
          urb->status = fail->second;
          urb->actual_length = 0;
          fail_status.erase(fail);
        } else if (in) {
          const int n = std::min<int>(urb->buffer_length, static_cast<int>(in_reply.size()));
          std::memcpy(buffer->data, in_reply.data(), static_cast<std::size_t>(n));
          urb->actual_length = n;
          urb->status = 0;
        } else {
          urb->actual_length = urb->type == USBDEVFS_URB_TYPE_CONTROL ? urb->buffer_length - 8 : urb->buffer_length;
          urb->status = 0;
        }
        reapable.push_back(urb_data);
      }
      g_object_unref(buffer);
      umockdev_ioctl_client_complete(client, 0, 0);
    } else if (request == USBDEVFS_REAPURB || request == USBDEVFS_REAPURBNDELAY) {
      if (reapable.empty()) {
        umockdev_ioctl_client_complete(client, -1, EAGAIN);
      } else {
        UMockdevIoctlData* urb_data = reapable.front();
        reapable.pop_front();
        UMockdevIoctlData* slot = umockdev_ioctl_data_resolve(arg, 0, sizeof(void*), &error);
        umockdev_ioctl_data_set_ptr(slot, 0, urb_data);
        g_object_unref(slot);
        g_object_unref(urb_data);
        umockdev_ioctl_client_complete(client, 0, 0);
      }
    } else if (request == USBDEVFS_DISCARDURB) {
      // A cancelled transfer is reaped with -ENOENT, as the kernel does.
      bool found = false;
      for (auto it = held.begin(); it != held.end(); ++it) {
        if ((*it)->client_addr == *reinterpret_cast<gulong*>(arg->data)) {
          reinterpret_cast<usbdevfs_urb*>((*it)->data)->status = -ENOENT;
          reapable.push_back(*it);
          held.erase(it);
          found = true;
          break;
        }
      }
      umockdev_ioctl_client_complete(client, found ? 0 : -1, found ? 0 : EINVAL);
    } else {
      umockdev_ioctl_client_complete(client, -1, ENOTTY);
    }
    return TRUE;
  }
};

struct Attached {
  std::mutex mutex;
  std::condition_variable cv;
  std::vector<WDU_DEVICE> devices;
  std::vector<WDU_DEVICE_HANDLE> handles;
  int detached = 0;

  static int on_attach(WDU_DEVICE_HANDLE h, const WDU_DEVICE* info, void* self) {
    auto* a = static_cast<Attached*>(self);
    std::lock_guard<std::mutex> lock(a->mutex);
    a->devices.push_back(*info);
    a->handles.push_back(h);
    a->cv.notify_all();
    return 1;
  }
  static void on_detach(WDU_DEVICE_HANDLE, void* self) {
    auto* a = static_cast<Attached*>(self);
    std::lock_guard<std::mutex> lock(a->mutex);
    ++a->detached;
    a->cv.notify_all();
  }
  template <class Pred> bool wait(Pred pred) {
    std::unique_lock<std::mutex> lock(mutex);
    return cv.wait_for(lock, std::chrono::seconds(10), pred);
  }
};

class KitLibusb : public ::testing::Test {
protected:
  void SetUp() override {
    const char* preload = std::getenv("LD_PRELOAD");
    if (preload == nullptr || std::strstr(preload, "umockdev-preload") == nullptr)
      GTEST_SKIP() << "not running under umockdev-wrapper";
    if (!libusb_available())
      GTEST_SKIP() << "built without libusb";
    testbed_ = umockdev_testbed_new();
    GError* error = nullptr;
    ASSERT_TRUE(umockdev_testbed_add_from_string(testbed_, kMeasDevice, &error));
    ASSERT_TRUE(umockdev_testbed_add_from_string(testbed_, kOtherDevice, &error));
    handler_ = umockdev_ioctl_base_new();
    g_signal_connect(handler_, "handle-ioctl", G_CALLBACK(Emulation::on_ioctl), &emulation_);
    // The handler runs in the main context that is the thread's default at
    // attach time: give it a thread and a loop of its own.
    context_ = g_main_context_new();
    loop_ = g_main_loop_new(context_, FALSE);
    std::mutex m;
    std::condition_variable cv;
    bool attached = false;
    bool ok = false;
    loop_thread_ = std::thread([&] {
      g_main_context_push_thread_default(context_);
      GError* e = nullptr;
      const bool r = umockdev_testbed_attach_ioctl(testbed_, "/dev/bus/usb/001/002", handler_, &e);
      {
        std::lock_guard<std::mutex> lock(m);
        ok = r;
        attached = true;
      }
      cv.notify_all();
      g_main_loop_run(loop_);
      g_main_context_pop_thread_default(context_);
    });
    std::unique_lock<std::mutex> lock(m);
    cv.wait(lock, [&] { return attached; });
    ASSERT_TRUE(ok);
    lock.unlock();

    select_backend(BackendKind::Libusb);
    const WDU_MATCH_TABLE match[2] = {{0x04B4, 0x8613, 0, 0, 0, 0, 0}, {0x04B4, 0x1004, 0, 0, 0, 0, 0}};
    const WDU_EVENT_TABLE events{Attached::on_attach, Attached::on_detach, nullptr, &attached_};
    ASSERT_EQ(WDU_Init(&driver_, match, 2, &events, WD_ACKNOWLEDGE), WD_STATUS_SUCCESS);
    ASSERT_TRUE(attached_.wait([&] { return !attached_.devices.empty(); })) << "no attach callback";
    device_ = attached_.handles[0];
  }

  void TearDown() override {
    if (driver_ != nullptr)
      WDU_Uninit(driver_);
    select_backend(BackendKind::Default);
    if (loop_ != nullptr) {
      g_main_loop_quit(loop_);
      g_main_context_wakeup(context_);
      loop_thread_.join();
      g_main_loop_unref(loop_);
      g_main_context_unref(context_);
    }
    for (UMockdevIoctlData* d : emulation_.held)
      g_object_unref(d);
    if (handler_ != nullptr)
      g_object_unref(handler_);
    if (testbed_ != nullptr)
      g_object_unref(testbed_);
  }

  std::vector<Urb> submitted() {
    std::lock_guard<std::mutex> lock(emulation_.mutex);
    return emulation_.submitted;
  }

  UMockdevTestbed* testbed_ = nullptr;
  UMockdevIoctlBase* handler_ = nullptr;
  GMainContext* context_ = nullptr;
  GMainLoop* loop_ = nullptr;
  std::thread loop_thread_;
  Emulation emulation_;
  Attached attached_;
  WDU_DRIVER_HANDLE driver_ = nullptr;
  WDU_DEVICE_HANDLE device_ = nullptr;
};

TEST_F(KitLibusb, AttachReportsTheDescriptorsOfMatchingDevicesOnly) {
  std::this_thread::sleep_for(std::chrono::milliseconds(100)); // the other device had its chance
  std::lock_guard<std::mutex> lock(attached_.mutex);
  ASSERT_EQ(attached_.devices.size(), 1u);
  const WDU_DEVICE& d = attached_.devices[0];
  EXPECT_EQ(d.idVendor, 0x04B4);
  EXPECT_EQ(d.idProduct, 0x1004);
  EXPECT_EQ(d.bInterfaceNumber, 0);
  EXPECT_EQ(d.bAlternateSetting, 0);
  ASSERT_EQ(d.dwNumEndpoints, 5u);
  const std::uint32_t addresses[5] = {0x01, 0x81, 0x02, 0x84, 0x86};
  for (int i = 0; i < 5; ++i) {
    EXPECT_EQ(d.pipes[i].dwNumber, addresses[i]);
    EXPECT_EQ(d.pipes[i].type, PIPE_TYPE_BULK);
    EXPECT_EQ(d.pipes[i].direction, (addresses[i] & 0x80) ? WDU_DIR_IN : WDU_DIR_OUT);
    EXPECT_EQ(d.pipes[i].dwMaximumPacketSize, 512u);
  }
}

TEST_F(KitLibusb, BulkAndControlTransfersReachTheDevice) {
  std::uint8_t message[8] = {0x78, 0x56, 0x34, 0x12, 0xF0, 0xDE, 0xBC, 0x9A};
  std::uint32_t n = 0;
  ASSERT_EQ(WDU_TransferBulk(device_, 0x02, 0, 0, message, 8, &n, 3000), WD_STATUS_SUCCESS);
  EXPECT_EQ(n, 8u);
  std::uint8_t reply[4] = {};
  ASSERT_EQ(WDU_TransferBulk(device_, 0x84, 1, 0, reply, 4, &n, 3000), WD_STATUS_SUCCESS);
  EXPECT_EQ(n, 4u);
  EXPECT_EQ(std::vector<std::uint8_t>(reply, reply + 4), emulation_.in_reply);
  const std::uint8_t setup[8] = {0x40, 0xA0, 0x00, 0xE6, 0x00, 0x00, 0x01, 0x00};
  std::uint8_t hold = 1;
  ASSERT_EQ(WDU_TransferDefaultPipe(device_, 0, 0, &hold, 1, &n, setup, 10000), WD_STATUS_SUCCESS);
  EXPECT_EQ(n, 1u);

  const auto urbs = submitted();
  ASSERT_EQ(urbs.size(), 3u);
  EXPECT_EQ(urbs[0].type, USBDEVFS_URB_TYPE_BULK);
  EXPECT_EQ(urbs[0].endpoint, 0x02u);
  EXPECT_EQ(urbs[0].data, std::vector<std::uint8_t>(message, message + 8));
  EXPECT_EQ(urbs[1].endpoint, 0x84u);
  EXPECT_EQ(urbs[2].type, USBDEVFS_URB_TYPE_CONTROL);
  EXPECT_EQ(urbs[2].data, (std::vector<std::uint8_t>{0x40, 0xA0, 0x00, 0xE6, 0x00, 0x00, 0x01, 0x00, 0x01}));
}

TEST_F(KitLibusb, LibusbErrorsMapOntoKitStatuses) {
  std::uint8_t buffer[4] = {};
  std::uint32_t n = 0;
  {
    std::lock_guard<std::mutex> lock(emulation_.mutex);
    emulation_.fail_status[0x02] = -EPIPE;
    emulation_.hold_endpoints = {0x86};
  }
  EXPECT_EQ(WDU_TransferBulk(device_, 0x02, 0, 0, buffer, 4, &n, 3000), WD_USBD_STATUS_STALL_PID);
  EXPECT_EQ(WDU_TransferBulk(device_, 0x86, 1, 0, buffer, 4, &n, 50), WD_TIME_OUT_EXPIRED);
  EXPECT_EQ(n, 0u);
  EXPECT_EQ(WDU_ResetPipe(device_, 0x86), WD_STATUS_SUCCESS);
  EXPECT_EQ(WDU_TransferBulk(device_, 0x02, 1, 0, buffer, 4, &n, 50), WD_STATUS_INVALID_PARAMETER)
      << "direction and endpoint disagree";
}

TEST_F(KitLibusb, RemovedDeviceIsDetachedAndItsHandleGoesStale) {
  umockdev_testbed_uevent(testbed_, "/sys/devices/pci0000:00/usb1/1-1", "remove");
  umockdev_testbed_remove_device(testbed_, "/sys/devices/pci0000:00/usb1/1-1");
  ASSERT_TRUE(attached_.wait([&] { return attached_.detached == 1; })) << "no detach callback";
  std::uint8_t buffer[4] = {};
  std::uint32_t n = 0;
  EXPECT_EQ(WDU_TransferBulk(device_, 0x02, 0, 0, buffer, 4, &n, 100), WD_DEVICE_NOT_FOUND);
  EXPECT_EQ(WDU_ResetPipe(device_, 0x02), WD_DEVICE_NOT_FOUND);
}

} // namespace
