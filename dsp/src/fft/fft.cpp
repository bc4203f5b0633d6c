// FFT and DFT family: power-of-two complex and real FFTs, half-spectrum
// reconstruction, the chirp-z DFT of any length with its cached chirp, and
// the wrappers over caller arrays. Tables are cached per length until
// dsp_free_internal.
#include "dsp/fft.h"

#include <bit>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "core/caches.h"
#include "dsp/elementwise.h"
#include "fft/fft_kernels.h"

namespace dsp::detail::fft {
namespace {

#if defined(__GNUC__)
#define DSP_NOINLINE __attribute__((noinline))
#else
#define DSP_NOINLINE
#endif

constexpr double kPi = 3.14159265358979323846;
// Largest complex length whose 2 * N doubles a vector can own.
constexpr std::int64_t kMaxComplexPoints = std::int64_t{1} << 29;

bool is_pow2(std::int64_t n) { return n > 0 && (n & (n - 1)) == 0; }

// A vector whose samples can be read: a sane count and storage behind it.
bool readable(const dsp_vector *v) {
    return v != nullptr && v->points >= 0 && (v->points == 0 || v->data != nullptr);
}

void invert_delta(dsp_vector *v, double n) { v->delta = v->delta == 0.0 ? DSP_HUGE : 1.0 / (n * v->delta); }

// Power-of-two FFT of n complex points at x without a straight-line entry:
// unscaled split radix, then the bit-reversal reorder with every sample
// multiplied by scale.
DSP_NOINLINE int transform_tables(double *x, std::size_t n, bool inverse, double scale) {
    if (n == 1) {
        if (scale != 1.0) {
            x[0] *= scale;
            x[1] *= scale;
        }
        return 0;
    }
    if (n == 2) {
        // Scale before the butterfly so that two samples near the largest
        // double do not overflow in their sum.
        if (scale != 1.0)
            for (int i = 0; i < 4; ++i) x[i] *= scale;
        dif2(x);
        return 0;
    }
    const Twiddles *t = twiddles_for(n);
    const Bitrev *b = bitrev_for(n);
    if (t == nullptr || b == nullptr) return -1;
    dif(x, *t, inverse);
    bitrev_apply(x, *b, 2, scale);
    return 0;
}

// The power-of-two FFT, natural order, scaled. The short lengths go straight
// to the chosen set's entry for their length: no tables, no reorder pass.
inline int transform(double *x, std::size_t n, bool inverse, double scale) {
    if (n <= 64 && n >= 4) {
        const SmallSet &s = active_kernels().small_by_log2;
        const SmallFn f = (inverse ? s.inv : s.fwd)[std::countr_zero(n)];
        if (f != nullptr) {
            f(x, scale);
            return 0;
        }
    }
    return transform_tables(x, n, inverse, scale);
}

// dspi_fft after its checks: v readable, n = v->points a power of two > 1.
inline int fft_pow2(dsp_vector *v, int n, int inverse) {
    if (n > kMaxComplexPoints) return -1;
    if (v->complex == 0 && dspi_rtoc(v) != 0) return -1;
    const double scale = inverse ? 1.0 : 1.0 / n;
    if (transform(v->data, static_cast<std::size_t>(n), inverse != 0, scale) != 0) return -1;
    invert_delta(v, n);
    return 0;
}

// Keeps the real parts of a complex vector (the vector becomes real).
void keep_real(dsp_vector *v) {
    if (v->complex == 0) return;
    double *d = v->data;
    for (std::int64_t i = 0; i < v->points; ++i) d[i] = d[2 * i];
    v->complex = 0;
}

// The chirp of the arbitrary-length DFT for the last length and direction.
struct ChirpCache {
    dsp_vector w{1.0, nullptr, 0, 0, 0, 0};  // N points: e^{-j pi i^2 / N} (conjugate for inverse)
    dsp_vector h{1.0, nullptr, 0, 0, 0, 0};  // M points: the chirp spectrum
    int n = 0;
    int m = 0;
    bool inverse = false;
    bool valid = false;
};
ChirpCache g_chirp;

void drop_chirp() {
    dsp_destroy(&g_chirp.w);
    dsp_destroy(&g_chirp.h);
    g_chirp.n = 0;
    g_chirp.m = 0;
    g_chirp.valid = false;
}

int build_chirp(int n, int m, bool inverse) {
    ChirpCache &c = g_chirp;
    c.valid = false;
    c.w.points = n;
    c.w.complex = 1;
    c.h.points = m;
    c.h.complex = 1;
    if (dsp_alloc(&c.w) != 0 || dsp_alloc(&c.h) != 0) {
        drop_chirp();
        return -1;
    }
    double *w = c.w.data;
    double *h = c.h.data;
    const double sign = inverse ? 1.0 : -1.0;
    const std::int64_t two_n = 2 * static_cast<std::int64_t>(n);
    std::int64_t sq = 0;  // i^2 mod 2N, kept exact in integers
    for (std::int64_t i = 0; i < n; ++i) {
        if (i > 0) {
            sq += 2 * i - 1;
            if (sq >= two_n) sq %= two_n;
        }
        const double a = kPi * static_cast<double>(sq) / static_cast<double>(n);
        w[2 * i] = std::cos(a);
        w[2 * i + 1] = sign * std::sin(a);
    }
    // The kernel carries the 1/N of the forward direction and the 1/M of the
    // convolution's forward FFT, so the data pass needs no separate scaling.
    const double f = (inverse ? 1.0 : 1.0 / static_cast<double>(n)) / static_cast<double>(m);
    std::memset(h, 0, 2 * static_cast<std::size_t>(m) * sizeof(double));
    h[0] = f;
    for (std::int64_t i = 1; i < n; ++i) {
        const double re = f * w[2 * i], im = -f * w[2 * i + 1];
        h[2 * i] = re;
        h[2 * i + 1] = im;
        h[2 * (m - i)] = re;
        h[2 * (m - i) + 1] = im;
    }
    // The spectrum is kept in the bit-reversed order in which the data's
    // first FFT leaves its result, so neither FFT of the convolution reorders.
    const Twiddles *t = twiddles_for(static_cast<std::size_t>(m));
    if (t == nullptr) {
        drop_chirp();
        return -1;
    }
    dif(h, *t, true);
    c.n = n;
    c.m = m;
    c.inverse = inverse;
    c.valid = true;
    return 0;
}

// Same length, other direction: the chirp is conjugated, the spectrum
// conjugated, index-reversed and rescaled by N (or 1/N), in natural order.
int convert_chirp(bool inverse) {
    ChirpCache &c = g_chirp;
    const std::size_t m = static_cast<std::size_t>(c.m);
    const Bitrev *order = bitrev_for(m);
    if (order == nullptr) return -1;
    double *w = c.w.data;
    for (int i = 0; i < c.n; ++i) w[2 * i + 1] = -w[2 * i + 1];
    double *h = c.h.data;
    bitrev_apply(h, *order, 2, 1.0);
    const double nn = static_cast<double>(c.n);
    auto fix = [&](double &re, double &im) {
        if (inverse) {
            re *= nn;
            im = -im * nn;
        } else {
            re /= nn;
            im = -im / nn;
        }
    };
    fix(h[0], h[1]);
    fix(h[m], h[m + 1]);
    for (std::size_t k = 1; k < m / 2; ++k) {
        double *a = h + 2 * k;
        double *b = h + 2 * (m - k);
        double ar = a[0], ai = a[1], br = b[0], bi = b[1];
        fix(ar, ai);
        fix(br, bi);
        a[0] = br;
        a[1] = bi;
        b[0] = ar;
        b[1] = ai;
    }
    bitrev_apply(h, *order, 2, 1.0);
    c.inverse = inverse;
    return 0;
}

int chirp_for(int n, int m, bool inverse) {
    if (g_chirp.valid && g_chirp.n == n) {
        if (g_chirp.inverse != inverse && convert_chirp(inverse) != 0) {
            drop_chirp();
            return -1;
        }
        return 0;
    }
    return build_chirp(n, m, inverse);
}

// Padded length of the chirp-z convolution: the smallest power of two not
// below 2N - 2, from the logarithm as the original design computes it.
std::int64_t chirp_length(int n) {
    const int k = static_cast<int>(std::log(static_cast<double>(n) - 1.5) * -1.4426950408889634);
    return std::int64_t{1} << (2 - k);
}

// Out of line, so that the power-of-two path of dspi_dft keeps a short
// prologue instead of the chirp's spills.
DSP_NOINLINE int chirp_dft(dsp_vector *v, bool inverse) {
    const int n = v->points;
    const std::int64_t m = chirp_length(n);
    if (m > kMaxComplexPoints) return -1;
    if (chirp_for(n, static_cast<int>(m), inverse) != 0) return -1;
    const int was_complex = v->complex != 0 ? 1 : 0;
    v->points = static_cast<int>(m);
    v->complex = 1;
    if (dsp_realloc(v, n, was_complex) != 0) return -1;
    double *x = v->data;
    if (!was_complex) {
        for (std::int64_t i = n - 1; i >= 0; --i) {
            x[2 * i + 1] = 0.0;
            x[2 * i] = x[i];
        }
    }
    const std::size_t mm = static_cast<std::size_t>(m);
    cmul(x, g_chirp.w.data, static_cast<std::size_t>(n));
    std::memset(x + 2 * static_cast<std::size_t>(n), 0,
                2 * (mm - static_cast<std::size_t>(n)) * sizeof(double));
    const Twiddles *t = twiddles_for(mm);
    if (t == nullptr) return -1;
    dif(x, *t, true);  // unscaled inverse FFT, bit-reversed like the cached spectrum
    cmul(x, g_chirp.h.data, mm);
    dit(x, *t, false);  // forward FFT back to natural order; 1/M is in the spectrum
    v->points = n;
    cmul(x, g_chirp.w.data, static_cast<std::size_t>(n));
    invert_delta(v, n);
    return 0;
}

}  // namespace
}  // namespace dsp::detail::fft

