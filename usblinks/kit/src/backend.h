// The interface every kit backend implements.
#pragma once

#include <cstdint>

#include "usbkit/kit.h"

namespace usbkit {

class Backend {
public:
    virtual ~Backend() = default;
    virtual std::uint32_t open_driver(const MatchEntry* tables, std::uint32_t count, const EventTable& events,
                                      DriverHandle* driver) = 0;
    virtual void close_driver(DriverHandle driver) = 0;
    virtual std::uint32_t bulk(DeviceHandle device, std::uint32_t pipe, bool read, std::uint8_t* buffer,
                               std::uint32_t bytes, std::uint32_t* transferred, std::uint32_t timeout_ms) = 0;
    virtual std::uint32_t control(DeviceHandle device, bool read, std::uint8_t* buffer, std::uint32_t bytes,
                                  std::uint32_t* transferred, const std::uint8_t setup[8],
                                  std::uint32_t timeout_ms) = 0;
    virtual std::uint32_t halt(DeviceHandle device, std::uint32_t pipe) = 0;
    virtual std::uint32_t reset_pipe(DeviceHandle device, std::uint32_t pipe) = 0;
};

// The backends, each in its own file.
Backend& none_backend();
Backend& sim_backend();
Backend* libusb_backend();  // nullptr where libusb was not built

// The backend that select_backend or the environment names now; new driver
// sessions open on it.
Backend& selected_backend();

// A device handle names the backend that issued it: the top four bits hold
// the backend's slot, the rest the backend's own device id. Handles are plain
// values, never pointers, so a stale one finds nothing instead of freed memory.
enum class Slot : std::uintptr_t { None = 0, Sim = 1, Libusb = 2 };
constexpr unsigned kSlotShift = sizeof(std::uintptr_t) * 8 - 4;
constexpr std::uintptr_t kDeviceIdMask = (std::uintptr_t(1) << kSlotShift) - 1;

inline DeviceHandle make_handle(Slot slot, std::uintptr_t id) {
    return reinterpret_cast<DeviceHandle>(static_cast<std::uintptr_t>(slot) << kSlotShift |
                                          (id & kDeviceIdMask));
}
inline Slot slot_of(DeviceHandle device) {
    return static_cast<Slot>(reinterpret_cast<std::uintptr_t>(device) >> kSlotShift);
}
inline std::uintptr_t device_id(DeviceHandle device) {
    return reinterpret_cast<std::uintptr_t>(device) & kDeviceIdMask;
}

// The backend that issued the handle; the none backend for handles no backend issued.
Backend& backend_of(DeviceHandle device);

// True when the identity satisfies one entry of the match table (0 fields match anything).
bool matches(const MatchEntry* tables, std::uint32_t count, std::uint16_t vid, std::uint16_t pid,
             const std::uint8_t classes[5]);

}  // namespace usbkit
