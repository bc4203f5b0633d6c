/*
 * Builds each block of samples by adding up tones and noise. tune() sets the frequency that
 * acquire() subtracts from each tone, so it comes first. The random generator runs on from block
 * to block: noise differs between acquisitions, while the same seed and the same calls repeat a
 * run.
 */
#include "sim_source.h"

#include <cmath>
#include <exception>

#include "specproc/specproc.h"
#include "units.h"

namespace sahost {

bool parseTone(const std::string &spec, Tone *tone) {
    const std::size_t colon = spec.find(':');
    if (colon == std::string::npos) return false;
    const std::string f = spec.substr(0, colon), l = spec.substr(colon + 1);
    if (!parseFrequency(f, &tone->frequency)) return false;
    try {
        std::size_t used = 0;
        tone->level = std::stod(l, &used);
        // stod stops at the first character it cannot use, so "-20x" would pass as -20 without
        // this check.
        if (used != l.size()) return false;
    } catch (const std::exception &) {
        return false;
    }
    return std::isfinite(tone->level) && tone->level <= 20.0;
}

std::vector<Tone> builtInTones() { return {{998.8e6, -20.0}, {999.7e6, -45.0}, {1001.3e6, -60.0}}; }

double noiseAmplitude(double levelDb) {
    // Half the power goes to each part: -60 dB is 1e-6, so each part gets sqrt(5e-7), about
    // 7.1e-4.
    return levelDb <= -300.0 ? 0.0 : std::sqrt(std::pow(10.0, levelDb / 10.0) / 2.0);
}

SimSource::SimSource(std::vector<Tone> tones, double noiseDb, unsigned seed)
    : tones_(std::move(tones)), noiseAmplitude_(noiseAmplitude(noiseDb)), random_(seed) {}

SourceStatus SimSource::tune(double frequency) {
    tuned_ = frequency;
    return SourceStatus::ok;
}

// Each tone inside the sampled band as a complex exponential at its
// baseband frequency, plus complex Gaussian noise.
SourceStatus SimSource::acquire(double rate, std::int32_t length, bool complex, std::vector<double> &out) {
    const std::size_t n = (complex ? 2 : 1) * static_cast<std::size_t>(length);
    out.assign(n, 0.0);
    work_.resize(2 * static_cast<std::size_t>(length));
    for (const Tone &t : tones_) {
        // With the tuner at 1000 MHz, a tone at 998.8 MHz lands at -1.2 MHz: kept at a rate of 4
        // MHz, dropped at 2 MHz.
        const double baseband = t.frequency - tuned_;
        if (!(std::abs(baseband) < rate / 2)) continue;  // outside the IF filter
        // genSimSignal scales its tone by 0.3; undo that to get amplitude 10^(level/20).
        const double scale = std::pow(10.0, t.level / 20.0) / 0.3;
        if (genSimSignal(work_.data(), baseband, rate, complex ? 1 : 0, length, scale, 0, 0.0, nullptr, 0) !=
            0) {
            error_ = "the simulated signal could not be generated";
            return SourceStatus::failed;
        }
        for (std::size_t i = 0; i < n; ++i) out[i] += work_[i];
    }
    if (noiseAmplitude_ > 0.0) {
        for (double &x : out) x += noiseAmplitude_ * gauss_(random_);
    }
    return SourceStatus::ok;
}

}  // namespace sahost
