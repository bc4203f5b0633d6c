// Host processing per sweep of 100 MHz at RBW 10 kHz and 100 kHz, through
// the simulated SoapySDR device (pacing off, so reads return at once) and
// through the built-in source, each against the time the samples take at
// the device's rate. Counters per sweep:
//   sequencer_ms  time inside the sequencer's calls
//   source_ms     time in the source (the simulated device renders its samples here)
//   host_ms       wall time minus source time: the sequencer plus the driver
//   acquire_ms    acquisition time at the device's rate (blocks only)
//   device_ms     blocks plus the settle discard, the least a real device needs
//   host_share    host_ms / device_ms
//   host_per_block  host_ms / acquire_ms
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

#include "run_table.h"
#include "sim_source.h"
#include "soapy_source.h"
#include "sweep.h"

namespace sahost {

// Times the calls into another source.
namespace {
class TimedSource final : public Source {
public:
    explicit TimedSource(Source &inner) : inner_(inner) {}
    std::string name() const override { return inner_.name(); }
    double setSampleRate(double r) override { return inner_.setSampleRate(r); }
    double usablePercent() const override { return inner_.usablePercent(); }
    SourceStatus tune(double f) override {
        return timed([&] { return inner_.tune(f); });
    }
    SourceStatus acquire(double rate, std::int32_t length, bool complex, std::vector<double> &out) override {
        return timed([&] { return inner_.acquire(rate, length, complex, out); });
    }
    double seconds = 0.0;

private:
    template <typename Call>
    SourceStatus timed(Call call) {
        const auto t0 = std::chrono::steady_clock::now();
        const SourceStatus st = call();
        seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
        return st;
    }
    Source &inner_;
};
}  // namespace

void sweep(benchmark::State &state, bool soapy, double rbw) {
    setenv("SOAPY_SDR_PLUGIN_PATH", RFMEAS_SOAPY_MODULE_DIR, 1);
    setenv("SOAPY_SDR_ROOT", "/nonexistent", 1);
    std::unique_ptr<Source> inner;
    SoapyOptions o;
    std::string error;
    if (soapy) {
        o.args = "driver=rfmeas-sim,pacing=0";
        inner = SoapySource::open(o, error);
    } else {
        inner = std::make_unique<SimSource>(builtInTones(), -100.0, 1);
    }
    if (!inner) {
        state.SkipWithError(error.c_str());
        return;
    }
    TimedSource source(*inner);
    SweepDriver driver(source);
    SweepSettings s;
    s.span = 100e6;
    s.rbw = rbw;
    s.points = 2001;
    SettingsOutcome out;
    if (!driver.start(0, error) || !(out = driver.apply(s)).applied) {
        state.SkipWithError(out.refusal.c_str());
        return;
    }
    Sweep w;
    driver.run(w);  // grows the working storage
    w.timing = Timing{};
    source.seconds = 0.0;
    double wall = 0.0;
    for (auto _ : state) {
        const auto t0 = std::chrono::steady_clock::now();
        if (driver.run(w) != SweepStatus::complete) {
            state.SkipWithError("the sweep failed");
            return;
        }
        wall += std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    }
    const double n = static_cast<double>(state.iterations());
    const double rate = out.adopted.settings.sampleRate;
    const double settle = soapy ? o.settleMs * 1e-3 * out.adopted.steps : 0.0;
    state.counters["steps"] = out.adopted.steps;
    state.counters["sequencer_ms"] = 1e3 * w.timing.inside / n;
    state.counters["source_ms"] = 1e3 * source.seconds / n;
    state.counters["host_ms"] = 1e3 * (wall - source.seconds) / n;
    state.counters["acquire_ms"] = 1e3 * w.timing.acquisition / n;
    state.counters["device_ms"] = 1e3 * (w.timing.acquisition / n + settle);
    state.counters["host_share"] = (wall - source.seconds) / n / (w.timing.acquisition / n + settle);
    state.counters["host_per_block"] = (wall - source.seconds) / w.timing.acquisition;
    state.SetLabel(std::to_string(static_cast<long>(rate)) + " S/s");
}

}  // namespace sahost

namespace {

void BM_SoapySim(benchmark::State &state) { sahost::sweep(state, true, static_cast<double>(state.range(0))); }
void BM_Builtin(benchmark::State &state) { sahost::sweep(state, false, static_cast<double>(state.range(0))); }

constexpr int kRbws[] = {10000, 100000};

void rbwArgs(benchmark::internal::Benchmark *b) {
    for (int rbw : kRbws) b->Arg(rbw);
    b->Unit(benchmark::kMillisecond);
}

BENCHMARK(BM_SoapySim)->Apply(rbwArgs);
BENCHMARK(BM_Builtin)->Apply(rbwArgs);

// The closing table: host time per sweep on each path, against the time the
// device needs for the samples and against each other.
class TableReporter : public bench::RunTable {
public:
    void Finalize() override {
        RunTable::Finalize();
        std::printf(
            "\n| RBW | steps (device / built-in) | host ms/sweep, device path | host ms/sweep, built-in | "
            "device/built-in | blocks ms at the rate | blocks + settle ms | host / (blocks + settle) |\n");
        std::printf("|---:|---:|---:|---:|---:|---:|---:|---:|\n");
        for (int rbw : kRbws) {
            const double d = counter("BM_SoapySim", rbw, "host_ms"),
                         b = counter("BM_Builtin", rbw, "host_ms");
            std::printf("| %d kHz | %.0f / %.0f | %.3f | %.3f | %.2f | %.2f | %.1f | %.5f |\n", rbw / 1000,
                        counter("BM_SoapySim", rbw, "steps"), counter("BM_Builtin", rbw, "steps"), d, b,
                        b > 0 ? d / b : 0.0, counter("BM_SoapySim", rbw, "acquire_ms"),
                        counter("BM_SoapySim", rbw, "device_ms"), counter("BM_SoapySim", rbw, "host_share"));
        }
    }
};

}  // namespace

int main(int argc, char **argv) {
    benchmark::Initialize(&argc, argv);
    TableReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    return 0;
}
