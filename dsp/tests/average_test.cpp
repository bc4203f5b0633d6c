#include "dsp/average.h"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <random>
#include <vector>

#include "dsp/vector.h"
#include "testsupport.h"

using dsptest::Vec;
using cplx = std::complex<double>;

namespace {

std::vector<double> random_trace(std::mt19937 &rng, int n, double lo, double hi) {
    std::uniform_real_distribution<double> u(lo, hi);
    std::vector<double> t(static_cast<std::size_t>(n));
    for (auto &v : t) v = u(rng);
    return t;
}

// Runs dsph_avg over a sequence of traces (counts 1, 2, ...) and returns the
// average after each.
std::vector<std::vector<double>> run_average(const std::vector<std::vector<double>> &traces, int flags, int keep,
                                             double weight, double limit) {
    Vec avg, scratch;
    std::vector<std::vector<double>> out;
    int count = 0;
    for (const auto &t : traces) {
        Vec x;
        x.set_real(t);
        EXPECT_EQ(dsph_avg(&x, &avg, &scratch, flags, ++count, keep, weight, limit), 0);
        out.push_back(avg.doubles());
    }
    return out;
}

}  // namespace

TEST(Average, RunningMeanAndWeightLimit) {
    auto r = run_average({{3}, {6}, {9}}, DSP_AVG_LINEAR, 0, -1.0, 0.0);
    EXPECT_ALL_NEAR(r[0], (std::vector<double>{3}), 0.0);
    EXPECT_ALL_NEAR(r[1], (std::vector<double>{4.5}), 1e-15);
    EXPECT_ALL_NEAR(r[2], (std::vector<double>{6}), 1e-15);

    // With the limit 2 the weight stays 1/2 from count 2 on; without the
    // limit bit the limit is ignored.
    const std::vector<std::vector<double>> traces{{8}, {4}, {16}, {0}};
    r = run_average(traces, DSP_AVG_LINEAR | DSP_AVG_LIMIT, 0, -1.0, 2.0);
    EXPECT_NEAR(r[1][0], 6.0, 1e-15);
    EXPECT_NEAR(r[2][0], 11.0, 1e-15);
    EXPECT_NEAR(r[3][0], 5.5, 1e-15);
    r = run_average(traces, DSP_AVG_LINEAR, 0, -1.0, 2.0);
    EXPECT_NEAR(r[3][0], 7.0, 1e-14);  // the plain mean of the four
    // A limit above the count keeps the running mean until the count reaches it.
    r = run_average(traces, DSP_AVG_LINEAR | DSP_AVG_LIMIT, 0, -1.0, 3.0);
    EXPECT_NEAR(r[2][0], 28.0 / 3, 1e-14);
    EXPECT_NEAR(r[3][0], 28.0 / 3 * 2 / 3, 1e-14);
    // A fixed weight.
    r = run_average(traces, DSP_AVG_LINEAR, 0, 0.25, 0.0);
    EXPECT_NEAR(r[1][0], 0.25 * 4 + 0.75 * 8, 1e-15);
}

TEST(Average, ModesAgainstLoops) {
    std::mt19937 rng(11);
    std::vector<std::vector<double>> traces;
    for (int i = 0; i < 6; ++i) traces.push_back(random_trace(rng, 16, 0.1, 10.0));
    const double w = 0.3;
    struct Mode {
        int flags;
        double (*step)(double x, double a, double w);
    };
    const Mode modes[] = {
        {DSP_AVG_NONE, [](double x, double, double) { return x; }},
        {DSP_AVG_LINEAR, [](double x, double a, double wt) { return wt * x + (1 - wt) * a; }},
        {DSP_AVG_MAX, [](double x, double a, double) { return std::max(x, a); }},
        {DSP_AVG_MIN, [](double x, double a, double) { return std::min(x, a); }},
        {DSP_AVG_HARMONIC, [](double x, double a, double wt) { return 1 / (wt / x + (1 - wt) / a); }},
        {DSP_AVG_LOG, [](double x, double a, double wt) { return std::exp(wt * std::log(x) + (1 - wt) * std::log(a)); }},
        {9, [](double, double a, double) { return a; }},
        {15, [](double, double a, double) { return a; }},
    };
    for (const Mode &m : modes) {
        const auto got = run_average(traces, m.flags, 0, w, 0.0);
        std::vector<double> expect = traces[0];
        for (std::size_t t = 1; t < traces.size(); ++t) {
            for (std::size_t i = 0; i < expect.size(); ++i) expect[i] = m.step(traces[t][i], expect[i], w);
            EXPECT_ALL_NEAR(got[t], expect, 1e-12) << "mode " << m.flags << " trace " << t;
        }
    }
    // Mode 5 on 1 and 100 with weight 1/2 is the geometric mean.
    auto r = run_average({{1}, {100}}, DSP_AVG_LOG, 0, 0.5, 0.0);
    EXPECT_NEAR(r[1][0], 10.0, 1e-12);
}

