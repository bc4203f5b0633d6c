// A host for known scenes: drives the sequencer through its exports (the
// start-up settings with the given RBW, peak detector, signal lock on),
// deposits synthetic acquisitions (complex tones plus complex white noise)
// and collects the trace and the locked frequencies of one sweep.
#pragma once

#include <cstdint>
#include <vector>

namespace specproctest {

struct SceneTone {
    double frequency;  // Hz from the span centre
    double level;      // dB: 20·log10 of the complex amplitude
};

struct Scene {
    std::vector<SceneTone> tones;
    double noiseDb = -400.0;  // complex noise power per sample, dB; below -300: none
    std::uint64_t seed = 1;   // of the noise
};

struct SceneSweep {
    std::vector<double> locks;  // locked frequencies, Hz from the span centre
    std::vector<float> trace;   // the sweep's trace points, dB
    std::vector<double> tunes;  // step frequencies in tuning order
};

class SceneHost {
public:
    static constexpr double kRate = 2.5e6;
    static constexpr double kSpan = 5.0e6;
    static constexpr int kPoints = 401;

    // Starts the sequencer (startupSA) with these settings; aborts when it
    // cannot. One host at a time: the sequencer is process-wide.
    explicit SceneHost(double rbw);
    ~SceneHost();  // terminateSA
    SceneHost(const SceneHost &) = delete;
    SceneHost &operator=(const SceneHost &) = delete;

    SceneSweep run(const Scene &scene);

private:
    std::vector<float> trace_;
    std::vector<double> lock_;
    std::vector<double> samples_;
};

// The median of the values (the upper one of an even count).
double medianOf(std::vector<float> values);

}  // namespace specproctest
