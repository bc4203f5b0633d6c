// The libusb-1.0 backend for real devices: hotplug (or polling) on the kit's
// thread drives attach and detach; transfers are synchronous with time-outs.
#include "backend.h"

#ifdef RFMEAS_HAVE_LIBUSB

#include <libusb.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <map>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace usbkit {

namespace {

std::uint32_t map_error(int rc) {
    switch (rc) {
        case LIBUSB_SUCCESS:
            return KIT_OK;
        case LIBUSB_ERROR_TIMEOUT:
            return KIT_TIME_OUT;
        case LIBUSB_ERROR_NO_DEVICE:
        case LIBUSB_ERROR_NOT_FOUND:
            return KIT_DEVICE_NOT_FOUND;
        case LIBUSB_ERROR_PIPE:
            return KIT_STALL;
        case LIBUSB_ERROR_NO_MEM:
            return KIT_INSUFFICIENT_RESOURCES;
        case LIBUSB_ERROR_ACCESS:
            return KIT_ACCESS_DENIED;
        case LIBUSB_ERROR_BUSY:
            return KIT_BUSY;
        case LIBUSB_ERROR_INVALID_PARAM:
            return KIT_INVALID_PARAMETER;
        case LIBUSB_ERROR_OVERFLOW:
            return KIT_OVERFLOW;
        case LIBUSB_ERROR_INTERRUPTED:
            return KIT_INTERRUPTED;
        case LIBUSB_ERROR_NOT_SUPPORTED:
            return KIT_NOT_SUPPORTED;
        default:
            return KIT_IO_ERROR;
    }
}

// An opened, claimed device. Closed when the last transfer using it lets go.
struct OpenDevice {
    libusb_device_handle* handle = nullptr;
    ~OpenDevice() {
        if (handle != nullptr) {
            libusb_release_interface(handle, 0);
            libusb_close(handle);
        }
    }
};

// Device handles given to the links are ids into this table, so a stale
// handle after a detach finds nothing instead of freed memory.
std::mutex g_open_mutex;
std::map<std::uintptr_t, std::shared_ptr<OpenDevice>> g_open;  // guarded by g_open_mutex
std::uintptr_t g_next_id = 1;                                  // guarded by g_open_mutex

std::shared_ptr<OpenDevice> lookup(DeviceHandle h) {
    std::lock_guard<std::mutex> lock(g_open_mutex);
    auto it = slot_of(h) == Slot::Libusb ? g_open.find(device_id(h)) : g_open.end();
    return it == g_open.end() ? nullptr : it->second;
}

class Session {
public:
    Session(const MatchEntry* tables, std::uint32_t count, const EventTable& events)
        : match_(tables, tables + count), events_(events) {}

    std::uint32_t start() {
        const int rc = libusb_init(&ctx_);
        if (rc != 0) return map_error(rc);
        if (libusb_has_capability(LIBUSB_CAP_HAS_HOTPLUG)) {
            const int hr = libusb_hotplug_register_callback(
                ctx_,
                static_cast<libusb_hotplug_event>(LIBUSB_HOTPLUG_EVENT_DEVICE_ARRIVED |
                                                  LIBUSB_HOTPLUG_EVENT_DEVICE_LEFT),
                LIBUSB_HOTPLUG_NO_FLAGS, LIBUSB_HOTPLUG_MATCH_ANY, LIBUSB_HOTPLUG_MATCH_ANY,
                LIBUSB_HOTPLUG_MATCH_ANY, &Session::on_hotplug, this, &hotplug_);
            hotplug_registered_ = hr == LIBUSB_SUCCESS;
        }
        thread_ = std::thread([this] { run(); });
        return KIT_OK;
    }

    void stop() {
        stopping_.store(true);
        if (ctx_ != nullptr) libusb_interrupt_event_handler(ctx_);
        if (thread_.joinable()) thread_.join();
        if (hotplug_registered_) libusb_hotplug_deregister_callback(ctx_, hotplug_);
        for (const Change& c : pending_) libusb_unref_device(c.dev);
        pending_.clear();
        for (auto& [dev, id] : taken_) {
            forget(id);
            libusb_unref_device(dev);
        }
        taken_.clear();
        for (libusb_device* dev : seen_) libusb_unref_device(dev);
        seen_.clear();
        for (libusb_device* dev : unopened_) libusb_unref_device(dev);
        unopened_.clear();
        if (ctx_ != nullptr) libusb_exit(ctx_);
        ctx_ = nullptr;
    }

private:
    // Runs inside libusb's event handling, on our thread or on a host thread in
    // the middle of a synchronous transfer; only queues the change, because
    // opening a device from inside the callback is not allowed.
    static int LIBUSB_CALL on_hotplug(libusb_context*, libusb_device* dev, libusb_hotplug_event event,
                                      void* self) {
        auto* s = static_cast<Session*>(self);
        libusb_ref_device(dev);
        std::lock_guard<std::mutex> lock(s->pending_mutex_);
        s->pending_.push_back({dev, event == LIBUSB_HOTPLUG_EVENT_DEVICE_ARRIVED});
        return 0;
    }

