// Found signals: the trace's peaks, or the signal-lock positions that stand
// out from the noise.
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
    int belowThreshold = 0;           // locked within 15 dB of the median level (noise)
    int outsideSpan = 0;              // locked outside the trace
};

// Median level of the trace: the noise floor the thresholds are measured from.
double medianLevel(const std::vector<float> &trace, int points);

// Local maxima 15 dB above the median that stand 10 dB above the lowest
// point towards the next higher maximum on either side.
std::vector<FoundSignal> tracePeaks(const AdoptedSettings &a, const std::vector<float> &trace);

// The signal-lock positions whose trace level is 15 dB above the median.
FoundSignals lockedSignals(const AdoptedSettings &a, const Sweep &sweep);

// The list the report shows: locked signals with signal lock, else trace peaks.
FoundSignals findSignals(const AdoptedSettings &a, const Sweep &sweep);

}  // namespace sahost
