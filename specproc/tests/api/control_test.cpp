// The exported control interface: start-up and termination, the settings
// record with its clamps, the idle rule of updateSeqMo, deposits, the
// diagnostics and a complete sweep of a simulated tone.
#include "api/control.h"

#include <gtest/gtest.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cmath>
#include <complex>
#include <vector>

#include "core/memaccount.h"
#include "plan/fftdirective.h"
#include "sequencer/domain.h"
#include "specproc/specproc.h"

namespace specproc {
namespace {

constexpr double kPi = 3.14159265358979323846;

// Ties the one process-wide sequencer to a scope, so an ASSERT that returns early still runs
// terminateSA and the next test starts without leftovers. The handle may be null if start-up
// fails; the tests then work through the exports and control::domain(), not through the handle.
struct Sequencer {
    Sequencer() { handle = startupSA(0, 3); }
    ~Sequencer() { terminateSA(); }
    void *handle;
};

// Spreads a settings record over the long argument list of updateSeqMo, so a test changes one
// field and leaves the rest at their start-up values. A result of 0 means the settings were
// applied, 1 that they were only stored because a sweep is under way, as SettingsWaitUntilIdle
// shows. The default null for changed also exercises the export without that output.
std::int32_t update(const SweepSettings &s, std::uint8_t *changed = nullptr) {
    return updateSeqMo(s.span, s.rbw, s.points, s.detector, s.averageType, s.sampleRate, s.acquisitionCount,
                       s.averageCount, s.usablePercent, s.ifCompensation, s.oddSteps, s.pairedSteps,
                       s.signalLock, changed);
}

TEST(Control, StartupBuildsTheStartupSettings) {
    Sequencer seq;
    ASSERT_NE(seq.handle, nullptr);
    ASSERT_NE(control::settings(), nullptr);
    const SweepSettings &s = *control::settings();
    EXPECT_EQ(s.span, 5.0e6);
    EXPECT_EQ(s.rbw, 50000.0);
    EXPECT_EQ(s.points, 137);
    EXPECT_EQ(s.sampleRate, 2.5e6);
    EXPECT_EQ(s.detector, 0);
    EXPECT_EQ(s.averageType, 1);
    FFTSeqDomain &d = *control::domain();
    // The trace carries five values beyond the requested points, so a host array needs points + 5
    // floats. The tests below size their trace arrays by this rule.
    EXPECT_EQ(d.trace().points(), 137 + 5);
    EXPECT_EQ(d.trace().low(), -500.0);
    EXPECT_EQ(d.trace().high(), 500.0);
    EXPECT_EQ(d.currentChunk(), &d.recycler().chunkA());
    EXPECT_EQ(d.chunkToProcess(), nullptr);
    EXPECT_EQ(memaccount::liveDomains(), 1);
    for (int i : {7, 8, 9}) {
        // Starting from -1 makes a getDiag that returns true without writing its output fail the
        // next comparison.
        double v = -1.0;
        EXPECT_TRUE(d.directive().getDiag(i, &v));
        EXPECT_EQ(v, 1.0);
    }
    EXPECT_FALSE(d.directive().signalLockB());
}

// The step count of the start-up settings, recomputed from the directive's
// bin width with the plan rules: ceil(total / (usable - 2 bins)), then the
// odd-count trim while the steps would overlap by more than one width.
TEST(Control, DiagCheckConfigGivesTheStartupStepCount) {
    Sequencer seq;
    const FFTDirective &dir = control::domain()->directive();
    // Only 40.8 % of the sample rate is used per step, here 1.02 MHz. The 137 points cover 137 ·
    // 36764.7 Hz = 5.037 MHz, one point spacing more than the span, which is 4.94 usable widths.
    // The two-bin margin therefore decides the count: a bin wider than about 6.3 kHz already needs
    // more than five steps.
    const double usable = 2.5e6 * 0.408;
    const double bin = 2.5e6 / dir.fftLength();
    const double total = 137 * (5.0e6 / 136);
    int n = static_cast<int>(std::ceil(total / (usable - 2 * bin)));
    double width = total / n;
    // q is half a step's width counted in bins. When it is not whole to within 0.01, e2 is the
    // full width after rounding that half up to the next whole bin, plus 0.01 of a bin on either
    // side. The trim is tried only if this wider step still fits the usable bandwidth.
    const double q = width / bin * 0.5;
    if (q - std::trunc(q) > 0.01) {
        const double e2 = (std::trunc(q) + 1 + 0.01) * bin * 2;
        if (e2 <= usable) {
            // Two steps go at a time, so an odd count stays odd, and the loop stops below three.
            // The width must be recomputed after each removal because the overlap in the condition
            // depends on it.
            while (n >= 3 && (e2 - width) * n * 0.5 > e2) {
                n -= 2;
                width = total / n;
            }
        }
    }
    std::int32_t steps = -1;
    EXPECT_EQ(diagCheckConfig(&steps), n);
    EXPECT_EQ(steps, n);
    // The count is also the return value, so a caller may pass null for the output.
    EXPECT_EQ(diagCheckConfig(nullptr), n);
}

struct PercentCase {
    double given;
    double stored;
};

TEST(Control, UsablePercentClamps) {
    // The valid range is open at both ends: exactly 0 and exactly 100 are refused while 1e-9 and
    // 99.9 are stored unchanged. A refused value is replaced by 40.8 and not moved to the nearest
    // limit, so 100 becomes 40.8. NaN and infinity take the same path.
    const PercentCase cases[] = {{0.0, 40.8},      {100.0, 40.8}, {-5.0, 40.8}, {NAN, 40.8},
                                 {INFINITY, 40.8}, {99.9, 99.9},  {1e-9, 1e-9}, {50.0, 50.0}};
    Sequencer seq;
    for (const PercentCase &c : cases) {
        SweepSettings s = SweepSettings::startup();
        s.usablePercent = c.given;
        EXPECT_EQ(update(s), 0);
        EXPECT_EQ(control::settings()->usablePercent, c.stored) << c.given;
        // The helper is checked beside the stored record so that both give the same answer for the
        // same input.
        EXPECT_EQ(control::clampUsablePercent(c.given), c.stored) << c.given;
    }
}

// Pairs what the host asks for with what the directive makes of it. The changed member is the
// expected value of the export's flag, not a statement that some value was corrected.
struct DirectiveCase {
    const char *what;
    double span, rbw, sampleRate;
    std::int32_t points;
    std::int32_t appliedPoints;
    double appliedRate;
    bool changed;
};

TEST(Control, SettingsTheDirectiveCorrects) {
    // Only the three bandwidth corrections raise the flag. Raising 2 points to 10, or replacing a
    // missing or negative sample rate by 2.5 MHz, leaves it at 0, so a host cannot rely on the
    // flag to learn of those.
    const DirectiveCase cases[] = {
        {"start-up", 5.0e6, 50000.0, 2.5e6, 137, 137, 2.5e6, false},
        {"points below 10", 5.0e6, 50000.0, 2.5e6, 2, 10, 2.5e6, false},
        {"no sample rate", 5.0e6, 50000.0, 0.0, 137, 137, 2.5e6, false},
        {"negative sample rate", 5.0e6, 50000.0, -1.0, 137, 137, 2.5e6, false},
        {"rbw too wide for 5 samples", 5.0e6, 2.0e6, 2.5e6, 137, 137, 2.5e6, true},
        {"rbw too narrow for the limit", 5.0e6, 0.5, 2.5e6, 137, 137, 2.5e6, true},
        {"NaN rbw (replaced by 1 MHz, then halved)", 5.0e6, NAN, 2.5e6, 137, 137, 2.5e6, true},
    };
    Sequencer seq;
    for (const DirectiveCase &c : cases) {
        SweepSettings s = SweepSettings::startup();
        s.span = c.span;
        s.rbw = c.rbw;
        s.sampleRate = c.sampleRate;
        s.points = c.points;
        // 7 is neither of the two expected values, so a call that leaves the flag unwritten fails
        // in each row.
        std::uint8_t changed = 7;
        EXPECT_EQ(update(s, &changed), 0) << c.what;
        FFTSeqDomain &d = *control::domain();
        EXPECT_EQ(d.directive().points(), c.appliedPoints) << c.what;
        // The trace follows the corrected point count, not the requested one: 2 requested points
        // become 10, and the trace then holds 15 values.
        EXPECT_EQ(d.trace().points(), c.appliedPoints + 5) << c.what;
        EXPECT_EQ(d.directive().effectiveSampleRate(), c.appliedRate) << c.what;
        EXPECT_EQ(changed, c.changed ? 1 : 0) << c.what;
        EXPECT_EQ(control::settings()->points, c.points) << "the record keeps what the host gave";
    }
}

TEST(Control, SettingsWaitUntilIdle) {
    Sequencer seq;
    std::uint8_t changed = 0;
    // The click with -1 answers 2 when a request is waiting. From here the sequencer is busy,
    // which makes the following update store its settings without applying them.
    ASSERT_EQ(clickSeqMo(-1, &changed), 2);
    SweepSettings s = SweepSettings::startup();
    s.span = 1.0e6;
    s.points = 401;
    EXPECT_EQ(update(s), 1);
    EXPECT_EQ(control::settings()->points, 401) << "stored";
    EXPECT_EQ(control::domain()->directive().points(), 137) << "not applied";
    stopSeqMo();
    // The next idle update applies what is stored then.
    s.points = 301;
    EXPECT_EQ(update(s), 0);
    EXPECT_EQ(control::domain()->directive().points(), 301);
    // 301 points over 1 MHz cover 301 · 3333.3 Hz = 1.0033 MHz, which lies within the 1.02 MHz
    // usable width, so a single step is enough.
    EXPECT_EQ(diagCheckConfig(nullptr), 1);
}

TEST(Control, DiagnosticParametersReachTheDirective) {
    Sequencer seq;
    const std::int32_t fft = control::domain()->directive().fftLength();
    // The return value echoes the index, for 17 and -1 just as for 13, so it does not tell whether
    // the parameter had an effect. The effect is read from the directive further down.
    EXPECT_EQ(directiveMiscDiagParm(17, 1.0), 17);
    EXPECT_EQ(directiveMiscDiagParm(-1, 1.0), -1);
    EXPECT_EQ(directiveMiscDiagParm(13, 2.6), 13);
    EXPECT_EQ(update(SweepSettings::startup()), 0);
    // Parameter 13 is not a plain factor: the value 2.6 gives an FFT eight times as long, which is
    // 2 to the power 3.
    EXPECT_EQ(control::domain()->directive().fftLength(), 8 * fft);
    double v = 0.0;
    EXPECT_FALSE(control::domain()->directive().getDiag(16, &v));
}

TEST(Control, DepositReadsTheSecondBufferOnlyWhenAnnounced) {
    Sequencer seq;
    const long page = sysconf(_SC_PAGESIZE);
    // A page without access rights stands in for the second buffer, so a single read from it ends
    // the test with a fault. The header is zeroed and hence announces no second buffer; the
    // pointer must then stay unused even though it is not null.
    void *guard =
        mmap(nullptr, static_cast<std::size_t>(page), PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    ASSERT_NE(guard, MAP_FAILED);
    const FFTDirective &dir = control::domain()->directive();
    // Samples are interleaved real and imaginary parts, so the host buffer holds two doubles for
    // each point of the acquisition length. The ramp gives each position its own value, which lets
    // the last element prove that the copy was complete.
    std::vector<double> a(2 * static_cast<std::size_t>(dir.acquisitionLength()));
    for (std::size_t i = 0; i < a.size(); ++i) a[i] = static_cast<double>(i);
    AcqHeader header{};
    header.ifPathIndex = 3;
    header.ifOffsetB = 1234.5;
    // A deposit reports success with a nonzero result, unlike the planting calls and updateSeqMo,
    // where 0 is the good case. A null header yields 0.
    EXPECT_NE(depositAcquisition(a.data(), &header, static_cast<const double *>(guard)), 0);
    AcqChunk &chunk = control::domain()->recycler().chunkA();
    EXPECT_EQ(chunk.samplesA().points(), dir.acquisitionLength());
    EXPECT_TRUE(chunk.samplesA().isComplex());
    EXPECT_EQ(chunk.samplesA().data()[a.size() - 1], a.back());
    EXPECT_EQ(chunk.header().ifPathIndex, 3);
    // The header is taken over whole, including the offset for the second path, although no second
    // record came with it.
    EXPECT_EQ(chunk.header().ifOffsetB, 1234.5);
    EXPECT_EQ(depositAcquisition(a.data(), nullptr, nullptr), 0);
    munmap(guard, static_cast<std::size_t>(page));
}

TEST(Control, PlantingIgnoresEmptyOrUnversionedTables) {
    Sequencer seq;
    const double values[4] = {0.0, -1.0, -2.0, -3.0};
    // An accepted table also returns 0, as PlantedIfResponsesCompensateTheSweep shows, so the
    // result does not tell an ignored table from a planted one. That test sees the difference
    // through the changed flag of a sweep.
    EXPECT_EQ(plantDifFRV(0, values, 4, 1000.0), 0);
    EXPECT_EQ(plantDifFRV(1, values, 0, 1000.0), 0);
    EXPECT_EQ(plantDifFRV(1, nullptr, 4, 1000.0), 0);
    EXPECT_EQ(plantAifFRV(1, 0, 0, values, 4, 1000.0), 0);
}

TEST(Control, StartupAndTerminateRepeatedlyLeaveNothing) {
    const std::int32_t domains = memaccount::liveDomains();
    for (int round = 0; round < 60; ++round) {
        // The remainders vary start-up arguments, double start-ups and sweeps independently of
        // each other, so termination is met from many different states, including rounds that
        // never asked for a request.
        ASSERT_NE(startupSA(round % 3 == 0 ? 0 : 4096 + round, round % 4), nullptr);
        if (round % 5 == 0) {
            // A second start-up releases the first sequencer.
            ASSERT_NE(startupSA(2048, 1), nullptr);
            EXPECT_EQ(memaccount::liveDomains(), domains + 1);
        }
        if (round % 2 == 0) {
            SweepSettings s = SweepSettings::startup();
            s.rbw = 10000.0 * (1 + round % 7);
            // The mask gives 0 or 2, so the flag is also passed as a nonzero value other than 1.
            s.pairedSteps = static_cast<std::uint8_t>(round & 2);
            update(s);
            std::vector<double> samples;
            AcqHeader header{};
            // Forty requests at most are served, so the sequencer may be terminated in the middle
            // of a sweep. The buffers are declared outside the loop because request 3 gives the
            // length and request 5, in a later pass, uses the samples.
            for (int i = 0; i < 40; ++i) {
                if (clickSeqMo(-1, nullptr) != 2) break;
                std::int32_t number = 0, length = 0;
                std::uint8_t flag = 0;
                const std::int32_t r = todoSeqMo(&number, nullptr, nullptr, &length, &flag);
                // Whether a second buffer is wanted is told with request 2 and must be remembered
                // in the header until the deposit.
                if (r == 2) header.hasSecond = flag;
                if (r == 3) samples.assign(2 * static_cast<std::size_t>(length), 0.5);
                if (r == 5) depositAcquisition(samples.data(), &header, samples.data());
                clickSeqMo(number, nullptr);
            }
        }
        EXPECT_EQ(memaccount::liveDomains(), domains + 1);
        terminateSA();
        EXPECT_EQ(memaccount::liveDomains(), domains);
        // Termination must clear each global access point, not only free memory: a stale domain,
        // settings record or current directive would be a dangling pointer for the next session.
        EXPECT_EQ(control::domain(), nullptr);
        EXPECT_EQ(control::settings(), nullptr);
        EXPECT_EQ(FFTDirective::current(), nullptr);
        EXPECT_FALSE(windowtables::figures(12).built);
        EXPECT_EQ(dumpDspVectorAllocInfo(), 0) << "round " << round;
    }
    terminateSA();  // without a sequencer: nothing happens
    EXPECT_EQ(memaccount::failures(), 0);
}

TEST(Control, TerminateThenStartupRebuildsTheWindowTables) {
    startupSA(0, 0);
    const double width = windowtables::figures(12).width3;
    terminateSA();
    // After termination the figure reads 1.0, its value for a table that is not built. The rebuilt
    // width must equal the first one exactly, so the construction may not depend on state left by
    // the earlier session.
    EXPECT_EQ(windowtables::figures(12).width3, 1.0);
    startupSA(0, 0);
    EXPECT_TRUE(windowtables::figures(12).built);
    EXPECT_EQ(windowtables::figures(12).width3, width);
    terminateSA();
}

// One sweep through the exports; the tone at toneHz from the span centre,
// amplitude 0.3 complex, is synthesised relative to each tuned step.
std::vector<float> sweepTone(double toneHz, double amplitude, std::int32_t ifPath = 0,
                             std::uint8_t *changed = nullptr) {
    // The NaN filling marks points the sweep never wrote, which the callers can then detect.
    std::vector<float> trace(2048 + 5, NAN);
    std::vector<double> samples;
    double tuned = 0.0;
    double rate = 0.0;
    AcqHeader header{};
    header.ifPathIndex = ifPath;
    for (int guard = 0; guard < 10000; ++guard) {
        const std::int32_t r = clickSeqMo(-1, changed);
        if (r != 2) break;
        std::int32_t number = 0, length = 0;
        double v1 = 0.0, v2 = 0.0;
        std::uint8_t flag = 0;
        const std::int32_t req = todoSeqMo(&number, &v1, &v2, &length, &flag);
        // Request 2 carries the tuned frequency and request 3 the sample rate, both in v1. The
        // tuned value has to survive until the later request 3 that synthesises the samples.
        if (req == 2) tuned = v1;
        if (req == 3) {
            rate = v1;
            samples.assign(2 * static_cast<std::size_t>(length), 0.0);
            const double f = toneHz - tuned;
            // A tone outside half the sample rate would fold back into the band and appear as a
            // false signal, so such a step gets zeros. Inside, the tone moves relative to the
            // tuning: 1.7 MHz in a step tuned to 2.0 MHz is generated at -300 kHz.
            if (std::abs(f) < rate / 2) {
                for (std::int32_t n = 0; n < length; ++n) {
                    const std::complex<double> z = std::polar(amplitude, 2 * kPi * f * n / rate);
                    samples[2 * n] = z.real();
                    samples[2 * n + 1] = z.imag();
                }
            }
        }
        if (req == 5) {
            EXPECT_NE(depositAcquisition(samples.data(), &header, nullptr), 0);
        }
        if (req == 6) getNewTraceData(trace.data());
        if (clickSeqMo(number, changed) == 3) break;
    }
    return trace;
}

struct ToneCase {
    const char *what;
    std::int32_t detector;
    double toneHz;
};

TEST(Control, SweptToneLandsInItsTracePoint) {
    const ToneCase cases[] = {
        {"peak, centre", 0, 0.0},   {"peak, low", 0, -1.7e6},
        {"peak, high", 0, 2.1e6},   {"sample, on a bucket", 1, 93 * (5.0e6 / 136) - 2.5e6},
        {"normal, low", 4, -0.6e6},
    };
    for (const ToneCase &c : cases) {
        Sequencer seq;
        SweepSettings s = SweepSettings::startup();
        s.detector = c.detector;
        ASSERT_EQ(update(s), 0);
        const std::vector<float> trace = sweepTone(c.toneHz, 0.3);
        const double spacing = s.span / (s.points - 1);
        // Point 0 lies at minus half the span. For the tone at -1.7 MHz this gives 0.8 MHz /
        // 36764.7 Hz = 21.76, hence point 22; for 2.1 MHz it gives 125.
        const int expected = static_cast<int>(std::lround((c.toneHz + s.span / 2) / spacing));
        int best = 0;
        for (int i = 1; i < s.points; ++i) {
            if (trace[i] > trace[best]) best = i;
        }
        EXPECT_NEAR(best, expected, 1) << c.what;
        // 0.3 complex amplitude: 20·log10(0.3) dB; the window's residual
        // scalloping between bins stays below 0.01 dB here (measured 0.009).
        EXPECT_NEAR(trace[best], 20 * std::log10(0.3), 0.02) << c.what;
        for (int i = 0; i < s.points; ++i) EXPECT_FALSE(std::isnan(trace[i])) << c.what << " point " << i;
    }
}

// A host that acknowledges every request without delivering samples still
// gets to the end of the sweep (steps are processed with what the chunks
// hold, at first nothing).
TEST(Control, SweepWithoutDepositsStillEnds) {
    Sequencer seq;
    for (int sweep = 0; sweep < 2; ++sweep) {
        std::int32_t last = -1;
        for (int guard = 0; guard < 10000; ++guard) {
            const std::int32_t r = clickSeqMo(-1, nullptr);
            if (r != 2) {
                last = r;
                break;
            }
            std::int32_t number = 0;
            todoSeqMo(&number, nullptr, nullptr, nullptr, nullptr);
            std::vector<float> trace(2100);
            // The trace is read at each request, not only when request 6 offers data, so reading
            // early or repeatedly must not disturb the sweep. The second pass of the outer loop
            // proves that a new sweep can follow.
            getNewTraceData(trace.data());
            last = clickSeqMo(number, nullptr);
            if (last == 3) break;
        }
        EXPECT_TRUE(last == 3 || last == 0) << "sweep " << sweep;
        EXPECT_EQ(control::domain()->sweepStatus(), 3);
    }
}

struct DwellCase {
    std::int32_t detector, averages, acquisitions;
    int perStep;  // acquisitions the host is asked for at each step
};

// Each step is acquired again until the dwell stage has what it needs:
// averages + hold - 1, the hold being acquisitions - averages + 1 for the
// peak, negative-peak and normal detectors (at least 1) and 1 otherwise.
TEST(Control, EachStepIsAcquiredAsOftenAsTheDwellNeeds) {
    // Two rows traced: peak with 4 averages and 6 acquisitions has a hold of 6 - 4 + 1 = 3 and
    // needs 4 + 3 - 1 = 6; detector 1 with the same counts has a hold of 1 and needs 4. With 3
    // averages and 1 acquisition the hold would be -1 and is raised to 1, giving 3.
    const DwellCase cases[] = {
        {0, 1, 1, 1}, {0, 4, 6, 6}, {1, 4, 6, 4}, {4, 1, 3, 3}, {2, 3, 1, 3}, {3, 2, 5, 2},
    };
    for (const DwellCase &c : cases) {
        Sequencer seq;
        SweepSettings s = SweepSettings::startup();
        s.detector = c.detector;
        s.averageCount = c.averages;
        s.acquisitionCount = c.acquisitions;
        ASSERT_EQ(update(s), 0);
        const std::int32_t steps = diagCheckConfig(nullptr);
        std::vector<double> samples;
        std::vector<float> trace(137 + 5);
        AcqHeader header{};
        std::vector<int> perTune;
        std::int32_t last = -1;
        for (int guard = 0; guard < 10000 && last != 3; ++guard) {
            ASSERT_EQ(clickSeqMo(-1, nullptr), 2);
            std::int32_t number = 0, length = 0;
            const std::int32_t r = todoSeqMo(&number, nullptr, nullptr, &length, nullptr);
            // Each tuning opens a new counter and each request 3 adds to the last one. Comparing
            // the number of counters with the step count also proves that a step is tuned once,
            // however often it is acquired.
            if (r == 2) perTune.push_back(0);
            if (r == 3) {
                ASSERT_FALSE(perTune.empty());
                ++perTune.back();
                samples.assign(2 * static_cast<std::size_t>(length), 0.01);
            }
            if (r == 5) depositAcquisition(samples.data(), &header, nullptr);
            if (r == 6) getNewTraceData(trace.data());
            last = clickSeqMo(number, nullptr);
        }
        EXPECT_EQ(last, 3) << "detector " << c.detector;
        ASSERT_EQ(static_cast<std::int32_t>(perTune.size()), steps) << "detector " << c.detector;
        for (int k = 0; k < steps; ++k)
            EXPECT_EQ(perTune[k], c.perStep) << "detector " << c.detector << " step " << k;
    }
}

// A sweep abandoned with trace points unread, then settings with fewer
// points: the host's array now holds only the new points + 5 floats, and
// reading must stay inside it.
TEST(Control, TraceReadAfterShrinkingSettingsStaysInTheHostArray) {
    Sequencer seq;
    SweepSettings s = SweepSettings::startup();
    s.points = 1000;
    ASSERT_EQ(update(s), 0);
    std::vector<double> samples;
    AcqHeader header{};
    bool unread = false;
    // The loop leaves as soon as trace data is offered, without reading or acknowledging it, so
    // the unread count stays with the sequencer.
    for (int guard = 0; guard < 1000 && !unread; ++guard) {
        ASSERT_EQ(clickSeqMo(-1, nullptr), 2);
        std::int32_t number = 0, length = 0;
        const std::int32_t r = todoSeqMo(&number, nullptr, nullptr, &length, nullptr);
        if (r == 3) samples.assign(2 * static_cast<std::size_t>(length), 0.25);
        if (r == 5) depositAcquisition(samples.data(), &header, nullptr);
        if (r == 6)
            unread = true;  // left unread
        else
            ASSERT_EQ(clickSeqMo(number, nullptr), 0);
    }
    ASSERT_TRUE(unread);
    // The old sweep must leave more unread values than the new array of 10 + 5 floats holds,
    // otherwise the later read could not go too far and the test would prove nothing.
    ASSERT_GT(control::domain()->trace().unread(), 15);
    stopSeqMo();
    s.points = 10;
    ASSERT_EQ(update(s), 0);
    // The array is longer than the old trace of 1005 values, so writes beyond 15 would land on the
    // 77 markers and be reported instead of damaging other memory.
    std::vector<float> trace(1100, 77.0f);
    const std::int32_t n = getNewTraceData(trace.data());
    EXPECT_LE(n, 15);
    for (std::size_t i = 15; i < trace.size(); ++i) ASSERT_EQ(trace[i], 77.0f) << "written at " << i;
}

// A flat planted response of -3 dB in the digital IF and 0 dB in the analog
// IF raises a tone by 3 dB; without the tables the sweep reports the
// compensation as missing.
TEST(Control, PlantedIfResponsesCompensateTheSweep) {
    startupSA(0, 2);
    SweepSettings s = SweepSettings::startup();
    s.ifCompensation = 1;
    // With 137 points the centre is point 68, so a tone 40 spacings above it sits exactly on point
    // 108 and its level can be read there without a search.
    const double tone = 40 * (5.0e6 / 136);
    const int at = 40 + 68;
    ASSERT_EQ(update(s), 0);
    std::uint8_t changed = 0;
    std::vector<float> trace = sweepTone(tone, 0.3, 1, &changed);
    EXPECT_EQ(changed, 1) << "nothing planted: compensation missing";
    // Missing tables leave the level uncorrected at about -10.46 dB; only the flag reports them.
    EXPECT_NEAR(trace[at], 20 * std::log10(0.3), 0.05);

    const std::vector<double> dif(11, -3.0), aif(11, 0.0);
    EXPECT_EQ(plantDifFRV(1, dif.data(), 11, 500e3), 0);
    EXPECT_EQ(plantAifFRV(1, 1, 1, aif.data(), 11, 500e3), 0);
    trace = sweepTone(tone, 0.3, 1, &changed);
    EXPECT_EQ(changed, 0);
    // The response is removed from the measurement, so a path that loses 3 dB raises the reading
    // by 3 dB, from -10.46 to -7.46 dB.
    EXPECT_NEAR(trace[at], 20 * std::log10(0.3) + 3.0, 0.05);
    terminateSA();
}

}  // namespace
}  // namespace specproc
