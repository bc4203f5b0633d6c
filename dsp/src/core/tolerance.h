// Tolerant rounding for lengths and counts derived from products of doubles:
// a product that lands a few ulps off an integer still rounds to it.
#pragma once

#include <cmath>

namespace dsp::detail {

inline constexpr double kTolLow = 0.9999999999999956;
inline constexpr double kTolHigh = 1.0000000000000044;
inline constexpr double kTolAbs = 4.440892098500626e-15;
inline constexpr double kTolTiny = 4.450147717014403e-307;

// Limits shared by both roundings: too large saturates, negative or NaN is 0.
inline bool tolerant_limit(double x, int &out) {
    if (!(x >= 0.0)) {
        out = 0;
        return true;
    }
    if (x > 2147483647.0) {
        out = 2147483647;
        return true;
    }
    return false;
}

inline int tolerant_ceil(double x) {
    int r;
    if (tolerant_limit(x, r)) return r;
    const double c = x > 0.5 ? std::ceil(x * kTolLow) : std::ceil(x - kTolAbs);
    return c < 0.0 ? 0 : static_cast<int>(c);
}

inline int tolerant_floor(double x) {
    int r;
    if (tolerant_limit(x, r)) return r;
    const double f = x > 0.5 ? std::floor(x * kTolHigh) : std::floor(x + kTolAbs);
    return f > 2147483647.0 ? 2147483647 : static_cast<int>(f);
}

inline bool tolerant_equal(double a, double b) {
    if (a == b) return true;
    if (std::fabs(a) > kTolTiny) {
        const double ratio = b / a;
        return ratio >= kTolLow && ratio <= kTolHigh;
    }
    return std::fabs(b) <= kTolTiny;
}

}  // namespace dsp::detail
