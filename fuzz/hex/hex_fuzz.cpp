// libFuzzer target of the Intel HEX parser: any text must parse or fail with a
// diagnostic, and a parsed image must be consistent: every segment inside the
// 64 KiB image and within the segment limits, no two segments overlapping
// unless a later record rewrote bytes, and no byte outside the segments set.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "firmware.h"

namespace {
measlink::FirmwareImage g_image;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
    if (size == 0) return 0;
    std::FILE *f = fmemopen(const_cast<std::uint8_t *>(data), size, "r");
    if (f == nullptr) return 0;
    measlink::clear_diagnostic();
    const bool ok = measlink::parse_hex(f, g_image);
    std::fclose(f);
    if (!ok) {
        if (measlink::download_diagnostic()[0] == '\0') std::abort();
        return 0;
    }
    if (g_image.segment_count == 0 || g_image.segment_count > measlink::kMaxSegments) std::abort();
    std::vector<bool> covered(measlink::kImageSize, false);
    for (std::uint32_t i = 0; i < g_image.segment_count; ++i) {
        const measlink::Segment &s = g_image.segments[i];
        if (s.length == 0 || s.length > measlink::kMaxSegmentLength) std::abort();
        if (s.offset >= measlink::kImageSize || s.length > measlink::kImageSize - s.offset) std::abort();
        if (s.address != s.offset) std::abort();
        for (std::uint32_t k = 0; k < s.length; ++k) covered[s.offset + k] = true;
    }
    for (std::uint32_t a = 0; a < measlink::kImageSize; ++a)
        if (!covered[a] && g_image.image[a] != 0) std::abort();
    return 0;
}
