// Butterfly kernels of the power-of-two FFT: a recursive (depth-first, so
// cache-friendly) split-radix decimation in frequency with L-shaped
// butterflies, in a portable scalar form and in SSE2 and AVX2+FMA forms.
//
// Twiddle products use the three-multiplication form of the table triples:
// for z * (c - js) with t = c (zr + zi): re = t + zi (s - c), im = t - zr (c + s);
// the inverse (c + js) exchanges the two combined operands.
#include "fft_kernels.h"

#include <cstddef>
#include <cstdint>

#if defined(__x86_64__) || defined(_M_X64) || (defined(__i386__) && defined(__SSE2__))
// Transforms interleaved re, im doubles in place, and adds the steps around a transform: bit
// reversal, the split and merge for real data, and a pointwise product. The exported functions at
// the end ask active() for a path and call the scalar, SSE2 or AVX2 form of the same step. dif
// takes natural order to bit-reversed order and dit takes it back, so a forward dif, a cmul and an
// inverse dit need no reordering in between. Neither transform scales, so that round trip
// multiplies by the length. The chosen path is the only state kept here; the tables are only read.
#define DSP_FFT_X86 1
#include <immintrin.h>
#endif

#if defined(__GNUC__)
// Forces the small kernels into their callers, so that the fixed-size recursions below unroll into
// one body and the SSE2 leaves become part of the AVX2 functions that use them.
#define DSP_INLINE inline __attribute__((always_inline))
#else
#define DSP_INLINE inline
#endif

