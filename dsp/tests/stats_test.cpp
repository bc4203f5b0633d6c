// Statistics against hand-computed cases and two-pass long-double formulas.
#include "dsp/stats.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <vector>

#include "testsupport.h"

namespace {

using dsptest::Vec;

using StatFn = int (*)(const dsp_vector *, dsp_vector *);

// One table row: a statistic, its real input and the value worked out by hand. GoogleTest uses
// name as the test's suffix, so it must be unique and hold only letters, digits and underscores.
struct HandCase {
    const char *name;
    StatFn f;
    std::vector<double> values;
    double expected;
};

class StatsHand : public ::testing::TestWithParam<HandCase> {};

TEST_P(StatsHand, MatchesHandValue) {
    const HandCase &c = GetParam();
    Vec in;
    in.set_real(c.values);
    Vec out;
    ASSERT_EQ(c.f(&in, &out), 0);
    ASSERT_EQ(out->points, 1);
    EXPECT_EQ(out->complex, 0);
    // Relative above magnitude 1 and absolute below it, so one bound serves both the zeros and the
    // 1e100 rows.
    EXPECT_NEAR(out->data[0], c.expected, 1e-12 * std::max(1.0, std::fabs(c.expected)));
}

// The rows with 1e100 pin the range limit. The minimum starts at 1e100 and the maximum at -1e100,
// so data wholly beyond those leave the start value. In magsq_sum_huge the square of 1e200 would
// overflow and counts as 1e100. A NaN is passed over by min and max but sorts last in the median:
// 1, 5, NaN gives 5. A harmonic mean whose reciprocals cancel gives 1e100, while one with a zero
// sample gives 0.
const HandCase kHandCases[] = {
    {"sum", dsps_sum, {1, 2, 3, 4}, 10.0},
    {"mean", dsps_mean, {1, 2, 3, 4}, 2.5},
    {"median_even", dsps_median, {3, 1, 2, 4}, 2.5},
    {"median_odd", dsps_median, {3, 1, 2}, 2.0},
    {"median_nan_sorts_last", dsps_median, {NAN, 5, 1}, 5.0},
    {"min", dsps_min, {3, -1, NAN, 2}, -1.0},
    {"min_all_huge", dsps_min, {1e200, NAN}, 1e100},
    {"max", dsps_max, {3, -1, NAN, 2}, 3.0},
    {"max_all_below", dsps_max, {-1e200}, -1e100},
    {"pop_var", dsps_pop_var, {1, 2, 3, 4}, 1.25},
    {"samp_var", dsps_samp_var, {1, 2, 3, 4}, 5.0 / 3.0},
    {"pop_var_one", dsps_pop_var, {7}, 0.0},
    {"samp_var_one", dsps_samp_var, {7}, 0.0},
    {"pop_stddev", dsps_pop_stddev, {1, 2, 3, 4}, std::sqrt(1.25)},
    {"samp_stddev", dsps_samp_stddev, {1, 2, 3, 4}, std::sqrt(5.0 / 3.0)},
    {"gmean", dsps_gmean, {1, 4}, 2.0},
    {"gmean_negative_pair", dsps_gmean, {-1, -4}, 2.0},
    {"gmean_zero", dsps_gmean, {1, 0}, 0.0},
    {"gmean_negative_product", dsps_gmean, {-1, 4}, 0.0},
    {"hmean", dsps_hmean, {1, 2, 4}, 3.0 / 1.75},
    {"hmean_zero", dsps_hmean, {1, 0}, 0.0},
    {"hmean_sum_zero", dsps_hmean, {1, -1}, 1e100},
    {"magsq_sum", dsps_magsq_sum, {1, -2, 3}, 14.0},
    {"magsq_sum_huge", dsps_magsq_sum, {1e200, 1}, 1e100 + 1},
    {"rms", dsps_rms, {3, -3, 3, -3}, 3.0},
    {"skew_symmetric", dsps_skew, {1, 2, 3, 4, 5}, 0.0},
    {"skew_constant", dsps_skew, {2, 2, 2}, 0.0},
    // {0,0,1}: mean 1/3, mu2 = 2/9, mu3 = 2/27, skew = (2/27)/(2/9)^1.5
    {"skew_hand", dsps_skew, {0, 0, 1}, (2.0 / 27.0) / std::pow(2.0 / 9.0, 1.5)},
    // {0,0,1}: mu4 = (2*(1/3)^4 + (2/3)^4)/3 = 18/243, mu2^2 = 4/81: 1.5 - 3
    {"excess_hand", dsps_excess, {0, 0, 1}, 1.5 - 3.0},
    {"excess_constant", dsps_excess, {5, 5}, -3.0},
};

INSTANTIATE_TEST_SUITE_P(Cases, StatsHand, ::testing::ValuesIn(kHandCases),
                         [](const auto &param_info) { return std::string(param_info.param.name); });

TEST(StatsEmpty, EveryStatisticWritesZeroAndExcessMinusThree) {
    // dsps_excess is left out and checked below, because its result on no data is -3 and not 0.
    const StatFn real_fns[] = {dsps_sum,       dsps_mean,       dsps_median,      dsps_min,   dsps_max,
                               dsps_magsq_sum, dsps_rms,        dsps_gmean,       dsps_hmean, dsps_pop_var,
                               dsps_samp_var,  dsps_pop_stddev, dsps_samp_stddev, dsps_skew};
    for (StatFn f : real_fns) {
        // Fresh vectors in each round, so every function has to size the output to one point
        // itself.
        Vec in;
        Vec out;
        ASSERT_EQ(f(&in, &out), 0);
        ASSERT_EQ(out->points, 1);
        EXPECT_EQ(out->data[0], 0.0);
    }
    Vec in;
    Vec out;
    // The excess is a ratio minus 3; with no spread the ratio counts as 0, which leaves -3.
    ASSERT_EQ(dsps_excess(&in, &out), 0);
    EXPECT_EQ(out->data[0], -3.0);

    // Complex results of an empty complex input are 0 + 0i.
    const StatFn complex_fns[] = {dsps_sum, dsps_mean,  dsps_median, dsps_min,
                                  dsps_max, dsps_gmean, dsps_hmean};
    for (StatFn f : complex_fns) {
        Vec cin;
        // Setting the flag on a vector without points is enough to make it an empty complex input.
        cin->complex = 1;
        Vec cout_;
        ASSERT_EQ(f(&cin, &cout_), 0);
        ASSERT_EQ(cout_->points, 1);
        ASSERT_EQ(cout_->complex, 1);
        EXPECT_EQ(cout_->data[0], 0.0);
        EXPECT_EQ(cout_->data[1], 0.0);
    }
}

TEST(StatsRefusal, ShapeStatisticsRefuseComplexInput) {
    Vec in;
    // Four doubles make two complex points. The input is otherwise valid, so the refusals below
    // come from the complex flag or the null pointer alone.
    in.set_complex({1, 2, 3, 4});
    Vec out;
    EXPECT_EQ(dsps_skew(&in, &out), -1);
    EXPECT_EQ(dsps_excess(&in, &out), -1);
    EXPECT_EQ(dsps_mean(nullptr, &out), -1);
    EXPECT_EQ(dsps_mean(&in, nullptr), -1);
}

// Two-pass textbook moments in long double.
struct Reference {
    // var is the population variance, and magsq is the plain sum of squares: the caller divides it
    // by n for the RMS.
    long double mean = 0, var = 0, skew = 0, excess = 0, magsq = 0;
};

Reference reference_of(const std::vector<double> &x) {
    Reference r;
    const long double n = static_cast<long double>(x.size());
    for (double v : x) r.mean += v;
    r.mean /= n;
    long double m2 = 0, m3 = 0, m4 = 0;
    // Needs the finished mean, hence the second loop.
    for (double v : x) {
        const long double d = v - r.mean;
        m2 += d * d;
        m3 += d * d * d;
        m4 += d * d * d * d;
        r.magsq += static_cast<long double>(v) * v;
    }
    m2 /= n;
    m3 /= n;
    m4 /= n;
    r.var = m2;
    // With a single point m2 is 0 and both ratios become NaN, so the random test reads them only
    // from n = 3 on.
    r.skew = m3 / std::pow(m2, 1.5L);
    r.excess = m4 / (m2 * m2) - 3;
    return r;
}

// Returns the first stored double, which for a complex result is just its real part.
double result_of(StatFn f, const dsp_vector *in) {
    Vec out;
    EXPECT_EQ(f(in, &out), 0);
    return out->data[0];
}

TEST(StatsRandom, MatchTwoPassFormulasOnOffsetData) {
    // A large offset makes a naive one-pass variance lose most digits; the
    // shifted blocked sums must not.
    std::mt19937_64 rng(7);
    // 2047, 2048 and 2049 lie on either side of the summing block size of 2048, and the larger
    // sizes end in a partly filled block.
    for (int n : {1, 2, 3, 2047, 2048, 2049, 10000, 100003}) {
        std::normal_distribution<double> g(1e4, 3.0);
        std::vector<double> x(static_cast<std::size_t>(n));
        for (double &v : x) v = g(rng);
        Vec in;
        in.set_real(x);
        const Reference r = reference_of(x);
        SCOPED_TRACE(n);
        const double tol_rel = 1e-12;
        // The data lie near 1e4, so this is a relative bound of 1e-12, or 1e-8 in absolute terms.
        EXPECT_NEAR(result_of(dsps_mean, &in), static_cast<double>(r.mean), tol_rel * 1e4);
        EXPECT_NEAR(result_of(dsps_pop_var, &in), static_cast<double>(r.var), 1e-9 * (1.0 + r.var));
        EXPECT_NEAR(result_of(dsps_rms, &in), static_cast<double>(std::sqrt(r.magsq / n)), tol_rel * 1e4);
        if (n >= 3) {
            EXPECT_NEAR(result_of(dsps_skew, &in), static_cast<double>(r.skew), 1e-7);
            EXPECT_NEAR(result_of(dsps_excess, &in), static_cast<double>(r.excess), 1e-7);
        }
        // The factor n / (n - 1) divides by zero for one point.
        if (n >= 2) {
            EXPECT_NEAR(result_of(dsps_samp_var, &in), static_cast<double>(r.var * n / (n - 1)),
                        1e-9 * (1.0 + r.var));
        }
        std::vector<double> sorted = x;
        std::sort(sorted.begin(), sorted.end());
        // For n = 2049 this is sorted[1024]; for n = 10000 it is the mean of sorted[4999] and
        // sorted[5000]. The checks below are exact because these results are samples or the half
        // sum of two, with no long sum to collect rounding.
        const double med = n % 2 ? sorted[(n - 1) / 2] : (sorted[n / 2 - 1] + sorted[n / 2]) / 2;
        EXPECT_EQ(result_of(dsps_median, &in), med);
        EXPECT_EQ(result_of(dsps_min, &in), sorted.front());
        EXPECT_EQ(result_of(dsps_max, &in), sorted.back());
    }
}

TEST(StatsRandom, ComplexVarianceIsSumOfPartVariances) {
    std::mt19937_64 rng(11);
    std::uniform_real_distribution<double> u(-5.0, 5.0);
    const int n = 5001;
    std::vector<double> z(2 * n), re(n), im(n);
    for (int i = 0; i < n; ++i) {
        re[i] = 100.0 + u(rng);
        // Twice the spread of the real part, so its variance is about 33 against 8, and mixing up
        // or dropping a part would show.
        im[i] = -3.0 + 2.0 * u(rng);
        z[2 * i] = re[i];
        z[2 * i + 1] = im[i];
    }
    Vec in;
    in.set_complex(z);
    // The squared distance from a complex mean is the sum of the squared distances in each part,
    // so the two real variances add up.
    const double expected = static_cast<double>(reference_of(re).var + reference_of(im).var);
    EXPECT_NEAR(result_of(dsps_pop_var, &in), expected, 1e-10 * expected);
    Vec mean;
    ASSERT_EQ(dsps_mean(&in, &mean), 0);
    ASSERT_EQ(mean->complex, 1);
    // The mean is formed for each part separately, and the bounds follow the different sizes of
    // the two means.
    EXPECT_NEAR(mean->data[0], static_cast<double>(reference_of(re).mean), 1e-12 * 100);
    EXPECT_NEAR(mean->data[1], static_cast<double>(reference_of(im).mean), 1e-12 * 10);
}

TEST(StatsComplex, ExtremesMedianAndMeans) {
    Vec in;
    in.set_complex({3, 4, 0, 1, -2, 0, NAN, 0});  // |z|^2: 25, 1, 4, counted 1e100
    Vec out;
    // Samples are compared by |z|^2, but the result is the sample itself: 0 + 1i and not its
    // magnitude.
    ASSERT_EQ(dsps_min(&in, &out), 0);
    EXPECT_EQ(out->complex, 1);
    EXPECT_EQ(out->data[0], 0.0);
    EXPECT_EQ(out->data[1], 1.0);
    // The NaN sample counts as |z|^2 = 1e100 and so is the largest.
    ASSERT_EQ(dsps_max(&in, &out), 0);
    EXPECT_TRUE(std::isnan(out->data[0]));
    EXPECT_EQ(out->data[1], 0.0);
    Vec finite;
    finite.set_complex({3, 4, 0, 1, -5, 0});  // |z|^2 ties at 25: the earlier stays
    ASSERT_EQ(dsps_max(&finite, &out), 0);
    EXPECT_EQ(out->data[0], 3.0);
    EXPECT_EQ(out->data[1], 4.0);
    // Sorted by |z|^2: (0,1), (-2,0), (3,4), (nan,0): median is the mean of the middle two.
    ASSERT_EQ(dsps_median(&in, &out), 0);
    // The middle two are (-2, 0) and (3, 4), averaged part by part: (-2 + 3) / 2 = 0.5 and (0 + 4)
    // / 2 = 2.
    EXPECT_EQ(out->data[0], 0.5);
    EXPECT_EQ(out->data[1], 2.0);

    Vec none;
    none.set_complex({1e200, 0});
    ASSERT_EQ(dsps_max(&none, &out), 0);
    EXPECT_EQ(out->data[0], 1e200);  // counted as 1e100, above the start value -1e100
    // The sample counts as 1e100, which is not below the start value of 1e100, so the result is
    // the start value with a zero imaginary part.
    ASSERT_EQ(dsps_min(&none, &out), 0);
    EXPECT_EQ(out->data[0], 1e100);  // nothing below the start value
    EXPECT_EQ(out->data[1], 0.0);

    Vec magsq;
    ASSERT_EQ(dsps_magsq_sum(&in, &magsq), 0);
    EXPECT_EQ(magsq->complex, 0);
    // The result is real although the input is complex. The 30 from the finite samples is far
    // below the spacing of doubles near 1e100, so the sum rounds to 1e100 in whatever order it is
    // added.
    EXPECT_EQ(magsq->data[0], 25.0 + 1.0 + 4.0 + 1e100);
}

TEST(StatsComplex, MedianMatchesAFullSort) {
    std::mt19937_64 rng(9);
    std::uniform_int_distribution<int> u(-4, 4);  // many ties in |z|^2
    for (int n : {1, 2, 7, 1000, 1001}) {
        std::vector<std::pair<double, double>> z(static_cast<std::size_t>(n));
        std::vector<double> flat;
        for (auto &p : z) {
            // Whole numbers up to 4 keep |z|^2 exact, at most 32, so equal magnitudes compare as
            // truly equal.
            p = {u(rng), u(rng)};
            flat.push_back(p.first);
            flat.push_back(p.second);
        }
        std::sort(z.begin(), z.end(), [](const auto &a, const auto &b) {
            const double qa = a.first * a.first + a.second * a.second;
            const double qb = b.first * b.first + b.second * b.second;
            // Ties in |z|^2 are ordered by real part and then by imaginary part, so (-3, 0) comes
            // before (0, -3). Different points can share a magnitude, so the median depends on
            // this order and dsps_median must break ties the same way.
            return qa != qb ? qa < qb : a < b;
        });
        const std::size_t h = static_cast<std::size_t>(n / 2);
        // For n = 1000 the middle elements are z[499] and z[500]; for n = 7 it is z[3]. Halves of
        // small whole numbers are exact, so the results can be compared with EXPECT_EQ.
        const double re = n % 2 ? z[h].first : (z[h - 1].first + z[h].first) / 2;
        const double im = n % 2 ? z[h].second : (z[h - 1].second + z[h].second) / 2;
        Vec in;
        in.set_complex(flat);
        Vec out;
        ASSERT_EQ(dsps_median(&in, &out), 0);
        EXPECT_EQ(out->data[0], re) << n;
        EXPECT_EQ(out->data[1], im) << n;
    }
}

TEST(StatsComplex, GeometricAndHarmonicMeans) {
    Vec in;
    in.set_complex({0, 1, 0, 1});  // i * i = -1: principal square root is i
    Vec out;
    ASSERT_EQ(dsps_gmean(&in, &out), 0);
    EXPECT_NEAR(out->data[0], 0.0, 1e-15);
    EXPECT_NEAR(out->data[1], 1.0, 1e-15);

    Vec h;
    h.set_complex({1, 1, 2, 0});  // 1/(1+i) + 1/2 = 1 - 0.5i; 2 / (1 - 0.5i) = 1.6 + 0.8i
    // The division by 1 - 0.5i is 2 * (1 + 0.5i) / 1.25.
    ASSERT_EQ(dsps_hmean(&h, &out), 0);
    EXPECT_NEAR(out->data[0], 1.6, 1e-15);
    EXPECT_NEAR(out->data[1], 0.8, 1e-15);
}

TEST(StatsRange, LongProductsNeitherOverflowNorUnderflow) {
    // The plain products would be 1e1000 and 1e-1000. A double ends near 1.8e308 and would give
    // infinity for the first and 0 for the second.
    std::vector<double> big(1000, 10.0), small(1000, 0.1);
    Vec a;
    a.set_real(big);
    Vec b;
    b.set_real(small);
    EXPECT_NEAR(result_of(dsps_gmean, &a), 10.0, 1e-12);
    EXPECT_NEAR(result_of(dsps_gmean, &b), 0.1, 1e-14);
}

// The geometric mean lies between the smallest and largest magnitude, so a
// finite mean above the range limit is a true value, not an overflow.
TEST(StatsRange, GeometricMeanAboveTheRangeLimitIsKept) {
    Vec a;
    a.set_real({1e150, 1e150});
    // Dividing by 1e150 first makes the bound relative. The product 1e300 still fits a double, and
    // its root 1e150 must not be cut to 1e100.
    EXPECT_NEAR(result_of(dsps_gmean, &a) / 1e150, 1.0, 1e-13);
    Vec b;
    b.set_real({1e200, 1e100});
    EXPECT_NEAR(result_of(dsps_gmean, &b) / 1e150, 1.0, 1e-13);
    Vec c;
    c.set_complex({0, 1e150, 0, 1e150});  // (1e150 i)^2 = -1e300: root 1e150 i
    Vec out;
    ASSERT_EQ(dsps_gmean(&c, &out), 0);
    EXPECT_NEAR(out->data[0] / 1e150, 0.0, 1e-13);
    EXPECT_NEAR(out->data[1] / 1e150, 1.0, 1e-13);
    // An infinite product is still stored as the range limit.
    Vec d;
    d.set_real({HUGE_VAL, 2.0});
    EXPECT_EQ(result_of(dsps_gmean, &d), 1e100);
}

TEST(StatsRange, ConstantDataHaveNoSpreadAtAnySize) {
    // 0.1 has no exact binary form, so the mean of 5000 copies may carry rounding. Deviations from
    // such a mean would give a tiny variance, while the checks ask for exactly 0.
    std::vector<double> x(5000, 0.1);
    Vec in;
    in.set_real(x);
    EXPECT_EQ(result_of(dsps_pop_var, &in), 0.0);
    EXPECT_EQ(result_of(dsps_samp_stddev, &in), 0.0);
    EXPECT_EQ(result_of(dsps_skew, &in), 0.0);
    // The kurtosis works about the computed mean, which is exact for 0.5.
    std::vector<double> y(5000, 0.5);
    Vec half;
    half.set_real(y);
    EXPECT_EQ(result_of(dsps_excess, &half), -3.0);
}

TEST(StatsBlocks, SumsAreFormedInBlocksOf2048) {
    // After 1e16 each added 1 is lost to rounding; the second block is summed
    // from 0 and so keeps its 2048 ones.
    std::vector<double> x(4096, 1.0);
    // Doubles near 1e16 are 2 apart, so 1e16 + 1 rounds back to 1e16 and the first block loses its
    // 2047 ones.
    x[0] = 1e16;
    Vec in;
    in.set_real(x);
    // One running sum would end at 1e16, and blocks of 1024 would keep 3072 ones, so this value
    // pins the block size.
    EXPECT_EQ(result_of(dsps_sum, &in), 1e16 + 2048.0);
    EXPECT_EQ(result_of(dsps_mean, &in), (1e16 + 2048.0) / 4096.0);
}

TEST(StatsHeap, NoHeapCallsOnceTheOutputIsSized) {
    std::vector<double> x(10000);
    for (std::size_t i = 0; i < x.size(); ++i) x[i] = std::sin(0.01 * static_cast<double>(i));
    Vec in;
    in.set_real(x);
    Vec out;
    // Room for 64 points covers the largest result below, the 40 bins of the histogram.
    out->points = 64;
    ASSERT_EQ(dsp_alloc(&out), 0);
    // dsps_median is absent because it needs storage for a sorted copy.
    const StatFn fns[] = {dsps_sum,  dsps_mean,   dsps_min,        dsps_max,        dsps_magsq_sum,
                          dsps_rms,  dsps_gmean,  dsps_hmean,      dsps_pop_var,    dsps_samp_var,
                          dsps_skew, dsps_excess, dsps_pop_stddev, dsps_samp_stddev};
    // Created after the vectors have their storage, so it counts just what the calls themselves
    // do.
    dsptest::HeapCounter heap;
    for (StatFn f : fns) ASSERT_EQ(f(&in, &out), 0);
    ASSERT_EQ(dsps_hist(&in, &out, -1.0, 0.05, 40), 0);
    EXPECT_EQ(heap.allocations(), 0);
    // A result of one point must keep the larger block; releasing it would force the histogram to
    // allocate again.
    EXPECT_EQ(heap.frees(), 0);
}

TEST(StatsAlias, InputMayBeTheOutput) {
    Vec v{1, 2, 3, 4};
    // The variance has to be complete before the single result replaces the first sample and the
    // length drops from 4 to 1.
    ASSERT_EQ(dsps_pop_var(&v, &v), 0);
    EXPECT_EQ(v->points, 1);
    EXPECT_EQ(v->data[0], 1.25);
}

TEST(StatsHist, UpperEdgeAndOutOfRange) {
    // With four bins of width 1 from 0, bin 0 gets 0 and 0.5, bin 1 gets 1, and bin 3 gets 3.999,
    // 4 and the value a few rounding steps above 4. The top edge thus belongs to the last bin,
    // while 4.1, -0.5 and NaN are not counted.
    Vec in{0, 0.5, 1, 3.999, 4, 4.1, -0.5, NAN, 4.0 * (1 + 1e-15)};
    // Differs from the bin width, so the output's delta of 1.0 below cannot have been copied from
    // the input.
    in->delta = 7.0;
    Vec out;
    ASSERT_EQ(dsps_hist(&in, &out, 0.0, 1.0, 4), 0);
    ASSERT_EQ(out->points, 4);
    EXPECT_EQ(out->complex, 0);
    EXPECT_EQ(out->delta, 1.0);
    EXPECT_ALL_NEAR(out.doubles(), (std::vector<double>{2, 1, 0, 3}), 0.0);
}

TEST(StatsHist, ComplexMagnitudesZeroWidthAndAliasing) {
    Vec in;
    in.set_complex({3, 4, 0, 1, 1e200, 0});
    // Magnitude 1 falls in the first bin and 5, the upper edge, in the last; 1e200 is beyond the
    // range and dropped. As the output is also the input, the complex flag must be cleared and the
    // counts kept apart until the samples are read.
    ASSERT_EQ(dsps_hist(&in, &in, 0.0, 2.5, 2), 0);  // |z| = 5 (upper edge), 1, huge
    ASSERT_EQ(in->points, 2);
    EXPECT_EQ(in->complex, 0);
    EXPECT_EQ(in->delta, 2.5);
    EXPECT_ALL_NEAR(in.doubles(), (std::vector<double>{1, 1}), 0.0);

    Vec r{2, 2, 3};
    Vec out;
    // With zero width, samples equal to the start value go to the first bin and others are
    // dropped: the two 2s count, the 3 does not.
    ASSERT_EQ(dsps_hist(&r, &out, 2.0, 0.0, 3), 0);
    EXPECT_ALL_NEAR(out.doubles(), (std::vector<double>{2, 0, 0}), 0.0);
    EXPECT_EQ(dsps_hist(&r, &out, 0.0, 1.0, -1), -1);
}

TEST(StatsHist, CountsMatchAnObviousBinning) {
    std::mt19937_64 rng(3);
    // Wider than the binned range of 0 to 10, so about one draw in six must be left out.
    std::uniform_real_distribution<double> u(-1.0, 11.0);
    std::vector<double> x(20000);
    for (double &v : x) v = u(rng);
    Vec in;
    in.set_real(x);
    Vec out;
    ASSERT_EQ(dsps_hist(&in, &out, 0.0, 0.5, 20), 0);
    std::vector<double> expected(20, 0.0);
    for (double v : x) {
        const double k = v / 0.5;
        // Without the test for k >= 0, a value such as k = -0.5 would be cut to 0 and land in the
        // first bin.
        if (k >= 0 && k < 20) expected[static_cast<std::size_t>(k)] += 1;
    }
    EXPECT_ALL_NEAR(out.doubles(), expected, 0.0);
}

TEST(StatsFailure, FailedAllocationGivesMinusOne) {
    Vec in{1, 2, 3};
    {
        // in already has its storage here. All three calls expect -1 with the same empty out, so
        // the hooks must go on refusing after the first request.
        dsptest::FailingHooks hooks(1);
        Vec out;
        EXPECT_EQ(dsps_mean(&in, &out), -1);
        EXPECT_EQ(dsps_median(&in, &out), -1);
        EXPECT_EQ(dsps_hist(&in, &out, 0, 1, 3), -1);
    }
    {
        dsptest::FailingHooks hooks(2);  // the sorted copy gets storage, the output does not
        Vec out;
        EXPECT_EQ(dsps_median(&in, &out), -1);
        // The sorted copy must be released on the failing path too, or one block would still be
        // live.
        EXPECT_EQ(hooks.live_blocks(), 0);
    }
}

}  // namespace
