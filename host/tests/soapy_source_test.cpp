// The SoapySDR source through SoapySDR's own loader and the simulated
// module driver=rfmeas-sim (found through SOAPY_SDR_PLUGIN_PATH), one row per
// receiver artefact or fault.
#include "soapy_source.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <algorithm>
#include <cmath>
#include <optional>
#include <string>
#include <vector>

#include "signals.h"
#include "sim_source.h"
#include "sweep.h"

namespace sahost {
namespace {

// Only the project's module (SOAPY_SDR_PLUGIN_PATH) is loaded, not the
// hardware modules installed on the machine: set before SoapySDR loads any.
const bool kIsolated = setenv("SOAPY_SDR_ROOT", "/nonexistent-soapysdr-root", 0) == 0;

enum class Tones { right, wrong, none };

struct FaultCase {
    const char *name;
    const char *args;  // device arguments after driver=rfmeas-sim,pacing=0
    long settleSamples = -1;
    std::optional<bool> resetStream = std::nullopt;
    double ppm = 0.0;
    SweepStatus status = SweepStatus::complete;
    Tones tones = Tones::right;
    double floorRise = 0.0;  // at least this far above the built-in source's floor (0: within 2 dB)
    const char *error = "";  // part of the source's message
    double rate = 2.5e6;     // the sample rate the sequencer must get
};

std::ostream &operator<<(std::ostream &os, const FaultCase &c) { return os << c.name; }

const std::vector<Tone> kScene = builtInTones();

SweepSettings settings(double rate = 2.5e6) {
    SweepSettings s;  // 1 GHz centre, 5 MHz span, 30 kHz RBW, 401 points, peak detector
    s.sampleRate = rate;
    return s;
}

// The trace's median on the built-in source: the noise floor of the scene.
double referenceFloor() {
    SimSource sim(kScene, -100.0, 1);
    SweepDriver driver(sim);
    std::string error;
    EXPECT_TRUE(driver.start(0, error));
    EXPECT_TRUE(driver.apply(settings()).applied);
    Sweep sweep;
    EXPECT_EQ(driver.run(sweep), SweepStatus::complete);
    return medianLevel(sweep.trace, driver.adopted().settings.points);
}

// Each tone found within one bucket of its frequency and 1 dB of its level.
bool tonesRight(const AdoptedSettings &a, const FoundSignals &found) {
    const double bucket = a.settings.span / (a.settings.points - 1);
    return std::all_of(kScene.begin(), kScene.end(), [&](const Tone &t) {
        return std::any_of(found.listed.begin(), found.listed.end(), [&](const FoundSignal &f) {
            return std::abs(f.frequency - t.frequency) <= bucket && std::abs(f.level - t.level) <= 1.0;
        });
    });
}

class SoapyFaults : public testing::TestWithParam<FaultCase> {};

TEST_P(SoapyFaults, BehavesAsExpected) {
    ASSERT_TRUE(kIsolated);
    const FaultCase &c = GetParam();
    SoapyOptions o;
    o.args = std::string("driver=rfmeas-sim,pacing=0") + (*c.args != '\0' ? "," : "") + c.args;
    o.settleSamples = c.settleSamples;
    o.resetStream = c.resetStream;
    o.ppm = c.ppm;
    std::string error;
    std::unique_ptr<SoapySource> source = SoapySource::open(o, error);
    ASSERT_NE(source, nullptr) << error;
    SweepDriver driver(*source);
    ASSERT_TRUE(driver.start(0, error)) << error;
    const SettingsOutcome outcome = driver.apply(settings());
    ASSERT_TRUE(outcome.applied) << outcome.refusal;
    EXPECT_EQ(outcome.adopted.settings.sampleRate, c.rate);
    Sweep sweep;
    const SweepStatus status = driver.run(sweep);
    ASSERT_EQ(status, c.status) << source->error();
    if (status != SweepStatus::complete) {
        EXPECT_NE(source->error().find(c.error), std::string::npos) << source->error();
        EXPECT_NE(source->error().find("rfmeas-sim device"), std::string::npos) << source->error();
        return;
    }
    const AdoptedSettings &a = driver.adopted();
    const FoundSignals found = findSignals(a, sweep);
    switch (c.tones) {
        case Tones::right:
            EXPECT_TRUE(tonesRight(a, found));
            break;
        case Tones::wrong:
            EXPECT_FALSE(tonesRight(a, found));
            break;
        case Tones::none: {
            // Nothing in the scene but noise and the tuner's DC spike: no
            // signal, and no bump above the noise anywhere in the trace.
            EXPECT_TRUE(found.listed.empty()) << found.listed.front().frequency;
            const double median = medianLevel(sweep.trace, a.settings.points);
            const float highest =
                *std::max_element(sweep.trace.begin(), sweep.trace.begin() + a.settings.points);
            EXPECT_LT(highest, median + 10.0);
            break;
        }
    }
    const double floor = medianLevel(sweep.trace, a.settings.points), reference = referenceFloor();
    if (c.floorRise > 0.0) {
        EXPECT_GT(floor, reference + c.floorRise);
    } else {
        EXPECT_NEAR(floor, reference, 2.0);
    }
}

const FaultCase kCases[] = {
    {.name = "clean", .args = ""},
    // The retune transient (4096 garbage samples) fills whole acquisitions
    // unless the host discards it.
    {.name = "no_settle_discard", .args = "", .settleSamples = 0, .tones = Tones::wrong, .floorRise = 20.0},
    {.name = "settle_by_count", .args = "", .settleSamples = 5000},
    {.name = "dc_spike", .args = "tones=,dc=-10", .tones = Tones::none},
    // The device rounds 2.5 MHz to 3 MHz: the sequencer must work with 3 MHz.
    {.name = "rounded_rate", .args = "rate_step=1000000", .rate = 3e6},
    {.name = "overflows", .args = "overflow_every=3"},
    {.name = "short_reads", .args = "short_reads=37"},
    {.name = "recovered_timeouts", .args = "timeout_every=5"},
    {.name = "stalled",
     .args = "stall_after=10",
     .status = SweepStatus::sourceFailed,
     .error = "readStream timed out 4 times in a row"},
    {.name = "vanished",
     .args = "vanish_after=10",
     .status = SweepStatus::sourceVanished,
     .error = "stopped streaming"},
    // Samples queued from before a retune: a restarted stream drops them.
    {.name = "stale_queue_reset", .args = "stale=100000", .resetStream = true},
    {.name = "stale_queue_kept", .args = "stale=100000", .resetStream = false, .tones = Tones::wrong},
    {.name = "crystal_corrected", .args = "crystal_ppm=20", .ppm = 20.0},
    {.name = "crystal_uncorrected", .args = "crystal_ppm=20", .tones = Tones::wrong},
};

INSTANTIATE_TEST_SUITE_P(Table, SoapyFaults, testing::ValuesIn(kCases),
                         [](const testing::TestParamInfo<FaultCase> &p) {
                             return std::string(p.param.name);
                         });

TEST(SoapySource, UnknownDeviceIsNamedInTheMessage) {
    SoapyOptions o;
    o.args = "driver=no-such-receiver";
    std::string error;
    EXPECT_EQ(SoapySource::open(o, error), nullptr);
    EXPECT_NE(error.find("no SoapySDR device for 'driver=no-such-receiver'"), std::string::npos) << error;
}

// A sweep beyond the tuner's range is refused before it starts; a tuner
// that stops at the end of its range is caught at the retune, so no sample
// is labelled with a frequency it was not taken at.
TEST(SoapySource, FrequenciesOutsideTheTunersRange) {
    SoapyOptions o;
    o.args = "driver=rfmeas-sim,pacing=0,max_frequency=2e9";
    std::string error;
    std::unique_ptr<SoapySource> source = SoapySource::open(o, error);
    ASSERT_NE(source, nullptr) << error;
    SweepDriver driver(*source);
    ASSERT_TRUE(driver.start(0, error)) << error;
    SweepSettings s = settings();
    s.centre = 2.4e9;
    const SettingsOutcome out = driver.apply(s);
    EXPECT_FALSE(out.applied);
    EXPECT_NE(out.refusal.find("tunes 1 MHz to 2000 MHz, not 2397.5 MHz to 2402.5 MHz"), std::string::npos)
        << out.refusal;
    EXPECT_EQ(source->tune(2.4e9), SourceStatus::failed);
    EXPECT_NE(source->error().find("setFrequency tuned to 2000 MHz when asked for 2400.625 MHz"),
              std::string::npos)
        << source->error();
}

// The simulated device stays out of a search for other hardware.
TEST(SoapySource, SimulatedDeviceAnswersOnlyItsOwnDriverName) {
    SoapyOptions o;
    o.args = "";
    std::string error;
    std::unique_ptr<SoapySource> any = SoapySource::open(o, error);
    EXPECT_EQ(any, nullptr);
}

}  // namespace
}  // namespace sahost
