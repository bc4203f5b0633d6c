/*
 * Checks the frequency text conversions in both directions. Parsing takes a plain number or one
 * with a k, K, M or G suffix and must leave its output alone when it refuses; formatting picks Hz,
 * kHz or MHz by magnitude, with 1e9 still shown in MHz.
 */
#include "units.h"

#include <gtest/gtest.h>

#include <cmath>

namespace sahost {
namespace {

TEST(ParseFrequency, SuffixesAndPlainNumbers) {
    const struct {
        const char *text;
        double value;
    } good[] = {{"5M", 5e6},   {"1.2G", 1.2e9}, {"10k", 1e4},   {"10K", 1e4}, {"2.5e6", 2.5e6},
                {"1e3k", 1e6}, {"0", 0.0},      {"-1e9", -1e9}, {"0.5", 0.5}, {"433.92M", 433.92e6}};
    for (const auto &c : good) {
        // NaN equals nothing, so a parse that reports success without writing a value fails the
        // comparison below.
        double v = NAN;
        EXPECT_TRUE(parseFrequency(c.text, &v)) << c.text;
        EXPECT_DOUBLE_EQ(v, c.value) << c.text;
    }
    // "m" would be milli: refused rather than guessed; text after the unit,
    // non-finite values and empty text are refused too.
    for (const char *bad : {"", "5m", "5MHz", "M", "1e999", "nan", "inf", "5 M", "0x10", "1,5"}) {
        // The preset 42 shows whether a refused text wrote to the output.
        double v = 42.0;
        EXPECT_FALSE(parseFrequency(bad, &v)) << bad;
        EXPECT_EQ(v, 42.0) << bad;
    }
}

TEST(FormatFrequency, UnitFollowsTheSize) {
    EXPECT_EQ(formatFrequency(1e9), "1000 MHz");
    EXPECT_EQ(formatFrequency(5e6), "5 MHz");
    EXPECT_EQ(formatFrequency(30e3), "30 kHz");
    EXPECT_EQ(formatFrequency(1.0), "1 Hz");
    EXPECT_EQ(formatFrequency(0.1), "0.1 Hz");
    EXPECT_EQ(formatFrequency(-2.5e6), "-2.5 MHz");
    EXPECT_EQ(formatFrequency(1000.4321e6, 10), "1000.4321 MHz");
}

}  // namespace
}  // namespace sahost
