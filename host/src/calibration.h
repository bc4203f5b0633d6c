// Level calibration: the offset in dB that turns a receiver's dBFS into dBm,
// one value or a table against frequency.
#pragma once

#include <string>
#include <vector>

namespace sahost {

class Calibration {
public:
    // A flat offset.
    explicit Calibration(double offset = 0.0) : points_{{0.0, offset}} {}

    // Reads "FREQ OFFSET_DB" lines (frequency with k/M/G suffixes; '#' starts a
    // comment) in rising frequency order. False with the line at fault.
    bool load(const std::string &path, std::string &error);

    // The offset at f: interpolated linearly between the table's points and
    // held flat beyond its ends.
    double at(double f) const;

private:
    struct Point {
        double frequency, offset;
    };
    std::vector<Point> points_;
};

}  // namespace sahost
