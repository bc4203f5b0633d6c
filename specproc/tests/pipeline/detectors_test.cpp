/*
 * Checks the detector code that turns a row of spectrum bins into a row of display buckets. Most
 * expected values come from slow, literal reference formulas, from a plainer path of the same
 * kernel, or from the same data converted in one piece. The first half drives the public entry
 * point through the references and its odd arguments. The second half fills a KernelInput by hand
 * and calls kernels directly, cutting one spectrum into records that share a single DetectorCarry;
 * there the records must run in order, since each call reads what the one before it left. Random
 * data comes from fixed seeds, so a failure repeats.
 */
#include "pipeline/detectors.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cctype>
#include <cmath>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "specproc/buckets.h"

namespace specproc {
namespace {

using kernels::DetectorCarry;
using kernels::KernelInput;

// Levels are drawn uniformly from 60 dB below zero down by the swing: the default 20 gives -80 to
// -60 dB, and a swing of 1 gives -61 to -60. The seed alone decides the sequence.
std::vector<double> randomBins(int count, unsigned seed, double swing = 20.0) {
    std::mt19937 rng(seed);
    std::uniform_real_distribution<double> u(-swing, 0.0);
    std::vector<double> b(count);
    for (double &v : b) v = -60.0 + u(rng);
    return b;
}

// ---------------------------------------------------------------- slow references

double refBin(const std::vector<double> &b, long j) { return b[std::clamp<long>(j, 0, (long)b.size() - 1)]; }

// Cubic Hermite through b[k], b[k+1] with slopes (b[k+1]-b[k-1])/2 and (b[k+2]-b[k])/2.
double refCubic(const std::vector<double> &b, double p) {
    // The fraction t is taken before k is clamped, so a position outside the row keeps its
    // distance from the truncated bin. For p = -0.5, k is 0 and t is -0.5, which extends the first
    // piece to the left.
    long k = (long)std::trunc(p);
    const double t = p - k;
    k = std::clamp<long>(k, 0, (long)b.size() - 1);
    const double p0 = refBin(b, k), p1 = refBin(b, k + 1);
    // Clamped reads make the slopes at the ends one-sided: for k = 0 the first slope is (b[1] -
    // b[0]) / 2.
    const double m0 = (refBin(b, k + 1) - refBin(b, k - 1)) / 2, m1 = (refBin(b, k + 2) - refBin(b, k)) / 2;
    const double t2 = t * t, t3 = t2 * t;
    // At t = 0 only p0 remains, so a bucket centred on a bin shows that bin exactly. At t = 0.5
    // the sum is (p0 + p1) / 2 + (m0 - m1) / 8.
    return (2 * t3 - 3 * t2 + 1) * p0 + (t3 - 2 * t2 + t) * m0 + (-2 * t3 + 3 * t2) * p1 + (t3 - t2) * m1;
}

// Overlap-weighted mean of the bins over [p - x/2, p + x/2] within [left, right].
double refAverage(const std::vector<double> &db, double p, double x, double left, double right, int scale) {
    // Bin j covers j - 0.5 to j + 0.5. With p = 1.7 and x = 1.7 the window is 0.85 to 2.55, and
    // bins 1, 2 and 3 weigh 0.65, 1 and 0.05, which add up to x.
    const double lo = std::max(left, p - x / 2), hi = std::min(right, p + x / 2);
    double sw = 0, swb = 0;
    for (size_t j = 0; j < db.size(); ++j) {
        const double w = std::min(hi, j + 0.5) - std::max(lo, j - 0.5);
        if (w <= 0) continue;
        // Scale 1 averages power and scale 2 amplitude, each converted back to dB at the end; any
        // other scale averages the dB numbers themselves. The order matters, because the mean of
        // powers is not the power of the mean level.
        const double v = scale == 1   ? std::pow(10, db[j] / 10)
                         : scale == 2 ? std::pow(10, db[j] / 20)
                                      : db[j];
        sw += w;
        swb += w * v;
    }
    // Without any overlap both sums are 0, and the test avoids 0 / 0.
    const double mean = sw != 0 ? swb / sw : swb;
    // The floor keeps log10 away from 0: an empty power window gives -1000 dB instead of minus
    // infinity.
    if (scale == 1) return 10 * std::log10(std::max(mean, 1e-100));
    if (scale == 2) return 20 * std::log10(std::max(mean, 1e-100));
    return mean;
}

// Vertex of the parabola through bins q-1, q, q+1, when q is a local extreme.
double refRefined(const std::vector<double> &b, long q, bool largest) {
    // An end bin lacks one neighbour, so no parabola can be laid through it and its own value
    // stands.
    if (q <= 0 || q + 1 >= (long)b.size()) return b[q];
    const double l = b[q - 1], a = b[q], r = b[q + 1];
    // The bucket's extreme need not be a local one: a higher neighbour may lie just outside the
    // bucket. Then the vertex would be meaningless and the bin is returned as it is. Equal
    // neighbours still pass.
    if (largest ? (a < l || a < r) : (a > l || a > r)) return a;
    // The second difference is 0 only when all three bins are equal here, as on a plateau. Worked
    // example: l = -20, a = -10, r = -14 gives c = -14 and a vertex of -10 + 36 / 112, about
    // -9.68.
    const double c = l - 2 * a + r;
    return c == 0 ? a : a - (l - r) * (l - r) / (8 * c);
}

// Bins whose centres lie inside the bucket and the bounds.
std::vector<long> binsIn(const std::vector<double> &b, double p, double x, double left, double right) {
    std::vector<long> in;
    // Both edges are inclusive, so a bin centre lying exactly on a shared edge counts in both
    // buckets. With x = 4, the buckets at 4 and 8 both hold bin 6.
    for (long j = 0; j < (long)b.size(); ++j)
        if (j >= p - x / 2 && j <= p + x / 2 && j >= left && j <= right) in.push_back(j);
    return in;
}

double refPeak(const std::vector<double> &b, double p, double x, double left, double right, bool largest) {
    const std::vector<long> in = binsIn(b, p, x, left, right);
    // A bucket without bins takes the middle bin of the whole row, a rule the kernels are held to
    // as well.
    if (in.empty()) return b[b.size() / 2];
    long q = in[0];
    // The strict comparison keeps the first of several equal bins. The choice matters, because
    // refinement looks at the neighbours of the chosen bin.
    for (long j : in)
        if (largest ? b[j] > b[q] : b[j] < b[q]) q = j;
    return refRefined(b, q, largest);
}

// Normal detector: maxima; an odd bucket whose bins both fell and rose by
// more than 0.38 dB (in the order read) shows its minimum and hands its
// maximum to the next bucket.
std::vector<double> refNormal(const std::vector<double> &b, int count, double x, double left, double right) {
    std::vector<double> out(count);
    // Far below any level used here, so it stands for "nothing handed on" and loses the max below.
    double handed = -1e300;
    for (int i = 0; i < count; ++i) {
        const double p = i * x;
        const std::vector<long> in = binsIn(b, p, x, left, right);
        // The middle bin serves as both maximum and minimum when the bucket holds no bins.
        double mx = b[b.size() / 2], mn = mx;
        bool fell = false, rose = false;
        if (!in.empty()) {
            long q = in[0];
            double runMax = b[q], runMin = b[q];
            for (long j : in) {
                if (i % 2 == 1) {
                    // The comparison uses the running extremes of the bins read before this one,
                    // which is why they are updated afterwards. The run -60, -61, -60.5 falls at
                    // -61 (below -60.38) and rises at -60.5 (above -60.62). A steady slope sets
                    // just one of the flags.
                    fell = fell || b[j] < runMax - 0.38;
                    rose = rose || b[j] > runMin + 0.38;
                }
                if (b[j] > runMax) {
                    runMax = b[j];
                    q = j;
                }
                runMin = std::min(runMin, b[j]);
            }
            // The maximum is refined by the parabola, while the minimum stays the raw bin value.
            mx = refRefined(b, q, true);
            mn = runMin;
        }
        // The handed maximum is used up here and then cleared, so it reaches one bucket further
        // and no more. Since only odd buckets hand on, an even one receives it.
        mx = std::max(mx, handed);
        handed = -1e300;
        if (i % 2 == 1 && fell && rose) {
            out[i] = mn;
            handed = mx;
        } else {
            out[i] = mx;
        }
    }
    return out;
}

// The reference processBinsToBuckets result for one detector.
std::vector<double> reference(const std::vector<double> &bins, int count, double x, int detector, int scale) {
    // Just short of the bin count, so the last bin centre, bins.size() - 1, lies well inside the
    // bound.
    const double right = bins.size() - 1e-10;
    // Detectors 0 (largest) and 2 (smallest) search bins only above 3 bins per bucket. At exactly
    // 3 they fall through to the cubic at the end.
    if ((detector == 0 || detector == 2) && x > 3) {
        std::vector<double> out(count);
        for (int i = 0; i < count; ++i) out[i] = refPeak(bins, i * x, x, 0, right, detector == 0);
        return out;
    }
    if (detector == 4 && x > 3) return refNormal(bins, count, x, 0, right);
    // Averaging starts above 1 bin per bucket. The left bound 0 cuts bin 0 to its upper half: at x
    // = 1.7, bucket 0 weighs bin 0 with 0.5 and bin 1 with 0.35.
    if (detector == 3 && x > 1) {
        std::vector<double> out(count);
        for (int i = 0; i < count; ++i) out[i] = refAverage(bins, i * x, x, 0, (double)bins.size(), scale);
        return out;
    }
    std::vector<double> out(count);
    // Detector 1, unknown detector numbers and the narrow spacings of the others all end here.
    for (int i = 0; i < count; ++i) out[i] = refCubic(bins, i * x);
    return out;
}

// ---------------------------------------------------------------- processBinsToBuckets

struct BucketCase {
    // 0 takes the largest bin, 2 the smallest, 3 averages and 4 is the normal detector; other
    // numbers interpolate.
    int detector;
    // Bucket width divided by bin width, the value the detector thresholds of 1 and 3 are compared
    // with.
    double binsPerBucket;
    // Has an effect in the reference only with detector 3: 1 for power, 2 for amplitude, 0 for
    // plain dB.
    int scale;
};

// Only the TEST_P below uses this fixture. The plain TESTs of the same name derive from
// ::testing::Test and have no parameter.
class ProcessBinsToBucketsTest : public ::testing::TestWithParam<BucketCase> {};

TEST_P(ProcessBinsToBucketsTest, MatchesTheSlowReference) {
    const BucketCase c = GetParam();
    const int nBins = 401;
    // The seed differs by detector. For detector -1 the unsigned sum wraps around to 16, which is
    // well defined.
    const std::vector<double> bins = randomBins(nBins, 17u + (unsigned)c.detector);
    const double binWidth = 1250.0;
    const double bucketWidth = binWidth * c.binsPerBucket;
    // A bucket is reached while its centre does not pass the last bin centre, 400. At 16 bins per
    // bucket that is 400 / 16 + 1 = 26 buckets, the last centred exactly on bin 400; at 0.37 the
    // cap of 120 applies.
    const int reached = std::min(120, (int)std::floor((nBins - 1) * binWidth / bucketWidth) + 1);
    const std::vector<double> expected = reference(bins, reached, c.binsPerBucket, c.detector, c.scale);

    // The call gets its own copy because the power average rewrites the bins in place.
    std::vector<double> work = bins;
    // The fill value lies outside both the signal and the noise range, so a bucket that was never
    // written fails either check below.
    std::vector<double> buckets(120, 12345.0);
    processBinsToBuckets(nBins, work.data(), 120, buckets.data(), binWidth, bucketWidth, c.detector, c.scale);
    for (int i = 0; i < reached; ++i) EXPECT_NEAR(buckets[i], expected[i], 1e-9) << "bucket " << i;
    // Buckets past the spectrum hold random values between -80 and -70 dB, so only the range can
    // be checked.
    for (int i = reached; i < 120; ++i) {
        EXPECT_GE(buckets[i], -80.0) << i;
        EXPECT_LE(buckets[i], -70.0) << i;
    }
}

// The spacings sit on both sides of each switch: 3.0 and 3.5 for the largest bin, 1.0 and 1.7 for
// the average, 2.0 and 3.01 for normal. Detectors 5 and -1 must interpolate even at 4 bins per
// bucket.
INSTANTIATE_TEST_SUITE_P(
    DetectorsAndSpacings, ProcessBinsToBucketsTest,
    ::testing::Values(BucketCase{0, 0.37, 0}, BucketCase{0, 2.0, 0}, BucketCase{0, 3.0, 0},
                      BucketCase{0, 3.5, 0}, BucketCase{0, 7.25, 0}, BucketCase{0, 16.0, 0},
                      BucketCase{2, 2.5, 0}, BucketCase{2, 4.0, 0}, BucketCase{2, 9.9, 0},
                      BucketCase{1, 0.5, 0}, BucketCase{1, 3.3, 0}, BucketCase{1, 12.0, 0},
                      BucketCase{3, 0.8, 1}, BucketCase{3, 1.0, 0}, BucketCase{3, 1.7, 0},
                      BucketCase{3, 1.7, 1}, BucketCase{3, 5.5, 2}, BucketCase{3, 8.0, 1},
                      BucketCase{4, 2.0, 0}, BucketCase{4, 3.01, 0}, BucketCase{4, 6.5, 0},
                      BucketCase{4, 20.0, 0}, BucketCase{5, 4.0, 0}, BucketCase{-1, 4.0, 0}));

TEST(CubicKernel, EveryBucketAsTheCubicAtItsPosition) {
    // Buckets narrower than bins inside the row, at the row's ends, partly
    // beyond the right bound (one exactly on it), and runs over more pieces
    // than one table holds: each bucket is the interpolation at its own
    // position, bit for bit.
    std::mt19937_64 rng(9);
    std::normal_distribution<double> g(-60.0, 10.0);
    struct Case {
        std::int32_t bins;
        double first, spacing, right;
        std::int32_t count;
    };
    // In the row starting at 12.0 with spacing 0.9 and bound 13.0, only the centres 12.0 and 12.9
    // are written and seven buckets stay untouched. In the last row bucket 235 lies exactly on the
    // bound (63.5 + 235 = 298.5) and is still written.
    const Case cases[] = {{31, 9.3, 0.16, 21.5, 67},   {31, 0.0, 0.16, 30.0, 100},
                          {31, 25.0, 0.37, 30.0, 20},  {31, -0.5, 0.25, 30.0, 20},
                          {31, 12.0, 0.9, 13.0, 9},    {31, 3.0, 1e-3, 30.0, 500},
                          {300, 0.3, 2.9, 299.0, 110}, {300, 1.1, 0.7, 250.0, 400},
                          {300, 4.0, 0.5, 140.0, 300}, {300, 63.5, 1.0, 298.5, 240}};
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << c.bins << " " << c.first << " " << c.spacing);
        std::vector<double> bins(static_cast<std::size_t>(c.bins));
        for (double &b : bins) b = g(rng);
        std::vector<double> buckets(static_cast<std::size_t>(c.count), 1234.5);
        // An empty carry means no earlier record, so bucket 0 must come from the bins alone.
        DetectorCarry carry;
        carry.reset();
        KernelInput in;
        in.bins = bins.data();
        in.binCount = static_cast<std::int32_t>(bins.size());
        in.buckets = buckets.data();
        in.bucketCount = c.count;
        in.spacing = c.spacing;
        in.firstCentre = c.first;
        in.leftBound = 0.0;
        in.rightBound = c.right;
        in.carry = &carry;
        kernels::cubicKernel(in);
        for (std::int32_t i = 0; i < c.count; ++i) {
            // The position is formed by one product and one sum. Adding the spacing step by step
            // would gather rounding errors and break the exact comparison.
            const double p = c.first + i * c.spacing;
            // Past the right bound the kernel must leave the fill value alone.
            const double expected = p > c.right ? 1234.5 : kernels::cubicAt(bins.data(), in.binCount, p);
            ASSERT_EQ(buckets[static_cast<std::size_t>(i)], expected) << i;
        }
    }
}

