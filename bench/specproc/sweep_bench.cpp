// Whole sweeps through the exported control interface (click, todo, deposit,
// trace read) against two straightforward peers run on the same acquisitions
// in the same run: a Kaiser window, FFTW out of place with a measured plan,
// |X|², then either the log of each bin the buckets need and the max into
// each bucket (log10, or natural log scaled to dB), or the max of |X|² and
// one log10 per bucket ("lin-max"). 2.5 MHz sampling, peak detector, one
// acquisition per step.
//
// Every iteration times one sweep of ours and one of each peer in turn, so
// that a change of load on the machine hits all of them; the counters are the
// medians (µs per sweep), the ratios of ours to the log10 peer and to the
// fastest peer, and our share of the acquisition time (the samples a sweep
// takes over the sample rate). Before timing, each peer's trace is checked
// against ours at the signals' peaks, so that the peers compute the same
// thing.
//
// Build and run (pin it to one core):
//   cmake -S . -B build/bench -DCMAKE_BUILD_TYPE=Release -DRFMEAS_BENCH=ON &&
//   cmake --build build/bench -j4 --target bench_sweep &&
//   taskset -c 2 build/bench/bench/specproc/bench_sweep
#include <benchmark/benchmark.h>
#include <fftw3.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "api/control.h"
#include "run_table.h"
#include "sequencer/domain.h"
#include "specproc/specproc.h"

