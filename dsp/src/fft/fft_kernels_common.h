// Building blocks shared by the FFT kernel files of every instruction set.
#pragma once

#include <cstddef>

#if defined(__GNUC__)
#define DSP_INLINE inline __attribute__((always_inline))
#else
#define DSP_INLINE inline
#endif

namespace dsp::detail::fft {

inline constexpr double kH = 0.7071067811865476;

constexpr int log2c(std::size_t n) {
    int l = 0;
    while ((std::size_t{1} << l) < n) ++l;
    return l;
}

}  // namespace dsp::detail::fft
