// The "not supported" backend: no devices, every call fails.
#include "backend.h"

namespace usbkit {

namespace {

class NoneBackend final : public Backend {
public:
    std::uint32_t open_driver(const MatchEntry*, std::uint32_t, const EventTable&, DriverHandle*) override {
        return KIT_NOT_SUPPORTED;
    }
    void close_driver(DriverHandle) override {}
    std::uint32_t bulk(DeviceHandle, std::uint32_t, bool, std::uint8_t*, std::uint32_t,
                       std::uint32_t* transferred, std::uint32_t) override {
        *transferred = 0;
        return KIT_DEVICE_NOT_FOUND;
    }
    std::uint32_t control(DeviceHandle, bool, std::uint8_t*, std::uint32_t, std::uint32_t* transferred,
                          const std::uint8_t*, std::uint32_t) override {
        *transferred = 0;
        return KIT_DEVICE_NOT_FOUND;
    }
    std::uint32_t halt(DeviceHandle, std::uint32_t) override { return KIT_DEVICE_NOT_FOUND; }
    std::uint32_t reset_pipe(DeviceHandle, std::uint32_t) override { return KIT_DEVICE_NOT_FOUND; }
};

NoneBackend g_none;

}  // namespace

Backend& none_backend() { return g_none; }

}  // namespace usbkit
