// The EZ-USB download protocol: CPU hold and release, 64-byte memory writes
// over the default pipe, the loader for memory above the internal program RAM.
#include <algorithm>
#include <cstdarg>
#include <new>

#include "firmware.h"
#include "usbkit/sync.h"

namespace measlink {

namespace {

char g_diagnostic[4000];

}  // namespace

const char* download_diagnostic() { return g_diagnostic; }
void clear_diagnostic() { g_diagnostic[0] = '\0'; }

void set_diagnostic(const char* format, ...) {
    va_list args;
    va_start(args, format);
    std::vsnprintf(g_diagnostic, sizeof g_diagnostic, format, args);
    va_end(args);
}

const LoaderImage& builtin_loader(bool fx2) { return ezusb_loader::image(fx2); }

bool download_buffer(usbkit::DeviceHandle device, std::uint8_t request, std::uint32_t address,
                     const std::uint8_t* data, std::uint32_t length) {
    for (std::uint32_t offset = 0; offset < length; offset += kChunkBytes) {
        const std::uint32_t chunk = length - offset < kChunkBytes ? length - offset : kChunkBytes;
        const std::uint32_t at = address + offset;
        const std::uint8_t setup[8] = {
            0x40, request, static_cast<std::uint8_t>(at),    static_cast<std::uint8_t>(at >> 8),
            0,    0,       static_cast<std::uint8_t>(chunk), static_cast<std::uint8_t>(chunk >> 8)};
        std::uint32_t transferred = 0;
        // The kit does not write to an outgoing buffer.
        const std::uint32_t status =
            usbkit::WDU_TransferDefaultPipe(device, 0, 0, const_cast<std::uint8_t*>(data + offset), chunk,
                                            &transferred, setup, kControlTimeoutMs);
        // Stop at the first failed chunk: going on would leave a hole in the
        // firmware and still report success.
        if (status != 0) {
            set_diagnostic("DownLoadBuf: WDU_TransferDefaultPipe failed with status 0x%lx - %s\n",
                           static_cast<unsigned long>(status), usbkit::status_text(status));
            return false;
        }
    }
    return true;
}

bool cpu_control(usbkit::DeviceHandle device, bool hold, bool fx2) {
    clear_diagnostic();
    const std::uint8_t value = hold ? 1 : 0;
    return download_buffer(device, kRequestInternal,
                           fx2 ? ezusb_loader::kCpucsFx2 : ezusb_loader::kCpucsEzusb, &value, 1);
}

bool load_loader(usbkit::DeviceHandle device, const LoaderImage& loader, bool fx2) {
    static std::uint8_t block[kMaxSegmentLength];  // downloads never run concurrently
    cpu_control(device, true, fx2);
    std::uint32_t block_address = 0;
    std::uint32_t block_length = 0;
    for (std::size_t i = 0; i < loader.count && loader.records[i].end == 0; ++i) {
        const LoaderRecord& r = loader.records[i];
        if (r.length > kMaxSegmentLength || std::uint32_t(r.address) + r.length > kImageSize) {
            set_diagnostic("DownloadFirmware: loader record %zu is malformed\n", i);
            return false;
        }
        if (block_length > 0 && r.address == block_address + block_length &&
            block_length + r.length <= kMaxSegmentLength) {
            std::copy_n(r.data, r.length, block + block_length);
            block_length += r.length;
            continue;
        }
        if (block_length > 0 &&
            !download_buffer(device, kRequestInternal, block_address, block, block_length))
            return false;
        std::copy_n(r.data, r.length, block);
        block_address = r.address;
        block_length = r.length;
    }
    if (block_length > 0 && !download_buffer(device, kRequestInternal, block_address, block, block_length))
        return false;
    cpu_control(device, false, fx2);
    return true;
}

bool download_firmware(usbkit::DeviceHandle device, const std::string& path, bool fx2,
                       const LoaderImage* loader) {
    clear_diagnostic();
    void* memory = usbkit::allocate(usbkit::AllocSite::FirmwareImage, sizeof(FirmwareImage));
    if (memory == nullptr) {
        set_diagnostic("DownloadFirmware: Insufficient resources\n");
        return false;
    }
    auto* fw = new (memory) FirmwareImage;
    struct Free {
        FirmwareImage* p;
        ~Free() {
            p->~FirmwareImage();
            usbkit::release(p);
        }
    } free_image{fw};

    if (!parse_hex_file(path, *fw)) return false;

    bool high = false;
    for (std::uint32_t i = 0; i < fw->segment_count; ++i)
        high = high || fw->segments[i].address >= kLoaderBoundary;
    if (high) {
        if (!load_loader(device, loader != nullptr ? *loader : builtin_loader(fx2), fx2)) return false;
        for (std::uint32_t i = 0; i < fw->segment_count; ++i) {
            const Segment& s = fw->segments[i];
            if (s.address >= kLoaderBoundary &&
                !download_buffer(device, kRequestLoader, s.address, fw->image + s.offset, s.length))
                return false;
        }
    }

    cpu_control(device, true, fx2);
    for (std::uint32_t i = 0; i < fw->segment_count; ++i) {
        const Segment& s = fw->segments[i];
        if (s.address < kLoaderBoundary &&
            !download_buffer(device, kRequestInternal, s.address, fw->image + s.offset, s.length))
            return false;
    }
    cpu_control(device, false, fx2);
    return true;
}

}  // namespace measlink
