// The device record of a link session: the list of attached devices filled by
// the kit's callbacks, the attach event that wakes the start-up wait, and the
// mutex that guards the list.
#pragma once

#include <chrono>
#include <cstdint>
#include <mutex>

#include "usbkit/kit.h"
#include "usbkit/sync.h"

namespace usbkit {

struct DeviceNode {
    DeviceNode* next;
    DeviceHandle handle;
    std::uint16_t vendor;
    std::uint16_t product;
    std::uint8_t interface_number;
    std::uint8_t alternate_setting;
};

class DeviceList {
public:
    DeviceList() = default;
    ~DeviceList() { destroy(); }
    DeviceList(const DeviceList&) = delete;
    DeviceList& operator=(const DeviceList&) = delete;

    // Creates the events and the mutex; KIT_INSUFFICIENT_RESOURCES when one cannot be made.
    std::uint32_t create();
    // Frees every node, the events and the mutex. Only after WDU_Uninit.
    void destroy();
    bool created() const { return attach_event_ != nullptr; }

    // Attach side: records the device (false when its node cannot be allocated).
    bool add(DeviceHandle handle, const DeviceInfo& info);
    void signal_attach() { attach_event_->set(); }
    // Detach side: forgets the device; unknown handles change nothing.
    void remove(DeviceHandle handle);

    // Waits for the next attach: success, time-out or internal error status.
    std::uint32_t wait_attach(std::chrono::milliseconds timeout);

    // First listed device's product id and handle (false when the list is empty).
    bool first(std::uint16_t* product, DeviceHandle* handle);
    // Makes the first listed device active when none is; returns the active handle (or null).
    DeviceHandle activate_first();
    // Makes the listed device with this handle active when none is.
    void activate_if_none(DeviceHandle handle);
    unsigned count();

private:
    Event* attach_event_ = nullptr;  // auto-reset: one wake per attach
    Event* second_event_ = nullptr;  // created signalled, never waited for
    std::mutex* mutex_ = nullptr;
    // ---- guarded by *mutex_ ----
    unsigned count_ = 0;
    DeviceNode* list_ = nullptr;
    DeviceNode* active_ = nullptr;
    // ---- end of guarded fields ----
};

}  // namespace usbkit
