// FFT overlap-save path of the FIR filter for long real filters.
#include <algorithm>
#include <cstdint>
#include <cstring>

#include "dsp/fft.h"
#include "fir_internal.h"

namespace dsp::detail {

namespace {

// The FFT length the cached taps spectrum was built for.
int g_spectrum_length = 0;

// FFT length: a power of two giving each transform several filter lengths of
// new outputs, but no longer than the block needs.
int fft_length(int m, int n) {
    const std::int64_t run = static_cast<std::int64_t>(m) - 1 + n;
    const std::int64_t want = std::max<std::int64_t>(2 * static_cast<std::int64_t>(m),
                                                     std::min<std::int64_t>(8 * static_cast<std::int64_t>(m), run));
    std::int64_t l = 2;
    while (l < want) l <<= 1;
    return l > (1 << 28) ? 0 : static_cast<int>(l);
}

// Builds the taps' spectrum for length l, scaled by l so that the unscaled
// inverse of a product gives the circular convolution. Kept while the taps
// and the length stay the same.
int taps_spectrum(const dsp_vector &h, int l, dsp_vector &spec, dsp_vector &key) {
    const int m = h.points;
    const std::size_t bytes = static_cast<std::size_t>(m) * sizeof(double);
    if (spec.complex != 0 && spec.points == l / 2 + 1 && key.points == m && g_spectrum_length == l &&
        std::memcmp(key.data, h.data, bytes) == 0)
        return 0;
    key.points = 0;  // invalid until rebuilt
    spec.points = l;
    spec.complex = 0;
    spec.delta = 1.0;
    if (dsp_alloc(&spec) != 0) return -1;
    std::memcpy(spec.data, h.data, bytes);
    std::fill(spec.data + m, spec.data + l, 0.0);
    if (dspi_rfft(&spec) != 0) return -1;
    for (int i = 0; i < 2 * spec.points; ++i) spec.data[i] *= l;
    key.points = m;
    key.complex = 0;
    if (dsp_alloc(&key) != 0) {
        key.points = 0;
        return -1;
    }
    std::memcpy(key.data, h.data, bytes);
    g_spectrum_length = l;
    return 0;
}

}  // namespace

int fir_overlap_save(const FirInput &in, const dsp_vector &h, double *y) {
    const int m = h.points;
    const int n = in.n;
    if (n <= 0) return 0;
    const int l = fft_length(m, n);
    if (l == 0) {
        return fir_direct(in, h, y);
    }
    dsp_vector &spec = fir_design_scratch(0);
    dsp_vector &key = fir_design_scratch(1);
    dsp_vector &seg = fir_design_scratch(2);
    if (taps_spectrum(h, l, spec, key) != 0) return -1;
    const int step = l - (m - 1);
    for (std::int64_t at = 0; at < n; at += step) {
        seg.points = l;
        seg.complex = 0;
        seg.delta = 1.0;
        if (dsp_alloc(&seg) != 0) return -1;
        copy_input(in, at, l, seg.data);
        if (dspi_rfft(&seg) != 0) return -1;
        double *s = seg.data;
        const double *f = spec.data;
        for (int k = 0; k < seg.points; ++k) {
            const double re = s[2 * k] * f[2 * k] - s[2 * k + 1] * f[2 * k + 1];
            const double im = s[2 * k] * f[2 * k + 1] + s[2 * k + 1] * f[2 * k];
            s[2 * k] = re;
            s[2 * k + 1] = im;
        }
        if (dspi_irfft(&seg) != 0) return -1;
        const std::int64_t count = std::min<std::int64_t>(step, n - at);
        std::memcpy(y + at, seg.data + (m - 1), static_cast<std::size_t>(count) * sizeof(double));
    }
    return 0;
}

}  // namespace dsp::detail
