/*
 * Checks the search for tones in a vector of power bins against spectra whose answer is known
 * beforehand. toneBins computes such a spectrum by direct transform, BinVector wraps it with a y
 * unit, and SiglockFactory::find fills a SignalRecord from it. An engine has to be configured with
 * a window shape and a ratio of transform length to window length before it finds a signal.
 * Further signals are found by starting again just after the last bin of the previous one. The
 * SiglockLimits tests add a noise floor and a leakage floor, which limitsFor derives from the bins
 * and the strongest bin of the transform.
 */
#include "pipeline/siglock.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <numbers>
#include <random>
#include <vector>

#include "plan/fftdirective.h"
#include "plan/spectralwindow.h"

namespace specproc {
namespace {

// Builds the default window tables before dereferencing the pointer to them. The caller gets a
// reference, not a copy, so a test that wants to alter the window must copy it first.
DspVector &kaiserShape() {
    windowtables::build(SpectralWindow::kDefaultKind);
    return *windowtables::shape(SpectralWindow::kDefaultKind);
}

// Power bins of windowed tones, by direct transform of `length` window
// samples zero-padded to `fft`: bin j is the tone's response at j, relative
// to a tone of the same amplitude on a bin centre, plus levelDb.
struct Tone {
    // May lie between bins: 30.5 is halfway between bins 30 and 31.
    double position;  // bins
    double levelDb;
};
std::vector<double> toneBins(int length, int fft, int count, const std::vector<Tone> &tones,
                             double floorDb = -100.0) {
    SpectralWindow w;
    // EXPECT rather than ASSERT, because the fatal form returns without a value and does not
    // compile in a function returning a vector.
    EXPECT_TRUE(w.build(length, SpectralWindow::kDefaultKind, 3.5));
    const double *s = w.samples().data();
    // The sum of the window samples is the magnitude a unit tone reaches on its bin centre.
    // Dividing the power by its square puts such a tone at 0 dB, whatever the window length.
    double dc = 0.0;
    for (int n = 0; n < length; ++n) dc += s[n];
    std::vector<double> bins(count);
    for (int j = 0; j < count; ++j) {
        // Tones are added as complex values before the power is taken, so they interfere as in a
        // real transform; adding their powers would lose the bending of one lobe by another.
        std::complex<double> sum = 0.0;
        for (const Tone &t : tones) {
            // Divided by 20 since this is an amplitude that gets squared later: -20 dB gives 0.1
            // here and 0.01, again -20 dB, as power.
            const double amplitude = std::pow(10.0, t.levelDb / 20.0);
            for (int n = 0; n < length; ++n)
                sum +=
                    amplitude * s[n] * std::polar(1.0, 2.0 * std::numbers::pi * (t.position - j) * n / fft);
        }
        // The floor is added as power, which also keeps the logarithm away from zero. At the
        // default of -100 dB it adds 1e-10: lost beside a tone at -20 dB, but lifting a bin at
        // -100 dB to about -97 dB.
        bins[j] = 10.0 * std::log10(std::norm(sum) / (dc * dc) + std::pow(10.0, floorDb / 10.0));
    }
    return bins;
}

// A real vector holding values, with the given y unit.
struct BinVector : DspVector {
    // The unit matters as much as the values: the search takes its dB or linear mode from it.
    BinVector(const std::vector<double> &values, std::int32_t yUnit)
        : DspVector(static_cast<std::int32_t>(values.size()), false) {
        copyIn(values.data());
        setYAxis(yUnit, 0.0, 1.0);
    }
};

// fft / length is the ratio passed to configure: 512 / 256 gives 2, 256 / 200 gives 1.28.
struct ToneCase {
    int length;
    int fft;
    double position;
};

class SiglockToneTest : public ::testing::TestWithParam<ToneCase> {};

// The dB result is held against the true tone, the linear one against the dB result. The second
// comparison can be far tighter, as both searches see the same bins and share the same estimation
// error.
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
    // A little over half a bin is allowed, because a tone near the middle may be assigned to
    // either neighbour.
    EXPECT_LE(std::fabs(r.fraction), 0.56);
    EXPECT_NEAR(r.level, level, 0.06);
    EXPECT_LE(r.firstBin, r.peakBin - engine.lobeHalfWidth());
    EXPECT_GE(r.lastBin, r.peakBin + engine.lobeHalfWidth());
    // The scalloping correction makes up exactly what the peak bin lost.
    EXPECT_GE(r.level, db[r.peakBin] - 1e-9);