TEST(IndexRounding, FloorAndCeilAsTheLibrary) {
    // The large values lie around 2^52, about 4.5e15, from where on each double is already whole.
    // The smallest subnormal has ceiling 1, and its negative has floor -1. EXPECT_EQ treats 0.0
    // and -0.0 as equal, so the sign of a zero is not checked.
    std::vector<double> xs = {0.0,          -0.0,   0.5,      -0.5,      1.0,      -1.0,     2.999999999,
                              -2.000000001, 1e15,   -1e15,    3.99e15,   4e15,     -4e15,    5e15,
                              1e300,        -1e300, HUGE_VAL, -HUGE_VAL, 4.9e-324, -4.9e-324};
    std::mt19937_64 rng(3);
    std::uniform_real_distribution<double> u(-5000.0, 5000.0);
    for (int i = 0; i < 10000; ++i) xs.push_back(u(rng));
    for (double x : xs) {
        EXPECT_EQ(kernels::floorOf(x), std::floor(x)) << x;
        EXPECT_EQ(kernels::ceilOf(x), std::ceil(x)) << x;
    }
    // NaN compares unequal to itself, so it needs its own check.
    EXPECT_TRUE(std::isnan(kernels::floorOf(NAN)));
    EXPECT_TRUE(std::isnan(kernels::ceilOf(NAN)));
}

