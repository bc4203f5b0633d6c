// Throughput of dspd_fir in samples per second on 1 M samples, for 16, 45,
// 46, 128 and 512 real taps: the library's choice, its direct sum and its FFT
// overlap-save timed apart, and a plain convolution loop as the peer. The
// table at the end gives each path's speed relative to the plain loop (the
// median when run with --benchmark_repetitions).
#include <benchmark/benchmark.h>

#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "dsp/fir.h"
#include "filter/fir_internal.h"
#include "run_table.h"

namespace {

constexpr int kSamples = 1 << 20;
const int kTaps[] = {16, 45, 46, 128, 512};

struct Data {
    std::vector<double> x, h;
    dsp_vector taps{};
    // The block with a zero history, as the library's inner paths read it.
    dsp::detail::FirInput input() const {
        return {nullptr, x.data(), static_cast<int>(h.size()) - 1, kSamples, false};
    }
};

Data make_data(int m) {
    Data d;
    std::mt19937 rng(42);
    std::uniform_real_distribution<double> u(-1.0, 1.0);
    d.x.resize(kSamples);
    for (auto &v : d.x) v = u(rng);
    d.h.resize(m);
    for (auto &v : d.h) v = u(rng);
    dsp_init(&d.taps);
    d.taps.points = m;
    dsp_alloc(&d.taps);
    for (int i = 0; i < m; ++i) d.taps.data[i] = d.h[i];
    return d;
}

void release(Data &d) { dsp_destroy(&d.taps); }

void BM_PlainLoop(benchmark::State &state) {
    const int m = static_cast<int>(state.range(0));
    Data d = make_data(m);
    std::vector<double> y(kSamples);
    for (auto _ : state) {
        for (int n = 0; n < kSamples; ++n) {
            double acc = 0.0;
            for (int k = 0; k < m && k <= n; ++k) acc += d.h[k] * d.x[n - k];
            y[n] = acc;
        }
        benchmark::DoNotOptimize(y.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * kSamples);
    release(d);
}

void BM_Direct(benchmark::State &state) {
    const int m = static_cast<int>(state.range(0));
    Data d = make_data(m);
    std::vector<double> y(kSamples);
    for (auto _ : state) {
        if (dsp::detail::fir_direct(d.input(), d.taps, y.data()) != 0)
            state.SkipWithError("direct path failed");
        benchmark::DoNotOptimize(y.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * kSamples);
    release(d);
}

void BM_Fft(benchmark::State &state) {
    const int m = static_cast<int>(state.range(0));
    Data d = make_data(m);
    std::vector<double> y(kSamples);
    for (auto _ : state) {
        if (dsp::detail::fir_overlap_save(d.input(), d.taps, y.data()) != 0)
            state.SkipWithError("fft path failed");
        benchmark::DoNotOptimize(y.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * kSamples);
    release(d);
}

// The exported function as a caller uses it: state kept, path chosen inside.
void BM_DspdFir(benchmark::State &state) {
    const int m = static_cast<int>(state.range(0));
    Data d = make_data(m);
    dsp_vector in, out, st;
    dsp_init(&in);
    dsp_init(&out);
    dsp_init(&st);
    in.points = kSamples;
    dsp_alloc(&in);
    for (int i = 0; i < kSamples; ++i) in.data[i] = d.x[i];
    for (auto _ : state) {
        if (dspd_fir(&in, &out, &d.taps, &st) != 0) state.SkipWithError("dspd_fir failed");
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * kSamples);
    dsp_destroy(&in);
    dsp_destroy(&out);
    dsp_destroy(&st);
    release(d);
}

void taps_args(benchmark::internal::Benchmark *b) {
    for (int m : kTaps) b->Arg(m);
    b->Unit(benchmark::kMillisecond);
}

BENCHMARK(BM_PlainLoop)->Apply(taps_args);
BENCHMARK(BM_Direct)->Apply(taps_args);
BENCHMARK(BM_Fft)->Apply(taps_args);
BENCHMARK(BM_DspdFir)->Apply(taps_args);

// The closing table of samples per second and ratios.
class TableReporter : public bench::RunTable {
public:
    void Finalize() override {
        RunTable::Finalize();
        std::printf(
            "\n| taps | plain loop (MS/s) | direct (MS/s) | FFT (MS/s) | dspd_fir (MS/s) | direct/plain | "
            "FFT/plain | dspd_fir/plain |\n");
        std::printf("|---:|---:|---:|---:|---:|---:|---:|---:|\n");
        for (int m : kTaps) {
            const double p = rate("BM_PlainLoop", m), di = rate("BM_Direct", m);
            const double f = rate("BM_Fft", m), l = rate("BM_DspdFir", m);
            std::printf("| %d | %.1f | %.1f | %.1f | %.1f | %.2f | %.2f | %.2f |\n", m, p / 1e6, di / 1e6,
                        f / 1e6, l / 1e6, p > 0 ? di / p : 0.0, p > 0 ? f / p : 0.0, p > 0 ? l / p : 0.0);
        }
    }

private:
    double rate(const char *name, int m) const { return counter(name, m, "items_per_second"); }
};

}  // namespace

int main(int argc, char **argv) {
    benchmark::Initialize(&argc, argv);
    TableReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    dsp_free_internal();
    return 0;
}
