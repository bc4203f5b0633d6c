/*
 * Checks the FFT sweep planner by recomputing its plan independently and comparing the two. plan()
 * turns settings, an acquisition limit and diagnostic overrides into an Expected; the
 * parameterised test feeds the same inputs to an FFTDirective and compares the results.
 * kaiserWidth() confirms the window figure both rely on. Later tests cover limits, unusable input,
 * window tables, windowing and transforming of records, and trace output. Overrides are set before
 * configure() and table figures are read after it, since configure() builds the tables. The debug
 * level and block allocator are shared state, so tests that change them reset them.
 */
#include "plan/fftdirective.h"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>
#include <vector>

#include "core/memaccount.h"
#include "specproc/specproc.h"

namespace specproc {
namespace {

// 3.01 dB width, in bins, of the 256-point Kaiser window with parameter p,
// measured here by bisection on the continuous response.
double kaiserWidth(double p) {
    std::vector<double> w(256);
    for (int i = 0; i < 256; ++i) {
        // x runs from -1 to 127/128 with the peak at i = 128, so the root never sees a negative
        // argument. The samples are left unnormalised because db() divides by their sum.
        const double x = (i - 128) / 128.0;
        w[i] = std::cyl_bessel_i(0.0, M_PI * p * std::sqrt(1 - x * x));
    }
    // Sums the transform directly at a fractional bin f, which an FFT could not do, and gives the
    // level in dB relative to f = 0.
    auto db = [&w](double f) {
        std::complex<double> s = 0, dc = 0;
        for (int i = 0; i < 256; ++i) {
            s += w[i] * std::polar(1.0, -2 * M_PI * f * i / 256);
            dc += w[i];
        }
        return 20 * std::log10(std::abs(s) / std::abs(dc));
    };
    // The half-width must lie between 0.5 and 1.5 bins, with the response falling across that
    // range. A level still above -3.01 dB moves lo outwards. Sixty halvings exhaust the precision
    // of a double, and the result is doubled because the lobe is symmetric.
    double lo = 0.5, hi = 1.5;
    for (int i = 0; i < 60; ++i) {
        const double mid = 0.5 * (lo + hi);
        (db(mid) > -3.01 ? lo : hi) = mid;
    }
    return 2 * lo;
}

// The planning rules written out plainly, for the Kaiser window (kind 12).
struct Expected {
    double rbw;
    int length;
    double parameter;
    int fft;
    double binWidth;
    int steps;
    double stepSize;
    double firstOffset;
    int binsKept;
    bool paired;
    bool adjusted;
    int averageCount;
};

// figure: the window's 3.01 dB width in bins (checked against kaiserWidth
// separately; the planning rules are exact only for the figure in use).
Expected plan(SweepSettings s, int maxAcquisition, const std::map<int, double> &diag, double figure) {
    // A stored zero counts as set; an absent or negative value does not. That is why {3, 0.0} is
    // enough to switch an override on.
    auto set = [&diag](int i) { return diag.count(i) != 0 && diag.at(i) >= 0; };
    Expected e{};
    // Zero or negative settings select the defaults. 2.5e6 · 0.408 gives 1020000 Hz of usable
    // bandwidth per step.
    const double rate = s.sampleRate > 0 ? s.sampleRate : 2.5e6;
    const double usable = rate * (s.usablePercent > 0 ? s.usablePercent / 100 : 0.408);
    const int points = s.points < 10 ? 10 : s.points;
    // Needs at least two points, which the minimum of ten guarantees. Start-up has 137 points over
    // 5 MHz, so the spacing is 5e6 / 136 = 36764.7 Hz.
    const double spacing = s.span / (points - 1);
    const int limit = maxAcquisition > 0 ? maxAcquisition : 1000000;
    // Samples needed for the window's 3.01 dB width to equal rbw, rounded to nearest. At 50 kHz
    // this is 50 times the figure, or 91; diagnostic 3 makes it 92.
    auto lengthOf = [&](double rbw) { return int(std::lround(rate * figure / rbw)) + (set(3) ? 1 : 0); };
    e.rbw = s.rbw;
    e.averageCount = s.averageCount;
    e.parameter = 3.5;
    e.length = lengthOf(e.rbw);
    // Fewer than five samples halves rbw until the record is long enough. At 2 MHz the length
    // rounds to 2; at 1 MHz it is about 4.56, which rounds to 5, so one halving is enough.
    if (e.length < 5) {
        while ((e.length = lengthOf(e.rbw)) < 5) e.rbw /= 2;
        e.adjusted = true;
    } else if (e.length > limit) {
        while ((e.length = lengthOf(e.rbw)) > limit) e.rbw *= 2;
        e.adjusted = true;
        // Only the too-long branch drops averaging; a record that was too short keeps its count.
        if (e.averageCount > 1 || s.acquisitionCount > 1) e.averageCount = 1;
    } else if (!set(4)) {
        // r compares the rounded record length with the exact one. A record that came out short (r
        // < 1) would widen the resolution, so the parameter is lowered to narrow the lobe. Within
        // 0.2 percent the parameter stays at exactly 3.5, and adjusted plans are not corrected at
        // all.
        const double r = e.length / rate / (figure / e.rbw);
        if (std::fabs(r - 1) > 0.002) e.parameter += (r - 1) * figure / 0.243;
    }
    // Two records must fit in the limit. With a limit of 150, half is 75 and the 91 start-up
    // samples are too many, so pairing is dropped without marking the plan adjusted.
    e.paired = s.pairedSteps && e.length <= limit / 2;
    // The margin leaves room for zero padding: 91 · 1.2 truncates to 109, and the next power of
    // two from 32 upwards is 128.
    const int l = (e.adjusted || set(12)) ? e.length : int(e.length * 1.2);
    e.fft = 32;
    while (e.fft < l) e.fft *= 2;
    // The diagnostic counts doublings, rounded to nearest and capped at four: 2.6 gives 3 and
    // multiplies by eight, 7.0 gives 4, and 0.4 gives none.
    if (set(13)) e.fft <<= std::min(4, int(std::lround(diag.at(13))));
    e.binWidth = rate / e.fft;
    // One spacing wider than the span, since there is one more point than there are gaps:
    // 5036764.7 Hz at start-up.
    const double total = points * spacing;
    int n = 1;
    // Trimming applies only when one step cannot cover the total.
    const bool trim = total > usable && !set(15);
    if (total > usable) {
        // Two bins are held back because the stretch below widens a step by less than two bins, so
        // the widened step still fits in usable. At start-up 5036764.7 / 980937.5 = 5.13, giving 6
        // steps; without trimming it is 4.94, giving 5.
        n = int(std::ceil(total / (usable - (trim ? 2 * e.binWidth : 0))));
        if (s.oddSteps && n % 2 == 0) ++n;
        // Allows at most one step per full 1000 Hz of total width. A total of 1888.9 Hz therefore
        // gets one step although three were wanted, and the plan counts as adjusted. The planner's
        // separate ceiling of a million steps is not modelled here.
        const int most = std::max(1, int(total / 1000));
        if (n > most) {
            n = most;
            e.adjusted = true;
        }
    }
    double width = total / n, stretch = 1;
    if (trim) {
        // Half the step in bins, because the step is rounded up to an even number of bins plus a
        // small excess. Start-up has 839460.8 Hz, or 21.49, which becomes 22.01 · 2 bins =
        // 859765.6 Hz.
        const double half = width / e.binWidth / 2;
        if (half - std::floor(half) > 0.01) {
            const double even = (std::floor(half) + 1.01) * 2 * e.binWidth;
            // Fails only when the step count was capped above and the step is already too wide.
            // Otherwise the wider steps overshoot the total by (even - width) · n / 2 at each end;
            // once that exceeds a whole step, one step is dropped from both ends. Going down by
            // two keeps an odd count odd.
            if (even <= usable) {
                while (n >= 3 && (even - width) * n / 2 > even) width = total / (n -= 2);
                stretch = even / width;
            }
        }
    }
    e.steps = n;
    e.stepSize = stretch * width;
    // Centres the steps on zero: six steps start 2.5 step sizes below it.
    e.firstOffset = -(n - 1) * e.stepSize / 2;
    // Shifts by half a spacing when rbw is narrow against it. With 500 kHz over 137 points the
    // threshold is about 1305 Hz, so an rbw of 1000 Hz moves the offset by 1838 Hz.
    if (s.detector == 4 && e.rbw < 0.355 * spacing) e.firstOffset += spacing / 2;
    // Signal lock is on unless diagnostic 7 is set, so the cases based on the start-up overrides
    // have it off.
    const bool lock = s.signalLock || !set(7);
    // Four guard bins are added to the step. Lock adds four more units of rate / length, which are
    // wider than a bin when the record is padded.
    double kept = 4 * e.binWidth + e.stepSize + (lock ? 4 * e.binWidth * e.fft / e.length : 0);
    if (kept > rate) {
        kept = rate;
        e.adjusted = true;
    }
    // Forced odd so that there is a centre bin. Start-up needs 48.02 bins, which becomes 49, then
    // 50, then 51.
    int k = int(std::ceil(kept / e.binWidth)) + 1;
    k += (k % 2 == 0) ? 1 : 0;
    // fft is a power of two, so this cap is odd as well. When kept has been clipped to the full
    // rate of a 32-point FFT, k is 33 and drops to 31.
    const int top = e.fft - 1;
    if (k > top) {
        k = top;
        e.adjusted = true;
    }
    e.binsKept = k;
    return e;
}

// One row of the parameterised test. A maxAcquisition of 0 selects the limit of a million samples,
// and a row that leaves out adjusted expects an unadjusted plan.
struct Case {
    const char *name;
    SweepSettings settings;
    int maxAcquisition;
    std::map<int, double> diag;
    bool adjusted = false;
};

// Takes a plain function pointer, so only lambdas without captures can be passed.
SweepSettings with(void (*change)(SweepSettings &)) {
    SweepSettings s = SweepSettings::startup();
    change(s);
    return s;
}

// plan() reads only entry 7 of these, which turns off the default signal lock.
const std::map<int, double> kStartupDiag = {{7, 1.0}, {8, 1.0}, {9, 1.0}};

// Entries in extra replace start-up entries with the same index.
std::map<int, double> startupDiagWith(const std::map<int, double> &extra) {
    std::map<int, double> d = kStartupDiag;
    for (auto &kv : extra) d[kv.first] = kv.second;
    return d;
}

class DirectivePlan : public testing::TestWithParam<Case> {};

TEST_P(DirectivePlan, MatchesThePlanningRules) {
    const Case &c = GetParam();
    FFTDirective d(c.maxAcquisition);
    for (auto &kv : c.diag) d.setDiag(kv.first, kv.second);
    d.configure(c.settings);
    // Must follow configure(): until the table is built, the width reads as the placeholder 1.0.
    const double figure = windowtables::figures(12).width3;
    EXPECT_NEAR(figure, kaiserWidth(3.5), 2e-4);
    const Expected e = plan(c.settings, c.maxAcquisition, c.diag, figure);
    EXPECT_DOUBLE_EQ(d.rbw(), e.rbw);
    EXPECT_EQ(d.acquisitionLength(), e.length);
    EXPECT_NEAR(d.windowParameter(), e.parameter, 1e-6);
    EXPECT_EQ(d.fftLength(), e.fft);
    EXPECT_DOUBLE_EQ(d.binWidth(), e.binWidth);
    EXPECT_EQ(d.steps(), e.steps);
    EXPECT_NEAR(d.stepSize(), e.stepSize, 1e-6);
    EXPECT_NEAR(d.firstOffset(), e.firstOffset, 1e-6);
    EXPECT_EQ(d.binsKept(), e.binsKept);
    // The width runs from the first kept bin to the last, so it has one interval fewer than bins:
    // 50 · 19531.25 Hz at start-up.
    EXPECT_DOUBLE_EQ(d.keptWidth(), (e.binsKept - 1) * e.binWidth);
    EXPECT_EQ(d.pairedStepsOn(), e.paired);
    EXPECT_EQ(d.adjusted(), e.adjusted);
    EXPECT_EQ(d.averageCount(), e.averageCount);
    EXPECT_TRUE(d.configured());
    EXPECT_EQ(d.binsKept() % 2, 1);
    // Compares with the row's own flag, not with plan(), so a case that stops reaching its limit
    // fails even if both plans still agree.
    EXPECT_EQ(d.adjusted(), c.adjusted) << "the case exercises what it is named after";
    EXPECT_NEAR(d.acquisitionTime(), e.length / d.effectiveSampleRate(), 1e-15);
}

// The last argument turns each case name into the test name suffix, so names must be unique and
// contain only letters and digits.
INSTANTIATE_TEST_SUITE_P(
    Settings, DirectivePlan,
    testing::Values(
        Case{"Startup", SweepSettings::startup(), 0, kStartupDiag},
        Case{"StartupWithLimit", SweepSettings::startup(), 4096, kStartupDiag},
        Case{"RbwTooFineForTheLimit", with([](SweepSettings &s) {
                 s.rbw = 10;
                 s.averageCount = 4;
             }),
             4096, kStartupDiag, true},
        Case{"RbwTooFineForAMillion", with([](SweepSettings &s) { s.rbw = 1; }), 0, kStartupDiag, true},
        Case{"RbwTooCoarse", with([](SweepSettings &s) { s.rbw = 2e6; }), 0, kStartupDiag, true},
        Case{"OddSteps", with([](SweepSettings &s) { s.oddSteps = 1; }), 0, kStartupDiag},
        Case{"PairedSteps", with([](SweepSettings &s) { s.pairedSteps = 1; }), 0, kStartupDiag},
        Case{"PairedButTooLong", with([](SweepSettings &s) { s.pairedSteps = 1; }), 150, kStartupDiag},
        Case{"SpanBelow2kHz", with([](SweepSettings &s) {
                 s.span = 1700;
                 s.points = 10;
                 s.sampleRate = 2000;
                 s.rbw = 100;
             }),
             0, kStartupDiag, true},
        Case{"FitsInOneStep", with([](SweepSettings &s) { s.span = 500000; }), 0, kStartupDiag},
        Case{"NormalDetectorShift", with([](SweepSettings &s) {
                 s.span = 500000;
                 s.detector = 4;
                 s.rbw = 1000;
             }),
             0, kStartupDiag},
        Case{"TwoPointsBecomeTen", with([](SweepSettings &s) { s.points = 2; }), 0, kStartupDiag},
        Case{"UsablePercentZero", with([](SweepSettings &s) { s.usablePercent = 0.0; }), 0, kStartupDiag},
        Case{"WideSpan", with([](SweepSettings &s) {
                 s.span = 1e9;
                 s.points = 1001;
                 s.rbw = 3e5;
             }),
             0, kStartupDiag},
        Case{"SignalLockWidensBins", with([](SweepSettings &s) { s.signalLock = 1; }), 0, kStartupDiag},
        Case{"SignalLockByDefault", SweepSettings::startup(), 0, {}},
        Case{"LengthPlusOne", SweepSettings::startup(), 0, startupDiagWith({{3, 0.0}})},
        Case{"NoParameterCorrection", SweepSettings::startup(), 0, startupDiagWith({{4, 1.0}})},
        Case{"NoFftMargin", SweepSettings::startup(), 0, startupDiagWith({{12, 0.0}})},
        Case{"FftTimesEight", SweepSettings::startup(), 0, startupDiagWith({{13, 2.6}})},
        Case{"FftTimesSixteen", SweepSettings::startup(), 0, startupDiagWith({{13, 7.0}})},
        Case{"FftUnchangedBelowHalf", SweepSettings::startup(), 0, startupDiagWith({{13, 0.4}})},
        Case{"NoTrim", SweepSettings::startup(), 0, startupDiagWith({{15, 0.0}})},
        Case{"BinsCapped", with([](SweepSettings &s) {
                 s.span = 2.45e6;
                 s.points = 101;
                 s.rbw = 6e5;
                 s.usablePercent = 99.9;
             }),
             0, kStartupDiag, true},
        Case{"WidthCapped", with([](SweepSettings &s) {
                 s.span = 2.45e6;
                 s.points = 101;
                 s.rbw = 6e5;
                 s.usablePercent = 99.9;
                 s.signalLock = 1;
             }),
             0, kStartupDiag, true}),
    [](const testing::TestParamInfo<Case> &p) { return std::string(p.param.name); });

TEST(FFTDirective, WorkedExampleFigures) {
    FFTDirective d(0);
    for (int i : {7, 8, 9}) d.setDiag(i, 1.0);
    d.configure(SweepSettings::startup());
    EXPECT_DOUBLE_EQ(d.usableBandwidth(), 1020000.0);
    EXPECT_DOUBLE_EQ(FFTDirective::processUsableBandwidth(), 1020000.0);
    EXPECT_DOUBLE_EQ(d.bucketSpacing(), 5000000.0 / 136);
    EXPECT_DOUBLE_EQ(d.totalSpan(), 137 * 5000000.0 / 136);
    EXPECT_EQ(d.acquisitionLength(), int(std::lround(2.5e6 * kaiserWidth(3.5) / 50000)));  // 91
    EXPECT_EQ(d.fftLength(), 128);
    EXPECT_EQ(d.steps(), 6);  // ceil(5036764.7 / (1020000 - 2·19531.25))
    EXPECT_DOUBLE_EQ(d.stepSize(), 22.01 * 2 * 19531.25);
    EXPECT_FALSE(d.adjusted());
    EXPECT_FALSE(d.signalLockOn());
    EXPECT_TRUE(d.complexAcquisition());
    EXPECT_FALSE(d.ifCompensationOn());
}

TEST(FFTDirective, AdjustmentsAreSpecific) {
    FFTDirective d(4096);
    for (int i : {7, 8, 9}) d.setDiag(i, 1.0);
    SweepSettings s = SweepSettings::startup();
    s.rbw = 10;
    s.averageCount = 5;
    s.acquisitionCount = 7;
    d.configure(s);
    // About 456000 samples are wanted at 10 Hz. Seven doublings bring rbw to 1280 Hz and the
    // length to roughly 3560.
    EXPECT_TRUE(d.adjusted());
    EXPECT_LE(d.acquisitionLength(), 4096);
    EXPECT_GT(d.acquisitionLength(), 2048);  // the smallest doubling that fits
    EXPECT_EQ(d.averageCount(), 1);
    EXPECT_EQ(d.acquisitionCount(), 1);
    // With the margin, a length of roughly 3560 would need more than 4096 points and give 8192.
    EXPECT_EQ(d.fftLength(), 4096);  // no 1.2 margin once adjusted
    d.configure(SweepSettings::startup());
    EXPECT_FALSE(d.adjusted());  // cleared by the next configuration

    s = SweepSettings::startup();
    s.rbw = 2e6;
    d.configure(s);
    EXPECT_TRUE(d.adjusted());
    EXPECT_EQ(d.rbw(), 1e6);
    EXPECT_GE(d.acquisitionLength(), 5);
    // rbw is still 2 MHz here, so the plan is adjusted again: the request is remembered but not
    // acted on.
    s.ifCompensation = 1;
    d.configure(s);
    EXPECT_TRUE(d.ifCompensationOn());
    EXPECT_FALSE(d.ifCompensationActive());  // not while adjusted
    d.setDiag(2, 2.0);
    d.configure(SweepSettings::startup());
    EXPECT_FALSE(d.ifCompensationOn());
}

TEST(FFTDirective, UnusableNumbersAreReplacedNotPropagated) {
    FFTDirective d(0);
    struct Bad {
        double span, rbw, rate;
    } cases[] = {{NAN, 50000, 2.5e6},    {-1e6, 50000, 2.5e6}, {5e6, 0.0, 2.5e6},      {5e6, -3, 2.5e6},
                 {5e6, INFINITY, 2.5e6}, {5e6, NAN, NAN},      {5e6, 50000, INFINITY}, {1e300, 50000, 2.5e6}};
    // One directive is reused, so a bad plan must not spoil the next one. Only finiteness and
    // ranges are checked, not which replacement values are chosen.
    for (const Bad &b : cases) {
        SweepSettings s = SweepSettings::startup();
        s.span = b.span;
        s.rbw = b.rbw;
        s.sampleRate = b.rate;
        d.configure(s);
        EXPECT_TRUE(std::isfinite(d.stepSize())) << b.span << " " << b.rbw;
        EXPECT_TRUE(std::isfinite(d.firstOffset()));
        EXPECT_GE(d.steps(), 1);
        EXPECT_LE(d.steps(), 1000000);
        EXPECT_GE(d.acquisitionLength(), 5);
        EXPECT_LE(d.acquisitionLength(), 1000000);
        EXPECT_EQ(d.binsKept() % 2, 1);
    }
}

TEST(FFTDirective, StepCountCappedAtAMillionIsAdjusted) {
    // 2 THz over 137 points: ceil(2.0147e12 / (1020000 - 2·19531.25)) = 2053858 steps
    // wanted, more than a million, while floor(span·0.001) would allow them.
    FFTDirective d(0);
    SweepSettings s = SweepSettings::startup();
    s.span = 2e12;
    d.configure(s);
    EXPECT_EQ(d.steps(), 1000000);
    EXPECT_TRUE(d.adjusted());
    s.span = 1e9;  // 1027 steps, trimmed to 993 of 26.01·2 bins: no correction
    d.configure(s);
    EXPECT_EQ(d.steps(), 993);
    EXPECT_FALSE(d.adjusted());
}

TEST(FFTDirective, HugeAcquisitionLimitKeepsTheFftLengthCountable) {
    // No window block above 1 MiB is granted: only the arithmetic is under test.
    const memaccount::BlockAllocator previous =
        memaccount::setBlockAllocator([](std::size_t count, std::size_t size) -> void * {
            return count * size > (1u << 20) ? nullptr : std::calloc(count, size);
        });
    FFTDirective d(INT32_MAX);
    d.setDiag(13, 4.0);
    SweepSettings s = SweepSettings::startup();
    s.rbw = 1e-3;  // 4.6e9 samples wanted
    d.configure(s);
    memaccount::setBlockAllocator(previous);
    // An int cannot hold a power of two above 2^30, so the length has to stay low enough for such
    // an FFT despite the limit and the requested doublings. The checks relate the results to each
    // other instead of fixing a length.
    EXPECT_TRUE(d.adjusted());
    EXPECT_GT(d.acquisitionLength(), 0);
    EXPECT_GE(d.fftLength(), d.acquisitionLength());
    EXPECT_EQ(d.fftLength() & (d.fftLength() - 1), 0);  // a power of two
    EXPECT_DOUBLE_EQ(d.binWidth(), 2.5e6 / d.fftLength());
    EXPECT_GT(d.binsKept(), 0);
}

TEST(FFTDirective, HugeFftMultiplierIsCappedAtSixteen) {
    // Start-up: 91 samples, 1.2 margin -> 109 -> 128 points; four doublings at most.
    for (double value : {4.0, 1e300, static_cast<double>(INFINITY)}) {
        FFTDirective d(0);
        d.setDiag(13, value);
        d.configure(SweepSettings::startup());
        EXPECT_EQ(d.fftLength(), 2048) << value;
    }
}

TEST(FFTDirective, DiagnosticParameters) {
    FFTDirective d(0);
    EXPECT_EQ(FFTDirective::current(), &d);
    double out = 5;
    // Nothing is set in a new directive. Valid indices are 0 to 16; 17 and -1 below are ignored.
    for (int i = 0; i <= 16; ++i) EXPECT_FALSE(d.getDiag(i, &out));
    d.setDiag(16, 0.0);
    EXPECT_TRUE(d.getDiag(16, &out));
    EXPECT_EQ(out, 0.0);
    // A null output pointer is allowed and just asks whether the value is set.
    EXPECT_TRUE(d.getDiag(16, nullptr));
    d.setDiag(17, 1.0);
    d.setDiag(-1, 1.0);
    EXPECT_FALSE(d.getDiag(17, &out));
    d.setDiag(16, -0.5);  // negative: not set
    EXPECT_FALSE(d.getDiag(16, &out));
}

TEST(FFTDirective, WindowTablesAndWindowVector) {
    FFTDirective d(0);
    for (int i : {7, 8, 9}) d.setDiag(i, 1.0);
    d.configure(SweepSettings::startup());
    const windowtables::Figures &f = windowtables::figures(12);
    ASSERT_TRUE(f.built);
    EXPECT_NEAR(f.width3, kaiserWidth(3.5), 2e-4);
    EXPECT_GT(f.width6, f.width3);
    EXPECT_GT(f.width60, f.width6);
    ASSERT_NE(windowtables::shape(12), nullptr);
    EXPECT_STREQ(memaccount::entryTag(windowtables::shape(12)->setTag(nullptr)), "TabWinFdSha");
    EXPECT_STREQ(memaccount::entryTag(d.windowVector().setTag(nullptr)), "DirWinFdSha");
    // The start-up length needs a corrected parameter: the window vector is
    // that Kaiser's own shape, not the table's.
    ASSERT_EQ(d.windowVector().points(), 257);
    EXPECT_LT(d.windowParameter(), 3.5);
    EXPECT_LT(d.windowVector().data()[64], windowtables::shape(12)->data()[64]);  // narrower lobe
    // Its sidelobes too are that Kaiser's: higher than the table's.
    SpectralWindow corrected;
    ASSERT_TRUE(corrected.build(256, 12, d.windowParameter()));
    EXPECT_EQ(d.windowSidelobe(), corrected.peakSidelobe());
    EXPECT_GT(d.windowSidelobe(), f.peakSidelobe);
    // An exact length keeps 3.5 and takes the table's shape.
    SweepSettings s = SweepSettings::startup();
    // Solves the length formula for rbw, so rounding changes nothing, r is 1 and the parameter is
    // not corrected.
    s.rbw = 2.5e6 * f.width3 / 100;  // 100 samples exactly
    d.configure(s);
    EXPECT_EQ(d.acquisitionLength(), 100);
    EXPECT_EQ(d.windowParameter(), 3.5);
    for (int k = 0; k < 257; ++k) ASSERT_EQ(d.windowVector().data()[k], windowtables::shape(12)->data()[k]);
    EXPECT_EQ(d.windowSidelobe(), f.peakSidelobe);
    // Another kind with the same parameter gets its own table.
    s.windowIndex = 6;
    s.rbw = 2.5e6 * windowtables::figures(6).width3 / 100;
    d.configure(s);
    // The table's shape is expected only if that table was built and the parameter was left
    // uncorrected.
    if (windowtables::figures(6).built && d.windowParameter() == 3.5) {
        EXPECT_EQ(d.windowVector().data()[100], windowtables::shape(6)->data()[100]);
        EXPECT_EQ(d.windowSidelobe(), windowtables::figures(6).peakSidelobe);
    }
}

TEST(FFTDirective, ApplyWindowScalesByTheCoherentGain) {
    FFTDirective d(0);
    d.configure(SweepSettings::startup());
    const int n = d.acquisitionLength();
    DspVector v(n, true);
    v.fill(1.0);
    // A starting scale other than 1 shows that applyWindow() multiplies the existing yScale by the
    // window's mean and does not overwrite it.
    v.setYAxis(15, 0.0, 2.0);
    d.applyWindow(v);
    double sum = 0;
    for (int i = 0; i < n; ++i) {
        sum += v.data()[2 * i];
        // Real and imaginary parts are interleaved and both start at 1, so each pair must receive
        // the same weight.
        EXPECT_EQ(v.data()[2 * i], v.data()[2 * i + 1]);
    }
    EXPECT_NEAR(v.attributes().yScale, 2.0 * sum / n, 1e-12);
    EXPECT_EQ(v.data()[2 * (n / 2)], 1.0);  // unit peak at the centre
}

TEST(FFTDirective, TransformedToneKeepsItsAmplitudeThroughYScale) {
    FFTDirective d(0);
    d.configure(SweepSettings::startup());
    const int n = d.acquisitionLength();
    const int fft = d.fftLength();
    ASSERT_LT(n, fft);
    for (int bin : {0, 5, -7}) {
        const double amplitude = 0.75;
        DspVector v(n, true);
        for (int i = 0; i < n; ++i) {
            // The tone is defined against the FFT length, not the record length, so it falls
            // exactly on a bin after padding.
            const std::complex<double> z = std::polar(amplitude, 2 * M_PI * bin * i / fft);
            v.data()[2 * i] = z.real();
            v.data()[2 * i + 1] = z.imag();
        }
        v.setXAxis(0, 0.0, 1.0 / d.effectiveSampleRate());
        d.applyWindow(v);
        ASSERT_EQ(d.transformChunk(v), 0);
        ASSERT_EQ(v.points(), fft);
        EXPECT_DOUBLE_EQ(v.xStep(), d.binWidth());
        EXPECT_EQ(v.attributes().xUnit, 1);
        // Negative frequencies sit in the upper half: bin -7 of 128 is found at 121.
        const int k = (bin + fft) % fft;  // natural order: zero frequency first
        const double peak = std::hypot(v.data()[2 * k], v.data()[2 * k + 1]);
        // Dividing by yScale undoes both the window's gain and the summing over the record.
        EXPECT_NEAR(peak / v.attributes().yScale, amplitude, 1e-12) << bin;
        std::int32_t index = -1;
        v.maxAbs(&index);
        EXPECT_EQ(index, k);
    }
    // A real vector: the tone splits into two halves, and yScale says so.
    DspVector r(n, false);
    for (int i = 0; i < n; ++i) r.data()[i] = 2.0 * std::cos(2 * M_PI * 9 * i / fft);
    d.applyWindow(r);
    ASSERT_EQ(d.transformChunk(r), 0);
    // (the mirror image at -9 bins leaks in through the window's far sidelobes)
    EXPECT_NEAR(std::hypot(r.data()[18], r.data()[19]) / r.attributes().yScale, 2.0, 1e-4);
}

TEST(FFTDirective, WindowAndTransformEqualsApplyWindowThenTransformChunk) {
    // FFT lengths from 32 to 8192, so the wrapped head of the padded record
    // clears the samples or lands on them, short and long; records
    // of the planned length, shorter, of the FFT length and longer, complex
    // and real, with and without a one-shot view; and a window kind whose
    // table is not the Kaiser's.
    struct Plan {
        double rbw;
        int window;
        double fftDiag;  // diag 13: FFT length doubled this often (-1: not set)
    } plans[] = {{1e6, 12, -1},  {300e3, 12, -1}, {100e3, 12, -1}, {30e3, 12, -1},
                 {10e3, 12, -1}, {1e3, 12, -1},   {100e3, 3, -1},  {100e3, 12, 2}};
    for (const Plan &p : plans) {
        FFTDirective d(0);
        if (p.fftDiag >= 0) d.setDiag(13, p.fftDiag);
        SweepSettings settings = SweepSettings::startup();
        settings.rbw = p.rbw;
        settings.windowIndex = p.window;
        d.configure(settings);
        const int length = d.acquisitionLength();
        const int fft = d.fftLength();
        for (bool cplx : {true, false}) {
            // An empty record and one longer than the FFT are included: whatever transformChunk()
            // returns for them, the combined call must return too.
            for (int m : {length, length - 3, 1, 0, fft, fft + 5}) {
                if (m < 0) continue;
                for (bool view : {false, true}) {
                    SCOPED_TRACE(::testing::Message() << "rbw " << p.rbw << " window " << p.window << " fft "
                                                      << fft << " m " << m << " " << cplx << view);
                    DspVector a(m, cplx), b(m, cplx);
                    for (DspVector *v : {&a, &b}) {
                        for (int i = 0; i < m * (cplx ? 2 : 1); ++i)
                            v->data()[i] = std::cos(0.3 * i) + 0.01 * i;
                        v->setXAxis(0, 0.0, 1.0 / d.effectiveSampleRate());
                        v->setYAxis(15, 0.0, 1.5);
                        if (view) v->select(1, m / 2, 0);
                    }
                    d.applyWindow(a);
                    const int expected = d.transformChunk(a);
                    EXPECT_EQ(d.windowAndTransform(b), expected);
                    // Sizes must match before the element loop, whose bound comes from a.
                    ASSERT_EQ(b.points(), a.points());
                    ASSERT_EQ(b.isComplex(), a.isComplex());
                    const int doubles = a.points() * (a.isComplex() ? 2 : 1);
                    // Exact equality, not a tolerance: the combined path must produce the same
                    // doubles as the two separate calls.
                    for (int i = 0; i < doubles; ++i) ASSERT_EQ(b.data()[i], a.data()[i]) << i;
                    const AxisAttributes &x = a.attributes(), &y = b.attributes();
                    EXPECT_EQ(y.yScale, x.yScale);
                    EXPECT_EQ(y.xStart, x.xStart);
                    EXPECT_EQ(y.xStep, x.xStep);
                    EXPECT_EQ(y.xUnit, x.xUnit);
                }
            }
        }
    }
}

// After release() the figures read as a neutral 1.0 and the shape is null, so callers must check
// built or configure a directive first. The closing release() leaves no table behind for later
// tests.
TEST(FFTDirective, ReleasedTablesReturnToOne) {
    windowtables::build(12);
    windowtables::release();
    EXPECT_EQ(windowtables::figures(12).width3, 1.0);
    EXPECT_EQ(windowtables::figures(12).coherentGain, 1.0);
    EXPECT_FALSE(windowtables::figures(12).built);
    EXPECT_EQ(windowtables::shape(12), nullptr);
    FFTDirective d(0);
    d.configure(SweepSettings::startup());  // rebuilt on first use
    EXPECT_TRUE(windowtables::figures(12).built);
    windowtables::release();
}

TEST(FFTDirective, TracesThePlanOnlyWhenAsked) {
    FFTDirective d(0);
    setDebugLevelSA(0);
    testing::internal::CaptureStdout();
    d.configure(SweepSettings::startup());
    // Pushes buffered output into the capture before it is read.
    std::fflush(stdout);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    setDebugLevelSA(1);
    SweepSettings s = SweepSettings::startup();
    s.rbw = 2e6;
    testing::internal::CaptureStdout();
    d.configure(s);
    std::fflush(stdout);
    const std::string out = testing::internal::GetCapturedStdout();
    // Restored before the expectations so that tracing stays off for later tests.
    setDebugLevelSA(0);
    EXPECT_NE(out.find("FFTDirective configure: span 5000000.0 Hz"), std::string::npos) << out;
    EXPECT_NE(out.find("FFTDirective rbw 2000000.0 Hz needs fewer than 5 samples: halved to 1000000.0 Hz"),
              std::string::npos)
        << out;
    EXPECT_NE(out.find(", adjusted\n"), std::string::npos) << out;
}

}  // namespace
}  // namespace specproc
