// The USB kit layer shared by both links: driver sessions, attach and detach
// callbacks on the kit's own thread, bulk and control transfers, status values.
// Internal to the links; nothing here is exported from the shared libraries.
#pragma once

#include <cstddef>
#include <cstdint>

namespace usbkit {

using WDU_DRIVER_HANDLE = void*;
using WDU_DEVICE_HANDLE = void*;

// Status values. The first six are the ones the links test or produce; the
// rest are this layer's own finer failures (all count as "failure" upstream).
enum : std::uint32_t {
  WD_STATUS_SUCCESS = 0,
  WD_STATUS_INVALID_PARAMETER = 0x20000001,
  WD_STATUS_NOT_SUPPORTED = 0x20000002,
  WD_STATUS_ACCESS_DENIED = 0x20000003,
  WD_STATUS_BUSY = 0x20000004,
  WD_INSUFFICIENT_RESOURCES = 0x20000005,
  WD_STATUS_IO_ERROR = 0x20000006,
  WD_SYSTEM_INTERNAL_ERROR = 0x20000007,
  WD_STATUS_OVERFLOW = 0x20000008,
  WD_STATUS_INTERRUPTED = 0x20000009,
  WD_DEVICE_NOT_FOUND = 0x2000000F,
  WD_TIME_OUT_EXPIRED = 0x20000015,
  WD_USBD_STATUS_STALL_PID = 0xC0000004,
};

// Text for a status value; "Unrecognized error code" for values not in the table.
const char* Stat2Str(std::uint32_t status);
// Number of entries in the status-text table.
std::size_t status_table_size();
// Status value of entry i of the table (i < status_table_size()).
std::uint32_t status_table_code(std::size_t i);

// Match table entry: vendor id, product id, then five class bytes; 0 = any.
struct WDU_MATCH_TABLE {
  std::uint16_t wVendorId;
  std::uint16_t wProductId;
  std::uint8_t bDeviceClass;
  std::uint8_t bDeviceSubClass;
  std::uint8_t bInterfaceClass;
  std::uint8_t bInterfaceSubClass;
  std::uint8_t bInterfaceProtocol;
};

enum : std::uint32_t { PIPE_TYPE_CONTROL = 0, PIPE_TYPE_ISOCHRONOUS = 1, PIPE_TYPE_BULK = 2, PIPE_TYPE_INTERRUPT = 3 };
enum : std::uint32_t { WDU_DIR_OUT = 1, WDU_DIR_IN = 2 };

struct WDU_PIPE_INFO {
  std::uint32_t dwNumber;  // endpoint address (bit 7 set for IN)
  std::uint32_t type;      // PIPE_TYPE_*
  std::uint32_t direction; // WDU_DIR_*
  std::uint32_t dwMaximumPacketSize;
};

constexpr std::size_t kMaxPipes = 32;

// The device information handed to the attach callback (valid during the call).
struct WDU_DEVICE {
  std::uint16_t idVendor;
  std::uint16_t idProduct;
  // Active alternate setting of interface 0.
  std::uint8_t bInterfaceNumber;
  std::uint8_t bAlternateSetting;
  // Endpoints of the first alternate setting of interface 0.
  std::uint32_t dwNumEndpoints;
  WDU_PIPE_INFO pipes[kMaxPipes];
};

using WDU_ATTACH_CALLBACK = int (*)(WDU_DEVICE_HANDLE device, const WDU_DEVICE* info, void* user_data);
using WDU_DETACH_CALLBACK = void (*)(WDU_DEVICE_HANDLE device, void* user_data);
using WDU_POWER_CHANGE_CALLBACK = int (*)(WDU_DEVICE_HANDLE device, std::uint32_t power_state, void* user_data);

struct WDU_EVENT_TABLE {
  WDU_ATTACH_CALLBACK pfDeviceAttach;
  WDU_DETACH_CALLBACK pfDeviceDetach;
  WDU_POWER_CHANGE_CALLBACK pfPowerChange;
  void* pUserData;
};

// Option of WDU_Init: the attach callback's result decides whether the device is taken.
constexpr std::uint32_t WD_ACKNOWLEDGE = 1;

// Starts a driver session on the selected backend. Afterwards the attach
// callback runs on the kit's thread for every matching device present or arriving.
std::uint32_t WDU_Init(WDU_DRIVER_HANDLE* driver, const WDU_MATCH_TABLE* match_tables, std::uint32_t match_count,
                       const WDU_EVENT_TABLE* events, std::uint32_t options);
// Ends the session; no callback runs after it returns. Must not be called from a callback.
void WDU_Uninit(WDU_DRIVER_HANDLE driver);

std::uint32_t WDU_TransferBulk(WDU_DEVICE_HANDLE device, std::uint32_t pipe, std::uint32_t read, std::uint32_t options,
                               void* buffer, std::uint32_t bytes, std::uint32_t* transferred, std::uint32_t timeout_ms);
std::uint32_t WDU_TransferDefaultPipe(WDU_DEVICE_HANDLE device, std::uint32_t read, std::uint32_t options, void* buffer,
                                      std::uint32_t bytes, std::uint32_t* transferred, const std::uint8_t setup[8],
                                      std::uint32_t timeout_ms);
std::uint32_t WDU_HaltTransfer(WDU_DEVICE_HANDLE device, std::uint32_t pipe);
std::uint32_t WDU_ResetPipe(WDU_DEVICE_HANDLE device, std::uint32_t pipe);

// Backend choice. The environment variable RFMEAS_USB_BACKEND (sim, libusb, none)
// decides at the first WDU_Init unless select_backend was called; libusb is the
// default where it was built, otherwise none.
enum class BackendKind { Default, Sim, Libusb, None };
void select_backend(BackendKind kind);
BackendKind active_backend();
bool libusb_available();

} // namespace usbkit