namespace dsp::detail::fft {
namespace {

// sqrt(1/2), the magnitude of both parts of W8 and W8^3; the 8-point leaves use it in place of a
// table lookup.
constexpr double kH = 0.7071067811865476;

// ---------------------------------------------------------------- scalar

template <bool Inv>
DSP_INLINE void tw3(double &zr, double &zi, const double *e) {
    // Worked forward case: z = 1 with c = 0.6, s = 0.8 has e = (0.6, -1.4, 0.2), so t = 0.6, re =
    // 0.6 and im = 0.6 - 1.4 = -0.8, which is c - js. With Inv the last two entries change places
    // and im becomes 0.6 + 0.2 = 0.8. The results go through locals because im still needs the old
    // zr.
    const double t = e[0] * (zr + zi);
    const double re = t + zi * (Inv ? e[1] : e[2]);
    const double im = t + zr * (Inv ? e[2] : e[1]);
    zr = re;
    zi = im;
}

// A two-point transform has only the factors 1 and -1, so this one serves both directions and both
// the DIF and the DIT recursion.
DSP_INLINE void s_leaf2(double *x) {
    const double ar = x[0], ai = x[1], br = x[2], bi = x[3];
    x[0] = ar + br;
    x[1] = ai + bi;
    x[2] = ar - br;
    x[3] = ai - bi;
}

// Returns z1 = u -+ jv and z3 = u +- jv of one L butterfly and stores the sums.
template <bool Inv>
DSP_INLINE void s_lsplit(double *a, double *b, double *c, double *d, double &z1r, double &z1i, double &z3r,
                         double &z3i) {
    // The differences must be taken before the in-place sums below overwrite a and b.
    const double ur = a[0] - c[0], ui = a[1] - c[1];
    const double vr = b[0] - d[0], vi = b[1] - d[1];
    a[0] += c[0];
    a[1] += c[1];
    b[0] += d[0];
    b[1] += d[1];
    // -j (vr + j vi) is vi - j vr, so multiplying v by -j or j only exchanges its parts and flips
    // a sign. z1 leads to the outputs 4k + 1 and z3 to the outputs 4k + 3.
    if (!Inv) {
        z1r = ur + vi;
        z1i = ui - vr;
        z3r = ur - vi;
        z3i = ui + vr;
    } else {
        z1r = ur - vi;
        z1i = ui + vr;
        z3r = ur + vi;
        z3i = ui - vr;
    }
}

// Forward example: input 1, 2, 3, 4 gives u = -2 and v = -2, so z1 = -2 + 2j and z3 = -2 - 2j,
// while the sums 4 and 6 become 10 and -2. Memory then holds X0, X2, X1, X3, which is bit-reversed
// order.
template <bool Inv>
DSP_INLINE void s_leaf4(double *x) {
    double z1r, z1i, z3r, z3i;
    s_lsplit<Inv>(x, x + 2, x + 4, x + 6, z1r, z1i, z3r, z3i);
    x[4] = z1r;
    x[5] = z1i;
    x[6] = z3r;
    x[7] = z3i;
    s_leaf2(x);
}

// One step of the s_dif scheme with q = 2, written out. The sums left in x[0..7] form a 4-point
// problem, and the differences at x + 8 and x + 12 form two 2-point problems, so the leaves at the
// end must follow the loop.
template <bool Inv>
DSP_INLINE void s_leaf8(double *x) {
    for (int k = 0; k < 2; ++k) {
        double *a = x + 2 * k;
        double z1r, z1i, z3r, z3i;
        s_lsplit<Inv>(a, a + 4, a + 8, a + 12, z1r, z1i, z3r, z3i);
        if (k == 1) {
            // W8^1 and W8^3 (forward h(1 - j), -h(1 + j)); inverse conjugates.
            double r1, i1, r3, i3;
            if (!Inv) {
                r1 = kH * (z1r + z1i);
                i1 = kH * (z1i - z1r);
                r3 = kH * (z3i - z3r);
                i3 = -kH * (z3r + z3i);
            } else {
                r1 = kH * (z1r - z1i);
                i1 = kH * (z1r + z1i);
                r3 = -kH * (z3r + z3i);
                i3 = kH * (z3r - z3i);
            }
            z1r = r1;
            z1i = i1;
            z3r = r3;
            z3i = i3;
        }
        a[8] = z1r;
        a[9] = z1i;
        a[12] = z3r;
        a[13] = z3i;
    }
    s_leaf4<Inv>(x);
    s_leaf2(x + 8);
    s_leaf2(x + 12);
}

// Each level turns n points into one transform of n / 2 (the sums, giving the even outputs) and
// two of n / 4 (the outputs 4k + 1 and 4k + 3). n must be a power of two no larger than t.n; a
// single point is its own transform and falls through unchanged.
template <bool Inv>
void s_dif(double *x, std::size_t n, const Twiddles &t) {
    if (n <= 8) {
        if (n == 8)
            s_leaf8<Inv>(x);
        else if (n == 4)
            s_leaf4<Inv>(x);
        else if (n == 2)
            s_leaf2(x);
        return;
    }
    const std::size_t q = n / 4;
    // The triples are spaced for t.n, so a shorter level steps through them: with t.n = 1024 and n
    // = 64 the stride is 16, and k = 3 reads entry 48, the angle 2 pi 3 / 64.
    const std::size_t stride = t.n / n;
    double *x0 = x, *x1 = x + 2 * q, *x2 = x + 4 * q, *x3 = x + 6 * q;
    for (std::size_t k = 0; k < q; ++k) {
        double z1r, z1i, z3r, z3i;
        s_lsplit<Inv>(x0 + 2 * k, x1 + 2 * k, x2 + 2 * k, x3 + 2 * k, z1r, z1i, z3r, z3i);
        // At k = 0 both twiddles are 1 and the products are skipped. Otherwise e holds the triple
        // of W^k and e + 3 that of W^3k.
        if (k != 0) {
            const double *e = t.triples + 6 * k * stride;
            tw3<Inv>(z1r, z1i, e);
            tw3<Inv>(z3r, z3i, e + 3);
        }
        x2[2 * k] = z1r;
        x2[2 * k + 1] = z1i;
        x3[2 * k] = z3r;
        x3[2 * k + 1] = z3i;
    }
    // The three parts do not overlap, so the order of these calls is free, but all of them need
    // the finished loop above.
    s_dif<Inv>(x, n / 2, t);
    s_dif<Inv>(x2, q, t);
    s_dif<Inv>(x3, q, t);
}

// ---- Transposed network: decimation in time from bit-reversed input.
// The DFT matrix is symmetric, so running the transposes of the DIF stages
// in reverse order on bit-reversed data gives the natural-order result.

// Transposed L butterfly with the products t2 = W p2, t3 = W^3 p3 done.
template <bool Inv>
DSP_INLINE void s_ljoin(double *a, double *b, double *c, double *d, double t2r, double t2i, double t3r,
                        double t3i) {
    const double sr = t2r + t3r, si = t2i + t3i;
    const double dr = t2r - t3r, di = t2i - t3i;
    // p0 and p1 are copied first because a and b are also destinations.
    const double p0r = a[0], p0i = a[1], p1r = b[0], p1i = b[1];
    a[0] = p0r + sr;
    a[1] = p0i + si;
    c[0] = p0r - sr;
    c[1] = p0i - si;
    // forward: b = p1 - j dl, d = p1 + j dl; inverse the other way round
    if (!Inv) {
        b[0] = p1r + di;
        b[1] = p1i - dr;
        d[0] = p1r - di;
        d[1] = p1i + dr;
    } else {
        b[0] = p1r - di;
        b[1] = p1i + dr;
        d[0] = p1r + di;
        d[1] = p1i - dr;
    }
}

// Mirror of s_leaf4. Bit-reversed input 1, 3, 2, 4 first becomes 4, -2 in the front half; then the
// sum 6 and difference -2 of the back half give 10, -2 + 2j, -2, -2 - 2j, which is X0 to X3 in
// natural order.
template <bool Inv>
DSP_INLINE void s_leaf4t(double *x) {
    s_leaf2(x);
    s_ljoin<Inv>(x, x + 2, x + 4, x + 6, x[4], x[5], x[6], x[7]);
}

// The stages run in the opposite order to s_leaf8: the 4-point and the two 2-point parts first,
// then the joins for k = 0 and k = 1.
template <bool Inv>
DSP_INLINE void s_leaf8t(double *x) {
    s_leaf4t<Inv>(x);
    s_leaf2(x + 8);
    s_leaf2(x + 12);
    // This join touches only the even-numbered complex points, so x[10], x[11], x[14] and x[15],
    // read next, still hold the 2-point results.
    s_ljoin<Inv>(x, x + 4, x + 8, x + 12, x[8], x[9], x[12], x[13]);
    // k = 1: W8 and W8^3 (forward h(1 - j), -h(1 + j)); inverse conjugates.
    const double z1r = x[10], z1i = x[11], z3r = x[14], z3i = x[15];
    double r1, i1, r3, i3;
    if (!Inv) {
        r1 = kH * (z1r + z1i);
        i1 = kH * (z1i - z1r);
        r3 = kH * (z3i - z3r);
        i3 = -kH * (z3r + z3i);
    } else {
        r1 = kH * (z1r - z1i);
        i1 = kH * (z1r + z1i);
        r3 = -kH * (z3r + z3i);
        i3 = kH * (z3r - z3i);
    }
    s_ljoin<Inv>(x + 2, x + 6, x + 10, x + 14, r1, i1, r3, i3);
}

// Uses the sizes and table stride of s_dif, but transforms the parts first and joins them
// afterwards, and multiplies by the twiddles before the butterfly instead of after it.
template <bool Inv>
void s_dit(double *x, std::size_t n, const Twiddles &t) {
    if (n <= 8) {
        if (n == 8)
            s_leaf8t<Inv>(x);
        else if (n == 4)
            s_leaf4t<Inv>(x);
        else if (n == 2)
            s_leaf2(x);
        return;
    }
    const std::size_t q = n / 4;
    const std::size_t stride = t.n / n;
    double *x0 = x, *x1 = x + 2 * q, *x2 = x + 4 * q, *x3 = x + 6 * q;
    // All three parts must be complete before the loop, because each join mixes one point from
    // every quarter of x.
    s_dit<Inv>(x, n / 2, t);
    s_dit<Inv>(x2, q, t);
    s_dit<Inv>(x3, q, t);
    for (std::size_t k = 0; k < q; ++k) {
        double t2r = x2[2 * k], t2i = x2[2 * k + 1], t3r = x3[2 * k], t3i = x3[2 * k + 1];
        if (k != 0) {
            const double *e = t.triples + 6 * k * stride;
            tw3<Inv>(t2r, t2i, e);
            tw3<Inv>(t3r, t3i, e + 3);
        }
        s_ljoin<Inv>(x0 + 2 * k, x1 + 2 * k, x2 + 2 * k, x3 + 2 * k, t2r, t2i, t3r, t3i);
    }
}

// The table lists each index once, either in a pair or as a fixed point, so one pass permutes in
// place and scales every element exactly once. Width 2 moves complex values; any other width is
// treated as one double per index.
void s_bitrev(double *x, const Bitrev &b, int width, double scale) {
    const std::uint32_t *p = b.pairs;
    if (width == 2) {
        for (std::size_t k = 0; k < b.npairs; ++k) {
            double *u = x + 2 * static_cast<std::size_t>(p[2 * k]);
            double *v = x + 2 * static_cast<std::size_t>(p[2 * k + 1]);
            const double r = u[0], i = u[1];
            u[0] = v[0] * scale;
            u[1] = v[1] * scale;
            v[0] = r * scale;
            v[1] = i * scale;
        }
        // A fixed point stays where it is, so it needs a visit only when there is a scale to
        // apply.
        if (scale != 1.0) {
            for (std::size_t k = 0; k < b.nfixed; ++k) {
                double *u = x + 2 * static_cast<std::size_t>(b.fixed[k]);
                u[0] *= scale;
                u[1] *= scale;
            }
        }
    } else {
        for (std::size_t k = 0; k < b.npairs; ++k) {
            double *u = x + p[2 * k];
            double *v = x + p[2 * k + 1];
            const double r = *u;
            *u = *v * scale;
            *v = r * scale;
        }
        if (scale != 1.0) {
            for (std::size_t k = 0; k < b.nfixed; ++k) x[b.fixed[k]] *= scale;
        }
    }
}

// On entry d holds Z, the n / 2-point spectrum of the even samples plus j times the odd samples;
// on return it holds bins 0 to n / 2 of the real transform. That takes n + 2 doubles, two more
// than Z. t must be the table for n itself, since the triples are read without a stride.
void s_split_real(double *d, std::size_t n, const Twiddles &t) {
    const std::size_t h = n / 2;
    const double z0r = d[0], z0i = d[1];
    // Bins 0 and n / 2 both come from Z0 and are purely real: the samples 1, 2, 3, 4 have Z0 = 4 +
    // 6j, which gives X0 = 10 and X2 = -2.
    d[2 * h] = z0r - z0i;
    d[2 * h + 1] = 0.0;
    d[0] = z0r + z0i;
    d[1] = 0.0;
    for (std::size_t k = 1; k < n / 4; ++k) {
        double *zk = d + 2 * k;
        double *zm = d + 2 * (h - k);
        // With m = h - k, the even samples have the spectrum E = (Zk + conj(Zm)) / 2 and the odd
        // ones O = (Zk - conj(Zm)) / 2j. Then Xk = E + W O, and the symmetry of a real signal
        // gives Xm = conj(E - W O), so one twiddle product serves two bins.
        const double er = 0.5 * (zk[0] + zm[0]);
        const double ei = 0.5 * (zk[1] - zm[1]);
        double orr = 0.5 * (zk[1] + zm[1]);
        double oi = -0.5 * (zk[0] - zm[0]);
        // O * e^{-j 2 pi k / n} in the three-multiplication form.
        const double *e = t.triples + 6 * k;
        const double tt = e[0] * (orr + oi);
        const double wr = tt + oi * e[2];
        const double wi = tt + orr * e[1];
        zk[0] = er + wr;
        zk[1] = ei + wi;
        zm[0] = er - wr;
        zm[1] = -(ei - wi);
    }
    // At k = n / 4 a bin is its own partner and the formula reduces to conj(Z): for the samples 1,
    // 2, 3, 4, Z1 = -2 - 2j becomes X1 = -2 + 2j.
    d[2 * (n / 4) + 1] = -d[2 * (n / 4) + 1];
}

// Undoes s_split_real up to a factor of 2 that stays in the data: X0 = 10 and X2 = -2 give 8 +
// 12j, twice the original Z0 of 4 + 6j. The imaginary parts of bins 0 and n / 2 are not read.
void s_merge_real(double *d, std::size_t n, const Twiddles &t) {
    const std::size_t h = n / 2;
    const double x0 = d[0], xh = d[2 * h];
    d[0] = x0 + xh;
    d[1] = x0 - xh;
    for (std::size_t k = 1; k < n / 4; ++k) {
        double *xk = d + 2 * k;
        double *xm = d + 2 * (h - k);
        // A = Xk + conj(Xm), B = (Xk - conj(Xm)) e^{+j 2 pi k / n};
        // Zk = A + jB, Zm = conj(A) + j conj(B).
        const double ar = xk[0] + xm[0], ai = xk[1] - xm[1];
        double dr = xk[0] - xm[0], di = xk[1] + xm[1];
        tw3<true>(dr, di, t.triples + 6 * k);
        xk[0] = ar - di;
        xk[1] = ai + dr;
        xm[0] = ar + di;
        xm[1] = dr - ai;
    }
    // The middle bin gets the same factor of 2 and, as in the split, a conjugation.
    const std::size_t q = n / 4;
    d[2 * q] *= 2.0;
    d[2 * q + 1] *= -2.0;
}

// Both parts of y are read before either is overwritten. The product is element by element, so two
// spectra in bit-reversed order can be multiplied directly as long as both use that order.
void s_cmul(double *y, const double *w, std::size_t n) {
    for (std::size_t i = 0; i < n; ++i) {
        const double yr = y[2 * i], yi = y[2 * i + 1];
        const double wr = w[2 * i], wi = w[2 * i + 1];
        y[2 * i] = yr * wr - yi * wi;
        y[2 * i + 1] = yr * wi + yi * wr;
    }
}

#ifdef DSP_FFT_X86
// ---------------------------------------------------------------- SSE2
// One complex value per register, [re, im].

DSP_INLINE __m128d swap1(__m128d v) { return _mm_shuffle_pd(v, v, 1); }

// -j v for forward, as swap(v) with the sign of the new imaginary part flipped.
DSP_INLINE __m128d mul_mj(__m128d v) { return _mm_xor_pd(swap1(v), _mm_set_pd(-0.0, 0.0)); }

// Same results and order as s_leaf4. mj is -j (b - d): the forward transform adds it for z1 and
// subtracts it for z3, and the inverse exchanges the two.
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

// Each butterfly loads its four inputs before the first store, which lets it work in place. The
// 4-point and 2-point leaves come last because they consume the sums and products stored by the
// two blocks before them.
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
            // For z1 = 1, mul_mj gives -j, so the result is h - hj, which is W8. No table value or
            // cross product is needed.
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

// z * twiddle with C = [c, c] and P = [T3, T2] (forward order).
template <bool Inv>
DSP_INLINE __m128d v_tw(__m128d z, __m128d c, __m128d p) {
    // For z = [zr, zi] the swapped sz = [zi, zr] lines zi up with T3 and zr with T2, the same
    // products that tw3 adds to t. Swapping p exchanges T3 and T2 for the inverse.
    const __m128d sz = swap1(z);
    const __m128d t = _mm_mul_pd(c, _mm_add_pd(z, sz));
    if (Inv) p = swap1(p);
    return _mm_add_pd(t, _mm_mul_pd(sz, p));
}

// Exact for powers of two, the sizes the transforms use. It picks the entry of level_offset, and
// for the fixed sizes it can be evaluated while compiling.
constexpr int log2c(std::size_t n) {
    int l = 0;
    while ((std::size_t{1} << l) < n) ++l;
    return l;
}

// One pass of L butterflies over n points (n >= 16) with the level table tab.
template <bool Inv>
DSP_INLINE void v_lpass(double *x, std::size_t n, const double *tab) {
    // Unlike s_dif, this loop has no special case for k = 0: that butterfly goes through v_tw like
    // the others.
    const std::size_t q = n / 4;
    double *x0 = x, *x1 = x + 2 * q, *x2 = x + 4 * q, *x3 = x + 6 * q;
    for (std::size_t k = 0; k < q; ++k) {
        const __m128d a = _mm_loadu_pd(x0 + 2 * k), b = _mm_loadu_pd(x1 + 2 * k);
        const __m128d c = _mm_loadu_pd(x2 + 2 * k), d = _mm_loadu_pd(x3 + 2 * k);
        _mm_storeu_pd(x0 + 2 * k, _mm_add_pd(a, c));
        _mm_storeu_pd(x1 + 2 * k, _mm_add_pd(b, d));
        const __m128d u = _mm_sub_pd(a, c);
        const __m128d mj = mul_mj(_mm_sub_pd(b, d));
        __m128d z1 = Inv ? _mm_sub_pd(u, mj) : _mm_add_pd(u, mj);
        __m128d z3 = Inv ? _mm_add_pd(u, mj) : _mm_sub_pd(u, mj);
        // Two neighbouring k share a group of 16 doubles. For k = 5 the offset is 8 * 4 + 2 = 34,
        // so the loads are at 34 and 38 for the C and P of z1, and at 42 and 46 for those of z3.
        const double *e = tab + 8 * (k & ~std::size_t{1}) + 2 * (k & 1);
        z1 = v_tw<Inv>(z1, _mm_loadu_pd(e), _mm_loadu_pd(e + 4));
        z3 = v_tw<Inv>(z3, _mm_loadu_pd(e + 8), _mm_loadu_pd(e + 12));
        _mm_storeu_pd(x2 + 2 * k, z1);
        _mm_storeu_pd(x3 + 2 * k, z3);
    }
}

// Small sizes fully inlined at compile time, so the recursion (and its call
// overhead) stops at 64 points.
template <std::size_t N, bool Inv>
DSP_INLINE void v_fixed(double *x, const Twiddles &t) {
    // The untaken branches are discarded while compiling, so the recursion ends at 8, 4 or 2. The
    // offsets count doubles: for N = 64 the quarter transforms start at x + 64 and x + 96, which
    // are the complex points 32 and 48.
    if constexpr (N == 8) {
        v_leaf8<Inv>(x);
    } else if constexpr (N == 4) {
        v_leaf4<Inv>(x);
    } else if constexpr (N == 2) {
        v_leaf2(x);
    } else if constexpr (N >= 16) {
        v_lpass<Inv>(x, N, t.levels + t.level_offset[log2c(N)]);
        v_fixed<N / 2, Inv>(x, t);
        v_fixed<N / 4, Inv>(x + N, t);
        v_fixed<N / 4, Inv>(x + 3 * N / 2, t);
    }
}

// n must be a power of two. Up to 64 points a case runs the whole transform unrolled; a larger
// size does one pass and recurses, so 128 becomes 64, 32 and 32, and each of these ends in a case.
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
    // The pass has to come before the calls: it writes the sums and twiddled differences that the
    // three parts then transform.
    v_lpass<Inv>(x, n, t.levels + t.level_offset[log2c(n)]);
    v_dif<Inv>(x, n / 2, t);
    v_dif<Inv>(x + n, n / 4, t);
    v_dif<Inv>(x + 3 * n / 2, n / 4, t);
}

// Transposed L butterfly on registers: p0, p1 and the products t2, t3.
template <bool Inv>
DSP_INLINE void v_ljoin(double *a, double *b, double *c, double *d, __m128d p0, __m128d p1, __m128d t2,
                        __m128d t3) {
    // The four operands arrive as register values, so the stores below may overwrite the memory
    // they were loaded from.
    const __m128d s = _mm_add_pd(t2, t3);
    const __m128d mj = mul_mj(_mm_sub_pd(t2, t3));  // -j dl
    _mm_storeu_pd(a, _mm_add_pd(p0, s));
    _mm_storeu_pd(c, _mm_sub_pd(p0, s));
    _mm_storeu_pd(b, Inv ? _mm_sub_pd(p1, mj) : _mm_add_pd(p1, mj));
    _mm_storeu_pd(d, Inv ? _mm_add_pd(p1, mj) : _mm_sub_pd(p1, mj));
}

// The 2-point sum and difference stay in registers and go to v_ljoin as p0 and p1, without the
// store that s_leaf4t makes in between. All twiddles are 1 at this size.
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
    // The same W8 and W8^3 products as in v_leaf8, but made before the join, as decimation in time
    // requires.
    if (!Inv) {
        r1 = _mm_mul_pd(h, _mm_add_pd(z1, mul_mj(z1)));
        r3 = _mm_mul_pd(h, _mm_sub_pd(mul_mj(z3), z3));
    } else {
        r1 = _mm_mul_pd(h, _mm_sub_pd(z1, mul_mj(z1)));
        r3 = _mm_mul_pd(_mm_set1_pd(-kH), _mm_add_pd(z3, mul_mj(z3)));
    }
    v_ljoin<Inv>(x + 2, x + 6, x + 10, x + 14, _mm_loadu_pd(x + 2), _mm_loadu_pd(x + 6), r1, r3);
}

