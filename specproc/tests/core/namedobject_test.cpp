/*
 * Pins down the text NamedObject writes to standard output and the debug level that decides
 * whether formatted lines appear. Tests print through a captured stdout and compare whole strings,
 * line ends included. The level is shared state in tracing, written by setDebugLevelSA, so the
 * fixture resets it around each test.
 */
#include "core/namedobject.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "specproc/specproc.h"

namespace specproc {
namespace {

// The body is a plain function pointer, so the lambdas passed in cannot capture and receive the
// object as an argument. Without the flush, text still in the stdio buffer could miss the capture.
std::string captured(void (*body)(const NamedObject &), const NamedObject &o) {
    testing::internal::CaptureStdout();
    body(o);
    std::fflush(stdout);
    return testing::internal::GetCapturedStdout();
}

class NamedObjectTest : public testing::Test {
protected:
    void SetUp() override { tracing::resetForTesting(); }
    void TearDown() override { tracing::resetForTesting(); }
};

TEST_F(NamedObjectTest, LineFormats) {
    const NamedObject o("FreqStepper", 0);
    EXPECT_EQ(captured([](const NamedObject &n) { n.trace("step 3"); }, o), "FreqStepper step 3\n");
    EXPECT_EQ(captured([](const NamedObject &n) { n.traceLine("plain text"); }, o), "plain text\n");
    EXPECT_EQ(captured([](const NamedObject &n) { n.traceDetail("adjusted", "rbw 25000"); }, o),
              "FreqStepper adjusted\n    rbw 25000\n");
    EXPECT_STREQ(o.indent(), "");
}

TEST_F(NamedObjectTest, LongTagIsCutTo15Characters) {
    const NamedObject o("ABCDEFGHIJKLMNOPQRST", 0);
    EXPECT_STREQ(o.tag(), "ABCDEFGHIJKLMNO");
    EXPECT_EQ(captured([](const NamedObject &n) { n.trace("x"); }, o), "ABCDEFGHIJKLMNO x\n");
    const NamedObject exact("FreqCorrBehavior", 0);  // 16 characters
    EXPECT_STREQ(exact.tag(), "FreqCorrBehavio");
}

// The tag and level given at construction stay; both arguments of rename leave them untouched.
TEST_F(NamedObjectTest, RenameKeepsTagAndLevel) {
    NamedObject o("DspVector", 0);
    o.rename("ProgressVector", -1);
    EXPECT_STREQ(o.tag(), "DspVector");
    EXPECT_EQ(o.level(), 0);
}

TEST_F(NamedObjectTest, SetDebugLevelReturnsItsArgumentAndOverwrites) {
    // The last value is the smallest int, written as a subtraction because 2147483648 does not fit
    // an int literal.
    for (int level : {0, 3, -7, 2147483647, -2147483647 - 1}) {
        EXPECT_EQ(setDebugLevelSA(level), level);
        EXPECT_EQ(tracing::recordedLevel(), level);
        EXPECT_EQ(tracing::activeLevel(), level);
    }
    setDebugLevelSA(5);
    setDebugLevelSA(1);
    EXPECT_EQ(tracing::activeLevel(), 1);
}

TEST_F(NamedObjectTest, ReapplicationHappensOncePerProcess) {
    setDebugLevelSA(2);
    tracing::reapplyDebugLevel();  // first start-up keeps the level set before it
    EXPECT_TRUE(tracing::reapplied());
    EXPECT_EQ(tracing::activeLevel(), 2);
    EXPECT_EQ(tracing::lastTracedLevel(), -1);
    setDebugLevelSA(4);
    tracing::reapplyDebugLevel();  // later start-ups change nothing
    EXPECT_EQ(tracing::activeLevel(), 4);
}

// A line is printed when its level is at most the active one: level 2 is silent at 1 and appears
// at 3. Zero and negative active levels silence level 1.
TEST_F(NamedObjectTest, FormattedTraceFollowsTheActiveLevel) {
    const NamedObject o("FFTDirective", 0);
    struct Case {
        int active, lineLevel;
        bool printed;
    } cases[] = {{0, 1, false}, {-3, 1, false}, {1, 1, true}, {1, 2, false}, {3, 2, true}};
    for (const Case &c : cases) {
        setDebugLevelSA(c.active);
        testing::internal::CaptureStdout();
        o.tracef(c.lineLevel, "steps %d width %.1f", 5, 2.5);
        std::fflush(stdout);
        const std::string out = testing::internal::GetCapturedStdout();
        EXPECT_EQ(out, c.printed ? "FFTDirective steps 5 width 2.5\n" : "")
            << "active " << c.active << " line " << c.lineLevel;
    }
}

}  // namespace
}  // namespace specproc
