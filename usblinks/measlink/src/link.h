// Internals of the measurement link shared with its tests and the usblink tool.
#pragma once

#include <cstdint>

namespace measlink {

// Name of a result code ("MEASLINK_OK", ...); nullptr for a value that is not one.
const char* result_name(int code);
// Every result code, in increasing order.
extern const int kResultCodes[];
extern const int kResultCodeCount;

// The mapped status of a kit status: 0, 56, 57, 58 or 59.
int map_status(std::uint32_t status);

// The revision query retries a short read only once per process; tests re-arm it.
void rearm_revision_retry();

// Number of devices in the link's list (takes the list mutex); 0 before magInitLib.
unsigned device_count();

}  // namespace measlink
