// AVX-512 kernels of the power-of-two FFT: four complex values per register
// in the L-butterfly passes of the long lengths and in the real split and
// merge; the lengths up to 64 and the loop ends are the AVX2 set's (built
// here with this file's flags). Every product is the AVX2 set's FMA form,
// lane for lane, so on 64-byte aligned data both sets give the same bits.
// This file alone is compiled for AVX-512F/DQ/VL and FMA, and its code runs
// only once the CPU has been seen to support them.
#include <immintrin.h>

#include <cstddef>

#include "fft/fft_kernels.h"
#include "fft/fft_kernels_avx2.h"
#include "fft/fft_kernels_common.h"
#include "fft/fft_kernels_sets.h"
#include "fft/fft_kernels_small.h"
#include "fft/fft_kernels_sse2.h"

namespace dsp::detail::fft {
namespace {

// The masked forms with every lane set: the plain intrinsics of GCC 12 pass
// an undefined source that trips its uninitialised-use warning.

// Swaps re and im in each of the four complex values.
DSP_INLINE __m512d swap4(__m512d v) { return _mm512_mask_permute_pd(v, 0xFF, v, 0x55); }

DSP_INLINE __m512d conj_mask4() { return _mm512_set_pd(-0.0, 0.0, -0.0, 0.0, -0.0, 0.0, -0.0, 0.0); }

// -j v: swapped, the new imaginary parts negated.
DSP_INLINE __m512d mul_mj4(__m512d v) { return _mm512_xor_pd(swap4(v), conj_mask4()); }

// The four complex values in the other order.
DSP_INLINE __m512d reverse4(__m512d v) { return _mm512_mask_shuffle_f64x2(v, 0xFF, v, v, 0x1B); }

// z * w for four twiddles laid out as in the level tables (see a_tw).
template <bool Inv>
DSP_INLINE __m512d z_tw(__m512d z, __m512d wr, __m512d wi) {
    const __m512d t = _mm512_mul_pd(swap4(z), wi);
    return Inv ? _mm512_fmsubadd_pd(z, wr, t) : _mm512_fmaddsub_pd(z, wr, t);
}

// z * w for four twiddles given as (c, -s) pairs (a packed level table);
// the same products as z_tw on the doubled layout.
template <bool Inv>
DSP_INLINE __m512d z_twp(__m512d z, __m512d w) {
    return z_tw<Inv>(z, _mm512_mask_movedup_pd(w, 0xFF, w), _mm512_mask_permute_pd(w, 0xFF, w, 0xFF));
}

// Four L butterflies, k ... k + 3, over the quarters x0 ... x3 of a block;
// w is the packed level table.
template <bool Inv>
DSP_INLINE void z_lbutterfly(double *x0, double *x1, double *x2, double *x3, const double *w, std::size_t k) {
    const __m512d a = _mm512_loadu_pd(x0 + 2 * k), b = _mm512_loadu_pd(x1 + 2 * k);
    const __m512d c = _mm512_loadu_pd(x2 + 2 * k), d = _mm512_loadu_pd(x3 + 2 * k);
    _mm512_storeu_pd(x0 + 2 * k, _mm512_add_pd(a, c));
    _mm512_storeu_pd(x1 + 2 * k, _mm512_add_pd(b, d));
    const __m512d u = _mm512_sub_pd(a, c);
    const __m512d mj = mul_mj4(_mm512_sub_pd(b, d));
    const __m512d z1 = Inv ? _mm512_sub_pd(u, mj) : _mm512_add_pd(u, mj);
    const __m512d z3 = Inv ? _mm512_add_pd(u, mj) : _mm512_sub_pd(u, mj);
    _mm512_storeu_pd(x2 + 2 * k, z_twp<Inv>(z1, _mm512_load_pd(w + 4 * k)));
    _mm512_storeu_pd(x3 + 2 * k, z_twp<Inv>(z3, _mm512_load_pd(w + 4 * k + 8)));
}

// One pass of L butterflies over n >= 16 points (n/4 a multiple of 4).
template <bool Inv>
DSP_INLINE void z_lpass(double *x, std::size_t n, const double *w) {
    const std::size_t q = n / 4;
    double *x0 = x, *x1 = x + 2 * q, *x2 = x + 4 * q, *x3 = x + 6 * q;
    for (std::size_t k = 0; k < q; k += 4) z_lbutterfly<Inv>(x0, x1, x2, x3, w, k);
}

// Lengths up to this one run the AVX2 set's unrolled networks.
constexpr std::size_t kLeafMax = 64;

template <bool Inv>
void z_dif(double *x, std::size_t n, const Twiddles &t) {
    if (n <= kLeafMax) {
        a_dif<Inv, true>(x, n, t);  // fixed lengths: the alignment flag is not read
        return;
    }
    z_lpass<Inv>(x, n, packed_level(t, log2c(n)));
    z_dif<Inv>(x, n / 2, t);
    z_dif<Inv>(x + n, n / 4, t);
    z_dif<Inv>(x + 3 * n / 2, n / 4, t);
}

template <bool Inv>
DSP_INLINE void z_lpass_t(double *x, std::size_t n, const double *w) {
    const std::size_t q = n / 4;
    double *x0 = x, *x1 = x + 2 * q, *x2 = x + 4 * q, *x3 = x + 6 * q;
    for (std::size_t k = 0; k < q; k += 4) {
        const __m512d t2 = z_twp<Inv>(_mm512_loadu_pd(x2 + 2 * k), _mm512_load_pd(w + 4 * k));
        const __m512d t3 = z_twp<Inv>(_mm512_loadu_pd(x3 + 2 * k), _mm512_load_pd(w + 4 * k + 8));
        const __m512d p0 = _mm512_loadu_pd(x0 + 2 * k), p1 = _mm512_loadu_pd(x1 + 2 * k);
        const __m512d s = _mm512_add_pd(t2, t3);
        const __m512d mj = mul_mj4(_mm512_sub_pd(t2, t3));
        _mm512_storeu_pd(x0 + 2 * k, _mm512_add_pd(p0, s));
        _mm512_storeu_pd(x2 + 2 * k, _mm512_sub_pd(p0, s));
        _mm512_storeu_pd(x1 + 2 * k, Inv ? _mm512_sub_pd(p1, mj) : _mm512_add_pd(p1, mj));
        _mm512_storeu_pd(x3 + 2 * k, Inv ? _mm512_add_pd(p1, mj) : _mm512_sub_pd(p1, mj));
    }
}

template <bool Inv>
void z_dit(double *x, std::size_t n, const Twiddles &t) {
    if (n <= kLeafMax) {
        a_dit<Inv>(x, n, t);
        return;
    }
    z_dit<Inv>(x, n / 2, t);
    z_dit<Inv>(x + n, n / 4, t);
    z_dit<Inv>(x + 3 * n / 2, n / 4, t);
    z_lpass_t<Inv>(x, n, packed_level(t, log2c(n)));
}

void z_dif_any(double *x, const Twiddles &t, bool inverse) {
    if (inverse)
        z_dif<true>(x, t.n, t);
    else
        z_dif<false>(x, t.n, t);
}

void z_dit_any(double *x, const Twiddles &t, bool inverse) {
    if (inverse)
        z_dit<true>(x, t.n, t);
    else
        z_dit<false>(x, t.n, t);
}

void z_cmul(double *y, const double *w, std::size_t n) {
    std::size_t i = 0;
    for (; i + 4 <= n; i += 4) {
        const __m512d a = _mm512_loadu_pd(y + 2 * i);
        const __m512d b = _mm512_loadu_pd(w + 2 * i);
        const __m512d br = _mm512_mask_movedup_pd(b, 0xFF, b);
        const __m512d bi = _mm512_mask_permute_pd(b, 0xFF, b, 0xFF);
        _mm512_storeu_pd(y + 2 * i, _mm512_fmaddsub_pd(a, br, _mm512_mul_pd(swap4(a), bi)));
    }
    a_cmul(y + 2 * i, w + 2 * i, n - i);
}

// Real split four bins at a time: bins k ... k+3 ascending and h-k ...
// h-k-3 descending (register reversed); bins 1 ... 3 and the short lengths
// as in the AVX2 set.
void z_split_real(double *d, std::size_t n, const Twiddles &t) {
    if (n < 32) {
        a_split_real(d, n, t);
        return;
    }
    split_ends(d, n);
    const std::size_t q = n / 4, h = n / 2;
    v_split_pairs(d, n, t, 1, 2);
    const LevelTable w(t, n, log2c(n));
    {
        // bins 2 and 3
        const __m256d half = _mm256_set1_pd(0.5);
        const __m256d conj = _mm256_set_pd(-0.0, 0.0, -0.0, 0.0);
        double *pk = d + 4, *pm = d + 2 * (h - 3);
        const __m256d zk = _mm256_loadu_pd(pk);
        const __m256d zm = swap_halves(_mm256_loadu_pd(pm));
        const __m256d czm = _mm256_xor_pd(zm, conj);
        const __m256d e = _mm256_mul_pd(half, _mm256_add_pd(zk, czm));
        const __m256d o = _mm256_mul_pd(half, mul_mj2(_mm256_sub_pd(zk, czm)));
        const __m256d wo = a_tw<false>(o, _mm256_loadu_pd(w.c1 + 4), _mm256_loadu_pd(w.s1 + 4));
        _mm256_storeu_pd(pk, _mm256_add_pd(e, wo));
        _mm256_storeu_pd(pm, swap_halves(_mm256_xor_pd(_mm256_sub_pd(e, wo), conj)));
    }
    const __m512d half = _mm512_set1_pd(0.5);
    const __m512d conj = conj_mask4();
    for (std::size_t k = 4; k < q; k += 4) {
        double *pk = d + 2 * k;
        double *pm = d + 2 * (h - k - 3);
        const __m512d zk = _mm512_loadu_pd(pk);
        const __m512d czm = _mm512_xor_pd(reverse4(_mm512_loadu_pd(pm)), conj);
        const __m512d e = _mm512_mul_pd(half, _mm512_add_pd(zk, czm));
        const __m512d o = _mm512_mul_pd(half, mul_mj4(_mm512_sub_pd(zk, czm)));
        const __m512d wo = z_tw<false>(o, _mm512_loadu_pd(w.c1 + 2 * k), _mm512_loadu_pd(w.s1 + 2 * k));
        _mm512_storeu_pd(pk, _mm512_add_pd(e, wo));
        _mm512_storeu_pd(pm, reverse4(_mm512_xor_pd(_mm512_sub_pd(e, wo), conj)));
    }
}

// The real merge four bins at a time, laid out as in z_split_real.
void z_merge_real(double *d, std::size_t n, const Twiddles &t) {
    if (n < 32) {
        a_merge_real(d, n, t);
        return;
    }
    merge_ends(d, n);
    const std::size_t q = n / 4, h = n / 2;
    v_merge_pairs(d, n, t, 1, 2);
    const LevelTable w(t, n, log2c(n));
    {
        // bins 2 and 3
        const __m256d conj = _mm256_set_pd(-0.0, 0.0, -0.0, 0.0);
        double *pk = d + 4, *pm = d + 2 * (h - 3);
        const __m256d xk = _mm256_loadu_pd(pk);
        const __m256d cxm = _mm256_xor_pd(swap_halves(_mm256_loadu_pd(pm)), conj);
        const __m256d a = _mm256_add_pd(xk, cxm);
        const __m256d b =
            a_tw<true>(_mm256_sub_pd(xk, cxm), _mm256_loadu_pd(w.c1 + 4), _mm256_loadu_pd(w.s1 + 4));
        const __m256d jb = _mm256_sub_pd(_mm256_setzero_pd(), mul_mj2(b));
        _mm256_storeu_pd(pk, _mm256_add_pd(a, jb));
        _mm256_storeu_pd(pm, swap_halves(_mm256_xor_pd(_mm256_sub_pd(a, jb), conj)));
    }
    const __m512d conj = conj_mask4();
    for (std::size_t k = 4; k < q; k += 4) {
        double *pk = d + 2 * k;
        double *pm = d + 2 * (h - k - 3);
        const __m512d xk = _mm512_loadu_pd(pk);
        const __m512d cxm = _mm512_xor_pd(reverse4(_mm512_loadu_pd(pm)), conj);
        const __m512d a = _mm512_add_pd(xk, cxm);
        const __m512d b =
            z_tw<true>(_mm512_sub_pd(xk, cxm), _mm512_loadu_pd(w.c1 + 2 * k), _mm512_loadu_pd(w.s1 + 2 * k));
        const __m512d jb = _mm512_sub_pd(_mm512_setzero_pd(), mul_mj4(b));  // j B
        _mm512_storeu_pd(pk, _mm512_add_pd(a, jb));
        _mm512_storeu_pd(pm, reverse4(_mm512_xor_pd(_mm512_sub_pd(a, jb), conj)));  // conj(A - jB)
    }
}

// The straight-line small transforms run on the AVX2 set's operations
// (Avx2Ops), which spill less with 32 registers; at 64 points the
// table-driven network still measured faster, so that is the longest here.
constexpr int kSmallMax = 32;

constexpr Kernels kAvx512 = {"AVX-512",    z_dif_any,
                             z_dit_any,    a_bitrev,
                             z_split_real, z_merge_real,
                             z_cmul,       sm_small<Avx2Ops, kSmallMax>,
                             kSmallMax,    sm_set<Avx2Ops, kSmallMax>()};

}  // namespace

const Kernels &avx512_kernels() { return kAvx512; }

}  // namespace dsp::detail::fft
