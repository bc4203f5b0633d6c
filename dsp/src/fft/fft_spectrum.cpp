// High-level spectrum transforms: window, scale, pad and arrange a spectrum
// in one call (dsph_fft, dsph_dft), and dsph_fft between caller arrays.
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "core/storage.h"
#include "core/tolerance.h"
#include "dsp/elementwise.h"
#include "dsp/fft.h"
#include "dsp/window.h"

namespace {

// Turns a vector into its spectrum or back, with the window, amplitude factor, zero padding and
// bin order chosen by flags. The vector entry points check their arguments and branch on
// DSPH_INVERSE to a forward or an inverse routine. The FFT pair works on power-of-two lengths, the
// DFT pair on the length it is given. The forward routines share window_forward and the inverse
// ones finish_inverse, whose amplitude factors have to stay reciprocal to the forward ones.
// DSPH_RAW bypasses both helpers.
constexpr int kZeroPhaseFlags = DSPH_UNSCALED | DSPH_CENTERED;

// Smallest power of two >= n (1 for n <= 1), doubling no further than 2^30.
int pow2_at_least(int n) {
    int m = 1;
    while (m < n && m < (1 << 30)) m *= 2;
    return m;
}

// bit may combine several flags; the answer is true as soon as one of them is set, and the callers
// below rely on that.
bool has(int flags, int bit) { return (flags & bit) != 0; }

// An input whose samples can be read: a sane count and storage behind it.
bool readable(const dsp_vector *v) {
    return v != nullptr && v->points >= 0 && (v->points == 0 || v->data != nullptr);
}

// Kinds whose window may be shorter than the vector (a given length L).
bool kind_takes_length(int kind) { return kind == 0 || (kind >= 2 && kind <= 13); }

// Window (or only the zero-phase rotation) of the forward transforms.
int window_forward(dsp_vector *out, int window, int flags, bool with_length, double used) {
    if (!has(flags, DSPH_NO_WINDOW)) {
        const int mode = has(flags, kZeroPhaseFlags) ? DSP_WFLAG_ZERO_PHASE : 0;
        // Kinds that take no length get their window over the ceil(used)
        // samples kept, instead of failing on the length flag.
        if (with_length && kind_takes_length(window))
            return dspi_window2(out, window, mode | DSP_WFLAG_LENGTH, used);
        return dspi_window(out, window, mode);
    }
    // A nonzero window kind asks for the rotation even when DSPH_NO_WINDOW suppresses the window
    // itself.
    if (window != 0 || has(flags, kZeroPhaseFlags)) return dspi_swap_halves2(out);
    return 0;
}

// Inverse steps shared by both transforms: back from zero phase, amplitude.
int finish_inverse(dsp_vector *out, int window, int flags) {
    if (window != 0 || has(flags, kZeroPhaseFlags)) {
        if (dspi_swap_halves(out) != 0) return -1;
    }
    // This branch returns early, so the one-sided 0.5 below is not added to it. An empty result is
    // skipped to avoid dividing by zero.
    if (has(flags, DSPH_UNSCALED)) {
        if (out->points > 0) return dspi_scale(out, 1.0 / out->points);
        return 0;
    }
    // Answers the doubling of the one-sided forward path. DSPH_FULL_INPUT alone does not prevent
    // the halving, only DSPH_TWO_SIDED does.
    if (!has(flags, DSPH_TWO_SIDED)) return dspi_scale(out, 0.5);
    return 0;
}

int fft_forward(const dsp_vector *in, dsp_vector *out, int n, double fraction, int window, int flags) {
    // These flags work on the whole input: zeroing n and fraction makes the defaults below replace
    // what the caller passed.
    if (has(flags, DSPH_UNSCALED | DSPH_CENTERED | DSPH_RAW)) {
        n = 0;
        fraction = 0.0;
    }
    // The test is negated so that NaN, which fails every comparison, also becomes 1.0.
    if (!(fraction > 0.0 && fraction <= 1.0)) fraction = 1.0;
    if (n <= 0) n = in->points;
    const int m = pow2_at_least(n);
    const bool two_sided = has(flags, DSPH_TWO_SIDED) || in->complex != 0;
    // With 1000 points, n = 0 and fraction 0.5, m is 1024 and used is 512; with fraction 1.0 it is
    // 1024, and the next line lowers it to the 1000 available.
    double used = static_cast<double>(m) * fraction;
    if (static_cast<double>(in->points) < used) used = in->points;
    const int count = dsp::detail::tolerant_ceil(used);
    if (dspu_subvec(in, out, 0, count) != 0) return -1;
    if (has(flags, DSPH_RAW)) {
        if (dspi_zpad2(out, m, 0x002) != 0) return -1;
        return dspi_fft(out, 0);
    }
    if (window_forward(out, window, flags, true, used) != 0) return -1;
    // The factor m takes the place of the one-sided doubling, so real input gets one or the other,
    // not both.
    if (has(flags, DSPH_UNSCALED)) {
        if (out->points > 0 && dspi_scale(out, m) != 0) return -1;
    } else if (!two_sided) {
        if (dspi_scale(out, 2.0) != 0) return -1;
    }
    // Same precedence as cut_mode in fft_inverse: DSPH_UNSCALED first, then DSPH_CENTERED or a
    // nonzero window, then the plain mode. The two selections have to change together.
    int pad_mode = 0x300;
    if (has(flags, DSPH_UNSCALED))
        pad_mode = 0x302;
    else if (!has(flags, DSPH_CENTERED) && window == 0)
        pad_mode = 0x000;
    if (dspi_zpad2(out, m, pad_mode) != 0) return -1;
    if (two_sided) {
        if (dspi_fft(out, 0) != 0) return -1;
        return dspi_swap_halves(out);
    }
    return dspi_rfft(out);
}

int fft_inverse(const dsp_vector *in, dsp_vector *out, int n, double fraction, int window, int flags) {
    if (has(flags, DSPH_UNSCALED | DSPH_CENTERED | DSPH_RAW)) {
        n = 0;
        fraction = 0.0;
    }
    if (!(fraction > 0.0 && fraction <= 1.0)) fraction = 1.0;
    const bool full = has(flags, DSPH_TWO_SIDED | DSPH_FULL_INPUT);
    if (n <= 0) {
        // A one-sided spectrum of p bins stands for 2p - 2 samples, so 513 bins give 1024. The
        // 64-bit type keeps the doubling from overflowing; empty input gives -2, which
        // pow2_at_least turns into 1.
        const std::int64_t guess =
            (full || has(flags, DSPH_RAW)) ? in->points : 2 * std::int64_t{in->points} - 2;
        n = guess > INT32_MAX ? INT32_MAX : static_cast<int>(guess);
    }
    const int m = pow2_at_least(n);
    const int kept = dsp::detail::tolerant_ceil(static_cast<double>(m) * fraction);
    if (has(flags, DSPH_RAW)) {
        if (dsp_copy_at_most(out, in, m) != 0 || dspi_zpad(out, m) != 0) return -1;
        return dspi_fft(out, 1);
    }
    if (full) {
        // The halves are exchanged before the length changes, mirroring the forward path, which
        // pads first and exchanges last.
        if (dsp_copy(out, in) != 0 || dspi_swap_halves2(out) != 0) return -1;
        const int r = out->points > m ? dspi_unzpad(out, m, 0x302) : dspi_zpad2(out, m, 0x302);
        if (r != 0 || dspi_fft(out, 1) != 0) return -1;
    } else {
        // An m-point real result needs bins 0 to m / 2, for example 513 for m = 1024; longer input
        // is cut and shorter input padded.
        const int half = m / 2 + 1;
        if (dsp_copy_at_most(out, in, half) != 0 || dspi_zpad(out, half) != 0) return -1;
        if (dspi_irfft(out) != 0) return -1;
    }
    int cut_mode = 0x000;
    if (has(flags, DSPH_UNSCALED))
        cut_mode = 0x302;
    else if (has(flags, DSPH_CENTERED) || window != 0)
        cut_mode = 0x300;
    // The fraction acts last: with m = 1024 and fraction 0.5 the transform still yields 1024
    // samples, of which 512 are kept.
    if (dspi_unzpad(out, kept, cut_mode) != 0) return -1;
    return finish_inverse(out, window, flags);
}

int dft_forward(const dsp_vector *in, dsp_vector *out, int window, int flags) {
    if (dsp_copy(out, in) != 0) return -1;
    const bool two_sided = has(flags, DSPH_TWO_SIDED) || in->complex != 0;
    if (!has(flags, DSPH_RAW)) {
        if (window_forward(out, window, flags, false, 0.0) != 0) return -1;
        if (has(flags, DSPH_UNSCALED)) {
            if (out->points > 0 && dspi_scale(out, out->points) != 0) return -1;
        } else if (!two_sided) {
            if (dspi_scale(out, 2.0) != 0) return -1;
        }
    }
    if (has(flags, DSPH_RAW)) return dspi_dft(out, 0);
    if (two_sided) {
        if (dspi_dft(out, 0) != 0) return -1;
        return dspi_swap_halves(out);
    }
    return dspi_rdft(out);
}

int dft_inverse(const dsp_vector *in, dsp_vector *out, int window, int flags) {
    if (dsp_copy(out, in) != 0) return -1;
    // Raw mode returns before finish_inverse, so neither rotation nor scaling is applied.
    if (has(flags, DSPH_RAW)) return dspi_dft(out, 1);
    if (has(flags, DSPH_TWO_SIDED | DSPH_FULL_INPUT)) {
        if (dspi_swap_halves2(out) != 0 || dspi_dft(out, 1) != 0) return -1;
    } else if (dspi_irdft(out, has(flags, DSPH_ODD) ? 1 : 0) != 0) {
        return -1;
    }
    return finish_inverse(out, window, flags);
}

}  // namespace

