// AVX2 + FMA kernels of the power-of-two FFT: two complex values per
// register; the L-butterfly loops run over pairs k, k+1. This file alone is
// compiled for AVX2 and FMA, and its code runs only once the CPU has been
// seen to support them.
#include <immintrin.h>

#include <cstddef>
#include <cstdint>

#include "fft/fft_kernels.h"
#include "fft/fft_kernels_common.h"
#include "fft/fft_kernels_sets.h"
#include "fft/fft_kernels_sse2.h"

namespace dsp::detail::fft {
namespace {

// Two complex values per register; the L-butterfly loop runs over pairs k, k+1.

DSP_INLINE __m256d swap2(__m256d v) { return _mm256_permute_pd(v, 0x5); }

DSP_INLINE __m256d mul_mj2(__m256d v) { return _mm256_xor_pd(swap2(v), _mm256_set_pd(-0.0, 0.0, -0.0, 0.0)); }

template <bool Inv>
DSP_INLINE __m256d a_tw(__m256d z, __m256d c, __m256d p) {
    const __m256d sz = swap2(z);
    const __m256d t = _mm256_mul_pd(c, _mm256_add_pd(z, sz));
    if (Inv) p = swap2(p);
    return _mm256_fmadd_pd(sz, p, t);
}

template <bool Inv>
DSP_INLINE void a_lpass(double *x, std::size_t n, const double *tab) {
    const std::size_t q = n / 4;
    double *x0 = x, *x1 = x + 2 * q, *x2 = x + 4 * q, *x3 = x + 6 * q;
    for (std::size_t k = 0; k < q; k += 2) {
        const __m256d a = _mm256_loadu_pd(x0 + 2 * k), b = _mm256_loadu_pd(x1 + 2 * k);
        const __m256d c = _mm256_loadu_pd(x2 + 2 * k), d = _mm256_loadu_pd(x3 + 2 * k);
        _mm256_storeu_pd(x0 + 2 * k, _mm256_add_pd(a, c));
        _mm256_storeu_pd(x1 + 2 * k, _mm256_add_pd(b, d));
        const __m256d u = _mm256_sub_pd(a, c);
        const __m256d mj = mul_mj2(_mm256_sub_pd(b, d));
        __m256d z1 = Inv ? _mm256_sub_pd(u, mj) : _mm256_add_pd(u, mj);
        __m256d z3 = Inv ? _mm256_add_pd(u, mj) : _mm256_sub_pd(u, mj);
        const double *e = tab + 8 * k;
        z1 = a_tw<Inv>(z1, _mm256_loadu_pd(e), _mm256_loadu_pd(e + 4));
        z3 = a_tw<Inv>(z3, _mm256_loadu_pd(e + 8), _mm256_loadu_pd(e + 12));
        _mm256_storeu_pd(x2 + 2 * k, z1);
        _mm256_storeu_pd(x3 + 2 * k, z3);
    }
}

template <std::size_t N, bool Inv>
DSP_INLINE void a_fixed(double *x, const Twiddles &t) {
    if constexpr (N == 8) {
        v_leaf8<Inv>(x);
    } else if constexpr (N == 4) {
        v_leaf4<Inv>(x);
    } else if constexpr (N == 2) {
        v_leaf2(x);
    } else if constexpr (N >= 16) {
        a_lpass<Inv>(x, N, t.levels + t.level_offset[log2c(N)]);
        a_fixed<N / 2, Inv>(x, t);
        a_fixed<N / 4, Inv>(x + N, t);
        a_fixed<N / 4, Inv>(x + 3 * N / 2, t);
    }
}

template <bool Inv>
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
    a_lpass<Inv>(x, n, t.levels + t.level_offset[log2c(n)]);
    a_dif<Inv>(x, n / 2, t);
    a_dif<Inv>(x + n, n / 4, t);
    a_dif<Inv>(x + 3 * n / 2, n / 4, t);
}

template <bool Inv>
DSP_INLINE void a_lpass_t(double *x, std::size_t n, const double *tab) {
    const std::size_t q = n / 4;
    double *x0 = x, *x1 = x + 2 * q, *x2 = x + 4 * q, *x3 = x + 6 * q;
    for (std::size_t k = 0; k < q; k += 2) {
        const double *e = tab + 8 * k;
        const __m256d t2 = a_tw<Inv>(_mm256_loadu_pd(x2 + 2 * k), _mm256_loadu_pd(e), _mm256_loadu_pd(e + 4));
        const __m256d t3 =
            a_tw<Inv>(_mm256_loadu_pd(x3 + 2 * k), _mm256_loadu_pd(e + 8), _mm256_loadu_pd(e + 12));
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
        a_lpass_t<Inv>(x, N, t.levels + t.level_offset[log2c(N)]);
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
    a_lpass_t<Inv>(x, n, t.levels + t.level_offset[log2c(n)]);
}

void a_cmul(double *y, const double *w, std::size_t n) {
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

DSP_INLINE Tile a_load_tile(const double *p, std::size_t row, __m256d s) {
    Tile t;
    for (int a = 0; a < 4; ++a) {
        t.lo[a] = _mm256_mul_pd(_mm256_loadu_pd(p + a * row), s);
        t.hi[a] = _mm256_mul_pd(_mm256_loadu_pd(p + a * row + 4), s);
    }
    return t;
}

DSP_INLINE void a_store_tile(double *p, std::size_t row, const Tile &t) {
    _mm256_storeu_pd(p, _mm256_permute2f128_pd(t.lo[0], t.lo[2], 0x20));  // s = 0
    _mm256_storeu_pd(p + 4, _mm256_permute2f128_pd(t.lo[1], t.lo[3], 0x20));
    _mm256_storeu_pd(p + row, _mm256_permute2f128_pd(t.hi[0], t.hi[2], 0x20));  // s = 2
    _mm256_storeu_pd(p + row + 4, _mm256_permute2f128_pd(t.hi[1], t.hi[3], 0x20));
    _mm256_storeu_pd(p + 2 * row, _mm256_permute2f128_pd(t.lo[0], t.lo[2], 0x31));  // s = 1
    _mm256_storeu_pd(p + 2 * row + 4, _mm256_permute2f128_pd(t.lo[1], t.lo[3], 0x31));
    _mm256_storeu_pd(p + 3 * row, _mm256_permute2f128_pd(t.hi[0], t.hi[2], 0x31));  // s = 3
    _mm256_storeu_pd(p + 3 * row + 4, _mm256_permute2f128_pd(t.hi[1], t.hi[3], 0x31));
}

void a_bitrev(double *x, const Bitrev &b, int width, double scale) {
    if (width != 2 || b.ntiles == 0) {
        scalar_kernels().bitrev(x, b, width, scale);
        return;
    }
    const std::size_t row = 2 * (b.n / 4);  // doubles between the rows of a tile
    const __m256d s = _mm256_set1_pd(scale);
    for (std::size_t t = 0; t < b.ntiles; ++t) {
        double *p = x + 2 * static_cast<std::size_t>(b.tiles[2 * t]);
        double *q = x + 2 * static_cast<std::size_t>(b.tiles[2 * t + 1]);
        const Tile tp = a_load_tile(p, row, s);
        if (p == q) {  // a tile that maps onto itself
            a_store_tile(p, row, tp);
            continue;
        }
        const Tile tq = a_load_tile(q, row, s);
        a_store_tile(q, row, tp);
        a_store_tile(p, row, tq);
    }
}

// Real split two bins at a time: bins k, k+1 ascending and h-k, h-k-1
// descending (lanes exchanged), twiddles from the top-level table of n.
void a_split_real(double *d, std::size_t n, const Twiddles &t) {
    split_ends(d, n);
    const std::size_t q = n / 4, h = n / 2;
    if (n < 16) {
        v_split_pairs(d, n, t, 1, q);
        return;
    }
    v_split_pairs(d, n, t, 1, 2);
    const double *tab = t.levels + t.level_offset[log2c(n)];
    const __m256d half = _mm256_set1_pd(0.5);
    const __m256d conj = _mm256_set_pd(-0.0, 0.0, -0.0, 0.0);
    std::size_t k = 2;
    for (; k + 1 < q; k += 2) {
        double *pk = d + 2 * k;
        double *pm = d + 2 * (h - k - 1);
        const __m256d zk = _mm256_loadu_pd(pk);
        // [z(h-k), z(h-k-1)]: the two halves loaded crosswise.
        const __m256d zm =
            _mm256_insertf128_pd(_mm256_castpd128_pd256(_mm_loadu_pd(pm + 2)), _mm_loadu_pd(pm), 1);
        const __m256d czm = _mm256_xor_pd(zm, conj);
        const __m256d e = _mm256_mul_pd(half, _mm256_add_pd(zk, czm));
        const __m256d o = _mm256_mul_pd(half, mul_mj2(_mm256_sub_pd(zk, czm)));
        const double *w = tab + 8 * k;
        const __m256d wo = a_tw<false>(o, _mm256_loadu_pd(w), _mm256_loadu_pd(w + 4));
        _mm256_storeu_pd(pk, _mm256_add_pd(e, wo));
        const __m256d xm = _mm256_xor_pd(_mm256_sub_pd(e, wo), conj);
        _mm_storeu_pd(pm + 2, _mm256_castpd256_pd128(xm));
        _mm_storeu_pd(pm, _mm256_extractf128_pd(xm, 1));
    }
    v_split_pairs(d, n, t, k, q);
}

// The real merge two bins at a time, laid out as in a_split_real.
void a_merge_real(double *d, std::size_t n, const Twiddles &t) {
    merge_ends(d, n);
    const std::size_t q = n / 4, h = n / 2;
    if (n < 16) {
        v_merge_pairs(d, n, t, 1, q);
        return;
    }
    v_merge_pairs(d, n, t, 1, 2);
    const double *tab = t.levels + t.level_offset[log2c(n)];
    const __m256d conj = _mm256_set_pd(-0.0, 0.0, -0.0, 0.0);
    std::size_t k = 2;
    for (; k + 1 < q; k += 2) {
        double *pk = d + 2 * k;
        double *pm = d + 2 * (h - k - 1);
        const __m256d xk = _mm256_loadu_pd(pk);
        // [x(h-k), x(h-k-1)]: the two halves loaded crosswise.
        const __m256d xm =
            _mm256_insertf128_pd(_mm256_castpd128_pd256(_mm_loadu_pd(pm + 2)), _mm_loadu_pd(pm), 1);
        const __m256d cxm = _mm256_xor_pd(xm, conj);
        const __m256d a = _mm256_add_pd(xk, cxm);
        const double *w = tab + 8 * k;
        const __m256d b = a_tw<true>(_mm256_sub_pd(xk, cxm), _mm256_loadu_pd(w), _mm256_loadu_pd(w + 4));
        const __m256d jb = _mm256_sub_pd(_mm256_setzero_pd(), mul_mj2(b));  // j B
        _mm256_storeu_pd(pk, _mm256_add_pd(a, jb));
        const __m256d zm = _mm256_xor_pd(_mm256_sub_pd(a, jb), conj);  // conj(A - jB)
        _mm_storeu_pd(pm + 2, _mm256_castpd256_pd128(zm));
        _mm_storeu_pd(pm, _mm256_extractf128_pd(zm, 1));
    }
    v_merge_pairs(d, n, t, k, q);
}

void a_dif_any(double *x, const Twiddles &t, bool inverse) {
    if (inverse)
        a_dif<true>(x, t.n, t);
    else
        a_dif<false>(x, t.n, t);
}

void a_dit_any(double *x, const Twiddles &t, bool inverse) {
    if (inverse)
        a_dit<true>(x, t.n, t);
    else
        a_dit<false>(x, t.n, t);
}

constexpr Kernels kAvx2 = {"AVX2+FMA", a_dif_any, a_dit_any, a_bitrev, a_split_real, a_merge_real, a_cmul};

}  // namespace

const Kernels &avx2_kernels() { return kAvx2; }

}  // namespace dsp::detail::fft
