// The sweep driver over the built-in source: tones where they were put,
// refused settings that leave the previous ones in force, adopted settings
// that match what the sequencer does, and settings handed in from another
// thread between sweeps.
#include "sweep.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <thread>

#include "signals.h"
#include "sim_source.h"

namespace sahost {
namespace {

class Driver : public testing::Test {
protected:
    void SetUp() override {
        std::string error;
        ASSERT_TRUE(driver.start(0, error)) << error;
    }
    SimSource source{{{1000.2e6, -30.0}}, -100.0, 1};
    SweepDriver driver{source};
    Sweep sweep;
};

// The level of the trace at f, from the nearest point.
double levelAt(const AdoptedSettings &a, const Sweep &s, double f) {
    const double spacing = a.settings.span / (a.settings.points - 1);
    return s.trace[static_cast<std::size_t>(std::lround((f - a.frequencyOf(0)) / spacing))];
}

TEST_F(Driver, FindsTheToneAtItsFrequencyAndLevel) {
    ASSERT_TRUE(driver.apply(SweepSettings{}).applied);
    ASSERT_EQ(driver.run(sweep), SweepStatus::complete);
    const FoundSignals found = findSignals(driver.adopted(), sweep);
    ASSERT_EQ(found.listed.size(), 1u);
    EXPECT_NEAR(found.listed[0].frequency, 1000.2e6, 12.5e3);
    EXPECT_NEAR(found.listed[0].level, -30.0, 0.5);
}

TEST_F(Driver, RefusedSettingsKeepThePreviousOnes) {
    SweepSettings good;
    ASSERT_TRUE(driver.apply(good).applied);
    const struct {
        const char *what;
        double centre, span, sampleRate;
        const char *reason;
    } cases[] = {
        {"negative centre", -1e9, 5e6, 2.5e6, "no frequencies at or below 0 Hz"},
        {"span below 0 Hz", 1e9, 1e10, 2.5e6, "no frequencies at or below 0 Hz"},
        {"start at 0 Hz", 2.5e6, 5e6, 2.5e6, "no frequencies at or below 0 Hz"},
        {"zero span", 1e9, 0.0, 2.5e6, "span must be above 0 Hz"},
        {"gaps between steps", 1e9, 2e7, 1000.0, "the sweep would leave gaps"},
    };
    for (const auto &c : cases) {
        SweepSettings s = good;
        s.centre = c.centre;
        s.span = c.span;
        s.sampleRate = c.sampleRate;
        const SettingsOutcome out = driver.apply(s);
        EXPECT_FALSE(out.applied) << c.what;
        EXPECT_NE(out.refusal.find(c.reason), std::string::npos) << c.what << ": " << out.refusal;
        EXPECT_EQ(out.adopted.settings.centre, good.centre) << c.what;
        EXPECT_EQ(out.adopted.settings.span, good.span) << c.what;
        // The sequencer still sweeps the settings in force.
        ASSERT_EQ(driver.run(sweep), SweepStatus::complete) << c.what;
        EXPECT_NEAR(levelAt(driver.adopted(), sweep, 1000.2e6), -30.0, 1.0) << c.what;
    }
}

// Just above the gap limit the plan still covers the span: the tone shows.
TEST_F(Driver, LowestGaplessRateStillFindsTheTone) {
    SweepSettings s;
    s.span = 2e6;
    s.rbw = 3e3;
    s.sampleRate = 250e3;
    const SettingsOutcome out = driver.apply(s);
    ASSERT_TRUE(out.applied) << out.refusal;
    ASSERT_EQ(driver.run(sweep), SweepStatus::complete);
    EXPECT_NEAR(levelAt(driver.adopted(), sweep, 1000.2e6), -30.0, 1.0);
}

// The adopted RBW is the one the trace shows: a tone's response is about
// one RBW wide 3 dB down, whatever was asked for.
TEST_F(Driver, AdoptedRbwIsTheRbwOfTheTrace) {
    for (const double asked : {2e6, 30e3}) {
        SweepSettings s;
        s.rbw = asked;
        s.points = 2001;
        s.detector = 1;  // sample: the response itself, not its bucket maxima
        const SettingsOutcome out = driver.apply(s);
        ASSERT_TRUE(out.applied) << out.refusal;
        const AdoptedSettings &a = out.adopted;
        EXPECT_EQ(a.adjusted, asked == 2e6);
        ASSERT_EQ(driver.run(sweep), SweepStatus::complete);
        const int n = a.settings.points;
        const auto top = std::max_element(sweep.trace.begin(), sweep.trace.begin() + n);
        int wide = 0;
        for (int i = 0; i < n; ++i) wide += sweep.trace[static_cast<std::size_t>(i)] >= *top - 3.0;
        const double width = wide * a.settings.span / (n - 1);
        EXPECT_NEAR(width / a.rbw, 1.0, 0.25)
            << "asked " << asked << ", adopted " << a.rbw << ", 3 dB width " << width;
    }
}

TEST(SettingsSlot, NewerRequestSupersedesOneNotYetTaken) {
    SettingsSlot slot;
    SweepSettings a, b;
    a.span = 1e6;
    b.span = 2e6;
    std::future<SettingsOutcome> first = slot.submit(a);
    std::future<SettingsOutcome> second = slot.submit(b);
    ASSERT_EQ(first.wait_for(std::chrono::seconds(0)), std::future_status::ready);
    EXPECT_FALSE(first.get().applied);
    SweepSettings taken;
    std::promise<SettingsOutcome> answer;
    ASSERT_TRUE(slot.take(taken, answer));
    EXPECT_EQ(taken.span, 2e6);
    EXPECT_FALSE(slot.take(taken, answer));
}

// Requests from another thread while the driver sweeps: each is applied
// before a sweep and answered with the adopted settings or the refusal.
TEST(SettingsSlotThreaded, RequestsFromAnotherThreadApplyBetweenSweeps) {
    SimSource source({{1000.2e6, -30.0}}, -100.0, 1);
    SweepDriver driver(source);
    std::string error;
    ASSERT_TRUE(driver.start(0, error));
    ASSERT_TRUE(driver.apply(SweepSettings{}).applied);
    std::atomic<bool> done{false};
    std::thread sweeper([&] {
        Sweep sweep;
        while (!done.load()) {
            driver.applyPending();
            if (driver.run(sweep) != SweepStatus::complete) ADD_FAILURE() << "sweep failed";
        }
    });
    SweepSettings narrow;
    narrow.span = 1e6;
    narrow.rbw = 10e3;
    const SettingsOutcome applied = driver.pending().submit(narrow).get();
    SweepSettings bad = narrow;
    bad.centre = -5.0;
    const SettingsOutcome refused = driver.pending().submit(bad).get();
    done = true;
    sweeper.join();
    EXPECT_TRUE(applied.applied);
    EXPECT_EQ(applied.adopted.settings.span, 1e6);
    EXPECT_EQ(applied.adopted.rbw, 10e3);
    EXPECT_GT(applied.adopted.steps, 0);
    EXPECT_FALSE(refused.applied);
    EXPECT_NE(refused.refusal.find("0 Hz"), std::string::npos);
    EXPECT_EQ(refused.adopted.settings.span, 1e6);  // the narrow settings stay in force
    EXPECT_EQ(driver.adopted().settings.centre, 1e9);
}

}  // namespace
}  // namespace sahost