TEST(ProcessBinsToBucketsTest, BucketsBeyondTheBinsGetNoise) {
    std::vector<double> bins(10, -30.0);
    std::vector<double> buckets(8, 0.0);
    // floor(9 * 1 / 2) + 1 = 5 buckets reached.
    processBinsToBuckets(10, bins.data(), 8, buckets.data(), 1.0, 2.0, 1, 0);
    // The cubic through a constant row is that constant, as the slopes are 0 and the weights of
    // the two bins add up to 1.
    for (int i = 0; i < 5; ++i) EXPECT_DOUBLE_EQ(buckets[i], -30.0);
    // Set once a tail bucket differs from the first of them, so one number repeated over the tail
    // would fail.
    bool differ = false;
    for (int i = 5; i < 8; ++i) {
        EXPECT_GE(buckets[i], -80.0);
        EXPECT_LE(buckets[i], -70.0);
        differ = differ || buckets[i] != buckets[5];
    }
    std::vector<double> many(200, 0.0);
    // With a bin count of 0 no bucket is reached and the whole row is noise, although the bin
    // pointer is valid.
    processBinsToBuckets(0, bins.data(), 200, many.data(), 1.0, 2.0, 0, 0);
    // Both start outside the noise range, so the first value read replaces them.
    double lo = 0, hi = -100;
    for (double v : many) {
        lo = std::min(lo, v);
        hi = std::max(hi, v);
    }
    EXPECT_GE(lo, -80.0);
    EXPECT_LE(hi, -70.0);
    EXPECT_GT(hi - lo, 5.0);  // spread over the range, not one value
}

TEST(ProcessBinsToBucketsTest, BadArgumentsComputeNothing) {
    std::vector<double> bins(50, -30.0);
    std::vector<double> buckets(10, 0.0);
    // A null bucket array or a bucket count of 0 must return without writing; the loop after both
    // calls confirms the row is still 0.
    processBinsToBuckets(50, bins.data(), 10, nullptr, 1.0, 2.0, 0, 0);
    processBinsToBuckets(50, bins.data(), 0, buckets.data(), 1.0, 2.0, 0, 0);
    for (double v : buckets) EXPECT_EQ(v, 0.0);
    // A zero, negative, NaN or infinite width gives no usable spacing, and the whole row becomes
    // noise.
    const double widths[][2] = {{0.0, 2.0},  {1.0, 0.0}, {-1.0, 2.0},
                                {1.0, -2.0}, {NAN, 2.0}, {1.0, INFINITY}};
    for (const auto &w : widths) {
        // Cleared before each pair, or noise left by the pair before would pass the check.
        std::fill(buckets.begin(), buckets.end(), 0.0);
        processBinsToBuckets(50, bins.data(), 10, buckets.data(), w[0], w[1], 0, 0);
        for (double v : buckets) {
            EXPECT_GE(v, -80.0) << w[0] << " " << w[1];
            EXPECT_LE(v, -70.0);
        }
    }
    std::fill(buckets.begin(), buckets.end(), 0.0);
    // Null bins together with the power average: there is nothing to convert in place, and the row
    // still fills with noise.
    processBinsToBuckets(50, nullptr, 10, buckets.data(), 1.0, 2.0, 3, 1);
    for (double v : buckets) EXPECT_LE(v, -70.0);
    // A huge ratio of widths reaches one bucket; a tiny one reaches all.
    processBinsToBuckets(50, bins.data(), 10, buckets.data(), 1e-100, 1e100, 0, 0);
    // The ratio is 1e200, so bucket 0 sits on bin 0 and bucket 1 far beyond the 50 bins.
    EXPECT_NEAR(buckets[0], -30.0, 1e-9);
    EXPECT_LE(buckets[1], -70.0);
    // With a ratio of 1e-200, the count of reachable buckets, 49 * 1e100 / 1e-100, is about 5e201.
    // No int holds that, yet the ten buckets must be filled, their centres practically on bin 0.
    processBinsToBuckets(50, bins.data(), 10, buckets.data(), 1e100, 1e-100, 1, 0);
    for (double v : buckets) EXPECT_NEAR(v, -30.0, 1e-9);
}

