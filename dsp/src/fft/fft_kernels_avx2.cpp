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

// Complex operations of the straight-line small transforms: one value per
// register (the network's data flow is per point), FMA for the products.
// At 64 points the 32 live values spill and the two-per-register network
// with the tile reorder measured faster, so that length stays there.
struct Avx2Ops {
    using V = __m128d;
    static V load(const double *p) { return _mm_loadu_pd(p); }
    static void store(double *p, V a) { _mm_storeu_pd(p, a); }
    static V add(V a, V b) { return _mm_add_pd(a, b); }
    static V sub(V a, V b) { return _mm_sub_pd(a, b); }
    static V mj(V a) { return mul_mj(a); }
    static V pj(V a) { return _mm_xor_pd(swap1(a), _mm_set_pd(0.0, -0.0)); }
    static V mulr(V a, double r) { return _mm_mul_pd(a, _mm_set1_pd(r)); }
    static V conj(V a) { return _mm_xor_pd(a, _mm_set_pd(-0.0, 0.0)); }
    // [ar c - ai s, ai c + ar s]
    static V cmul(V a, double c, double s) {
        return _mm_fmaddsub_pd(a, _mm_set1_pd(c), _mm_mul_pd(swap1(a), _mm_set1_pd(s)));
    }
};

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