// Mirror of v_lpass, with the twiddle products first and the butterfly after them. It reads tab at
// the same offsets, so a change of table layout has to reach both SSE2 passes, both AVX2 passes
// and a_split_real together.
template <bool Inv>
DSP_INLINE void v_lpass_t(double *x, std::size_t n, const double *tab) {
    const std::size_t q = n / 4;
    double *x0 = x, *x1 = x + 2 * q, *x2 = x + 4 * q, *x3 = x + 6 * q;
    for (std::size_t k = 0; k < q; ++k) {
        const double *e = tab + 8 * (k & ~std::size_t{1}) + 2 * (k & 1);
        const __m128d t2 = v_tw<Inv>(_mm_loadu_pd(x2 + 2 * k), _mm_loadu_pd(e), _mm_loadu_pd(e + 4));
        const __m128d t3 = v_tw<Inv>(_mm_loadu_pd(x3 + 2 * k), _mm_loadu_pd(e + 8), _mm_loadu_pd(e + 12));
        v_ljoin<Inv>(x0 + 2 * k, x1 + 2 * k, x2 + 2 * k, x3 + 2 * k, _mm_loadu_pd(x0 + 2 * k),
                     _mm_loadu_pd(x1 + 2 * k), t2, t3);
    }
}

// The order is the reverse of v_fixed: the three parts first, the pass over all N points last.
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
        v_lpass_t<Inv>(x, N, t.levels + t.level_offset[log2c(N)]);
    }
}

