// siglock-survey: measures what the signal lock reports, from the outside.
// It drives the sequencer through its exports as a host does (start-up
// settings with 401 points, peak detector, signal lock on), deposits
// synthetic acquisitions (complex tones plus complex white noise) and reads
// the locked frequencies with getLatestSiglockData. Per resolution bandwidth
// it reports:
//   - noise-free scenes: random three-to-five-tone scenes, one 0 dB tone at
//     random positions, a 0 dB and a -70 dB tone, tones on step boundaries:
//     locks that match no tone (spurious), tones missed, tones locked twice,
//     and the largest frequency error of a matched lock;
//   - noise only, at -100 dB and 0 dB: locks per sweep;
//   - detection rate of one tone against its level above the trace's noise
//     median (the median of the peak-detector trace of noise alone).
// Usage: siglock-survey [--quick]   (--quick: fewer trials per case)
//        siglock-survey --show RBW FREQ:LEVEL... [noise:DB] [seed:N] [sweeps:N]
//            (the locks of one scene, in the last of N sweeps)
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <random>
#include <vector>

#include "scenehost.h"
#include "specproc/specproc.h"

namespace {

using specproctest::medianOf;
using specproctest::Scene;
using specproctest::SceneHost;
using specproctest::SceneSweep;
using specproctest::SceneTone;

constexpr double kRate = SceneHost::kRate;
constexpr double kSpan = SceneHost::kSpan;
constexpr double kMatchHz = 1000.0;  // how close a noise-free lock is expected to its tone

// Locks against tones: each lock matches the nearest tone within tolerance.
// A lock further than `fine` from its tone counts as coarse.
struct Tally {
    long sweeps = 0, tones = 0, spurious = 0, missed = 0, doubled = 0, coarse = 0;
    double worstError = 0.0;  // Hz
    double fine = 1e300;      // Hz
    void add(const SceneSweep &s, const std::vector<SceneTone> &truth, double tolerance) {
        ++sweeps;
        tones += static_cast<long>(truth.size());
        std::vector<int> hits(truth.size(), 0);
        for (double f : s.locks) {
            int best = -1;
            for (std::size_t i = 0; i < truth.size(); ++i)
                if (std::fabs(f - truth[i].frequency) <= tolerance &&
                    (best < 0 || std::fabs(f - truth[i].frequency) < std::fabs(f - truth[best].frequency)))
                    best = static_cast<int>(i);
            if (best < 0) {
                ++spurious;
                continue;
            }
            ++hits[best];
            const double error = std::fabs(f - truth[best].frequency);
            worstError = std::max(worstError, error);
            if (error > fine) ++coarse;
        }
        for (int h : hits) {
            if (h == 0) ++missed;
            if (h > 1) doubled += h - 1;
        }
    }
    void print(const char *what) const {
        std::printf(
            "  %-34s %5ld sweeps %5ld tones: spurious %4ld (%.3f/sweep), missed %4ld, doubled %4ld, "
            "worst error %8.1f Hz, %ld over %.0f Hz\n",
            what, sweeps, tones, spurious, static_cast<double>(spurious) / std::max(1L, sweeps), missed,
            doubled, worstError, coarse, fine < 1e300 ? fine : 0.0);
    }
};

double uniform(std::mt19937_64 &r, double lo, double hi) {
    return std::uniform_real_distribution<double>(lo, hi)(r);
}

void survey(double rbw, int trials) {
    SceneHost host(rbw);
    std::int32_t steps = 0;
    diagCheckConfig(&steps);
    const SceneSweep probe = host.run(Scene{});
    std::printf("RBW %.0f kHz: %d steps, tunes", rbw / 1e3, steps);
    for (double t : probe.tunes) std::printf(" %.0f", t);
    std::printf("\n");
    const double lo = -kSpan / 2 + 50e3, hi = kSpan / 2 - 50e3;
    std::mt19937_64 r(0x5eed0000u + static_cast<std::uint64_t>(rbw));

    // The bin width as the directive derives it for the default Kaiser
    // window (3.01 dB width 1.8 bins): only used to space tones.
    const double length = std::floor(kRate * 1.8 / rbw + 0.5);
    double fft = 32;
    while (fft < 1.2 * length) fft *= 2;
    const double bin = kRate / fft;
    std::printf("  about %.0f Hz per bin\n", bin);

    // Without noise a lock matches a tone within a fifth of a bin, and is
    // expected within 1 kHz.
    Tally multi, single, pair, boundary, nearBoundary;
    for (Tally *t : {&multi, &single, &pair, &boundary, &nearBoundary}) t->fine = kMatchHz;
    for (int t = 0; t < trials; ++t) {
        // Tones at least fifteen bins apart: distinct slots, jittered.
        const double slot = 16.0 * bin;
        const int slots = static_cast<int>((hi - lo) / slot);
        const int count = std::min(3 + t % 3, slots);
        std::vector<int> order(static_cast<std::size_t>(slots));
        for (int i = 0; i < slots; ++i) order[static_cast<std::size_t>(i)] = i;
        std::shuffle(order.begin(), order.end(), r);
        Scene s;
        for (int i = 0; i < count; ++i)
            s.tones.push_back(
                {lo + (order[static_cast<std::size_t>(i)] + 0.5) * slot + uniform(r, -0.5, 0.5) * bin,
                 count > 1 ? -60.0 * i / (count - 1) : 0.0});
        multi.add(host.run(s), s.tones, 0.2 * bin);
    }
    for (int t = 0; t < 2 * trials; ++t) {
        Scene s;
        s.tones = {{uniform(r, lo, hi), 0.0}};
        single.add(host.run(s), s.tones, 0.2 * bin);
    }
    for (int t = 0; t < trials; ++t) {
        Scene s;
        const double apart = uniform(r, 15.0, 40.0) * bin;
        const double f = uniform(r, lo, hi - apart);
        s.tones = {{f, 0.0}, {f + apart, -70.0}};
        if (t % 2) std::swap(s.tones[0].frequency, s.tones[1].frequency);
        pair.add(host.run(s), s.tones, 0.2 * bin);
    }
    for (std::size_t k = 0; k + 1 < probe.tunes.size(); ++k) {
        const double edge = 0.5 * (probe.tunes[k] + probe.tunes[k + 1]);
        for (double level : {0.0, -20.0, -50.0}) {
            Scene s;
            s.tones = {{edge, level}};
            boundary.add(host.run(s), s.tones, 0.2 * bin);
        }
        for (double shift : {-1.0, -0.5, -0.25, -0.1, 0.1, 0.25, 0.5, 1.0}) {
            Scene s;
            s.tones = {{edge + shift * bin, -20.0}};
            nearBoundary.add(host.run(s), s.tones, 0.2 * bin);
        }
    }
    multi.print("noise-free 3-5 tones (0..-60 dB)");
    single.print("noise-free one 0 dB tone");
    pair.print("noise-free 0 dB + -70 dB, >=15 bins");
    boundary.print("noise-free tone on step boundary");
    nearBoundary.print("noise-free tone within 1 bin of it");

    for (double noise : {-100.0, 0.0}) {
        Tally quiet;
        for (int t = 0; t < 5 * trials; ++t) {
            Scene s;
            s.noiseDb = noise;
            s.seed = 1000 + static_cast<std::uint64_t>(t);
            quiet.add(host.run(s), {}, kMatchHz);
        }
        char what[64];
        std::snprintf(what, sizeof what, "noise only at %.0f dB", noise);
        quiet.print(what);
    }

    // A strong tone whose sidelobes reach about the noise: the noise floor
    // and the leakage floor meet.
    for (double noise : {-70.0, -65.0, -60.0}) {
        Tally strong;
        for (int t = 0; t < trials; ++t) {
            Scene s;
            s.noiseDb = noise;
            s.seed = 3000 + static_cast<std::uint64_t>(t);
            s.tones = {{uniform(r, lo, hi), 0.0}};
            strong.add(host.run(s), s.tones, rbw);
        }
        char what[64];
        std::snprintf(what, sizeof what, "0 dB tone, noise at %.0f dB", noise);
        strong.print(what);
    }

    // The trace's noise median, peak detector, noise at -100 dB.
    std::vector<float> medians;
    for (int t = 0; t < 10; ++t) {
        Scene s;
        s.noiseDb = -100.0;
        s.seed = 5000 + static_cast<std::uint64_t>(t);
        medians.push_back(static_cast<float>(medianOf(host.run(s).trace)));
    }
    const double noiseMedian = medianOf(medians);
    std::printf("  trace noise median %.2f dB (noise -100 dB per sample)\n", noiseMedian);
    std::printf("  detection against level above the trace median:");
    for (double snr : {5.0, 10.0, 12.5, 15.0, 17.5, 20.0, 25.0, 30.0, 40.0}) {
        long hit = 0, spurious = 0;
        const int n = 2 * trials;
        for (int t = 0; t < n; ++t) {
            Scene s;
            s.noiseDb = -100.0;
            s.seed = 9000 + static_cast<std::uint64_t>(t);
            s.tones = {{uniform(r, lo, hi), noiseMedian + snr}};
            Tally one;
            // With noise the position is measured less closely: a lock within
            // one RBW of the tone counts.
            one.add(host.run(s), s.tones, rbw);
            hit += one.tones - one.missed;
            spurious += one.spurious;
        }
        std::printf(" %+.1f dB %3.0f%% (%ld spur)", snr, 100.0 * hit / n, spurious);
    }
    std::printf("\n");
}

}  // namespace