namespace {

using Clock = std::chrono::steady_clock;

constexpr double kSampleRate = 2.5e6;
constexpr double kRbws[] = {1e3, 10e3, 30e3, 100e3, 300e3, 1e6};
constexpr int kRbwCount = 6;

double median(std::vector<double> v) {
    if (v.empty()) return 0.0;
    std::nth_element(v.begin(), v.begin() + static_cast<std::ptrdiff_t>(v.size() / 2), v.end());
    return v[v.size() / 2];
}

double besselI0(double x) {
    double sum = 1.0, term = 1.0;
    for (int k = 1; k < 40; ++k) {
        term *= (x / (2.0 * k)) * (x / (2.0 * k));
        sum += term;
    }
    return sum;
}

// One configured sweep: the acquisitions the sequencer asked for (complex,
// generated once), the geometry the peers need, and their bucket plan.
struct Sweep {
    double span = 0.0, rbw = 0.0;
    std::int32_t points = 0;
    std::int32_t steps = 0, fft = 0, length = 0;
    double binWidth = 0.0, bucketSpacing = 0.0, stepSize = 0.0, totalSpan = 0.0;
    std::vector<double> tunes;                 // step frequency, Hz from the span centre
    std::vector<std::vector<double>> samples;  // per acquisition, interleaved re/im
    std::vector<float> trace;                  // ours
    std::vector<double> tones;                 // Hz from the span centre
    // Peer plan: for each step, buckets [firstBucket, firstBucket + count)
    // with their bin ranges (raw FFT indices first..last, centred order).
    struct Bucket {
        std::int32_t bucket, first, last;
    };
    std::vector<std::vector<Bucket>> plan;
    double acquisitionSeconds() const { return static_cast<double>(length) * tunes.size() / kSampleRate; }
};

bool configure(double span, double rbw, std::int32_t points) {
    std::uint8_t changed = 0;
    (void)stopSeqMo();  // settings apply only while idle
    (void)updateSeqMo(span, rbw, points, 0, 1, kSampleRate, 1, 1, 0.0, 0, 0, 0, 0, &changed);
    return diagCheckConfig(nullptr) > 0;
}

// Runs one sweep through the exports; acquire(k, tune, length) fills the
// samples of the k-th acquisition at the step frequency last tuned to (and
// returns them), trace receives the points.
template <typename Acquire>
int runSweep(Acquire &&acquire, std::vector<float> &trace) {
    static const std::uint8_t header[40] = {};
    const double *current = nullptr;
    double tune = 0.0;
    int acquisitions = 0;
    for (int guard = 0; guard < 1000000; ++guard) {
        if (clickSeqMo(-1, nullptr) != 2) return acquisitions;
        std::int32_t number = 0, length = 0;
        double v1 = 0.0, v2 = 0.0;
        std::uint8_t flag = 0;
        const std::int32_t r = todoSeqMo(&number, &v1, &v2, &length, &flag);
        if (r == 2) tune = v1;
        if (r == 3) current = acquire(acquisitions++, tune, length);
        if (r == 5) (void)depositAcquisition(current, header, nullptr);
        if (r == 6) (void)getNewTraceData(trace.data());
        if (clickSeqMo(number, nullptr) == 3) return acquisitions;
    }
    return acquisitions;
}

void generate(Sweep &s, double tune, std::int32_t length, std::vector<double> &out) {
    std::mt19937_64 rng(static_cast<std::uint64_t>(std::llround(tune)) ^ 0x5eedULL);
    std::normal_distribution<double> noise(0.0, 3e-5);
    out.assign(2 * static_cast<std::size_t>(length), 0.0);
    const double amplitudes[] = {0.1, 0.01, 0.003};
    for (std::int32_t n = 0; n < length; ++n) {
        double re = noise(rng), im = noise(rng);
        for (std::size_t t = 0; t < s.tones.size(); ++t) {
            const double phase = 2.0 * M_PI * (s.tones[t] - tune) * n / kSampleRate + 0.7 * t;
            re += amplitudes[t] * std::cos(phase);
            im += amplitudes[t] * std::sin(phase);
        }
        out[2 * n] = re;
        out[2 * n + 1] = im;
    }
}

bool setUp(Sweep &s, double span, double rbw, std::int32_t points) {
    s.span = span;
    s.rbw = rbw;
    s.points = points;
    if (!configure(span, rbw, points)) return false;
    const specproc::FFTDirective &d = specproc::control::domain()->directive();
    s.steps = d.steps();
    s.fft = d.fftLength();
    s.length = d.acquisitionLength();
    s.binWidth = d.binWidth();
    s.bucketSpacing = d.bucketSpacing();
    s.stepSize = d.stepSize();
    s.totalSpan = d.totalSpan();
    s.points = d.points();
    // Three tones off the bucket and bin grids, inside the span.
    s.tones = {-0.3137 * span, 0.0412 * span, 0.2871 * span};
    s.trace.assign(static_cast<std::size_t>(s.points) + 5, 0.0f);
    s.tunes.clear();
    s.samples.clear();
    auto acquire = [&s](int k, double tune, std::int32_t length) -> const double * {
        if (static_cast<std::size_t>(k) >= s.samples.size()) s.samples.emplace_back();
        s.tunes.push_back(tune);
        generate(s, tune, length, s.samples[static_cast<std::size_t>(k)]);
        return s.samples[static_cast<std::size_t>(k)].data();
    };
    (void)runSweep(acquire, s.trace);
    if (s.tunes.empty() || s.fft <= 0 || s.length <= 0) return false;

    // The peers' bucket plan: bucket b (centre −W/2 + b·spacing) belongs to
    // the step whose region holds its centre; it takes the kept bins within
    // half a bucket of its centre, or the nearest bin when none is.
    s.plan.assign(s.tunes.size(), {});
    const std::int32_t n = s.fft;
    for (std::int32_t b = 0; b < s.points; ++b) {
        const double fb = -s.totalSpan / 2 + b * s.bucketSpacing;
        std::size_t step = 0;
        double best = HUGE_VAL;
        for (std::size_t k = 0; k < s.tunes.size(); ++k) {
            const double dist = std::fabs(fb - s.tunes[k]);
            if (dist < best) best = dist, step = k;
        }
        const double off = (fb - s.tunes[step]) / s.binWidth;  // bins from the centre
        const double half = s.bucketSpacing / s.binWidth / 2;
        auto first = static_cast<std::int32_t>(std::ceil(off - half));
        auto last = static_cast<std::int32_t>(std::floor(off + half));
        if (first > last) first = last = static_cast<std::int32_t>(std::lround(off));
        first = std::clamp(first, -n / 2, n / 2 - 1);
        last = std::clamp(last, -n / 2, n / 2 - 1);
        s.plan[step].push_back({b, first, last});
    }
    return true;
}

// A straightforward peer: its own Kaiser window, FFTW_MEASURE out of place.
class Peer {
public:
    enum Kind { Log10, Ln, LinMax };

    explicit Peer(const Sweep &s) : n_(s.fft), length_(std::min(s.length, s.fft)) {
        in_ = fftw_alloc_complex(static_cast<std::size_t>(n_));
        out_ = fftw_alloc_complex(static_cast<std::size_t>(n_));
        plan_ = fftw_plan_dft_1d(n_, in_, out_, FFTW_FORWARD, FFTW_MEASURE);
        std::memset(in_, 0, sizeof(fftw_complex) * static_cast<std::size_t>(n_));
        window_.resize(static_cast<std::size_t>(length_));
        const double beta = 9.0;
        double sum = 0.0;
        for (std::int32_t i = 0; i < length_; ++i) {
            const double r = length_ > 1 ? 2.0 * i / (length_ - 1) - 1.0 : 0.0;
            window_[i] = besselI0(beta * std::sqrt(std::max(0.0, 1.0 - r * r))) / besselI0(beta);
            sum += window_[i];
        }
        scale_ = 1.0 / (sum * sum);
        buckets_.assign(static_cast<std::size_t>(s.points), 0.0);
        levels_.assign(static_cast<std::size_t>(n_), 0.0);
    }
    ~Peer() {
        fftw_destroy_plan(plan_);
        fftw_free(in_);
        fftw_free(out_);
    }
    Peer(const Peer &) = delete;
    Peer &operator=(const Peer &) = delete;

