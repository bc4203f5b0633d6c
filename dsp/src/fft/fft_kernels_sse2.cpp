// SSE2 kernels of the power-of-two FFT (the baseline of every x86-64 CPU):
// the scalar kernels' network with one complex value per register.
#include "fft/fft_kernels_sse2.h"

#include <immintrin.h>

#include <cstddef>
#include <cstdint>

#include "fft/fft_kernels.h"
#include "fft/fft_kernels_common.h"
#include "fft/fft_kernels_sets.h"
#include "fft/fft_kernels_small.h"

namespace dsp::detail::fft {
namespace {

// Small sizes fully inlined at compile time, so the recursion (and its call
// overhead) stops at 64 points.
template <std::size_t N, bool Inv>
DSP_INLINE void v_fixed(double *x, const Twiddles &t) {
    if constexpr (N == 8) {
        v_leaf8<Inv>(x);
    } else if constexpr (N == 4) {
        v_leaf4<Inv>(x);
    } else if constexpr (N == 2) {
        v_leaf2(x);
    } else if constexpr (N >= 16) {
        // The pass has to come first: it leaves the sums in the first N/2 points and the twiddled
        // differences in the two quarters above, which the calls below then transform separately.
        // Offsets count doubles, two per point: for N = 16 the blocks start at doubles 0, 16 and
        // 24 and hold 8, 4 and 4 points.
        v_lpass<Inv>(x, N, LevelTable(t, N, log2c(N)));
        v_fixed<N / 2, Inv>(x, t);
        v_fixed<N / 4, Inv>(x + N, t);
        v_fixed<N / 4, Inv>(x + 3 * N / 2, t);
    }
}

// Decimation in frequency at run-time length, natural order in and bit-reversed out. n must be a
// power of two, at least 1. Above 64 points it peels off one pass per call until a fixed size
// takes over: 128 splits into 64, 32 and 32.
template <bool Inv>
void v_dif(double *x, std::size_t n, const Twiddles &t) {
    switch (n) {
        case 64:
            v_fixed<64, Inv>(x, t);
            return;
        case 32:
            v_fixed<32, Inv>(x, t);
            return;
        case 16:
            v_fixed<16, Inv>(x, t);
            return;
        case 8:
            v_fixed<8, Inv>(x, t);
            return;
        case 4:
            v_fixed<4, Inv>(x, t);
            return;
        case 2:
            v_fixed<2, Inv>(x, t);
            return;
        case 1:
            return;
        default:
            break;
    }
    v_lpass<Inv>(x, n, LevelTable(t, n, log2c(n)));
    v_dif<Inv>(x, n / 2, t);
    v_dif<Inv>(x + n, n / 4, t);
    v_dif<Inv>(x + 3 * n / 2, n / 4, t);
}

// Mirror of v_fixed for bit-reversed input: the half and the two quarters must be finished before
// the joining pass combines them, so the pass runs last.
template <std::size_t N, bool Inv>
DSP_INLINE void v_fixed_t(double *x, const Twiddles &t) {
    if constexpr (N == 8) {
        v_leaf8t<Inv>(x);
    } else if constexpr (N == 4) {
        v_leaf4t<Inv>(x);
    } else if constexpr (N == 2) {
        v_leaf2(x);
    } else if constexpr (N >= 16) {
        v_fixed_t<N / 2, Inv>(x, t);
        v_fixed_t<N / 4, Inv>(x + N, t);
        v_fixed_t<N / 4, Inv>(x + 3 * N / 2, t);
        v_lpass_t<Inv>(x, N, LevelTable(t, N, log2c(N)));
    }
}

template <bool Inv>
void v_dit(double *x, std::size_t n, const Twiddles &t) {
    switch (n) {
        case 64:
            v_fixed_t<64, Inv>(x, t);
            return;
        case 32:
            v_fixed_t<32, Inv>(x, t);
            return;
        case 16:
            v_fixed_t<16, Inv>(x, t);
            return;
        case 8:
            v_fixed_t<8, Inv>(x, t);
            return;
        case 4:
            v_fixed_t<4, Inv>(x, t);
            return;
        case 2:
            v_fixed_t<2, Inv>(x, t);
            return;
        case 1:
            return;
        default:
            break;
    }
    v_dit<Inv>(x, n / 2, t);
    v_dit<Inv>(x + n, n / 4, t);
    v_dit<Inv>(x + 3 * n / 2, n / 4, t);
    v_lpass_t<Inv>(x, n, LevelTable(t, n, log2c(n)));
}

// Reorders and scales in one sweep over 4 x 4 tiles of complex points. Single-double elements, and
// tables without tiles, go to the scalar pair swaps, which apply the same scale.
void v_bitrev(double *x, const Bitrev &b, int width, double scale) {
    if (width != 2 || b.ntiles == 0) {
        scalar_kernels().bitrev(x, b, width, scale);
        return;
    }
    // Tile (a, col) of one block moves to (rev2(col), rev2(a)) of the other.
    static constexpr int rev2[4] = {0, 2, 1, 3};
    // Rows of a tile differ in the top two index bits, columns in the lowest two, so reversal
    // exchanges and reverses both. With n = 64 and tiles at 4 and 8, row 1, column 2 of the first
    // is point 4 + 16 + 2 = 22 and goes to 8 + 16 + 2 = 26, its 6-bit reversal.
    const std::size_t row = b.n / 4;
    const __m128d s = _mm_set1_pd(scale);
    for (std::size_t t = 0; t < b.ntiles; ++t) {
        double *p = x + 2 * static_cast<std::size_t>(b.tiles[2 * t]);
        double *q = x + 2 * static_cast<std::size_t>(b.tiles[2 * t + 1]);
        __m128d tp[16], tq[16];
        for (int a = 0; a < 4; ++a)
            for (int c = 0; c < 4; ++c) tp[4 * a + c] = _mm_mul_pd(_mm_loadu_pd(p + 2 * (a * row + c)), s);
        // All 16 values are already in tp, so storing in place loses nothing. Falling through
        // would load the moved values and scale them a second time.
        if (p == q) {  // a tile that maps onto itself
            for (int a = 0; a < 4; ++a)
                for (int c = 0; c < 4; ++c) _mm_storeu_pd(p + 2 * (rev2[c] * row + rev2[a]), tp[4 * a + c]);
            continue;
        }
        for (int a = 0; a < 4; ++a)
            for (int c = 0; c < 4; ++c) tq[4 * a + c] = _mm_mul_pd(_mm_loadu_pd(q + 2 * (a * row + c)), s);
        for (int a = 0; a < 4; ++a)
            for (int c = 0; c < 4; ++c) {
                // Both tiles are fully loaded by now, so each can be overwritten with the other's
                // values; one offset serves both directions.
                const std::size_t to = 2 * (rev2[c] * row + rev2[a]);
                _mm_storeu_pd(q + to, tp[4 * a + c]);
                _mm_storeu_pd(p + to, tq[4 * a + c]);
            }
    }
}

// The result is twice the packed spectrum, as neither helper halves its sums. Triples are read at
// 6k without a stride, so t must be the table of the real length n.
void v_merge_real(double *d, std::size_t n, const Twiddles &t) {
    merge_ends(d, n);
    v_merge_pairs(d, n, t, 1, n / 4);
}

// The helpers touch disjoint bins: for n = 16 the ends take 0, 4 and 8, the pairs (1, 7), (2, 6)
// and (3, 5). d must hold n + 2 doubles, since bin n/2 is written past the packed points.
void v_split_real(double *d, std::size_t n, const Twiddles &t) {
    split_ends(d, n);
    v_split_pairs(d, n, t, 1, n / 4);
}

void v_cmul(double *y, const double *w, std::size_t n) {
    for (std::size_t i = 0; i < n; ++i) v_cmul1(y + 2 * i, w + 2 * i);
}

// Turns the run-time direction into a template argument, so the butterflies carry no branch on it.
// The length is that of the table, and no scaling is applied.
void v_dif_any(double *x, const Twiddles &t, bool inverse) {
    if (inverse)
        v_dif<true>(x, t.n, t);
    else
        v_dif<false>(x, t.n, t);
}

void v_dit_any(double *x, const Twiddles &t, bool inverse) {
    if (inverse)
        v_dit<true>(x, t.n, t);
    else
        v_dit<false>(x, t.n, t);
}

// Complex operations of the straight-line small transforms, one value per
// register.
struct Sse2Ops {
    using V = __m128d;
    static V load(const double *p) { return _mm_loadu_pd(p); }
    static void store(double *p, V a) { _mm_storeu_pd(p, a); }
    static V add(V a, V b) { return _mm_add_pd(a, b); }
    static V sub(V a, V b) { return _mm_sub_pd(a, b); }
    static V mj(V a) { return mul_mj(a); }
    // _mm_set_pd names the high lane first, so the sign flip hits the low lane after the swap: 3 +
    // 4j becomes [4, 3], then [-4, 3].
    static V pj(V a) { return _mm_xor_pd(swap1(a), _mm_set_pd(0.0, -0.0)); }
    static V mulr(V a, double r) { return _mm_mul_pd(a, _mm_set1_pd(r)); }
    static V conj(V a) { return _mm_xor_pd(a, _mm_set_pd(-0.0, 0.0)); }
    static V cmul(V a, double c, double s) {
        // Lane by lane [ar c, ai c] + [ai (-s), ar s]; for a = 1 + 2j, c = 3, s = 4 that is [3 -
        // 8, 6 + 4] = [-5, 10].
        return _mm_add_pd(_mm_mul_pd(a, _mm_set1_pd(c)), _mm_mul_pd(swap1(a), _mm_set_pd(s, -s)));
    }
};

// The longest length the straight-line transforms take in this set.
constexpr int kSmallMax = 64;

// Initialised by position, so the entries must follow the field order of Kernels. kSmallMax
// appears three times and must agree: the dispatcher's limit, the advertised limit and the filled
// per-length entries.
constexpr Kernels kSse2 = {"SSE2",       v_dif_any,
                           v_dit_any,    v_bitrev,
                           v_split_real, v_merge_real,
                           v_cmul,       sm_small<Sse2Ops, kSmallMax>,
                           kSmallMax,    sm_set<Sse2Ops, kSmallMax>()};

}  // namespace

const Kernels &sse2_kernels() { return kSse2; }

}  // namespace dsp::detail::fft
