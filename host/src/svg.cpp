// The plot of a sweep: trace, grid, axes and one marker per found signal.
#include <algorithm>
#include <cmath>
#include <iomanip>
#include <sstream>

#include "sink.h"
#include "units.h"

namespace sahost {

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
    s << "<text x=\"" << left << "\" y=\"24\" font-size=\"14\">" << program << ": centre " << o.centre / 1e6
      << " MHz, span " << o.span / 1e6 << " MHz, RBW " << a.rbw / 1e3 << " kHz, " << o.points << " points, "
      << kDetectorNames[o.detector] << " detector</text>\n";
    for (double v = yBottom; v <= yTop + 1e-9; v += 10.0) {
        s << "<line x1=\"" << left << "\" x2=\"" << left + pw << "\" y1=\"" << y(v) << "\" y2=\"" << y(v)
          << "\" stroke=\"#ddd\"/>\n";
        s << "<text x=\"" << left - 6 << "\" y=\"" << y(v) + 4 << "\" text-anchor=\"end\">"
          << std::setprecision(0) << v << "</text>\n";
        s << std::setprecision(1);
    }
    // Frequency labels with as many decimals as the grid step needs.
    const double stepMHz = o.span / 10 / 1e6;
    int decimals = std::clamp(static_cast<int>(std::ceil(-std::log10(stepMHz) - 1e-9)), 0, 6);
    while (decimals < 6 && std::abs(stepMHz * std::pow(10.0, decimals) -
                                    std::round(stepMHz * std::pow(10.0, decimals))) > 1e-6)
        ++decimals;
    for (int k = 0; k <= 10; ++k) {
        const double f = f0 + k * o.span / 10;
        s << "<line x1=\"" << x(f) << "\" x2=\"" << x(f) << "\" y1=\"" << top << "\" y2=\"" << top + ph
          << "\" stroke=\"#ddd\"/>\n";
        s << "<text x=\"" << x(f) << "\" y=\"" << top + ph + 16 << "\" text-anchor=\"middle\">"
          << std::setprecision(decimals) << f / 1e6 << "</text>\n";
        s << std::setprecision(1);
    }
    s << "<text x=\"" << left + pw / 2 << "\" y=\"" << h - 10
      << "\" text-anchor=\"middle\">frequency (MHz)</text>\n";
    s << "<text x=\"16\" y=\"" << top + ph / 2 << "\" transform=\"rotate(-90 16 " << top + ph / 2
      << ")\" text-anchor=\"middle\">level (" << frame.unit << ")</text>\n";
    s << "<rect x=\"" << left << "\" y=\"" << top << "\" width=\"" << pw << "\" height=\"" << ph
      << "\" fill=\"none\" stroke=\"black\"/>\n";
    s << "<polyline fill=\"none\" stroke=\"#1f5fbf\" stroke-width=\"1.2\" points=\"";
    for (std::size_t i = 0; i < trace.size(); ++i) s << x(frame.frequencies[i]) << ',' << y(trace[i]) << ' ';
    s << "\"/>\n";
    for (const FoundSignal &f : frame.signals->listed) {
        const double fx = x(f.frequency), fy = y(std::isfinite(f.level) ? f.level : yTop);
        s << "<path d=\"M" << fx << ',' << fy - 4 << " l-5,-9 h10 z\" fill=\"#d62728\"/>\n";
        const double labelX =
            std::clamp(fx, left + 80.0, left + pw - 80.0);  // keep the label inside the frame
        s << "<text x=\"" << labelX << "\" y=\"" << fy - 16 << "\" text-anchor=\"middle\" fill=\"#d62728\">"
          << std::setprecision(4) << f.frequency / 1e6 << " MHz, " << std::setprecision(1) << f.level << ' '
          << frame.unit << "</text>\n";
    }
    s << "</svg>\n";
    return s.str();
}

}  // namespace sahost
