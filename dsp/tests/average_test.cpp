/*
 * Checks trace averaging and correlation against hand-computed values and plain reference loops.
 * The averaging tests feed dsph_avg a sequence of traces with a rising count; the average vector
 * carries the state from one call to the next, so the order of the calls is part of what is
 * tested. The correlation tests compare dsph_corr with a direct sum lag by lag, for real and
 * complex operands. Both groups also cover refused input and vectors that serve in two roles at
 * once. Random data comes from fixed seeds, so a failure can be repeated.
 */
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

// The generator is taken by reference, so successive calls continue one sequence and yield
// different traces.
std::vector<double> random_trace(std::mt19937 &rng, int n, double lo, double hi) {
    std::uniform_real_distribution<double> u(lo, hi);
    std::vector<double> t(static_cast<std::size_t>(n));
    for (auto &v : t) v = u(rng);
    return t;
}

// Runs dsph_avg over a sequence of traces (counts 1, 2, ...) and returns the
// average after each.
std::vector<std::vector<double>> run_average(const std::vector<std::vector<double>> &traces, int flags,
                                             int keep, double weight, double limit) {
    // Declared outside the loop because avg must survive from trace to trace; a fresh average per
    // call would lose the history.
    Vec avg, scratch;
    std::vector<std::vector<double>> out;
    int count = 0;
    for (const auto &t : traces) {
        Vec x;
        x.set_real(t);
        // The count starts at 1, which makes the first call copy the trace into the still empty
        // average. EXPECT is used because ASSERT cannot appear in a function that returns a value.
        EXPECT_EQ(dsph_avg(&x, &avg, &scratch, flags, ++count, keep, weight, limit), 0);
        out.push_back(avg.doubles());
    }
    return out;
}

}  // namespace

// With the weight -1 the trace of count c enters with weight 1/c: 3, then (3 + 6) / 2 = 4.5, then
// 4.5 * 2/3 + 9 / 3 = 6.
TEST(Average, RunningMeanAndWeightLimit) {
    auto r = run_average({{3}, {6}, {9}}, DSP_AVG_LINEAR, 0, -1.0, 0.0);
    EXPECT_ALL_NEAR(r[0], (std::vector<double>{3}), 0.0);
    EXPECT_ALL_NEAR(r[1], (std::vector<double>{4.5}), 1e-15);
    EXPECT_ALL_NEAR(r[2], (std::vector<double>{6}), 1e-15);

    // With the limit 2 the weight stays 1/2 from count 2 on; without the
    // limit bit the limit is ignored.
    const std::vector<std::vector<double>> traces{{8}, {4}, {16}, {0}};
    r = run_average(traces, DSP_AVG_LINEAR | DSP_AVG_LIMIT, 0, -1.0, 2.0);
    // Half old and half new at each step: (8 + 4) / 2 = 6, (6 + 16) / 2 = 11, (11 + 0) / 2 = 5.5.
    EXPECT_NEAR(r[1][0], 6.0, 1e-15);
    EXPECT_NEAR(r[2][0], 11.0, 1e-15);
    EXPECT_NEAR(r[3][0], 5.5, 1e-15);
    r = run_average(traces, DSP_AVG_LINEAR, 0, -1.0, 2.0);
    EXPECT_NEAR(r[3][0], 7.0, 1e-14);  // the plain mean of the four
    // A limit above the count keeps the running mean until the count reaches it.
    r = run_average(traces, DSP_AVG_LINEAR | DSP_AVG_LIMIT, 0, -1.0, 3.0);
    // Count 3 still gives the plain mean 28 / 3. Count 4 would use 1/4 but is held at 1/3, so the
    // old average keeps 2/3 and the new trace adds 0.
    EXPECT_NEAR(r[2][0], 28.0 / 3, 1e-14);
    EXPECT_NEAR(r[3][0], 28.0 / 3 * 2 / 3, 1e-14);
    // A fixed weight.
    r = run_average(traces, DSP_AVG_LINEAR, 0, 0.25, 0.0);
    EXPECT_NEAR(r[1][0], 0.25 * 4 + 0.75 * 8, 1e-15);
}