    std::vector<double> linear(db.size());
    // The bins are powers, hence 10 and not 20 as the divisor.
    for (size_t i = 0; i < db.size(); ++i) linear[i] = std::pow(10.0, db[i] / 10.0);
    BinVector lin(linear, units::kYLinearPower);
    SignalRecord rl;
    ASSERT_TRUE(engine.find(rl, 0, 63, lin, true));
    // The mode follows the vector of the latest search; the engine was not configured again in
    // between.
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
    // A tolerance of zero demands equality. Straight after a search, sixth holds the half-lobe
    // ratio checked above, and that is what effectiveLevel subtracts.
    EXPECT_NEAR(SiglockFactory::effectiveLevel(r), r.level - r.sixth, 0.0);
}

TEST(SiglockTest, HalfwayToneIsFoundAtOneNeighbourWithTheScallopingMadeUp) {
    const std::vector<double> db = toneBins(256, 512, 64, {{30.5, 0.0}});
    SiglockFactory engine;
    engine.configure(&kaiserShape(), 2.0, 0);
    BinVector bins(db, units::kYDb);
    SignalRecord r;
    ASSERT_TRUE(engine.find(r, 0, 63, bins, true));
    // Both bins are equal to within rounding, so either may win; the fraction's sign then differs,
    // but position() does not.
    ASSERT_TRUE(r.peakBin == 30 || r.peakBin == 31);
    EXPECT_NEAR(std::fabs(r.fraction), 0.5, 0.01);
    EXPECT_NEAR(r.position(), 30.5, 0.01);
    EXPECT_NEAR(db[30], db[31], 1e-9);
    // The bin itself lost more than 0.2 dB, so the level within 0.01 dB of zero below must come
    // from the correction.
    EXPECT_LT(db[30], -0.2);
    EXPECT_NEAR(r.level, 0.0, 0.01);
}

TEST(SiglockTest, NoiseYieldsNoSignal) {
    std::mt19937 rng(1234);
    // Exponentially distributed power with mean 1 is what Gaussian noise gives in a power bin. The
    // seed fixes the generator's sequence, but the standard leaves the distribution's algorithm
    // open, so values may differ between libraries.
    std::exponential_distribution<double> power(1.0);
    std::vector<double> db(400);
    for (double &v : db) v = -90.0 + 10.0 * std::log10(power(rng));
    SiglockFactory engine;
    engine.configure(&kaiserShape(), 2.0, 0);
    BinVector bins(db, units::kYDb);
    SignalRecord r;
    // Set beforehand to show that a failed search clears it.
    r.found = 1;
    EXPECT_FALSE(engine.find(r, 0, 399, bins, true));
    EXPECT_EQ(r.found, 0);
}

TEST(SiglockTest, TwoCloseTonesAreBothFound) {
    // The tones are 11.5 bins apart. With a lobe half-width of 4 bins at this ratio, their lobes
    // do not overlap.
    const std::vector<double> db = toneBins(256, 512, 80, {{30.3, -20.0}, {41.8, -35.0}});
    SiglockFactory engine;
    engine.configure(&kaiserShape(), 2.0, 0);
    BinVector bins(db, units::kYDb);
    SignalRecord a, b;
    ASSERT_TRUE(engine.find(a, 0, 79, bins, true));
    EXPECT_NEAR(a.position(), 30.3, 0.02);
    EXPECT_NEAR(a.level, -20.0, 0.06);
    // Starting behind the first signal's last bin keeps its lobe from being found again.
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
    // The lobe around bin 2 would begin at bin -2, outside the vector. With edges allowed, the
    // same search succeeds and firstBin stops at 0.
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
    // Keeps the step of the full window, so the length of 30 points is what makes this one
    // unusable.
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
    // The same limits are kept as power ratios and as dB differences, matching the two units a
    // search can meet.
    for (int i = 0; i < 3; ++i) {
        const ShapeTest &t = engine.test(i);
        EXPECT_LT(t.ratioLow, t.ratioHigh);
        EXPECT_NEAR(t.diffLow, 10.0 * std::log10(t.ratioLow), 1e-12);
        EXPECT_NEAR(t.diffHigh, 10.0 * std::log10(t.ratioHigh), 1e-12);
    }
    engine.configure(&kaiserShape(), 1.0, 0);
    EXPECT_EQ(engine.lobeHalfWidth(), 2);
    EXPECT_EQ(engine.test(1).offset, 1);
    // The third argument widens the lobe: 7 turns 1.9 into 2.1.
    engine.configure(&kaiserShape(), 1.0, 7);
    EXPECT_NEAR(engine.lobeWidth(), 2.1, 1e-12);
}

TEST(SiglockTest, ConfiguringAgainWithTheSameWindowRecomputesNothing) {
    // A copy, because a sample is changed below and the shared table must stay intact for other
    // tests.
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

// Interpolates linearly towards the neighbour on the fraction's side: bin 1 with 0.25 gives 10 +
// 0.25 * (20 - 10) = 12.5, and with -0.5 gives 5. Without a neighbour there, the bin's own value
// stands, as for bin 3 with 0.5; bin 7 lies outside the vector and gives 0.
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
    // The stored correction is what effectiveLevel now takes off: 4.0 - 1.5 = 2.5.
    SiglockFactory::storeAppliedCorrection(r, 1.5);
    r.level = 4.0;
    EXPECT_DOUBLE_EQ(SiglockFactory::effectiveLevel(r), 2.5);
}

// Limits of a search: the noise floor over the lower quartile, the leakage
// floor under the strongest bin of the transform; the same in dB and linear.
TEST(SiglockLimits, FloorsFollowTheQuartileAndTheStrongestBin) {
    std::vector<double> db(100);
    // 37 and 100 share no factor, so i * 37 % 100 takes each value from 0 to 99 once. Sorted, the
    // 26th is -100 + 0.1 * 25 = -97.5.
    for (int i = 0; i < 100; ++i) db[i] = -100.0 + 0.1 * ((i * 37) % 100);  // -100 … -90.1, shuffled
    SiglockFactory engine;
    BinVector bins(db, units::kYDb);
    // The quartile is the 26th smallest value: -97.5.
    const double noise = -97.5 + SiglockFactory::kNoiseMargin;
    EXPECT_NEAR(engine.limitsFor(bins, SiglockFactory::kNoFloor).floor, noise, 1e-9);
    EXPECT_NEAR(engine.limitsFor(bins, 0.0).floor, noise,
                1e-9);  // no window sidelobe known: no leakage floor
    engine.setWindowSidelobe(-81.9);
    EXPECT_DOUBLE_EQ(engine.leakageFloor(), 81.9 - SiglockFactory::kLeakageMargin);
    struct Case {
        // The higher of the two floors wins. A peak of -20 dB puts the leakage floor at -95.9,
        // under the noise floor; a peak of 10 dB puts it at -65.9, above. The leakage value itself
        // leaves out the margin: 10 - 81.9 = -71.9.
        double transformPeak, floor, leakage;
    } cases[] = {{SiglockFactory::kNoFloor, noise, SiglockFactory::kNoFloor},
                 {-20.0, noise, -101.9},
                 {10.0, 10.0 - 75.9, -71.9}};
    std::vector<double> linear(db.size());
    for (size_t i = 0; i < db.size(); ++i) linear[i] = std::pow(10.0, db[i] / 10.0);
    // Index 3 held -98.9 dB, from the lowest quarter. Of the 99 values left, the 25th smallest is
    // still -97.5, so the expected floors stay the same.
    linear[3] = std::nan("");  // left out of the quartile
    BinVector lin(linear, units::kYLinearPower);
    for (const Case &c : cases) {
        const SearchLimits l = engine.limitsFor(bins, c.transformPeak);
        EXPECT_NEAR(l.floor, c.floor, 1e-9) << c.transformPeak;
        // An infinite limit is compared for equality, as the difference of two equal infinities is
        // NaN.
        if (std::isfinite(c.leakage)) {
            EXPECT_NEAR(l.leakage, c.leakage, 1e-9) << c.transformPeak;
        } else {
            EXPECT_EQ(l.leakage, c.leakage);
        }
        // The transform's peak has to be given in the unit of the bins, here linear power.
        const SearchLimits ll = engine.limitsFor(lin, std::pow(10.0, c.transformPeak / 10.0));
        EXPECT_NEAR(10.0 * std::log10(ll.floor), c.floor, 1e-9) << c.transformPeak;
        if (std::isfinite(c.leakage)) {
            EXPECT_NEAR(10.0 * std::log10(ll.leakage), c.leakage, 1e-9);
        }
    }
    // An unknown sidelobe turns the leakage floor off again.
    engine.setWindowSidelobe(0.0);
    EXPECT_TRUE(std::isinf(engine.leakageFloor()));
}

TEST(SiglockLimits, TonesUnderTheFloorArePassedOverAndTheSearchGoesOn) {
    // A weak and a strong tone in the first quarter of the bins, clean; a
    // flat -100 dB hump over the other three quarters sets the quartile.
    std::vector<double> db = toneBins(256, 512, 96, {{6.3, -90.0}, {16.6, -70.0}}, -200.0);
    // Bins 24 to 95 are 72 of 96. The tones lift some of the first 24 above -100 dB, so fewer than
    // 24 lie below it and the quartile falls on the flat part.
    std::fill(db.begin() + 24, db.end(), -100.0);
    SiglockFactory engine;
    engine.configure(&kaiserShape(), 2.0, 0);
    std::vector<double> linear(db.size());
    for (size_t i = 0; i < db.size(); ++i) linear[i] = std::pow(10.0, db[i] / 10.0);
    BinVector dbBins(db, units::kYDb), linBins(linear, units::kYLinearPower);
    for (DspVector *bins : {static_cast<DspVector *>(&dbBins), static_cast<DspVector *>(&linBins)}) {
        SignalRecord r;
        ASSERT_TRUE(engine.find(r, 0, 95, *bins, true));  // without limits: the weak tone
        EXPECT_NEAR(r.position(), 6.3, 0.02);
        // -90 dB lies less than the noise margin above the -100 dB quartile.
        const SearchLimits limits = engine.limitsFor(*bins, SiglockFactory::kNoFloor);
        // The weak tone must not end the search: the same call has to go on to the strong one.
        ASSERT_TRUE(engine.find(r, 0, 95, *bins, true, limits));
        EXPECT_NEAR(r.position(), 16.6, 0.02);
        EXPECT_NEAR(engine.dbMode() ? r.level : 10.0 * std::log10(r.level), -70.0, 0.06);
        EXPECT_FALSE(engine.find(r, r.lastBin + 1, 95, *bins, true, limits));
    }
    // Leakage floor: with a +10 dB tone elsewhere in the transform the
    // -70 dB one lies more than 75.9 dB below it and is taken for leakage.
    engine.setWindowSidelobe(-81.9);
    SignalRecord r;
    // The leakage floor is 0 - 75.9 = -75.9 dB here, below the -70 dB tone, and 10 - 75.9 = -65.9
    // dB in the next call, above it.
    EXPECT_TRUE(engine.find(r, 0, 95, dbBins, true, engine.limitsFor(dbBins, 0.0)));
    EXPECT_FALSE(engine.find(r, 0, 95, dbBins, true, engine.limitsFor(dbBins, 10.0)));
}

TEST(SiglockLimits, WeakToneAmongAStrongOnesSidelobesIsFoundWithTheLeakageAllowedFor) {
    // 457 samples in 1024 bins: a 0 dB tone and a -70 dB one 15 to 40 bins
    // apart, without noise. The strong tone's sidelobes (about -82 dB) bend
    // the weak one's lobe: the plain shape limits miss it in some places.
    SiglockFactory engine;
    engine.configure(&kaiserShape(), 1024.0 / 457.0, 0);
    SpectralWindow w;
    ASSERT_TRUE(w.build(256, SpectralWindow::kDefaultKind, 3.5));
    // The sidelobe level is taken from a 256-sample window of the same kind, while the tones below
    // use 457 samples.
    engine.setWindowSidelobe(w.peakSidelobe());
    int missedPlain = 0;
    // The uneven step puts the weak tone at varying fractions of a bin. It ends at 39.66 apart,
    // position 59.91, well inside the 74 bins.
    for (double apart = 15.0; apart <= 40.0; apart += 1.37) {
        const double strong = 20.25, weak = strong + apart;
        std::vector<double> db = toneBins(457, 1024, 74, {{strong, 0.0}, {weak, -70.0}}, -300.0);
        BinVector bins(db, units::kYDb);
        const double peak = *std::max_element(db.begin(), db.end());
        SignalRecord a, b, c;
        ASSERT_TRUE(engine.find(a, 0, 73, bins, true, engine.limitsFor(bins, peak)));
        EXPECT_NEAR(a.position(), strong, 0.01);
        ASSERT_TRUE(engine.find(b, a.lastBin + 1, 73, bins, true, engine.limitsFor(bins, peak))) << apart;
        EXPECT_NEAR(b.position(), weak, 0.1) << apart;
        EXPECT_NEAR(b.level, -70.0, 1.0) << apart;
        // Nothing may follow the weak tone: the strong one's remaining sidelobes must not be
        // reported as signals.
        EXPECT_FALSE(engine.find(c, b.lastBin + 1, 73, bins, true, engine.limitsFor(bins, peak))) << apart;
        SignalRecord plain;
        // Counts as missed both when nothing is found and when the first find is more than 0.1 bin
        // off the weak tone.
        if (!engine.find(plain, a.lastBin + 1, 73, bins, true) || std::fabs(plain.position() - weak) > 0.1)
            ++missedPlain;
    }
    // Proves that the spacings are hard enough: with no plain miss, the limits would have made no
    // difference here.
    EXPECT_GT(missedPlain, 0);
}

}  // namespace
}  // namespace specproc
