// Reading fuzzer input as a stream of typed values: bytes run out as zeros,
// and doubles come mostly from a table of values that matter to the code
// (zero, signs, limits, denormals, infinities, NaN, typical settings), now
// and then as raw bits.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <limits>

namespace fuzzin {

// Hands out typed values from a borrowed byte buffer through one forward cursor. The multi-byte
// readers and value() are all built on byte(), the one place that moves the cursor, so the order
// of calls decides which input bytes a value gets. Adding or moving a read changes what every
// later read of the same input returns. The buffer is not copied and must outlive the object.
class Input {
public:
    Input(const std::uint8_t *data, std::size_t size) : data_(data), size_(size) {}

    bool empty() const { return pos_ >= size_; }
    // Cannot wrap below zero, because byte() stops advancing pos_ at size_.
    std::size_t left() const { return size_ - pos_; }

    std::uint8_t byte() { return pos_ < size_ ? data_[pos_++] : 0; }

    std::uint16_t u16() { return static_cast<std::uint16_t>(byte() | byte() << 8); }

    // The first byte is the lowest. Bits gather in an unsigned value so that the shift by 24
    // cannot overflow a signed int; four bytes of 0xFF give -1.
    std::int32_t i32() {
        std::uint32_t v = 0;
        for (int i = 0; i < 4; ++i) v |= std::uint32_t(byte()) << (8 * i);
        return static_cast<std::int32_t>(v);
    }

    double raw_double() {
        std::uint64_t bits = 0;
        for (int i = 0; i < 8; ++i) bits |= std::uint64_t(byte()) << (8 * i);
        double d;
        // Copying the bits avoids the aliasing rules that a pointer cast would break.
        std::memcpy(&d, &bits, sizeof d);
        return d;
    }

    double value() {
        static const double table[] = {0.0,
                                       -0.0,
                                       1.0,
                                       -1.0,
                                       0.5,
                                       2.0,
                                       10.0,
                                       40.8,
                                       100.0,
                                       1e3,
                                       10e3,
                                       30e3,
                                       50e3,
                                       100e3,
                                       1e6,
                                       2.5e6,
                                       5e6,
                                       20e6,
                                       1e9,
                                       -5e6,
                                       1e-3,
                                       1e-300,
                                       4.9e-324,
                                       2.2250738585072014e-308,
                                       1e308,
                                       -1e308,
                                       std::numeric_limits<double>::max(),
                                       std::numeric_limits<double>::infinity(),
                                       -std::numeric_limits<double>::infinity(),
                                       std::numeric_limits<double>::quiet_NaN(),
                                       2147483647.0,
                                       4294967296.0};
        // With more than 248 entries the last ones could not be reached, as b stays below 248
        // there.
        constexpr std::uint8_t kEntries = sizeof table / sizeof table[0];
        const std::uint8_t b = byte();
        // Eight of the 256 selector values take this path and use nine bytes in total. The others
        // use one: 40 gives 40 % 32 = 8, which is 100.0. An exhausted input selects entry 0, which
        // is 0.0.
        if (b >= 248) return raw_double();
        return table[b % kEntries];
    }

private:
    const std::uint8_t *data_;
    std::size_t size_;
    std::size_t pos_ = 0;
};

}  // namespace fuzzin
