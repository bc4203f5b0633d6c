// The plot of a sweep: trace, grid, axes and one marker per found signal.
#include <algorithm>
#include <cmath>
#include <iomanip>
#include <sstream>
#include <string>
#include <vector>

#include "sink.h"
#include "units.h"

namespace sahost {

namespace {

constexpr double kRowHeight = 14.0;  // px between label rows (font size 12)

// Width of a label in the 12 px sans-serif font: 7.5 px a character bounds
// the digits and capitals of "1000.0000 MHz, -30.0 dBFS".
double labelWidth(const std::string &text) { return 7.5 * static_cast<double>(text.size()); }

struct LabelBox {
    double centre, baseline, width;
};

bool overlaps(const LabelBox &a, const LabelBox &b) {
    return std::abs(a.centre - b.centre) < (a.width + b.width) / 2 + 4 &&
           std::abs(a.baseline - b.baseline) < kRowHeight;
}

// The free place for a label nearest above its marker: raised or lowered by
// rows within the frame (lowering costs more), or moved sideways, whichever
// costs least; a label that finds no free place keeps the first one.
LabelBox placeLabel(const std::vector<LabelBox> &placed, double x, double baseline, double width, double minX,
                    double maxX, double minBaseline, double maxBaseline) {
    const auto clampX = [&](double c) { return std::clamp(c, minX + width / 2, maxX - width / 2); };
    LabelBox best{clampX(x), baseline, width};
    double bestCost = -1.0;
    for (int row = -40; row <= 40; ++row) {
        const double y = baseline - row * kRowHeight;
        if (row != 0 && (y < minBaseline || y > maxBaseline)) continue;
        for (int k = -30; k <= 30; ++k) {
            const LabelBox c{clampX(x + k * 20.0), y, width};
            const double cost = (row >= 0 ? row : -2.0 * row) + std::abs(c.centre - x) / 60.0;
            if (bestCost >= 0.0 && cost >= bestCost) continue;
            if (std::any_of(placed.begin(), placed.end(), [&](const LabelBox &b) { return overlaps(b, c); }))
                continue;
            best = c;
            bestCost = cost;
        }
    }
    return best;
}

// Decimals that show a value of this size exactly (up to 9).
int decimalsFor(double step) {
    int d = std::clamp(static_cast<int>(std::ceil(-std::log10(step) - 1e-9)), 0, 9);
    while (d < 9 && std::abs(step * std::pow(10.0, d) - std::round(step * std::pow(10.0, d))) > 1e-6) ++d;
    return d;
}

// Decimals of the centre in MHz that resolve a tick of the axis.
int centreDecimals(double centre, double span) {
    (void)centre;
    return std::clamp(static_cast<int>(std::ceil(-std::log10(span / 10 / 1e6) - 1e-9)), 1, 9);
}

// A frequency with one decimal in the unit that suits it.
std::string oneDecimal(double hz) {
    char text[48];
    const double a = std::abs(hz);
    if (a >= 1e6)
        std::snprintf(text, sizeof text, "%.1f MHz", hz / 1e6);
    else if (a >= 1e3)
        std::snprintf(text, sizeof text, "%.1f kHz", hz / 1e3);
    else
        std::snprintf(text, sizeof text, "%.1f Hz", hz);
    return text;
}

}  // namespace

std::string renderSvg(const SweepFrame &frame, const std::string &program) {
    const AdoptedSettings &a = *frame.settings;
    const SweepSettings &o = a.settings;
    const std::span<const float> trace = frame.levels;
    const double w = 900, h = 480, left = 70, right = 40, top = 40, bottom = 50;
    const double pw = w - left - right, ph = h - top - bottom;
    double hi = -1e9, lo = 1e9;
    for (const float v : trace) {
        hi = std::max(hi, static_cast<double>(v));
        lo = std::min(lo, static_cast<double>(v));
    }
    // Room above the highest point for a marker and its label.
    const double yTop = std::ceil((hi + 10.0) / 10.0) * 10.0;
    const double yBottom = std::min(std::floor((lo - 5.0) / 10.0) * 10.0, yTop - 20.0);
    const double f0 = frame.frequencies.front();
    auto x = [&](double f) { return left + (f - f0) / o.span * pw; };
    auto y = [&](double v) { return top + (yTop - std::clamp(v, yBottom, yTop)) / (yTop - yBottom) * ph; };
    std::ostringstream s;
    s.setf(std::ios::fixed);
    s.precision(1);
    s << "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"" << w << "\" height=\"" << h
      << "\" font-family=\"sans-serif\" font-size=\"12\">\n";
    s << "<rect width=\"100%\" height=\"100%\" fill=\"white\"/>\n";
    s << "<text x=\"" << left << "\" y=\"24\" font-size=\"14\">" << program << ": centre "
      << std::setprecision(centreDecimals(o.centre, o.span)) << o.centre / 1e6 << std::setprecision(1)
      << " MHz, span " << oneDecimal(o.span) << ", RBW " << oneDecimal(a.rbw) << ", " << o.points
      << " points, " << kDetectorNames[o.detector] << " detector</text>\n";
    for (double v = yBottom; v <= yTop + 1e-9; v += 10.0) {
        s << "<line x1=\"" << left << "\" x2=\"" << left + pw << "\" y1=\"" << y(v) << "\" y2=\"" << y(v)
          << "\" stroke=\"#ddd\"/>\n";
        s << "<text x=\"" << left - 6 << "\" y=\"" << y(v) + 4 << "\" text-anchor=\"end\">"
          << std::setprecision(0) << v << "</text>\n";
        s << std::setprecision(1);
    }
    // Ticks every tenth of the span, absolute in MHz while that stays short;
    // narrower spans are labelled as offsets from the centre in Hz or kHz, so
    // that no two labels read the same.
    const double step = o.span / 10;
    const int mhzDecimals = decimalsFor(step / 1e6);
    const bool offsets = mhzDecimals > 4;
    const double unit = !offsets ? 1e6 : step >= 1e3 ? 1e3 : 1.0;
    const char *unitName = !offsets ? "MHz" : step >= 1e3 ? "kHz" : "Hz";
    const int decimals = offsets ? decimalsFor(step / unit) : mhzDecimals;
    for (int k = 0; k <= 10; ++k) {
        const double f = f0 + k * step;
        const double value = offsets ? (k - 5) * step / unit : f / unit;
        s << "<line x1=\"" << x(f) << "\" x2=\"" << x(f) << "\" y1=\"" << top << "\" y2=\"" << top + ph
          << "\" stroke=\"#ddd\"/>\n";
        s << "<text class=\"tick\" x=\"" << x(f) << "\" y=\"" << top + ph + 16 << "\" text-anchor=\"middle\">"
          << std::setprecision(decimals) << (value == 0.0 ? 0.0 : value) << "</text>\n";
        s << std::setprecision(1);
    }
    s << "<text x=\"" << left + pw / 2 << "\" y=\"" << h - 10 << "\" text-anchor=\"middle\">";
    if (offsets) {
        s << "frequency offset from " << std::setprecision(centreDecimals(o.centre, o.span)) << o.centre / 1e6
          << std::setprecision(1) << " MHz (" << unitName << ")";
    } else {
        s << "frequency (MHz)";
    }
    s << "</text>\n";
    s << "<text x=\"16\" y=\"" << top + ph / 2 << "\" transform=\"rotate(-90 16 " << top + ph / 2
      << ")\" text-anchor=\"middle\">level (" << frame.unit << ")</text>\n";
    s << "<rect x=\"" << left << "\" y=\"" << top << "\" width=\"" << pw << "\" height=\"" << ph
      << "\" fill=\"none\" stroke=\"black\"/>\n";
    s << "<polyline fill=\"none\" stroke=\"#1f5fbf\" stroke-width=\"1.2\" points=\"";
    for (std::size_t i = 0; i < trace.size(); ++i) s << x(frame.frequencies[i]) << ',' << y(trace[i]) << ' ';
    s << "\"/>\n";
    // Markers at the signals, each with its label clear of the others.
    std::vector<LabelBox> placed;
    for (const FoundSignal &f : frame.signals->listed) {
        const double fx = x(f.frequency), fy = y(std::isfinite(f.level) ? f.level : yTop);
        s << "<path d=\"M" << fx << ',' << fy - 4 << " l-5,-9 h10 z\" fill=\"#d62728\"/>\n";
        std::ostringstream label;
        label.setf(std::ios::fixed);
        label << std::setprecision(4) << f.frequency / 1e6 << " MHz, " << std::setprecision(1) << f.level
              << ' ' << frame.unit;
        const std::string text = label.str();
        const double width = labelWidth(text);
        const LabelBox box = placeLabel(placed, fx, fy - 16, width, left, left + pw, top + 12, top + ph - 4);
        placed.push_back(box);
        if (box.baseline != fy - 16 || std::abs(box.centre - fx) > width / 2) {  // a leader to a moved label
            s << "<line x1=\"" << fx << "\" y1=\"" << fy - 13 << "\" x2=\"" << box.centre << "\" y2=\""
              << box.baseline + 3 << "\" stroke=\"#d62728\" stroke-width=\"0.6\"/>\n";
        }
        s << "<text class=\"signal\" x=\"" << box.centre << "\" y=\"" << box.baseline
          << "\" text-anchor=\"middle\" fill=\"#d62728\">" << text << "</text>\n";
    }
    s << "</svg>\n";
    return s.str();
}

}  // namespace sahost
