// Linear regression of y on x and x on y with the error estimates of both
// fits, from shifted one-pass moments summed in blocks.
#include "dsp/regression.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

#include "core/range_guard.h"

namespace {

using dsp::detail::clamp_huge;
using dsp::detail::kHuge;

// Fits y on x and x on y in a single pass over the samples. Complex input supplies x and y as its
// real and imaginary parts, while real input supplies y and takes x from the index times the
// spacing. The sums are turned into means, variances and a covariance, from which fill_direction
// is run twice with the roles exchanged. The whole record is built on the stack before the output
// is resized, so one vector can serve as input and output, and the short form just copies fewer
// values.
constexpr std::int64_t kBlock = 2048;

// Rounding can push a correlation just past 1, which would make 1 - r*r negative. NaN needs its
// own test because std::clamp passes it through.
inline double limit_unit(double x) {
    if (std::isnan(x)) return 0.0;
    return std::clamp(x, -1.0, 1.0);
}

// The seven values of one direction of the fit (slope, intercept and their
// error estimates), from population moments about the means.
void fill_direction(double *rec, double n, double mean_a, double mean_b, double var_a, double var_b,
                    double cov, double r) {
    const double one_minus_r2 = 1.0 - r * r;
    if (var_a == 0.0) {
        rec[0] = kHuge;
        rec[1] = kHuge;
    } else {
        rec[0] = cov / var_a;
        rec[1] = mean_b - rec[0] * mean_a;
    }
    // Residual variance with n - 2 degrees of freedom. Two points fix the line exactly, so fewer
    // than three give 0.
    rec[2] = n < 3.0 ? 0.0 : one_minus_r2 * var_b * n / (n - 2.0);
    const double den = n * var_a * (n - 2.0);
    // Variance of the slope, equal to rec[2] / (n * var_a). For n = 4, var_a = 1.25 and rec[2] =
    // 0.4 it is 0.4 / 5 = 0.08. Two points or a constant abscissa make the divisor zero.
    rec[3] = den == 0.0 ? kHuge : one_minus_r2 * var_b * n / den;
    const double mean_sq = var_a + mean_a * mean_a;
    // The variance of the intercept, its covariance with the slope and their correlation all
    // follow from the slope variance and the mean square of the abscissa.
    rec[4] = clamp_huge(rec[3] * mean_sq);
    rec[5] = clamp_huge(-rec[3] * mean_a);
    rec[6] = mean_sq > 0.0 ? limit_unit(-mean_a / std::sqrt(mean_sq)) : 0.0;
}

// Computes the 20-value record of the points of v.
void regress(const dsp_vector &v, double *rec) {
    std::fill(rec, rec + DSP_REGRES_COUNT, 0.0);
    const std::int64_t n = v.points > 0 ? v.points : 0;
    const bool cx = v.complex != 0;
    const double *d = v.data;
    const double spacing = v.delta == 0.0 ? 1.0 : v.delta;
    auto x_at = [&](std::int64_t k) { return cx ? d[2 * k] : static_cast<double>(k) * spacing; };
    auto y_at = [&](std::int64_t k) { return cx ? d[2 * k + 1] : d[k]; };
    // No line can be fitted: the slopes stay 0 and each intercept is the single value itself, or 0
    // for no points.
    if (n <= 1) {
        const double mx = n == 1 ? x_at(0) : 0.0;
        const double my = n == 1 ? y_at(0) : 0.0;
        rec[DSP_REGRES_MEAN_X] = mx;
        rec[DSP_REGRES_MEAN_Y] = my;
        rec[DSP_REGRES_INTERCEPT] = my;
        rec[DSP_REGRES_XY_OFFSET + DSP_REGRES_INTERCEPT] = mx;
        return;
    }
    // Summing distances from a point near the mean keeps the small differences. Squares of values
    // near 1e9 are about 1e18, where doubles lie 128 apart.
    const double kx =
        cx ? (x_at(0) + x_at(n / 2) + x_at(n - 1)) / 3.0 : static_cast<double>(n - 1) * spacing / 2.0;
    const double ky = (y_at(0) + y_at(n / 2) + y_at(n - 1)) / 3.0;
    double sx = 0, sy = 0, sxx = 0, syy = 0, sxy = 0;
    for (std::int64_t b = 0; b < n; b += kBlock) {
        double ax = 0, ay = 0, axx = 0, ayy = 0, axy = 0;
        const std::int64_t e = std::min(n, b + kBlock);
        for (std::int64_t k = b; k < e; ++k) {
            // Real data have exact abscissae; only the values need clamping.
            const double dx = cx ? clamp_huge(x_at(k) - kx) : x_at(k) - kx;
            const double dy = clamp_huge(y_at(k) - ky);
            ax += dx;
            ay += dy;
            axx += dx * dx;
            ayy += dy * dy;
            axy += dx * dy;
        }
        sx += ax;
        sy += ay;
        sxx += axx;
        syy += ayy;
        sxy += axy;
    }
    const double dn = static_cast<double>(n);
    const double m = 1.0 / dn;
    const double mdx = m * sx;
    const double mdy = m * sy;
    double var_x = m * sxx - mdx * mdx;
    double var_y = m * syy - mdy * mdy;
    // Written as a negation so that NaN also becomes 0 and takes the constant-data branches.
    if (!(var_x > 0.0)) var_x = 0.0;
    if (!(var_y > 0.0)) var_y = 0.0;
    const double cov = m * sxy - mdx * mdy;
    const double mean_x = mdx + kx;
    const double mean_y = mdy + ky;
    const double r = (var_x == 0.0 || var_y == 0.0) ? 0.0 : limit_unit(cov / std::sqrt(var_x * var_y));
    fill_direction(rec, dn, mean_x, mean_y, var_x, var_y, cov, r);
    fill_direction(rec + DSP_REGRES_XY_OFFSET, dn, mean_y, mean_x, var_y, var_x, cov, r);
    // Turns population moments into sample moments; n is at least 2 here.
    const double bessel = dn / (dn - 1.0);
    rec[DSP_REGRES_MEAN_X] = mean_x;
    rec[DSP_REGRES_MEAN_Y] = mean_y;
    rec[DSP_REGRES_VAR_X] = var_x * bessel;
    rec[DSP_REGRES_VAR_Y] = var_y * bessel;
    rec[DSP_REGRES_COV] = cov * bessel;
    rec[DSP_REGRES_R] = r;
}

int write_record(const dsp_vector *in, dsp_vector *out, int count) {
    if (in == nullptr || out == nullptr || (in->points > 0 && in->data == nullptr)) return -1;
    double rec[DSP_REGRES_COUNT];
    regress(*in, rec);
    out->points = count;
    out->complex = 0;
    if (dsp_alloc(out) != 0) return -1;
    std::copy(rec, rec + count, out->data);
    return 0;
}

}  // namespace

extern "C" {

DSP_API int dsps_lin_regres(const dsp_vector *in, dsp_vector *out) { return write_record(in, out, 2); }

DSP_API int dsps_lin_regres2(const dsp_vector *in, dsp_vector *out) {
    return write_record(in, out, DSP_REGRES_COUNT);
}

}  // extern "C"