// One scene in detail: the steps and every lock.
int show(int argc, char **argv) {
    SceneHost host(std::atof(argv[2]));
    Scene s;
    for (int i = 3; i < argc; ++i) {
        SceneTone t{};
        if (std::sscanf(argv[i], "noise:%lf", &s.noiseDb) == 1) continue;
        unsigned long long seed = 0;
        if (std::sscanf(argv[i], "seed:%llu", &seed) == 1) {
            s.seed = seed;
            continue;
        }
        if (std::sscanf(argv[i], "%lf:%lf", &t.frequency, &t.level) == 2) s.tones.push_back(t);
    }
    for (int i = 3; i < argc; ++i) {
        int repeat = 0;
        if (std::sscanf(argv[i], "sweeps:%d", &repeat) == 1)
            for (int k = 1; k < repeat; ++k)
                std::printf("earlier sweep: %zu locks\n", host.run(s).locks.size());
    }
    const SceneSweep sweep = host.run(s);
    std::printf("tunes");
    for (double t : sweep.tunes) std::printf(" %.1f", t);
    std::printf("\ntrace median %.2f dB\n", medianOf(sweep.trace));
    for (double f : sweep.locks) std::printf("lock %.1f Hz\n", f);
    return 0;
}

int main(int argc, char **argv) {
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    if (argc > 2 && std::strcmp(argv[1], "--show") == 0) return show(argc, argv);
    const bool quick = argc > 1 && std::strcmp(argv[1], "--quick") == 0;
    const int trials = quick ? 20 : 200;
    for (double rbw : {10e3, 50e3, 300e3}) survey(rbw, trials);
    return 0;
}
