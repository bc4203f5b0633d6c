// The process-wide random source shared by the generators and the shuffle.
#pragma once

#include <cstdint>

namespace dsp::detail {

// Uniform double in [0, 1) from four 15-bit draws, the last most significant.
double random_uniform();

// 31-bit random integer from three 15-bit draws.
std::uint32_t random31();

}  // namespace dsp::detail
