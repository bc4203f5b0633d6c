// The USB kit layer shared by both links: driver sessions, attach and detach
// callbacks on the kit's own thread, bulk and control transfers, status values.
// Internal to the links; nothing here is exported from the shared libraries.
#pragma once

#include <cstddef>
#include <cstdint>

namespace usbkit {

using DriverHandle = void*;
using DeviceHandle = void*;

// Status values. The first six are the ones the links test or produce; the
// rest are this layer's own finer failures (all count as "failure" upstream).
enum : std::uint32_t {
    KIT_OK = 0,
    KIT_INVALID_PARAMETER = 0x20000001,
    KIT_NOT_SUPPORTED = 0x20000002,
    KIT_ACCESS_DENIED = 0x20000003,
    KIT_BUSY = 0x20000004,
    KIT_INSUFFICIENT_RESOURCES = 0x20000005,
    KIT_IO_ERROR = 0x20000006,
    KIT_INTERNAL_ERROR = 0x20000007,
    KIT_OVERFLOW = 0x20000008,
    KIT_INTERRUPTED = 0x20000009,
    KIT_DEVICE_NOT_FOUND = 0x2000000F,
    KIT_TIME_OUT = 0x20000015,
    KIT_STALL = 0xC0000004,
};

// Text for a status value; "Unrecognized error code" for values not in the table.
const char* status_text(std::uint32_t status);
// Number of entries in the status-text table.
std::size_t status_table_size();
// Status value of entry i of the table (i < status_table_size()).
std::uint32_t status_table_code(std::size_t i);

// Match table entry: vendor id, product id, then five class bytes; 0 = any.
struct MatchEntry {
    std::uint16_t vendor;
    std::uint16_t product;
    std::uint8_t device_class;
    std::uint8_t device_subclass;
    std::uint8_t interface_class;
    std::uint8_t interface_subclass;
    std::uint8_t interface_protocol;
};

enum : std::uint32_t { kPipeControl = 0, kPipeIsochronous = 1, kPipeBulk = 2, kPipeInterrupt = 3 };
enum : std::uint32_t { kDirOut = 1, kDirIn = 2 };

struct PipeInfo {
    std::uint32_t address;    // endpoint address (bit 7 set for IN)
    std::uint32_t type;       // kPipe*
    std::uint32_t direction;  // kDirOut or kDirIn
    std::uint32_t max_packet;
};

constexpr std::size_t kMaxPipes = 32;

// The device information handed to the attach callback (valid during the call).
struct DeviceInfo {
    std::uint16_t vendor;
    std::uint16_t product;
    // Active alternate setting of interface 0.
    std::uint8_t interface_number;
    std::uint8_t alternate_setting;
    // Endpoints of the first alternate setting of interface 0.
    std::uint32_t endpoint_count;
    PipeInfo pipes[kMaxPipes];
};

using AttachCallback = int (*)(DeviceHandle device, const DeviceInfo* info, void* user_data);
using DetachCallback = void (*)(DeviceHandle device, void* user_data);
using PowerCallback = int (*)(DeviceHandle device, std::uint32_t power_state, void* user_data);

struct EventTable {
    AttachCallback attach;
    DetachCallback detach;
    PowerCallback power;
    void* user_data;
};

// Option of WDU_Init: the attach callback's result decides whether the device is taken.
constexpr std::uint32_t KIT_ACKNOWLEDGE = 1;

// Starts a driver session on the selected backend. Afterwards the attach
// callback runs on the kit's thread for every matching device present or arriving.
std::uint32_t WDU_Init(DriverHandle* driver, const MatchEntry* match_tables, std::uint32_t match_count,
                       const EventTable* events, std::uint32_t options);
// Ends the session; no callback runs after it returns. Must not be called from a callback.
void WDU_Uninit(DriverHandle driver);

std::uint32_t WDU_TransferBulk(DeviceHandle device, std::uint32_t pipe, std::uint32_t read,
                               std::uint32_t options, void* buffer, std::uint32_t bytes,
                               std::uint32_t* transferred, std::uint32_t timeout_ms);
std::uint32_t WDU_TransferDefaultPipe(DeviceHandle device, std::uint32_t read, std::uint32_t options,
                                      void* buffer, std::uint32_t bytes, std::uint32_t* transferred,
                                      const std::uint8_t setup[8], std::uint32_t timeout_ms);
std::uint32_t WDU_HaltTransfer(DeviceHandle device, std::uint32_t pipe);
std::uint32_t WDU_ResetPipe(DeviceHandle device, std::uint32_t pipe);

// Backend choice. The environment variable RFMEAS_USB_BACKEND (sim, libusb, none)
// decides at the first WDU_Init unless select_backend was called; libusb is the
// default where it was built, otherwise none.
enum class BackendKind { Default, Sim, Libusb, None };
void select_backend(BackendKind kind);
BackendKind active_backend();
bool libusb_available();

}  // namespace usbkit
