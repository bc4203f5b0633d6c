// The sequencer's measurement settings as the host sets them.
#pragma once

#include <cstdint>

namespace specproc {

struct SweepSettings {
    double span = 50000000.0;  // Hz
    double rbw = 1000000.0;    // Hz, as requested (the directive may change it)
    std::int32_t points = 601;
    double sampleRate = 0.0;  // Hz; 0 or less: 2500000.0
    double usablePercent = 40.8;
    std::uint8_t ifCompensation = 0;
    std::uint8_t oddSteps = 0;
    std::int32_t averageCount = 1;
    std::int32_t acquisitionCount = 1;
    std::uint8_t pairedSteps = 0;
    std::uint8_t signalLock = 0;
    std::int32_t detector = 4;     // 0 peak, 1 sample, 2 negative peak, 3 average, 4 normal
    std::int32_t averageType = 0;  // 0 dB, 1 power, 2 voltage
    std::int32_t windowIndex = 12;

    // The values the sequencer starts with.
    static SweepSettings startup() {
        SweepSettings s;
        s.span = 5000000.0;
        s.rbw = 50000.0;
        s.points = 137;
        s.sampleRate = 2500000.0;
        s.usablePercent = 40.8;
        s.detector = 0;
        s.averageType = 1;
        return s;
    }
};

namespace detectors {
inline constexpr std::int32_t kPeak = 0;
inline constexpr std::int32_t kSample = 1;
inline constexpr std::int32_t kNegativePeak = 2;
inline constexpr std::int32_t kAverage = 3;
inline constexpr std::int32_t kNormal = 4;
}  // namespace detectors

}  // namespace specproc
