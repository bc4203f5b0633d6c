#include "signals.h"

#include <algorithm>
#include <cmath>

namespace sahost {

double medianLevel(const std::vector<float> &trace, int points) {
    std::vector<float> sorted(trace.begin(), trace.begin() + points);
    std::nth_element(sorted.begin(), sorted.begin() + points / 2, sorted.end());
    return sorted[static_cast<std::size_t>(points / 2)];
}

// Window skirts and noise ripples next to a strong tone must not count, so a
// maximum needs 10 dB of prominence; a side that reaches the edge of the span
// without a higher maximum is left out, so that tones at the edges count.
std::vector<FoundSignal> tracePeaks(const AdoptedSettings &a, const std::vector<float> &trace) {
    constexpr double kMargin = 10.0;
    const int n = a.settings.points;
    const double floor = medianLevel(trace, n);
    std::vector<FoundSignal> found;
    for (int i = 0; i < n; ++i) {
        const double v = trace[i];
        if (!(v > floor + 1.5 * kMargin)) continue;
        if ((i > 0 && !(v > trace[i - 1])) || (i + 1 < n && !(v >= trace[i + 1]))) continue;
        double lowLeft = v, lowRight = v;
        int j = i - 1;
        for (; j >= 0 && trace[j] <= v; --j) lowLeft = std::min(lowLeft, static_cast<double>(trace[j]));
        const bool leftOpen = j < 0;  // no higher point up to the start of the span
        for (j = i + 1; j < n && trace[j] <= v; ++j)
            lowRight = std::min(lowRight, static_cast<double>(trace[j]));
        const bool rightOpen = j >= n;
        // The highest point of the trace has both sides open: its lower side.
        const double base = leftOpen && rightOpen ? std::min(lowLeft, lowRight)
                            : leftOpen            ? lowRight
                            : rightOpen           ? lowLeft
                                                  : std::max(lowLeft, lowRight);
        if (v - base >= kMargin) found.push_back({a.frequencyOf(i), v});
    }
    return found;
}

// The library reports tones only (no sidelobes, hardly any noise): all of
// them are listed, with the trace's level at their point.
FoundSignals lockedSignals(const AdoptedSettings &a, const Sweep &sweep) {
    const SweepSettings &s = a.settings;
    FoundSignals result;
    for (std::size_t i = 0; i + 1 < sweep.siglock.size(); i += 2) {
        const double f = s.centre + sweep.siglock[i + 1];
        const long k = std::lround((f - a.frequencyOf(0)) / (s.span / (s.points - 1)));
        if (!(k >= 0 && k < s.points)) {
            ++result.outsideSpan;
            continue;
        }
        result.listed.push_back({f, sweep.trace[static_cast<std::size_t>(k)]});
    }
    std::sort(result.listed.begin(), result.listed.end(),
              [](const FoundSignal &x, const FoundSignal &y) { return x.frequency < y.frequency; });
    return result;
}

FoundSignals findSignals(const AdoptedSettings &a, const Sweep &sweep) {
    if (a.settings.signalLock) return lockedSignals(a, sweep);
    FoundSignals f;
    f.listed = tracePeaks(a, sweep.trace);
    return f;
}

}  // namespace sahost
