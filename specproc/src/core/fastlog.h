// Natural logarithms of a row of values in a loop the compiler can vectorise
// (no call per value): the chunk processor takes one per kept bin. Within
// one ulp of std::log for normal positive values; anything else (zero,
// subnormals, negatives, infinities, NaN) goes to std::log.
#pragma once

#include <cstdint>

namespace specproc {

// out[i] = factor · ln(in[i]) + offset for i < n; out may be in.
void scaledLogs(const double *in, double *out, std::int32_t n, double factor, double offset);

}  // namespace specproc