TEST(Average, ModesAgainstLoops) {
    std::mt19937 rng(11);
    std::vector<std::vector<double>> traces;
    // The lower bound 0.1 keeps the reciprocals and logarithms of the harmonic and logarithmic
    // modes finite.
    for (int i = 0; i < 6; ++i) traces.push_back(random_trace(rng, 16, 0.1, 10.0));
    const double w = 0.3;
    // One averaging mode and its reference for a single sample: x is the new value, a the average
    // so far, w the weight of x. The lambdas capture nothing, so they convert to plain function
    // pointers.
    struct Mode {
        int flags;
        double (*step)(double x, double a, double w);
    };
    // The values 9 and 15 stand for modes that leave the average as it is after the first copy.
    const Mode modes[] = {
        {DSP_AVG_NONE, [](double x, double, double) { return x; }},
        {DSP_AVG_LINEAR, [](double x, double a, double wt) { return wt * x + (1 - wt) * a; }},
        {DSP_AVG_MAX, [](double x, double a, double) { return std::max(x, a); }},
        {DSP_AVG_MIN, [](double x, double a, double) { return std::min(x, a); }},
        {DSP_AVG_HARMONIC, [](double x, double a, double wt) { return 1 / (wt / x + (1 - wt) / a); }},
        {DSP_AVG_LOG,
         [](double x, double a, double wt) { return std::exp(wt * std::log(x) + (1 - wt) * std::log(a)); }},
        {9, [](double, double a, double) { return a; }},
        {15, [](double, double a, double) { return a; }},
    };
    for (const Mode &m : modes) {
        const auto got = run_average(traces, m.flags, 0, w, 0.0);
        // The first trace is copied whatever the mode, so the reference starts from it and the
        // steps begin with the second trace.
        std::vector<double> expect = traces[0];
        for (std::size_t t = 1; t < traces.size(); ++t) {
            for (std::size_t i = 0; i < expect.size(); ++i) expect[i] = m.step(traces[t][i], expect[i], w);
            EXPECT_ALL_NEAR(got[t], expect, 1e-12) << "mode " << m.flags << " trace " << t;
        }
    }
    // Mode 5 on 1 and 100 with weight 1/2 is the geometric mean.
    auto r = run_average({{1}, {100}}, DSP_AVG_LOG, 0, 0.5, 0.0);
    // exp(0.5 * ln 1 + 0.5 * ln 100) = sqrt(100) = 10.
    EXPECT_NEAR(r[1][0], 10.0, 1e-12);
}

// Each trace holds its own count, so the average tells which trace was copied last. With 3 the
// copies happen at counts 1, 4 and 7.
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
    // The power bit turns complex samples into squared magnitudes, 9 + 16 = 25 and 1 + 0 = 1, so
    // the average is real.
    ASSERT_EQ(dsph_avg(&x1, &avg, &scratch, DSP_AVG_LINEAR | DSP_AVG_POWER, 1, 0, -1.0, 0.0), 0);
    EXPECT_EQ(avg->complex, 0);
    EXPECT_ALL_NEAR(avg.doubles(), (std::vector<double>{25, 1}), 0.0);
    ASSERT_EQ(dsph_avg(&x2, &avg, &scratch, DSP_AVG_LINEAR | DSP_AVG_POWER, 2, 0, -1.0, 0.0), 0);
    // The second trace has the powers 1 and 8, which gives (25 + 1) / 2 = 13 and (1 + 8) / 2 =
    // 4.5.
    EXPECT_ALL_NEAR(avg.doubles(), (std::vector<double>{13, 4.5}), 1e-15);
    EXPECT_ALL_NEAR(scratch.doubles(), (std::vector<double>{1, 8}), 0.0);  // the squared new trace
    // Without a scratch (or with the average as scratch) a temporary is used.
    ASSERT_EQ(dsph_avg(&x1, &avg, nullptr, DSP_AVG_MAX | DSP_AVG_POWER, 3, 0, -1.0, 0.0), 0);
    // The powers 25 and 1 meet the average 13 and 4.5, so the maximum takes one value from each
    // side.
    EXPECT_ALL_NEAR(avg.doubles(), (std::vector<double>{25, 4.5}), 0.0);
    ASSERT_EQ(dsph_avg(&x1, &avg, &avg, DSP_AVG_MIN | DSP_AVG_POWER, 4, 0, -1.0, 0.0), 0);
    EXPECT_ALL_NEAR(avg.doubles(), (std::vector<double>{25, 1}), 0.0);
    EXPECT_ALL_NEAR(x1.doubles(), (std::vector<double>{3, 4, 1, 0}), 0.0);  // the new trace is untouched
}

