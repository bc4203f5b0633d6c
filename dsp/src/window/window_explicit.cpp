// Windows with caller-chosen parameters (not cached) and the FIR design windows.
#include <cmath>
#include <numbers>

#include "dsp/window.h"
#include "window/window_gen.h"

namespace {

using namespace dsp::detail;

// Filter design needs a window that is its own mirror image, peaks at the centre and stays
// centred, so the rotation to index 0 is turned off.
constexpr int kFirFlags = kNormPeak | kFlagSymmetric | kFlagNatural;

// Builds the window in a temporary of v's length, multiplies and rotates.
template <class Fill>
int window_with_temporary(dsp_vector *v, bool rotate, Fill fill) {
    // Callers have already checked v for null. An empty vector succeeds without any allocation.
    const int n = v->points;
    if (n < 1) return 0;
    if (v->data == nullptr) return -1;
    dsp_vector w;
    dsp_init(&w);
    w.points = n;
    int rc = dsp_alloc(&w);
    // v is changed only after both allocation and fill succeed, so a failure leaves the data as
    // they were, and the temporary is destroyed on either path.
    if (rc == 0) rc = fill(w.data, n);
    if (rc == 0) {
        w.delta = v->delta;
        multiply_by_window(*v, w.data);
        if (rotate) rotate_to_zero_phase(*v);
    }
    dsp_destroy(&w);
    return rc;
}

// spec.kind keeps its default because the four families used here are computed from param and
// power alone.
int explicit_window(dsp_vector *v, WindowFamily family, double param, double power, int flags) {
    if (v == nullptr || v->points < 0) return -1;
    // A parameter that is not a number would turn the data into NaN.
    if (!std::isfinite(param) || !std::isfinite(power)) return -1;
    WindowSpec spec;
    spec.family = family;
    spec.param = param;
    spec.power = power;
    // Runs before the empty-vector exit, so bad flags are refused even for zero points. The length
    // 0.0 is never used, since these families refuse kFlagLength.
    if (!window_request_valid(spec, flags, 0.0)) return -1;
    return window_with_temporary(v, (flags & kFlagNatural) == 0,
                                 [&](double *w, int n) { return compute_window(spec, flags, 0.0, w, n); });
}

}  // namespace

extern "C" {

// Entry k of coef weights the k-th harmonic. An empty coef gives an all-zero window and so clears
// the data.
DSP_API int dspi_window_cos(dsp_vector *v, const dsp_vector *coef) {
    if (v == nullptr || v->points < 0 || coef == nullptr || coef->complex != 0 || coef->points < 0) return -1;
    if (coef->points > 0 && coef->data == nullptr) return -1;
    // The window is finished before v is multiplied, so coef may be v itself.
    return window_with_temporary(v, true, [&](double *w, int n) {
        fill_cosine_sum(coef->data, coef->points, n, w, n);
        return 0;
    });
}

DSP_API int dspi_window_kaiser(dsp_vector *v, double beta, int flags) {
    return explicit_window(v, WindowFamily::kKaiser, beta, 1.0, flags);
}

DSP_API int dspi_window_gauss(dsp_vector *v, double sigma, int flags) {
    return explicit_window(v, WindowFamily::kGauss, sigma, 1.0, flags);
}

DSP_API int dspi_window_sinc(dsp_vector *v, double half_angle, double power, int flags) {
    return explicit_window(v, WindowFamily::kSinc, half_angle, power, flags);
}

DSP_API int dspi_window_tukey(dsp_vector *v, double taper, int flags) {
    return explicit_window(v, WindowFamily::kTukey, taper, 1.0, flags);
}

// Kinds 100 to 103 derive their parameters from the point count and the width x.
DSP_API int dspi_window_fir(dsp_vector *v, int kind, double x) {
    if (v == nullptr || v->points < 0) return -1;
    const double n = v->points;
    constexpr double kPi = std::numbers::pi;
    switch (kind) {
        case 100:
            if (v->points <= 0 || x == 0.0) return 0;
            // sigma is a fraction of the length, so the deviation is 1 / (pi x) samples: 6.37 for
            // x = 0.05, whatever n is.
            return dspi_window_gauss(v, 1.0 / (n * x * kPi), kFirFlags);
        case 101: {
            // Kaiser's empirical attenuation and beta for a transition width x.
            const double a = 14.36 * (n - 1.0) * x + 7.95;
            // A width that is not a number reaches the middle formula and is refused.
            double beta = 0.0;
            // With n = 101 and x = 0.02, a is 36.67, which takes the middle formula and gives a
            // beta of about 2.99. Below 21 beta stays 0, a flat window.
            if (a > 50.0) {
                beta = 0.1102 * (a - 8.7);
            } else if (!(a < 21.0)) {
                beta = 0.5842 * std::pow(a - 21.0, 0.4) + 0.07886 * (a - 21.0);
            }
            return dspi_window_kaiser(v, beta, kFirFlags);
        }
        case 102: {
            // For n = 50 and x = 0.1, b is 5, the half angle 2.53 and the power 3.1.
            const double b = n * x;
            const double c = 0.62;
            return dspi_window_sinc(v, (kPi / 2.0) / c, c * b, kFirFlags);
        }
        case 103: {
            const double b = 1.12 * n * x;
            double c = 0.648;
            if (b == 0.0) {
                // Avoids dividing by b = 0. The power c * b is then 0, so the window is all ones.
                c = 1e100;
            } else if (b <= 1.25) {
                c = 0.386 / b + 0.453;
            } else if (b < 5.0) {
                c = 0.774 - 0.0251 * b;
            }
            return dspi_window_sinc(v, (kPi / 2.0) / c, c * b, kFirFlags);
        }
        default:
            // The symmetric flag makes kinds 0 to 13 fail validation, so of the named kinds only
            // 14 to 24 succeed here.
            return dspi_window(v, kind, kFirFlags);
    }
}

}  // extern "C"
