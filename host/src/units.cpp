/*
 * Reads typed text into hertz through strtod and a suffix multiplier, and writes hertz back as
 * short text with a unit.
 */
#include "units.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>

namespace sahost {

bool parseFrequency(const std::string &text, double *value) {
    // Hexadecimal is no way to write a frequency.
    if (text.empty() || text.find_first_of("xX") != std::string::npos) return false;
    const char *begin = text.c_str();
    char *end = nullptr;
    double v = std::strtod(begin, &end);
    if (end == begin) return false;
    std::string rest(end);
    // What strtod left unread must be exactly one suffix: "10k" leaves "k" and gives 10000, while
    // "10 k" leaves " k" and fails.
    if (rest == "k" || rest == "K") {
        v *= 1e3;
    } else if (rest == "M") {
        // Capital only: "5m" ends in the refusal below.
        v *= 1e6;
    } else if (rest == "G" || rest == "g") {
        v *= 1e9;
    } else if (!rest.empty()) {
        return false;
    }
    // strtod accepts "inf" and "nan", and 1e308k overflows here.
    if (!std::isfinite(v)) return false;
    *value = v;
    return true;
}

std::string formatFrequency(double hz, int digits) {
    const double a = std::abs(hz);
    const char *unit = "Hz";
    double v = hz;
    if (a >= 1e6) {
        unit = "MHz";
        v = hz / 1e6;
    } else if (a >= 1e3) {
        unit = "kHz";
        v = hz / 1e3;
    }
    char text[64];
    std::snprintf(text, sizeof text, "%.*g %s", digits, v, unit);
    return text;
}

}  // namespace sahost