// Only the ratio of the widths matters: widths near the ends of the double
// range give the buckets of widths 1 and ratio, and the same noisy tail.
TEST(ProcessBinsToBucketsTest, ExtremeWidthsReachTheBucketsOfTheirRatio) {
    struct Scale {
        double binWidth, bucketWidth;
    };
    // Multiplying the large widths by the 11 bin steps overflows to infinity, and the small ones
    // are subnormal. The last pair is stored as 8 and 2 times the smallest double, so its ratio is
    // exactly 0.25.
    const Scale scales[] = {{1e308, 1e308},     {1e308, 2.5e307}, {4e307, 1e308},
                            {1.7e308, 1.7e308}, {1e-308, 1e-308}, {4e-323, 1e-323}};
    const std::vector<double> bins = randomBins(12, 3u);
    for (int detector = 0; detector <= 4; ++detector) {
        for (const Scale &s : scales) {
            const double ratio = s.bucketWidth / s.binWidth;
            std::vector<double> work = bins, expected(40, 12345.0);
            // The expected row uses width 1 and the ratio, numbers far from the ends of the double
            // range.
            processBinsToBuckets(12, work.data(), 40, expected.data(), 1.0, ratio, detector, 0);
            // Both calls start from the same bins, whatever the first did to its copy.
            work = bins;
            std::vector<double> buckets(40, 12345.0);
            processBinsToBuckets(12, work.data(), 40, buckets.data(), s.binWidth, s.bucketWidth, detector, 0);
            // The last bin centre is 11. Ratio 2.5 reaches floor(4.4) + 1 = 5 buckets and ratio 1
            // reaches 12, while 0.25 would reach 45 and so covers the whole row of 40.
            const int reached = static_cast<int>(std::floor(11.0 / ratio)) + 1;
            for (int i = 0; i < 40; ++i) {
                if (i < reached) {
                    EXPECT_NEAR(buckets[i], expected[i], 1e-9)
                        << s.binWidth << " " << s.bucketWidth << " " << i;
                } else {
                    EXPECT_GE(buckets[i], -80.0) << s.binWidth << " " << s.bucketWidth << " " << i;
                    EXPECT_LE(buckets[i], -70.0) << s.binWidth << " " << s.bucketWidth << " " << i;
                }
            }
        }
    }
}

TEST(ProcessBinsToBucketsTest, PowerAverageOfAConstantIsTheConstantAndLeavesTheBinsLinear) {
    std::vector<double> bins(64, -20.0);
    std::vector<double> buckets(16, 0.0);
    processBinsToBuckets(64, bins.data(), 16, buckets.data(), 1.0, 4.0, 3, 1);
    for (double v : buckets) EXPECT_NEAR(v, -20.0, 1e-9);
    // After the call the caller's array holds linear power: -20 dB has become 0.01. A caller that
    // still needs the levels must copy them first.
    for (double v : bins) EXPECT_NEAR(v, 0.01, 1e-15);
}

TEST(ProcessBinsToBucketsTest, NormalShowsMaximaOnAFlatFloorAndMinimaOverSwings) {
    std::mt19937 rng(5);
    // The small noise spans at most 0.3 dB, less than the 0.38 dB a bucket must fall and rise, so
    // the flat row shows maxima. The large noise spans up to 12 dB and crosses the threshold in
    // the odd buckets.
    std::uniform_real_distribution<double> small(-0.15, 0.15), large(-6.0, 6.0);
    std::vector<double> flat(400), rough(400);
    for (int j = 0; j < 400; ++j) {
        flat[j] = -70.0 + small(rng);
        rough[j] = -70.0 + large(rng);
    }
    std::vector<double> a(40), b(40);
    processBinsToBuckets(400, flat.data(), 40, a.data(), 1.0, 10.0, 4, 0);
    processBinsToBuckets(400, rough.data(), 40, b.data(), 1.0, 10.0, 4, 0);
    // Starts at 1 because the window of bucket 0 would begin at bin -5.
    for (int i = 1; i < 39; ++i) {
        double mx = -1e9, mn = 1e9;
        // Eleven bins: the spacing is 10 and both edge bins count, each shared with a neighbour.
        for (int j = i * 10 - 5; j <= i * 10 + 5; ++j) {
            mx = std::max(mx, rough[j]);
            mn = std::min(mn, rough[j]);
        }
        EXPECT_GE(a[i], -70.15) << i;  // a maximum (refined) of the flat floor
        // Odd buckets show the raw minimum, hence equality. Even ones may lie above their own
        // highest bin, through refinement or through the maximum handed on by the odd bucket
        // before.
        if (i % 2 == 1)
            EXPECT_DOUBLE_EQ(b[i], mn) << i;
        else
            EXPECT_GE(b[i], mx) << i;
    }
}

// ---------------------------------------------------------------- carry across records

// One spectrum cut into records at the given bin positions; each record sees
// only its own copy of the bins around its region, as the pipeline does.
struct Split {
    const char *name;
    std::vector<double> cuts;  // bin positions of the record edges, first and last included
};

// The digit of the average kernels is their scale. kNormal and kNormalSpread call the same kernel
// and differ only in whether convertInRecords supplies spread data.
enum class Kernel { kCubic, kAverage0, kAverage1, kAverage2, kPeak, kDip, kNormal, kNormalSpread, kInterp };

void run(Kernel k, KernelInput &in) {
    switch (k) {
        case Kernel::kCubic:
            kernels::cubicKernel(in);
            break;
        case Kernel::kAverage0:
            kernels::averageKernel(in, 0);
            break;
        case Kernel::kAverage1:
            kernels::averageKernel(in, 1);
            break;
        case Kernel::kAverage2:
            kernels::averageKernel(in, 2);
            break;
        case Kernel::kPeak:
            kernels::peakKernel(in, true);
            break;
        case Kernel::kDip:
            kernels::peakKernel(in, false);
            break;
        case Kernel::kNormal:
        case Kernel::kNormalSpread:
            kernels::normalKernel(in);
            break;
        case Kernel::kInterp:
            kernels::normalInterpolationKernel(in);
            break;
    }
}

