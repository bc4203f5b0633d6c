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

// The entry points. Time-outs are milliseconds per transfer; every call may
// come from any thread; the caller owns every buffer and table it passes (the
// kit copies what it keeps). `transferred` may be null; when given, it is
// always written: the bytes moved, 0 on failure. A device handle is the one an
// attach callback received; it stays with the backend that issued it, and
// after its device left every call on it returns KIT_DEVICE_NOT_FOUND.

// Starts a driver session on the selected backend; afterwards the attach callback runs on the kit's
// thread for every matching device present or arriving. KIT_OK, KIT_INVALID_PARAMETER (null driver or
// events, null table with a count), KIT_NOT_SUPPORTED (options other than KIT_ACKNOWLEDGE, or no USB
// backend), KIT_INSUFFICIENT_RESOURCES or the backend's start failure.
std::uint32_t WDU_Init(DriverHandle* driver, const MatchEntry* match_tables, std::uint32_t match_count,
                       const EventTable* events, std::uint32_t options);
// Ends the session; no callback runs after it returns. Null does nothing. Must not be called from a callback.
void WDU_Uninit(DriverHandle driver);
// One bulk transfer on endpoint `pipe` (read 1: IN, 0: OUT), options 0: KIT_OK, KIT_TIME_OUT, KIT_STALL,
// KIT_DEVICE_NOT_FOUND, KIT_INVALID_PARAMETER (null buffer with bytes, options, direction) or another
// failure.
std::uint32_t WDU_TransferBulk(DeviceHandle device, std::uint32_t pipe, std::uint32_t read,
                               std::uint32_t options, void* buffer, std::uint32_t bytes,
                               std::uint32_t* transferred, std::uint32_t timeout_ms);
// One control transfer on the default pipe with the 8-byte setup packet, whose wLength equals `bytes`:
// the results of WDU_TransferBulk, KIT_INVALID_PARAMETER also for a null setup.
std::uint32_t WDU_TransferDefaultPipe(DeviceHandle device, std::uint32_t read, std::uint32_t options,
                                      void* buffer, std::uint32_t bytes, std::uint32_t* transferred,
                                      const std::uint8_t setup[8], std::uint32_t timeout_ms);
// Ends the transfers pending on the pipe: KIT_OK or KIT_DEVICE_NOT_FOUND.
std::uint32_t WDU_HaltTransfer(DeviceHandle device, std::uint32_t pipe);
// Clears the pipe's halt: KIT_OK, KIT_DEVICE_NOT_FOUND, KIT_STALL or another failure.
std::uint32_t WDU_ResetPipe(DeviceHandle device, std::uint32_t pipe);

// Backend choice for the sessions WDU_Init opens from then on. The environment
// variable RFMEAS_USB_BACKEND (sim, libusb, none) decides unless select_backend
// named one; libusb is the default where it was built, otherwise none.
enum class BackendKind { Default, Sim, Libusb, None };
void select_backend(BackendKind kind);
BackendKind active_backend();
bool libusb_available();

}  // namespace usbkit
