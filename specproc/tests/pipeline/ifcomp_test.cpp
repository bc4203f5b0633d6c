// IF compensator: grids, band lookup and plant ranges, removal of planted
// responses from synthetic spectra (forward, reversed, offset), signal
// protection, failure cases and storage reuse.
#include "pipeline/ifcomp.h"

#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <cstdlib>
#include <random>
#include <vector>

#include "core/memaccount.h"
#include "testsupport.h"

namespace {

using specproc::DspVector;
using specproc::IFCompensator;
using specproc::SignalRecord;
namespace units = specproc::units;

// A real dB bin row of n bins of width bw centred on 0 Hz.
void makeBins(DspVector &bins, std::int32_t n, double bw, double level) {
    bins.setSize(n, false, false);
    bins.setXAxis(units::kXFrequency, -static_cast<double>(n / 2) * bw, bw);
    bins.setYAxis(units::kYDb, 0.0, 1.0);
    for (std::int32_t i = 0; i < n; ++i) bins.data()[i] = level;
}

// ---------------------------------------------------------------- grids

struct StepCase {
    double binWidth;
    double stepInBins;
};

TEST(IFCompensatorGrid, AifStepIsCloseToFiveKilohertz) {
    const StepCase cases[] = {
        {500.0, 10.0},    // whole bins per 5 kHz
        {20000.0, 0.25},  // 5 kHz is a quarter bin
        {7000.0, 1.0},    // 0.714 bins: m rounds to 1, so one bin
        {5000.0, 1.0},   {2500.0, 2.0},        {3000.0, 1.0}, {10000.0, 0.5},
        {12400.0, 0.5},  {12600.0, 1.0 / 3.0}, {1.0, 5000.0},
    };
    for (const StepCase &c : cases) {
        SCOPED_TRACE(c.binWidth);
        EXPECT_DOUBLE_EQ(IFCompensator::aifStepInBins(c.binWidth), c.stepInBins);
    }
    EXPECT_EQ(IFCompensator::aifStepInBins(0.0), 0.0);
    EXPECT_EQ(IFCompensator::aifStepInBins(-500.0), 0.0);
    EXPECT_EQ(IFCompensator::aifStepInBins(NAN), 0.0);
}

TEST(IFCompensatorGrid, GridPointCountIsOdd) {
    // (points − 1)·spacing / step, truncated, plus one when even.
    EXPECT_EQ(IFCompensator::aifGridPoints(41, 5000.0, 5000.0), 41);
    EXPECT_EQ(IFCompensator::aifGridPoints(41, 1000.0, 5000.0), 9);
    EXPECT_EQ(IFCompensator::aifGridPoints(10, 3000.0, 5000.0), 5);
    EXPECT_EQ(IFCompensator::aifGridPoints(1, 3000.0, 5000.0), 1);
    EXPECT_EQ(IFCompensator::aifGridPoints(0, 3000.0, 5000.0), 0);
    EXPECT_EQ(IFCompensator::aifGridPoints(3, 1e300, 1e-300), 0);
    // A table far wider than any IF would need a grid too large to build.
    EXPECT_EQ(IFCompensator::aifGridPoints(3, 5000.0 * IFCompensator::kMaxGridPoints, 5000.0), 0);
    EXPECT_EQ(IFCompensator::aifGridPoints(3, 5000.0 * (IFCompensator::kMaxGridPoints / 2 - 1), 5000.0),
              IFCompensator::kMaxGridPoints - 1);
}

TEST(IFCompensatorGrid, CorrectionsAreBuiltOnTheBinsAndOnTheAifGrid) {
    const double bwCases[] = {500.0, 20000.0, 7000.0};
    for (double bw : bwCases) {
        SCOPED_TRACE(bw);
        IFCompensator c(4);
        std::vector<double> table(81, 0.0);
        ASSERT_EQ(c.plantDif(1, table.data(), 81, 2e4), 0);
        ASSERT_EQ(c.plantAif(1, 1, 1, table.data(), 81, 2e4), 0);  // ±800 kHz
        DspVector bins;
        makeBins(bins, 31, bw, -50.0);
        ASSERT_TRUE(c.apply(bins, nullptr, 0, 1, false, 0.0));
        EXPECT_EQ(c.difCorrection().points(), 31);
        EXPECT_DOUBLE_EQ(c.difCorrection().attributes().xStart, -15 * bw);
        EXPECT_DOUBLE_EQ(c.difCorrection().xStep(), bw);
        const specproc::FreqCorrBehavior *aif = c.bandCorrection(1);
        ASSERT_NE(aif, nullptr);
        const double step = IFCompensator::aifStepInBins(bw) * bw;
        EXPECT_DOUBLE_EQ(aif->xStep(), bw == 7000.0 ? 7000.0 : 5000.0);
        const std::int32_t g = IFCompensator::aifGridPoints(81, 2e4, step);
        EXPECT_EQ(aif->points(), g);
        EXPECT_DOUBLE_EQ(aif->attributes().xStart, -((g - 1) / 2) * step);
        EXPECT_EQ(c.difStamp(), 1);
        EXPECT_EQ(c.bandStamp(1), 1);
    }
}

// ---------------------------------------------------------------- bands

TEST(IFCompensatorBands, LookupTakesTheHighestBandAtOrBelowThePath) {
    IFCompensator c(8);
    const double v[3] = {0.0, 0.0, 0.0};
    ASSERT_EQ(c.plantAif(1, 1, 4, v, 3, 1e3), 0);  // band 1 serves paths 1 … 4
    ASSERT_EQ(c.plantAif(1, 5, 5, v, 3, 1e3), 0);
    EXPECT_EQ(c.bandFor(0), -1);
    EXPECT_EQ(c.bandFor(-3), -1);
    EXPECT_EQ(c.bandFor(1), 1);
    EXPECT_EQ(c.bandFor(3), 1);
    EXPECT_EQ(c.bandFor(5), 5);
    // Planting band 5 for path 5 opened band 6 empty: path 7 does not fall
    // back to band 5.
    EXPECT_FALSE(c.hasBand(2));
    EXPECT_EQ(c.bandFor(7), 6);
    EXPECT_FALSE(c.band(6)->planted());
}

TEST(IFCompensatorBands, BandCountIsKeptWithinTheTable) {
    EXPECT_EQ(IFCompensator(-4).bandCount(), 0);
    EXPECT_EQ(IFCompensator(INT32_MAX).bandCount(), IFCompensator::kMaxBands);
    IFCompensator c(INT32_MAX);
    EXPECT_EQ(c.band(IFCompensator::kMaxBands), nullptr);
    EXPECT_NE(c.band(IFCompensator::kMaxBands - 1), nullptr);
    EXPECT_EQ(c.bandFor(INT32_MAX), IFCompensator::kMaxBands - 1);
}

TEST(IFCompensatorBands, BandZeroIsNeverUsed) {
    IFCompensator c(3);
    const double v[3] = {1.0, 1.0, 1.0};
    ASSERT_EQ(c.plantDif(1, v, 3, 1e3), 0);
    ASSERT_EQ(c.plantAif(1, 0, 0, v, 3, 1e3), 0);
    EXPECT_EQ(c.bandFor(0), -1);
    EXPECT_EQ(c.bandFor(2), 1);  // band 1 was opened empty by the range of band 0
    DspVector bins;
    makeBins(bins, 5, 500.0, 0.0);
    EXPECT_FALSE(c.apply(bins, nullptr, 0, 0, false, 0.0));
    EXPECT_FALSE(c.apply(bins, nullptr, 0, 2, false, 0.0));  // band 1 holds no data
    for (int i = 0; i < 5; ++i) EXPECT_EQ(bins.data()[i], 0.0);
}

TEST(IFCompensatorBands, PlantRangeRemovesTheCoveredBandsAndOpensTheNext) {
    IFCompensator c(8);
    const double v[3] = {0.0, 0.0, 0.0};
    for (int b = 1; b <= 4; ++b) ASSERT_EQ(c.plantAif(10 + b, b, b, v, 3, 1e3), 0);
    ASSERT_EQ(c.plantAif(20, 2, 4, v, 3, 1e3), 0);
    EXPECT_TRUE(c.hasBand(1));
    EXPECT_TRUE(c.hasBand(2));
    EXPECT_FALSE(c.hasBand(3));
    EXPECT_FALSE(c.hasBand(4));
    EXPECT_EQ(c.bandStamp(3), 0);
    ASSERT_TRUE(c.hasBand(5));
    EXPECT_FALSE(c.band(5)->planted());
    EXPECT_EQ(c.bandFor(4), 2);
    EXPECT_EQ(c.bandFor(3), 2);
    EXPECT_EQ(c.band(2)->plantId(), 20);
    // The last band has no successor to open.
    EXPECT_TRUE(c.plantRange(6, 7));
    EXPECT_FALSE(c.hasBand(7));
    // Bands outside the table are refused and change nothing.
    EXPECT_FALSE(c.plantRange(8, 8));
    EXPECT_FALSE(c.plantRange(-1, 2));
    EXPECT_EQ(c.plantAif(30, 9, 9, v, 3, 1e3), -1);
    EXPECT_EQ(c.band(8), nullptr);
}

TEST(IFCompensatorBands, ALastBandBelowTheFirstRemovesNothingAndOpensTheBandAfterIt) {
    const double v[3] = {0.0, 0.0, 0.0};
    {
        // Last band 1 for band 2: band 2 opens nothing above it, so path 3
        // still falls back to band 2 and band 4 keeps its data.
        IFCompensator c(8);
        ASSERT_EQ(c.plantAif(1, 4, 4, v, 3, 1e3), 0);
        ASSERT_EQ(c.plantAif(2, 2, 1, v, 3, 1e3), 0);
        EXPECT_FALSE(c.hasBand(3));
        EXPECT_EQ(c.bandFor(3), 2);
        EXPECT_TRUE(c.band(4)->planted());
        EXPECT_EQ(c.bandFor(4), 4);
    }
    {
        // Last band 1 for band 4: band 2 (= last + 1) is opened empty,
        // nothing above band 4 is touched.
        IFCompensator c(8);
        ASSERT_EQ(c.plantAif(1, 4, 1, v, 3, 1e3), 0);
        EXPECT_TRUE(c.hasBand(2));
        EXPECT_FALSE(c.band(2)->planted());
        EXPECT_FALSE(c.hasBand(3));
        EXPECT_FALSE(c.hasBand(5));
        EXPECT_EQ(c.bandFor(7), 4);
    }
}

TEST(IFCompensatorBands, ASecondPlantWithTheSameVersionKeepsTheFirstData) {
    IFCompensator c(3);
    const double a[3] = {1.0, 2.0, 3.0}, b[3] = {7.0, 8.0, 9.0};
    EXPECT_EQ(c.plantDif(4, a, 3, 1e3), 0);
    EXPECT_EQ(c.plantDif(4, b, 3, 1e3), 1);
    EXPECT_EQ(c.difResponse().data()[0], 1.0);
    EXPECT_EQ(c.plantAif(4, 1, 1, a, 3, 1e3), 0);
    EXPECT_EQ(c.plantAif(4, 1, 1, b, 3, 1e3), 1);
    EXPECT_EQ(c.band(1)->data()[2], 3.0);
    EXPECT_EQ(c.plantDif(0, b, 3, 1e3), -1);
    EXPECT_EQ(c.plantDif(5, b, 0, 1e3), -1);
    EXPECT_EQ(c.plantDif(5, nullptr, 3, 1e3), -1);
}

TEST(IFCompensatorBands, ContainedVectorsCarryTheirTags) {
    IFCompensator c(4);
    (void)c.band(3);
    using specproc::memaccount::entryTag;
    EXPECT_STREQ(entryTag(c.difResponse().setTag(nullptr)), "DIF FRV");
    EXPECT_STREQ(entryTag(c.difCorrection().setTag(nullptr)), "DIF FCORR");
    EXPECT_STREQ(entryTag(c.netCorrection().setTag(nullptr)), "NET FCORR");
    EXPECT_STREQ(entryTag(c.band(3)->setTag(nullptr)), "b3 FRV AIF");
    EXPECT_STREQ(entryTag(c.bandCorrection(3)->setTag(nullptr)), "b3 FCORR AIF");
}

// ---------------------------------------------------------------- removal

// A receiver with a random digital-IF ripple on the bin grid and a random
// analog-IF ripple constant over 5 kHz cells around the AIF grid points; the
// compensator must give back the flat level exactly.
struct Receiver {
    static constexpr double kBw = 500.0;
    static constexpr std::int32_t kBins = 201;  // ±50 kHz
    std::vector<double> dif;                    // 401 values, 500 Hz apart: ±100 kHz
    std::vector<double> aif;                    // 81 values, 5 kHz apart: ±200 kHz