TEST(Average, FailuresAreReported) {
    Vec x{1, 2}, avg{1, 2, 3};
    // At count 2 the old average is needed, so 2 points against 3 cannot be combined.
    EXPECT_EQ(dsph_avg(&x, &avg, nullptr, DSP_AVG_LINEAR, 2, 0, 0.5, 0.0), -1);
    EXPECT_EQ(dsph_avg(nullptr, &avg, nullptr, DSP_AVG_LINEAR, 2, 0, 0.5, 0.0), -1);
    EXPECT_EQ(dsph_avg(&x, nullptr, nullptr, DSP_AVG_LINEAR, 2, 0, 0.5, 0.0), -1);
    dsp_vector hollow;
    dsp_init(&hollow);
    // Claims 2 points without any data, which must be refused both as the new trace and as the
    // average.
    hollow.points = 2;
    EXPECT_EQ(dsph_avg(&hollow, &avg, nullptr, DSP_AVG_LINEAR, 1, 0, 0.5, 0.0), -1);
    EXPECT_EQ(dsph_avg(&x, &hollow, nullptr, DSP_AVG_LINEAR, 2, 0, 0.5, 0.0), -1);
    // count below 2 copies whatever the lengths and the mode.
    EXPECT_EQ(dsph_avg(&x, &avg, nullptr, DSP_AVG_MAX, 0, 0, 0.5, 0.0), 0);
    EXPECT_ALL_NEAR(avg.doubles(), (std::vector<double>{1, 2}), 0.0);
}

// -------------------------------------------------------------- correlation

namespace {

// Reference sum r[k] = (1/n) * sum of b[k + j] * conj(a[j]) over the first n samples of a. It
// needs 1 <= n <= b.size(): a larger n would wrap the unsigned length.
std::vector<cplx> direct_corr(const std::vector<cplx> &a, const std::vector<cplx> &b, int n) {
    std::vector<cplx> r(b.size() - n + 1);
    for (std::size_t k = 0; k < r.size(); ++k) {
        cplx acc = 0.0;
        for (int j = 0; j < n; ++j) acc += b[k + j] * std::conj(a[j]);
        r[k] = acc / static_cast<double>(n);
    }
    return r;
}

// For a real vector the imaginary parts are dropped, so callers pass values whose imaginary part
// is 0.
void fill(Vec &v, const std::vector<cplx> &values, bool complex_kind) {
    std::vector<double> d;
    for (auto c : values) {
        d.push_back(c.real());
        if (complex_kind) d.push_back(c.imag());
    }
    if (complex_kind) {
        v.set_complex(d);
    } else {
        v.set_real(d);
    }
}

}  // namespace

