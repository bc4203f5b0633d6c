// What the signal lock reports for known scenes, read through the exports:
// every tone once, at its frequency, and nothing else (no sidelobes of
// stronger tones, hardly any noise), also for tones on step boundaries.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <random>
#include <vector>

#include "scenehost.h"

namespace specproctest {
namespace {

constexpr double kLo = -SceneHost::kSpan / 2 + 50e3;
constexpr double kHi = SceneHost::kSpan / 2 - 50e3;

// The bin width the directive gives the default window at this RBW (3.01 dB
// width 1.8 bins, FFT the power of two at or above 1.2 window lengths).
double binWidth(double rbw) {
    const double length = std::floor(SceneHost::kRate * 1.8 / rbw + 0.5);
    double fft = 32;
    while (fft < 1.2 * length) fft *= 2;
    return SceneHost::kRate / fft;
}

double uniform(std::mt19937_64 &r, double lo, double hi) {
    return std::uniform_real_distribution<double>(lo, hi)(r);
}

// Each tone has exactly one lock within tolerance and no lock is left over.
::testing::AssertionResult locksAreTheTones(const SceneSweep &s, const std::vector<SceneTone> &tones,
                                            double tolerance) {
    if (s.locks.size() != tones.size())
        return ::testing::AssertionFailure() << s.locks.size() << " locks for " << tones.size() << " tones";
    for (const SceneTone &t : tones) {
        const auto near = std::count_if(s.locks.begin(), s.locks.end(),
                                        [&](double f) { return std::fabs(f - t.frequency) <= tolerance; });
        if (near != 1)
            return ::testing::AssertionFailure()
                   << near << " locks within " << tolerance << " Hz of the tone at " << t.frequency << " Hz";
    }
    return ::testing::AssertionSuccess();
}

TEST(SiglockScenes, NoiseFreeScenesYieldExactlyTheirTones) {
    for (double rbw : {10e3, 50e3}) {
        SceneHost host(rbw);
        const double bin = binWidth(rbw);
        std::mt19937_64 r(7);
        for (int trial = 0; trial < 20; ++trial) {
            // Three to five tones from 0 to -60 dB, at least fifteen bins apart.
            const double slot = 16.0 * bin;
            std::vector<int> slots(static_cast<std::size_t>((kHi - kLo) / slot));
            for (std::size_t i = 0; i < slots.size(); ++i) slots[i] = static_cast<int>(i);
            std::shuffle(slots.begin(), slots.end(), r);
            Scene scene;
            const int count = 3 + trial % 3;
            for (int i = 0; i < count; ++i)
                scene.tones.push_back(
                    {kLo + (slots[static_cast<std::size_t>(i)] + 0.5) * slot + uniform(r, -0.5, 0.5) * bin,
                     -60.0 * i / (count - 1)});
            EXPECT_TRUE(locksAreTheTones(host.run(scene), scene.tones, 1e3))
                << "RBW " << rbw << ", trial " << trial;
        }
    }
}

TEST(SiglockScenes, OneToneAnywhereIsOneLock) {
    // Its far sidelobes in the neighbouring steps are not tones.
    for (double rbw : {10e3, 50e3, 300e3}) {
        SceneHost host(rbw);
        std::mt19937_64 r(11);
        for (int trial = 0; trial < 40; ++trial) {
            const Scene scene{{{uniform(r, kLo, kHi), 0.0}}};
            EXPECT_TRUE(locksAreTheTones(host.run(scene), scene.tones, 1e3))
                << "RBW " << rbw << ", trial " << trial;
        }
    }
}

TEST(SiglockScenes, StrongAndWeakToneApartAreTwoLocks) {
    // 70 dB apart: the weak tone's lobe lies among the strong one's far
    // sidelobes, which bend it; it is still found, once.
    for (double rbw : {10e3, 50e3}) {
        SceneHost host(rbw);
        const double bin = binWidth(rbw);
        std::mt19937_64 r(13);
        for (int trial = 0; trial < 40; ++trial) {
            const double apart = uniform(r, 15.0, 40.0) * bin;
            const double f = uniform(r, kLo, kHi - apart);
            Scene scene{{{f, 0.0}, {f + apart, -70.0}}};
            if (trial % 2 == 1) std::swap(scene.tones[0].frequency, scene.tones[1].frequency);
            EXPECT_TRUE(locksAreTheTones(host.run(scene), scene.tones, 0.2 * bin))
                << "RBW " << rbw << ", trial " << trial;
        }
    }
}

TEST(SiglockScenes, ToneOnAStepBoundaryIsOneLock) {
    for (double rbw : {10e3, 50e3, 300e3}) {
        SceneHost host(rbw);
        const std::vector<double> tunes = host.run(Scene{}).tunes;
        ASSERT_GE(tunes.size(), 5u);
        for (std::size_t k = 0; k + 1 < tunes.size(); ++k) {
            const double edge = 0.5 * (tunes[k] + tunes[k + 1]);
            for (double offset : {0.0, -0.3, 0.3}) {  // bins
                const Scene scene{{{edge + offset * binWidth(rbw), -20.0}}};
                EXPECT_TRUE(locksAreTheTones(host.run(scene), scene.tones, 1e3))
                    << "RBW " << rbw << ", boundary " << k << ", offset " << offset;
            }
        }
    }
}

TEST(SiglockScenes, NoiseAloneIsHardlyEverLocked) {
    // The same at any level: the floors are relative.
    for (double rbw : {10e3, 50e3, 300e3}) {
        SceneHost host(rbw);
        for (double noise : {-100.0, 0.0}) {
            std::size_t locks = 0;
            for (std::uint64_t seed = 1; seed <= 40; ++seed)
                locks += host.run(Scene{{}, noise, seed}).locks.size();
            EXPECT_LE(locks, 2u) << "RBW " << rbw << ", noise " << noise << " dB";
        }
    }
}

TEST(SiglockScenes, ToneTwentyDbAboveTheNoiseMedianIsUsuallyLocked) {
    SceneHost host(50e3);
    std::vector<float> medians;
    for (std::uint64_t seed = 100; seed < 110; ++seed)
        medians.push_back(static_cast<float>(medianOf(host.run(Scene{{}, -100.0, seed}).trace)));
    const double level = medianOf(medians) + 20.0;
    std::mt19937_64 r(17);
    int locked = 0;
    const int trials = 400;
    for (int trial = 0; trial < trials; ++trial) {
        const Scene scene{{{uniform(r, kLo, kHi), level}}, -100.0, 200 + static_cast<std::uint64_t>(trial)};
        const SceneSweep s = host.run(scene);
        // With noise on the lobe the position is measured less closely.
        locked += std::any_of(s.locks.begin(), s.locks.end(),
                              [&](double f) { return std::fabs(f - scene.tones[0].frequency) <= 50e3; });
    }
    EXPECT_GE(locked, trials * 3 / 4) << locked << " of " << trials;
}

}  // namespace
}  // namespace specproctest
