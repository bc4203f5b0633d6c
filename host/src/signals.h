// Found signals: the trace's peaks, or the signals the lock reported.
#pragma once

#include <vector>

#include "sweep.h"

namespace sahost {

struct FoundSignal {
    double frequency;  // Hz
    double level;      // dB, as in the trace
};

struct FoundSignals {
    std::vector<FoundSignal> listed;  // by frequency
    int outsideSpan = 0;              // locked outside the trace
};

// Median level of the trace: the noise floor the thresholds are measured from.
double medianLevel(const std::vector<float> &trace, int points);

// Local maxima 15 dB above the median that stand 10 dB above the lowest
// point towards the next higher maximum on either side.
std::vector<FoundSignal> tracePeaks(const AdoptedSettings &a, const std::vector<float> &trace);

// Every signal-lock position within the span, with the trace's level there.
FoundSignals lockedSignals(const AdoptedSettings &a, const Sweep &sweep);

// The list the report shows: locked signals with signal lock, else trace peaks.
FoundSignals findSignals(const AdoptedSettings &a, const Sweep &sweep);

}  // namespace sahost