// Buckets centred at p0 + i·x (global bin positions) converted record by
// record; bucket i belongs to the record in which its right edge lies, the
// record where its left edge lies carries it when that differs.
// With linear set the bins are linear power and the kernel gets them so;
// carries (may be null) receives the carry after each record.
std::vector<double> convertInRecords(Kernel k, const std::vector<double> &bins,
                                     const std::vector<double> &spread, double p0, double x, int count,
                                     const std::vector<double> &cuts,
                                     const kernels::LinearLevels *linear = nullptr,
                                     std::vector<DetectorCarry> *carries = nullptr) {
    // No kernel result here comes near this value, so a bucket without an owner stays
    // recognisable.
    std::vector<double> out(count, -555.0);
    DetectorCarry carry;
    carry.reset();
    const bool withSpread = k == Kernel::kNormalSpread || k == Kernel::kInterp;
    int next = 0;  // first bucket not yet owned
    // Half a bucket plus four bins, so that the neighbours read by the cubic and the parabola are
    // in the local copy too. For x = 7 this is 8 bins.
    const int margin = (int)std::ceil(x / 2) + 4;
    for (size_t r = 0; r + 1 < cuts.size(); ++r) {
        const double left = cuts[r], right = cuts[r + 1];
        // The last record owns the remaining buckets, even when the right edge of the last one
        // lies past the cut.
        const bool last = r + 2 == cuts.size();
        int owned = next, touched = next;
        while (owned < count && (last || p0 + owned * x + x / 2 <= right)) ++owned;
        touched = owned;
        // At most one bucket straddles the right edge. With x = 4.25 and an edge at 101.37,
        // buckets 0 to 18 end inside and bucket 19 spans 98.94 to 103.19. A following record that
        // ends at 102.9 owns nothing and only passes bucket 19 on.
        if (!last && touched < count && p0 + touched * x - x / 2 <= right) ++touched;
        const long from = std::max(0L, (long)std::floor(left) - margin);
        const long to = std::min((long)bins.size() - 1, (long)std::ceil(right) + margin);
        // From here on bin positions are local, that is global minus from, and the bounds and the
        // first centre shift by the same amount.
        std::vector<double> local(bins.begin() + from, bins.begin() + to + 1);
        std::vector<double> localSpread;
        if (withSpread) localSpread.assign(spread.begin() + from, spread.begin() + to + 1);
        // May have size 0, when a record lies wholly inside one bucket; the kernel then has only
        // the carry to update.
        std::vector<double> buckets(owned - next);
        KernelInput in;
        in.bins = local.data();
        in.binCount = (int)local.size();
        in.buckets = buckets.data();
        in.bucketCount = owned - next;
        in.extra = withSpread ? localSpread.data() : nullptr;
        in.extraCount = withSpread ? (int)localSpread.size() : 0;
        in.spacing = x;
        // Example for x = 4.25 and the record from 101.37 to 102.9: from is 101 - 7 = 94, so
        // bucket 19 is centred at 7.0637 and the bounds are 7.37 and 8.9. The centre lies left of
        // the record.
        in.firstCentre = p0 + next * x - from;
        in.leftBound = left - from;
        in.rightBound = right - from;
        in.straddle = touched > owned;
        // Parity follows the global bucket number. Restarting it in each record would swap which
        // buckets may show minima.
        in.firstOdd = (next % 2) == 1;
        // The same object goes through all records in order; it is the only link between them.
        in.carry = &carry;
        in.linear = linear;
        run(k, in);
        // A copy is stored, since the next record changes the carry.
        if (carries != nullptr) carries->push_back(carry);
        std::copy(buckets.begin(), buckets.end(), out.begin() + next);
        next = owned;
    }
    return out;
}

struct CarryCase {
    Kernel kernel;
    double x;
};

class DetectorCarryTest : public ::testing::TestWithParam<CarryCase> {};

TEST_P(DetectorCarryTest, SplitRecordsGiveTheBucketsOfOneRecord) {
    const CarryCase c = GetParam();
    const std::vector<double> bins = randomBins(700, 99u);
    std::vector<double> spread = randomBins(700, 7u, 1.0);
    for (double &v : spread) v = (v + 61.0) * 0.6;  // 0 … 0.6 dB
    const double p0 = 20.3137;                      // no bucket edge on a bin centre
    const double lo = 18.0, hi = 680.0;
    // The last bucket is centred at or before hi, but its right edge may lie beyond.
    const int count = (int)std::floor((hi - p0) / c.x) + 1;
    // One record from lo to hi needs no carry and serves as the expected row.
    const std::vector<double> whole = convertInRecords(c.kernel, bins, spread, p0, c.x, count, {lo, hi});
    // The uneven cuts include records of 1.53 and 0.6 bins, narrower than most of the buckets
    // tested, so one bucket can run through three records. The cuts at 250.0 and 349.0 put a
    // record edge on a bin centre.
    const Split splits[] = {{"uneven", {lo, 101.37, 102.9, 250.0, 333.33, 480.5, 481.1, hi}},
                            {"even", {lo, 183.5, 349.0, 514.5, hi}}};
    for (const Split &s : splits) {
        const std::vector<double> parts = convertInRecords(c.kernel, bins, spread, p0, c.x, count, s.cuts);
        for (int i = 0; i < count; ++i) EXPECT_NEAR(parts[i], whole[i], 1e-9) << s.name << " bucket " << i;
    }
    // Without this, a bucket left unwritten in both conversions would compare equal and pass.
    for (int i = 0; i < count; ++i) EXPECT_NE(whole[i], -555.0) << i;
}

// Peak, dip and normal kernels run above 3 bins per bucket, averages above 1 and the interpolating
// ones below 3, matching the switches in the reference function.
INSTANTIATE_TEST_SUITE_P(EveryKernel, DetectorCarryTest,
                         ::testing::Values(CarryCase{Kernel::kCubic, 0.7}, CarryCase{Kernel::kCubic, 2.3},
                                           CarryCase{Kernel::kAverage0, 1.6},
                                           CarryCase{Kernel::kAverage1, 4.25},
                                           CarryCase{Kernel::kAverage2, 7.0}, CarryCase{Kernel::kPeak, 3.7},
                                           CarryCase{Kernel::kPeak, 9.1}, CarryCase{Kernel::kDip, 5.3},
                                           CarryCase{Kernel::kNormal, 4.4}, CarryCase{Kernel::kNormal, 11.0},
                                           CarryCase{Kernel::kNormalSpread, 6.21},
                                           CarryCase{Kernel::kInterp, 0.9}, CarryCase{Kernel::kInterp, 2.6}));

// ---------------------------------------------------------------- linear bins