    Receiver() {
        std::mt19937 rng(7);
        std::uniform_real_distribution<double> u(-1.5, 1.5);
        dif.resize(401);
        aif.resize(81);
        for (double &d : dif) d = u(rng);
        for (double &a : aif) a = u(rng);
    }
    // Response seen by bin i: DIF at the bin's frequency, AIF in the cell of
    // the bin's analog-IF offset (walked backwards when reversed).
    double response(std::int32_t i, bool reversed, double offset) const {
        const double f = (i - kBins / 2) * kBw;
        const double u = (reversed ? -f : f) + offset;
        const auto cell = static_cast<int>(std::floor(u / 5000.0 + 0.5)) + 40;
        const int at = i - kBins / 2 + 200;
        return dif[static_cast<std::size_t>(at)] + aif[static_cast<std::size_t>(cell)];
    }
};

struct RemovalCase {
    bool reversed;
    double offset;  // Hz
};

class IFCompensatorRemoval : public ::testing::TestWithParam<RemovalCase> {};

TEST_P(IFCompensatorRemoval, PlantedRippleIsRemoved) {
    const RemovalCase rc = GetParam();
    Receiver rx;
    IFCompensator c(4);
    ASSERT_EQ(c.plantDif(3, rx.dif.data(), 401, Receiver::kBw), 0);
    ASSERT_EQ(c.plantAif(3, 2, 3, rx.aif.data(), 81, 5000.0), 0);
    DspVector bins;
    makeBins(bins, Receiver::kBins, Receiver::kBw, 0.0);
    const double level = -42.0;
    for (std::int32_t i = 0; i < Receiver::kBins; ++i)
        bins.data()[i] = level + rx.response(i, rc.reversed, rc.offset);
    ASSERT_TRUE(c.apply(bins, nullptr, 0, 3, rc.reversed, rc.offset));
    for (std::int32_t i = 0; i < Receiver::kBins; ++i)
        EXPECT_NEAR(bins.data()[i], level, 1e-9) << "bin " << i;
}

// Offsets are kept off the 5 kHz cell boundaries, where the cell is a matter of rounding.
INSTANTIATE_TEST_SUITE_P(Offsets, IFCompensatorRemoval,
                         ::testing::Values(RemovalCase{false, 1250.0}, RemovalCase{true, 1250.0},
                                           RemovalCase{false, -63750.0}, RemovalCase{true, 81250.0},
                                           RemovalCase{false, 147750.0}, RemovalCase{true, -147750.0}));

TEST(IFCompensatorRemovalLinear, LinearPowerBinsAreDividedByTheResponse) {
    Receiver rx;
    IFCompensator c(4);
    ASSERT_EQ(c.plantDif(3, rx.dif.data(), 401, Receiver::kBw), 0);
    ASSERT_EQ(c.plantAif(3, 1, 3, rx.aif.data(), 81, 5000.0), 0);
    DspVector bins;
    makeBins(bins, Receiver::kBins, Receiver::kBw, 0.0);
    bins.setYAxis(units::kYLinearPower, 0.0, 1.0);
    for (std::int32_t i = 0; i < Receiver::kBins; ++i)
        bins.data()[i] = 2e-6 * std::pow(10.0, rx.response(i, false, 1250.0) / 10.0);
    ASSERT_TRUE(c.apply(bins, nullptr, 0, 2, false, 1250.0));
    for (std::int32_t i = 0; i < Receiver::kBins; ++i)
        EXPECT_NEAR(bins.data()[i], 2e-6, 1e-15) << "bin " << i;
}

TEST(IFCompensatorRemovalOutside, AnOffsetBeyondTheGridLeavesTheBins) {
    Receiver rx;
    IFCompensator c(4);
    ASSERT_EQ(c.plantDif(3, rx.dif.data(), 401, Receiver::kBw), 0);
    ASSERT_EQ(c.plantAif(3, 1, 1, rx.aif.data(), 81, 5000.0), 0);
    // ±50 kHz of bins around an offset of 160 kHz reach 210 kHz, beyond the
    // ±200 kHz (+ half a cell) that the grid covers.
    const double offsets[] = {160000.0, -160000.0, NAN, INFINITY};
    for (double off : offsets) {
        DspVector bins;
        makeBins(bins, Receiver::kBins, Receiver::kBw, -10.0);
        EXPECT_TRUE(c.apply(bins, nullptr, 0, 1, false, off));
        for (std::int32_t i = 0; i < Receiver::kBins; ++i) ASSERT_EQ(bins.data()[i], -10.0);
    }
    // Just inside: 150 kHz + 50 kHz lands on the last grid point.
    DspVector bins;
    makeBins(bins, Receiver::kBins, Receiver::kBw, -10.0);
    EXPECT_TRUE(c.apply(bins, nullptr, 0, 1, false, 150000.0 - 250.0));
    EXPECT_NE(bins.data()[0], -10.0);
}

TEST(IFCompensatorRemoval, ReplantingANewVersionRebuildsTheCorrections) {
    IFCompensator c(3);
    std::vector<double> zero(41, 0.0), one(41, 1.0), two(41, 2.0);
    ASSERT_EQ(c.plantDif(1, zero.data(), 41, 1000.0), 0);
    ASSERT_EQ(c.plantAif(1, 1, 2, zero.data(), 41, 5000.0), 0);
    DspVector bins;
    makeBins(bins, 21, 500.0, 0.0);
    ASSERT_TRUE(c.apply(bins, nullptr, 0, 1, false, 0.0));
    EXPECT_NEAR(bins.data()[10], 0.0, 1e-12);
    ASSERT_EQ(c.plantDif(2, one.data(), 41, 1000.0), 0);
    makeBins(bins, 21, 500.0, 0.0);
    ASSERT_TRUE(c.apply(bins, nullptr, 0, 1, false, 0.0));
    EXPECT_NEAR(bins.data()[10], -1.0, 1e-12);
    EXPECT_EQ(c.difStamp(), 2);
    ASSERT_EQ(c.plantAif(2, 1, 2, two.data(), 41, 5000.0), 0);
    makeBins(bins, 21, 500.0, 0.0);
    ASSERT_TRUE(c.apply(bins, nullptr, 0, 2, false, 0.0));
    EXPECT_NEAR(bins.data()[10], -3.0, 1e-12);
    EXPECT_EQ(c.bandStamp(1), 2);
    // A different bin grid is followed as well.
    makeBins(bins, 41, 250.0, 0.0);
    ASSERT_TRUE(c.apply(bins, nullptr, 0, 2, false, 0.0));
    EXPECT_EQ(c.difCorrection().points(), 41);
    EXPECT_NEAR(bins.data()[40], -3.0, 1e-12);
}

TEST(IFCompensatorFailure, NothingIsAppliedWithoutBothResponses) {
    const double v[5] = {1.0, 1.0, 1.0, 1.0, 1.0};
    DspVector bins;
    {
        IFCompensator c(3);  // nothing planted
        makeBins(bins, 5, 500.0, 3.0);
        EXPECT_FALSE(c.apply(bins, nullptr, 0, 1, false, 0.0));
    }
    {
        IFCompensator c(3);  // AIF only
        ASSERT_EQ(c.plantAif(1, 1, 1, v, 5, 5000.0), 0);
        EXPECT_FALSE(c.apply(bins, nullptr, 0, 1, false, 0.0));
    }
    {
        IFCompensator c(3);  // DIF only
        ASSERT_EQ(c.plantDif(1, v, 5, 500.0), 0);
        EXPECT_FALSE(c.apply(bins, nullptr, 0, 2, false, 0.0));
    }
    {
        IFCompensator c(0);  // no bands at all
        ASSERT_EQ(c.plantDif(1, v, 5, 500.0), 0);
        EXPECT_EQ(c.plantAif(1, 0, 0, v, 5, 500.0), -1);
        EXPECT_FALSE(c.apply(bins, nullptr, 0, 1, false, 0.0));
    }
    {
        IFCompensator c(3);  // unusable bins
        ASSERT_EQ(c.plantDif(1, v, 5, 500.0), 0);
        ASSERT_EQ(c.plantAif(1, 1, 1, v, 5, 5000.0), 0);
        DspVector empty;
        EXPECT_FALSE(c.apply(empty, nullptr, 0, 1, false, 0.0));
        DspVector cplx(5, true);
        cplx.setXAxis(units::kXFrequency, -1000.0, 500.0);
        EXPECT_FALSE(c.apply(cplx, nullptr, 0, 1, false, 0.0));
        DspVector flat;
        makeBins(flat, 5, 500.0, 3.0);
        flat.setXAxis(units::kXFrequency, -1000.0, 0.0);
        EXPECT_FALSE(c.apply(flat, nullptr, 0, 1, false, 0.0));
    }
    for (int i = 0; i < 5; ++i) EXPECT_EQ(bins.data()[i], 3.0);
}

// ---------------------------------------------------------------- signals

TEST(IFCompensatorSignals, FoundSignalsAreCorrectedByTheValueAtTheirPeak) {
    // A DIF slope of 0.2 dB per 500 Hz bin and a flat AIF.
    std::vector<double> dif(201), zero(41, 0.0);
    for (int i = 0; i < 201; ++i) dif[static_cast<std::size_t>(i)] = 0.2 * (i - 100);
    IFCompensator c(3);
    ASSERT_EQ(c.plantDif(1, dif.data(), 201, 500.0), 0);
    ASSERT_EQ(c.plantAif(1, 1, 2, zero.data(), 41, 5000.0), 0);

    DspVector bins;
    const std::int32_t n = 101;
    makeBins(bins, n, 500.0, -90.0);
    // A tone lobe over bins 30 … 40 with its peak a quarter bin right of 35.
    std::vector<double> before(n);
    for (int j = 30; j <= 40; ++j) bins.data()[j] = -20.0 - 1.5 * (j - 35.25) * (j - 35.25);
    // Plus a second lobe that is not reported found behind the first record.
    for (int j = 70; j <= 76; ++j) bins.data()[j] = -30.0 - (j - 73) * (j - 73);
    for (int i = 0; i < n; ++i) before[static_cast<std::size_t>(i)] = bins.data()[i];

    SignalRecord sig[4];
    sig[0].peakBin = 35;
    sig[0].fraction = 0.25;
    sig[0].firstBin = 30;
    sig[0].lastBin = 40;
    sig[0].level = -19.9;
    sig[0].found = 1;
    sig[1].found = 0;
    sig[2] = sig[0];
    sig[2].peakBin = 73;
    sig[2].fraction = 0.0;
    sig[2].firstBin = 70;
    sig[2].lastBin = 76;

    ASSERT_TRUE(c.apply(bins, sig, 4, 1, false, 0.0));
    // The DIF correction at bin j is 0.2·(j − 50) dB (bin 50 is 0 Hz).
    const double v = 0.2 * (35.25 - 50.0);
    EXPECT_NEAR(sig[0].sixth, v, 1e-9);
    EXPECT_NEAR(sig[0].valueAtPeak, v, 1e-9);
    EXPECT_NEAR(specproc::SiglockFactory::effectiveLevel(sig[0]), -19.9 - v, 1e-9);
    for (int j = 0; j < n; ++j) {
        const double net = 0.2 * (j - 50);
        const double expected = (j >= 30 && j <= 40) ? before[static_cast<std::size_t>(j)] - v
                                                     : before[static_cast<std::size_t>(j)] - net;
        EXPECT_NEAR(bins.data()[j], expected, 1e-9) << "bin " << j;
    }
    // The lobe kept its shape: the peak still stands 1.5·0.75² dB above bin 36.
    EXPECT_NEAR(bins.data()[35] - bins.data()[36], before[35] - before[36], 1e-9);
    EXPECT_EQ(sig[2].sixth, 0.0);  // behind the first record without the flag
}

TEST(IFCompensatorSignals, ASignalAtTheEdgeOfTheBinsStaysInside) {
    std::vector<double> dif(41, 1.0), zero(41, 0.0);
    IFCompensator c(2);
    ASSERT_EQ(c.plantDif(1, dif.data(), 41, 500.0), 0);
    ASSERT_EQ(c.plantAif(1, 1, 1, zero.data(), 41, 5000.0), 0);
    DspVector bins;
    makeBins(bins, 11, 500.0, -50.0);
    SignalRecord sig[2];
    sig[0].peakBin = 10;
    sig[0].fraction = 0.4;  // the neighbour it would interpolate toward does not exist
    sig[0].firstBin = 7;
    sig[0].lastBin = 14;
    sig[0].found = 1;
    sig[1].peakBin = 0;
    sig[1].fraction = -0.3;
    sig[1].firstBin = -3;
    sig[1].lastBin = 2;
    sig[1].found = 1;
    ASSERT_TRUE(c.apply(bins, sig, 2, 1, false, 0.0));
    EXPECT_NEAR(sig[0].sixth, 1.0, 1e-12);
    EXPECT_NEAR(sig[1].sixth, 1.0, 1e-12);
    for (int j = 0; j < 11; ++j) EXPECT_NEAR(bins.data()[j], -51.0, 1e-12);
}

// ---------------------------------------------------------------- storage

TEST(IFCompensatorStorage, RepeatedApplyAsksForNoStorage) {
    Receiver rx;
    IFCompensator c(4);
    ASSERT_EQ(c.plantDif(3, rx.dif.data(), 401, Receiver::kBw), 0);
    ASSERT_EQ(c.plantAif(3, 1, 3, rx.aif.data(), 81, 5000.0), 0);
    DspVector bins;
    makeBins(bins, Receiver::kBins, Receiver::kBw, 0.0);
    SignalRecord sig[2];
    sig[0].peakBin = 100;
    sig[0].firstBin = 95;
    sig[0].lastBin = 105;
    sig[0].found = 1;
    ASSERT_TRUE(c.apply(bins, sig, 2, 2, false, 1250.0));
    long heapCalls = 0;
    {
        dsptest::HeapCounter heap;
        for (int k = 0; k < 20; ++k) {
            makeBins(bins, Receiver::kBins, Receiver::kBw, -k);
            ASSERT_TRUE(c.apply(bins, sig, 2, 1 + k % 3, k % 2 == 1, 1250.0 + 500.0 * k));
        }
        heapCalls = heap.allocations();
    }
    EXPECT_EQ(heapCalls, 0);
}

}  // namespace
