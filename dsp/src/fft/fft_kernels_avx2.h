// AVX2 + FMA building blocks of the FFT kernels, two complex values per
// register: the AVX2 kernel set and the small sizes and loop ends of the
// AVX-512 set. Internal linkage, so that each kernel file gets its own copy
// compiled with that file's instruction set (see fft_kernels_sse2.h).
#pragma once

#include <immintrin.h>

#include <cstddef>
#include <cstdint>

#include "fft/fft_kernels.h"
#include "fft/fft_kernels_common.h"
#include "fft/fft_kernels_sets.h"
#include "fft/fft_kernels_sse2.h"

namespace dsp::detail::fft {
namespace {  // one copy per kernel file, see above

DSP_INLINE __m256d swap2(__m256d v) { return _mm256_permute_pd(v, 0x5); }

DSP_INLINE __m256d mul_mj2(__m256d v) { return _mm256_xor_pd(swap2(v), _mm256_set_pd(-0.0, 0.0, -0.0, 0.0)); }

// z * w for two twiddles given as wr = {c, c, c', c'} and wi = {-s, -s, -s', -s'}
// of the forward twiddles c - js (the layout of the level tables); the
// inverse uses their conjugates.
template <bool Inv>
DSP_INLINE __m256d a_tw(__m256d z, __m256d wr, __m256d wi) {
    const __m256d t = _mm256_mul_pd(swap2(z), wi);
    return Inv ? _mm256_fmsubadd_pd(z, wr, t) : _mm256_fmaddsub_pd(z, wr, t);
}

// Two L butterflies, k and k + 1, over the quarters x0 ... x3 of a block.
template <bool Inv>
DSP_INLINE void a_lbutterfly(double *x0, double *x1, double *x2, double *x3, const LevelTable &w,
                             std::size_t k) {
    const __m256d a = _mm256_loadu_pd(x0 + 2 * k), b = _mm256_loadu_pd(x1 + 2 * k);
    const __m256d c = _mm256_loadu_pd(x2 + 2 * k), d = _mm256_loadu_pd(x3 + 2 * k);
    _mm256_storeu_pd(x0 + 2 * k, _mm256_add_pd(a, c));
    _mm256_storeu_pd(x1 + 2 * k, _mm256_add_pd(b, d));
    const __m256d u = _mm256_sub_pd(a, c);
    const __m256d mj = mul_mj2(_mm256_sub_pd(b, d));
    const __m256d z1 = Inv ? _mm256_sub_pd(u, mj) : _mm256_add_pd(u, mj);
    const __m256d z3 = Inv ? _mm256_add_pd(u, mj) : _mm256_sub_pd(u, mj);
    _mm256_storeu_pd(x2 + 2 * k, a_tw<Inv>(z1, _mm256_loadu_pd(w.c1 + 2 * k), _mm256_loadu_pd(w.s1 + 2 * k)));
    _mm256_storeu_pd(x3 + 2 * k, a_tw<Inv>(z3, _mm256_loadu_pd(w.c3 + 2 * k), _mm256_loadu_pd(w.s3 + 2 * k)));
}

// Whether x sits at a 32-byte boundary. Vectors from malloc often sit 16
// bytes off one, and a register load or store that spans two cache lines
// costs twice; every block of the recursion shares the alignment of the
// whole, so the large passes are compiled for both cases (Al).
DSP_INLINE bool aligned32(const double *x) { return (reinterpret_cast<std::uintptr_t>(x) & 31) == 0; }

DSP_INLINE __m256d a_load(const double *p, bool al) {
    if (al) return _mm256_load_pd(p);
    return _mm256_insertf128_pd(_mm256_castpd128_pd256(_mm_loadu_pd(p)), _mm_loadu_pd(p + 2), 1);
}

// Off the boundary (Al false) the pairs of a pass start at k = 1, so that
// the registers fall on 32-byte boundaries. The passes of the unrolled small
// sizes keep the pairs of the leaves that read their results at once:
// loads that straddle earlier stores would wait for them to retire.
template <bool Inv, bool Al>
DSP_INLINE void a_lpass(double *x, std::size_t n, const LevelTable &w) {
    const std::size_t q = n / 4;
    double *x0 = x, *x1 = x + 2 * q, *x2 = x + 4 * q, *x3 = x + 6 * q;
    std::size_t k = 0;
    if (!Al) {
        v_lbutterfly<Inv>(x0, x1, x2, x3, w, 0);
        k = 1;
    }
    for (; k + 2 <= q; k += 2) a_lbutterfly<Inv>(x0, x1, x2, x3, w, k);
    if (k < q) v_lbutterfly<Inv>(x0, x1, x2, x3, w, k);
}

// Forward twiddles e^{-j 2 pi p / 16}, p = 0 ... 7, as (re, im); the first
// four at even p are those of length 8.
constexpr double kC16 = 0.92387953251128674, kS16 = 0.38268343236508978;
constexpr double kW16[8][2] = {{1.0, 0.0},  {kC16, -kS16},  {kH, -kH},  {kS16, -kC16},
                               {0.0, -1.0}, {-kS16, -kC16}, {-kH, -kH}, {-kC16, -kS16}};

// Twiddles of register i in a stage whose butterflies are 4 * span points
// long: points p = 2i and 2i + 1 of the half block, e^{-j 2 pi p / (4 span)},
// laid out as for a_tw.
template <int Span>
DSP_INLINE void a_leaf_twiddles(int i, __m256d &wr, __m256d &wi) {
    constexpr int step = 4 / Span;  // index step into the table of length 16
    const double *a = kW16[2 * i * step], *b = kW16[(2 * i + 1) * step];
    wr = _mm256_setr_pd(a[0], a[0], b[0], b[0]);
    wi = _mm256_setr_pd(a[1], a[1], b[1], b[1]);
}

// Radix-2 decimation in frequency of 2 R points held in R registers (two
// points each), in place, so that the result is in bit-reversed order like
// that of the split-radix network. Every stage but the last works on whole
// registers; the last combines the two points of a register.
template <int R, bool Inv>
DSP_INLINE void a_leaf(double *x) {
    __m256d r[R];
#pragma GCC unroll 8
    for (int i = 0; i < R; ++i) r[i] = _mm256_loadu_pd(x + 4 * i);
    if constexpr (R == 8) {
#pragma GCC unroll 4
        for (int i = 0; i < 4; ++i) {
            const __m256d a = r[i], c = r[i + 4];
            r[i] = _mm256_add_pd(a, c);
            __m256d wr, wi;
            a_leaf_twiddles<4>(i, wr, wi);
            r[i + 4] = a_tw<Inv>(_mm256_sub_pd(a, c), wr, wi);
        }
    }
    if constexpr (R >= 4) {
#pragma GCC unroll 4
        for (int b = 0; b < R; b += 4)
#pragma GCC unroll 2
            for (int i = 0; i < 2; ++i) {
                const __m256d a = r[b + i], c = r[b + i + 2];
                r[b + i] = _mm256_add_pd(a, c);
                __m256d wr, wi;
                a_leaf_twiddles<2>(i, wr, wi);
                r[b + i + 2] = a_tw<Inv>(_mm256_sub_pd(a, c), wr, wi);
            }
    }
    // Span 1: twiddles 1 and -j (+j for the inverse), then the pairs in a register.
    const __m256d pj = _mm256_set_pd(0.0, -0.0, 0.0, -0.0);
#pragma GCC unroll 4
    for (int b = 0; b < R; b += 2) {
        const __m256d a = r[b], c = r[b + 1];
        const __m256d d = _mm256_sub_pd(a, c);
        const __m256d rot = Inv ? _mm256_xor_pd(swap2(d), pj) : mul_mj2(d);
        const __m256d s = _mm256_add_pd(a, c), t = _mm256_blend_pd(d, rot, 0xC);
        const __m256d lo = _mm256_permute2f128_pd(s, t, 0x20), hi = _mm256_permute2f128_pd(s, t, 0x31);
        const __m256d u = _mm256_add_pd(lo, hi), v = _mm256_sub_pd(lo, hi);
        _mm256_storeu_pd(x + 4 * b, _mm256_permute2f128_pd(u, v, 0x20));
        _mm256_storeu_pd(x + 4 * b + 4, _mm256_permute2f128_pd(u, v, 0x31));
    }
}

template <std::size_t N, bool Inv>
DSP_INLINE void a_fixed(double *x, const Twiddles &t) {
    if constexpr (N == 16) {
        a_leaf<8, Inv>(x);
    } else if constexpr (N == 8) {
        a_leaf<4, Inv>(x);
    } else if constexpr (N == 4) {
        v_leaf4<Inv>(x);
    } else if constexpr (N == 2) {
        v_leaf2(x);
    } else if constexpr (N >= 16) {
        a_lpass<Inv, true>(x, N, LevelTable(t, N, log2c(N)));  // see a_lpass
        a_fixed<N / 2, Inv>(x, t);
        a_fixed<N / 4, Inv>(x + N, t);
        a_fixed<N / 4, Inv>(x + 3 * N / 2, t);
    }
}

template <bool Inv, bool Al>
void a_dif(double *x, std::size_t n, const Twiddles &t) {
    switch (n) {
        case 64:
            a_fixed<64, Inv>(x, t);
            return;
        case 32:
            a_fixed<32, Inv>(x, t);
            return;
        case 16:
            a_fixed<16, Inv>(x, t);
            return;
        case 8:
            a_fixed<8, Inv>(x, t);
            return;
        case 4:
            a_fixed<4, Inv>(x, t);
            return;
        case 2:
            a_fixed<2, Inv>(x, t);
            return;
        case 1:
            return;
        default:
            break;
    }
    a_lpass<Inv, Al>(x, n, LevelTable(t, n, log2c(n)));
    a_dif<Inv, Al>(x, n / 2, t);
    a_dif<Inv, Al>(x + n, n / 4, t);
    a_dif<Inv, Al>(x + 3 * n / 2, n / 4, t);
}

template <bool Inv>
DSP_INLINE void a_lpass_t(double *x, std::size_t n, const LevelTable &w) {
    const std::size_t q = n / 4;
    double *x0 = x, *x1 = x + 2 * q, *x2 = x + 4 * q, *x3 = x + 6 * q;
    for (std::size_t k = 0; k < q; k += 2) {
        const __m256d t2 = a_tw<Inv>(_mm256_loadu_pd(x2 + 2 * k), _mm256_loadu_pd(w.c1 + 2 * k),
                                     _mm256_loadu_pd(w.s1 + 2 * k));
        const __m256d t3 = a_tw<Inv>(_mm256_loadu_pd(x3 + 2 * k), _mm256_loadu_pd(w.c3 + 2 * k),
                                     _mm256_loadu_pd(w.s3 + 2 * k));
        const __m256d p0 = _mm256_loadu_pd(x0 + 2 * k), p1 = _mm256_loadu_pd(x1 + 2 * k);
        const __m256d s = _mm256_add_pd(t2, t3);
        const __m256d mj = mul_mj2(_mm256_sub_pd(t2, t3));
        _mm256_storeu_pd(x0 + 2 * k, _mm256_add_pd(p0, s));
        _mm256_storeu_pd(x2 + 2 * k, _mm256_sub_pd(p0, s));
        _mm256_storeu_pd(x1 + 2 * k, Inv ? _mm256_sub_pd(p1, mj) : _mm256_add_pd(p1, mj));
        _mm256_storeu_pd(x3 + 2 * k, Inv ? _mm256_add_pd(p1, mj) : _mm256_sub_pd(p1, mj));
    }
}

template <std::size_t N, bool Inv>
DSP_INLINE void a_fixed_t(double *x, const Twiddles &t) {
    if constexpr (N == 8) {
        v_leaf8t<Inv>(x);
    } else if constexpr (N == 4) {
        v_leaf4t<Inv>(x);
    } else if constexpr (N == 2) {
        v_leaf2(x);
    } else if constexpr (N >= 16) {
        a_fixed_t<N / 2, Inv>(x, t);
        a_fixed_t<N / 4, Inv>(x + N, t);
        a_fixed_t<N / 4, Inv>(x + 3 * N / 2, t);
        a_lpass_t<Inv>(x, N, LevelTable(t, N, log2c(N)));
    }
}

template <bool Inv>
void a_dit(double *x, std::size_t n, const Twiddles &t) {
    switch (n) {
        case 64:
            a_fixed_t<64, Inv>(x, t);
            return;
        case 32:
            a_fixed_t<32, Inv>(x, t);
            return;
        case 16:
            a_fixed_t<16, Inv>(x, t);
            return;
        case 8:
            a_fixed_t<8, Inv>(x, t);
            return;
        case 4:
            a_fixed_t<4, Inv>(x, t);
            return;
        case 2:
            a_fixed_t<2, Inv>(x, t);
            return;
        case 1:
            return;
        default:
            break;
    }
    a_dit<Inv>(x, n / 2, t);
    a_dit<Inv>(x + n, n / 4, t);
    a_dit<Inv>(x + 3 * n / 2, n / 4, t);
    a_lpass_t<Inv>(x, n, LevelTable(t, n, log2c(n)));
}

inline void a_cmul(double *y, const double *w, std::size_t n) {
    std::size_t i = 0;
    for (; i + 2 <= n; i += 2) {
        const __m256d a = _mm256_loadu_pd(y + 2 * i);
        const __m256d b = _mm256_loadu_pd(w + 2 * i);
        const __m256d br = _mm256_movedup_pd(b);
        const __m256d bi = _mm256_permute_pd(b, 0xF);
        _mm256_storeu_pd(y + 2 * i, _mm256_fmaddsub_pd(a, br, _mm256_mul_pd(swap2(a), bi)));
    }
    if (i < n) v_cmul1(y + 2 * i, w + 2 * i);
}

// Tile swap of the bit reversal with whole rows in registers: row a of a
// tile holds columns 0-3 as two registers (lo: 0, 1; hi: 2, 3), and
// out[r][c] = in[rev2(c)][rev2(r)] is a 4 x 4 transpose of 128-bit elements
// with rows and columns reordered. Destination row r takes column
// s = rev2(r) of the source rows 0, 2 | 1, 3.
struct Tile {
    __m256d lo[4], hi[4];
};

template <bool Al>
DSP_INLINE Tile a_load_tile(const double *p, std::size_t row, __m256d s) {
    Tile t;
    for (int a = 0; a < 4; ++a) {
        t.lo[a] = _mm256_mul_pd(a_load(p + a * row, Al), s);
        t.hi[a] = _mm256_mul_pd(a_load(p + a * row + 4, Al), s);
    }
    return t;
}

// Stores the low (High = false) or high 128-bit halves of a and b as one
// register's worth at p.
template <bool Al, bool High>
DSP_INLINE void a_store_halves(double *p, __m256d a, __m256d b) {
    if (Al) {
        _mm256_storeu_pd(p, _mm256_permute2f128_pd(a, b, High ? 0x31 : 0x20));
    } else {
        _mm_storeu_pd(p, High ? _mm256_extractf128_pd(a, 1) : _mm256_castpd256_pd128(a));
        _mm_storeu_pd(p + 2, High ? _mm256_extractf128_pd(b, 1) : _mm256_castpd256_pd128(b));
    }
}

template <bool Al>
DSP_INLINE void a_store_tile(double *p, std::size_t row, const Tile &t) {
    a_store_halves<Al, false>(p, t.lo[0], t.lo[2]);  // s = 0
    a_store_halves<Al, false>(p + 4, t.lo[1], t.lo[3]);
    a_store_halves<Al, false>(p + row, t.hi[0], t.hi[2]);  // s = 2
    a_store_halves<Al, false>(p + row + 4, t.hi[1], t.hi[3]);
    a_store_halves<Al, true>(p + 2 * row, t.lo[0], t.lo[2]);  // s = 1
    a_store_halves<Al, true>(p + 2 * row + 4, t.lo[1], t.lo[3]);
    a_store_halves<Al, true>(p + 3 * row, t.hi[0], t.hi[2]);  // s = 3
    a_store_halves<Al, true>(p + 3 * row + 4, t.hi[1], t.hi[3]);
}

template <bool Al>
void a_bitrev_tiles(double *x, const Bitrev &b, double scale) {
    const std::size_t row = 2 * (b.n / 4);  // doubles between the rows of a tile
    const __m256d s = _mm256_set1_pd(scale);
    for (std::size_t t = 0; t < b.ntiles; ++t) {
        double *p = x + 2 * static_cast<std::size_t>(b.tiles[2 * t]);
        double *q = x + 2 * static_cast<std::size_t>(b.tiles[2 * t + 1]);
        const Tile tp = a_load_tile<Al>(p, row, s);
        if (p == q) {  // a tile that maps onto itself
            a_store_tile<Al>(p, row, tp);
            continue;
        }
        const Tile tq = a_load_tile<Al>(q, row, s);
        a_store_tile<Al>(q, row, tp);
        a_store_tile<Al>(p, row, tq);
    }
}

inline void a_bitrev(double *x, const Bitrev &b, int width, double scale) {
    if (width != 2 || b.ntiles == 0) {
        scalar_kernels().bitrev(x, b, width, scale);
        return;
    }
    if (aligned32(x))
        a_bitrev_tiles<true>(x, b, scale);
    else
        a_bitrev_tiles<false>(x, b, scale);
}

// [b, a] from [a, b]: two complex points in the other order.
inline __m256d swap_halves(__m256d x) { return _mm256_permute2f128_pd(x, x, 1); }

// Real split two bins at a time: bins k, k+1 ascending and h-k, h-k-1
// descending (lanes exchanged), twiddles from the top-level table of n.
inline void a_split_real(double *d, std::size_t n, const Twiddles &t) {
    split_ends(d, n);
    const std::size_t q = n / 4, h = n / 2;
    if (n < 16) {
        v_split_pairs(d, n, t, 1, q);
        return;
    }
    v_split_pairs(d, n, t, 1, 2);
    const LevelTable w(t, n, log2c(n));
    const __m256d half = _mm256_set1_pd(0.5);
    const __m256d conj = _mm256_set_pd(-0.0, 0.0, -0.0, 0.0);
    std::size_t k = 2;
    for (; k + 1 < q; k += 2) {
        double *pk = d + 2 * k;
        double *pm = d + 2 * (h - k - 1);
        const __m256d zk = _mm256_loadu_pd(pk);
        // [z(h-k), z(h-k-1)]: one load, halves swapped.
        const __m256d zm = swap_halves(_mm256_loadu_pd(pm));
        const __m256d czm = _mm256_xor_pd(zm, conj);
        const __m256d e = _mm256_mul_pd(half, _mm256_add_pd(zk, czm));
        const __m256d o = _mm256_mul_pd(half, mul_mj2(_mm256_sub_pd(zk, czm)));
        const __m256d wo = a_tw<false>(o, _mm256_loadu_pd(w.c1 + 2 * k), _mm256_loadu_pd(w.s1 + 2 * k));
        _mm256_storeu_pd(pk, _mm256_add_pd(e, wo));
        const __m256d xm = _mm256_xor_pd(_mm256_sub_pd(e, wo), conj);
        _mm256_storeu_pd(pm, swap_halves(xm));
    }
    v_split_pairs(d, n, t, k, q);
}

// The real merge two bins at a time, laid out as in a_split_real.
inline void a_merge_real(double *d, std::size_t n, const Twiddles &t) {
    merge_ends(d, n);
    const std::size_t q = n / 4, h = n / 2;
    if (n < 16) {
        v_merge_pairs(d, n, t, 1, q);
        return;
    }
    v_merge_pairs(d, n, t, 1, 2);
    const LevelTable w(t, n, log2c(n));
    const __m256d conj = _mm256_set_pd(-0.0, 0.0, -0.0, 0.0);
    std::size_t k = 2;
    for (; k + 1 < q; k += 2) {
        double *pk = d + 2 * k;
        double *pm = d + 2 * (h - k - 1);
        const __m256d xk = _mm256_loadu_pd(pk);
        // [x(h-k), x(h-k-1)]: one load, halves swapped.
        const __m256d xm = swap_halves(_mm256_loadu_pd(pm));
        const __m256d cxm = _mm256_xor_pd(xm, conj);
        const __m256d a = _mm256_add_pd(xk, cxm);
        const __m256d b =
            a_tw<true>(_mm256_sub_pd(xk, cxm), _mm256_loadu_pd(w.c1 + 2 * k), _mm256_loadu_pd(w.s1 + 2 * k));
        const __m256d jb = _mm256_sub_pd(_mm256_setzero_pd(), mul_mj2(b));  // j B
        _mm256_storeu_pd(pk, _mm256_add_pd(a, jb));
        const __m256d zm = _mm256_xor_pd(_mm256_sub_pd(a, jb), conj);  // conj(A - jB)
        _mm256_storeu_pd(pm, swap_halves(zm));
    }
    v_merge_pairs(d, n, t, k, q);
}

inline void a_dif_any(double *x, const Twiddles &t, bool inverse) {
    const bool al = aligned32(x);
    if (inverse)
        al ? a_dif<true, true>(x, t.n, t) : a_dif<true, false>(x, t.n, t);
    else
        al ? a_dif<false, true>(x, t.n, t) : a_dif<false, false>(x, t.n, t);
}

inline void a_dit_any(double *x, const Twiddles &t, bool inverse) {
    if (inverse)
        a_dit<true>(x, t.n, t);
    else
        a_dit<false>(x, t.n, t);
}

// Complex operations of the straight-line small transforms: one value per
// register (the network's data flow is per point), FMA for the products.
// Shared by the AVX2 and AVX-512 sets, each compiling its own copy. At 64
// points the 32 live values spill and the two-per-register network with the
// tile reorder measured faster, so that length stays there.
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

}  // namespace
}  // namespace dsp::detail::fft
