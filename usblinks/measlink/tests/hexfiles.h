// Helpers for the firmware tests: Intel HEX records, scratch files and the
// python3-intelhex reference image.
#pragma once

#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace hexfiles {

// One record with a correct checksum.
inline std::string record(std::uint8_t type, std::uint16_t address, const std::vector<std::uint8_t>& data) {
    std::vector<std::uint8_t> bytes = {static_cast<std::uint8_t>(data.size()),
                                       static_cast<std::uint8_t>(address >> 8),
                                       static_cast<std::uint8_t>(address), type};
    bytes.insert(bytes.end(), data.begin(), data.end());
    unsigned sum = 0;
    for (std::uint8_t b : bytes) sum += b;
    bytes.push_back(static_cast<std::uint8_t>(-sum));
    std::string line = ":";
    char hex[3];
    for (std::uint8_t b : bytes) {
        std::snprintf(hex, sizeof hex, "%02X", b);
        line += hex;
    }
    return line + "\n";
}

inline std::string data(std::uint16_t address, const std::vector<std::uint8_t>& bytes) {
    return record(0, address, bytes);
}
inline std::string eof() { return ":00000001FF\n"; }

inline std::vector<std::uint8_t> pattern(std::size_t n, unsigned seed) {
    std::vector<std::uint8_t> v(n);
    for (std::size_t i = 0; i < n; ++i)
        v[i] = static_cast<std::uint8_t>((i * 37u + seed * 101u + (i >> 3)) & 0xFF);
    return v;
}

// Firmware with segments on both sides of 0x2000: low code over the first
// 3 KiB (more than the loader occupies), then data that only the loader can
// write, up to the top of the memory it serves for the family (FX2: below
// 0xE200; the earlier family also 0x8000-0xFFFF), one part of it reached
// through an extended segment address.
inline std::string firmware_with_high_segments(bool fx2) {
    std::string text;
    for (unsigned a = 0; a < 0xC00; a += 48) text += data(static_cast<std::uint16_t>(a), pattern(48, a));
    text += data(0x2000, pattern(64, 20)) + data(0x2040, pattern(8, 21)) + data(0x3000, pattern(5, 22));
    text += record(2, 0, {0x01, 0x00}) + data(0x4000, pattern(40, 23)) + record(2, 0, {0x00, 0x00});
    if (fx2)
        text += data(0xE1F0, pattern(16, 24));
    else
        text += data(0x7B30, pattern(16, 25)) + data(0x8000, pattern(20, 26)) + data(0xFFF0, pattern(16, 27));
    return text + eof();
}

// A file in the system's scratch folder, removed with the object.
class TempFile {
public:
    explicit TempFile(const std::string& contents) {
        char name[] = "/tmp/rfmeas_fw_XXXXXX";
        const int fd = ::mkstemp(name);
        path_ = name;
        if (fd >= 0) {
            const ssize_t n = ::write(fd, contents.data(), contents.size());
            (void)n;
            ::close(fd);
        }
    }
    ~TempFile() { std::remove(path_.c_str()); }
    TempFile(const TempFile&) = delete;
    TempFile& operator=(const TempFile&) = delete;
    const std::string& path() const { return path_; }

private:
    std::string path_;
};

inline bool intelhex_available() {
    return std::system("/usr/bin/python3 -c 'import intelhex' >/dev/null 2>&1") == 0;
}

// The 64 KiB image python3-intelhex builds from the file, unused bytes 0.
inline bool intelhex_image(const std::string& hex_path, std::vector<std::uint8_t>* image) {
    TempFile out("");
    const std::string command =
        "/usr/bin/python3 -c \"import sys; from intelhex import IntelHex; "
        "ih = IntelHex(sys.argv[1]); ih.padding = 0; "
        "open(sys.argv[2], 'wb').write(bytes(ih.tobinarray(start=0, size=65536)))\" '" +
        hex_path + "' '" + out.path() + "'";
    if (std::system(command.c_str()) != 0) return false;
    std::ifstream in(out.path(), std::ios::binary);
    image->assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    return image->size() == 65536;
}

}  // namespace hexfiles
