/*
 * Runs a frequency stepper over short sweeps and checks the offsets it hands out, one or two per
 * call. A plan holds the step count, spacing and pairing flags; attach() gives it to the stepper,
 * and repeated nextStep() calls then walk through it. The size of the return value tells how many
 * offsets were written, and a negative sign marks the first call of a sweep. restart() begins the
 * same plan again, while requestRepeat() makes one call hand out nothing new.
 */
#include "plan/freqstepper.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "specproc/specproc.h"

namespace specproc {
namespace {

// Centres the steps on zero: four steps of 1000 Hz start at -3 * 1000 / 2 = -1500 and end at
// +1500.
StepPlan plan(int n, bool paired, bool odd) {
    StepPlan p;
    p.steps = n;
    p.stepSize = 1000.0;
    p.firstOffset = -(n - 1) * 1000.0 / 2;
    p.pairedStepsOn = paired;
    p.oddSteps = odd;
    return p;
}

// Runs a sweep and returns the number of offsets handed out per call.
std::vector<int> sweep(FreqStepper &s, const StepPlan &p, std::vector<double> *offsets) {
    // The stepper must be freshly attached or restarted, because the sign check below expects the
    // first call here to open a sweep. Offsets are appended, so a caller that reuses the vector
    // has to clear it first.
    std::vector<int> groups;
    int handed = 0;
    while (handed < p.steps) {
        std::int32_t count = -1;
        // NaN makes an offset that was reported but never written fail the later comparisons.
        double a = NAN, b = NAN;
        const std::int32_t r = s.nextStep(&count, &a, &b);
        EXPECT_EQ(r < 0, groups.empty()) << "sign marks the first step";
        const int m = r < 0 ? -r : r;
        EXPECT_TRUE(m == 1 || m == 2);
        offsets->push_back(a);
        if (m == 2) offsets->push_back(b);
        handed += m;
        // count is the running total including this call, not the size of the call.
        EXPECT_EQ(count, handed);
        groups.push_back(m);
        // Ends the loop if the stepper stops advancing. The longest plan used here has nine steps
        // and needs at most nine calls.
        if (groups.size() > 20) break;
    }
    return groups;
}

// Returns 0 and leaves all three outputs alone, so callers must look at the return value before
// using them.
TEST(FreqStepper, WithoutPlanNothingIsWritten) {
    FreqStepper s;
    std::int32_t count = 77;
    double a = 1.5, b = 2.5;
    EXPECT_EQ(s.nextStep(&count, &a, &b), 0);
    EXPECT_EQ(count, 77);
    EXPECT_EQ(a, 1.5);
    EXPECT_EQ(b, 2.5);
}

struct SweepCase {
    int n;
    bool paired;
    bool odd;
    std::vector<int> groups;  // offsets per call
};

class FreqStepperSweep : public testing::TestWithParam<SweepCase> {};

// Checks both the grouping and the offsets in order, which excludes skipped, doubled and swapped
// steps. The stepper is given the plan by address, so the plan has to outlive the sweep.
TEST_P(FreqStepperSweep, CoversEveryStepOnceSymmetrically) {
    const SweepCase &c = GetParam();
    const StepPlan p = plan(c.n, c.paired, c.odd);
    FreqStepper s;
    s.attach(&p);
    std::vector<double> offsets;
    EXPECT_EQ(sweep(s, p, &offsets), c.groups);
    ASSERT_EQ(static_cast<int>(offsets.size()), c.n);
    double sum = 0.0;
    for (int k = 0; k < c.n; ++k) {
        EXPECT_DOUBLE_EQ(offsets[k], p.firstOffset + k * p.stepSize) << k;
        sum += offsets[k];
    }
    EXPECT_NEAR(sum, 0.0, 1e-9);  // symmetric about the centre
    // A new sweep starts over.
    s.restart();
    offsets.clear();
    EXPECT_EQ(sweep(s, p, &offsets), c.groups);
}

const std::vector<int> singles(int n) { return std::vector<int>(n, 1); }

// Five steps have two on each side of the middle, so pairs fit around a lone centre. Seven have
// three on each side: the plain rule pairs from the start and leaves the last alone, while
// oddSteps gives 2, 1, 1, 1, 2 and keeps the groups symmetric. With an even count the flag changes
// nothing.
INSTANTIATE_TEST_SUITE_P(
    Groupings, FreqStepperSweep,
    testing::Values(SweepCase{1, false, false, singles(1)}, SweepCase{2, false, false, singles(2)},
                    SweepCase{5, false, false, singles(5)}, SweepCase{9, false, true, singles(9)},
                    // Paired, even counts: always two at a time.
                    SweepCase{2, true, false, {2}}, SweepCase{4, true, false, {2, 2}},
                    SweepCase{6, true, true, {2, 2, 2}}, SweepCase{8, true, false, {2, 2, 2, 2}},
                    // Paired, odd counts: the middle step (h odd) or the last (h even) goes alone.
                    SweepCase{1, true, false, {1}}, SweepCase{3, true, false, {2, 1}},
                    SweepCase{5, true, false, {2, 1, 2}}, SweepCase{7, true, false, {2, 2, 2, 1}},
                    SweepCase{9, true, false, {2, 2, 1, 2, 2}},
                    // Paired odd counts with oddSteps: the steps around the middle go alone.
                    SweepCase{1, true, true, {1}}, SweepCase{3, true, true, {1, 1, 1}},
                    SweepCase{5, true, true, {2, 1, 2}}, SweepCase{7, true, true, {2, 1, 1, 1, 2}},
                    SweepCase{9, true, true, {2, 2, 1, 2, 2}}));

TEST(FreqStepper, EveryCountAndFlagCombinationCoversTheSpan) {
    for (int n = 1; n <= 9; ++n) {
        for (bool paired : {false, true}) {
            for (bool odd : {false, true}) {
                const StepPlan p = plan(n, paired, odd);
                FreqStepper s;
                s.attach(&p);
                std::vector<double> offsets;
                const std::vector<int> groups = sweep(s, p, &offsets);
                ASSERT_EQ(static_cast<int>(offsets.size()), n) << n << paired << odd;
                for (int k = 0; k < n; ++k) EXPECT_DOUBLE_EQ(offsets[k], p.firstOffset + k * p.stepSize);
                int singles = 0;
                for (int g : groups) singles += g == 1 ? 1 : 0;
                // Unpaired sweeps have n single steps, even paired ones none, and odd paired ones
                // a single one without oddSteps. With oddSteps the number varies, three for n = 3
                // but one for n = 5, so it is left open here.
                const int expected = !paired ? n : (n % 2 == 0 ? 0 : (odd ? singles : 1));
                EXPECT_EQ(singles, expected) << n << paired << odd;
            }
        }
    }
}

// A repeat holds for one call: it returns 0, keeps count at 1 and leaves the offset untouched, as
// the planted 99.0 shows. The call after it goes on with the second step at 0 Hz.
TEST(FreqStepper, RepeatHandsOutNothingThenContinues) {
    const StepPlan p = plan(3, false, false);
    FreqStepper s;
    s.attach(&p);
    std::int32_t count = 0;
    double a = 0, b = 0;
    EXPECT_EQ(s.nextStep(&count, &a, &b), -1);
    EXPECT_EQ(a, -1000.0);
    s.requestRepeat();
    a = 99.0;
    EXPECT_EQ(s.nextStep(&count, &a, &b), 0);
    EXPECT_EQ(count, 1);
    EXPECT_EQ(a, 99.0);
    EXPECT_EQ(s.stepState(), FreqStepper::kFollowing);
    EXPECT_EQ(s.nextStep(&count, &a, &b), 1);
    EXPECT_EQ(a, 0.0);
    EXPECT_EQ(count, 2);
}

TEST(FreqStepper, FourPairedStepsInTwoCalls) {
    const StepPlan p = plan(4, true, false);
    FreqStepper s;
    s.attach(&p);
    std::int32_t count = 0;
    double a = 0, b = 0;
    EXPECT_EQ(s.nextStep(&count, &a, &b), -2);
    EXPECT_EQ(a, -1500.0);
    EXPECT_EQ(b, -500.0);
    EXPECT_EQ(s.nextStep(&count, &a, &b), 2);
    EXPECT_EQ(a, 500.0);
    EXPECT_EQ(b, 1500.0);
    EXPECT_EQ(count, 4);
}

// Three paired steps come as 2 + 1, so the second call traces step 3 alone. The repeat names that
// step and its frequency again, although it hands out no offset.
TEST(FreqStepper, TracesEveryStepAtTheStepLevel) {
    const StepPlan p = plan(3, true, false);
    FreqStepper s;
    s.attach(&p);
    std::int32_t count = 0;
    double a = 0, b = 0;
    setDebugLevelSA(2);
    testing::internal::CaptureStdout();
    s.nextStep(&count, &a, &b);
    s.nextStep(&count, &a, &b);
    s.requestRepeat();
    s.nextStep(&count, &a, &b);
    // Pushes buffered output into the capture before it is read.
    std::fflush(stdout);
    const std::string out = testing::internal::GetCapturedStdout();
    setDebugLevelSA(1);
    testing::internal::CaptureStdout();
    s.restart();
    s.nextStep(&count, &a, &b);
    std::fflush(stdout);
    const std::string quiet = testing::internal::GetCapturedStdout();
    // The debug level is global, so it is put back to 0 for the tests that follow.
    setDebugLevelSA(0);
    EXPECT_EQ(out,
              "FreqStepper steps 1+2 of 3 at -1000.000 and 0.000 Hz\n"
              "FreqStepper step 3 of 3 at 1000.000 Hz\n"
              "FreqStepper repeat step 3 at 1000.000 Hz\n");
    EXPECT_EQ(quiet, "");
}

}  // namespace
}  // namespace specproc