    void sweep(const Sweep &s, Kind kind) {
        const double lnToDb = 10.0 / std::log(10.0);
        for (std::size_t k = 0; k < s.plan.size(); ++k) {
            const double *x = s.samples[k].data();
            for (std::int32_t i = 0; i < length_; ++i) {
                in_[i][0] = x[2 * i] * window_[i];
                in_[i][1] = x[2 * i + 1] * window_[i];
            }
            fftw_execute(plan_);
            // Each bin the buckets need is converted once, then the max goes
            // into each bucket.
            const std::vector<Sweep::Bucket> &plan = s.plan[k];
            if (plan.empty()) continue;
            const std::int32_t lo = plan.front().first, hi = plan.back().last;
            for (std::int32_t c = lo; c <= hi; ++c) {
                const fftw_complex &v = out_[(c + n_) & (n_ - 1)];
                const double p = (v[0] * v[0] + v[1] * v[1]) * scale_ + 1e-30;
                levels_[static_cast<std::size_t>(c - lo)] = kind == Log10 ? 10.0 * std::log10(p)
                                                            : kind == Ln  ? lnToDb * std::log(p)
                                                                          : p;
            }
            for (const Sweep::Bucket &b : plan) {
                double m = levels_[static_cast<std::size_t>(b.first - lo)];
                for (std::int32_t c = b.first + 1; c <= b.last; ++c)
                    m = std::max(m, levels_[static_cast<std::size_t>(c - lo)]);
                buckets_[static_cast<std::size_t>(b.bucket)] = kind == LinMax ? 10.0 * std::log10(m) : m;
            }
        }
    }
    const std::vector<double> &buckets() const { return buckets_; }

private:
    std::int32_t n_, length_;
    fftw_complex *in_, *out_;
    fftw_plan plan_;
    std::vector<double> window_;
    double scale_;
    std::vector<double> buckets_;
    std::vector<double> levels_;  // of the bins one step's buckets need
};

// The peers agree with ours at the tones: the highest bucket within two
// buckets of each tone, within 1.5 dB (the detectors refine differently).
bool agreeAtPeaks(const Sweep &s, const Peer &peer, std::string &why) {
    for (double tone : s.tones) {
        const auto centre =
            static_cast<std::int32_t>(std::lround((tone + s.totalSpan / 2) / s.bucketSpacing));
        double ours = -HUGE_VAL, theirs = -HUGE_VAL;
        for (std::int32_t b = std::max(0, centre - 2); b <= std::min(s.points - 1, centre + 2); ++b) {
            ours = std::max(ours, static_cast<double>(s.trace[static_cast<std::size_t>(b)]));
            theirs = std::max(theirs, peer.buckets()[static_cast<std::size_t>(b)]);
        }
        if (!(std::fabs(ours - theirs) <= 1.5)) {
            char text[160];
            std::snprintf(text, sizeof text, "peak at %.0f Hz: ours %.2f dB, peer %.2f dB", tone, ours,
                          theirs);
            why = text;
            return false;
        }
    }
    return true;
}

void bmSweep(benchmark::State &state, double span, double rbw, std::int32_t points) {
    Sweep s;
    if (!setUp(s, span, rbw, points)) {
        state.SkipWithError("settings not applied");
        return;
    }
    Peer peer(s);
    for (Peer::Kind kind : {Peer::Log10, Peer::Ln, Peer::LinMax}) {
        peer.sweep(s, kind);
        std::string why;
        if (!agreeAtPeaks(s, peer, why)) {
            state.SkipWithError(why.c_str());
            return;
        }
    }
    auto replay = [&s](int k, double, std::int32_t) -> const double * {
        return s.samples[static_cast<std::size_t>(k) % s.samples.size()].data();
    };
    std::vector<double> ours, log10s, lns, linmaxes;
    auto timed = [](auto &&f) {
        const auto t0 = Clock::now();
        f();
        return std::chrono::duration<double, std::micro>(Clock::now() - t0).count();
    };
    for (auto _ : state) {
        const double t = timed([&] { (void)runSweep(replay, s.trace); });
        log10s.push_back(timed([&] { peer.sweep(s, Peer::Log10); }));
        lns.push_back(timed([&] { peer.sweep(s, Peer::Ln); }));
        linmaxes.push_back(timed([&] { peer.sweep(s, Peer::LinMax); }));
        ours.push_back(t);
        state.SetIterationTime(t * 1e-6);
        benchmark::DoNotOptimize(s.trace.data());
    }
    const double us = median(ours), l10 = median(log10s), ln = median(lns), lm = median(linmaxes);
    const double fastest = std::min({l10, ln, lm});
    state.counters["us"] = us;
    state.counters["log10_us"] = l10;
    state.counters["ln_us"] = ln;
    state.counters["linmax_us"] = lm;
    state.counters["x_log10"] = us / l10;
    state.counters["x_fastest"] = us / fastest;
    state.counters["share_pct"] = 100.0 * us * 1e-6 / s.acquisitionSeconds();
    state.counters["steps"] = static_cast<double>(s.tunes.size());
    state.counters["fft"] = s.fft;
}

const std::int32_t kScaleSpans[] = {500000, 10000000, 100000000, 1000000000};
const std::int32_t kScalePoints[] = {101, 401, 1001, 2048};

class TableReporter : public bench::RunTable {
public:
    void Finalize() override {
        RunTable::Finalize();
        for (const char *span : {"5MHz", "100MHz"}) {
            const std::string name = std::string("sweep/") + span;
            std::printf("\nspan %s, 401 points, peak detector: median us per sweep, ratios timed in turn\n",
                        span);
            std::printf(
                "| RBW | FFT | steps | ours us | log10 us | ln us | lin-max us | ours/log10 | ours/fastest "
                "| share of acq. |\n|---:|---:|---:|---:|---:|---:|---:|---:|---:|---:|\n");
            for (int i = 0; i < kRbwCount; ++i) {
                const std::string a = std::to_string(i);
                std::printf("| %g kHz | %.0f | %.0f | %.1f | %.1f | %.1f | %.1f | %.2f | %.2f | %.1f %% |\n",
                            kRbws[i] / 1e3, counter(name, a, "fft"), counter(name, a, "steps"),
                            counter(name, a, "us"), counter(name, a, "log10_us"), counter(name, a, "ln_us"),
                            counter(name, a, "linmax_us"), counter(name, a, "x_log10"),
                            counter(name, a, "x_fastest"), counter(name, a, "share_pct"));
            }
        }
        scaling("scale/steps", kScaleSpans, "steps", "us per step");
        scaling("scale/points", kScalePoints, "points", "ns per point");
    }

private:
    template <std::size_t K>
    void scaling(const char *name, const std::int32_t (&args)[K], const char *what, const char *unit) const {
        std::printf(
            "\n%s (RBW 1 MHz): median us per sweep\n| %s | steps | ours us | log10 us | lin-max us |\n"
            "|---:|---:|---:|---:|---:|\n",
            name, what);
        double x0 = 0, x1 = 0, y0[3] = {}, y1[3] = {};
        for (std::size_t i = 0; i < K; ++i) {
            const std::string a = std::to_string(args[i]);
            const double steps = counter(name, a, "steps");
            const double x = std::string(what) == "steps" ? steps : args[i];
            const double y[3] = {counter(name, a, "us"), counter(name, a, "log10_us"),
                                 counter(name, a, "linmax_us")};
            std::printf("| %.0f | %.0f | %.1f | %.1f | %.1f |\n", x, steps, y[0], y[1], y[2]);
            if (i == 0) x0 = x, std::copy(y, y + 3, y0);
            if (i == K - 1) x1 = x, std::copy(y, y + 3, y1);
        }
        const double k = std::string(what) == "steps" ? 1.0 : 1000.0;
        if (x1 > x0)
            std::printf("slope, %s: ours %.3f, log10 peer %.3f, lin-max peer %.3f\n", unit,
                        k * (y1[0] - y0[0]) / (x1 - x0), k * (y1[1] - y0[1]) / (x1 - x0),
                        k * (y1[2] - y0[2]) / (x1 - x0));
    }
};

void add(const std::string &name, std::int32_t arg, double span, double rbw, std::int32_t points) {
    benchmark::RegisterBenchmark(name.c_str(), [=](benchmark::State &st) { bmSweep(st, span, rbw, points); })
        ->Arg(arg)
        ->UseManualTime()
        ->Unit(benchmark::kMicrosecond);
}

}  // namespace

int main(int argc, char **argv) {
    benchmark::Initialize(&argc, argv);
    if (startupSA(0, 0) == nullptr) return 1;
    (void)setDebugLevelSA(0);
    for (int i = 0; i < kRbwCount; ++i) {
        add("sweep/5MHz", i, 5e6, kRbws[i], 401);
        add("sweep/100MHz", i, 100e6, kRbws[i], 401);
    }
    for (std::int32_t span : kScaleSpans) add("scale/steps", span, span, 1e6, 401);
    for (std::int32_t points : kScalePoints) add("scale/points", points, 100e6, 1e6, points);
    TableReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    (void)terminateSA();
    fftw_cleanup();
    return 0;
}
