/*
 * Writes small calibration files into the test's temporary directory, loads them through
 * Calibration and checks the offsets read back with at(), the text of each refusal and that a
 * refused file changes nothing.
 */
#include "calibration.h"

#include <gtest/gtest.h>

#include <fstream>

namespace sahost {
namespace {

std::string write(const char *name, const char *text) {
    std::string path = testing::TempDir() + name;
    std::ofstream(path) << text;
    return path;
}

TEST(Calibration, InterpolatesBetweenPointsAndHoldsBeyond) {
    Calibration c;
    std::string error;
    ASSERT_TRUE(c.load(
        write("cal.txt", "# antenna and cable\n100M -30\n\n200M -40  # at the band edge\n1G -20\n"), error))
        << error;
    // Offsets are linear in frequency: 150 MHz is halfway from 100 to 200 MHz, giving -35, and 600
    // MHz is halfway from 200 MHz to 1 GHz, giving -30. Interpolating over log frequency would
    // fail both.
    const struct {
        double f, offset;
    } cases[] = {{50e6, -30.0}, {100e6, -30.0}, {150e6, -35.0}, {200e6, -40.0}, {600e6, -30.0}, {2e9, -20.0}};
    for (const auto &k : cases) EXPECT_DOUBLE_EQ(c.at(k.f), k.offset) << k.f;
    EXPECT_DOUBLE_EQ(Calibration(-12.5).at(1e9), -12.5);
}

TEST(Calibration, BadFilesNameTheLine) {
    const struct {
        const char *text, *message;
    } cases[] = {{"100M -30\n50M -20\n", ":2: frequencies must rise"},
                 {"100M\n", ":1: want FREQ OFFSET_DB"},
                 {"100M -30 7\n", ":1: want FREQ OFFSET_DB"},
                 {"100M nan\n", ":1: want FREQ OFFSET_DB"},
                 {"# nothing\n", "no calibration points"}};
    for (const auto &k : cases) {
        // Starting from a flat 3 dB shows that a file refused on its second line leaves no trace
        // of its good first line.
        Calibration c(3.0);
        std::string error;
        EXPECT_FALSE(c.load(write("bad.txt", k.text), error)) << k.text;
        EXPECT_NE(error.find(k.message), std::string::npos) << error;
        EXPECT_DOUBLE_EQ(c.at(1e9), 3.0);  // unchanged
    }
    Calibration c;
    std::string error;
    EXPECT_FALSE(c.load(testing::TempDir() + "missing.txt", error));
    EXPECT_NE(error.find("No such file or directory"), std::string::npos) << error;
}

}  // namespace
}  // namespace sahost