    void run() {
        if (!hotplug_registered_)
            poll();
        else
            enumerate_present();
        int rounds = 0;
        while (!stopping_.load()) {
            if (hotplug_registered_) {
                timeval tv{0, 200000};
                libusb_handle_events_timeout_completed(ctx_, &tv, nullptr);
                std::vector<Change> changes;
                {
                    std::lock_guard<std::mutex> lock(pending_mutex_);
                    changes.swap(pending_);
                }
                for (const Change& c : changes) {
                    if (c.arrived)
                        arrived(c.dev);
                    else
                        left(c.dev);
                    libusb_unref_device(c.dev);
                }
                // Hotplug notices can be lost (a monitor that starts late, a
                // burst of events); a comparison once a second catches them.
                if (++rounds % 5 == 0) {
                    poll();
                    retry_unopened();
                }
            } else {
                for (int i = 0; i < 5 && !stopping_.load(); ++i)
                    std::this_thread::sleep_for(std::chrono::milliseconds(100));
                poll();
                retry_unopened();
            }
        }
    }

    void enumerate_present() {
        libusb_device** list = nullptr;
        const ssize_t n = libusb_get_device_list(ctx_, &list);
        for (ssize_t i = 0; i < n; ++i) arrived(list[i]);
        if (n >= 0) libusb_free_device_list(list, 1);
    }

    // Without hotplug: compare the present devices with the ones seen before.
    void poll() {
        libusb_device** list = nullptr;
        const ssize_t n = libusb_get_device_list(ctx_, &list);
        if (n < 0) return;
        std::vector<libusb_device*> now(list, list + n);
        for (libusb_device* dev : seen_)
            if (std::find(now.begin(), now.end(), dev) == now.end()) left(dev);
        for (libusb_device* dev : now)
            if (std::find(seen_.begin(), seen_.end(), dev) == seen_.end()) arrived(dev);
        for (libusb_device* dev : seen_) libusb_unref_device(dev);
        seen_.clear();
        for (libusb_device* dev : now) {
            libusb_ref_device(dev);
            seen_.push_back(dev);
        }
        libusb_free_device_list(list, 1);
    }

    void arrived(libusb_device* dev) {
        if (taken_.count(dev) != 0) return;
        libusb_device_descriptor dd{};
        if (libusb_get_device_descriptor(dev, &dd) != 0) return;
        DeviceInfo info{};
        info.vendor = dd.idVendor;
        info.product = dd.idProduct;
        std::uint8_t classes[5] = {dd.bDeviceClass, dd.bDeviceSubClass, 0, 0, 0};
        libusb_config_descriptor* config = nullptr;
        if (libusb_get_active_config_descriptor(dev, &config) == 0 && config->bNumInterfaces > 0 &&
            config->interface[0].num_altsetting > 0) {
            const libusb_interface_descriptor& alt = config->interface[0].altsetting[0];
            info.interface_number = alt.bInterfaceNumber;
            info.alternate_setting = alt.bAlternateSetting;
            classes[2] = alt.bInterfaceClass;
            classes[3] = alt.bInterfaceSubClass;
            classes[4] = alt.bInterfaceProtocol;
            const std::uint32_t n = std::min<std::uint32_t>(alt.bNumEndpoints, kMaxPipes);
            info.endpoint_count = n;
            for (std::uint32_t i = 0; i < n; ++i) {
                const libusb_endpoint_descriptor& ep = alt.endpoint[i];
                info.pipes[i] = PipeInfo{ep.bEndpointAddress, std::uint32_t(ep.bmAttributes & 3),
                                         (ep.bEndpointAddress & 0x80) ? kDirIn : kDirOut, ep.wMaxPacketSize};
            }
        }
        if (config != nullptr) libusb_free_config_descriptor(config);
        if (!matches(match_.data(), static_cast<std::uint32_t>(match_.size()), dd.idVendor, dd.idProduct,
                     classes))
            return;

        auto open = std::make_shared<OpenDevice>();
        if (libusb_open(dev, &open->handle) != 0) {
            open->handle = nullptr;
            remember_unopened(dev);  // typically no permission: see the udev rule in the README
            return;
        }
        libusb_set_auto_detach_kernel_driver(open->handle, 1);
        if (libusb_claim_interface(open->handle, 0) != 0) {
            // A device that has only just appeared may not take the claim yet.
            remember_unopened(dev);
            return;
        }
        forget_unopened(dev);
        std::uintptr_t id;
        {
            std::lock_guard<std::mutex> lock(g_open_mutex);
            id = g_next_id++ & kDeviceIdMask;
            g_open.emplace(id, open);
        }
        if (events_.attach == nullptr ||
            events_.attach(make_handle(Slot::Libusb, id), &info, events_.user_data) == 0) {
            forget(id);
            return;
        }
        libusb_ref_device(dev);
        taken_.emplace(dev, id);
    }

    // Matching devices that could not be opened or claimed are tried again
    // once a second until they are taken or leave.
    void remember_unopened(libusb_device* dev) {
        if (std::find(unopened_.begin(), unopened_.end(), dev) != unopened_.end()) return;
        libusb_ref_device(dev);
        unopened_.push_back(dev);
    }

