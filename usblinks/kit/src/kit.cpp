// The kit's entry points: argument checks, then the operation of the backend
// that owns the session or the device.
#include <new>

#include "backend.h"

namespace usbkit {

namespace {

struct Driver {
    Backend* backend;
    DriverHandle inner;
};

}  // namespace

std::uint32_t WDU_Init(DriverHandle* driver, const MatchEntry* match_tables, std::uint32_t match_count,
                       const EventTable* events, std::uint32_t options) {
    if (driver == nullptr || events == nullptr || (match_count > 0 && match_tables == nullptr))
        return KIT_INVALID_PARAMETER;
    *driver = nullptr;
    if (options != KIT_ACKNOWLEDGE) return KIT_NOT_SUPPORTED;
    // The session remembers its backend, so WDU_Uninit reaches it even when
    // the selection changed in between.
    auto* session = new (std::nothrow) Driver{&selected_backend(), nullptr};
    if (session == nullptr) return KIT_INSUFFICIENT_RESOURCES;
    const std::uint32_t status =
        session->backend->open_driver(match_tables, match_count, *events, &session->inner);
    if (status != KIT_OK) {
        delete session;
        return status;
    }
    *driver = session;
    return KIT_OK;
}

void WDU_Uninit(DriverHandle driver) {
    auto* session = static_cast<Driver*>(driver);
    if (session == nullptr) return;
    session->backend->close_driver(session->inner);
    delete session;
}

std::uint32_t WDU_TransferBulk(DeviceHandle device, std::uint32_t pipe, std::uint32_t read,
                               std::uint32_t options, void* buffer, std::uint32_t bytes,
                               std::uint32_t* transferred, std::uint32_t timeout_ms) {
    std::uint32_t dummy = 0;
    std::uint32_t* out = transferred != nullptr ? transferred : &dummy;
    *out = 0;
    if ((buffer == nullptr && bytes > 0) || options != 0) return KIT_INVALID_PARAMETER;
    return backend_of(device).bulk(device, pipe, read != 0, static_cast<std::uint8_t*>(buffer), bytes, out,
                                   timeout_ms);
}

std::uint32_t WDU_TransferDefaultPipe(DeviceHandle device, std::uint32_t read, std::uint32_t options,
                                      void* buffer, std::uint32_t bytes, std::uint32_t* transferred,
                                      const std::uint8_t setup[8], std::uint32_t timeout_ms) {
    std::uint32_t dummy = 0;
    std::uint32_t* out = transferred != nullptr ? transferred : &dummy;
    *out = 0;
    if ((buffer == nullptr && bytes > 0) || setup == nullptr || options != 0) return KIT_INVALID_PARAMETER;
    return backend_of(device).control(device, read != 0, static_cast<std::uint8_t*>(buffer), bytes, out,
                                      setup, timeout_ms);
}

std::uint32_t WDU_HaltTransfer(DeviceHandle device, std::uint32_t pipe) {
    return backend_of(device).halt(device, pipe);
}

std::uint32_t WDU_ResetPipe(DeviceHandle device, std::uint32_t pipe) {
    return backend_of(device).reset_pipe(device, pipe);
}

}  // namespace usbkit
