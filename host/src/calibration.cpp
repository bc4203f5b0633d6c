/*
 * Reads level offsets against frequency from a text file and interpolates between them, the checks
 * made while loading being what the lookup relies on.
 */
#include "calibration.h"

#include <cerrno>
#include <cmath>
#include <cstring>
#include <fstream>
#include <sstream>

#include "units.h"

namespace sahost {

bool Calibration::load(const std::string &path, std::string &error) {
    std::ifstream in(path);
    if (!in) {
        error = "cannot read " + path + ": " + std::strerror(errno);
        return false;
    }
    std::vector<Point> points;
    std::string line;
    for (int number = 1; std::getline(in, line); ++number) {
        line = line.substr(0, line.find('#'));
        std::istringstream words(line);
        std::string f, extra;
        double offset = NAN;
        if (!(words >> f)) continue;  // blank or comment
        Point p{};
        const std::string where = path + ":" + std::to_string(number) + ": ";
        // A third word is an error, so a mistyped line is not half accepted.
        if (!parseFrequency(f, &p.frequency) || !(words >> offset) || !std::isfinite(offset) ||
            (words >> extra)) {
            error = where + "want FREQ OFFSET_DB, not '" + line + "'";
            return false;
        }
        // Equal frequencies are refused too: they would make the divisor in at() zero.
        if (!points.empty() && !(p.frequency > points.back().frequency)) {
            error = where + "frequencies must rise from line to line";
            return false;
        }
        p.offset = offset;
        points.push_back(p);
    }
    if (points.empty()) {
        error = path + ": no calibration points";
        return false;
    }
    // Replaced only after the whole file passes, so a failed load keeps the old points.
    points_ = std::move(points);
    return true;
}

double Calibration::at(double f) const {
    // Outside the table the nearest end's offset holds. Needs at least one point.
    if (f <= points_.front().frequency) return points_.front().offset;
    if (f >= points_.back().frequency) return points_.back().offset;
    std::size_t i = 1;
    while (points_[i].frequency < f) ++i;
    const Point &a = points_[i - 1], &b = points_[i];
    // With 2 dB at 100 MHz and 4 dB at 200 MHz, 150 MHz gives 3 dB.
    return a.offset + (b.offset - a.offset) * (f - a.frequency) / (b.frequency - a.frequency);
}

}  // namespace sahost
