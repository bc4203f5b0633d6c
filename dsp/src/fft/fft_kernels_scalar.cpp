// Portable scalar kernels of the power-of-two FFT: a recursive (depth-first,
// so cache-friendly) split-radix decimation in frequency with L-shaped
// butterflies, and its transpose. The reference the SIMD kernels agree with
// to rounding, and the kernel set of machines without them.
//
// Twiddle products use the three-multiplication form of the table triples:
// for z * (c - js) with t = c (zr + zi): re = t + zi (s - c), im = t - zr (c + s);
// the inverse (c + js) exchanges the two combined operands.
#include <cstddef>
#include <cstdint>

#include "fft/fft_kernels.h"
#include "fft/fft_kernels_common.h"
#include "fft/fft_kernels_sets.h"
#include "fft/fft_kernels_small.h"

namespace dsp::detail::fft {
namespace {

template <bool Inv>
DSP_INLINE void tw3(double &zr, double &zi, const double *e) {
    const double t = e[0] * (zr + zi);
    const double re = t + zi * (Inv ? e[1] : e[2]);
    const double im = t + zr * (Inv ? e[2] : e[1]);
    zr = re;
    zi = im;
}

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
    const double ur = a[0] - c[0], ui = a[1] - c[1];
    const double vr = b[0] - d[0], vi = b[1] - d[1];
    a[0] += c[0];
    a[1] += c[1];
    b[0] += d[0];
    b[1] += d[1];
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
    const std::size_t stride = t.n / n;
    double *x0 = x, *x1 = x + 2 * q, *x2 = x + 4 * q, *x3 = x + 6 * q;
    for (std::size_t k = 0; k < q; ++k) {
        double z1r, z1i, z3r, z3i;
        s_lsplit<Inv>(x0 + 2 * k, x1 + 2 * k, x2 + 2 * k, x3 + 2 * k, z1r, z1i, z3r, z3i);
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

template <bool Inv>
DSP_INLINE void s_leaf4t(double *x) {
    s_leaf2(x);
    s_ljoin<Inv>(x, x + 2, x + 4, x + 6, x[4], x[5], x[6], x[7]);
}

template <bool Inv>
DSP_INLINE void s_leaf8t(double *x) {
    s_leaf4t<Inv>(x);
    s_leaf2(x + 8);
    s_leaf2(x + 12);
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

void s_split_real(double *d, std::size_t n, const Twiddles &t) {
    const std::size_t h = n / 2;
    const double z0r = d[0], z0i = d[1];
    d[2 * h] = z0r - z0i;
    d[2 * h + 1] = 0.0;
    d[0] = z0r + z0i;
    d[1] = 0.0;
    for (std::size_t k = 1; k < n / 4; ++k) {
        double *zk = d + 2 * k;
        double *zm = d + 2 * (h - k);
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
    d[2 * (n / 4) + 1] = -d[2 * (n / 4) + 1];
}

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
    const std::size_t q = n / 4;
    d[2 * q] *= 2.0;
    d[2 * q + 1] *= -2.0;
}

void s_cmul(double *y, const double *w, std::size_t n) {
    for (std::size_t i = 0; i < n; ++i) {
        const double yr = y[2 * i], yi = y[2 * i + 1];
        const double wr = w[2 * i], wi = w[2 * i + 1];
        y[2 * i] = yr * wr - yi * wi;
        y[2 * i + 1] = yr * wi + yi * wr;
    }
}

void s_dif_any(double *x, const Twiddles &t, bool inverse) {
    if (inverse)
        s_dif<true>(x, t.n, t);
    else
        s_dif<false>(x, t.n, t);
}

void s_dit_any(double *x, const Twiddles &t, bool inverse) {
    if (inverse)
        s_dit<true>(x, t.n, t);
    else
        s_dit<false>(x, t.n, t);
}

// Complex operations of the straight-line small transforms. From 32 points
// on the table-driven network with its three-multiplication products
// measured faster here, so those lengths stay there.
struct ScalarOps {
    struct V {
        double r, i;
    };
    static V load(const double *p) { return {p[0], p[1]}; }
    static void store(double *p, V a) {
        p[0] = a.r;
        p[1] = a.i;
    }
    static V add(V a, V b) { return {a.r + b.r, a.i + b.i}; }
    static V sub(V a, V b) { return {a.r - b.r, a.i - b.i}; }
    static V mj(V a) { return {a.i, -a.r}; }
    static V pj(V a) { return {-a.i, a.r}; }
    static V mulr(V a, double r) { return {a.r * r, a.i * r}; }
    static V conj(V a) { return {a.r, -a.i}; }
    static V cmul(V a, double c, double s) { return {a.r * c - a.i * s, a.r * s + a.i * c}; }
};

// The longest length the straight-line transforms take in this set.
constexpr int kSmallMax = 16;

constexpr Kernels kScalar = {"scalar",     s_dif_any,
                             s_dit_any,    s_bitrev,
                             s_split_real, s_merge_real,
                             s_cmul,       sm_small<ScalarOps, kSmallMax>,
                             kSmallMax,    sm_set<ScalarOps, kSmallMax>()};

}  // namespace

const Kernels &scalar_kernels() { return kScalar; }

void dif2(double *x) { s_leaf2(x); }

}  // namespace dsp::detail::fft
