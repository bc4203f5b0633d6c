// FFT overlap-save path of the FIR filter for long filters. Real input with
// real taps runs through the real FFT; any complex operand through the
// complex FFT.
#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstring>

#include "core/caches.h"
#include "core/storage.h"
#include "dsp/fft.h"
#include "fft/fft_kernels.h"
#include "filter/fir_internal.h"

namespace dsp::detail {

namespace {

// What the cached taps spectrum (scratch 0) was built for; the taps
// themselves are kept in scratch 1.
int g_spectrum_length = 0;
bool g_spectrum_complex = false;

// FFT length: a power of two giving each transform several filter lengths of
// new outputs, but no longer than the block needs.
int fft_length(int m, int n) {
    const std::int64_t run = static_cast<std::int64_t>(m) - 1 + n;
    const std::int64_t want = std::max<std::int64_t>(
        2 * static_cast<std::int64_t>(m), std::min<std::int64_t>(8 * static_cast<std::int64_t>(m), run));
    if (want > (1 << 28)) return 0;
    return static_cast<int>(std::bit_ceil(static_cast<std::uint32_t>(std::max<std::int64_t>(want, 2))));
}

// Costs of the two paths in ns (only their ratios matter), fitted by least
// squares of the relative error to the direct and FFT timings of bench_fir's
// grid of taps and block lengths, on one machine of each kind. The direct sum
// costs a part per output plus a part per tap and output, by the kinds of the
// operands; overlap-save costs, for every segment of L samples, a fixed part
// plus a part times L log2 L, by the kind of transform.
struct PathCosts {
    const char *machine;
    double direct_per_sample[3];  // real, mixed, complex operands
    double direct_per_tap[3];
    double segment_fixed[2];  // real, complex transform
    double segment_per_point_log[2];
};

// AVX2 machines, and the default elsewhere. The complex per-tap cost was
// fitted when the complex sum went through std::complex products; it is
// scaled by what the sum in real arithmetic gained on AVX-512 (a third).
constexpr PathCosts kAvx2Costs = {"AVX2", {0.3, 0.3, 0.3}, {0.24, 0.41, 0.6}, {110.0, 187.0}, {0.39, 0.663}};
// AVX-512 machines (AMD EPYC): segments cost less against the sums, and the
// complex transform's fixed part is about the real one's.
constexpr PathCosts kAvx512Costs = {
    "AVX-512", {0.14, 0.04, 0.22}, {0.133, 0.238, 0.39}, {43.0, 44.0}, {0.198, 0.335}};

// Chosen at the first call by the CPU test the FFT kernels use, since the
// FFT path's costs follow the kernel set that runs it.
const PathCosts &path_costs() {
    static const PathCosts *const costs =
        fft::path_supported(fft::Path::Avx512) ? &kAvx512Costs : &kAvx2Costs;
    return *costs;
}

// Puts real values v[0..n) as complex pairs (v, 0), in place from the end.
void spread_to_pairs(double *v, int n) {
    for (int i = n - 1; i >= 0; --i) {
        v[2 * i + 1] = 0.0;
        v[2 * i] = v[i];
    }
}

// Builds the taps' spectrum for length l, scaled by l so that the unscaled
// inverse of a product gives the circular convolution. Kept while the taps,
// the length and the kind of transform stay the same.
int taps_spectrum(const dsp_vector &h, int l, bool complex_fft, dsp_vector &spec, dsp_vector &key) {
    const int m = h.points;
    const int hw = h.complex != 0 ? 2 : 1;
    const std::size_t bytes = static_cast<std::size_t>(m) * hw * sizeof(double);
    if (key.points == m && key.complex == h.complex && g_spectrum_length == l &&
        g_spectrum_complex == complex_fft && std::memcmp(key.data, h.data, bytes) == 0)
        return 0;
    key.points = 0;  // invalid until rebuilt
    spec.points = l;
    spec.complex = complex_fft ? 1 : 0;
    spec.delta = 1.0;
    if (dsp_alloc(&spec) != 0) return -1;
    const int w = complex_fft ? 2 : 1;
    std::fill(spec.data, spec.data + static_cast<std::size_t>(l) * w, 0.0);
    std::memcpy(spec.data, h.data, bytes);
    if (complex_fft && hw == 1) spread_to_pairs(spec.data, m);
    if ((complex_fft ? dspi_fft(&spec, 0) : dspi_rfft(&spec)) != 0) return -1;
    for (std::int64_t i = 0; i < 2 * static_cast<std::int64_t>(spec.points); ++i) spec.data[i] *= l;
    key.points = m;
    key.complex = h.complex != 0 ? 1 : 0;
    if (dsp_alloc(&key) != 0) {
        key.points = 0;
        return -1;
    }
    std::memcpy(key.data, h.data, bytes);
    g_spectrum_length = l;
    g_spectrum_complex = complex_fft;
    return 0;
}

void multiply_spectra(double *s, const double *f, int points) {
    for (int k = 0; k < points; ++k) {
        const double re = s[2 * k] * f[2 * k] - s[2 * k + 1] * f[2 * k + 1];
        const double im = s[2 * k] * f[2 * k + 1] + s[2 * k + 1] * f[2 * k];
        s[2 * k] = re;
        s[2 * k + 1] = im;
    }
}

// The last choice made: a streaming caller asks the same for every block, and
// working it out costs a noticeable part of a short block's direct sum.
struct Choice {
    int m = 0, n = 0, kind = 0;
    bool fft = false;
};
Choice g_last_choice;

bool work_out_choice(int m, int n, int kind) {
    const int l = fft_length(m, n);
    if (l == 0) return false;
    const PathCosts &c = path_costs();
    const int fft = kind != 0 ? 1 : 0;
    const double direct = static_cast<double>(n) * (c.direct_per_sample[kind] + c.direct_per_tap[kind] * m);
    const int step = l - (m - 1);
    const int segments = n / step + (n % step != 0 ? 1 : 0);
    const double segment =
        c.segment_fixed[fft] + c.segment_per_point_log[fft] * l * std::countr_zero(static_cast<unsigned>(l));
    return segments * segment < direct;
}

}  // namespace

dsp_vector &fir_design_scratch(int i) {
    static dsp_vector scratch[3] = {
        {1.0, nullptr, 0, 0, 0, 0}, {1.0, nullptr, 0, 0, 0, 0}, {1.0, nullptr, 0, 0, 0, 0}};
    return scratch[i];
}

int release_fir_design_scratch() {
    for (int i = 0; i < 3; ++i) dsp_destroy(&fir_design_scratch(i));
    return 0;
}

const char *fir_path_costs_machine() { return path_costs().machine; }

bool fir_prefers_fft(int m, int n, bool complex_input, bool complex_taps) {
    if (m < 2 || n <= 0) return false;
    const int kind = static_cast<int>(complex_input) + static_cast<int>(complex_taps);
    Choice &last = g_last_choice;
    if (last.m != m || last.n != n || last.kind != kind) last = {m, n, kind, work_out_choice(m, n, kind)};
    return last.fft;
}

int fir_overlap_save(const FirInput &in, const dsp_vector &h, double *y) {
    const int m = h.points;
    const int n = in.n;
    if (n <= 0) return 0;
    const int l = fft_length(m, n);
    if (l == 0) return fir_direct(in, h, y);
    const bool complex_fft = in.complex_kind || h.complex != 0;
    dsp_vector &spec = fir_design_scratch(0);
    dsp_vector &key = fir_design_scratch(1);
    dsp_vector &seg = fir_design_scratch(2);
    if (taps_spectrum(h, l, complex_fft, spec, key) != 0) return -1;
    const int step = l - (m - 1);
    const int w = complex_fft ? 2 : 1;
    for (std::int64_t at = 0; at < n; at += step) {
        seg.points = l;
        seg.complex = complex_fft ? 1 : 0;
        seg.delta = 1.0;
        if (dsp_alloc(&seg) != 0) return -1;
        copy_input(in, at, l, seg.data);
        if (complex_fft && !in.complex_kind) spread_to_pairs(seg.data, l);
        if (complex_fft) {
            if (dspi_fft(&seg, 0) != 0) return -1;
            multiply_spectra(seg.data, spec.data, l);
            if (dspi_fft(&seg, 1) != 0) return -1;
        } else {
            if (dspi_rfft(&seg) != 0) return -1;
            multiply_spectra(seg.data, spec.data, seg.points);
            if (dspi_irfft(&seg) != 0) return -1;
        }
        const std::int64_t count = std::min<std::int64_t>(step, n - at);
        std::memcpy(y + at * w, seg.data + static_cast<std::size_t>(m - 1) * w,
                    static_cast<std::size_t>(count) * w * sizeof(double));
    }
    return 0;
}

}  // namespace dsp::detail