// Has the size cases of v_dif. Above 64 points the recursion comes first, because the closing pass
// combines finished parts.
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
    v_lpass_t<Inv>(x, n, t.levels + t.level_offset[log2c(n)]);
}

void v_bitrev(double *x, const Bitrev &b, int width, double scale) {
    // Tiles are built only for 16 points or more and are used here only for complex data;
    // everything else is swapped pair by pair in s_bitrev.
    if (width != 2 || b.ntiles == 0) {
        s_bitrev(x, b, width, scale);
        return;
    }
    // Tile (a, col) of one block moves to (rev2(col), rev2(a)) of the other.
    static constexpr int rev2[4] = {0, 2, 1, 3};
    // Example with n = 16, where the single tile covers everything and row is 4: index 1 has a = 0
    // and c = 1 and goes to rev2[1] * 4 + rev2[0] = 8, just as 0001 reversed is 1000.
    const std::size_t row = b.n / 4;
    const __m128d s = _mm_set1_pd(scale);
    for (std::size_t t = 0; t < b.ntiles; ++t) {
        double *p = x + 2 * static_cast<std::size_t>(b.tiles[2 * t]);
        double *q = x + 2 * static_cast<std::size_t>(b.tiles[2 * t + 1]);
        // A whole tile is held in locals before anything is stored, since the stores land on
        // places that are also sources. Scaling happens on loading, so each value is multiplied
        // once, even by a scale of 1.
        __m128d tp[16], tq[16];
        for (int a = 0; a < 4; ++a)
            for (int c = 0; c < 4; ++c) tp[4 * a + c] = _mm_mul_pd(_mm_loadu_pd(p + 2 * (a * row + c)), s);
        // Here q would only supply the same 16 values again, so one load and one store are enough.
        if (p == q) {  // a tile that maps onto itself
            for (int a = 0; a < 4; ++a)
                for (int c = 0; c < 4; ++c) _mm_storeu_pd(p + 2 * (rev2[c] * row + rev2[a]), tp[4 * a + c]);
            continue;
        }
        for (int a = 0; a < 4; ++a)
            for (int c = 0; c < 4; ++c) tq[4 * a + c] = _mm_mul_pd(_mm_loadu_pd(q + 2 * (a * row + c)), s);
        for (int a = 0; a < 4; ++a)
            for (int c = 0; c < 4; ++c) {
                const std::size_t to = 2 * (rev2[c] * row + rev2[a]);
                _mm_storeu_pd(q + to, tp[4 * a + c]);
                _mm_storeu_pd(p + to, tq[4 * a + c]);
            }
    }
}

