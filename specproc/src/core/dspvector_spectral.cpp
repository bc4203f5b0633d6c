// The wrapper's transforms and the rearrangements around them: frequency
// shift, half swap and zero padding.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "core/dspvector.h"
#include "dsp/elementwise.h"
#include "dsp/fft.h"

#if defined(__GNUC__) && (defined(__x86_64__) || defined(__i386__))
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

// out[k] = in[k] · f[k / W] for the n·W doubles of n elements of width W
// (both parts of a complex element take the same factor). out may lie below
// in within the same block (a shift towards the start): two elements are
// read before they are written, which lets the pair go through one vector.
template <int W>
[[gnu::always_inline]] inline void windowedMove(double *out, const double *in, const double *__restrict f,
                                                std::int64_t n) {
    std::int64_t i = 0;
    for (; i + 2 <= n; i += 2) {
        double x[2 * W];
        for (int j = 0; j < 2 * W; ++j) x[j] = in[W * i + j];
        for (int j = 0; j < 2 * W; ++j) out[W * i + j] = x[j] * f[i + j / W];
    }
    if (i < n) {
        for (int j = 0; j < W; ++j) out[W * i + j] = in[W * i + j] * f[i];
    }
}

#if defined(__GNUC__) && (defined(__x86_64__) || defined(__i386__))
#define SPECPROC_WINDOW_AVX2 1
// windowedMove four elements at a time in 256-bit vectors: plain products, no
// FMA, so the results are those of the loop above. Each group of four is
// loaded in full before it is stored, which keeps the downward shift safe.
template <int W>
__attribute__((target("avx2"))) void windowedMoveAvx2(double *out, const double *in, const double *f,
                                                      std::int64_t n) {
    std::int64_t i = 0;
    for (; i + 4 <= n; i += 4) {
        if constexpr (W == 2) {
            const __m256d a = _mm256_loadu_pd(in + 2 * i);
            const __m256d b = _mm256_loadu_pd(in + 2 * i + 4);
            const __m256d g = _mm256_loadu_pd(f + i);
            // (f0 f0 f1 f1) and (f2 f2 f3 f3)
            const __m256d lo = _mm256_permute4x64_pd(g, 0x50);
            const __m256d hi = _mm256_permute4x64_pd(g, 0xfa);
            _mm256_storeu_pd(out + 2 * i, _mm256_mul_pd(a, lo));
            _mm256_storeu_pd(out + 2 * i + 4, _mm256_mul_pd(b, hi));
        } else {
            const __m256d a = _mm256_loadu_pd(in + i);
            _mm256_storeu_pd(out + i, _mm256_mul_pd(a, _mm256_loadu_pd(f + i)));
        }
    }
    for (; i < n; ++i) {
        for (int j = 0; j < W; ++j) out[W * i + j] = in[W * i + j] * f[i];
    }
}
bool hasAvx2() {
    static const bool has = __builtin_cpu_supports("avx2");
    return has;
}
#endif

// Below this many elements the vector loop's set-up costs more than it saves.
constexpr std::int64_t kWideFrom = 32;

template <int W>
[[gnu::always_inline]] inline void moveWindowed(double *out, const double *in, const double *f,
                                                std::int64_t n) {
#if defined(SPECPROC_WINDOW_AVX2)
    if (n >= kWideFrom && hasAvx2()) {
        windowedMoveAvx2<W>(out, in, f, n);
        return;
    }
#endif
    windowedMove<W>(out, in, f, n);
}

// The windowed samples of d (m elements of width W) moved to their places in
// the zero-padded, half-swapped n elements; see zeroPadSwapped for the layout.
// held, when given, takes the wrapped head first (it would overwrite samples
// not yet moved).
template <int W>
[[gnu::always_inline]] inline void placeWindowed(double *d, const double *f, std::int64_t m, std::int64_t n,
                                                 std::int64_t s, double *held) {
    double *head = held != nullptr ? held : d + (n - s) * W;
    moveWindowed<W>(head, d, f, s);
    moveWindowed<W>(d, d + s * W, f + s, m - s);
    std::fill(d + (m - s) * W, d + (n - s) * W, 0.0);
    if (held != nullptr) std::memcpy(d + (n - s) * W, held, static_cast<std::size_t>(s * W) * sizeof(double));
}

}  // namespace

int DspVector::windowPadSwapped(DspVector &window, std::int32_t length) {
    dsp_vector &v = storage_->vec;
    const dsp_vector &f = window.storage_->vec;
    const std::int64_t m = v.points, n = length;
    // Every sample takes a factor of a separate real window, and the head
    // fits the stack buffer when it must wait there; else the plain route.
    constexpr std::int64_t kHeld = 1024;
    const std::int64_t front = (n - m) / 2;
    const std::int64_t s = (n + 1) / 2 - front;
    const std::int64_t w = v.complex != 0 ? 2 : 1;
    const bool overlaps = n - s < m;
    if (hasView() || window.hasView() || window.storage_ == storage_ || f.complex != 0 || f.data == nullptr ||
        f.points < m || v.data == nullptr || m <= 0 || m >= n || (overlaps && s * w > kHeld)) {
        multiply(window);
        if (points() >= length) {
            swapHalves();
            return 0;
        }
        return zeroPadSwapped(length);
    }
    const bool cplx = v.complex != 0;
    if (v.allocated < n * w) {
        reserve(length, cplx, true);
        if (v.allocated < n * w) {
            v.points = 0;
            return -1;
        }
    }
    double held[kHeld];
    double *d = v.data;
    if (cplx) {
        placeWindowed<2>(d, f.data, m, n, s, overlaps ? held : nullptr);
    } else {
        placeWindowed<1>(d, f.data, m, n, s, overlaps ? held : nullptr);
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
