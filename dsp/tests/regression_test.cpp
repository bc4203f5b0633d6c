// Linear regression on exact lines and against a two-pass long-double fit.
#include "dsp/regression.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

#include "testsupport.h"

namespace {

using dsptest::Vec;

// Runs the full regression on one input and hands back the record as plain doubles. The checks are
// EXPECT and not ASSERT because GoogleTest's ASSERT macros work only in functions that return
// void.
std::vector<double> record_of(dsp_vector *in) {
    Vec out;
    EXPECT_EQ(dsps_lin_regres2(in, &out), 0);
    EXPECT_EQ(out->points, DSP_REGRES_COUNT);
    EXPECT_EQ(out->complex, 0);
    return out.doubles();
}

// The record from two-pass moments in long double, written from the formulas.
std::vector<double> slow_record(const std::vector<double> &x, const std::vector<double> &y) {
    const long double n = static_cast<long double>(x.size());
    long double mx = 0, my = 0;
    for (std::size_t i = 0; i < x.size(); ++i) {
        mx += x[i];
        my += y[i];
    }
    mx /= n;
    my /= n;
    // The second pass needs the finished means: it sums products of deviations, so a large offset
    // in x or y does not swamp the small spread.
    long double vx = 0, vy = 0, c = 0;
    for (std::size_t i = 0; i < x.size(); ++i) {
        vx += (x[i] - mx) * (x[i] - mx);
        vy += (y[i] - my) * (y[i] - my);
        c += (x[i] - mx) * (y[i] - my);
    }
    vx /= n;
    vy /= n;
    c /= n;
    // Needs spread in both x and y, otherwise this divides by zero. Callers pass noisy data.
    const long double r = c / std::sqrt(vx * vy);
    // Slots 0 to 6 hold the fit of y on x, 7 to 13 the fit of x on y, and 14 to 19 the values that
    // belong to both. The size must match DSP_REGRES_COUNT, since the noisy test compares index by
    // index.
    std::vector<double> rec(20);
    // Fills seven slots from o on, with a as the independent and b as the dependent variable. c, r
    // and n are the same in both directions and so are captured. For x = 0..3 and y = 1, 3, 5, 7:
    // c = 2.5 and va = 1.25 give slope 2, and the intercept is 4 - 2 * 1.5 = 1.
    auto dir = [&](int o, long double ma, long double mb, long double va, long double vb) {
        const long double b = c / va;
        rec[o + 0] = static_cast<double>(b);
        rec[o + 1] = static_cast<double>(mb - b * ma);
        // (1 - r^2) * vb is the mean squared residual over n. The factor n / (n - 2) accounts for
        // the two fitted parameters, so at least 3 points are needed.
        rec[o + 2] = static_cast<double>((1 - r * r) * vb * n / (n - 2));
        const long double sv = (1 - r * r) * vb / (n * va) * n / (n - 2);
        rec[o + 3] = static_cast<double>(sv);
        // va + ma^2 is the mean of the squared abscissas, which turns the slope variance into the
        // intercept variance.
        rec[o + 4] = static_cast<double>(sv * (va + ma * ma));
        rec[o + 5] = static_cast<double>(-sv * ma);
        // The covariance of slope and intercept divided by both standard deviations; sv cancels
        // out.
        rec[o + 6] = static_cast<double>(-ma / std::sqrt(va + ma * ma));
    };
    dir(0, mx, my, vx, vy);
    dir(7, my, mx, vy, vx);
    rec[14] = static_cast<double>(mx);
    rec[15] = static_cast<double>(my);
    // The moments so far divide by n; this factor turns them into sample values that divide by n -
    // 1. r needs no such step because the factor cancels in it.
    rec[16] = static_cast<double>(vx * n / (n - 1));
    rec[17] = static_cast<double>(vy * n / (n - 1));
    rec[18] = static_cast<double>(c * n / (n - 1));
    rec[19] = static_cast<double>(r);
    return rec;
}

TEST(Regression, RealLineWithZeroDeltaUsesUnitSpacing) {
    Vec in{1, 3, 5, 7};
    in->delta = 0.0;
    const auto rec = record_of(&in);
    EXPECT_DOUBLE_EQ(rec[DSP_REGRES_SLOPE], 2.0);
    EXPECT_DOUBLE_EQ(rec[DSP_REGRES_INTERCEPT], 1.0);
    EXPECT_DOUBLE_EQ(rec[DSP_REGRES_R], 1.0);
    EXPECT_NEAR(rec[DSP_REGRES_RESID_VAR], 0.0, 1e-15);
    EXPECT_NEAR(rec[DSP_REGRES_SLOPE_VAR], 0.0, 1e-15);
    // x on y: x = (y - 1) / 2
    EXPECT_DOUBLE_EQ(rec[DSP_REGRES_XY_OFFSET + DSP_REGRES_SLOPE], 0.5);
    EXPECT_DOUBLE_EQ(rec[DSP_REGRES_XY_OFFSET + DSP_REGRES_INTERCEPT], -0.5);
    // x is 0, 1, 2, 3, whose squared deviations sum to 5, and 5 / (n - 1) = 5/3. The y deviations
    // are twice as large, giving 20/3 for the variance and 10/3 for the covariance.
    EXPECT_DOUBLE_EQ(rec[DSP_REGRES_MEAN_X], 1.5);
    EXPECT_DOUBLE_EQ(rec[DSP_REGRES_MEAN_Y], 4.0);
    EXPECT_DOUBLE_EQ(rec[DSP_REGRES_VAR_X], 5.0 / 3.0);
    EXPECT_DOUBLE_EQ(rec[DSP_REGRES_VAR_Y], 20.0 / 3.0);
    EXPECT_DOUBLE_EQ(rec[DSP_REGRES_COV], 10.0 / 3.0);

    Vec two;
    // The short form returns just slope and intercept, in that order.
    ASSERT_EQ(dsps_lin_regres(&in, &two), 0);
    ASSERT_EQ(two->points, 2);
    EXPECT_DOUBLE_EQ(two->data[0], 2.0);
    EXPECT_DOUBLE_EQ(two->data[1], 1.0);
}

TEST(Regression, RealLineUsesDeltaAsSpacing) {
    std::vector<double> y(10000);
    // x is k * 0.5, so a fit that ignored delta would find slope 0.125 instead of 0.25.
    for (std::size_t k = 0; k < y.size(); ++k) y[k] = -3.0 + 0.25 * (static_cast<double>(k) * 0.5);
    Vec in;
    in.set_real(y);
    in->delta = 0.5;
    const auto rec = record_of(&in);
    EXPECT_NEAR(rec[DSP_REGRES_SLOPE], 0.25, 1e-13);
    // Looser than the slope check, because a slope error reaches the intercept multiplied by the
    // mean x of about 2500.
    EXPECT_NEAR(rec[DSP_REGRES_INTERCEPT], -3.0, 1e-10);
    EXPECT_NEAR(rec[DSP_REGRES_R], 1.0, 1e-13);
}

TEST(Regression, ConstantValuesGiveZeroSlopeAndCorrelation) {
    Vec in;
    in.set_real(std::vector<double>(5000, 2.75));
    const auto rec = record_of(&in);
    // Exact comparison works because 2.75 and its sums have no rounding. r would be 0 / 0 by the
    // formula and is expected as 0.
    EXPECT_EQ(rec[DSP_REGRES_SLOPE], 0.0);
    EXPECT_EQ(rec[DSP_REGRES_INTERCEPT], 2.75);
    EXPECT_EQ(rec[DSP_REGRES_R], 0.0);
    // y has no spread: the fit of x on y is undefined.
    EXPECT_EQ(rec[DSP_REGRES_XY_OFFSET + DSP_REGRES_SLOPE], 1e100);
    EXPECT_EQ(rec[DSP_REGRES_XY_OFFSET + DSP_REGRES_SLOPE_VAR], 1e100);
}

TEST(Regression, ComplexPointsOnALine) {
    // For complex input the real part is x and the imaginary part y, so the abscissas need not be
    // evenly spaced.
    std::vector<double> z;
    for (double re : {-2.0, 0.5, 1.0, 4.0, 7.5}) {
        z.push_back(re);
        z.push_back(2.0 * re + 1.0);
    }
    Vec in;
    in.set_complex(z);
    const auto rec = record_of(&in);
    EXPECT_NEAR(rec[DSP_REGRES_SLOPE], 2.0, 1e-14);
    EXPECT_NEAR(rec[DSP_REGRES_INTERCEPT], 1.0, 1e-14);
    EXPECT_NEAR(rec[DSP_REGRES_R], 1.0, 1e-15);
    EXPECT_NEAR(rec[DSP_REGRES_MEAN_X], 2.2, 1e-14);
}

TEST(Regression, NoisyDataMatchTwoPassFormulas) {
    std::mt19937_64 rng(5);
    std::normal_distribution<double> noise(0.0, 0.7);
    // x lies near 1000 with a variance of only about 8, so moments taken from raw squares near 1e6
    // would lose digits.
    std::uniform_real_distribution<double> u(1e3, 1e3 + 10);
    for (int n : {3, 17, 2048, 6001}) {
        std::vector<double> z, x, y;
        for (int k = 0; k < n; ++k) {
            const double re = u(rng);
            const double im = -0.3 * re + 40.0 + noise(rng);
            x.push_back(re);
            y.push_back(im);
            z.push_back(re);
            z.push_back(im);
        }
        Vec in;
        in.set_complex(z);
        const auto rec = record_of(&in);
        const auto expected = slow_record(x, y);
        SCOPED_TRACE(n);
        for (int i = 0; i < DSP_REGRES_COUNT; ++i) {
            // The bound is absolute near zero and relative for large entries: an expected 99
            // allows an error of 1e-6.
            EXPECT_NEAR(rec[i], expected[i], 1e-8 * (1.0 + std::fabs(expected[i]))) << "index " << i;
        }
    }
}

TEST(Regression, FewPointsAndDegenerateCounts) {
    Vec empty;
    auto rec = record_of(&empty);
    for (double v : rec) EXPECT_EQ(v, 0.0);

    Vec one;
    one.set_complex({3.0, -4.0});
    rec = record_of(&one);
    for (int i = 0; i < DSP_REGRES_COUNT; ++i) {
        // Both slopes are 0, so each intercept equals the mean of its dependent variable. Index 8
        // is the intercept of x on y, slot 1 after the offset of 7.
        const double expected = (i == DSP_REGRES_MEAN_X || i == 8)                      ? 3.0
                                : (i == DSP_REGRES_MEAN_Y || i == DSP_REGRES_INTERCEPT) ? -4.0
                                                                                        : 0.0;
        EXPECT_EQ(rec[i], expected) << "index " << i;
    }

    // Two points lie on a line: no residual, undefined slope variance.
    Vec two{1.0, 2.0};
    rec = record_of(&two);
    EXPECT_DOUBLE_EQ(rec[DSP_REGRES_SLOPE], 1.0);
    EXPECT_EQ(rec[DSP_REGRES_RESID_VAR], 0.0);
    EXPECT_EQ(rec[DSP_REGRES_SLOPE_VAR], 1e100);

    // All points at one abscissa: y on x is undefined.
    Vec vertical;
    vertical.set_complex({1, 0, 1, 5, 1, 7});
    rec = record_of(&vertical);
    EXPECT_EQ(rec[DSP_REGRES_SLOPE], 1e100);
    EXPECT_EQ(rec[DSP_REGRES_INTERCEPT], 1e100);
    EXPECT_EQ(rec[DSP_REGRES_R], 0.0);
    // In the other direction x stays 1 whatever y is, so that slope is a true 0.
    EXPECT_EQ(rec[DSP_REGRES_XY_OFFSET + DSP_REGRES_SLOPE], 0.0);
}

TEST(Regression, OutputMayBeInputAndNullIsRefused) {
    Vec v{1, 3, 5, 7};
    // The four samples must be used before the two results overwrite them.
    ASSERT_EQ(dsps_lin_regres(&v, &v), 0);
    ASSERT_EQ(v->points, 2);
    EXPECT_DOUBLE_EQ(v->data[0], 2.0);
    EXPECT_DOUBLE_EQ(v->data[1], 1.0);
    EXPECT_EQ(dsps_lin_regres2(nullptr, &v), -1);
    EXPECT_EQ(dsps_lin_regres(&v, nullptr), -1);
    // Installed after v has its storage, so the first allocation to fail is the one for out.
    dsptest::FailingHooks hooks(1);
    Vec out;
    EXPECT_EQ(dsps_lin_regres2(&v, &out), -1);
}

}  // namespace
