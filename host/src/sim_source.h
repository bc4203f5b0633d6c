// The built-in simulated receiver: a scene of tones over Gaussian noise,
// each acquisition synthesised with the sequencer's own signal generator.
#pragma once

#include <random>
#include <string>
#include <vector>

#include "source.h"

namespace sahost {

struct Tone {
    double frequency;  // Hz, absolute
    double level;      // dB full scale (20·log10 of the complex amplitude)
};

// Parses FREQ:LEVEL_DB (frequency with an optional k/M/G suffix).
bool parseTone(const std::string &spec, Tone *tone);

// The scene sa-sim sweeps when no tone is given.
std::vector<Tone> builtInTones();

// Standard deviation of each part of complex Gaussian noise whose power per
// sample is `levelDb` (-300 or below: none).
double noiseAmplitude(double levelDb);

class SimSource final : public Source {
public:
    SimSource(std::vector<Tone> tones, double noiseDb, unsigned seed);

    std::string name() const override { return "simulated scene"; }
    double setSampleRate(double requested) override { return requested; }
    SourceStatus tune(double frequency) override;
    SourceStatus acquire(double rate, std::int32_t length, bool complex,
                         std::vector<double> &samples) override;

private:
    std::vector<Tone> tones_;
    double noiseAmplitude_;
    double tuned_ = 0.0;
    std::mt19937_64 random_;
    std::normal_distribution<double> gauss_{0.0, 1.0};
    std::vector<double> work_;
};

}  // namespace sahost
