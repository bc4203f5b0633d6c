// The built-in EZ-USB loader images: firmware (loader.c) that the download
// runs on the chip to write memory above its internal program RAM with
// vendor request 0xA3. One image per family, in loader-record form.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace ezusb_loader {

constexpr std::uint16_t kCpucsFx2 = 0xE600;    // CPU control and status, FX2
constexpr std::uint16_t kCpucsEzusb = 0x7F92;  // the same register in the earlier family
constexpr std::uint32_t kRecordData = 4096;

// Records follow each other until one with a nonzero end flag.
struct Record {
    std::uint16_t length;
    std::uint16_t address;
    std::uint8_t end;
    std::uint8_t data[kRecordData];
};
static_assert(sizeof(Record) == 4102, "loader records have a stride of 4102 bytes");

struct Image {
    const Record* records;
    std::size_t count;  // records, the closing one included
    const char* name;
};

// The loader for the FX2 (true) or for the earlier EZ-USB family (false).
const Image& image(bool fx2);

// The image as memory: 65 536 bytes with the records' data at their
// addresses, and which of those bytes the records cover.
struct Memory {
    std::vector<std::uint8_t> bytes;
    std::vector<bool> covered;
};
Memory memory(const Image& image);

}  // namespace ezusb_loader