// Bins k and h - k of the real split for k in [k0, k1).
DSP_INLINE void v_split_pairs(double *d, std::size_t n, const Twiddles &t, std::size_t k0, std::size_t k1) {
    // Callers keep k between 1 and n / 4 - 1. Beyond that, k and h - k would meet pairs that have
    // already been converted.
    const std::size_t h = n / 2;
    const __m128d half = _mm_set1_pd(0.5);
    const __m128d conj = _mm_set_pd(-0.0, 0.0);
    for (std::size_t k = k0; k < k1; ++k) {
        double *pk = d + 2 * k;
        double *pm = d + 2 * (h - k);
        const __m128d zk = _mm_loadu_pd(pk);
        const __m128d czm = _mm_xor_pd(_mm_loadu_pd(pm), conj);
        const __m128d e = _mm_mul_pd(half, _mm_add_pd(zk, czm));
        // -j times the halved difference equals (Zk - conj(Zm)) / 2j, the odd-sample spectrum O of
        // s_split_real.
        const __m128d o = _mm_mul_pd(half, mul_mj(_mm_sub_pd(zk, czm)));
        const double *tw = t.triples + 6 * k;
        // A triple stores T2 before T3, while v_tw expects [T3, T2], hence the swap. The triples
        // are read without a stride, so t must be the table for n.
        const __m128d wo = v_tw<false>(o, _mm_set1_pd(tw[0]), swap1(_mm_loadu_pd(tw + 1)));
        _mm_storeu_pd(pk, _mm_add_pd(e, wo));
        _mm_storeu_pd(pm, _mm_xor_pd(_mm_sub_pd(e, wo), conj));
    }
}

