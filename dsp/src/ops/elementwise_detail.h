// Helpers shared by the element-wise, binary and generator modules.
#pragma once

#include <cfloat>
#include <cmath>
#include <cstddef>
#include <cstdint>

#include "core/range_guard.h"
#include "core/storage.h"
#include "dsp/vector.h"

namespace dsp::detail {

// ln(1e100): above it e^x would exceed the range guard.
inline constexpr double kLnHuge = 230.25850929940458;
inline constexpr double kLn10 = 2.302585092994046;
inline constexpr double kLog10e = 0.4342944819032518;
inline constexpr double kPi = 3.141592653589793;
inline constexpr double kDblMin = DBL_MIN;

// A vector whose samples can be read and written: non-null, a sane count, a
// block for its samples, and an owned block that covers them.
inline bool readable(const dsp_vector *v) {
    if (v == nullptr || v->points < 0) return false;
    if (v->points == 0) return true;
    if (v->data == nullptr) return false;
    return v->allocated <= 0 || v->allocated >= needed_count(*v);
}

// Modified Bessel function I0 (power series up to 20, asymptotic series
// above); 1e100 beyond ln(1e100) and for not-a-number.
double besi0(double x);

}  // namespace dsp::detail