    void forget_unopened(libusb_device* dev) {
        auto it = std::find(unopened_.begin(), unopened_.end(), dev);
        if (it == unopened_.end()) return;
        unopened_.erase(it);
        libusb_unref_device(dev);
    }

    void retry_unopened() {
        const std::vector<libusb_device*> again = unopened_;
        for (libusb_device* dev : again) arrived(dev);
    }

    void left(libusb_device* dev) {
        forget_unopened(dev);
        auto it = taken_.find(dev);
        if (it == taken_.end()) return;
        const std::uintptr_t id = it->second;
        taken_.erase(it);
        if (events_.detach != nullptr) events_.detach(make_handle(Slot::Libusb, id), events_.user_data);
        forget(id);
        libusb_unref_device(dev);
    }

    static void forget(std::uintptr_t id) {
        std::shared_ptr<OpenDevice> last;
        std::lock_guard<std::mutex> lock(g_open_mutex);
        auto it = g_open.find(id);
        if (it != g_open.end()) {
            last = std::move(it->second);
            g_open.erase(it);
        }
    }

    struct Change {
        libusb_device* dev;
        bool arrived;
    };

    std::vector<MatchEntry> match_;
    EventTable events_;
    libusb_context* ctx_ = nullptr;
    libusb_hotplug_callback_handle hotplug_{};
    bool hotplug_registered_ = false;
    std::atomic<bool> stopping_{false};
    std::thread thread_;
    std::mutex pending_mutex_;
    std::vector<Change> pending_;  // guarded by pending_mutex_
    // The rest is touched only on the session thread (and by stop after the join).
    std::map<libusb_device*, std::uintptr_t> taken_;
    std::vector<libusb_device*> seen_;
    std::vector<libusb_device*> unopened_;  // matching, but open or claim failed
};

class LibusbBackend final : public Backend {
public:
    std::uint32_t open_driver(const MatchEntry* tables, std::uint32_t count, const EventTable& events,
                              DriverHandle* driver) override {
        auto* s = new (std::nothrow) Session(tables, count, events);
        if (s == nullptr) return KIT_INSUFFICIENT_RESOURCES;
        const std::uint32_t status = s->start();
        if (status != KIT_OK) {
            s->stop();
            delete s;
            return status;
        }
        *driver = s;
        return KIT_OK;
    }

    void close_driver(DriverHandle driver) override {
        auto* s = static_cast<Session*>(driver);
        s->stop();
        delete s;
    }

    std::uint32_t bulk(DeviceHandle device, std::uint32_t pipe, bool read, std::uint8_t* buffer,
                       std::uint32_t bytes, std::uint32_t* transferred, std::uint32_t timeout_ms) override {
        auto open = lookup(device);
        if (!open) return KIT_DEVICE_NOT_FOUND;
        if (bytes > 0x7FFFFFFF || (((pipe & 0x80) != 0) != read)) return KIT_INVALID_PARAMETER;
        int done = 0;
        const int rc = libusb_bulk_transfer(open->handle, static_cast<unsigned char>(pipe), buffer,
                                            static_cast<int>(bytes), &done, timeout_ms);
        *transferred = static_cast<std::uint32_t>(std::max(done, 0));
        return map_error(rc);
    }

    std::uint32_t control(DeviceHandle device, bool, std::uint8_t* buffer, std::uint32_t bytes,
                          std::uint32_t* transferred, const std::uint8_t setup[8],
                          std::uint32_t timeout_ms) override {
        auto open = lookup(device);
        if (!open) return KIT_DEVICE_NOT_FOUND;
        const std::uint16_t value = static_cast<std::uint16_t>(setup[2] | setup[3] << 8);
        const std::uint16_t index = static_cast<std::uint16_t>(setup[4] | setup[5] << 8);
        const std::uint32_t length = setup[6] | std::uint32_t(setup[7]) << 8;
        if (length != bytes) return KIT_INVALID_PARAMETER;
        const int rc = libusb_control_transfer(open->handle, setup[0], setup[1], value, index, buffer,
                                               static_cast<std::uint16_t>(length), timeout_ms);
        if (rc < 0) return map_error(rc);
        *transferred = static_cast<std::uint32_t>(rc);
        return KIT_OK;
    }

    // Transfers are synchronous and the links issue them from the host's thread,
    // so nothing is pending on a pipe when the host asks to halt it.
    std::uint32_t halt(DeviceHandle device, std::uint32_t) override {
        return lookup(device) ? KIT_OK : KIT_DEVICE_NOT_FOUND;
    }

    std::uint32_t reset_pipe(DeviceHandle device, std::uint32_t pipe) override {
        auto open = lookup(device);
        if (!open) return KIT_DEVICE_NOT_FOUND;
        return map_error(libusb_clear_halt(open->handle, static_cast<unsigned char>(pipe)));
    }
};

LibusbBackend g_libusb;

}  // namespace

Backend* libusb_backend() { return &g_libusb; }

}  // namespace usbkit

#else

namespace usbkit {
Backend* libusb_backend() { return nullptr; }
}  // namespace usbkit

#endif