// Linear power spectra that probe the choice of the extreme: near-equal
// values whose fast logarithms might not keep their order, exact ties,
// plateaus, values under the floor, extremes at the array's ends, specials.
std::vector<double> linearSpectrum(const std::string &kind, int count, unsigned seed) {
    std::mt19937 rng(seed);
    // Power with a mean of 1e-9, about -90 dB, the shape of receiver noise power.
    std::exponential_distribution<double> noise(1.0);
    std::vector<double> p(count);
    for (double &v : p) v = 1e-9 * noise(rng);
    if (kind == "near ties") {
        // Runs of neighbours a few ulps or a relative 1e-10 … 1e-15 apart.
        for (int j = 0; j + 4 < count; j += 5) {
            // Groups of five bins vary around their first one. The exponent -10 - j % 6 gives a
            // step of 1e-10 at j = 0 and 1e-15 at j = 5, so some differences survive the logarithm
            // and others may vanish in it.
            const double base = p[j];
            p[j + 1] = std::nextafter(base, HUGE_VAL);
            p[j + 2] = std::nextafter(std::nextafter(base, HUGE_VAL), HUGE_VAL);
            p[j + 3] = base * (1.0 + std::pow(10.0, -10.0 - j % 6));
            p[j + 4] = std::nextafter(base, 0.0);
        }
    } else if (kind == "ties") {
        for (double &v : p) v = v > 1e-9 ? 2e-9 : 1e-9;
    } else if (kind == "plateau") {
        // For 700 bins the plateau covers 233 to 465 with the tone at 350. Buckets wholly on the
        // flat part must settle ties and get a second difference of 0.
        for (int j = count / 3; j < 2 * count / 3; ++j) p[j] = 3e-7;
        p[count / 2] = 5e-6;  // a tone on it
    } else if (kind == "below floor") {
        // Zero, 1e-30 and about 1e-19 all lie under the floor of 1e-17 used below. Their levels
        // tie at -170 dB although the linear values differ, so comparing raw power would pick
        // another bin.
        for (int j = 0; j < count; ++j) p[j] = j % 3 == 0 ? 0.0 : (j % 3 == 1 ? 1e-30 : p[j] * 1e-10);
    } else if (kind == "edges") {
        // The highest bins have only one neighbour and cannot be refined; the deep bins beside
        // them do the same service for dips.
        p.front() = p.back() = 1e-3;
        p[1] = p[count - 2] = 1e-12;
    } else if (kind == "specials") {
        // Two infinities side by side make neighbour differences NaN. The fixed indices need a
        // count above 200.
        p[5] = HUGE_VAL;
        p[6] = HUGE_VAL;
        p[40] = NAN;
        p[count / 2] = NAN;
        p[100] = 1e300 * 1e10;  // inf as well
        p[200] = 1e308;
    }
    return p;
}

// Compares bits, so 0.0 and -0.0 differ, while any NaN matches any other NaN. EXPECT_EQ would do
// the opposite in both cases.
bool sameDouble(double a, double b) {
    return std::bit_cast<std::uint64_t>(a) == std::bit_cast<std::uint64_t>(b) || (a != a && b != b);
}

struct LinearCase {
    const char *kind;
    double x;
};

class PeakKernelLinearTest : public ::testing::TestWithParam<LinearCase> {};

