// SSE2 building blocks of the FFT kernels, one complex value per register
// [re, im]: used by the SSE2 kernels and by the small sizes and loop ends of
// the AVX2 and AVX-512 kernels. They have internal linkage so that each kernel file gets
// its own copy, compiled with that file's instruction set: a shared copy
// built for AVX2 could otherwise be picked by the linker for the SSE2 path.
#pragma once

#include <immintrin.h>

#include <cstddef>

#include "fft/fft_kernels.h"
#include "fft/fft_kernels_common.h"

namespace dsp::detail::fft {
namespace {  // one copy per kernel file, see above

// One complex value per register, [re, im].

DSP_INLINE __m128d swap1(__m128d v) { return _mm_shuffle_pd(v, v, 1); }

// -j v for forward, as swap(v) with the sign of the new imaginary part flipped.
DSP_INLINE __m128d mul_mj(__m128d v) { return _mm_xor_pd(swap1(v), _mm_set_pd(-0.0, 0.0)); }

template <bool Inv>
DSP_INLINE void v_leaf4(double *x) {
    const __m128d a = _mm_loadu_pd(x), b = _mm_loadu_pd(x + 2);
    const __m128d c = _mm_loadu_pd(x + 4), d = _mm_loadu_pd(x + 6);
    const __m128d s0 = _mm_add_pd(a, c), s1 = _mm_add_pd(b, d);
    const __m128d u = _mm_sub_pd(a, c);
    const __m128d mj = mul_mj(_mm_sub_pd(b, d));
    _mm_storeu_pd(x, _mm_add_pd(s0, s1));
    _mm_storeu_pd(x + 2, _mm_sub_pd(s0, s1));
    _mm_storeu_pd(x + 4, Inv ? _mm_sub_pd(u, mj) : _mm_add_pd(u, mj));
    _mm_storeu_pd(x + 6, Inv ? _mm_add_pd(u, mj) : _mm_sub_pd(u, mj));
}

DSP_INLINE void v_leaf2(double *x) {
    const __m128d a = _mm_loadu_pd(x), b = _mm_loadu_pd(x + 2);
    _mm_storeu_pd(x, _mm_add_pd(a, b));
    _mm_storeu_pd(x + 2, _mm_sub_pd(a, b));
}

template <bool Inv>
DSP_INLINE void v_leaf8(double *x) {
    const __m128d h = _mm_set1_pd(kH);
    // k = 0
    {
        const __m128d a = _mm_loadu_pd(x), b = _mm_loadu_pd(x + 4);
        const __m128d c = _mm_loadu_pd(x + 8), d = _mm_loadu_pd(x + 12);
        _mm_storeu_pd(x, _mm_add_pd(a, c));
        _mm_storeu_pd(x + 4, _mm_add_pd(b, d));
        const __m128d u = _mm_sub_pd(a, c);
        const __m128d mj = mul_mj(_mm_sub_pd(b, d));
        _mm_storeu_pd(x + 8, Inv ? _mm_sub_pd(u, mj) : _mm_add_pd(u, mj));
        _mm_storeu_pd(x + 12, Inv ? _mm_add_pd(u, mj) : _mm_sub_pd(u, mj));
    }
    // k = 1: z1 * W8, z3 * W8^3. Forward z*h(1-j) = h(z + (-j z)); z*(-h)(1+j) = h(-j z - z).
    {
        const __m128d a = _mm_loadu_pd(x + 2), b = _mm_loadu_pd(x + 6);
        const __m128d c = _mm_loadu_pd(x + 10), d = _mm_loadu_pd(x + 14);
        _mm_storeu_pd(x + 2, _mm_add_pd(a, c));
        _mm_storeu_pd(x + 6, _mm_add_pd(b, d));
        const __m128d u = _mm_sub_pd(a, c);
        const __m128d mj = mul_mj(_mm_sub_pd(b, d));
        const __m128d z1 = Inv ? _mm_sub_pd(u, mj) : _mm_add_pd(u, mj);
        const __m128d z3 = Inv ? _mm_add_pd(u, mj) : _mm_sub_pd(u, mj);
        __m128d r1, r3;
        if (!Inv) {
            r1 = _mm_mul_pd(h, _mm_add_pd(z1, mul_mj(z1)));
            r3 = _mm_mul_pd(h, _mm_sub_pd(mul_mj(z3), z3));
        } else {
            // z*h(1+j) = h(z - (-j z)); z*h(-1+j) = -h(z + (-j z)).
            r1 = _mm_mul_pd(h, _mm_sub_pd(z1, mul_mj(z1)));
            r3 = _mm_mul_pd(_mm_set1_pd(-kH), _mm_add_pd(z3, mul_mj(z3)));
        }
        _mm_storeu_pd(x + 10, r1);
        _mm_storeu_pd(x + 14, r3);
    }
    v_leaf4<Inv>(x);
    v_leaf2(x + 8);
    v_leaf2(x + 12);
}

// z * twiddle with C = [c, c] and P = [T3, T2] of a table triple (forward order).
template <bool Inv>
DSP_INLINE __m128d v_tw(__m128d z, __m128d c, __m128d p) {
    const __m128d sz = swap1(z);
    const __m128d t = _mm_mul_pd(c, _mm_add_pd(z, sz));
    if (Inv) p = swap1(p);
    return _mm_add_pd(t, _mm_mul_pd(sz, p));
}

// z * twiddle with WR = [c, c] and WI = [-s, -s] of the forward twiddle
// c - js (the layout of the level tables); the inverse uses c + js.
template <bool Inv>
DSP_INLINE __m128d v_twl(__m128d z, __m128d wr, __m128d wi) {
    const __m128d t = _mm_mul_pd(swap1(z), wi);  // (zi wi, zr wi)
    const __m128d sign = Inv ? _mm_set_pd(-0.0, 0.0) : _mm_set_pd(0.0, -0.0);
    return _mm_add_pd(_mm_mul_pd(z, wr), _mm_xor_pd(t, sign));
}

// The L butterfly of index k over the quarters x0 ... x3 of a block.
template <bool Inv>
DSP_INLINE void v_lbutterfly(double *x0, double *x1, double *x2, double *x3, const LevelTable &w,
                             std::size_t k) {
    const __m128d a = _mm_loadu_pd(x0 + 2 * k), b = _mm_loadu_pd(x1 + 2 * k);
    const __m128d c = _mm_loadu_pd(x2 + 2 * k), d = _mm_loadu_pd(x3 + 2 * k);
    _mm_storeu_pd(x0 + 2 * k, _mm_add_pd(a, c));
    _mm_storeu_pd(x1 + 2 * k, _mm_add_pd(b, d));
    const __m128d u = _mm_sub_pd(a, c);
    const __m128d mj = mul_mj(_mm_sub_pd(b, d));
    const __m128d z1 = Inv ? _mm_sub_pd(u, mj) : _mm_add_pd(u, mj);
    const __m128d z3 = Inv ? _mm_add_pd(u, mj) : _mm_sub_pd(u, mj);
    _mm_storeu_pd(x2 + 2 * k, v_twl<Inv>(z1, _mm_loadu_pd(w.c1 + 2 * k), _mm_loadu_pd(w.s1 + 2 * k)));
    _mm_storeu_pd(x3 + 2 * k, v_twl<Inv>(z3, _mm_loadu_pd(w.c3 + 2 * k), _mm_loadu_pd(w.s3 + 2 * k)));
}

// One pass of L butterflies over n points (n >= 16) with the level table w.
template <bool Inv>
DSP_INLINE void v_lpass(double *x, std::size_t n, const LevelTable &w) {
    const std::size_t q = n / 4;
    for (std::size_t k = 0; k < q; ++k) v_lbutterfly<Inv>(x, x + 2 * q, x + 4 * q, x + 6 * q, w, k);
}

// Transposed L butterfly on registers: p0, p1 and the products t2, t3.
template <bool Inv>
DSP_INLINE void v_ljoin(double *a, double *b, double *c, double *d, __m128d p0, __m128d p1, __m128d t2,
                        __m128d t3) {
    const __m128d s = _mm_add_pd(t2, t3);
    const __m128d mj = mul_mj(_mm_sub_pd(t2, t3));  // -j dl
    _mm_storeu_pd(a, _mm_add_pd(p0, s));
    _mm_storeu_pd(c, _mm_sub_pd(p0, s));
    _mm_storeu_pd(b, Inv ? _mm_sub_pd(p1, mj) : _mm_add_pd(p1, mj));
    _mm_storeu_pd(d, Inv ? _mm_add_pd(p1, mj) : _mm_sub_pd(p1, mj));
}

template <bool Inv>
DSP_INLINE void v_leaf4t(double *x) {
    const __m128d a = _mm_loadu_pd(x), b = _mm_loadu_pd(x + 2);
    v_ljoin<Inv>(x, x + 2, x + 4, x + 6, _mm_add_pd(a, b), _mm_sub_pd(a, b), _mm_loadu_pd(x + 4),
                 _mm_loadu_pd(x + 6));
}

template <bool Inv>
DSP_INLINE void v_leaf8t(double *x) {
    v_leaf4t<Inv>(x);
    v_leaf2(x + 8);
    v_leaf2(x + 12);
    v_ljoin<Inv>(x, x + 4, x + 8, x + 12, _mm_loadu_pd(x), _mm_loadu_pd(x + 4), _mm_loadu_pd(x + 8),
                 _mm_loadu_pd(x + 12));
    const __m128d h = _mm_set1_pd(kH);
    const __m128d z1 = _mm_loadu_pd(x + 10), z3 = _mm_loadu_pd(x + 14);
    __m128d r1, r3;
    if (!Inv) {
        r1 = _mm_mul_pd(h, _mm_add_pd(z1, mul_mj(z1)));
        r3 = _mm_mul_pd(h, _mm_sub_pd(mul_mj(z3), z3));
    } else {
        r1 = _mm_mul_pd(h, _mm_sub_pd(z1, mul_mj(z1)));
        r3 = _mm_mul_pd(_mm_set1_pd(-kH), _mm_add_pd(z3, mul_mj(z3)));
    }
    v_ljoin<Inv>(x + 2, x + 6, x + 10, x + 14, _mm_loadu_pd(x + 2), _mm_loadu_pd(x + 6), r1, r3);
}

template <bool Inv>
DSP_INLINE void v_lpass_t(double *x, std::size_t n, const LevelTable &w) {
    const std::size_t q = n / 4;
    double *x0 = x, *x1 = x + 2 * q, *x2 = x + 4 * q, *x3 = x + 6 * q;
    for (std::size_t k = 0; k < q; ++k) {
        const __m128d t2 =
            v_twl<Inv>(_mm_loadu_pd(x2 + 2 * k), _mm_loadu_pd(w.c1 + 2 * k), _mm_loadu_pd(w.s1 + 2 * k));
        const __m128d t3 =
            v_twl<Inv>(_mm_loadu_pd(x3 + 2 * k), _mm_loadu_pd(w.c3 + 2 * k), _mm_loadu_pd(w.s3 + 2 * k));
        v_ljoin<Inv>(x0 + 2 * k, x1 + 2 * k, x2 + 2 * k, x3 + 2 * k, _mm_loadu_pd(x0 + 2 * k),
                     _mm_loadu_pd(x1 + 2 * k), t2, t3);
    }
}

// Bins k and h - k of the real split for k in [k0, k1).
DSP_INLINE void v_split_pairs(double *d, std::size_t n, const Twiddles &t, std::size_t k0, std::size_t k1) {
    const std::size_t h = n / 2;
    const __m128d half = _mm_set1_pd(0.5);
    const __m128d conj = _mm_set_pd(-0.0, 0.0);
    for (std::size_t k = k0; k < k1; ++k) {
        double *pk = d + 2 * k;
        double *pm = d + 2 * (h - k);
        const __m128d zk = _mm_loadu_pd(pk);
        const __m128d czm = _mm_xor_pd(_mm_loadu_pd(pm), conj);
        const __m128d e = _mm_mul_pd(half, _mm_add_pd(zk, czm));
        const __m128d o = _mm_mul_pd(half, mul_mj(_mm_sub_pd(zk, czm)));
        const double *tw = t.triples + 6 * k;
        const __m128d wo = v_tw<false>(o, _mm_set1_pd(tw[0]), swap1(_mm_loadu_pd(tw + 1)));
        _mm_storeu_pd(pk, _mm_add_pd(e, wo));
        _mm_storeu_pd(pm, _mm_xor_pd(_mm_sub_pd(e, wo), conj));
    }
}

// The ends of the split: bins 0 and n/2 from z[0], bin n/4 from z[n/4].
DSP_INLINE void split_ends(double *d, std::size_t n) {
    const std::size_t h = n / 2;
    const double z0r = d[0], z0i = d[1];
    d[2 * h] = z0r - z0i;
    d[2 * h + 1] = 0.0;
    d[0] = z0r + z0i;
    d[1] = 0.0;
    d[2 * (n / 4) + 1] = -d[2 * (n / 4) + 1];
}

// Bins k and h - k of the real merge for k in [k0, k1):
// A = Xk + conj(Xm), B = (Xk - conj(Xm)) e^{+j 2 pi k / n};
// Zk = A + jB, Zm = conj(A) + j conj(B).
DSP_INLINE void v_merge_pairs(double *d, std::size_t n, const Twiddles &t, std::size_t k0, std::size_t k1) {
    const std::size_t h = n / 2;
    const __m128d conj = _mm_set_pd(-0.0, 0.0);
    for (std::size_t k = k0; k < k1; ++k) {
        double *pk = d + 2 * k;
        double *pm = d + 2 * (h - k);
        const __m128d xk = _mm_loadu_pd(pk);
        const __m128d cxm = _mm_xor_pd(_mm_loadu_pd(pm), conj);
        const __m128d a = _mm_add_pd(xk, cxm);
        const double *tw = t.triples + 6 * k;
        const __m128d b = v_tw<true>(_mm_sub_pd(xk, cxm), _mm_set1_pd(tw[0]), swap1(_mm_loadu_pd(tw + 1)));
        const __m128d jb = _mm_sub_pd(_mm_setzero_pd(), mul_mj(b));  // j B
        _mm_storeu_pd(pk, _mm_add_pd(a, jb));
        _mm_storeu_pd(pm, _mm_xor_pd(_mm_sub_pd(a, jb), conj));  // conj(A) + j conj(B) = conj(A - jB)
    }
}

// The ends of the merge: bins 0 and n/2 into Z[0], and bin n/4.
DSP_INLINE void merge_ends(double *d, std::size_t n) {
    const std::size_t h = n / 2, q = n / 4;
    const double x0 = d[0], xh = d[2 * h];
    d[0] = x0 + xh;
    d[1] = x0 - xh;
    d[2 * q] *= 2.0;
    d[2 * q + 1] *= -2.0;
}

DSP_INLINE void v_cmul1(double *y, const double *w) {
    const __m128d a = _mm_loadu_pd(y);
    const __m128d b = _mm_loadu_pd(w);
    const __m128d br = _mm_unpacklo_pd(b, b), bi = _mm_unpackhi_pd(b, b);
    // (ar br - ai bi, ai br + ar bi)
    const __m128d t = _mm_mul_pd(swap1(a), bi);
    const __m128d r = _mm_mul_pd(a, br);
    _mm_storeu_pd(y, _mm_add_pd(r, _mm_xor_pd(t, _mm_set_pd(0.0, -0.0))));
}

}  // namespace
}  // namespace dsp::detail::fft