extern "C" {

DSP_API int dsph_fft(const dsp_vector *in, dsp_vector *out, int length, double fraction, int window,
                     int flags) {
    if (!readable(in) || out == nullptr) return -1;
    if (has(flags, DSPH_INVERSE)) return fft_inverse(in, out, length, fraction, window, flags);
    return fft_forward(in, out, length, fraction, window, flags);
}

DSP_API int dsph_dft(const dsp_vector *in, dsp_vector *out, int window, int flags) {
    if (!readable(in) || out == nullptr) return -1;
    if (has(flags, DSPH_INVERSE)) return dft_inverse(in, out, window, flags);
    return dft_forward(in, out, window, flags);
}

DSP_API int cf_dsph_fft(const double *in, double *out, int points, int complex_data, double fraction,
                        int window, int flags) {
    if (in == nullptr || out == nullptr || points < 0) return -1;
    // The caller's input is only read: dsph_fft copies it before working.
    dsp_vector src{1.0, const_cast<double *>(in), 0, points, complex_data != 0 ? 1 : 0, 0};
    dsp_vector result;
    dsp_init(&result);
    const int r = dsph_fft(&src, &result, 0, fraction, window, flags);
    if (r == 0) {
        // out receives at most as many doubles as the input held, points for real data and twice
        // that for complex, even when the padded result is longer.
        std::int64_t count = points;
        if (complex_data != 0) count *= 2;
        const std::int64_t have = dsp::detail::needed_count(result);
        if (count > have) count = have;
        if (count > 0) std::memcpy(out, result.data, static_cast<std::size_t>(count) * sizeof(double));
    }
    dsp_destroy(&result);
    return r;
}

}  // extern "C"