// The ends of the split: bins 0 and n/2 from z[0], bin n/4 from z[n/4].
DSP_INLINE void split_ends(double *d, std::size_t n) {
    // d[2 * h] lies just past the n / 2 input values, so writing it first loses nothing. The pair
    // loops do not touch the elements handled here, so the ends may be done before or after them.
    const std::size_t h = n / 2;
    const double z0r = d[0], z0i = d[1];
    d[2 * h] = z0r - z0i;
    d[2 * h + 1] = 0.0;
    d[0] = z0r + z0i;
    d[1] = 0.0;
    d[2 * (n / 4) + 1] = -d[2 * (n / 4) + 1];
}

// Gives the result of s_merge_real, including the factor of 2 left in the data and the unread
// imaginary parts of bins 0 and n / 2.
void v_merge_real(double *d, std::size_t n, const Twiddles &t) {
    const std::size_t h = n / 2;
    const double x0 = d[0], xh = d[2 * h];
    d[0] = x0 + xh;
    d[1] = x0 - xh;
    const __m128d conj = _mm_set_pd(-0.0, 0.0);
    for (std::size_t k = 1; k < n / 4; ++k) {
        double *pk = d + 2 * k;
        double *pm = d + 2 * (h - k);
        const __m128d xk = _mm_loadu_pd(pk);
        // Flipping the sign bit of the upper lane alone conjugates the value, so cxm is conj(Xm).
        const __m128d cxm = _mm_xor_pd(_mm_loadu_pd(pm), conj);
        const __m128d a = _mm_add_pd(xk, cxm);
        const double *tw = t.triples + 6 * k;
        const __m128d b = v_tw<true>(_mm_sub_pd(xk, cxm), _mm_set1_pd(tw[0]), swap1(_mm_loadu_pd(tw + 1)));
        const __m128d jb = _mm_sub_pd(_mm_setzero_pd(), mul_mj(b));  // j B
        _mm_storeu_pd(pk, _mm_add_pd(a, jb));
        _mm_storeu_pd(pm, _mm_xor_pd(_mm_sub_pd(a, jb), conj));  // conj(A) + j conj(B) = conj(A - jB)
    }
    const std::size_t q = n / 4;
    d[2 * q] *= 2.0;
    d[2 * q + 1] *= -2.0;
}

void v_split_real(double *d, std::size_t n, const Twiddles &t) {
    split_ends(d, n);
    v_split_pairs(d, n, t, 1, n / 4);
}

void v_cmul(double *y, const double *w, std::size_t n) {
    for (std::size_t i = 0; i < n; ++i) {
        const __m128d a = _mm_loadu_pd(y + 2 * i);
        const __m128d b = _mm_loadu_pd(w + 2 * i);
        const __m128d br = _mm_unpacklo_pd(b, b), bi = _mm_unpackhi_pd(b, b);
        // (ar br - ai bi, ai br + ar bi)
        const __m128d t = _mm_mul_pd(swap1(a), bi);
        const __m128d r = _mm_mul_pd(a, br);
        // Negating the low lane of t makes the addition yield ar br - ai bi there, while the high
        // lane still adds ar bi.
        _mm_storeu_pd(y + 2 * i, _mm_add_pd(r, _mm_xor_pd(t, _mm_set_pd(0.0, -0.0))));
    }
}

// ---------------------------------------------------------------- AVX2 + FMA
// Two complex values per register; the L-butterfly loop runs over pairs k, k+1.
#if defined(__GNUC__)
#define DSP_AVX2 __attribute__((target("avx2,fma")))

// Exchanges real and imaginary parts inside each 128-bit half; the two complex values keep their
// places.
DSP_AVX2 DSP_INLINE __m256d swap2(__m256d v) { return _mm256_permute_pd(v, 0x5); }

DSP_AVX2 DSP_INLINE __m256d mul_mj2(__m256d v) {
    return _mm256_xor_pd(swap2(v), _mm256_set_pd(-0.0, 0.0, -0.0, 0.0));
}

// The two-value form of v_tw. The fused multiply-add rounds once where v_tw rounds the product and
// the sum separately, so the last bits can differ between the SSE2 and AVX2 paths.
template <bool Inv>
DSP_AVX2 DSP_INLINE __m256d a_tw(__m256d z, __m256d c, __m256d p) {
    const __m256d sz = swap2(z);
    const __m256d t = _mm256_mul_pd(c, _mm256_add_pd(z, sz));
    if (Inv) p = swap2(p);
    return _mm256_fmadd_pd(sz, p, t);
}

