// A USB device on the real usbfs path for libusb, made with umockdev: the
// sysfs description and an ioctl handler that answers the usbfs requests
// (claim, URB submit, reap and discard) on a GLib loop of its own.
#pragma once

#include <linux/usbdevice_fs.h>
#include <sys/ioctl.h>
#include <umockdev.h>

#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace usbfs_emulation {

// Device descriptor of 04b4:1004 and one configuration with interface 0 and
// bulk endpoints 0x01, 0x81, 0x02, 0x84, 0x86.
inline const char* const kMeasDevice =
    "P: /devices/pci0000:00/usb1/1-1\n"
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
inline const char* const kOtherDevice =
    "P: /devices/pci0000:00/usb1/1-2\n"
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
    std::vector<std::uint8_t> data;  // OUT payload (control: setup packet first)
};

// The emulated device behind /dev/bus/usb/001/002, answering usbfs ioctls on
// umockdev's handler thread.
struct Emulation {
    std::mutex mutex;
    std::vector<Urb> submitted;               // guarded by mutex
    std::deque<UMockdevIoctlData*> reapable;  // guarded by mutex
    std::vector<UMockdevIoctlData*> held;     // submitted, never answered (time-out tests)
    std::map<unsigned, int> fail_status;      // endpoint -> urb status to report once
    std::vector<std::uint8_t> in_reply = {0x11, 0x22, 0x33, 0x44};
    std::vector<unsigned> hold_endpoints;
    // Optional device behaviour: fills an IN buffer (returns its length) or
    // takes an OUT payload (returns the bytes accepted); -1 leaves the default.
    std::function<int(unsigned endpoint, std::uint8_t* data, int length, bool in)> answer;
    // Optional: sees every control transfer (setup packet and data) on the handler's thread.
    std::function<void(const std::uint8_t* setup_and_data, int length)> control;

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
            umockdev_ioctl_client_complete(client, -1, ENODATA);  // no kernel driver bound
        } else if (request == USBDEVFS_CLAIMINTERFACE || request == USBDEVFS_RELEASEINTERFACE ||
                   request == USBDEVFS_CLEAR_HALT || request == USBDEVFS_SETINTERFACE) {
            umockdev_ioctl_client_complete(client, 0, 0);
        } else if (request == USBDEVFS_SUBMITURB) {
            UMockdevIoctlData* urb_data = umockdev_ioctl_data_resolve(arg, 0, sizeof(usbdevfs_urb), &error);
            auto* urb = reinterpret_cast<usbdevfs_urb*>(urb_data->data);
            UMockdevIoctlData* buffer = umockdev_ioctl_data_resolve(
                urb_data, G_STRUCT_OFFSET(usbdevfs_urb, buffer), urb->buffer_length, &error);
            Urb record{urb->type, urb->endpoint, {}};
            const bool in = (urb->endpoint & 0x80) != 0 && urb->type != USBDEVFS_URB_TYPE_CONTROL;
            if (!in) record.data.assign(buffer->data, buffer->data + urb->buffer_length);
            submitted.push_back(record);
            if (control && urb->type == USBDEVFS_URB_TYPE_CONTROL) control(buffer->data, urb->buffer_length);
            if (std::find(hold_endpoints.begin(), hold_endpoints.end(), urb->endpoint) !=
                hold_endpoints.end()) {
                held.push_back(urb_data);
            } else {
                auto fail = fail_status.find(urb->endpoint);
                if (fail != fail_status.end()) {
                    urb->status = fail->second;
                    urb->actual_length = 0;
                    fail_status.erase(fail);
                } else if (int answered = answer && urb->type == USBDEVFS_URB_TYPE_BULK
                                              ? answer(urb->endpoint, buffer->data, urb->buffer_length, in)
                                              : -1;
                           answered >= 0) {
                    urb->actual_length = answered;
                    urb->status = 0;
                } else if (in) {
                    const int n = std::min<int>(urb->buffer_length, static_cast<int>(in_reply.size()));
                    std::memcpy(buffer->data, in_reply.data(), static_cast<std::size_t>(n));
                    urb->actual_length = n;
                    urb->status = 0;
                } else {
                    urb->actual_length =
                        urb->type == USBDEVFS_URB_TYPE_CONTROL ? urb->buffer_length - 8 : urb->buffer_length;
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

// An FX2 without firmware arriving on port 3.
inline const char* const kBareFx2 =
    "P: /devices/pci0000:00/usb1/1-3\n"
    "N: bus/usb/001/004\n"
    "E: SUBSYSTEM=usb\n"
    "E: DEVTYPE=usb_device\n"
    "E: DEVNAME=/dev/bus/usb/001/004\n"
    "E: BUSNUM=001\n"
    "E: DEVNUM=004\n"
    "A: busnum=1\n"
    "A: devnum=4\n"
    "A: speed=480\n"
    "A: bConfigurationValue=1\n"
    "A: bNumConfigurations=1\n"
    "H: descriptors=12010002FF000040B40413860000000000010902120001010080000904000000FF000000\n";

// True when the process runs under umockdev-wrapper.
inline bool under_wrapper() {
    const char* preload = std::getenv("LD_PRELOAD");
    return preload != nullptr && std::strstr(preload, "umockdev-preload") != nullptr;
}

// The testbed with the devices and the handler thread answering for /dev/bus/usb/001/002.
class Testbed {
public:
    Testbed(Emulation& emulation, const std::vector<const char*>& descriptions,
            const char* devnode = "/dev/bus/usb/001/002") {
        testbed_ = umockdev_testbed_new();
        GError* error = nullptr;
        for (const char* d : descriptions) ok_ = ok_ && umockdev_testbed_add_from_string(testbed_, d, &error);
        handler_ = umockdev_ioctl_base_new();
        g_signal_connect(handler_, "handle-ioctl", G_CALLBACK(Emulation::on_ioctl), &emulation);
        // The handler runs in the main context that is the thread's default at
        // attach time: give it a thread and a loop of its own.
        context_ = g_main_context_new();
        loop_ = g_main_loop_new(context_, FALSE);
        std::mutex m;
        std::condition_variable cv;
        bool attached = false;
        thread_ = std::thread([&] {
            g_main_context_push_thread_default(context_);
            GError* e = nullptr;
            const bool r = umockdev_testbed_attach_ioctl(testbed_, devnode, handler_, &e);
            {
                std::lock_guard<std::mutex> lock(m);
                ok_ = ok_ && r;
                attached = true;
            }
            cv.notify_all();
            g_main_loop_run(loop_);
            g_main_context_pop_thread_default(context_);
        });
        std::unique_lock<std::mutex> lock(m);
        cv.wait(lock, [&] { return attached; });
    }
    ~Testbed() {
        g_main_loop_quit(loop_);
        g_main_context_wakeup(context_);
        thread_.join();
        g_main_loop_unref(loop_);
        g_main_context_unref(context_);
        g_object_unref(handler_);
        g_object_unref(testbed_);
    }
    Testbed(const Testbed&) = delete;
    Testbed& operator=(const Testbed&) = delete;
    bool ok() const { return ok_; }
    UMockdevTestbed* get() { return testbed_; }
    UMockdevIoctlBase* handler() { return handler_; }
    GMainContext* context() { return context_; }

    // A device arriving later: described, answered by the same handler, announced.
    bool arrive(const char* description, const char* devnode, const char* sysfs) {
        GError* error = nullptr;
        if (!umockdev_testbed_add_from_string(testbed_, description, &error)) return false;
        // The handler must be attached from the loop's own thread.
        struct Call {
            Testbed* self;
            const char* devnode;
            std::mutex m;
            std::condition_variable cv;
            bool done = false;
            bool ok = false;
        } call{this, devnode, {}, {}, false, false};
        g_main_context_invoke(
            context_,
            [](gpointer p) -> gboolean {
                auto* c = static_cast<Call*>(p);
                GError* e = nullptr;
                const bool r =
                    umockdev_testbed_attach_ioctl(c->self->testbed_, c->devnode, c->self->handler_, &e);
                std::lock_guard<std::mutex> lock(c->m);
                c->ok = r;
                c->done = true;
                c->cv.notify_all();
                return G_SOURCE_REMOVE;
            },
            &call);
        std::unique_lock<std::mutex> lock(call.m);
        call.cv.wait(lock, [&] { return call.done; });
        umockdev_testbed_uevent(testbed_, sysfs, "add");
        return call.ok;
    }

private:
    UMockdevTestbed* testbed_ = nullptr;
    UMockdevIoctlBase* handler_ = nullptr;
    GMainContext* context_ = nullptr;
    GMainLoop* loop_ = nullptr;
    std::thread thread_;
    bool ok_ = true;
};

}  // namespace usbfs_emulation
