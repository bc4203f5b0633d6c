// Sinks: rtl_power lines read back the way heatmap scripts read them, plots
// whose labels stay apart and whose ticks differ, outputs that fail with
// the system's reason.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <ctime>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "output.h"
#include "sink.h"

namespace sahost {
namespace {

// A sweep frame built without a source or driver. The frame points at this object's own adopted
// settings and signals, so tests can add signals after construction, but a copied Fixture would
// have a frame still pointing into the original.
struct Fixture {
    explicit Fixture(SweepSettings s) {
        adopted.settings = s;
        adopted.rbw = s.rbw;
        for (int i = 0; i < s.points; ++i) {
            frequencies.push_back(adopted.frequencyOf(i));
            // Levels cycle through -120 to -114 dB, so neighbouring points differ and a column
            // shifted by one is noticed.
            levels.push_back(-120.0f + static_cast<float>(i % 7));
        }
        frame.index = 1;
        frame.started = std::chrono::system_clock::from_time_t(1767085200);  // 2025-12-30 09:00:00 UTC
        frame.settings = &adopted;
        frame.frequencies = frequencies;
        frame.levels = levels;
        frame.signals = &signals;
        frame.unit = "dBFS";
    }
    AdoptedSettings adopted;
    std::vector<double> frequencies;
    std::vector<float> levels;
    FoundSignals signals;
    SweepFrame frame;
};

std::string temporary(const char *name) { return testing::TempDir() + name; }

// A file that cannot be opened reads as an empty string, so callers need a check on the content,
// such as the line count below.
std::string slurp(const std::string &path) {
    std::ifstream in(path);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// Strips the blanks that follow each comma. A field with nothing but blanks makes substr throw,
// which fails the test.
std::vector<std::string> fields(const std::string &line) {
    std::vector<std::string> out;
    std::stringstream s(line);
    std::string f;
    while (std::getline(s, f, ',')) out.push_back(f.substr(f.find_first_not_of(' ')));
    return out;
}

// The way heatmap scripts read a line: low, high and step give the column
// frequencies low + i*step up to high, paired with the dB values in order.
TEST(RtlPowerCsv, ReadsBackLikeHeatmapScripts) {
    // 161 points make 160 steps of 2.4 MHz / 160 = 15 kHz, from 100.3 - 1.2 = 99.1 MHz to 101.5
    // MHz.
    SweepSettings s;
    s.centre = 100.3e6;
    s.span = 2.4e6;
    s.points = 161;
    Fixture f(s);
    const std::string path = temporary("rtl.csv");
    std::unique_ptr<Sink> sink = makeRtlPowerCsvSink(path);
    std::string error;
    ASSERT_TRUE(sink->open(error)) << error;
    ASSERT_TRUE(sink->write(f.frame, error));
    f.frame.index = 2;
    ASSERT_TRUE(sink->write(f.frame, error));
    ASSERT_TRUE(sink->close(error)) << error;
    std::stringstream text(slurp(path));
    std::string line;
    int lines = 0;
    while (std::getline(text, line)) {
        ++lines;
        const std::vector<std::string> v = fields(line);
        // Six leading fields (date, time, low, high, step and one not checked here) come before
        // one level per point, hence the levels start at v[6].
        ASSERT_EQ(v.size(), 6u + 161u);
        // Local time, whole seconds.
        std::tm tm{};
        const std::string stamp = v[0] + " " + v[1];
        ASSERT_NE(strptime(stamp.c_str(), "%Y-%m-%d %H:%M:%S", &tm), nullptr) << stamp;
        // The expected hour is worked out with localtime_r because the stamp is in local time; a
        // fixed 9 would hold only where that equals UTC.
        const std::time_t expected = 1767085200;
        std::tm local{};
        localtime_r(&expected, &local);
        EXPECT_EQ(tm.tm_hour, local.tm_hour);
        EXPECT_EQ(tm.tm_min, 0);
        const long low = std::stol(v[2]), high = std::stol(v[3]);
        const double step = std::stod(v[4]);
        EXPECT_EQ(low, 99100000);
        EXPECT_EQ(high, 101500000);
        EXPECT_EQ(v[4], "15000.00");
        int columns = 0;
        // Both ends count, so the step must not be printed too large: 15000.01 would put the last
        // column 1.6 Hz above high and leave 160.
        for (double c = low; c <= high; c += step) ++columns;
        EXPECT_EQ(columns, 161);
        // 0.005 is the most that rounding to two decimals can move a level.
        for (int i = 0; i < 161; ++i) EXPECT_NEAR(std::stod(v[6 + i]), f.levels[i], 0.005);
    }
    EXPECT_EQ(lines, 2);
}

TEST(Output, UnwritablePathsGiveTheSystemsReason) {
    const struct {
        std::string path;
        const char *reason;
    } cases[] = {{testing::TempDir(), "Is a directory"},
                 {testing::TempDir() + "no-such-folder/x.csv", "No such file or directory"}};
    for (const auto &c : cases) {
        Output out;
        std::string error;
        EXPECT_FALSE(out.open(c.path, error)) << c.path;
        EXPECT_NE(error.find("cannot write " + c.path + ": "), std::string::npos) << error;
        EXPECT_NE(error.find(c.reason), std::string::npos) << error;
    }
}

// A full device is found when the data is flushed, not hidden.
TEST(Output, FullDeviceIsReported) {
    Output out;
    std::string error;
    ASSERT_TRUE(out.open("/dev/full", error)) << error;
    // /dev/full opens normally and fails writes. With stdio's usual buffering this short line
    // stays in memory, so the error first appears when close() flushes it.
    std::fputs("frequency_hz,level_db\n", out.file());
    EXPECT_FALSE(out.close(error));
    EXPECT_NE(error.find("No space left on device"), std::string::npos) << error;
}

// A run that ends before its first sweep leaves no empty plot or table.
TEST(LastSweepSinks, NoFileWithoutASweep) {
    const std::string svg = temporary("none.svg"), csv = temporary("none.csv");
    std::unique_ptr<Sink> sinks[] = {makeSvgSink(svg, "sa-sim"), makeTableCsvSink(csv)};
    for (auto &sink : sinks) {
        std::string error;
        ASSERT_TRUE(sink->open(error)) << error;
        EXPECT_TRUE(sink->close(error)) << error;
    }
    EXPECT_FALSE(std::ifstream(svg).good());
    EXPECT_FALSE(std::ifstream(csv).good());
}

// A label's estimated extent: x is its middle, y its text position, and width a generous guess
// from the character count.
struct Box {
    double x, y, width;
};

std::vector<Box> signalLabels(const std::string &svg) {
    std::vector<Box> boxes;
    // The pattern relies on class, x and y coming in this order, directly after one another. If
    // the renderer changes that, nothing matches and the count of five fails.
    const std::regex label("<text class=\"signal\" x=\"([0-9.]+)\" y=\"([0-9.]+)\"[^>]*>([^<]*)</text>");
    for (auto it = std::sregex_iterator(svg.begin(), svg.end(), label); it != std::sregex_iterator(); ++it) {
        // 0.6 em a character bounds the 12 px sans-serif digits and letters.
        boxes.push_back(
            {std::stod((*it)[1]), std::stod((*it)[2]), 7.2 * static_cast<double>((*it)[3].length())});
    }
    return boxes;
}

TEST(Svg, SignalLabelsDoNotOverlap) {
    // At the default 5 MHz span the 790 px between 70 and 860 make 50 kHz about 8 px, roughly one
    // character, so labels left centred on their signals at one height would collide.
    SweepSettings s;
    Fixture f(s);
    // Five signals closer together than a label is wide.
    for (int k = 0; k < 5; ++k) f.signals.listed.push_back({1000e6 + k * 50e3, -30.0 - k});
    const std::string svg = renderSvg(f.frame, "sa-sim");
    const std::vector<Box> boxes = signalLabels(svg);
    // Without this count, a renderer that left out crowded labels would pass the overlap check.
    ASSERT_EQ(boxes.size(), 5u);
    for (std::size_t i = 0; i < boxes.size(); ++i) {
        EXPECT_GE(boxes[i].x - boxes[i].width / 2, 70.0 - 1e-9);  // inside the frame
        EXPECT_LE(boxes[i].x + boxes[i].width / 2, 860.0 + 1e-9);
        EXPECT_GE(boxes[i].y, 12.0);
        // Each pair is compared once. Two labels are clear of each other if they are apart in
        // either direction: by half their summed widths across, or by the 12 px text height down.
        for (std::size_t j = 0; j < i; ++j) {
            const bool apartX = std::abs(boxes[i].x - boxes[j].x) >= (boxes[i].width + boxes[j].width) / 2;
            const bool apartY = std::abs(boxes[i].y - boxes[j].y) >= 12.0;
            EXPECT_TRUE(apartX || apartY) << "labels " << j << " and " << i << " overlap";
        }
    }
}

std::vector<std::string> ticks(const std::string &svg) {
    std::vector<std::string> out;
    const std::regex tick("<text class=\"tick\"[^>]*>([^<]*)</text>");
    for (auto it = std::sregex_iterator(svg.begin(), svg.end(), tick); it != std::sregex_iterator(); ++it) {
        out.push_back((*it)[1]);
    }
    return out;
}

// Eleven different labels, a title without "0.0 MHz", whatever the span.
TEST(Svg, TickLabelsDifferAtEverySpan) {
    for (const double span : {5e6, 100e3, 1e3, 10.0, 1.0}) {
        SweepSettings s;
        s.span = span;
        // The RBW shrinks with the span, down to 0.1 Hz, which one fixed decimal in kHz would show
        // as 0.0.
        s.rbw = span / 10;
        Fixture f(s);
        const std::string svg = renderSvg(f.frame, "sa-sim");
        std::vector<std::string> t = ticks(svg);
        ASSERT_EQ(t.size(), 11u) << span;
        // std::unique only finds equal neighbours, so the labels are sorted first. At a span of 1
        // Hz, eleven evenly spaced ticks are 0.1 Hz apart near 1 GHz, and decimals chosen for 5
        // MHz would repeat.
        std::sort(t.begin(), t.end());
        EXPECT_EQ(std::unique(t.begin(), t.end()), t.end()) << "repeated tick label at span " << span;
        EXPECT_EQ(svg.find("span 0.0 MHz"), std::string::npos) << span;
        EXPECT_EQ(svg.find("RBW 0.0 kHz"), std::string::npos) << span;
    }
}

}  // namespace
}  // namespace sahost