template <bool Inv>
DSP_AVX2 DSP_INLINE void a_lpass(double *x, std::size_t n, const double *tab) {
    const std::size_t q = n / 4;
    double *x0 = x, *x1 = x + 2 * q, *x2 = x + 4 * q, *x3 = x + 6 * q;
    // No tail loop is needed, because n >= 16 makes q a multiple of 4. k stays even, so tab + 8 *
    // k below is the offset v_lpass uses for the same k.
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

// The 256-bit pass serves levels of 16 points and up; the leaves of 8, 4 and 2 points reuse the
// SSE2 code and so leave the same output order.
template <std::size_t N, bool Inv>
DSP_AVX2 DSP_INLINE void a_fixed(double *x, const Twiddles &t) {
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

// Has the size cases and recursion of v_dif. It may run only where cpu_has_avx2 returns true,
// because its whole body is compiled for AVX2 and FMA.
template <bool Inv>
DSP_AVX2 void a_dif(double *x, std::size_t n, const Twiddles &t) {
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

// The transposed pass with the join of v_ljoin written out for two values per register. All four
// operands are loaded before the first store overwrites their places.
template <bool Inv>
DSP_AVX2 DSP_INLINE void a_lpass_t(double *x, std::size_t n, const double *tab) {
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

// Parts first and pass last, as in v_fixed_t, again with the SSE2 leaves at the bottom.
template <std::size_t N, bool Inv>
DSP_AVX2 DSP_INLINE void a_fixed_t(double *x, const Twiddles &t) {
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

// Counterpart of a_dif for bit-reversed input; above 64 points the three parts are finished before
// the joining pass.
template <bool Inv>
DSP_AVX2 void a_dit(double *x, std::size_t n, const Twiddles &t) {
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

DSP_AVX2 void a_cmul(double *y, const double *w, std::size_t n) {
    std::size_t i = 0;
    for (; i + 2 <= n; i += 2) {
        const __m256d a = _mm256_loadu_pd(y + 2 * i);
        const __m256d b = _mm256_loadu_pd(w + 2 * i);
        const __m256d br = _mm256_movedup_pd(b);
        const __m256d bi = _mm256_permute_pd(b, 0xF);
        // fmaddsub subtracts in the even lanes and adds in the odd ones, which gives (ar br - ai
        // bi, ai br + ar bi) for each value without a sign mask.
        _mm256_storeu_pd(y + 2 * i, _mm256_fmaddsub_pd(a, br, _mm256_mul_pd(swap2(a), bi)));
    }
    // An odd n leaves one value, which the 128-bit version finishes.
    if (i < n) v_cmul(y + 2 * i, w + 2 * i, n - i);
}

// Tile swap of the bit reversal with whole rows in registers: row a of a
// tile holds columns 0-3 as two registers (lo: 0, 1; hi: 2, 3), and
// out[r][c] = in[rev2(c)][rev2(r)] is a 4 x 4 transpose of 128-bit elements
// with rows and columns reordered. Destination row r takes column
// s = rev2(r) of the source rows 0, 2 | 1, 3.
struct Tile {
    __m256d lo[4], hi[4];
};

// row counts doubles here, whereas in v_bitrev it counts complex values. Each of the four rows is
// 8 doubles long and starts row doubles after the one before it.
DSP_AVX2 DSP_INLINE Tile a_load_tile(const double *p, std::size_t row, __m256d s) {
    Tile t;
    for (int a = 0; a < 4; ++a) {
        t.lo[a] = _mm256_mul_pd(_mm256_loadu_pd(p + a * row), s);
        t.hi[a] = _mm256_mul_pd(_mm256_loadu_pd(p + a * row + 4), s);
    }
    return t;
}

DSP_AVX2 DSP_INLINE void a_store_tile(double *p, std::size_t row, const Tile &t) {
    // 0x20 joins the low halves of two registers and 0x31 the high halves. Destination row 0 is
    // column 0 of the source rows 0, 2, 1, 3: the first two come from this line and the other two
    // from the next.
    _mm256_storeu_pd(p, _mm256_permute2f128_pd(t.lo[0], t.lo[2], 0x20));  // s = 0
    _mm256_storeu_pd(p + 4, _mm256_permute2f128_pd(t.lo[1], t.lo[3], 0x20));
    _mm256_storeu_pd(p + row, _mm256_permute2f128_pd(t.hi[0], t.hi[2], 0x20));  // s = 2
    _mm256_storeu_pd(p + row + 4, _mm256_permute2f128_pd(t.hi[1], t.hi[3], 0x20));
    _mm256_storeu_pd(p + 2 * row, _mm256_permute2f128_pd(t.lo[0], t.lo[2], 0x31));  // s = 1
    _mm256_storeu_pd(p + 2 * row + 4, _mm256_permute2f128_pd(t.lo[1], t.lo[3], 0x31));
    _mm256_storeu_pd(p + 3 * row, _mm256_permute2f128_pd(t.hi[0], t.hi[2], 0x31));  // s = 3
    _mm256_storeu_pd(p + 3 * row + 4, _mm256_permute2f128_pd(t.hi[1], t.hi[3], 0x31));
}

DSP_AVX2 void a_bitrev(double *x, const Bitrev &b, int width, double scale) {
    if (width != 2 || b.ntiles == 0) {
        v_bitrev(x, b, width, scale);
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
        // The partner is loaded before either store, since each tile is written over the other's
        // source.
        const Tile tq = a_load_tile(q, row, s);
        a_store_tile(q, row, tp);
        a_store_tile(p, row, tq);
    }
}

// Real split two bins at a time: bins k, k+1 ascending and h-k, h-k-1
// descending (lanes exchanged), twiddles from the top-level table of n.
DSP_AVX2 void a_split_real(double *d, std::size_t n, const Twiddles &t) {
    split_ends(d, n);
    const std::size_t q = n / 4, h = n / 2;
    // Level tables begin at 16 points, so shorter lengths take all their twiddles from the
    // triples.
    if (n < 16) {
        v_split_pairs(d, n, t, 1, q);
        return;
    }
    // Bin 1 is done alone so that the loop below starts at the even k = 2, where two neighbouring
    // twiddles begin a group in tab.
    v_split_pairs(d, n, t, 1, 2);
    const double *tab = t.levels + t.level_offset[log2c(n)];
    const __m256d half = _mm256_set1_pd(0.5);
    const __m256d conj = _mm256_set_pd(-0.0, 0.0, -0.0, 0.0);
    std::size_t k = 2;
    for (; k + 1 < q; k += 2) {
        double *pk = d + 2 * k;
        // With n = 32 and k = 2, h is 16 and pm points at bin 13: bins 2 and 3 pair with 14 and
        // 13. The partners run downwards, which is why they are loaded crosswise here and stored
        // crosswise at the end.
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

// Both features are required because DSP_AVX2 lets the compiler use either instruction set in the
// a_ functions; a CPU lacking one of them could not execute them.
bool cpu_has_avx2() {
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx2") && __builtin_cpu_supports("fma");
}
#else
// Without the GNU target attribute the a_ functions are not compiled, so this path must not be
// reported as available.
bool cpu_has_avx2() { return false; }
#endif
#endif  // DSP_FFT_X86

// Prefers AVX2 where it was compiled in and the CPU has it. SSE2 needs no run-time test, since the
// x86 kernels are built only for targets taken to have it.
Path best_path() {
#ifdef DSP_FFT_X86
#if defined(__GNUC__)
    if (cpu_has_avx2()) return Path::Avx2;
#endif
    return Path::Sse2;
#else
    return Path::Scalar;
#endif
}

// Chosen on first use, so that loading the library runs no code.
bool g_path_chosen = false;
// Meaningful only while g_path_chosen is true; the initial value is not a choice.
Path g_chosen = Path::Scalar;

// The CPU is queried only while no choice is stored, that is on first use or after auto_path.
// Otherwise the stored path, detected or forced, is returned.
Path active() {
    if (!g_path_chosen) {
        g_chosen = best_path();
        g_path_chosen = true;
    }
    return g_chosen;
}

}  // namespace

// A path is supported when its kernels are part of this build and, for AVX2, when the running CPU
// also has the instructions.
bool path_supported(Path p) {
    switch (p) {
        case Path::Scalar:
            return true;
        case Path::Sse2:
#ifdef DSP_FFT_X86
            return true;
#else
            return false;
#endif
        case Path::Avx2:
#if defined(DSP_FFT_X86) && defined(__GNUC__)
            return cpu_has_avx2();
#else
            return false;
#endif
    }
    // Reached by a value that matches none of the cases.
    return false;
}

// A refused path leaves the present choice as it was. Setting g_path_chosen keeps active() from
// replacing the forced path by detection.
bool force_path(Path p) {
    if (!path_supported(p)) return false;
    g_chosen = p;
    g_path_chosen = true;
    return true;
}

// Only drops the stored choice, including a forced one; detection waits until the next call that
// needs a path.
void auto_path() { g_path_chosen = false; }

// Goes through active(), so it settles the choice if none has been made yet.
Path current_path() { return active(); }

// x holds t.n complex values in natural order and receives their unscaled transform in
// bit-reversed order. Follow it with bitrev_apply for natural order, or stay in this order for
// cmul and dit.
void dif(double *x, const Twiddles &t, bool inverse) {
    switch (active()) {
#ifdef DSP_FFT_X86
#if defined(__GNUC__)
        case Path::Avx2:
            if (inverse)
                a_dif<true>(x, t.n, t);
            else
                a_dif<false>(x, t.n, t);
            return;
#endif
        case Path::Sse2:
            if (inverse)
                v_dif<true>(x, t.n, t);
            else
                v_dif<false>(x, t.n, t);
            return;
#endif
        // The scalar form serves Path::Scalar, the one path that needs no x86 kernels.
        default:
            if (inverse)
                s_dif<true>(x, t.n, t);
            else
                s_dif<false>(x, t.n, t);
            return;
    }
}

// Expects bit-reversed input and returns natural order, unscaled: a forward dif followed by an
// inverse dit yields t.n times the original values.
void dit(double *x, const Twiddles &t, bool inverse) {
    switch (active()) {
#ifdef DSP_FFT_X86
#if defined(__GNUC__)
        case Path::Avx2:
            if (inverse)
                a_dit<true>(x, t.n, t);
            else
                a_dit<false>(x, t.n, t);
            return;
#endif
        case Path::Sse2:
            if (inverse)
                v_dit<true>(x, t.n, t);
            else
                v_dit<false>(x, t.n, t);
            return;
#endif
        default:
            if (inverse)
                s_dit<true>(x, t.n, t);
            else
                s_dit<false>(x, t.n, t);
            return;
    }
}

// Takes no table, as twiddles_for supplies none below 4 points, and no direction, as both are the
// same for two points.
void dif2(double *x) { s_leaf2(x); }

// x must hold b.n elements of width doubles each. Bit reversal is its own inverse, so a second
// call restores the order, but it also applies scale a second time.
void bitrev_apply(double *x, const Bitrev &b, int width, double scale) {
#ifdef DSP_FFT_X86
#if defined(__GNUC__)
    if (active() == Path::Avx2) {
        a_bitrev(x, b, width, scale);
        return;
    }
#endif
    if (active() != Path::Scalar) {
        v_bitrev(x, b, width, scale);
        return;
    }
#endif
    s_bitrev(x, b, width, scale);
}

// n is the real length and t must be the table for that n, not for the n / 2 complex values d
// holds on entry. d needs room for n + 2 doubles.
void split_real(double *d, std::size_t n, const Twiddles &t) {
#ifdef DSP_FFT_X86
#if defined(__GNUC__)
    if (active() == Path::Avx2) {
        a_split_real(d, n, t);
        return;
    }
#endif
    if (active() != Path::Scalar) {
        v_split_real(d, n, t);
        return;
    }
#endif
    s_split_real(d, n, t);
}

// There is no AVX2 form, so both SIMD paths use v_merge_real. The result is twice the half-length
// spectrum that split_real started from.
void merge_real(double *d, std::size_t n, const Twiddles &t) {
#ifdef DSP_FFT_X86
    if (active() != Path::Scalar) {
        v_merge_real(d, n, t);
        return;
    }
#endif
    s_merge_real(d, n, t);
}

// Overwrites y with the products and only reads w. n counts complex values and need not be a power
// of two; zero leaves y unchanged.
void cmul(double *y, const double *w, std::size_t n) {
    switch (active()) {
#ifdef DSP_FFT_X86
#if defined(__GNUC__)
        case Path::Avx2:
            a_cmul(y, w, n);
            return;
#endif
        case Path::Sse2:
            v_cmul(y, w, n);
            return;
#endif
        default:
            s_cmul(y, w, n);
            return;
    }
}

}  // namespace dsp::detail::fft
