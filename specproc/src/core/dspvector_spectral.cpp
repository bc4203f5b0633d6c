// The wrapper's transforms and the rearrangements around them: frequency
// shift, half swap and zero padding.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "core/cpu.h"
#include "core/dspvector.h"
#include "dsp/elementwise.h"
#include "dsp/fft.h"

#if defined(SPECPROC_X86_TARGETS)
#include <immintrin.h>
#endif

namespace specproc {

namespace {

constexpr double kTwoPi = 6.283185307179586;

}  // namespace

int DspVector::frequencyShift(double cyclesPerSample) {
    if (!isComplex()) {
        const int status = toComplex();
        if (status != 0) return status;
    }
    clearView();
    dsp_vector &v = storage_->vec;
    const double step = kTwoPi * cyclesPerSample;
    double phi = 0.0;
    for (std::int64_t i = 0; i < v.points; ++i, phi += step) {
        const double c = std::cos(phi), s = std::sin(phi);
        const double re = v.data[2 * i], im = v.data[2 * i + 1];
        v.data[2 * i] = re * c - im * s;
        v.data[2 * i + 1] = re * s + im * c;
    }
    return 0;
}

void DspVector::swapHalves() {
    clearView();
    // A left rotation by ceil(n/2) whole elements.
    (void)callDsp([](dsp_vector *v) { return dspi_swap_halves(v); });
    AxisAttributes &a = storage_->attributes;
    const std::int64_t n = storage_->vec.points;
    a.xStart = a.xStart == 0.0 ? -static_cast<double>(n / 2) * a.xStep : 0.0;
}

int DspVector::zeroPad(std::int32_t length, int mode) {
    clearView();
    dsp_vector &v = storage_->vec;
    if (v.points >= length) return 0;
    if (mode == 0) {
        const bool cplx = v.complex != 0;
        const std::int32_t old = v.points;
        reserve(length, cplx, true);
        if (v.allocated < VectorStorage::doublesFor(length, cplx)) {
            v.points = 0;
            return -1;
        }
        const int w = cplx ? 2 : 1;
        const std::int64_t front = (static_cast<std::int64_t>(length) - old) / 2;
        double *d = v.data;
        std::memmove(d + front * w, d, static_cast<std::size_t>(old) * w * sizeof(double));
        std::fill(d, d + front * w, 0.0);
        std::fill(d + (front + old) * w, d + static_cast<std::int64_t>(length) * w, 0.0);
        v.points = length;
        return 0;
    }
    if (mode == 2) return callDsp([length](dsp_vector *r) { return dspi_zpad(r, length); });
    return 0;
}

int DspVector::zeroPadSwapped(std::int32_t length) {
    clearView();
    dsp_vector &v = storage_->vec;
    const std::int64_t m = v.points, n = length;
    if (m >= n || m <= 0) {
        const int status = zeroPad(length, 0);
        if (status == 0) swapHalves();
        return status;
    }
    // Sample i lands at (front + i - ceil(n/2)) mod n: the first s samples
    // wrap to the end, the rest start the vector, zeros fill the middle.
    const std::int64_t front = (n - m) / 2;
    const std::int64_t s = (n + 1) / 2 - front;
    const bool cplx = v.complex != 0;
    const std::int64_t w = cplx ? 2 : 1;
    // A wrapped head that would overwrite samples not yet moved goes through
    // a small buffer on the stack; a long one takes the two-step route.
    constexpr std::int64_t kHeld = 1024;
    const bool overlaps = n - s < m;
    if (overlaps && s * w > kHeld) {
        const int status = zeroPad(length, 0);
        if (status == 0) swapHalves();
        return status;
    }
    reserve(length, cplx, true);
    if (v.allocated < VectorStorage::doublesFor(length, cplx)) {
        v.points = 0;
        return -1;
    }
    double *d = v.data;
    const std::size_t headBytes = static_cast<std::size_t>(s * w) * sizeof(double);
    if (overlaps) {
        double held[kHeld];
        std::memcpy(held, d, headBytes);
        std::memmove(d, d + s * w, static_cast<std::size_t>((m - s) * w) * sizeof(double));
        std::memcpy(d + (n - s) * w, held, headBytes);
    } else {
        std::memcpy(d + (n - s) * w, d, headBytes);
        std::memmove(d, d + s * w, static_cast<std::size_t>((m - s) * w) * sizeof(double));
    }
    std::fill(d + (m - s) * w, d + (n - s) * w, 0.0);
    v.points = length;
    AxisAttributes &a = storage_->attributes;
    a.xStart = a.xStart == 0.0 ? -static_cast<double>(n / 2) * a.xStep : 0.0;
    return 0;
}

namespace {

// The windowed samples of d (m elements of width W) moved in place to their
// spots in the zero-padded, half-swapped n elements (layout as in
// zeroPadSwapped): head [0, s) to [n - s, n), tail [s, m) to [0, t), zeros
// between. The last e = s - t head elements go first, to [n - e, n) past every
// sample; then head element k and tail element k move together from the top
// down, so each store lands on a place already read. Needs n >= 2s.
template <int W>
void placeWindowed(double *d, const double *f, std::int64_t m, std::int64_t n, std::int64_t s) {
    const std::int64_t t = m - s;
    for (std::int64_t k = t; k < s; ++k) {
        for (int j = 0; j < W; ++j) d[W * (n - s + k) + j] = d[W * k + j] * f[k];
    }
    for (std::int64_t k = t; k-- > 0;) {
        double h[W], u[W];
        for (int j = 0; j < W; ++j) {
            h[j] = d[W * k + j];
            u[j] = d[W * (s + k) + j];
        }
        for (int j = 0; j < W; ++j) {
            d[W * k + j] = u[j] * f[s + k];
            d[W * (n - s + k) + j] = h[j] * f[k];
        }
    }
    std::fill(d + t * W, d + (n - s) * W, 0.0);
}

#if defined(SPECPROC_X86_TARGETS)
#define SPECPROC_WINDOW_AVX2 1
// factors (f0 f0 f1 f1) and (f2 f2 f3 f3) for four complex elements, or the
// four factors as they are for real ones.
template <int W>
__attribute__((target("avx2"))) inline void spread4(const double *f, __m256d &lo, __m256d &hi) {
    const __m256d g = _mm256_loadu_pd(f);
    if constexpr (W == 2) {
        lo = _mm256_permute4x64_pd(g, 0x50);
        hi = _mm256_permute4x64_pd(g, 0xfa);
    } else {
        lo = g;
        hi = g;
    }
}

// placeWindowed four pairs at a time in 256-bit vectors, the rest in halves
// and quarters of them: plain products, no FMA, so the results are those of
// the loop above. Every pair is loaded in full before it is stored.
template <int W>
__attribute__((target("avx2"))) void placeWindowedAvx2(double *d, const double *f, std::int64_t m,
                                                       std::int64_t n, std::int64_t s) {
    const std::int64_t t = m - s;
    double *top = d + (n - s) * W;
    // The zero, one or two head elements without a partner (the break tells
    // the compiler so, which spares the set-up of a vectorised loop).
    for (std::int64_t k = t; k < s; ++k) {
        if constexpr (W == 2) {
            _mm_storeu_pd(top + 2 * k, _mm_mul_pd(_mm_loadu_pd(d + 2 * k), _mm_set1_pd(f[k])));
        } else {
            top[k] = d[k] * f[k];
        }
        if (k == t + 1) break;
    }
    const double *tail = d + s * W;
    const double *ft = f + s;
    std::int64_t k = t;
    for (; k >= 4; k -= 4) {
        const std::int64_t b = k - 4;
        __m256d fh0, fh1, fu0, fu1;
        spread4<W>(f + b, fh0, fh1);
        spread4<W>(ft + b, fu0, fu1);
        if constexpr (W == 2) {
            const __m256d h0 = _mm256_loadu_pd(d + 2 * b), h1 = _mm256_loadu_pd(d + 2 * b + 4);
            const __m256d u0 = _mm256_loadu_pd(tail + 2 * b), u1 = _mm256_loadu_pd(tail + 2 * b + 4);
            _mm256_storeu_pd(d + 2 * b, _mm256_mul_pd(u0, fu0));
            _mm256_storeu_pd(d + 2 * b + 4, _mm256_mul_pd(u1, fu1));
            _mm256_storeu_pd(top + 2 * b, _mm256_mul_pd(h0, fh0));
            _mm256_storeu_pd(top + 2 * b + 4, _mm256_mul_pd(h1, fh1));
        } else {
            const __m256d h = _mm256_loadu_pd(d + b), u = _mm256_loadu_pd(tail + b);
            _mm256_storeu_pd(d + b, _mm256_mul_pd(u, fu0));
            _mm256_storeu_pd(top + b, _mm256_mul_pd(h, fh0));
        }
    }
    if (k >= 2) {
        k -= 2;
        if constexpr (W == 2) {
            const __m256d fh = _mm256_permute4x64_pd(_mm256_castpd128_pd256(_mm_loadu_pd(f + k)), 0x50);
            const __m256d fu = _mm256_permute4x64_pd(_mm256_castpd128_pd256(_mm_loadu_pd(ft + k)), 0x50);
            const __m256d h = _mm256_loadu_pd(d + 2 * k), u = _mm256_loadu_pd(tail + 2 * k);
            _mm256_storeu_pd(d + 2 * k, _mm256_mul_pd(u, fu));
            _mm256_storeu_pd(top + 2 * k, _mm256_mul_pd(h, fh));
        } else {
            const __m128d h = _mm_loadu_pd(d + k), u = _mm_loadu_pd(tail + k);
            _mm_storeu_pd(d + k, _mm_mul_pd(u, _mm_loadu_pd(ft + k)));
            _mm_storeu_pd(top + k, _mm_mul_pd(h, _mm_loadu_pd(f + k)));
        }
    }
    if (k == 1) {
        if constexpr (W == 2) {
            const __m128d h = _mm_loadu_pd(d), u = _mm_loadu_pd(tail);
            _mm_storeu_pd(d, _mm_mul_pd(u, _mm_set1_pd(ft[0])));
            _mm_storeu_pd(top, _mm_mul_pd(h, _mm_set1_pd(f[0])));
        } else {
            const double h = d[0];
            d[0] = tail[0] * ft[0];
            top[0] = h * f[0];
        }
    }
    // The zeros in whole vectors, the last one overlapping its neighbour.
    double *z = d + t * W;
    const std::int64_t zn = (n - m) * W;
    if (zn >= 4) {
        const __m256d zero = _mm256_setzero_pd();
        std::int64_t i = 0;
        for (; i + 8 <= zn; i += 8) {
            _mm256_storeu_pd(z + i, zero);
            _mm256_storeu_pd(z + i + 4, zero);
        }
        if (i + 4 <= zn) _mm256_storeu_pd(z + i, zero);
        _mm256_storeu_pd(z + zn - 4, zero);
    } else {
        for (std::int64_t i = 0; i < zn; ++i) z[i] = 0.0;
    }
}
#endif

template <int W>
[[gnu::always_inline]] inline void placeWindowedBest(double *d, const double *f, std::int64_t m,
                                                     std::int64_t n, std::int64_t s) {
#if defined(SPECPROC_WINDOW_AVX2)
    if (hasAvx2()) {
        placeWindowedAvx2<W>(d, f, m, n, s);
        return;
    }
#endif
    placeWindowed<W>(d, f, m, n, s);
}

}  // namespace

int DspVector::windowPadSwapped(DspVector &window, std::int32_t length) {
    dsp_vector &v = storage_->vec;
    const dsp_vector &f = window.storage_->vec;
    const std::int64_t m = v.points, n = length;
    const std::int64_t front = (n - m) / 2;
    const std::int64_t s = (n + 1) / 2 - front;
    // Every sample takes a factor of a separate real window, and the pairs
    // can move in place (all but an odd length one longer than the record);
    // else the plain route.
    if (hasView() || window.hasView() || window.storage_ == storage_ || f.complex != 0 || f.data == nullptr ||
        f.points < m || v.data == nullptr || m <= 0 || m >= n || 2 * s > n) {
        multiply(window);
        if (points() >= length) {
            swapHalves();
            return 0;
        }
        return zeroPadSwapped(length);
    }
    const bool cplx = v.complex != 0;
    const std::int64_t w = cplx ? 2 : 1;
    if (v.allocated < n * w) {
        reserve(length, cplx, true);
        if (v.allocated < n * w) {
            v.points = 0;
            return -1;
        }
    }
    double *d = v.data;
    if (cplx) {
        placeWindowedBest<2>(d, f.data, m, n, s);
    } else {
        placeWindowedBest<1>(d, f.data, m, n, s);
    }
    v.points = length;
    AxisAttributes &a = storage_->attributes;
    a.xStart = a.xStart == 0.0 ? -static_cast<double>(n / 2) * a.xStep : 0.0;
    return 0;
}

int DspVector::forwardTransform() {
    clearView();
    int status;
    if (isComplex()) {
        status = callDsp([](dsp_vector *v) { return dspi_dft(v, 0); });
    } else {
        status = callDsp([](dsp_vector *v) { return dspi_rdft(v); });
        if (status == 0) status = callDsp([](dsp_vector *v) { return dspi_orecon(v, 0); });
    }
    AxisAttributes &a = storage_->attributes;
    a.xStart = 0.0;
    a.xUnit = a.xUnit == units::kXTime ? units::kXFrequency : units::kXOther;
    return status;
}

int DspVector::realTransform(int keepLast) {
    clearView();
    if (isComplex()) return 0;
    const int status = callDsp([](dsp_vector *v) { return dspi_rdft(v); });
    if (keepLast == 0 && storage_->vec.points > 0) --storage_->vec.points;
    return status;
}

int DspVector::inverseTransform() {
    clearView();
    return callDsp([](dsp_vector *v) { return dspi_dft(v, 1); });
}

int DspVector::inverseRealTransform(int enable) {
    clearView();
    if (!isComplex() || enable == 0) return 0;
    return callDsp([](dsp_vector *v) { return dspi_irdft(v, 0); });
}

}  // namespace specproc
