// The kit's status-text table.
#include "usbkit/kit.h"

namespace usbkit {

namespace {

// Maps the kit's status codes to fixed English texts through one constant table. status_text()
// searches it by code, while the size and code accessors let a caller walk it by index.
struct StatusText {
    std::uint32_t code;
    const char* text;
};

constexpr StatusText kStatusTexts[] = {
    {KIT_OK, "Success"},
    {KIT_INVALID_PARAMETER, "Invalid parameter"},
    {KIT_NOT_SUPPORTED, "Operation not supported by the USB backend"},
    {KIT_ACCESS_DENIED, "Access to the device denied"},
    {KIT_BUSY, "Device or interface busy"},
    {KIT_INSUFFICIENT_RESOURCES, "Insufficient resources"},
    {KIT_IO_ERROR, "Input/output error"},
    {KIT_INTERNAL_ERROR, "Internal system error"},
    {KIT_OVERFLOW, "Device sent more data than requested"},
    {KIT_INTERRUPTED, "Transfer interrupted"},
    {KIT_DEVICE_NOT_FOUND, "Device not found"},
    {KIT_TIME_OUT, "Time-out expired"},
    {KIT_STALL, "Host controller: stall PID"},
};

}  // namespace

// Returns a string literal for unknown codes too, so the result is never null and must not be
// freed.
const char* status_text(std::uint32_t status) {
    for (const StatusText& s : kStatusTexts)
        if (s.code == status) return s.text;
    return "Unrecognized error code";
}

std::size_t status_table_size() { return sizeof kStatusTexts / sizeof kStatusTexts[0]; }
// An index past the end yields 0, so bound the loop by status_table_size() instead of testing the
// result.
std::uint32_t status_table_code(std::size_t i) { return i < status_table_size() ? kStatusTexts[i].code : 0; }

}  // namespace usbkit
