// Firmware download into an FX2: the Intel HEX image, the diagnostic text, the
// EZ-USB download protocol over the default pipe and the built-in loader.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

#include "loader_images.h"
#include "usbkit/kit.h"

namespace measlink {

constexpr std::uint32_t kImageSize = 0x10000;
constexpr std::uint32_t kMaxSegments = 4096;
constexpr std::uint32_t kMaxSegmentLength = 4096;
constexpr std::uint32_t kLoaderBoundary = 0x2000;  // segments at or above need the loader
constexpr std::uint8_t kRequestInternal = 0xA0;
constexpr std::uint8_t kRequestLoader = 0xA3;
constexpr std::uint32_t kControlTimeoutMs = 10000;
constexpr std::uint32_t kChunkBytes = 64;

struct Segment {
    std::uint32_t address;  // load address
    std::uint32_t length;   // bytes, at most kMaxSegmentLength
    std::uint32_t offset;   // position of the first byte in the image
};

struct FirmwareImage {
    std::uint8_t image[kImageSize];
    Segment segments[kMaxSegments];
    std::uint32_t segment_count;
};

// The last download failure message (empty after a clean download).
const char* download_diagnostic();
void clear_diagnostic();
// Replaces the diagnostic text (printf format, cut to the 4000-byte buffer).
void set_diagnostic(const char* format, ...) __attribute__((format(printf, 1, 2)));

// Parses Intel HEX text into `out` (cleared first). On failure the reason is
// in the diagnostic text. parse_hex_file adds the open failure message.
bool parse_hex(std::FILE* file, FirmwareImage& out);
bool parse_hex_file(const std::string& path, FirmwareImage& out);

// Loader images: records follow each other until one with a nonzero end flag.
using LoaderRecord = ezusb_loader::Record;
using LoaderImage = ezusb_loader::Image;

// The library's own loader images (FX2 or the earlier EZ-USB family).
const LoaderImage& builtin_loader(bool fx2);

// Sends `length` bytes in 64-byte chunks with `request` (0xA0 or 0xA3).
bool download_buffer(usbkit::DeviceHandle device, std::uint8_t request, std::uint32_t address,
                     const std::uint8_t* data, std::uint32_t length);
// Holds (true) or releases (false) the CPU through its CPUCS register.
bool cpu_control(usbkit::DeviceHandle device, bool hold, bool fx2);
// Loads a loader image: hold the CPU, write the records, release the CPU.
bool load_loader(usbkit::DeviceHandle device, const LoaderImage& loader, bool fx2);

// Downloads the firmware file. `loader` replaces the built-in loader when not null.
bool download_firmware(usbkit::DeviceHandle device, const std::string& path, bool fx2,
                       const LoaderImage* loader = nullptr);

// Where fw.hex is looked for: the folder of the running executable, else the
// fall-back below. An override (for tests and tools) wins when not empty.
std::string firmware_path();
void set_firmware_path_override(const std::string& path);
extern const char* const kFallbackFirmwarePath;

}  // namespace measlink
