// Helpers for modules that size and fill dsp_vector storage.
#pragma once

#include <cstdint>

#include "dsp/vector.h"

namespace dsp::detail {

// The most doubles one vector can own: `allocated` is a 32-bit count.
inline constexpr std::int64_t kMaxDoubles = INT32_MAX;

// Doubles that the samples of v need: points, doubled when complex.
std::int64_t needed_count(const dsp_vector &v);

// Width of one sample in doubles.
inline int sample_width(const dsp_vector &v) { return v.complex != 0 ? 2 : 1; }

}  // namespace dsp::detail
