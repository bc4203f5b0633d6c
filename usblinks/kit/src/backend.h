// The interface every kit backend implements, and how device handles name
// their backend.
#pragma once

#include <cstdint>

#include "usbkit/kit.h"

namespace usbkit {

// The contract every backend keeps. The WDU_* entry points have checked the
// arguments named in kit.h and zeroed *transferred before a call arrives.
// - Ownership: the caller owns every buffer, table and setup packet; the
//   backend copies what it keeps (match and event tables) and holds no pointer
//   to a caller's buffer after returning. The backend owns its sessions and
//   devices; its device handles stay safe to pass after the device left.
// - Threads: any call may come from any thread, also while callbacks run. A
//   session's callbacks run on a thread of the backend, one at a time, in the
//   order of the bus; the device information lives only for the attach call.
// - Time-outs are milliseconds per transfer; a bus whose transfers cannot
//   block (the simulated one) may ignore them.
// - Results: KIT_OK or the KIT_* failures named below; a transfer leaves the
//   number of bytes it moved in *transferred.
class Backend {
public:
    virtual ~Backend() = default;
    // Starts a session: attach for each matching device present or arriving: KIT_OK, KIT_NOT_SUPPORTED,
    // KIT_INSUFFICIENT_RESOURCES or the bus's own start failure; *driver is set only on KIT_OK.
    virtual std::uint32_t open_driver(const MatchEntry* tables, std::uint32_t count, const EventTable& events,
                                      DriverHandle* driver) = 0;
    // Ends a session it opened; no callback of it runs after the return. Never from its own callback.
    virtual void close_driver(DriverHandle driver) = 0;
    // One blocking bulk transfer on endpoint `pipe` (bit 7 set for IN): KIT_OK, KIT_TIME_OUT, KIT_STALL,
    // KIT_DEVICE_NOT_FOUND, KIT_INVALID_PARAMETER (direction, size) or another bus failure.
    virtual std::uint32_t bulk(DeviceHandle device, std::uint32_t pipe, bool read, std::uint8_t* buffer,
                               std::uint32_t bytes, std::uint32_t* transferred, std::uint32_t timeout_ms) = 0;
    // One blocking control transfer, wLength of `setup` equal to `bytes`: as bulk; KIT_STALL when refused.
    virtual std::uint32_t control(DeviceHandle device, bool read, std::uint8_t* buffer, std::uint32_t bytes,
                                  std::uint32_t* transferred, const std::uint8_t setup[8],
                                  std::uint32_t timeout_ms) = 0;
    // Ends transfers pending on the pipe (transfers block, so none are): KIT_OK, KIT_DEVICE_NOT_FOUND.
    virtual std::uint32_t halt(DeviceHandle device, std::uint32_t pipe) = 0;
    // Clears the pipe's halt: KIT_OK, KIT_DEVICE_NOT_FOUND, KIT_STALL or another bus failure.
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
    // NOLINTNEXTLINE(performance-no-int-to-ptr): a handle is a value, never dereferenced.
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
