// The library's range guard: magnitudes beyond DSP_HUGE (1e100) are carried
// as +-1e100, so that sums and moments of huge data stay finite.
#pragma once

#include <cmath>

#include "dsp/vector.h"

namespace dsp::detail {

inline constexpr double kHuge = DSP_HUGE;

// Limits one part to +-1e100; not-a-number counts as +1e100.
inline double limit_huge(double x) {
    if (x < -kHuge) return -kHuge;
    if (!(x <= kHuge)) return kHuge;
    return x;
}

// The same for data read by the statistics and the regression, where
// not-a-number counts as -1e100.
inline double clamp_huge(double x) {
    if (x > kHuge) return kHuge;
    if (!(x >= -kHuge)) return -kHuge;
    return x;
}

// True when |x| exceeds 1e100 or x is not a number.
inline bool out_of_range(double x) { return !(std::fabs(x) <= kHuge); }

// Squared magnitude under the range guard: 1e100 when a part is out of range.
inline double guarded_magsq(double re, double im) {
    if (out_of_range(re) || out_of_range(im)) return kHuge;
    return re * re + im * im;
}

}  // namespace dsp::detail
