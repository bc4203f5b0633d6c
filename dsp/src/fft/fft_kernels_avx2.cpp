// AVX2 + FMA kernels of the power-of-two FFT: two complex values per
// register; the L-butterfly loops run over pairs k, k+1 (the building blocks
// are in fft_kernels_avx2.h). This file alone is compiled for AVX2 and FMA,
// and its code runs only once the CPU has been seen to support them.
#include "fft/fft_kernels_avx2.h"

#include <immintrin.h>

#include "fft/fft_kernels.h"
#include "fft/fft_kernels_sets.h"
#include "fft/fft_kernels_small.h"
#include "fft/fft_kernels_sse2.h"

namespace dsp::detail::fft {
namespace {

// The longest length the straight-line transforms take in this set.
constexpr int kSmallMax = 32;

constexpr Kernels kAvx2 = {"AVX2+FMA",   a_dif_any,
                           a_dit_any,    a_bitrev,
                           a_split_real, a_merge_real,
                           a_cmul,       sm_small<Avx2Ops, kSmallMax>,
                           kSmallMax,    sm_set<Avx2Ops, kSmallMax>()};

}  // namespace

const Kernels &avx2_kernels() { return kAvx2; }

}  // namespace dsp::detail::fft
