// One link's session with its device, as both links run it: the driver
// session, the device list the kit's callbacks fill, the attached flag and
// the current device handle, and bulk transfers on that device.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>

#include "usbkit/device_list.h"
#include "usbkit/kit.h"

namespace usbkit {

class LinkSession {
public:
    struct Options {
        std::uint32_t transfer_timeout_ms;
        // An attached device becomes the active one when none is (else only make_active_current picks one).
        bool activate_on_attach;
        // Called first on every attach, on the kit's thread, to read what the link needs of the device.
        void (*inspect)(const DeviceInfo& info);
    };

    explicit LinkSession(const Options& options) : options_(options) {}
    LinkSession(const LinkSession&) = delete;
    LinkSession& operator=(const LinkSession&) = delete;

    // Starts from scratch: ends a previous session, creates the list and its
    // events, opens the driver session with the match table. On failure
    // everything made so far is released and the kit status returned.
    std::uint32_t open(const MatchEntry* match, std::uint32_t count);
    // Waits for the next attach: KIT_OK, KIT_TIME_OUT or KIT_INTERNAL_ERROR.
    std::uint32_t wait_attach(std::chrono::milliseconds timeout);
    // First listed device's product id and handle (false when the list is empty).
    bool first_device(std::uint16_t* product, DeviceHandle* handle) {
        return devices_.first(product, handle);
    }
    // Makes the first listed device active when none is; the active device becomes the current one.
    void make_active_current() { current_.store(devices_.activate_first()); }
    // Ends the driver session first, so no callback runs while the list is freed. Safe to repeat.
    void close();

    // Set by an attach, cleared by a detach; read by the exports without a lock.
    int attached() const { return attached_.load(); }
    void set_attached() { attached_.store(1); }
    // The device every transfer uses: the last one attached, or the active one after start-up.
    DeviceHandle current() const { return current_.load(); }
    // Devices in the list (takes the list mutex); 0 when closed.
    unsigned device_count() { return devices_.count(); }

    // One bulk transfer on the current device with the link's time-out.
    std::uint32_t transfer(std::uint32_t pipe, bool read, void* buffer, std::uint32_t bytes,
                           std::uint32_t* transferred);
    // Reads up to `attempts` times, stopping at the first read that moves all `bytes`; the last read's
    // status.
    std::uint32_t read_full(std::uint32_t pipe, void* buffer, std::uint32_t bytes, int attempts,
                            std::uint32_t* transferred);
    std::uint32_t halt(std::uint32_t pipe) { return WDU_HaltTransfer(current_.load(), pipe); }
    std::uint32_t reset_pipe(std::uint32_t pipe) { return WDU_ResetPipe(current_.load(), pipe); }

private:
    static int on_attach(DeviceHandle device, const DeviceInfo* info, void* self);
    static void on_detach(DeviceHandle device, void* self);

    const Options options_;
    DeviceList devices_;
    DriverHandle driver_ = nullptr;
    // Single words written by the callbacks and read by the exports without the list mutex.
    std::atomic<int> attached_{0};
    std::atomic<DeviceHandle> current_{nullptr};
};

}  // namespace usbkit
