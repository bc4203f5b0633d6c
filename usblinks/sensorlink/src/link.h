// Internals of the power sensor link shared with its tests and the usblink tool.
#pragma once

#include <cstdint>

namespace sensorlink {

constexpr std::uint16_t kSensorVendorId = SENSORLINK_VENDOR_ID;
constexpr std::uint32_t kMaxMatches = 50;

// Restarts the message tags (the next message carries tag 2).
void reset_tag();
// Number of match-table entries magInitLib built; and entry i's product id.
std::uint32_t match_count();
std::uint16_t match_product(std::uint32_t i);
std::uint32_t in_endpoint();
std::uint32_t out_endpoint();
unsigned device_count();

}  // namespace sensorlink
