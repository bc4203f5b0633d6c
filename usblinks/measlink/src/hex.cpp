// Intel HEX parsing into the 64 KiB FX2 image with its segment table.
#include <cstring>

#include "firmware.h"

namespace measlink {

namespace {

constexpr std::size_t kMaxLine = 255;  // characters of a line, without its end

int hex_digit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
}

// Reads `digits` hex digits at `pos`; the caller has checked they lie in the line.
bool field(const char* line, std::size_t pos, int digits, std::uint32_t* value) {
    std::uint32_t v = 0;
    for (int i = 0; i < digits; ++i) {
        const int d = hex_digit(line[pos + static_cast<std::size_t>(i)]);
        if (d < 0) return false;
        v = v << 4 | static_cast<std::uint32_t>(d);
    }
    *value = v;
    return true;
}

}  // namespace

bool parse_hex(std::FILE* file, FirmwareImage& out) {
    std::memset(out.image, 0, sizeof out.image);
    out.segment_count = 0;
    std::uint32_t base = 0;
    std::uint32_t data_bytes = 0;
    unsigned line_number = 0;
    // 255 characters, the line end (CR LF at most) and the terminator.
    char line[kMaxLine + 3];
    while (std::fgets(line, sizeof line, file) != nullptr) {
        ++line_number;
        std::size_t len = std::strlen(line);
        const bool complete = len > 0 && line[len - 1] == '\n';
        while (len > 0 && (line[len - 1] == '\n' || line[len - 1] == '\r')) line[--len] = '\0';
        if ((!complete && !std::feof(file)) || len > kMaxLine) {
            set_diagnostic("Error loading file: line %u is longer than 255 characters\n", line_number);
            return false;
        }
        if (len == 0 || line[0] != ':') {
            set_diagnostic("Error loading file: line %u does not begin with ':'\n", line_number);
            return false;
        }
        if (len < 9) {
            set_diagnostic("Error loading file: line %u is too short\n", line_number);
            return false;
        }
        std::uint32_t count, address, type;
        if (!field(line, 1, 2, &count) || !field(line, 3, 4, &address) || !field(line, 7, 2, &type)) {
            set_diagnostic("Error loading file: line %u holds a character that is not a hexadecimal digit\n",
                           line_number);
            return false;
        }
        if (type == 0) {
            if (len < 9 + 2 * std::size_t(count)) {
                set_diagnostic(
                    "Error loading file: the byte count of line %u runs past the end of the line\n",
                    line_number);
                return false;
            }
            std::uint8_t bytes[255];
            for (std::uint32_t i = 0; i < count; ++i) {
                std::uint32_t b;
                if (!field(line, 9 + 2 * std::size_t(i), 2, &b)) {
                    set_diagnostic(
                        "Error loading file: line %u holds a character that is not a hexadecimal digit\n",
                        line_number);
                    return false;
                }
                bytes[i] = static_cast<std::uint8_t>(b);
            }
            const std::uint32_t load = base + address;
            if (load >= kImageSize || load + count > kImageSize) {
                set_diagnostic("Error loading file: address out of range\n");
                return false;
            }
            if (count == 0) continue;  // nothing to load, no segment
            std::memcpy(out.image + load, bytes, count);
            data_bytes += count;
            Segment* last = out.segment_count > 0 ? &out.segments[out.segment_count - 1] : nullptr;
            if (last != nullptr && last->address + last->length == load &&
                last->length + count <= kMaxSegmentLength) {
                last->length += count;
            } else {
                if (out.segment_count == kMaxSegments) {
                    set_diagnostic("Error loading file: more than %u segments\n", kMaxSegments);
                    return false;
                }
                out.segments[out.segment_count++] = Segment{load, count, load};
            }
        } else if (type == 2) {
            std::uint32_t segment;
            if (len < 13) {
                set_diagnostic("Error loading file: line %u is too short\n", line_number);
                return false;
            }
            if (!field(line, 9, 4, &segment)) {
                set_diagnostic(
                    "Error loading file: line %u holds a character that is not a hexadecimal digit\n",
                    line_number);
                return false;
            }
            base = segment * 16;
        } else if (type == 1) {
            if (data_bytes == 0) {
                set_diagnostic("Error loading file: the file holds no data\n");
                return false;
            }
            return true;
        } else if (type == 4) {
            // An extended linear address other than 0 puts data above 64 KiB;
            // skipping it would load that data at the wrong place.
            std::uint32_t upper;
            if (len < 13 || !field(line, 9, 4, &upper)) {
                set_diagnostic("Error loading file: line %u is malformed\n", line_number);
                return false;
            }
            if (upper != 0) {
                set_diagnostic("Error loading file: address out of range\n");
                return false;
            }
        }
        // Other record types (start addresses) carry nothing to load.
    }
    // A read error (a directory, a failing device) is not a missing record.
    if (std::ferror(file)) {
        set_diagnostic("Error loading file: the file cannot be read\n");
        return false;
    }
    set_diagnostic("Error loading file: no end-of-file record\n");
    return false;
}

bool parse_hex_file(const std::string& path, FirmwareImage& out) {
    std::FILE* file = std::fopen(path.c_str(), "r");
    if (file == nullptr) {
        set_diagnostic(
            "Can't open %s file.\nPlease make sure that the file exists in the specified location\n",
            path.c_str());
        return false;
    }
    const bool ok = parse_hex(file, out);
    std::fclose(file);
    return ok;
}

}  // namespace measlink
