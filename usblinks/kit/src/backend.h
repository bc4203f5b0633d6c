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

// The backend that select_backend or the environment names now.
Backend& selected_backend();

// True when the identity satisfies one entry of the match table (0 fields match anything).
bool matches(const MatchEntry* tables, std::uint32_t count, std::uint16_t vid, std::uint16_t pid,
             const std::uint8_t classes[5]);

}  // namespace usbkit
