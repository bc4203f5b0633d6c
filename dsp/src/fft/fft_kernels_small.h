// Straight-line FFTs of 4 ... 64 points: split-radix decimation in time
// unrolled at compile time, twiddles as constants, natural order in and out,
// so a short transform reads no table and needs no reordering pass.
//
// Written once over a set of complex operations O (see scalar_kernels and
// friends), compiled into each kernel file with that file's instruction set.
// O provides a value type V and:
//   V load(const double *)         store(double *, V)
//   add(a, b)  sub(a, b)  mj(a) = -j a  pj(a) = +j a  mulr(a, r)  (real r)
//   cmul(a, c, s) = a (c + j s)  conj(a)
// Everything here has internal linkage, one copy per kernel file.
#pragma once

#include <cstddef>
#include <utility>

#include "fft/fft_kernels.h"
#include "fft/fft_kernels_common.h"

namespace dsp::detail::fft {
namespace {  // one copy per kernel file, see fft_kernels_sse2.h

// cos(2 pi k / 64), k = 0 ... 16.
constexpr double kCos64[17] = {1.0,
                               0.9951847266721969,
                               0.9807852804032304,
                               0.9569403357322088,
                               0.9238795325112867,
                               0.881921264348355,
                               0.8314696123025452,
                               0.773010453362737,
                               0.7071067811865476,
                               0.6343932841636455,
                               0.5555702330196023,
                               0.4713967368259978,
                               0.38268343236508984,
                               0.29028467725446233,
                               0.19509032201612833,
                               0.09801714032956077,
                               0.0};

constexpr double cos64(int m) {
    m &= 63;
    if (m > 32) m = 64 - m;
    return m <= 16 ? kCos64[m] : -kCos64[32 - m];
}
constexpr double sin64(int m) { return cos64(80 - m); }

// z e^{-+j 2 pi p / n} (minus sign forward, plus for the inverse) with the
// trivial angles as sums and sign changes.
template <class O, int N, int P, bool Inv>
DSP_INLINE typename O::V sm_twiddle(typename O::V z) {
    constexpr int m = P * (64 / N);  // angle in 64ths of a turn, 0 <= m < 48
    constexpr double c = cos64(m), s = Inv ? sin64(m) : -sin64(m);
    if constexpr (m == 0) {
        return z;
    } else if constexpr (m == 16) {
        return Inv ? O::pj(z) : O::mj(z);
    } else if constexpr (m == 32) {
        return O::mulr(z, -1.0);
    } else if constexpr (m == 8 || m == 24 || m == 40) {
        // (c + js) with |c| = |s| = 1/sqrt 2: one real product of a sum.
        const typename O::V r = s < 0 ? O::mj(z) : O::pj(z);
        return O::mulr(c > 0 ? O::add(z, r) : O::sub(r, z), kH);
    } else {
        return O::cmul(z, c, s);
    }
}

// Split-radix L butterfly k of length N: out[0, N/2) holds the half-length
// transform of the even points, the quarters above those of points 1 and 3
// (mod 4).
template <class O, int N, int K, bool Inv>
DSP_INLINE void sm_lbfly(typename O::V *out) {
    using V = typename O::V;
    const V a = sm_twiddle<O, N, K, Inv>(out[K + N / 2]);
    const V b = sm_twiddle<O, N, 3 * K, Inv>(out[K + 3 * N / 4]);
    const V s = O::add(a, b), dd = O::sub(a, b);
    const V d = Inv ? O::pj(dd) : O::mj(dd);
    const V u = out[K], v = out[K + N / 4];
    out[K] = O::add(u, s);
    out[K + N / 2] = O::sub(u, s);
    out[K + N / 4] = O::add(v, d);
    out[K + 3 * N / 4] = O::sub(v, d);
}

template <class O, int N, bool Inv, int... K>
DSP_INLINE void sm_lpass(typename O::V *out, std::integer_sequence<int, K...>) {
    (sm_lbfly<O, N, K, Inv>(out), ...);
}

// out[0, N) = DFT of in[0], in[S], ..., in[(N-1) S].
template <class O, int N, int S, bool Inv>
DSP_INLINE void sm_dit(const typename O::V *in, typename O::V *out) {
    if constexpr (N == 1) {
        out[0] = in[0];
    } else if constexpr (N == 2) {
        out[0] = O::add(in[0], in[S]);
        out[1] = O::sub(in[0], in[S]);
    } else {
        sm_dit<O, N / 2, 2 * S, Inv>(in, out);
        sm_dit<O, N / 4, 4 * S, Inv>(in + S, out + N / 2);
        sm_dit<O, N / 4, 4 * S, Inv>(in + 3 * S, out + 3 * N / 4);
        sm_lpass<O, N, Inv>(out, std::make_integer_sequence<int, N / 4>{});
    }
}

template <class O, int N, bool Inv>
DSP_INLINE void sm_fft(double *x, double scale) {
    using V = typename O::V;
    V in[N], out[N];
#pragma GCC unroll 64
    for (int i = 0; i < N; ++i) in[i] = O::load(x + 2 * i);
    sm_dit<O, N, 1, Inv>(in, out);
    if (scale != 1.0) {
#pragma GCC unroll 64
        for (int i = 0; i < N; ++i) O::store(x + 2 * i, O::mulr(out[i], scale));
    } else {
#pragma GCC unroll 64
        for (int i = 0; i < N; ++i) O::store(x + 2 * i, out[i]);
    }
}

// The whole transform of n = 4 ... Max points (a power of two) in natural
// order, every output multiplied by scale; false for any other n.
template <class O, bool Inv, int Max>
bool sm_dispatch(double *x, std::size_t n, double scale) {
    if (n > static_cast<std::size_t>(Max)) return false;
    switch (n) {
        case 4:
            sm_fft<O, 4, Inv>(x, scale);
            return true;
        case 8:
            sm_fft<O, 8, Inv>(x, scale);
            return true;
        case 16:
            sm_fft<O, 16, Inv>(x, scale);
            return true;
        case 32:
            if constexpr (Max >= 32) {
                sm_fft<O, 32, Inv>(x, scale);
                return true;
            }
            return false;
        case 64:
            if constexpr (Max >= 64) {
                sm_fft<O, 64, Inv>(x, scale);
                return true;
            }
            return false;
        default:
            return false;
    }
}

// Max (16, 32 or 64) is the longest length a set takes this way: beyond it
// the set's table-driven network measured faster.
template <class O, int Max = 64>
bool sm_small(double *x, std::size_t n, bool inverse, double scale) {
    return inverse ? sm_dispatch<O, true, Max>(x, n, scale) : sm_dispatch<O, false, Max>(x, n, scale);
}

template <class O, int N, bool Inv>
void sm_entry(double *x, double scale) {
    sm_fft<O, N, Inv>(x, scale);
}

// Bins k and H - k of the real split from the unscaled packed spectrum z
// (see split_real), with half (0.5 times the scale) as the one factor:
// E = (Zk + conj Zm) half, O = -j (Zk - conj Zm) half,
// X[k] = E + O W^k, X[H - k] = conj(E - O W^k).
template <class O, int N, int K>
DSP_INLINE void sm_split_pair(double *d, const typename O::V *z, double half) {
    using V = typename O::V;
    constexpr int H = N / 2;
    const V zk = z[K], czm = O::conj(z[H - K]);
    const V e = O::mulr(O::add(zk, czm), half);
    const V o = O::mulr(O::mj(O::sub(zk, czm)), half);
    const V wo = sm_twiddle<O, N, K, false>(o);
    O::store(d + 2 * K, O::add(e, wo));
    O::store(d + 2 * (H - K), O::conj(O::sub(e, wo)));
}

template <class O, int N, int... K>
DSP_INLINE void sm_split_pairs(double *d, const typename O::V *z, double half,
                               std::integer_sequence<int, K...>) {
    (sm_split_pair<O, N, K + 1>(d, z, half), ...);
}

// The real FFT of N = 8 ... 64 samples at d, read as the N/2 packed points
// z[i] = x[2i] + j x[2i+1]: their straight-line transform, then the split
// into bins 0 ... N/2 (d holds N + 2 doubles) without a pass through memory
// between the two. The scale (a power of two, 1/N) joins the split's own
// factor 1/2 instead of costing a product per point.
template <class O, int N>
void sm_rfft(double *d, double scale) {
    using V = typename O::V;
    constexpr int H = N / 2, Q = N / 4;
    V in[H], z[H];
#pragma GCC unroll 32
    for (int i = 0; i < H; ++i) in[i] = O::load(d + 2 * i);
    sm_dit<O, H, 1, false>(in, z);
    double z0[2];
    O::store(z0, O::mulr(z[0], scale));
    sm_split_pairs<O, N>(d, z, 0.5 * scale, std::make_integer_sequence<int, Q - 1>{});
    O::store(d + 2 * Q, O::conj(O::mulr(z[Q], scale)));
    d[0] = z0[0] + z0[1];
    d[1] = 0.0;
    d[2 * H] = z0[0] - z0[1];
    d[2 * H + 1] = 0.0;
}

// The entries of sm_small one per length (Kernels::small_by_log2).
template <class O, int Max = 64>
constexpr SmallSet sm_set() {
    SmallSet s{};
    s.fwd[2] = sm_entry<O, 4, false>;
    s.inv[2] = sm_entry<O, 4, true>;
    s.fwd[3] = sm_entry<O, 8, false>;
    s.inv[3] = sm_entry<O, 8, true>;
    s.fwd[4] = sm_entry<O, 16, false>;
    s.inv[4] = sm_entry<O, 16, true>;
    if constexpr (Max >= 32) {
        s.fwd[5] = sm_entry<O, 32, false>;
        s.inv[5] = sm_entry<O, 32, true>;
    }
    if constexpr (Max >= 64) {
        s.fwd[6] = sm_entry<O, 64, false>;
        s.inv[6] = sm_entry<O, 64, true>;
    }
    s.real[3] = sm_rfft<O, 8>;
    s.real[4] = sm_rfft<O, 16>;
    if constexpr (Max >= 16) s.real[5] = sm_rfft<O, 32>;
    if constexpr (Max >= 32) s.real[6] = sm_rfft<O, 64>;
    return s;
}

}  // namespace
}  // namespace dsp::detail::fft