namespace dsp::detail {

int release_chirp_cache() {
    fft::drop_chirp();
    return 0;
}

}  // namespace dsp::detail

using namespace dsp::detail::fft;

extern "C" {

DSP_API int dspi_fft(dsp_vector *v, int inverse) {
    if (!readable(v)) return -1;
    const int n = v->points;
    if (!is_pow2(n)) return -1;
    if (n == 1) {
        invert_delta(v, 1.0);
        return 0;
    }
    return fft_pow2(v, n, inverse);
}

DSP_API int dspi_rfft(dsp_vector *v) {
    if (!readable(v) || v->complex != 0) return -1;
    const int n = v->points;
    if (!is_pow2(n)) return -1;
    if (n == 1) {
        invert_delta(v, 1.0);
        return 0;
    }
    if (n > kMaxComplexPoints) return -1;
    // Room for n complex points; the n real samples stay at the front and are
    // read as n/2 complex values x[2i] + j x[2i+1].
    v->complex = 1;
    // dsp_realloc returns at once when the room is there; the test here
    // spares the call on every transform of a vector that already has it.
    if (v->allocated < 2 * static_cast<std::int64_t>(n) && dsp_realloc(v, n, 0) != 0) return -1;
    double *d = v->data;
    if (n == 2) {
        const double x0 = d[0], x1 = d[1];
        d[0] = 0.5 * (x0 + x1);
        d[1] = 0.0;
        d[2] = 0.5 * (x0 - x1);
        d[3] = 0.0;
    } else {
        const std::size_t un = static_cast<std::size_t>(n);
        const Kernels &k = active_kernels();
        const SmallFn whole = un <= 64 ? k.small_by_log2.real[std::countr_zero(un)] : nullptr;
        if (whole != nullptr) {
            whole(d, 1.0 / n);  // transform and split in one straight-line kernel
        } else {
            const Twiddles *t = twiddles_for(un);
            if (t == nullptr) return -1;
            if (transform(d, un / 2, false, 1.0 / n) != 0) return -1;
            k.split_real(d, un, *t);
        }
        v->points = n / 2 + 1;
    }
    invert_delta(v, n);
    return 0;
}

DSP_API int dspi_orecon(dsp_vector *v, int odd) {
    if (!readable(v)) return -1;
    const int a = v->points;
    if (a < 2 || (odd == 0 && a < 3)) return 0;
    const std::int64_t n64 =
        odd != 0 ? 2 * static_cast<std::int64_t>(a) - 1 : 2 * (static_cast<std::int64_t>(a) - 1);
    if (n64 > INT32_MAX) return -1;
    const int n = static_cast<int>(n64);
    v->points = n;
    if (dsp_realloc(v, a, v->complex) != 0) return -1;
    double *d = v->data;
    if (v->complex != 0) {
        for (std::int64_t k = a; k < n; ++k) {
            d[2 * k] = d[2 * (n - k)];
            d[2 * k + 1] = -d[2 * (n - k) + 1];
        }
    } else {
        for (std::int64_t k = a; k < n; ++k) d[k] = d[n - k];
    }
    return 0;
}

DSP_API int dspi_recon(dsp_vector *v) { return dspi_orecon(v, 0); }

DSP_API int dspi_irfft(dsp_vector *v) {
    if (!readable(v)) return -1;
    const std::int64_t n64 = 2 * (static_cast<std::int64_t>(v->points) - 1);
    if (v->complex == 0 || n64 < 4) {
        // Real input, or too short to pack: the full reconstruction.
        if (dspi_orecon(v, 0) != 0) return -1;
        if (dspi_fft(v, 1) != 0) return -1;
        keep_real(v);
        return 0;
    }
    if (!is_pow2(n64) || n64 > kMaxComplexPoints) return -1;
    // The n real samples come out of an inverse FFT of n/2 points, as the
    // interleaved parts of z[i] = x[2i] + j x[2i+1]; the half spectrum's
    // n + 2 doubles are enough room.
    const std::size_t n = static_cast<std::size_t>(n64);
    const Twiddles *t = twiddles_for(n);
    if (t == nullptr) return -1;
    active_kernels().merge_real(v->data, n, *t);
    if (transform(v->data, n / 2, true, 1.0) != 0) return -1;
    v->points = static_cast<int>(n);
    v->complex = 0;
    invert_delta(v, static_cast<double>(n));
    return 0;
}

DSP_API int dspi_dft(dsp_vector *v, int inverse) {
    if (!readable(v)) return -1;
    const int n = v->points;
    if (n <= 1) {
        invert_delta(v, 1.0);
        return 0;
    }
    if (is_pow2(n)) return fft_pow2(v, n, inverse);  // dspi_fft without its checks again
    return chirp_dft(v, inverse != 0);
}

DSP_API int dspi_rdft(dsp_vector *v) {
    if (!readable(v) || v->complex != 0) return -1;
    const int n = v->points;
    if (is_pow2(n)) return dspi_rfft(v);
    if (dspi_dft(v, 0) != 0) return -1;
    if (n > 1) {
        // A real sequence has real bins 0 and (even N) N/2; the chirp leaves
        // rounding noise there.
        v->points = n / 2 + 1;
        v->data[1] = 0.0;
        if (n % 2 == 0) v->data[2 * (n / 2) + 1] = 0.0;
    }
    return 0;
}

DSP_API int dspi_irdft(dsp_vector *v, int odd) {
    if (!readable(v)) return -1;
    const std::int64_t full = 2 * static_cast<std::int64_t>(v->points) - 2;
    if (odd == 0 && is_pow2(full)) return dspi_irfft(v);
    if (dspi_orecon(v, odd) != 0) return -1;
    if (dspi_dft(v, 1) != 0) return -1;
    keep_real(v);
    return 0;
}

static int bitrev_common(dsp_vector *v, bool scaled) {
    if (!readable(v)) return -1;
    const int n = v->points;
    if (!is_pow2(n)) return -1;
    if (n == 1) {
        return 0;  // the one sample maps onto itself and 1/1 changes nothing
    }
    const Bitrev *b = bitrev_for(static_cast<std::size_t>(n));
    if (b == nullptr) return -1;
    bitrev_apply(v->data, *b, v->complex != 0 ? 2 : 1, scaled ? 1.0 / n : 1.0);
    return 0;
}

DSP_API int dspi_bitrev(dsp_vector *v) { return bitrev_common(v, false); }

DSP_API int dspi_bitrev_scale(dsp_vector *v) { return bitrev_common(v, true); }

DSP_API int cf_dspi_fft(double *array, int points, int complex_data, int inverse) {
    if (array == nullptr) return -1;
    dsp_vector v{1.0, array, 0, points, complex_data != 0 ? 1 : 0, 0};
    const int r = dspi_fft(&v, inverse);
    // A real array moved into storage of the vector's own; drop it, the
    // caller's array stays as it was.
    dsp_destroy(&v);
    return r;
}

}  // extern "C"