TEST(Correlation, SmallCaseAndLengthErrors) {
    Vec a{1, 1}, b{1, 2, 3}, r;
    a->delta = 1.0;
    b->delta = 3.0;
    ASSERT_EQ(dsph_corr(&a, &b, &r, nullptr, 2, 0), 0);
    // Two lags fit: (1 + 2) / 2 = 1.5 and (2 + 3) / 2 = 2.5. The result's delta is the mean of 1
    // and 3.
    EXPECT_ALL_NEAR(r.doubles(), (std::vector<double>{1.5, 2.5}), 1e-15);
    EXPECT_EQ(r->delta, 2.0);
    ASSERT_EQ(dsph_corr(&a, &b, &r, nullptr, 2, 1), 0);
    // Setting the last argument to 1 halves both values in this two-point case.
    EXPECT_ALL_NEAR(r.doubles(), (std::vector<double>{0.75, 1.25}), 1e-15);
    ASSERT_EQ(dspb_corr(&a, &b, &r, nullptr, 1), 0);
    EXPECT_ALL_NEAR(r.doubles(), (std::vector<double>{1, 2, 3}), 1e-15);

    Vec shortb{1};
    EXPECT_EQ(dsph_corr(&a, &shortb, &r, nullptr, 2, 0), -1);
    EXPECT_EQ(dsph_corr(&a, &b, &r, nullptr, 3, 0), -1);  // more than a holds
    EXPECT_EQ(dsph_corr(&a, &b, &r, nullptr, 0, 0), -1);
    EXPECT_EQ(dsph_corr(&a, &b, nullptr, nullptr, 1, 0), -1);
    dsp_vector hollow;
    dsp_init(&hollow);
    hollow.points = 3;
    EXPECT_EQ(dsph_corr(&a, &hollow, &r, nullptr, 1, 0), -1);
    EXPECT_EQ(dsph_corr(&hollow, &b, &r, nullptr, 1, 0), -1);
}

TEST(Correlation, AgainstDirectSum) {
    struct Case {
        int na, nb, n;
        bool ac, bc;
    };
    // The cases include a single lag (7, 7, 7), a sum over only part of a (33 of 50, 5 of 20), the
    // three mixes with a complex operand, and one-point vectors.
    const Case cases[] = {{10, 100, 10, false, false}, {50, 64, 33, false, false}, {7, 7, 7, false, false},
                          {20, 129, 5, true, false},   {20, 129, 20, false, true}, {16, 40, 16, true, true},
                          {1, 1, 1, false, false}};
    std::mt19937 rng(2024);
    std::uniform_real_distribution<double> u(-1, 1);
    for (const Case &c : cases) {
        std::vector<cplx> av(c.na), bv(c.nb);
        for (auto &v : av) v = c.ac ? cplx(u(rng), u(rng)) : cplx(u(rng), 0);
        for (auto &v : bv) v = c.bc ? cplx(u(rng), u(rng)) : cplx(u(rng), 0);
        Vec a, b, r, scratch;
        fill(a, av, c.ac);
        fill(b, bv, c.bc);
        ASSERT_EQ(dsph_corr(&a, &b, &r, &scratch, c.n, 0), 0);
        const auto expect = direct_corr(av, bv, c.n);
        // A hard stop, because the loop below indexes r by the expected length.
        ASSERT_EQ(r->points, static_cast<int>(expect.size()));
        EXPECT_EQ(r->complex != 0, c.ac || c.bc);
        for (std::size_t k = 0; k < expect.size(); ++k) {
            const cplx got = r->complex ? cplx(r->data[2 * k], r->data[2 * k + 1]) : cplx(r->data[k], 0);
            // The magnitude of the difference covers the real and imaginary parts in one check.
            EXPECT_NEAR(std::abs(got - expect[k]), 0.0, 1e-12) << "case nb " << c.nb << " lag " << k;
        }
    }
}

TEST(Correlation, ResultOrScratchMayBeAnOperand) {
    Vec a{1, 1}, b{1, 2, 3};
    ASSERT_EQ(dsph_corr(&a, &b, &b, &a, 2, 0), 0);  // scratch a is replaced by a temporary
    EXPECT_ALL_NEAR(b.doubles(), (std::vector<double>{1.5, 2.5}), 1e-15);
    // The operand a must come back unchanged although it was also offered as scratch.
    EXPECT_ALL_NEAR(a.doubles(), (std::vector<double>{1, 1}), 0.0);
    Vec c{2, 0}, d{1, 2, 3};
    ASSERT_EQ(dsph_corr(&c, &d, &c, nullptr, 2, 0), 0);
    // Written over the first operand: (2 * 1 + 0 * 2) / 2 = 1 and (2 * 2 + 0 * 3) / 2 = 2.
    EXPECT_ALL_NEAR(c.doubles(), (std::vector<double>{1, 2}), 1e-15);
}
