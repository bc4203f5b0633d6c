// Element-wise trigonometric, hyperbolic and Bessel functions of real
// vectors, and the entries of functions the library does not provide.
#include <cmath>
#include <cstddef>

#include "dsp/elementwise.h"
#include "ops/elementwise_detail.h"

namespace {

using dsp::detail::kHuge;
using dsp::detail::kLnHuge;

// Rewrites every sample of a real vector with f; complex data is refused.
template <class F>
int real_only(dsp_vector *v, F f) {
    // The test comes before the first write, so a refused vector keeps its samples. An empty
    // vector that passes it skips the loop and succeeds.
    if (!dsp::detail::readable(v) || v->complex != 0) return -1;
    double *d = v->data;
    for (std::size_t i = 0; i < static_cast<std::size_t>(v->points); ++i) d[i] = f(d[i]);
    return 0;
}

// The entry points that forward here report -1 for every vector and leave its samples alone.
int not_provided(dsp_vector *) { return -1; }

}  // namespace

namespace dsp::detail {

// I0 is even, so only |x| matters. A power series serves up to 20 and an asymptotic series above
// it, where the power series would need more terms.
double besi0(double x) {
    const double ax = std::fabs(x);
    // Written as a negated comparison so that NaN, which fails every ordering test, also yields
    // kHuge instead of entering a series.
    if (!(ax <= kLnHuge)) return kHuge;
    if (ax <= 20.0) {
        // sum_{k=0}^{33} ((x/2)^2)^k / (k!)^2
        const double q = (ax / 2.0) * (ax / 2.0);
        // Each term comes from the previous one, which avoids separate powers and factorials. For
        // x = 2, q is 1 and the terms run 1, 1, 0.25, 0.0278, adding up to about 2.28.
        double term = 1.0;
        double sum = 1.0;
        for (int k = 1; k <= 33; ++k) {
            term *= q / (static_cast<double>(k) * static_cast<double>(k));
            sum += term;
        }
        return sum;
    }
    // e^|x| / sqrt(2 pi |x|) * sum_{k=0}^{21} c_k (8|x|)^-k, c_k = ((2k-1)!!)^2 / k!
    const double inv8x = 1.0 / (8.0 * ax);
    double term = 1.0;
    double sum = 1.0;
    for (int k = 1; k <= 21; ++k) {
        const double odd = 2.0 * k - 1.0;
        // The factor (2k-1)^2 / k turns c_(k-1) into c_k: c_1 = 1, then c_2 = 9 / 2 = 4.5.
        term *= odd * odd / static_cast<double>(k) * inv8x;
        sum += term;
    }
    return std::exp(ax) / std::sqrt(2.0 * dsp::detail::kPi * ax) * sum;
}

}  // namespace dsp::detail

extern "C" {

DSP_API int dspi_sin(dsp_vector *v) {
    return real_only(v, [](double x) { return std::sin(x); });
}
DSP_API int dspi_cos(dsp_vector *v) {
    return real_only(v, [](double x) { return std::cos(x); });
}
DSP_API int dspi_tan(dsp_vector *v) {
    return real_only(v, [](double x) { return std::tan(x); });
}
DSP_API int dspi_tanh(dsp_vector *v) {
    return real_only(v, [](double x) { return std::tanh(x); });
}
DSP_API int dspi_atan(dsp_vector *v) {
    return real_only(v, [](double x) { return std::atan(x); });
}

// Outside [-1, 1] the result is 0 rather than NaN. A NaN input fails the comparison and stays NaN.
DSP_API int dspi_asin(dsp_vector *v) {
    return real_only(v, [](double x) { return std::fabs(x) > 1.0 ? 0.0 : std::asin(x); });
}

DSP_API int dspi_acos(dsp_vector *v) {
    return real_only(v, [](double x) { return std::fabs(x) > 1.0 ? 0.0 : std::acos(x); });
}

// The limits are tested per sign because sinh is odd. NaN passes both tests and comes out of
// std::sinh as NaN.
DSP_API int dspi_sinh(dsp_vector *v) {
    return real_only(v, [](double x) {
        if (x > kLnHuge) return kHuge;
        if (x < -kLnHuge) return -kHuge;
        return std::sinh(x);
    });
}

// Here NaN fails the comparison and becomes kHuge, unlike in dspi_sinh.
DSP_API int dspi_cosh(dsp_vector *v) {
    return real_only(v, [](double x) { return std::fabs(x) <= kLnHuge ? std::cosh(x) : kHuge; });
}

// This is the unnormalised form, with zeros at multiples of pi. The test for 0 replaces 0/0 by the
// limit 1.
DSP_API int dspi_sinc(dsp_vector *v) {
    return real_only(v, [](double x) { return x == 0.0 ? 1.0 : std::sin(x) / x; });
}

DSP_API int dspi_besj0(dsp_vector *v) {
    return real_only(v, [](double x) { return ::j0(x); });
}
DSP_API int dspi_besj1(dsp_vector *v) {
    return real_only(v, [](double x) { return ::j1(x); });
}

// Y0 falls to minus infinity at 0 and is not real below it, so zero, negative and NaN inputs are
// stored as 0.
DSP_API int dspi_besy0(dsp_vector *v) {
    return real_only(v, [](double x) { return x > 0.0 ? ::y0(x) : 0.0; });
}

DSP_API int dspi_besy1(dsp_vector *v) {
    return real_only(v, [](double x) { return x > 0.0 ? ::y1(x) : 0.0; });
}

DSP_API int dspi_besi0(dsp_vector *v) { return real_only(v, dsp::detail::besi0); }

DSP_API int dspi_erf(dsp_vector *v) { return not_provided(v); }
DSP_API int dspi_erfc(dsp_vector *v) { return not_provided(v); }
DSP_API int dspi_gamma(dsp_vector *v) { return not_provided(v); }
DSP_API int dspi_lgamma(dsp_vector *v) { return not_provided(v); }

}  // extern "C"
