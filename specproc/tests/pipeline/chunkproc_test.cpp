// Chunk and dwell processing: bins of an acquisition, averaging in the three
// scales and the hold stages against plain loops, the hand-over of buckets
// one chunk late, IF compensation and signal lock in the pipeline, the count
// of acquisitions a step still needs, and storage reuse across sweeps.
#include "pipeline/chunkproc.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <complex>
#include <cstdlib>
#include <memory>
#include <new>
#include <random>
#include <vector>

#include "core/memaccount.h"
#include "testsupport.h"

namespace specproc {
namespace {

// A 256-point transform at this rate gives bins of exactly 10 kHz, which lets the tests work out
// bin numbers by hand and compare the bin width without a tolerance.
constexpr double kRate = 2560000.0;

// Settings of one measurement, turned into a directive by makeDirective(). The defaults give the
// shortest dwell, one acquisition per step with neither averaging nor hold, so a test sets just
// the fields it is about.
struct Plan {
    int detector = detectors::kSample;
    // Domain in which acquisitions are averaged: 0 the dB values themselves, 1 power, 2 voltage.
    // The same number indexes kScales.
    int averageType = 0;
    int averages = 1;
    // Acquisitions taken at a step. With a holding detector, those beyond the averages feed the
    // hold: 4 averages in 6 acquisitions give 3 averages to hold. The sample detector does not
    // hold, so its step ends once the averages are complete.
    int acquisitions = 1;
    int points = 41;
    double usablePercent = 40.8;
    bool signalLock = false;
    bool ifCompensation = false;
    bool redraw = false;  // signal-lock bucket redraw and edge merge (with signalLock)
};

// 2.56 MHz sampled, 30 kHz RBW: 156-sample acquisitions, 256-point FFT,
// 10 kHz bins, 77 bins kept, 3 steps over a 2 MHz span.
std::unique_ptr<FFTDirective> makeDirective(const Plan &p) {
    auto d = std::make_unique<FFTDirective>(0);
    d->setDiag(7, 1.0);
    // These two switches turn the redraw and edge merge off. Leaving them alone together with
    // signalLock makes signalLockC() true, which ChunkProcSweep asserts before it relies on it.
    if (!p.redraw) {
        d->setDiag(8, 1.0);
        d->setDiag(9, 1.0);
    }
    // Starts from the startup settings so that everything the plan does not mention has a defined
    // value.
    SweepSettings s = SweepSettings::startup();
    s.sampleRate = kRate;
    s.rbw = 30000.0;
    s.span = 2e6;
    s.points = p.points;
    s.usablePercent = p.usablePercent;
    s.detector = p.detector;
    s.averageType = p.averageType;
    s.averageCount = p.averages;
    s.acquisitionCount = p.acquisitions;
    s.signalLock = p.signalLock ? 1 : 0;
    s.ifCompensation = p.ifCompensation ? 1 : 0;
    d->configure(s);
    // The caller has to keep the directive alive as long as the processor configured with it:
    // processing reads it and reports back through it, for instance by setting
    // compensationMissing().
    return d;
}

struct Tone {
    double offset;  // Hz from the acquisition's centre
    double amplitude;
};

// Complex samples: tones plus complex Gaussian noise of the given rms.
std::vector<double> acquisition(int length, const std::vector<Tone> &tones, double noise, std::mt19937 &rng) {
    // The noise power splits evenly between the real and imaginary parts, so each gets rms /
    // sqrt(2). For 0.05 that is about 0.035 per part, which adds up to 0.05 for the complex
    // sample.
    std::normal_distribution<double> g(0.0, noise / std::sqrt(2.0));
    std::vector<double> x(2 * static_cast<std::size_t>(length));
    for (int i = 0; i < length; ++i) {
        // Without noise no random number is drawn, which leaves the generator where it was and the
        // tones exact.
        std::complex<double> v(noise > 0 ? g(rng) : 0.0, noise > 0 ? g(rng) : 0.0);
        for (const Tone &t : tones) v += std::polar(t.amplitude, 2.0 * M_PI * t.offset * i / kRate);
        x[2 * static_cast<std::size_t>(i)] = v.real();
        x[2 * static_cast<std::size_t>(i) + 1] = v.imag();
    }
    return x;
}

// Deposits one acquisition (A only) at a step, as the sequencer does.
void deposit(AcqChunk &chunk, const FFTDirective &d, const std::vector<double> &samples, int step,
             AcqHeader header = AcqHeader{}) {
    // Forced to 0 whatever header the caller passes, since the B pointer below is null. A caller
    // can still choose the other fields, such as ifPathIndex. A failed assertion here leaves this
    // helper, not the test that called it.
    header.hasSecond = 0;
    ASSERT_TRUE(chunk.deposit(samples.data(), &header, nullptr, d.acquisitionLength(), true));
    // Steps count from 1, so step 1 sits on firstOffset() and step 3 two step sizes above it. Step
    // -1 stands for no second acquisition.
    chunk.setStep(step, d.firstOffset() + (step - 1) * d.stepSize(), -1, 0.0);
    chunk.prepareAxes(d.effectiveSampleRate());
}

// Copies the values, because the processor reuses its vectors for the next chunk. Fits real
// vectors, which have one value per point.
std::vector<double> values(DspVector &v) { return std::vector<double>(v.data(), v.data() + v.points()); }

// The dB bins of single acquisitions, from a processor that neither averages nor holds.
std::vector<std::vector<double>> singleBins(const Plan &plan, const std::vector<std::vector<double>> &acqs) {
    // Everything but the dwell is taken from the plan. One acquisition in the dB domain means that
    // each result is that acquisition's own spectrum, which the tests below then average and hold
    // by hand as their reference.
    Plan single = plan;
    single.averages = single.acquisitions = 1;
    single.averageType = 0;
    auto d = makeDirective(single);
    ChunkProc p(4, 2048);
    p.configure(d.get());
    AcqChunk chunk("T", d->acquisitionLength());
    std::vector<std::vector<double>> out;
    for (const auto &a : acqs) {
        deposit(chunk, *d, a, 1);
        // Calls makeBins() directly and so bypasses the dwell stages; the step number given to
        // deposit() has no influence on these values.
        p.makeBins(chunk.samplesA(), false);
        out.push_back(values(p.chewBin()));
    }
    return out;
}

std::vector<std::vector<double>> noisyAcquisitions(int count, int length, unsigned seed) {
    // One generator runs through all the acquisitions, so their noise differs while the tone stays
    // the same. The fixed seed makes a second run see the same data.
    std::mt19937 rng(seed);
    std::vector<std::vector<double>> acqs;
    for (int k = 0; k < count; ++k) acqs.push_back(acquisition(length, {{70000.0, 0.3}}, 0.05, rng));
    return acqs;
}

// ---------------------------------------------------------------- bins

TEST(ChunkProcBins, ToneLandsOnItsBinAtItsLevel) {
    Plan plan;
    auto d = makeDirective(plan);
    // The bin numbers below rest on this width. With 77 bins kept, the centre is bin 38, and a
    // tone 30 kHz above it belongs on bin 38 + 3 = 41.
    ASSERT_EQ(d->binWidth(), 10000.0);
    const int k = d->binsKept();
    ChunkProc p(4, 2048);
    p.configure(d.get());
    AcqChunk chunk("T", d->acquisitionLength());
    std::mt19937 rng(1);
    // Inverting mirrors the spectrum about the centre bin: the tone on bin 41 moves to 35 with its
    // level unchanged. The X axis is the same in both cases.
    for (bool inverted : {false, true}) {
        SCOPED_TRACE(inverted);
        deposit(chunk, *d, acquisition(d->acquisitionLength(), {{30000.0, 0.5}}, 0.0, rng), 1);
        p.makeBins(chunk.samplesA(), inverted);
        DspVector &b = p.chewBin();
        ASSERT_EQ(b.points(), k);
        EXPECT_FALSE(b.isComplex());
        EXPECT_EQ(b.attributes().yUnit, units::kYDb);
        EXPECT_DOUBLE_EQ(b.xStep(), 10000.0);
        // The first bin lies k / 2 = 38 bins below the centre, at -380 kHz relative to the step's
        // centre.
        EXPECT_DOUBLE_EQ(b.attributes().xStart, -(k / 2) * 10000.0);
        EXPECT_DOUBLE_EQ(b.attributes().yScale, 1.0);
        std::int32_t peak = -1;
        const double level = b.maxValue(&peak);
        EXPECT_EQ(peak, k / 2 + (inverted ? -3 : 3));
        // Levels refer to an amplitude of 1, so 0.5 reads about -6.02 dB.
        EXPECT_NEAR(level, 20.0 * std::log10(0.5), 0.01);
        // Far from the tone only the floor of the conversion is left.
        EXPECT_LT(b.data()[inverted ? k - 1 : 0], -100.0);
    }
}

TEST(ChunkProcBins, BinsEqualTheCentredViewOfTheSwappedSpectrum) {
    Plan plan;
    auto d = makeDirective(plan);
    ChunkProc p(4, 2048);
    p.configure(d.get());
    AcqChunk chunk("T", d->acquisitionLength());
    std::mt19937 rng(31);
    const auto a = acquisition(d->acquisitionLength(), {{-41000.0, 0.2}, {90000.0, 0.01}}, 0.05, rng);
    deposit(chunk, *d, a, 1);
    p.makeBins(chunk.samplesA(), false);

    // The long way: rotate the whole spectrum, take the view, square, scale, dB.
    deposit(chunk, *d, a, 1);
    DspVector &x = chunk.samplesA();
    // The window must be applied before the transform, and the transform must report 0 before its
    // output means anything.
    d->applyWindow(x);
    ASSERT_EQ(d->transformChunk(x), 0);
    x.swapHalves();
    const int n = d->fftLength(), k = d->binsKept();
    // After the swap, zero frequency is at index n / 2 = 128. The view starts at 128 - 38 = 90 and
    // spans 77 bins, which puts zero frequency at index 38 of the view.
    x.select(n / 2 - k / 2, k, 0);
    DspVector view;
    view.assign(x);
    view.power();
    // Brings the values to a scale of 1 before the logarithm; otherwise the scale would show up as
    // a constant offset in dB.
    view.divideConstant(view.attributes().yScale);
    (void)view.toDb(10.0, 10.0, 0.0, ChunkProc::kDbFloor);
    ASSERT_EQ(p.chewBin().points(), k);
    // Compared without a tolerance: the processor may take a shorter way to the bins, but it has
    // to arrive at the same bits.
    for (int i = 0; i < k; ++i) EXPECT_EQ(p.chewBin().data()[i], view.data()[i]) << i;
}

TEST(ChunkProcBins, PowerAveragingKeepsTheBinsLinear) {
    Plan plan;
    plan.averages = 2;
    plan.acquisitions = 2;
    plan.averageType = DwellProcess::kAveragePower;
    auto d = makeDirective(plan);
    ChunkProc p(4, 2048);
    p.configure(d.get());
    // Averaging in power needs the squared magnitudes. Turning each acquisition into dB first and
    // back again for the average would be wasted work, so the conversion waits until the dwell is
    // done.
    EXPECT_TRUE(p.linearBins());
    AcqChunk chunk("T", d->acquisitionLength());
    std::mt19937 rng(1);
    deposit(chunk, *d, acquisition(d->acquisitionLength(), {{-20000.0, 0.5}}, 0.0, rng), 1);
    p.makeBins(chunk.samplesA(), false);
    EXPECT_EQ(p.chewBin().attributes().yUnit, units::kYLinearPower);
    std::int32_t peak = -1;
    // An amplitude of 0.5 is a power of 0.25, and 0.3 percent is allowed for the transform. At -20
    // kHz the tone sits two bins below the centre.
    EXPECT_NEAR(p.chewBin().maxValue(&peak), 0.25, 0.25 * 0.003);
    EXPECT_EQ(peak, d->binsKept() / 2 - 2);
}

TEST(ChunkProcBins, RealToneNearAQuarterOfTheRateIsCentredAndMirroredWhenInverted) {
    // A real acquisition centres its bins on +rate/4 (its IF); an inverted
    // one reads the mirror image at -rate/4, so a tone 3 bins above the IF
    // lands 3 bins above the centre, or 3 below when inverted, at the level
    // of its amplitude.
    Plan plan;
    auto d = makeDirective(plan);
    const int k = d->binsKept(), length = d->acquisitionLength();
    const double bw = d->binWidth();
    // Puts a quarter of the rate on a whole bin: 640 kHz is bin 64 of 256. The tone three bins
    // higher is then at 670 kHz, exactly on bin 67, so its peak loses nothing between bins.
    ASSERT_EQ(bw * d->fftLength(), kRate);
    ChunkProc p(4, 2048);
    p.configure(d.get());
    for (bool inverted : {false, true}) {
        SCOPED_TRACE(inverted);
        DspVector x(length, false);
        for (int i = 0; i < length; ++i)
            x.data()[i] = 0.4 * std::cos(2.0 * M_PI * (kRate / 4 + 3 * bw) * i / kRate);
        // The vector is built here without a chunk, so no prepareAxes() has set its time axis.
        x.setXAxis(units::kXTime, 0.0, 1.0 / kRate);
        p.makeBins(x, inverted);
        ASSERT_EQ(p.chewBin().points(), k);
        std::int32_t peak = -1;
        const double level = p.chewBin().maxValue(&peak);
        EXPECT_EQ(peak, k / 2 + (inverted ? -3 : 3));
        // A real cosine splits into two halves at plus and minus its frequency. The level is still
        // expected at the full amplitude, 20 log10(0.4) = -7.96 dB, and not 6 dB lower.
        EXPECT_NEAR(level, 20.0 * std::log10(0.4), 0.01);
    }
}

TEST(ChunkProcBins, ShortRealAcquisitionsLoseTheirMean) {
    Plan plan;
    auto d = makeDirective(plan);
    ChunkProc p(4, 2048);
    p.configure(d.get());
    // These lengths straddle the limit: below 100 real samples the mean is removed, from 100 on it
    // stays.
    for (int n : {99, 100}) {
        SCOPED_TRACE(n);
        DspVector samples(n, false);
        samples.fill(1.0);
        samples.setXAxis(units::kXTime, 0.0, 1.0 / kRate);
        p.makeBins(samples, false);
        ASSERT_EQ(p.chewBin().points(), d->binsKept());
        const double floorDb = 10.0 * std::log10(ChunkProc::kDbFloor);
        const double top = p.chewBin().maxValue(nullptr);
        if (n == 99) {
            // Removing the mean of constant ones leaves zeros, so even the highest bin is at the
            // floor of the dB conversion.
            EXPECT_NEAR(top, floorDb, 1e-9);
        } else {
            // The constant is kept and sits at 0 Hz, 640 kHz away from the centre of the bins and
            // outside the kept range. What reaches these bins is its leakage, still far above the
            // floor.
            EXPECT_GT(top, floorDb + 50.0);
        }
    }
}

// ---------------------------------------------------------------- dwell stage

struct ScaleCase {
    // The value given as averageType, which must equal the entry's position in kScales because the
    // tests look their case up by index.
    int scale;
    // Takes a dB value into the domain where the averaging happens; toDb below brings the average
    // back. The two undo each other, so an average over equal inputs returns the input.
    double (*toLinear)(double);
    double (*toDb)(double);
};

double dbToPower(double x) { return std::pow(10.0, x / 10.0); }
double dbToVoltage(double x) { return std::pow(10.0, x / 20.0); }
double identity(double x) { return x; }
// The lower limit keeps the logarithm finite for a zero average: it then gives -1000 dB here and
// -2000 dB in voltageToDb().
double powerToDb(double x) { return 10.0 * std::log10(std::max(x, 1e-100)); }
double voltageToDb(double x) { return 20.0 * std::log10(std::max(x, 1e-100)); }

const ScaleCase kScales[] = {
    {0, identity, identity}, {1, dbToPower, powerToDb}, {2, dbToVoltage, voltageToDb}};

TEST(DwellAveraging, RunningAverageInEachScaleMatchesAPlainLoop) {
    std::mt19937 rng(3);
    std::uniform_real_distribution<double> u(-90.0, -20.0);
    for (const ScaleCase &sc : kScales) {
        SCOPED_TRACE(sc.scale);
        DwellProcess s;
        // The arguments are scale, number of averages, detector and hold count. A hold count of 1
        // leaves the averaging stage on its own.
        s.configure(sc.scale, 3, detectors::kSample, 1);
        s.restartStep(1);
        std::vector<double> sum(9, 0.0), avg(9, 0.0);
        // The extra vector starts with four points on purpose, so that finding it empty later
        // shows that the stage cleared it.
        DspVector dest, extra(4, false);
        for (int call = 0; call < 6; ++call) {
            DspVector in(9, false);
            in.setYAxis(units::kYDb, 0.0, 1.0);
            std::vector<double> lin(9);
            for (int i = 0; i < 9; ++i) {
                in.data()[i] = u(rng);
                lin[static_cast<std::size_t>(i)] = sc.toLinear(in.data()[i]);
            }
            // The plain recurrence: sum the first three, then replace one share.
            for (std::size_t i = 0; i < 9; ++i) {
                if (call == 0) {
                    sum[i] = lin[i];
                    avg[i] = lin[i];
                } else if (call < 3) {
                    sum[i] += lin[i];
                    avg[i] = sum[i] / (call + 1);
                } else {
                    // Once full, the average replaces one mean share instead of the oldest input,
                    // so no history is stored. With 3, 6 and 9 the sum is 18 and the average 6; a
                    // new 12 gives 18 - 6 + 12 = 24 and an average of 8.
                    sum[i] = sum[i] - avg[i] + lin[i];
                    avg[i] = sum[i] / 3;
                }
            }
            const bool done = s.average(in, dest, extra);
            // Complete from the third call on, and it stays complete: each later call gives a new
            // average at once, which is what lets a hold stage follow.
            EXPECT_EQ(done, call >= 2) << "call " << call;
            EXPECT_EQ(s.dwellDone, done);
            // The count stops at three and does not grow with the further calls.
            EXPECT_EQ(s.averager().count(), std::min(call + 1, 3));
            // Until the average is complete the stage promises nothing about its output, so the
            // checks wait.
            if (!done) continue;
            ASSERT_EQ(dest.points(), 9);
            EXPECT_EQ(dest.attributes().yUnit, units::kYDb);
            EXPECT_EQ(extra.points(), 0);
            for (std::size_t i = 0; i < 9; ++i) EXPECT_NEAR(dest.data()[i], sc.toDb(avg[i]), 1e-9) << i;
        }
    }
}

TEST(DwellAveraging, ALengthChangeRestartsTheAverage) {
    DwellProcess s;
    s.configure(0, 2, detectors::kSample, 1);
    DspVector dest, extra;
    DspVector a(5, false), b(6, false);
    a.fill(-10.0);
    b.fill(-30.0);
    EXPECT_FALSE(s.average(a, dest, extra));
    EXPECT_FALSE(s.average(b, dest, extra));  // restarted: one of two
    EXPECT_TRUE(s.average(b, dest, extra));
    ASSERT_EQ(dest.points(), 6);
    // The value is exactly that of the second vector. Had the five-point input still counted, the
    // average would lie between -10 and -30 dB.
    EXPECT_DOUBLE_EQ(dest.data()[5], -30.0);
}

TEST(DwellHold, HoldKeepsTheElementwiseExtremes) {
    const int detectorsHeld[] = {detectors::kPeak, detectors::kNegativePeak, detectors::kNormal};
    std::mt19937 rng(5);
    std::uniform_real_distribution<double> u(-90.0, -20.0);
    for (int det : detectorsHeld) {
        SCOPED_TRACE(det);
        DwellProcess s;
        // One average, so each input goes to the hold as it is, and four inputs complete the hold.
        s.configure(0, 1, det, 4);
        // The second step starts from fresh extremes: if restartStep() left those of the first in
        // place, the comparison with hi and lo, which start anew, would fail.
        for (int stepNo = 1; stepNo <= 2; ++stepNo) {
            s.restartStep(stepNo);
            std::vector<double> hi(12, -1e300), lo(12, 1e300);
            DspVector out, extra;
            for (int call = 0; call < 4; ++call) {
                DspVector in(12, false);
                for (int i = 0; i < 12; ++i) {
                    in.data()[i] = u(rng);
                    hi[static_cast<std::size_t>(i)] = std::max(hi[static_cast<std::size_t>(i)], in.data()[i]);
                    lo[static_cast<std::size_t>(i)] = std::min(lo[static_cast<std::size_t>(i)], in.data()[i]);
                }
                EXPECT_EQ(s.hold(in, out, extra), call == 3);
            }
            ASSERT_EQ(out.points(), 12);
            for (std::size_t i = 0; i < 12; ++i) {
                // The normal detector delivers its maximum in the main vector, like the peak
                // detector. The minimum is not stored itself but follows as maximum minus the
                // extra vector.
                EXPECT_EQ(out.data()[i], det == detectors::kNegativePeak ? lo[i] : hi[i]);
                if (det == detectors::kNormal) {
                    EXPECT_DOUBLE_EQ(extra.data()[i], hi[i] - lo[i]);
                }
            }
            EXPECT_EQ(extra.points(), det == detectors::kNormal ? 12 : 0);
        }
    }
}

// ---------------------------------------------------------------- pipeline dwell

class ChunkProcAveraging : public ::testing::TestWithParam<int> {};

TEST_P(ChunkProcAveraging, StepResultIsTheAverageOfItsAcquisitions) {
    Plan plan;
    plan.averageType = GetParam();
    plan.averages = 4;
    plan.acquisitions = 4;
    auto acqs = noisyAcquisitions(4, 156, 11);
    // Taken from a second processor without averaging, so the expected mean does not depend on the
    // dwell stage under test.
    const auto single = singleBins(plan, acqs);
    const ScaleCase &sc = kScales[GetParam()];

    auto d = makeDirective(plan);
    ASSERT_EQ(d->acquisitionLength(), 156);
    ChunkProc p(4, 2048);
    p.configure(d.get());
    // Puts the step counts and the converted chunk count at the start of a sweep, before the first
    // chunk.
    p.resetSweep();
    ProgressVector trace(d->points() + 5, false);
    AcqChunk chunk("T", d->acquisitionLength());
    for (int k = 0; k < 4; ++k) {
        // Asked before each acquisition, the way a sweep decides whether to stay at a step: 4, 3,
        // 2, 1 and, after the loop, 0.
        EXPECT_EQ(p.remainingAtStep(1), 4 - k);
        deposit(chunk, *d, acqs[static_cast<std::size_t>(k)], 1);
        p.processChunk(chunk, trace);
        // The first three acquisitions stay in the dwell stage. The fourth completes the average,
        // and just then is a chunk converted.
        EXPECT_EQ(p.convertedChunks(), k == 3 ? 1 : 0);
    }
    EXPECT_EQ(p.remainingAtStep(1), 0);
    DspVector &bins = p.lastRecord().binVec;
    ASSERT_EQ(bins.points(), d->binsKept());
    EXPECT_EQ(bins.attributes().yUnit, units::kYDb);
    for (std::size_t i = 0; i < single[0].size(); ++i) {
        double mean = 0.0;
        // The mean is formed in the domain of the scale and goes back to dB afterwards. For 0 and
        // -20 dB it is -10 dB in the dB domain but 0.505 in power, about -2.97 dB.
        for (const auto &b : single) mean += sc.toLinear(b[i]) / 4.0;
        EXPECT_NEAR(bins.data()[i], sc.toDb(mean), 1e-9) << "bin " << i;
    }
}

INSTANTIATE_TEST_SUITE_P(Scales, ChunkProcAveraging, ::testing::Values(0, 1, 2));

struct HoldCase {
    int detector;
    // Averaging domain as in Plan::averageType. It affects the averages that are held; the
    // extremes and their difference are taken in dB.
    int scale;
};

class ChunkProcHold : public ::testing::TestWithParam<HoldCase> {};

// The hold does not see single acquisitions but running averages. With 4 averages and 6
// acquisitions there are three of them, ending at acquisitions 4, 5 and 6.
TEST_P(ChunkProcHold, HoldCombinesSuccessiveAverages) {
    const HoldCase hc = GetParam();
    Plan plan;
    plan.detector = hc.detector;
    plan.averageType = hc.scale;
    plan.averages = 4;
    plan.acquisitions = 6;
    auto acqs = noisyAcquisitions(6, 156, 17);
    const auto single = singleBins(plan, acqs);
    const ScaleCase &sc = kScales[hc.scale];

    auto d = makeDirective(plan);
    ChunkProc p(4, 2048);
    p.configure(d.get());
    // 6 acquisitions - 4 averages + 1 = 3 averages to hold.
    EXPECT_EQ(p.dwellA().holdCount, 3);
    p.resetSweep();
    ProgressVector trace(d->points() + 5, false);
    AcqChunk chunk("T", d->acquisitionLength());
    for (int k = 0; k < 6; ++k) {
        EXPECT_EQ(p.remainingAtStep(1), 6 - k);
        deposit(chunk, *d, acqs[static_cast<std::size_t>(k)], 1);
        p.processChunk(chunk, trace);
        EXPECT_EQ(p.convertedChunks(), k == 5 ? 1 : 0);
    }
    EXPECT_EQ(p.remainingAtStep(1), 0);
    // Progress belongs to the step that was processed. The next one still needs its full six
    // acquisitions, three to fill the average before three that deliver one each.
    EXPECT_EQ(p.remainingAtStep(2), 6);

    // The averages after acquisitions 4, 5 and 6, by the plain recurrence.
    const std::size_t n = single[0].size();
    std::vector<double> hi(n, -1e300), lo(n, 1e300);
    for (std::size_t i = 0; i < n; ++i) {
        double sum = 0.0;
        // The first average is a plain mean of acquisitions 1 to 4; the recurrence takes over for
        // 5 and 6.
        for (int k = 0; k < 4; ++k) sum += sc.toLinear(single[static_cast<std::size_t>(k)][i]);
        double avg = sum / 4.0;
        for (int k = 4; k <= 6; ++k) {
            if (k > 4) {
                sum = sum - avg + sc.toLinear(single[static_cast<std::size_t>(k - 1)][i]);
                avg = sum / 4.0;
            }
            // The power scale gets the processor's own floor, because its bins stay linear until
            // the average is converted to dB. The other scales go back through the case's own
            // function.
            const double db =
                hc.scale == 1 ? 10.0 * std::log10(std::max(avg, ChunkProc::kDbFloor)) : sc.toDb(avg);
            hi[i] = std::max(hi[i], db);
            lo[i] = std::min(lo[i], db);
        }
    }
    ConvChunk &r = p.lastRecord();
    ASSERT_EQ(static_cast<std::size_t>(r.binVec.points()), n);
    for (std::size_t i = 0; i < n; ++i) {
        EXPECT_NEAR(r.binVec.data()[i], hc.detector == detectors::kNegativePeak ? lo[i] : hi[i], 1e-9) << i;
        // Only the normal detector delivers the extra vector, the spread between the largest and
        // the smallest average. For the others it must be empty, as the last check demands.
        if (hc.detector == detectors::kNormal) {
            EXPECT_NEAR(r.exBinVec.data()[i], hi[i] - lo[i], 1e-9) << i;
        }
    }
    EXPECT_EQ(static_cast<std::size_t>(r.exBinVec.points()), hc.detector == detectors::kNormal ? n : 0u);
}

INSTANTIATE_TEST_SUITE_P(Detectors, ChunkProcHold,
                         ::testing::Values(HoldCase{detectors::kPeak, 1},
                                           HoldCase{detectors::kNegativePeak, 0},
                                           HoldCase{detectors::kNormal, 2}, HoldCase{detectors::kPeak, 2},
                                           HoldCase{detectors::kNormal, 1}));

// ---------------------------------------------------------------- remaining

struct RemainingCase {
    int detector;
    int averages;
    int acquisitions;
    std::vector<int> counts;  // remainingAtStep(1) before each acquisition and after the last
};

class ChunkProcRemaining : public ::testing::TestWithParam<RemainingCase> {};

TEST_P(ChunkProcRemaining, CountsDownToTheStepsEnd) {
    const RemainingCase rc = GetParam();
    Plan plan;
    plan.detector = rc.detector;
    plan.averages = rc.averages;
    plan.acquisitions = rc.acquisitions;
    auto d = makeDirective(plan);
    ChunkProc p(4, 2048);
    p.configure(d.get());
    p.resetSweep();
    ProgressVector trace(d->points() + 5, false);
    AcqChunk chunk("T", d->acquisitionLength());
    std::mt19937 rng(2);
    // The list has one entry more than there are acquisitions, since it also holds the count after
    // the last one. That entry is checked and the loop ends without another deposit.
    for (std::size_t k = 0; k < rc.counts.size(); ++k) {
        EXPECT_EQ(p.remainingAtStep(1), rc.counts[k]) << "before acquisition " << k + 1;
        if (k + 1 == rc.counts.size()) break;
        // Noise without a tone will do here, as the counts depend on the number of acquisitions
        // and not on their values.
        deposit(chunk, *d, acquisition(d->acquisitionLength(), {}, 0.01, rng), 1);
        p.processChunk(chunk, trace);
        // A dwelling stage counts earlier steps as done; a single acquisition
        // per step only knows the step it processed last.
        EXPECT_EQ(p.remainingAtStep(0), rc.counts.front() > 1 ? 0 : 1);
    }
    EXPECT_EQ(p.convertedChunks(), 1);
    // A step not yet begun reports the full dwell again, although the step before it is finished.
    EXPECT_EQ(p.remainingAtStep(2), rc.counts.front());
}

// The first count is hold + averages - 1. With 4 averages and 6 acquisitions it is 3 + 3 = 6, with
// 2 and 3 it is 2 + 1 = 3, with 1 and 3 it is 3 + 0 = 3.
INSTANTIATE_TEST_SUITE_P(
    Plans, ChunkProcRemaining,
    ::testing::Values(RemainingCase{detectors::kSample, 1, 1, {1, 0}},
                      RemainingCase{detectors::kPeak, 1, 1, {1, 0}},
                      RemainingCase{detectors::kPeak, 4, 6, {6, 5, 4, 3, 2, 1, 0}},
                      RemainingCase{
                          detectors::kSample, 3, 5, {3, 2, 1, 0}},  // no hold for the sample detector
                      RemainingCase{detectors::kNormal, 1, 3, {3, 2, 1, 0}},
                      RemainingCase{detectors::kNegativePeak, 2, 3, {3, 2, 1, 0}}));

// Counts at the ends of their range: the hold spans acquisitions − averages
// + 1 of them, kept within 1 … INT32_MAX, and the count for a new step is
// hold + averages − 1 (the averages count taken as at least 1).
TEST(ChunkProcRemainingLimits, ExtremeCountsStayInRange) {
    struct Case {
        int averages, acquisitions;
        // The hold count expected after configure() and the acquisitions a fresh step should ask
        // for.
        std::int32_t hold, newStep;
    };
    // Each row takes the arithmetic to an end of the 32-bit range. In the last one, hold +
    // averages on its own is already INT32_MAX + 1, although subtracting 1 brings the result back
    // into range, so the order of evaluation or the width matters.
    const Case cases[] = {
        {0, INT32_MAX, INT32_MAX, INT32_MAX},       // INT32_MAX + 1 held, saturated
        {-7, INT32_MAX - 3, INT32_MAX, INT32_MAX},  // INT32_MAX + 5 held
        {2, INT32_MIN, 1, 2},                       // below 1: one held
        {INT32_MAX, INT32_MAX, 1, INT32_MAX},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.averages);
        Plan plan;
        plan.detector = detectors::kPeak;
        plan.averages = c.averages;
        plan.acquisitions = c.acquisitions;
        auto d = makeDirective(plan);
        // The directive passes the count on unchanged, even when it is zero or negative, so it is
        // the processor that has to apply the limits.
        ASSERT_EQ(d->averageCount(), c.averages);
        ChunkProc p(4, 2048);
        p.configure(d.get());
        p.resetSweep();
        EXPECT_EQ(p.dwellA().holdCount, c.hold);
        EXPECT_EQ(p.remainingAtStep(1), c.newStep);
    }
}

// ---------------------------------------------------------------- hand-over

TEST(ChunkProcHandOver, BucketsReachTheTraceOneChunkLate) {
    Plan plan;
    plan.points = 101;
    // A small usable share of each acquisition leads to more steps, enough to watch several
    // hand-overs within one sweep.
    plan.usablePercent = 14.0;
    auto d = makeDirective(plan);
    const int steps = d->steps();
    ASSERT_GE(steps, 4);
    ChunkProc p(4, 2048);
    p.configure(d.get());
    ProgressVector trace(d->points() + 5, false);
    trace.setRange(-500.0, 500.0);
    AcqChunk chunk("T", d->acquisitionLength());
    std::mt19937 rng(9);
    // The second sweep checks that resetSweep() drops the record held back by the first; a
    // leftover would shift the trace or fill it too early.
    for (int sweepNo = 0; sweepNo < 2; ++sweepNo) {
        p.resetSweep();
        trace.reset();
        std::vector<std::vector<double>> records;
        for (int k = 1; k <= steps; ++k) {
            ASSERT_EQ(p.remainingAtStep(k), 1);
            // The tone moves by 5 kHz with each step, so the buckets differ from chunk to chunk,
            // and a record written twice or in the wrong order would not match.
            deposit(chunk, *d, acquisition(d->acquisitionLength(), {{5000.0 * k, 0.1}}, 0.01, rng), k);
            p.processChunk(chunk, trace);
            ASSERT_EQ(p.remainingAtStep(k), 0);
            ConvChunk &r = p.lastRecord();
            EXPECT_EQ(r.chunkNumber, k);
            // Kept now because the record is reused later. At this moment its buckets have not yet
            // reached the trace, unless this was the last step.
            records.push_back(values(r.buckVec));
            if (k < steps) {
                // Everything before this record, nothing of it.
                EXPECT_EQ(trace.written(), r.firstBucket) << "after chunk " << k;
            } else {
                // The last step has no successor to push it out, so its own buckets are written in
                // the same call and the trace is complete.
                EXPECT_EQ(trace.written(), d->points());
            }
        }
        std::vector<double> expected;
        // Joined in step order, the records must cover the trace with neither gap nor overlap,
        // hence the check on the total size.
        for (const auto &r : records) expected.insert(expected.end(), r.begin(), r.end());
        ASSERT_EQ(expected.size(), static_cast<std::size_t>(d->points()));
        for (std::size_t i = 0; i < expected.size(); ++i) ASSERT_EQ(trace.data()[i], expected[i]) << i;
    }
}

TEST(ChunkProcHandOver, ASecondAcquisitionIsProcessedAsTheNextStep) {
    Plan plan;
    auto d = makeDirective(plan);
    ChunkProc p(4, 2048);
    p.configure(d.get());
    p.resetSweep();
    ProgressVector trace(d->points() + 5, false);
    AcqChunk chunk("T", d->acquisitionLength());
    std::mt19937 rng(4);
    const auto a = acquisition(d->acquisitionLength(), {}, 0.01, rng);
    AcqHeader h{};
    h.hasSecond = 1;
    // Both acquisitions carry the same samples. They are told apart by step number and frequency,
    // so the checks below look at those and not at the levels.
    ASSERT_TRUE(chunk.deposit(a.data(), &h, a.data(), d->acquisitionLength(), true));
    chunk.setStep(1, d->firstOffset(), 2, d->firstOffset() + d->stepSize());
    chunk.prepareAxes(kRate);
    p.processChunk(chunk, trace);
    // One call converts both acquisitions, A first and then B, which makes B the last record with
    // step 2 and the centre frequency of that step.
    EXPECT_EQ(p.convertedChunks(), 2);
    EXPECT_EQ(p.lastStepA(), 1);
    EXPECT_EQ(p.lastStepB(), 2);
    EXPECT_EQ(p.lastRecord().chunkNumber, 2);
    EXPECT_DOUBLE_EQ(p.lastRecord().centreFrequency, d->firstOffset() + d->stepSize());

    p.resetSweep();
    // The chunk is used again, and its new header says there is no second acquisition. The old B
    // samples and step must not be processed once more.
    deposit(chunk, *d, a, 1);  // hasSecond 0
    p.processChunk(chunk, trace);
    EXPECT_EQ(p.convertedChunks(), 1);
    EXPECT_EQ(p.lastStepB(), -1);
}

// ---------------------------------------------------------------- IF compensation

TEST(ChunkProcIfCompensation, PlantedResponseIsRemovedAndAMissingOneReported) {
    Plan plan;
    plan.ifCompensation = true;
    auto d = makeDirective(plan);
    ASSERT_TRUE(d->ifCompensationActive());
    std::mt19937 rng(6);
    const auto a = acquisition(d->acquisitionLength(), {{20000.0, 0.2}}, 0.01, rng);

    // Reference bins without compensation.
    ChunkProc ref(4, 2048);
    // makeBins() stops before the compensation, so this gives the uncorrected bins even though the
    // directive asks for the correction.
    ref.configure(d.get());
    AcqChunk chunk("T", d->acquisitionLength());
    deposit(chunk, *d, a, 1);
    ref.makeBins(chunk.samplesA(), false);
    const auto plain = values(ref.chewBin());

    ChunkProc p(4, 2048);
    p.configure(d.get());
    p.resetSweep();
    ProgressVector trace(d->points() + 5, false);
    AcqHeader h{};
    // Selects the response to be used for this acquisition, so the planting below has to match it.
    h.ifPathIndex = 2;
    deposit(chunk, *d, a, 1, h);
    p.processChunk(chunk, trace);
    // A missing response is not an error that stops the sweep: the flag is raised on the
    // directive, and the bins pass through uncorrected, as the loop below checks.
    EXPECT_TRUE(d->compensationMissing());  // nothing planted yet
    for (std::size_t i = 0; i < plain.size(); ++i)
        EXPECT_NEAR(p.lastRecord().binVec.data()[i], plain[i], 1e-12);

    // DIF: a slope of 0.1 dB per 10 kHz; AIF of band 1: 2 dB flat.
    std::vector<double> dif(401), aif(201, 2.0);
    // The curve is zero at its middle, index 200, and reaches 200 * 10 kHz = 2 MHz to either side.
    // The flat one spans 100 * 5 kHz = 500 kHz each way. Both cover the kept bins out to 380 kHz.
    for (int i = 0; i < 401; ++i) dif[static_cast<std::size_t>(i)] = 0.1 * (i - 200);
    ASSERT_EQ(p.plantDif(1, dif.data(), 401, 10000.0), 0);
    // Path index 2 in the header goes with a 3 here, while the tests that use path index 1 plant
    // theirs under 1. A response that does not match would raise the flag checked below.
    ASSERT_EQ(p.plantAif(1, 1, 3, aif.data(), 201, 5000.0), 0);
    // Cleared by hand so that the check after the next chunk shows the result of that chunk and
    // not of the one before.
    d->setCompensationMissing(false);
    p.resetSweep();
    deposit(chunk, *d, a, 1, h);
    p.processChunk(chunk, trace);
    EXPECT_FALSE(d->compensationMissing());
    const int k = d->binsKept();
    for (int i = 0; i < k; ++i) {
        // The two responses add up in dB and are subtracted from the bins. At the lowest bin that
        // is 0.1 * (0 - 38) + 2 = -1.8 dB, which raises it by 1.8; the highest is lowered by 3.8 +
        // 2 = 5.8 dB.
        const double response = 0.1 * (i - k / 2) + 2.0;
        EXPECT_NEAR(p.lastRecord().binVec.data()[i], plain[static_cast<std::size_t>(i)] - response, 1e-9)
            << i;
    }
}

TEST(ChunkProcIfCompensation, SignalLockProtectsTheToneFromTheSlope) {
    Plan plan;
    plan.ifCompensation = true;
    plan.signalLock = true;
    auto d = makeDirective(plan);
    ASSERT_TRUE(d->signalLockOn());
    std::mt19937 rng(8);
    const auto a = acquisition(d->acquisitionLength(), {{23000.0, 0.2}}, 0.001, rng);

    ChunkProc ref(4, 2048);
    ref.configure(d.get());
    AcqChunk chunk("T", d->acquisitionLength());
    deposit(chunk, *d, a, 1);
    ref.makeBins(chunk.samplesA(), false);
    const auto plain = values(ref.chewBin());

    ChunkProc p(4, 2048);
    p.configure(d.get());
    p.resetSweep();
    std::vector<double> dif(401), aif(201, 0.0);
    // Steep enough to matter within a tone: corrected bin by bin, neighbouring bins of its lobe
    // would shift against each other by 0.5 dB and distort its shape.
    for (int i = 0; i < 401; ++i) dif[static_cast<std::size_t>(i)] = 0.5 * (i - 200);  // 0.5 dB per bin
    ASSERT_EQ(p.plantDif(1, dif.data(), 401, 10000.0), 0);
    ASSERT_EQ(p.plantAif(1, 1, 1, aif.data(), 201, 5000.0), 0);
    ProgressVector trace(d->points() + 5, false);
    AcqHeader h{};
    h.ifPathIndex = 1;
    deposit(chunk, *d, a, 1, h);
    p.processChunk(chunk, trace);
    ASSERT_FALSE(d->compensationMissing());

    ConvChunk &r = p.lastRecord();
    // The record must hold a signal before the first one is read below.
    ASSERT_GE(r.signalCount, 1);
    const SignalRecord &s = r.signals[0];
    const int k = d->binsKept();
    // The response at the signal's interpolated position, not at its peak bin. A tone 23 kHz above
    // the centre lies at about 38 + 2.3 = 40.3, which gives roughly 0.5 * 2.3 = 1.15 dB.
    const double v = 0.5 * (s.position() - k / 2);
    EXPECT_NEAR(s.sixth, v, 1e-9);
    for (int j = 0; j < k; ++j) {
        // Inside the signal's range, both ends included, the one value v applies to all bins;
        // outside it each bin gets the response at its own place on the slope.
        const double applied = (j >= s.firstBin && j <= s.lastBin) ? v : 0.5 * (j - k / 2);
        EXPECT_NEAR(r.binVec.data()[j], plain[static_cast<std::size_t>(j)] - applied, 1e-9) << j;
    }
    // The tone keeps its level: the bins at its peak moved by the one value only.
    EXPECT_NEAR(r.binVec.data()[s.peakBin] - r.binVec.data()[s.peakBin + 1],
                plain[static_cast<std::size_t>(s.peakBin)] - plain[static_cast<std::size_t>(s.peakBin + 1)],
                1e-9);
}

// ---------------------------------------------------------------- signal lock

TEST(ChunkProcSignalLock, FoundTonesAreExportedWithTheirFrequency) {
    Plan plan;
    plan.signalLock = true;
    auto d = makeDirective(plan);
    ChunkProc p(4, 2048);
    p.configure(d.get());
    EXPECT_EQ(p.siglockBuffer().points(), ChunkProc::kSiglockValues);
    p.resetSweep();
    ProgressVector trace(d->points() + 5, false);
    AcqChunk chunk("T", d->acquisitionLength());
    std::mt19937 rng(12);
    const double offset = 123400.0;
    // Placed at step 2 so that the exported frequency has to include the step's centre. At step 1,
    // an error in the step offset would go unnoticed.
    deposit(chunk, *d, acquisition(d->acquisitionLength(), {{offset, 0.3}}, 0.001, rng), 2);
    p.processChunk(chunk, trace);
    ProgressVector &buf = p.siglockBuffer();
    // A signal takes two values in the buffer: its position in bins, then its frequency in Hz from
    // the span centre.
    ASSERT_EQ(buf.written(), 2);
    const double centre = d->firstOffset() + d->stepSize();
    // The offset is 12.34 bins, so the position should be 38 + 12.34 = 50.34. The tolerance of a
    // twentieth of a bin, 500 Hz, demands interpolation, as the nearest whole bin would be 0.34
    // off.
    EXPECT_NEAR(buf.data()[0], d->binsKept() / 2 + offset / d->binWidth(), 0.05);
    EXPECT_NEAR(buf.data()[1], centre + offset, 0.05 * d->binWidth());
    p.resetSweep();
    EXPECT_EQ(p.siglockBuffer().written(), 0);
}

TEST(ChunkProcSignalLock, AToneOutsideTheKeptBinsSetsTheLeakageFloor) {
    // A 0 dB tone 900 kHz off the centre, beyond the kept ±380 kHz but in the
    // transform, and a weaker one inside: more than the leakage floor below
    // the outer tone (about 75 dB) it is taken for leakage, above it it is
    // locked. The same with power averaging, whose bins are linear until the
    // dwell is done.
    for (int averages : {1, 2}) {
        Plan plan;
        plan.signalLock = true;
        plan.averages = plan.acquisitions = averages;
        plan.averageType = 1;
        auto d = makeDirective(plan);
        ChunkProc p(4, 2048);
        p.configure(d.get());
        // The two inner levels, -70 and -80 dB, only test the decision if the floor lies between
        // them, given an outer tone at 0 dB.
        ASSERT_GT(p.siglock().leakageFloor(), 70.0);
        ASSERT_LT(p.siglock().leakageFloor(), 80.0);
        for (double inner : {-70.0, -80.0}) {
            p.resetSweep();
            ProgressVector trace(d->points() + 5, false);
            AcqChunk chunk("T", d->acquisitionLength());
            std::mt19937 rng(3);
            // The outer tone has amplitude 1, that is 0 dB. The inner level is turned into an
            // amplitude, so -80 dB becomes 0.0001. No noise is added that could hide the weak
            // tone.
            const auto samples = acquisition(
                d->acquisitionLength(), {{900000.0, 1.0}, {-123400.0, std::pow(10.0, inner / 20)}}, 0.0, rng);
            for (int k = 0; k < averages; ++k) {
                deposit(chunk, *d, samples, 2);
                p.processChunk(chunk, trace);
            }
            ConvChunk &r = p.lastRecord();
            // The record keeps the peak of the whole transform, which includes the outer tone. The
            // kept bins checked next contain nothing near that level, so the peak cannot be found
            // from them afterwards.
            EXPECT_NEAR(r.transformPeak, 0.0, 1.5) << averages;
            EXPECT_LT(r.binVec.maxValue(nullptr), inner + 1.0) << averages;
            // With the floor at about 75 dB, the tone at -70 dB is locked and exports its two
            // values, while the one at -80 dB counts as leakage and exports none.
            EXPECT_EQ(p.siglockBuffer().written(), inner > -75.0 ? 2 : 0) << averages << " " << inner;
        }
    }
}

// ---------------------------------------------------------------- levels on demand

struct DeferCase {
    int detector;
    int points;  // 11: 20 bins per bucket (bins stay linear); 21 and 41: 9.5 and 4.9 (levels at once)
    // Whether the processor is expected to keep linear bins up to the buckets, as told by
    // defersLevels().
    bool deferred;
};

class ChunkProcLevels : public ::testing::TestWithParam<DeferCase> {};

// Bins kept linear until the buckets against the same sweep with levels
// made at once (a hold over two deposits of each acquisition, which reads
// them and holds what it was given): the same trace, bins and units, bit
// for bit.
TEST_P(ChunkProcLevels, LinearBinsGiveTheTraceAndBinsOfLevels) {
    const DeferCase dc = GetParam();
    Plan plan;
    plan.detector = dc.detector;
    plan.points = dc.points;
    Plan reference = plan;
    // A second acquisition brings the hold stage into play, which needs levels at once. This sends
    // the reference down the other path with the rest of the settings unchanged.
    reference.acquisitions = 2;
    auto d = makeDirective(plan);
    auto dr = makeDirective(reference);
    ChunkProc p(4, 2048), pr(4, 2048);
    p.configure(d.get());
    pr.configure(dr.get());
    // Makes sure that the two processors really take different paths where the case says so;
    // otherwise the comparison would prove nothing.
    ASSERT_EQ(p.defersLevels(), dc.deferred);
    ASSERT_FALSE(pr.defersLevels());
    p.resetSweep();
    pr.resetSweep();
    ProgressVector trace(d->points() + 5, false), traceRef(d->points() + 5, false);
    trace.setRange(-500.0, 500.0);
    traceRef.setRange(-500.0, 500.0);
    AcqChunk chunk("T", d->acquisitionLength()), chunkRef("R", d->acquisitionLength());
    std::mt19937 rng(5);
    // The second sweep runs on vectors already used by the first, so state left over from a
    // deferred conversion would show.
    for (int sweep = 0; sweep < 2; ++sweep) {
        for (int k = 1; k <= d->steps(); ++k) {
            const std::vector<double> a =
                acquisition(d->acquisitionLength(), {{61000.0, 0.2}, {-313000.0, 0.01}}, 0.003, rng);
            // The bins of makeBins alone, through the accessor.
            deposit(chunk, *d, a, k);
            deposit(chunkRef, *dr, a, k);
            p.makeBins(chunk.samplesA(), false);
            pr.makeBins(chunkRef.samplesA(), false);
            DspVector &chew = p.chewBin(), &chewRef = pr.chewBin();
            // Even when levels are deferred, the accessor has to deliver dB values, so a caller
            // need not know which path was taken.
            EXPECT_EQ(chew.attributes().yUnit, units::kYDb);
            ASSERT_EQ(chew.points(), chewRef.points());
            for (std::int32_t j = 0; j < chew.points(); ++j)
                ASSERT_EQ(chew.data()[j], chewRef.data()[j]) << j;
            // makeBins() has been working with the chunk's own vector, so processChunk() gets the
            // samples afresh.
            deposit(chunk, *d, a, k);
            p.processChunk(chunk, trace);
            // The hold needs two inputs to finish a step. As both are the same acquisition, their
            // maximum or minimum is that acquisition again, and the result stays comparable to the
            // bit.
            for (int twice = 0; twice < 2; ++twice) {
                deposit(chunkRef, *dr, a, k);
                pr.processChunk(chunkRef, traceRef);
            }
            const DspVector &bins = p.lastRecord().binVec, &binsRef = pr.lastRecord().binVec;
            ASSERT_EQ(bins.points(), binsRef.points());
            EXPECT_EQ(bins.attributes().yUnit, units::kYDb);
            for (std::int32_t j = 0; j < bins.points(); ++j)
                ASSERT_EQ(bins.data()[j], binsRef.data()[j]) << j;
        }
        ASSERT_EQ(trace.written(), d->points());
        ASSERT_EQ(traceRef.written(), d->points());
        for (std::int32_t i = 0; i < d->points(); ++i) EXPECT_EQ(trace.data()[i], traceRef.data()[i]) << i;
        p.resetSweep();
        pr.resetSweep();
        trace.reset();
        traceRef.reset();
    }
}

INSTANTIATE_TEST_SUITE_P(Detectors, ChunkProcLevels,
                         ::testing::Values(DeferCase{detectors::kPeak, 11, true},
                                           DeferCase{detectors::kNegativePeak, 11, true},
                                           DeferCase{detectors::kPeak, 41, false},
                                           DeferCase{detectors::kNegativePeak, 21, false}));

// ---------------------------------------------------------------- sweeps

struct SweepCase {
    int detector;
    double frequency;  // Hz from the span centre
    bool signalLock;
    bool redraw;
    // Allowed deviation of the highest trace point from the tone's level. It is not used for the
    // average detector, whose level is not checked.
    double tolerance;  // dB (measured: peak and normal within 0.003, the sample detector
                       // 0.18 below a tone 3.7 kHz off the bucket centre, as the lobe falls)
};

class ChunkProcSweep : public ::testing::TestWithParam<SweepCase> {};

TEST_P(ChunkProcSweep, ToneAppearsAtItsTracePointAndLevel) {
    const SweepCase sc = GetParam();
    Plan plan;
    plan.detector = sc.detector;
    plan.signalLock = sc.signalLock;
    plan.redraw = sc.redraw;
    auto d = makeDirective(plan);
    // Confirms that the redraw is active exactly in the cases that ask for it, so the two kinds of
    // case do not silently test the same path.
    ASSERT_EQ(d->signalLockC(), sc.signalLock && sc.redraw);
    ChunkProc p(4, 2048);
    p.configure(d.get());
    p.resetSweep();
    ProgressVector trace(d->points() + 5, false);
    trace.setRange(-500.0, 500.0);
    AcqChunk chunk("T", d->acquisitionLength());
    std::mt19937 rng(21);
    const double amplitude = 0.3;
    for (int k = 1; k <= d->steps(); ++k) {
        // Each step sees the same tone at another offset, as if the receiver had been tuned to the
        // step's centre.
        const double centre = d->firstOffset() + (k - 1) * d->stepSize();
        std::vector<Tone> tones;
        // Leaves the tone out when it would fall beyond 0.45 of the rate, 1.152 MHz from the
        // centre. Closer to half the rate and past it, the sampled tone would fold back to a false
        // frequency.
        if (std::fabs(sc.frequency - centre) < 0.45 * kRate)
            tones.push_back({sc.frequency - centre, amplitude});
        deposit(chunk, *d, acquisition(d->acquisitionLength(), tones, 0.001, rng), k);
        p.processChunk(chunk, trace);
    }
    ASSERT_EQ(trace.written(), d->points());
    std::int32_t top = -1;
    // Limits the search for the maximum to the points of the sweep, as the trace was made five
    // points longer.
    trace.select(0, d->points(), 1);
    const double level = trace.maxValue(&top);
    const double spacing = d->bucketSpacing();
    // The middle point is the span centre. With 41 points and a spacing of 50 kHz, 250 kHz lands
    // on 5 + 20 = 25, 350 kHz on 27, and -351 kHz on 12.98, rounded to 13.
    const auto nearest =
        static_cast<std::int32_t>(std::lround(sc.frequency / spacing + (d->points() - 1) / 2.0));
    if (sc.detector == detectors::kNormal) {
        // An odd bucket over swinging bins shows its minimum and hands its maximum on.
        EXPECT_TRUE(top == nearest || (nearest % 2 == 1 && top == nearest + 1)) << top;
    } else {
        EXPECT_EQ(top, nearest);
    }
    // The average detector spreads the tone's power over the bucket.
    if (sc.detector != detectors::kAverage) {
        // An amplitude of 0.3 reads about -10.46 dB.
        EXPECT_NEAR(level, 20.0 * std::log10(amplitude), sc.tolerance);
    }
    if (sc.signalLock) {
        ProgressVector &buf = p.siglockBuffer();
        ASSERT_GE(buf.written(), 2);
        bool seen = false;
        // Frequencies sit at the odd indices, after the position of each signal. One entry within
        // a tenth of a bin, 1 kHz, is enough; the others may come from noise or from other steps.
        for (std::int32_t i = 1; i < buf.written(); i += 2)
            seen |= std::fabs(buf.data()[i] - sc.frequency) < 0.1 * d->binWidth();
        EXPECT_TRUE(seen);
    }
}

INSTANTIATE_TEST_SUITE_P(Scenes, ChunkProcSweep,
                         ::testing::Values(SweepCase{detectors::kPeak, 250000.0, false, false, 0.01},
                                           SweepCase{detectors::kPeak, 250000.0, true, true, 0.01},
                                           SweepCase{detectors::kPeak, 350000.0, true, true, 0.01},
                                           SweepCase{detectors::kPeak, -351000.0, true, false, 0.01},
                                           SweepCase{detectors::kSample, 250000.0, true, true, 0.01},
                                           SweepCase{detectors::kNormal, 350000.0, true, true, 0.01},
                                           SweepCase{detectors::kAverage, 250000.0, false, false, 0.0},
                                           SweepCase{detectors::kPeak, 253700.0, false, false, 0.01},
                                           SweepCase{detectors::kPeak, 253700.0, true, true, 0.01},
                                           SweepCase{detectors::kSample, 253700.0, true, true, 0.25},
                                           SweepCase{detectors::kSample, 253700.0, false, false, 0.25}));

// ---------------------------------------------------------------- storage

TEST(ChunkProcStorage, SweepsAfterTheFirstAskForNoStorage) {
    // Turns on averaging, hold, the normal detector's second vector, signal lock and compensation
    // together, so that the storage of all these stages is exercised.
    Plan plan;
    plan.detector = detectors::kNormal;
    plan.averageType = DwellProcess::kAveragePower;
    plan.averages = 2;
    plan.acquisitions = 3;
    plan.signalLock = true;
    plan.ifCompensation = true;
    plan.points = 101;
    plan.usablePercent = 14.0;
    auto d = makeDirective(plan);
    ChunkProc p(4, 2048);
    p.configure(d.get());
    std::vector<double> dif(401, 0.5), aif(201, 1.0);
    ASSERT_EQ(p.plantDif(1, dif.data(), 401, 10000.0), 0);
    ASSERT_EQ(p.plantAif(1, 1, 1, aif.data(), 201, 5000.0), 0);
    ProgressVector trace(d->points() + 5, false);
    AcqChunk chunk("T", d->acquisitionLength());
    std::mt19937 rng(13);
    // Built ahead, because making samples inside the sweep would allocate and be counted against
    // the processor.
    std::vector<std::vector<double>> acqs;
    for (int k = 0; k < 4; ++k)
        acqs.push_back(acquisition(d->acquisitionLength(), {{40000.0, 0.3}}, 0.01, rng));
    AcqHeader h{};
    h.ifPathIndex = 1;
    auto sweep = [&] {
        p.resetSweep();
        trace.reset();
        for (int k = 1; k <= d->steps(); ++k) {
            // Stays at a step until the processor has enough, so the loop needs no knowledge of
            // the dwell. Here it takes 3 acquisitions per step, and (k + rep) % 4 varies the data
            // between them.
            for (int rep = 0; p.remainingAtStep(k) > 0; ++rep) {
                deposit(chunk, *d, acqs[static_cast<std::size_t>((k + rep) % 4)], k, h);
                p.processChunk(chunk, trace);
            }
        }
    };
    // The first sweep lets the vectors grow to their size and is therefore not counted.
    sweep();
    ASSERT_EQ(trace.written(), d->points());
    {
        long heapCalls = 0;
        {
            // Counts for as long as it lives. The result is read before it goes out of scope and
            // checked only afterwards, so that whatever the test framework allocates is not
            // included.
            dsptest::HeapCounter heap;
            sweep();
            sweep();
            heapCalls = heap.allocations();
        }
        EXPECT_EQ(heapCalls, 0);
    }
    // Shows that the counted sweeps did their full work; a processor that skipped it would also
    // allocate nothing.
    EXPECT_EQ(trace.written(), d->points());
    EXPECT_FALSE(d->compensationMissing());
}

TEST(ChunkProcConfigure, WithoutADirectiveNothingIsProcessed) {
    ChunkProc p(4, 2048);
    ASSERT_NE(p.ifCompensator(), nullptr);
    // Follows the first constructor argument and is there before any configure(), which means
    // responses have a place from the start.
    EXPECT_EQ(p.ifCompensator()->bandCount(), 4);
    ProgressVector trace(10, false);
    AcqChunk chunk("T", 16);
    // 16 complex samples take 32 values.
    std::vector<double> s(32, 1.0);
    AcqHeader h{};
    ASSERT_TRUE(chunk.deposit(s.data(), &h, nullptr, 16, true));
    p.resetSweep();
    // With no directive the chunk is ignored, although it holds samples: nothing is converted and
    // nothing is written. A step still reports one acquisition to go, since none has been done.
    p.processChunk(chunk, trace);
    EXPECT_EQ(p.convertedChunks(), 0);
    EXPECT_EQ(trace.written(), 0);
    EXPECT_EQ(p.remainingAtStep(1), 1);
    // Configured, a chunk that never received samples yields floor-level buckets.
    Plan plan;
    auto d = makeDirective(plan);
    p.configure(d.get());
    p.resetSweep();
    AcqChunk empty("E", 0);
    empty.setStep(1, d->firstOffset(), -1, 0.0);
    empty.prepareAxes(kRate);
    p.processChunk(empty, trace);
    EXPECT_EQ(p.convertedChunks(), 1);
    // The record has its full number of bins despite the missing samples, so the later stages need
    // no special case. Since even the highest bin is at the floor, all of them are.
    ASSERT_EQ(p.lastRecord().binVec.points(), d->binsKept());
    EXPECT_NEAR(p.lastRecord().binVec.maxValue(nullptr), 10.0 * std::log10(ChunkProc::kDbFloor), 1e-9);
    using memaccount::entryTag;
    // Passing null returns the entry's index and leaves the name as it was, which is how the tag
    // can be looked up here.
    EXPECT_STREQ(entryTag(p.siglockBuffer().setTag(nullptr)), "ChP SLRBuf");
    EXPECT_STREQ(entryTag(p.chewBin().setTag(nullptr)), "ChP ChewBin");
}

}  // namespace
}  // namespace specproc
