#include "pipeline/siglock.h"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <numbers>
#include <random>
#include <vector>

#include "plan/fftdirective.h"
#include "plan/spectralwindow.h"

namespace specproc {
namespace {

DspVector &kaiserShape() {
    windowtables::build(SpectralWindow::kDefaultKind);
    return *windowtables::shape(SpectralWindow::kDefaultKind);
}

// Power bins of windowed tones, by direct transform of `length` window
// samples zero-padded to `fft`: bin j is the tone's response at j, relative
// to a tone of the same amplitude on a bin centre, plus levelDb.
struct Tone {
    double position;  // bins
    double levelDb;
};
std::vector<double> toneBins(int length, int fft, int count, const std::vector<Tone> &tones,
                             double floorDb = -100.0) {
    SpectralWindow w;
    EXPECT_TRUE(w.build(length, SpectralWindow::kDefaultKind, 3.5));
    const double *s = w.samples().data();
    double dc = 0.0;
    for (int n = 0; n < length; ++n) dc += s[n];
    std::vector<double> bins(count);
    for (int j = 0; j < count; ++j) {
        std::complex<double> sum = 0.0;
        for (const Tone &t : tones) {
            const double amplitude = std::pow(10.0, t.levelDb / 20.0);
            for (int n = 0; n < length; ++n)
                sum +=
                    amplitude * s[n] * std::polar(1.0, 2.0 * std::numbers::pi * (t.position - j) * n / fft);
        }
        bins[j] = 10.0 * std::log10(std::norm(sum) / (dc * dc) + std::pow(10.0, floorDb / 10.0));
    }
    return bins;
}

// A real vector holding values, with the given y unit.
struct BinVector : DspVector {
    BinVector(const std::vector<double> &values, std::int32_t yUnit)
        : DspVector(static_cast<std::int32_t>(values.size()), false) {
        copyIn(values.data());
        setYAxis(yUnit, 0.0, 1.0);
    }
};

struct ToneCase {
    int length;
    int fft;
    double position;
};

class SiglockToneTest : public ::testing::TestWithParam<ToneCase> {};

TEST_P(SiglockToneTest, RecoversPositionAndLevelInDbAndLinear) {
    const ToneCase c = GetParam();
    const double level = -23.5;
    const std::vector<double> db = toneBins(c.length, c.fft, 64, {{c.position, level}});
    SiglockFactory engine;
    engine.configure(&kaiserShape(), static_cast<double>(c.fft) / c.length, 0);
    ASSERT_TRUE(engine.configured());

    BinVector bins(db, units::kYDb);
    SignalRecord r;
    ASSERT_TRUE(engine.find(r, 0, 63, bins, true));
    EXPECT_TRUE(engine.dbMode());
    EXPECT_NEAR(r.position(), c.position, 0.02);
    EXPECT_LE(std::fabs(r.fraction), 0.56);
    EXPECT_NEAR(r.level, level, 0.06);
    EXPECT_LE(r.firstBin, r.peakBin - engine.lobeHalfWidth());
    EXPECT_GE(r.lastBin, r.peakBin + engine.lobeHalfWidth());
    // The scalloping correction makes up exactly what the peak bin lost.
    EXPECT_GE(r.level, db[r.peakBin] - 1e-9);

    std::vector<double> linear(db.size());
    for (size_t i = 0; i < db.size(); ++i) linear[i] = std::pow(10.0, db[i] / 10.0);
    BinVector lin(linear, units::kYLinearPower);
    SignalRecord rl;
    ASSERT_TRUE(engine.find(rl, 0, 63, lin, true));
    EXPECT_FALSE(engine.dbMode());
    EXPECT_EQ(rl.peakBin, r.peakBin);
    EXPECT_NEAR(rl.fraction, r.fraction, 1e-9);
    EXPECT_NEAR(10.0 * std::log10(rl.level), r.level, 1e-9);
}

INSTANTIATE_TEST_SUITE_P(Tones, SiglockToneTest,
                         ::testing::Values(ToneCase{256, 512, 30.0}, ToneCase{256, 512, 30.25},
                                           ToneCase{256, 512, 29.6}, ToneCase{256, 512, 30.5},
                                           ToneCase{200, 256, 31.0}, ToneCase{200, 256, 31.4},
                                           ToneCase{300, 512, 28.8}, ToneCase{300, 512, 33.55},
                                           ToneCase{256, 1024, 30.1}));

TEST(SiglockTest, ToneOnBinCentreHasNoFractionAndTheBinLevel) {
    const std::vector<double> db = toneBins(256, 512, 64, {{32.0, -10.0}});
    SiglockFactory engine;
    engine.configure(&kaiserShape(), 2.0, 0);
    BinVector bins(db, units::kYDb);
    SignalRecord r;
    ASSERT_TRUE(engine.find(r, 0, 63, bins, true));
    EXPECT_EQ(r.peakBin, 32);
    EXPECT_NEAR(r.fraction, 0.0, 1e-9);
    EXPECT_NEAR(r.level, db[32], 1e-9);
    // The half-lobe ratio of a centred tone is the lobe's value there.
    EXPECT_NEAR(r.sixth, std::pow(10.0, (db[30] - db[32]) / 10.0), 1e-12);
    EXPECT_NEAR(SiglockFactory::effectiveLevel(r), r.level - r.sixth, 0.0);
}

TEST(SiglockTest, HalfwayToneIsFoundAtOneNeighbourWithTheScallopingMadeUp) {
    const std::vector<double> db = toneBins(256, 512, 64, {{30.5, 0.0}});
    SiglockFactory engine;
    engine.configure(&kaiserShape(), 2.0, 0);
    BinVector bins(db, units::kYDb);
    SignalRecord r;
    ASSERT_TRUE(engine.find(r, 0, 63, bins, true));
    ASSERT_TRUE(r.peakBin == 30 || r.peakBin == 31);
    EXPECT_NEAR(std::fabs(r.fraction), 0.5, 0.01);
    EXPECT_NEAR(r.position(), 30.5, 0.01);
    EXPECT_NEAR(db[30], db[31], 1e-9);
    EXPECT_LT(db[30], -0.2);
    EXPECT_NEAR(r.level, 0.0, 0.01);
}

TEST(SiglockTest, NoiseYieldsNoSignal) {
    std::mt19937 rng(1234);
    std::exponential_distribution<double> power(1.0);
    std::vector<double> db(400);
    for (double &v : db) v = -90.0 + 10.0 * std::log10(power(rng));
    SiglockFactory engine;
    engine.configure(&kaiserShape(), 2.0, 0);
    BinVector bins(db, units::kYDb);
    SignalRecord r;
    r.found = 1;
    EXPECT_FALSE(engine.find(r, 0, 399, bins, true));
    EXPECT_EQ(r.found, 0);
}

TEST(SiglockTest, TwoCloseTonesAreBothFound) {
    const std::vector<double> db = toneBins(256, 512, 80, {{30.3, -20.0}, {41.8, -35.0}});
    SiglockFactory engine;
    engine.configure(&kaiserShape(), 2.0, 0);
    BinVector bins(db, units::kYDb);
    SignalRecord a, b;
    ASSERT_TRUE(engine.find(a, 0, 79, bins, true));
    EXPECT_NEAR(a.position(), 30.3, 0.02);
    EXPECT_NEAR(a.level, -20.0, 0.06);
    ASSERT_TRUE(engine.find(b, a.lastBin + 1, 79, bins, true));
    EXPECT_NEAR(b.position(), 41.8, 0.02);
    EXPECT_NEAR(b.level, -35.0, 0.06);
    SignalRecord c;
    EXPECT_FALSE(engine.find(c, b.lastBin + 1, 79, bins, true));
}

TEST(SiglockTest, ToneAtTheVectorEdgeNeedsEdgesAllowed) {
    const std::vector<double> db = toneBins(256, 512, 40, {{2.0, -10.0}});
    SiglockFactory engine;
    engine.configure(&kaiserShape(), 2.0, 0);
    ASSERT_EQ(engine.lobeHalfWidth(), 4);
    BinVector bins(db, units::kYDb);
    SignalRecord r;
    EXPECT_FALSE(engine.find(r, 0, 39, bins, false));
    ASSERT_TRUE(engine.find(r, 0, 39, bins, true));
    EXPECT_EQ(r.peakBin, 2);
    EXPECT_EQ(r.firstBin, 0);
    EXPECT_NEAR(r.fraction, 0.0, 1e-12);
    EXPECT_NEAR(r.level, -10.0, 0.01);
}

TEST(SiglockTest, UnconfiguredOrShortWindowFindsNothing) {
    const std::vector<double> db = toneBins(256, 512, 64, {{30.0, -10.0}});
    BinVector bins(db, units::kYDb);
    SignalRecord r;
    SiglockFactory fresh;
    EXPECT_EQ(fresh.fingerprint(), -987.654);
    EXPECT_FALSE(fresh.find(r, 0, 63, bins, true));

    DspVector shortWindow(30, false);
    shortWindow.copyIn(kaiserShape().data());
    shortWindow.setXAxis(units::kXOther, 0.0, kaiserShape().xStep());
    SiglockFactory engine;
    engine.configure(&shortWindow, 2.0, 0);
    EXPECT_FALSE(engine.configured());
    EXPECT_FALSE(engine.find(r, 0, 63, bins, true));
    engine.configure(nullptr, 2.0, 0);
    EXPECT_FALSE(engine.configured());
    engine.configure(&kaiserShape(), std::nan(""), 0);
    EXPECT_FALSE(engine.configured());
}

TEST(SiglockTest, ConfigurationFollowsTheRatio) {
    SiglockFactory engine;
    engine.configure(&kaiserShape(), 2.0, 0);
    EXPECT_EQ(engine.lobeHalfWidth(), 4);
    EXPECT_EQ(engine.test(0).offset, 1);
    EXPECT_EQ(engine.test(1).offset, 2);
    EXPECT_EQ(engine.test(2).offset, 4);
    EXPECT_DOUBLE_EQ(engine.samplesPerBin(), 32.0);
    EXPECT_DOUBLE_EQ(engine.lobeWidth(), 1.9);
    for (int i = 0; i < 3; ++i) {
        const ShapeTest &t = engine.test(i);
        EXPECT_LT(t.ratioLow, t.ratioHigh);
        EXPECT_NEAR(t.diffLow, 10.0 * std::log10(t.ratioLow), 1e-12);
        EXPECT_NEAR(t.diffHigh, 10.0 * std::log10(t.ratioHigh), 1e-12);
    }
    engine.configure(&kaiserShape(), 1.0, 0);
    EXPECT_EQ(engine.lobeHalfWidth(), 2);
    EXPECT_EQ(engine.test(1).offset, 1);
    engine.configure(&kaiserShape(), 1.0, 7);
    EXPECT_NEAR(engine.lobeWidth(), 2.1, 1e-12);
}

TEST(SiglockTest, ConfiguringAgainWithTheSameWindowRecomputesNothing) {
    DspVector w(kaiserShape(), false);
    SiglockFactory engine;
    engine.configure(&w, 2.0, 0);
    const ShapeTest before = engine.test(2);
    // Outside the fingerprint's samples: unnoticed, so nothing is recomputed.
    w.data()[128] *= 0.01;
    engine.configure(&w, 2.0, 0);
    EXPECT_EQ(engine.test(2).ratioLow, before.ratioLow);
    EXPECT_EQ(engine.test(2).ratioHigh, before.ratioHigh);
    // A new ratio recomputes from the window as it is now.
    engine.configure(&w, 2.0000001, 0);
    EXPECT_NE(engine.test(2).ratioLow, before.ratioLow);
}

TEST(SiglockTest, ValueAtPeakInterpolatesTowardsTheFraction) {
    BinVector v({0.0, 10.0, 20.0, 30.0}, units::kYDbCorrection);
    SiglockFactory engine;
    SignalRecord r;
    struct Case {
        std::int32_t bin;
        double fraction, expected;
    } cases[] = {{1, 0.25, 12.5}, {1, -0.5, 5.0}, {3, 0.5, 30.0},
                 {0, -0.3, 0.0},  {2, 0.0, 20.0}, {7, 0.1, 0.0}};
    for (const Case &c : cases) {
        r.peakBin = c.bin;
        r.fraction = c.fraction;
        EXPECT_DOUBLE_EQ(engine.valueAtPeak(r, v), c.expected) << c.bin << " " << c.fraction;
        EXPECT_DOUBLE_EQ(r.valueAtPeak, c.expected);
    }
    SiglockFactory::storeAppliedCorrection(r, 1.5);
    r.level = 4.0;
    EXPECT_DOUBLE_EQ(SiglockFactory::effectiveLevel(r), 2.5);
}

}  // namespace
}  // namespace specproc