// The kernel on linear bins against the kernel on their levels: every
// bucket and every carried value the same double.
TEST_P(PeakKernelLinearTest, SameBucketsAndCarriesAsOnTheLevels) {
    const LinearCase c = GetParam();
    kernels::LinearLevels lv;
    // With offset 0 and this floor a level is 10 * log10(max(power, 1e-17)), as the samples below
    // confirm.
    lv.offset = 0.0;
    lv.floor = 1e-17;
    const std::vector<double> cutsWhole = {18.0, 680.0};
    const std::vector<double> cutsSplit = {18.0, 101.37, 102.9, 250.0, 333.33, 480.5, 481.1, 680.0};
    const std::vector<double> cutsArray = {0.0, 700.0 - 1e-10};  // bounds on the array's end bins
    for (unsigned seed : {1u, 2u, 3u}) {
        const std::vector<double> linear = linearSpectrum(c.kind, 700, seed);
        std::vector<double> levels = linear;
        // levelSpan converts in place, hence the copy of the linear bins.
        lv.levelSpan(levels.data(), 0, static_cast<std::int32_t>(levels.size()));
        for (std::size_t j = 0; j < levels.size(); j += 37) {
            // Levels of infinite or NaN power are skipped, because a tolerance means nothing
            // there.
            if (std::isfinite(levels[j])) {
                EXPECT_NEAR(levels[j], 10.0 * std::log10(std::max(linear[j], lv.floor)), 1e-12) << j;
            }
        }
        const double p0 = 20.3137;
        const int count = (int)std::floor((680.0 - p0) / c.x) + 1;
        for (const Kernel k : {Kernel::kPeak, Kernel::kDip}) {
            // With the wide spacings the third set of cuts lets bucket 0 take in bin 0: at x = 60
            // it spans -9.7 to 50.3.
            for (const auto *cuts : {&cutsWhole, &cutsSplit, &cutsArray}) {
                SCOPED_TRACE(testing::Message()
                             << c.kind << " x " << c.x << " seed " << seed
                             << (k == Kernel::kPeak ? " peak" : " dip") << " records " << cuts->size() - 1);
                std::vector<DetectorCarry> wantCarry, gotCarry;
                // The spread argument may be empty, as only kNormalSpread and kInterp read it.
                const std::vector<double> want =
                    convertInRecords(k, levels, {}, p0, c.x, count, *cuts, nullptr, &wantCarry);
                const std::vector<double> got =
                    convertInRecords(k, linear, {}, p0, c.x, count, *cuts, &lv, &gotCarry);
                for (int i = 0; i < count; ++i)
                    ASSERT_TRUE(sameDouble(got[i], want[i]))
                        << "bucket " << i << ": " << got[i] << " " << want[i];
                // Must hold before the loop, which indexes both vectors by the same record.
                ASSERT_EQ(gotCarry.size(), wantCarry.size());
                for (std::size_t r = 0; r < gotCarry.size(); ++r) {
                    EXPECT_EQ(gotCarry[r].valuePending, wantCarry[r].valuePending) << r;
                    EXPECT_TRUE(sameDouble(gotCarry[r].value, wantCarry[r].value)) << r;
                    // raw is checked beside value, as the carry holds both and a later record
                    // depends on them.
                    EXPECT_TRUE(sameDouble(gotCarry[r].raw, wantCarry[r].raw)) << r;
                }
            }
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Spectra, PeakKernelLinearTest,
                         ::testing::Values(LinearCase{"random", 3.0000000001}, LinearCase{"random", 3.2},
                                           LinearCase{"random", 4.0}, LinearCase{"random", 12.0},
                                           LinearCase{"near ties", 3.0000000001}, LinearCase{"specials", 6.4},
                                           LinearCase{"random", 41.3}, LinearCase{"near ties", 3.7},
                                           LinearCase{"near ties", 5.1}, LinearCase{"ties", 3.2},
                                           LinearCase{"ties", 16.4}, LinearCase{"plateau", 4.4},
                                           LinearCase{"plateau", 25.6}, LinearCase{"below floor", 3.3},
                                           LinearCase{"below floor", 13.0}, LinearCase{"edges", 3.1},
                                           LinearCase{"edges", 60.0}, LinearCase{"specials", 3.2},
                                           LinearCase{"specials", 20.0}));

// Bins the buckets do not reach and a bucket without bins in range: the
// centre bin's level, as with levels.
TEST(PeakKernelLinearTest, EmptyBucketShowsTheCentreLevel) {
    kernels::LinearLevels lv;
    // The middle bin, 5 / 2 = 2, holds 4e-9 or about -83.98 dB. The largest bin is number 3, so a
    // fallback to the overall maximum would show.
    std::vector<double> linear = {1e-9, 2e-9, 4e-9, 8e-9, 3e-9};
    std::vector<double> buckets(3, -555.0);
    DetectorCarry carry;
    carry.reset();
    KernelInput in;
    in.bins = linear.data();
    in.binCount = 5;
    in.buckets = buckets.data();
    in.bucketCount = 3;
    in.spacing = 4.0;
    // The centres are -10, -6 and -2. The first two buckets end at -8 and -4, while the third ends
    // at 0, touches bin 0 and is left unchecked.
    in.firstCentre = -10.0;  // first two buckets far left of the bins
    in.leftBound = 0.0;
    in.rightBound = 4.0;
    in.carry = &carry;
    in.linear = &lv;
    kernels::peakKernel(in, true);
    EXPECT_TRUE(sameDouble(buckets[0], lv.level(linear[2])));
    EXPECT_NEAR(buckets[0], 10.0 * std::log10(4e-9), 1e-12);
    EXPECT_TRUE(sameDouble(buckets[1], lv.level(linear[2])));
}

// ---------------------------------------------------------------- peak kernel paths

// Spectra for the peak kernel's two paths: random levels, levels on a coarse
// grid (many exact ties), a plateau, and NaN among them.
std::vector<double> peakSpectrum(const std::string &kind, int count, unsigned seed) {
    std::vector<double> b = randomBins(count, seed);
    if (kind == "ties") {
        // Rounding down to steps of 5 dB leaves four levels, -80, -75, -70 and -65, so most
        // buckets contain exact ties.
        for (double &v : b) v = std::floor(v / 5.0) * 5.0;
    } else if (kind == "plateau") {
        // Lies above the random levels, and its value equals the raw carry of the "carry ties"
        // case.
        for (int j = count / 4; j < 3 * count / 4; ++j) b[j] = -40.0;
    } else if (kind == "nan") {
        for (int j = 3; j < count; j += 17) b[j] = NAN;
    }
    return b;
}

struct PeakPathCase {
    const char *name;
    double spacing;
    double firstCentre;
    double leftBound, rightBound;
    // The straddling bucket is not included, so 0 together with straddle means a record that only
    // adds to the carry.
    int bucketCount;
    bool straddle;
    double carriedRaw;  // NaN: no carry pending
};

class PeakKernelPathTest : public ::testing::TestWithParam<PeakPathCase> {};

// The kernel against its plain bucket-by-bucket path: every bucket and the
// carry the same doubles, for centres nudged an ulp either way as well. With
// linear bins (their levels the spectrum's values) the plain path runs on
// the levels.
TEST_P(PeakKernelPathTest, SameBucketsAndCarryAsThePlainPath) {
    const PeakPathCase c = GetParam();
    constexpr int kBins = 120;
    kernels::LinearLevels lv;
    // A nonzero offset, so a path that forgets to add it gives a different level.
    lv.offset = -3.5;
    lv.floor = 1e-17;
    for (const char *kind : {"random", "ties", "plateau", "nan"}) {
        for (unsigned seed : {1u, 2u, 3u}) {
            const std::vector<double> spectrum = peakSpectrum(kind, kBins, seed);
            std::vector<double> linear(kBins), levels(kBins);
            for (int j = 0; j < kBins; ++j) linear[j] = std::pow(10.0, spectrum[j] / 10.0);
            levels = linear;
            // The levels are recomputed from the linear bins, not taken from the spectrum: pow
            // followed by log10 need not return the same double, and the offset is added as well.
            lv.levelSpan(levels.data(), 0, kBins);
            for (const bool isLinear : {false, true}) {
                // One ulp either way decides whether a bin exactly on a bucket edge falls inside,
                // so both paths must round the edges alike.
                for (const double first : {c.firstCentre, std::nextafter(c.firstCentre, HUGE_VAL),
                                           std::nextafter(c.firstCentre, -HUGE_VAL)}) {
                    for (const bool largest : {true, false}) {
                        SCOPED_TRACE(testing::Message()
                                     << kind << " seed " << seed << " first " << first
                                     << (largest ? " peak" : " dip") << (isLinear ? " linear" : " levels"));
                        // One slot more than there are buckets, compared as well, so a write past
                        // the end by one path alone shows.
                        std::vector<double> got(c.bucketCount + 1, -555.0), want = got;
                        DetectorCarry gotCarry, wantCarry;
                        gotCarry.reset();
                        if (!std::isnan(c.carriedRaw)) {
                            gotCarry.valuePending = 1;
                            gotCarry.raw = c.carriedRaw;
                            // value and raw differ on purpose, so mixing them up changes the
                            // result.
                            gotCarry.value = c.carriedRaw + 0.25;
                        }
                        // Copied before the first run, because the kernel updates the carry it is
                        // given.
                        wantCarry = gotCarry;
                        KernelInput in;
                        // The pointer in KernelInput is not const. The second run may read the
                        // same array, so the kernel must leave the bins as they were.
                        in.bins = const_cast<double *>(isLinear ? linear.data() : spectrum.data());
                        in.binCount = kBins;
                        in.bucketCount = c.bucketCount;
                        in.spacing = c.spacing;
                        in.firstCentre = first;
                        in.leftBound = c.leftBound;
                        in.rightBound = c.rightBound;
                        in.straddle = c.straddle;
                        in.buckets = got.data();
                        in.carry = &gotCarry;
                        in.linear = isLinear ? &lv : nullptr;
                        kernels::peakKernel(in, largest);
                        in.bins = const_cast<double *>(isLinear ? levels.data() : spectrum.data());
                        in.buckets = want.data();
                        in.carry = &wantCarry;
                        // The plain path gets levels in both rounds, so the linear conversion is
                        // switched off for it.
                        in.linear = nullptr;
                        kernels::peakKernelPlain(in, largest);
                        for (int i = 0; i <= c.bucketCount; ++i)
                            ASSERT_TRUE(sameDouble(got[i], want[i]))
                                << "bucket " << i << ": " << got[i] << " " << want[i];
                        EXPECT_EQ(gotCarry.valuePending, wantCarry.valuePending);
                        EXPECT_TRUE(sameDouble(gotCarry.value, wantCarry.value));
                        EXPECT_TRUE(sameDouble(gotCarry.raw, wantCarry.raw));
                    }
                }
            }
        }
    }
}

// A raw carry of -30 beats each level for the largest bin and loses for the smallest; -90 does the
// reverse. "bounds crossed" has left 60 and right 40, so no bin qualifies. The last rows give
// spacings that no index arithmetic should trust: huge, negative and NaN.
INSTANTIATE_TEST_SUITE_P(
    Geometries, PeakKernelPathTest,
    ::testing::Values(PeakPathCase{"inside", 3.2, 20.3, 18.0, 100.0, 24, false, NAN},
                      PeakPathCase{"just above three", 3.0000000001, 20.5, 19.0, 95.0, 25, true, NAN},
                      PeakPathCase{"edges on whole bins", 4.0, 20.0, 18.0, 98.0, 20, true, -70.0},
                      PeakPathCase{"edges on half bins", 3.0, 20.5, 18.5, 98.5, 26, true, NAN},
                      PeakPathCase{"carry wins", 3.7, 17.0, 18.2, 90.0, 19, true, -30.0},
                      PeakPathCase{"carry loses", 3.7, 17.0, 18.2, 90.0, 19, true, -90.0},
                      PeakPathCase{"carry ties", 5.0, 16.0, 18.0, 90.0, 14, false, -40.0},
                      PeakPathCase{"only the straddler", 6.0, 95.0, 18.0, 90.0, 0, true, -50.0},
                      PeakPathCase{"buckets past the bounds", 3.3, 5.0, 18.0, 60.0, 30, true, -65.0},
                      PeakPathCase{"bounds at the array's ends", 3.5, 1.0, 0.0, 119.0, 34, true, NAN},
                      PeakPathCase{"bounds beyond the array", 3.5, -4.0, -10.0, 130.0, 38, true, -55.0},
                      PeakPathCase{"bounds one bin in", 3.5, 1.2, 1.0, 118.0, 33, true, -55.0},
                      PeakPathCase{"bounds crossed", 3.5, 20.0, 60.0, 40.0, 10, true, -55.0},
                      PeakPathCase{"large spacing", 47.3, 30.0, 2.5, 116.5, 2, true, -45.0},
                      PeakPathCase{"more buckets than a batch", 1.05, 10.0, 2.0, 117.0, 100, true, -61.0},
                      PeakPathCase{"wider than the record", 300.0, 60.0, 10.0, 110.0, 1, true, NAN},
                      PeakPathCase{"narrow spacing", 1.3, 20.0, 18.0, 100.0, 60, true, -61.0},
                      PeakPathCase{"spacing under a bin", 0.4, 20.0, 18.0, 100.0, 100, true, -61.0},
                      PeakPathCase{"far left centres", 3.2, -1e9, 18.0, 100.0, 5, true, -61.0},
                      PeakPathCase{"huge spacing", 1e300, 20.0, 18.0, 100.0, 3, true, -61.0},
                      PeakPathCase{"negative spacing", -3.2, 90.0, 18.0, 100.0, 20, true, -61.0},
                      PeakPathCase{"nan spacing", NAN, 20.0, 18.0, 100.0, 4, true, -61.0}),
    [](const ::testing::TestParamInfo<PeakPathCase> &param) {
        // GoogleTest accepts only letters, digits and underscores in these names, and they must
        // stay distinct after the replacement. The cast matters because isalnum is undefined for
        // negative char values.
        std::string s = param.param.name;
        for (char &ch : s)
            if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
        return s;
    });

// A record that owns no bucket but touches the straddling one, left of its
// bound, hands the carried bucket on unchanged to the record after it.
TEST(DetectorCarryTest, RecordTouchingOnlyTheStraddlerPassesTheCarryOn) {
    for (Kernel k : {Kernel::kCubic, Kernel::kInterp}) {
        // Flat bins at -50, so a result of -20 can come only from the carry.
        std::vector<double> bins(40, -50.0), spread(40, 0.0);
        DetectorCarry carry;
        carry.reset();
        // The two kernels keep their pending bucket in different slots: the cubic in value, the
        // interpolating normal in the minimum and maximum.
        if (k == Kernel::kCubic) {
            carry.valuePending = 1;
            carry.value = -20.0;
        } else {
            carry.minPending = 1;
            carry.maxValue = -20.0;
            carry.minValue = -21.0;
        }
        KernelInput in;
        in.bins = bins.data();
        in.binCount = 40;
        in.extra = spread.data();
        in.extraCount = 40;
        in.spacing = 2.0;
        // The centre lies left of the bound at 2.0, so this bucket is an earlier record's to
        // compute and these bins must not replace it.
        in.firstCentre = 1.0;
        in.leftBound = 2.0;
        in.rightBound = 30.0;
        in.carry = &carry;
        // First pass: no bucket of its own, only the straddler, so the result stays in the carry.
        // The second pass owns the same bucket and writes it out.
        in.bucketCount = 0;
        in.straddle = true;
        run(k, in);
        double bucket = 0.0;
        in.buckets = &bucket;
        in.bucketCount = 1;
        in.straddle = false;
        run(k, in);
        EXPECT_EQ(bucket, -20.0) << static_cast<int>(k);
    }
}

TEST(DetectorCarryTest, ResetPutsValueSlotsToMinus999) {
    DetectorCarry c;
    c.zero();
    // Some slots are made dirty first, so that the checks below show the work of reset and not
    // values that were there before.
    c.valuePending = c.partialPending = c.previousPending = 1;
    c.weightTotal = 5.0;
    c.reset();
    EXPECT_EQ(c.value, -999.0);
    EXPECT_EQ(c.raw, -999.0);
    EXPECT_EQ(c.maxValue, -999.0);
    EXPECT_EQ(c.maxRaw, -999.0);
    // The flags are summed, so one still set makes the total differ from 0.
    EXPECT_EQ(c.valuePending + c.sumsPending + c.partialPending + c.previousPending + c.minPending, 0);
    EXPECT_EQ(c.weightTotal, 0.0);
}

TEST(DetectorKernelTest, PeakRefinementRaisesTheBucketNearestEachPeak) {
    // Local peak at bin 10 leaning right: vertex at 10 + d.
    std::vector<double> b(21, -50.0);
    b[9] = -20.0;
    b[10] = -10.0;
    b[11] = -14.0;
    double d;
    const double v = kernels::parabolicPeak(b.data(), 10, &d);
    // The vertex offset is 0.5 * -6 / -14, about 0.214 bins towards the higher neighbour, and the
    // vertex value is about -9.68.
    EXPECT_NEAR(d, 0.5 * (-20.0 + 14.0) / (-20.0 - 2 * -10.0 + -14.0), 1e-12);
    EXPECT_NEAR(v, -10.0 - (-20.0 + 14.0) * (-20.0 + 14.0) / (8 * (-20.0 + 20.0 - 14.0)), 1e-12);
    std::vector<double> buckets(10, -40.0);
    // Bucket of position b: floor((b - 10)/2 + 4 + 0.5).
    kernels::refinePeaks(b.data(), 21, buckets.data(), 10, 0, 20, 2.0, 10.0, 4.0, false);
    // The vertex at 10.214 falls into bucket floor(0.107 + 4.5) = 4. The flat bins at -50 lie
    // under the -40 already there and raise nothing.
    for (int i = 0; i < 10; ++i) EXPECT_DOUBLE_EQ(buckets[i], i == 4 ? v : -40.0) << i;
    // Dips lower the buckets of the local minima inside the region only: bin
    // 12 (vertex half a bin to the right, parabola through -14, -50, -50) and
    // the flat floor from 13 to the last interior bin 19.
    std::vector<double> dips(10, -40.0);
    kernels::refinePeaks(b.data(), 21, dips.data(), 10, 12, 20, 2.0, 10.0, 4.0, true);
    // At bin 12 the second difference is 36, so the vertex is -50 - 1296 / 288 = -54.5 at position
    // 12.5, which is bucket floor(1.25 + 4.5) = 5. Bins 13 to 19 map to buckets 6 to 9. The
    // equally flat bins left of 12 lie outside the region, so buckets 0 to 3 keep -40.
    const double expected[10] = {-40, -40, -40, -40, -40, -54.5, -50, -50, -50, -50};
    for (int i = 0; i < 10; ++i) EXPECT_DOUBLE_EQ(dips[i], expected[i]) << i;
}

}  // namespace
}  // namespace specproc
