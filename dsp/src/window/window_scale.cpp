// Normalisation factors and equivalent noise bandwidth of the window kinds.
#include <cmath>

#include "dsp/window.h"
#include "window/window_gen.h"

namespace {

using namespace dsp::detail;

// Generates the unit-peak window and derives the factor from its measured
// mean (relative to the kind's a_0) or RMS; a measured 0 gives 0.
int measured_scale(double *out, const WindowSpec &spec, int flags, int n, double length) {
    // Peak normalisation gives the plain shape to measure. The zero-phase bit is dropped because
    // rotating the samples changes neither their mean nor their RMS.
    int peak_flags = (flags & (kFlagSymmetric | kFlagLength)) | kNormPeak;
    // The triangle has no length form of its own: it is measured over N points.
    if (spec.family == WindowFamily::kTriangular) peak_flags &= ~kFlagLength;
    dsp_vector w;
    dsp_init(&w);
    w.points = n;
    int rc = dsp_alloc(&w);
    // Runs only when the allocation succeeded. On failure out stays unwritten, while dsp_destroy
    // below is reached on both paths.
    if (rc == 0) rc = compute_window(spec, peak_flags, length, w.data, n);
    if (rc == 0) {
        if ((flags & kNormMask) == kNormMean) {
            double target = 1.0;
            const double *mean_set = nullptr;
            // Kinds without cosine coefficients keep the target 1: a measured mean of 0.5 then
            // gives the factor 2.
            if (cosine_coefficients(spec.kind, kNormMean, &mean_set) > 0) target = mean_set[0];
            const double mean = window_mean(w.data, n);
            *out = mean == 0.0 ? 0.0 : target / mean;
        } else {
            const double rms = window_rms(w.data, n);
            *out = rms == 0.0 ? 0.0 : 1.0 / rms;
        }
    }
    dsp_destroy(&w);
    return rc;
}

// With the factors 1/mean and 1/RMS the ratio is RMS over mean. A triangle of 2 points has the
// factors 2 and sqrt(2), so the result is 4 / 2 = 2.
double enbw_of(double s_mean, double s_rms) {
    if (s_rms == 0.0) return DSP_HUGE;
    const double r = s_mean / s_rms;
    return r * r;
}

}  // namespace

extern "C" {

DSP_API int dsp_window2_scale(double *out, int kind, int flags, int n, double length) {
    if (out == nullptr) return -1;
    const int norm = flags & kNormMask;
    if (norm == 3) return -1;
    WindowSpec spec;
    if (!window_spec_of_kind(kind, spec)) return -1;
    const bool with_length = (flags & kFlagLength) != 0;
    // The scale of the triangle is also defined with a window length.
    const int checked = spec.family == WindowFamily::kTriangular ? flags & ~kFlagLength : flags;
    // For an empty window a valid length is substituted, so the caller's length cannot cause a
    // refusal.
    const double checked_length = n > 0 ? length : 1.0;
    if (!window_request_valid(spec, checked, checked_length)) return -1;
    // The triangle lost its length bit in checked, so its length has to be tested here; NaN,
    // infinity, zero and negative values fail.
    if (with_length && !(std::isfinite(checked_length) && checked_length > 0.0)) return -1;
    if (norm == kNormPeak || n <= 0) {
        *out = 1.0;
        return 0;
    }
    // Squaring n as a 32-bit int would overflow above 46340.
    const double nn = static_cast<double>(n);
    // Closed forms, no samples needed: n = 3 gives the mean factor 18 / 10 = 1.8 and the RMS
    // factor sqrt(27 / 11), about 1.57.
    if (spec.family == WindowFamily::kTriangular && !with_length) {
        if (norm == kNormMean) {
            *out = (n % 2 == 0) ? 2.0 : 2.0 * nn * nn / (nn * nn + 1.0);
        } else {
            *out = std::sqrt(3.0 * nn * nn / (nn * nn + 2.0));
        }
        return 0;
    }
    const bool named_sum = spec.family == WindowFamily::kUniform || spec.family == WindowFamily::kCosineSum;
    if (!named_sum || with_length) return measured_scale(out, spec, flags, n, length);
    const double *a = nullptr;
    const double *peak = nullptr;
    // Both coefficient sets describe the same shape, so the ratio of their leading terms is the
    // factor; very short windows also need the aliasing correction.
    const int k_count = cosine_coefficients(kind, norm, &a);
    cosine_coefficients(kind, kNormPeak, &peak);
    *out = a[0] / peak[0] * short_window_factor(a, k_count, norm, n);
    return 0;
}

DSP_API int dsp_window_scale(double *out, int kind, int flags, int n) {
    // This call has no length to pass on, so a request for one is refused.
    if ((flags & kFlagLength) != 0) return -1;
    return dsp_window2_scale(out, kind, flags, n, 0.0);
}

DSP_API int dsp_window_enbw(double *out, int kind, int n) {
    if (out == nullptr) return -1;
    double s_mean = 0.0;
    double s_rms = 0.0;
    if (dsp_window_scale(&s_mean, kind, kNormMean, n) != 0) return -1;
    if (dsp_window_scale(&s_rms, kind, kNormRms, n) != 0) return -1;
    *out = enbw_of(s_mean, s_rms);
    return 0;
}

DSP_API int dsp_window2_enbw(double *out, int kind, int n, double length) {
    if (out == nullptr) return -1;
    double s_mean = 0.0;
    double s_rms = 0.0;
    // For n <= 0 both factors are 1, and so is the bandwidth.
    if (dsp_window2_scale(&s_mean, kind, kFlagLength | kNormMean, n, length) != 0) return -1;
    if (dsp_window2_scale(&s_rms, kind, kFlagLength | kNormRms, n, length) != 0) return -1;
    *out = enbw_of(s_mean, s_rms);
    return 0;
}

}  // extern "C"