TEST(Average, KeepOneInK) {
    std::vector<std::vector<double>> traces;
    for (int i = 1; i <= 8; ++i) traces.push_back({static_cast<double>(i)});
    auto r = run_average(traces, DSP_AVG_KEEP, 3, 0.0, 0.0);
    const double expect3[] = {1, 1, 1, 4, 4, 4, 7, 7};
    for (int i = 0; i < 8; ++i) EXPECT_EQ(r[i][0], expect3[i]) << i;
    r = run_average(traces, DSP_AVG_KEEP, 1, 0.0, 0.0);
    for (int i = 0; i < 8; ++i) EXPECT_EQ(r[i][0], i + 1.0);
    r = run_average(traces, DSP_AVG_KEEP, 0, 0.0, 0.0);
    for (int i = 0; i < 8; ++i) EXPECT_EQ(r[i][0], 1.0);  // only the first copy
}

TEST(Average, PowerAveragingOfComplexTraces) {
    Vec x1, x2, avg, scratch;
    x1.set_complex({3, 4, 1, 0});
    x2.set_complex({0, 1, 2, 2});
    ASSERT_EQ(dsph_avg(&x1, &avg, &scratch, DSP_AVG_LINEAR | DSP_AVG_POWER, 1, 0, -1.0, 0.0), 0);
    EXPECT_EQ(avg->complex, 0);
    EXPECT_ALL_NEAR(avg.doubles(), (std::vector<double>{25, 1}), 0.0);
    ASSERT_EQ(dsph_avg(&x2, &avg, &scratch, DSP_AVG_LINEAR | DSP_AVG_POWER, 2, 0, -1.0, 0.0), 0);
    EXPECT_ALL_NEAR(avg.doubles(), (std::vector<double>{13, 4.5}), 1e-15);
    EXPECT_ALL_NEAR(scratch.doubles(), (std::vector<double>{1, 8}), 0.0);  // the squared new trace
    // Without a scratch (or with the average as scratch) a temporary is used.
    ASSERT_EQ(dsph_avg(&x1, &avg, nullptr, DSP_AVG_MAX | DSP_AVG_POWER, 3, 0, -1.0, 0.0), 0);
    EXPECT_ALL_NEAR(avg.doubles(), (std::vector<double>{25, 4.5}), 0.0);
    ASSERT_EQ(dsph_avg(&x1, &avg, &avg, DSP_AVG_MIN | DSP_AVG_POWER, 4, 0, -1.0, 0.0), 0);
    EXPECT_ALL_NEAR(avg.doubles(), (std::vector<double>{25, 1}), 0.0);
    EXPECT_ALL_NEAR(x1.doubles(), (std::vector<double>{3, 4, 1, 0}), 0.0);  // the new trace is untouched
}

TEST(Average, FailuresAreReported) {
    Vec x{1, 2}, avg{1, 2, 3};
    EXPECT_EQ(dsph_avg(&x, &avg, nullptr, DSP_AVG_LINEAR, 2, 0, 0.5, 0.0), -1);
    EXPECT_EQ(dsph_avg(nullptr, &avg, nullptr, DSP_AVG_LINEAR, 2, 0, 0.5, 0.0), -1);
    EXPECT_EQ(dsph_avg(&x, nullptr, nullptr, DSP_AVG_LINEAR, 2, 0, 0.5, 0.0), -1);
    // count below 2 copies whatever the lengths and the mode.
    EXPECT_EQ(dsph_avg(&x, &avg, nullptr, DSP_AVG_MAX, 0, 0, 0.5, 0.0), 0);
    EXPECT_ALL_NEAR(avg.doubles(), (std::vector<double>{1, 2}), 0.0);
}

