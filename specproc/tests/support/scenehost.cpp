#include "scenehost.h"

#include <algorithm>
#include <cmath>
#include <complex>
#include <cstdlib>
#include <numbers>
#include <random>

#include "specproc/specproc.h"

namespace specproctest {

SceneHost::SceneHost(double rbw) {
    if (startupSA(0, 0) == nullptr) std::abort();
    std::uint8_t changed = 0;
    updateSeqMo(kSpan, rbw, kPoints, 0, 1, kRate, 1, 1, 40.8, 0, 0, 0, 1, &changed);
    trace_.assign(kPoints + 5, 0.0f);
    lock_.assign(64, 0.0);
}

SceneHost::~SceneHost() { terminateSA(); }

SceneSweep SceneHost::run(const Scene &scene) {
    SceneSweep s;
    std::mt19937_64 random(scene.seed);
    std::normal_distribution<double> gauss(0.0, 1.0);
    const double sigma = scene.noiseDb > -300.0 ? std::sqrt(std::pow(10.0, scene.noiseDb / 10.0) / 2.0) : 0.0;
    std::int32_t got = 0;
    double tuned = 0.0;
    const std::int32_t header[10] = {};  // one acquisition per step, nothing else set
    for (int guard = 0; guard < 1000000; ++guard) {
        if (clickSeqMo(-1, nullptr) != 2) break;
        std::int32_t number = 0, length = 0;
        double v1 = 0.0, v2 = 0.0;
        std::uint8_t flag = 0;
        const std::int32_t r = todoSeqMo(&number, &v1, &v2, &length, &flag);
        if (r == 2) {
            tuned = v1;
            s.tunes.push_back(v1);
        } else if (r == 3) {
            samples_.assign(2 * static_cast<std::size_t>(length), 0.0);
            for (const SceneTone &t : scene.tones) {
                const double baseband = t.frequency - tuned;
                if (!(std::fabs(baseband) < v1 / 2)) continue;  // outside the sampled band
                const double a = std::pow(10.0, t.level / 20.0);
                for (std::int32_t n = 0; n < length; ++n) {
                    const std::complex<double> z = std::polar(a, 2.0 * std::numbers::pi * baseband * n / v1);
                    samples_[2 * static_cast<std::size_t>(n)] += z.real();
                    samples_[2 * static_cast<std::size_t>(n) + 1] += z.imag();
                }
            }
            if (sigma > 0.0)
                for (double &x : samples_) x += sigma * gauss(random);
        } else if (r == 5) {
            depositAcquisition(samples_.data(), header, nullptr);
        } else if (r == 6) {
            getNewTraceData(trace_.data());
            const std::int32_t n =
                getLatestSiglockData(lock_.data(), static_cast<std::int32_t>(lock_.size()));
            // New values arrive at their own indices: (position, frequency) pairs.
            for (std::int32_t i = got; i + 1 < got + n; i += 2)
                s.locks.push_back(lock_[static_cast<std::size_t>(i) + 1]);
            got += n;
        }
        if (clickSeqMo(number, nullptr) == 3) break;
    }
    s.trace.assign(trace_.begin(), trace_.begin() + kPoints);
    return s;
}

double medianOf(std::vector<float> values) {
    if (values.empty()) return 0.0;
    std::nth_element(values.begin(), values.begin() + static_cast<std::ptrdiff_t>(values.size() / 2),
                     values.end());
    return values[values.size() / 2];
}

}  // namespace specproctest
