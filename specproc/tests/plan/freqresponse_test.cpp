// Frequency-response tables: planting, resampling by the linear and cubic
// rules, and corrections applied by the units of the bins.
#include "plan/freqresponse.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <random>
#include <vector>

#include "core/memaccount.h"
#include "fullheap.h"
#include "testsupport.h"

namespace {

using specproc::DspVector;
using specproc::FreqCorrBehavior;
using specproc::FreqResponseVec;
namespace units = specproc::units;

// Copies points() doubles from the start of the data, so that a real vector can be compared with
// == against a list of expected values.
std::vector<double> values(const DspVector &v) {
    return std::vector<double>(v.data(), v.data() + v.points());
}

// Four values at 1000 Hz spacing need a point at 0 Hz, so the axis takes five: it starts at -(4 /
// 2) * 1000 = -2000, and the point at +2000, for which no value was given, reads 0.0.
TEST(FreqResponsePlant, EvenCountGetsACentredOddAxisWithTheLastPointZero) {
    FreqResponseVec r;
    EXPECT_EQ(r.kind(), FreqResponseVec::kUnplanted);
    // An unplanted table answers -1, which no planted one can, since plant() refuses an id of 0.
    EXPECT_EQ(r.plantId(), -1);
    const double v[] = {1.5, -2.0, 3.0, 0.25};
    ASSERT_EQ(r.plant(7, v, 4, 1000.0), 0);
    EXPECT_EQ(values(r), (std::vector<double>{1.5, -2.0, 3.0, 0.25, 0.0}));
    for (int i = 0; i < 5; ++i) EXPECT_DOUBLE_EQ(r.xAt(i), -2000.0 + 1000.0 * i);
    EXPECT_EQ(r.attributes().xUnit, units::kXFrequency);
    EXPECT_EQ(r.attributes().yUnit, units::kYDbCorrection);
    EXPECT_EQ(r.attributes().yScale, 1.0);
    EXPECT_EQ(r.plantId(), 7);
    EXPECT_EQ(r.kind(), FreqResponseVec::kPlanted);
}

// The second plant is shorter than the first, so a point count, spacing or id left over from the
// first would show. Five points at 250 Hz start at -(5 / 2) * 250 = -500, with integer division,
// and 0 Hz falls on index 2.
TEST(FreqResponsePlant, OddCountFillsTheAxisAndReplantingReplacesEverything) {
    FreqResponseVec r;
    const double big[] = {9, 9, 9, 9, 9, 9, 9, 9, 9};
    ASSERT_EQ(r.plant(1, big, 9, 10.0), 0);
    const double v[] = {1, 2, 3, 4, 5};
    ASSERT_EQ(r.plant(2, v, 5, 250.0), 0);
    EXPECT_EQ(values(r), (std::vector<double>{1, 2, 3, 4, 5}));
    EXPECT_DOUBLE_EQ(r.xAt(0), -500.0);
    EXPECT_DOUBLE_EQ(r.xAt(2), 0.0);
    EXPECT_DOUBLE_EQ(r.xAt(4), 500.0);
    EXPECT_EQ(r.plantId(), 2);
}

// Each bad call spoils one argument and keeps the rest valid, so every check must work alone. All
// of them have to come before the first write, because the table planted with id 3 must survive
// each refusal.
TEST(FreqResponsePlant, RejectsInvalidArgumentsAndKeepsTheTable) {
    FreqResponseVec r;
    const double v[] = {1, 2, 3};
    ASSERT_EQ(r.plant(3, v, 3, 100.0), 0);
    EXPECT_EQ(r.plant(0, v, 3, 100.0), -1);
    EXPECT_EQ(r.plant(4, nullptr, 3, 100.0), -1);
    EXPECT_EQ(r.plant(4, v, 0, 100.0), -1);
    EXPECT_EQ(r.plant(4, v, -2, 100.0), -1);
    EXPECT_EQ(r.plant(4, v, 3, 0.0), -1);
    EXPECT_EQ(r.plant(4, v, 3, -100.0), -1);
    // NaN fails every ordered comparison, so a plain test for spacing <= 0 would let it through.
    EXPECT_EQ(r.plant(4, v, 3, NAN), -1);
    EXPECT_EQ(r.plantId(), 3);
    EXPECT_EQ(values(r), (std::vector<double>{1, 2, 3}));
}

// The cubic rule written as the Catmull-Rom basis matrix.
double catmullRom(double p0, double p1, double p2, double p3, double t) {
    // At t = 0 only 2 * p1 remains, which gives p1; at t = 1 the weights of p0, p1 and p3 cancel
    // and p2 is left. The curve therefore passes through the table points, and neighbouring
    // segments join there.
    return 0.5 * (2 * p1 + (-p0 + p2) * t + (2 * p0 - 5 * p1 + 4 * p2 - p3) * t * t +
                  (-p0 + 3 * p1 - 3 * p2 + p3) * t * t * t);
}

// Reference for one frequency g: segment by direct search, the rules as
// stated, linear extension outside the table.
double reference(const std::vector<double> &r, double x0, double dx, double g, bool cubic) {
    // Needs at least two points, because the segment search starts with r[0] and r[1]. Callers
    // deal with a single-point table themselves.
    const int n = static_cast<int>(r.size());
    // i is the upper end of the segment. It starts at 1 and stops at n - 1, so a frequency below
    // the table keeps the first segment and one above it the last. A frequency exactly on a table
    // point stays in the segment to its left, with t = 1.
    int i = 1;
    while (i < n - 1 && g > x0 + i * dx) ++i;
    // Position within the segment, 0 at its lower end and 1 at its upper end. Outside the table t
    // falls below 0 or above 1, and the linear formula then extends the end segment.
    const double t = (g - (x0 + (i - 1) * dx)) / dx;
    // The cubic rule reads one neighbour on each side of the segment, r[i - 2] and r[i + 1]. The
    // first and last segments lack one of them and stay linear: with nine points, i from 2 to 7 is
    // cubic while 1 and 8 are not.
    if (cubic && i > 1 && i < n - 1) return catmullRom(r[i - 2], r[i - 1], r[i], r[i + 1], t);
    return r[i - 1] + (r[i] - r[i - 1]) * t;
}

// One target grid: count points from start in steps of step, which may be negative. A false
// forward stores the same values in reverse order, and cubic asks for the cubic rule where the
// table allows it.
struct GridCase {
    const char *label;
    int count;
    double start, step;
    bool forward, cubic;
};

class FreqCorrResample : public ::testing::TestWithParam<GridCase> {};

// Resamples one fixed table onto the grid of the case and compares each value with reference(),
// which finds its segment anew for every frequency. A resampler that carries its segment along
// from point to point thus has something independent to agree with.
TEST_P(FreqCorrResample, MatchesTheRulesAtEveryGridPoint) {
    const GridCase &gc = GetParam();
    const std::vector<double> table = {0.0, 1.0, -0.5, 2.0, 2.5, 1.0, -1.0, 0.0, 3.0};
    FreqResponseVec r;
    ASSERT_EQ(r.plant(5, table.data(), 9, 100.0), 0);  // -400 … 400 Hz
    FreqCorrBehavior c(&r);
    // Holding a planted response is not enough: the correction becomes valid only through a
    // successful resampleOnto().
    EXPECT_FALSE(c.correctionValid());
    ASSERT_EQ(c.resampleOnto(gc.count, gc.start, gc.step, gc.forward, gc.cubic), 0);
    EXPECT_TRUE(c.correctionValid());
    ASSERT_EQ(c.points(), gc.count);
    for (int j = 0; j < gc.count; ++j) {
        const double g = gc.start + j * gc.step;
        // In a reversed fill the value for the first frequency lands in the last slot: with 97
        // points, j = 0 is found at index 96.
        const int at = gc.forward ? j : gc.count - 1 - j;
        EXPECT_NEAR(c.data()[at], reference(table, -400.0, 100.0, g, gc.cubic), 1e-12) << g;
    }
    // The axis carries the requested start and step unchanged, also for the reversed case, where
    // the data run the other way. Code that reads frequencies off this axis has to know the fill
    // direction.
    EXPECT_EQ(c.attributes().xUnit, units::kXFrequency);
    EXPECT_EQ(c.attributes().xStart, gc.start);
    EXPECT_EQ(c.xStep(), gc.step);
    EXPECT_EQ(c.attributes().yUnit, units::kYDbCorrection);
}

// The reversed grid ends at -390 + 96 * 8.3 = 406.8 Hz, just past the table, and the grid beyond
// both ends runs from -700 to 665 Hz. The descending one goes from 380 down to -379.5 Hz, so the
// segment has to move backwards through the table.
INSTANTIATE_TEST_SUITE_P(Grids, FreqCorrResample,
                         ::testing::Values(GridCase{"linearFine", 161, -400.0, 5.0, true, false},
                                           GridCase{"cubicFine", 161, -400.0, 5.0, true, true},
                                           GridCase{"cubicReversed", 97, -390.0, 8.3, false, true},
                                           GridCase{"cubicBeyondBothEnds", 40, -700.0, 35.0, true, true},
                                           GridCase{"linearOnTheTablePoints", 9, -400.0, 100.0, true, false},
                                           GridCase{"cubicDescendingGrid", 50, 380.0, -15.5, true, true}),
                         [](const ::testing::TestParamInfo<GridCase> &p) { return p.param.label; });

// Plants and grids of changing sizes through the same two objects.
TEST(FreqCorrResampleRules, ChangingTablesAndGridsMatchTheRules) {
    // The fixed seed makes every run draw the same tables and grids, so a reported round and index
    // can be reproduced. Adding or reordering draws changes all the later cases.
    std::mt19937 rng(7);
    FreqResponseVec r;
    // The correction keeps referring to r, so each round's plant() has to reach it without another
    // setResponse().
    FreqCorrBehavior c(&r);
    for (int round = 0; round < 40; ++round) {
        // One to 40 values, so single-point tables and even counts both occur.
        const int count = 1 + static_cast<int>(rng() % 40);
        std::vector<double> table(count);
        for (double &v : table) v = static_cast<double>(rng() % 2001) / 100.0 - 10.0;
        const double spacing = 10.0 + static_cast<double>(rng() % 1000);
        ASSERT_EQ(r.plant(round + 1, table.data(), count, spacing), 0);
        std::vector<double> full(table);
        // Repeats what plant() does with an even count, so that the reference sees the same zero
        // at the last point.
        if (count % 2 == 0) full.push_back(0.0);
        const int points = 1 + static_cast<int>(rng() % 300);
        // Steps run from 1/37 of the table spacing to 100/37 of it, so some grids put many points
        // into a segment and others skip whole segments.
        const double step = spacing * (static_cast<double>(rng() % 100) + 1.0) / 37.0;
        // Places the grid roughly around 0 Hz. With many points and a wide step it reaches far
        // past both ends of the table, which exercises the linear extension.
        const double start = -step * points / 2.0 + static_cast<double>(rng() % 100);
        const bool forward = rng() % 2 == 0, cubic = rng() % 2 == 0;
        ASSERT_EQ(c.resampleOnto(points, start, step, forward, cubic), 0);
        ASSERT_EQ(c.points(), points);
        // Dividing by -2 truncates towards zero, which gives the first index offset for odd and
        // even counts alike: 5 and 4 both give -2, and 1 gives 0.
        const double x0 = (count / -2) * spacing;
        for (int j = 0; j < points; ++j) {
            const double g = start + j * step;
            // reference() cannot handle a single point, whose value holds at every frequency.
            const double expect = full.size() == 1 ? full[0] : reference(full, x0, spacing, g, cubic);
            // The tolerance grows with the expected value, because an end segment extended over
            // hundreds of spacings can reach thousands of dB.
            ASSERT_NEAR(c.data()[forward ? j : points - 1 - j], expect, 1e-9 * (1.0 + std::fabs(expect)))
                << round << " " << j;
        }
    }
}

// The cubic takes its slopes from central differences, which are exact for a parabola, so inner
// segments must reproduce it. A linear segment would miss it by 1e-5 * 100 * 100 / 4 = 0.025 at
// its middle, far above the tolerance.
TEST(FreqCorrResampleRules, CubicReproducesAParabolaAndHitsTablePoints) {
    std::vector<double> table;
    for (int i = 0; i < 7; ++i) {
        const double f = -300.0 + 100.0 * i;
        table.push_back(1e-5 * f * f - 0.01 * f + 2.0);
    }
    FreqResponseVec r;
    ASSERT_EQ(r.plant(1, table.data(), 7, 100.0), 0);
    FreqCorrBehavior c(&r);
    ASSERT_EQ(c.resampleOnto(41, -200.0, 10.0, true, true), 0);  // interior segments only
    for (int j = 0; j < 41; ++j) {
        const double f = -200.0 + 10.0 * j;
        EXPECT_NEAR(c.data()[j], 1e-5 * f * f - 0.01 * f + 2.0, 1e-12) << f;
    }
    // Grid index 10 is -100 Hz, the third table point, and index 20 is 0 Hz, the fourth.
    EXPECT_DOUBLE_EQ(c.data()[10], table[2]);
    EXPECT_DOUBLE_EQ(c.data()[20], table[3]);
}

// With three points there are only a first and a last segment, and neither has neighbours on both
// sides. At 750 Hz the result is 4 + (2 - 4) * 0.75 = 2.5.
TEST(FreqCorrResampleRules, ThreePointTableIsLinearEvenWhenCubicIsAsked) {
    const double v[] = {0.0, 4.0, 2.0};
    FreqResponseVec r;
    ASSERT_EQ(r.plant(1, v, 3, 1000.0), 0);  // -1000, 0, 1000 Hz
    FreqCorrBehavior c(&r);
    ASSERT_EQ(c.resampleOnto(5, -1500.0, 750.0, true, true), 0);
    // -1500 extends the first segment, 1500 the last.
    EXPECT_EQ(values(c), (std::vector<double>{-2.0, 1.0, 4.0, 2.5, 1.0}));
}

// The grid -1, 0, 1 meets the table values 2, 3, 4, which are stored from the last slot backwards.
TEST(FreqCorrResampleRules, ReversedFillsFromTheEnd) {
    const double v[] = {1.0, 2.0, 3.0, 4.0, 5.0};
    FreqResponseVec r;
    ASSERT_EQ(r.plant(1, v, 5, 1.0), 0);
    FreqCorrBehavior c(&r);
    ASSERT_EQ(c.resampleOnto(3, -1.0, 1.0, false, false), 0);
    EXPECT_EQ(values(c), (std::vector<double>{4.0, 3.0, 2.0}));
}

// One point forms no segment, so there is no slope to extend: all grid frequencies, from -100 to
// 80 Hz, receive the same value.
TEST(FreqCorrResampleRules, SinglePointTableIsFlat) {
    const double v[] = {-3.5};
    FreqResponseVec r;
    ASSERT_EQ(r.plant(1, v, 1, 50.0), 0);
    ASSERT_EQ(r.points(), 1);
    FreqCorrBehavior c(&r);
    ASSERT_EQ(c.resampleOnto(4, -100.0, 60.0, true, true), 0);
    EXPECT_EQ(values(c), (std::vector<double>(4, -3.5)));
}

// Covers three ways to fail: no response set, a response that holds no table, and a grid with a
// non-finite or negative argument. All return -1 and leave the correction invalid.
TEST(FreqCorrResampleRules, InvalidWithoutAPlantedResponseOrFiniteGrid) {
    FreqCorrBehavior none;
    EXPECT_EQ(none.resampleOnto(4, 0.0, 1.0, true, false), -1);
    EXPECT_FALSE(none.correctionValid());

    FreqResponseVec unplanted;
    FreqCorrBehavior c(&unplanted);
    EXPECT_EQ(c.resampleOnto(4, 0.0, 1.0, true, false), -1);

    const double v[] = {1.0, 2.0, 3.0};
    FreqResponseVec r;
    ASSERT_EQ(r.plant(1, v, 3, 1.0), 0);
    // Replaces the unplanted table; the same object can then resample without being rebuilt.
    c.setResponse(&r);
    ASSERT_EQ(c.resampleOnto(4, 0.0, 1.0, true, false), 0);
    EXPECT_TRUE(c.correctionValid());
    // The call before succeeded, so this one shows that a refusal also withdraws an earlier valid
    // result, and stale values cannot be taken for the new grid.
    EXPECT_EQ(c.resampleOnto(4, NAN, 1.0, true, false), -1);
    EXPECT_FALSE(c.correctionValid());
    EXPECT_EQ(c.resampleOnto(4, 0.0, INFINITY, true, false), -1);
    EXPECT_EQ(c.resampleOnto(-1, 0.0, 1.0, true, false), -1);
    EXPECT_FALSE(c.correctionValid());
}

// ---------------------------------------------------------------- correction

struct ApplyCase {
    const char *label;
    std::int32_t binUnit;
    std::int32_t corrUnit;
    // May be shorter or longer than the four bins; only the common part is applied.
    std::vector<double> correction;
    std::vector<double> expectedBins;  // from bins {100, 10, 1, 0.5}
    // The correction is converted in place, so its unit after the call is the one that suits the
    // bins and may differ from corrUnit.
    std::int32_t expectedCorrUnit;
};

class FreqCorrApply : public ::testing::TestWithParam<ApplyCase> {};

// Labels the bins and the correction with the units of the case, applies one to the other and
// checks both: the bins must keep their unit, while the correction takes the one it was converted
// to.
TEST_P(FreqCorrApply, ConvertsTheCorrectionAndAppliesItByTheBinUnit) {
    const ApplyCase &ac = GetParam();
    DspVector bins(4, false);
    const double b[] = {100.0, 10.0, 1.0, 0.5};
    bins.copyIn(b);
    bins.setYAxis(ac.binUnit, 0.0, 1.0);
    DspVector k(static_cast<std::int32_t>(ac.correction.size()), false);
    k.copyIn(ac.correction.data());
    k.setYAxis(ac.corrUnit, 0.0, 1.0);
    ASSERT_EQ(FreqCorrBehavior::applyCorrection(k, bins), 0);
    EXPECT_EQ(k.attributes().yUnit, ac.expectedCorrUnit);
    ASSERT_EQ(bins.points(), 4);
    // The tolerance scales with the starting bin. For the bin that becomes 1e100 it is 1e-10, far
    // below the spacing of doubles there, so that value must match exactly.
    for (int i = 0; i < 4; ++i) EXPECT_NEAR(bins.data()[i], ac.expectedBins[i], 1e-12 * std::fabs(b[i])) << i;
    EXPECT_EQ(bins.attributes().yUnit, ac.binUnit);
}

const double kDb3 = 10.0 * std::log10(2.0);  // power ratio 2, voltage ratio sqrt(2)

// The bin unit decides what the correction becomes: dB for dB bins, a power ratio for linear
// power, a voltage ratio for linear voltage. For voltageRatioOnPower, 0.5 is squared to 0.25 and
// the bin 1 becomes 1 / 0.25 = 4. For voltageRatioOnDb, 10 becomes 20 dB and the bin 100 ends at
// 80.
INSTANTIATE_TEST_SUITE_P(Units, FreqCorrApply,
                         ::testing::Values(
                             // dB correction on dB bins: subtracted.
                             ApplyCase{"dbOnDb",
                                       units::kYDb,
                                       units::kYDbCorrection,
                                       {3, -1, 0, 0.5},
                                       {97, 11, 1, 0},
                                       units::kYDbCorrection},
                             // dB on linear power: divided by 10^(x/10).
                             ApplyCase{"dbOnPower",
                                       units::kYLinearPower,
                                       units::kYDbCorrection,
                                       {10, 0, -10, kDb3},
                                       {10, 10, 10, 0.25},
                                       units::kYPowerRatio},
                             // dB on linear voltage: divided by 10^(x/20).
                             ApplyCase{"dbOnVoltage",
                                       units::kYLinearVoltage,
                                       units::kYDbCorrection,
                                       {20, 40, 0, -20},
                                       {10, 0.1, 1, 5},
                                       units::kYVoltageRatio},
                             // Voltage ratio on power: squared first.
                             ApplyCase{"voltageRatioOnPower",
                                       units::kYLinearPower,
                                       units::kYVoltageRatio,
                                       {10, 1, 0.5, 2},
                                       {1, 10, 4, 0.125},
                                       units::kYPowerRatio},
                             // Power ratio on voltage: rooted first.
                             ApplyCase{"powerRatioOnVoltage",
                                       units::kYLinearVoltage,
                                       units::kYPowerRatio,
                                       {100, 4, 1, 0.25},
                                       {10, 5, 1, 1},
                                       units::kYVoltageRatio},
                             // Ratios on dB bins: turned into dB and subtracted.
                             ApplyCase{"powerRatioOnDb",
                                       units::kYDb,
                                       units::kYPowerRatio,
                                       {10, 100, 1, 2},
                                       {90, -10, 1, 0.5 - kDb3},
                                       units::kYDbCorrection},
                             ApplyCase{"voltageRatioOnDb",
                                       units::kYDb,
                                       units::kYVoltageRatio,
                                       {10, 1, 0.1, 1},
                                       {80, 10, 21, 0.5},
                                       units::kYDbCorrection},
                             // A zero ratio is floored at 1e-100 (-1000 dB) on the way to dB.
                             ApplyCase{"zeroRatioOnDb",
                                       units::kYDb,
                                       units::kYPowerRatio,
                                       {0, 1, 1, 1},
                                       {1100, 10, 1, 0.5},
                                       units::kYDbCorrection},
                             // A zero ratio dividing linear bins gives dsp's huge value.
                             ApplyCase{"zeroRatioOnPower",
                                       units::kYLinearPower,
                                       units::kYPowerRatio,
                                       {0, 1, 1, 1},
                                       {1e100, 10, 1, 0.5},
                                       units::kYPowerRatio},
                             // Different lengths: only the common part changes.
                             ApplyCase{"shortCorrection",
                                       units::kYLinearPower,
                                       units::kYPowerRatio,
                                       {2, 4},
                                       {50, 2.5, 1, 0.5},
                                       units::kYPowerRatio},
                             ApplyCase{"shortDbCorrection",
                                       units::kYDb,
                                       units::kYDbCorrection,
                                       {1},
                                       {99, 10, 1, 0.5},
                                       units::kYDbCorrection},
                             ApplyCase{"longCorrection",
                                       units::kYLinearVoltage,
                                       units::kYVoltageRatio,
                                       {2, 2, 2, 2, 2, 2, 2},
                                       {50, 5, 0.5, 0.25},
                                       units::kYVoltageRatio}),
                         [](const ::testing::TestParamInfo<ApplyCase> &p) { return p.param.label; });

TEST(FreqCorrApplyRules, ConversionsChainAcrossBinUnits) {
    // The same correction applied to power bins and then to dB bins ends up
    // in dB again with its original values.
    DspVector k(3, false);
    const double kv[] = {3.0, -6.0, 0.0};
    k.copyIn(kv);
    k.setYAxis(units::kYDbCorrection, 0.0, 1.0);
    DspVector power(3, false);
    // Bins of 1.0 turn into the reciprocal of each ratio, so their level in dB is the negated
    // correction.
    power.fill(1.0);
    power.setYAxis(units::kYLinearPower, 0.0, 1.0);
    // Leaves k as power ratios, 3 dB having become about 1.995. The next call starts from these,
    // not from the dB values.
    ASSERT_EQ(FreqCorrBehavior::applyCorrection(k, power), 0);
    // These bins are not filled, and the expected results of -kv rest on a new vector starting at
    // zero.
    DspVector db(3, false);
    db.setYAxis(units::kYDb, 0.0, 1.0);
    ASSERT_EQ(FreqCorrBehavior::applyCorrection(k, db), 0);
    for (int i = 0; i < 3; ++i) {
        EXPECT_NEAR(k.data()[i], kv[i], 1e-12);
        EXPECT_NEAR(db.data()[i], -kv[i], 1e-12);
        EXPECT_NEAR(10.0 * std::log10(power.data()[i]), -kv[i], 1e-12);
    }
}

// The grid falls on the table points, so the correction is 0, 10 and 20 dB, or the ratios 1, 10
// and 100. Dividing the buffer by them leaves 1.0 throughout.
TEST(FreqCorrApplyRules, ResampledCorrectionDividesBorrowedPowerBinsInPlace) {
    const double v[] = {0.0, 10.0, 20.0};
    FreqResponseVec r;
    ASSERT_EQ(r.plant(1, v, 3, 100.0), 0);
    FreqCorrBehavior c(&r);
    ASSERT_EQ(c.resampleOnto(3, -100.0, 100.0, true, false), 0);
    double buffer[3] = {1.0, 10.0, 100.0};
    // The bins work on the caller's array, which must outlive them. The correction has to be
    // written into that array, hence the pointer check below.
    DspVector bins(buffer, 3, false, true);
    bins.setYAxis(units::kYLinearPower, 0.0, 1.0);
    ASSERT_EQ(FreqCorrBehavior::applyCorrection(c, bins), 0);
    EXPECT_EQ(bins.data(), buffer);
    EXPECT_NEAR(buffer[0], 1.0, 1e-15);
    EXPECT_NEAR(buffer[1], 1.0, 1e-15);
    EXPECT_NEAR(buffer[2], 1.0, 1e-15);
}

// Refusal has to come before the first division: the bins must still read 5.0 afterwards.
TEST(FreqCorrApplyRules, ComplexCorrectionIsRefused) {
    DspVector k(2, true);
    k.fill(1.0);
    k.setYAxis(units::kYPowerRatio, 0.0, 1.0);
    DspVector bins(2, false);
    bins.fill(5.0);
    bins.setYAxis(units::kYLinearPower, 0.0, 1.0);
    EXPECT_EQ(FreqCorrBehavior::applyCorrection(k, bins), -1);
    EXPECT_EQ(values(bins), (std::vector<double>{5.0, 5.0}));
}

using specproctest::FullHeap;

// Exhausts the heap twice, first while the table has to grow and then while the correction has to.
// Either failure must give -1 with no half-valid state, and the same objects must work again once
// storage is available.
TEST(FreqResponseStorage, FailedGrowthLeavesNothingPlantedAndAnInvalidCorrection) {
    const double small[] = {1.0, 2.0, 3.0};
    std::vector<double> large(101, 0.5);
    FreqResponseVec r;
    ASSERT_EQ(r.plant(1, small, 3, 10.0), 0);
    FreqCorrBehavior c(&r);
    ASSERT_EQ(c.resampleOnto(3, -10.0, 10.0, true, false), 0);
    {
        FullHeap full;
        // Two values become three points with the added zero, just as many as the first table had.
        EXPECT_EQ(r.plant(2, small, 2, 10.0), 0);  // fits in the block it has
        // Unlike a refused argument, which keeps the old table, failed growth loses it: id, kind
        // and point count all return to the unplanted state.
        EXPECT_EQ(r.plant(3, large.data(), 101, 10.0), -1);
        EXPECT_EQ(r.kind(), FreqResponseVec::kUnplanted);
        EXPECT_EQ(r.plantId(), -1);
        EXPECT_EQ(r.points(), 0);
        // The grid still fits the correction's own storage; this call fails because the response
        // behind it is gone.
        EXPECT_EQ(c.resampleOnto(3, -10.0, 10.0, true, false), -1);
        EXPECT_FALSE(c.correctionValid());
    }
    // Plants again with the heap restored, so that the next failure can only come from the
    // correction's storage.
    ASSERT_EQ(r.plant(3, small, 3, 10.0), 0);
    {
        FullHeap full;
        EXPECT_EQ(c.resampleOnto(500, -10.0, 0.1, true, false), -1);
        EXPECT_FALSE(c.correctionValid());
    }
    EXPECT_EQ(c.resampleOnto(500, -10.0, 0.1, true, false), 0);
    EXPECT_TRUE(c.correctionValid());
}

// Sizes everything once and then counts heap calls over three rounds of resampling, correcting and
// replanting, which must all reuse the blocks they have.
TEST(FreqResponseStorage, RepeatedResamplingAndCorrectionAskForNoStorage) {
    std::vector<double> table(64);
    for (int i = 0; i < 64; ++i) table[i] = 0.1 * i;
    FreqResponseVec r;
    ASSERT_EQ(r.plant(1, table.data(), 64, 1e3), 0);
    FreqCorrBehavior c(&r);
    DspVector bins(1024, false);
    // This first call reserves the 1024 points and has to stay outside the counted scope.
    ASSERT_EQ(c.resampleOnto(1024, -30e3, 60.0, true, true), 0);
    long heapCalls = 0;
    {
        dsptest::HeapCounter heap;
        for (int sweep = 0; sweep < 3; ++sweep) {
            ASSERT_EQ(c.resampleOnto(1024, -30e3 + sweep, 60.0, sweep % 2 == 0, true), 0);
            // The previous round divided the bins, so they are filled and labelled again. The
            // correction needs no such reset, since resampling rewrites its values and its unit.
            bins.fill(1.0);
            bins.setYAxis(units::kYLinearPower, 0.0, 1.0);
            ASSERT_EQ(FreqCorrBehavior::applyCorrection(c, bins), 0);
            // 63 values are odd and need 63 points, which fit the 65 made for the first table of
            // 64.
            ASSERT_EQ(r.plant(2 + sweep, table.data(), 63, 1e3), 0);
        }
        // Read while the counter still exists, and checked only after it has gone.
        heapCalls = heap.allocations();
    }
    EXPECT_EQ(heapCalls, 0);
}

}  // namespace
