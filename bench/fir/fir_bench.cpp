// Throughput of dspd_fir in samples per second on 1 M samples, for 16, 45,
// 46, 128 and 512 real taps: the library's choice, its direct sum and its FFT
// overlap-save timed apart, and a plain convolution loop as the peer. The
// table at the end gives each path's speed relative to the plain loop (the
// median when run with --benchmark_repetitions).
//
// The grid (taps x block length, real and complex operands) times both
// inner paths and dspd_fir on blocks of one length, to show where the FFT
// path starts to pay and that dspd_fir's choice follows it; its last table
// gives dspd_fir against the faster path. The path costs dspd_fir chooses by
// are fitted to the direct and FFT columns of this grid.
#include <benchmark/benchmark.h>

#include <algorithm>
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

const int kGridTaps[] = {4, 8, 12, 16, 24, 32, 45, 64, 96, 128};
const int kGridBlocks[] = {32, 128, 512, 2048, 16384};

// One block of `block` samples through one path: 0 direct, 1 FFT, 2 dspd_fir
// (with its state, as a streaming caller runs it).
void BM_Grid(benchmark::State &state) {
    const int m = static_cast<int>(state.range(0)), n = static_cast<int>(state.range(1));
    const int path = static_cast<int>(state.range(2));
    // Operands: 0 real, 1 complex input and taps, 2 complex input, real taps.
    const bool complex_kind = state.range(3) != 0, complex_taps = state.range(3) == 1;
    const int w = complex_kind ? 2 : 1;
    std::mt19937 rng(7);
    std::uniform_real_distribution<double> u(-1.0, 1.0);
    dsp_vector taps, in, out, st;
    for (dsp_vector *v : {&taps, &in, &out, &st}) dsp_init(v);
    taps.points = m;
    taps.complex = complex_taps ? 1 : 0;
    in.points = n;
    in.complex = complex_kind ? 1 : 0;
    dsp_alloc(&taps);
    dsp_alloc(&in);
    for (int i = 0; i < m * (complex_taps ? 2 : 1); ++i) taps.data[i] = u(rng);
    for (int i = 0; i < n * w; ++i) in.data[i] = u(rng);
    std::vector<double> y(static_cast<std::size_t>(n) * w);
    const dsp::detail::FirInput fin{nullptr, in.data, m - 1, n, complex_kind};
    for (auto _ : state) {
        int rc = 0;
        if (path == 0)
            rc = dsp::detail::fir_direct(fin, taps, y.data());
        else if (path == 1)
            rc = dsp::detail::fir_overlap_save(fin, taps, y.data());
        else
            rc = dspd_fir(&in, &out, &taps, &st);
        if (rc != 0) state.SkipWithError("filter failed");
        benchmark::DoNotOptimize(y.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * n);
    for (dsp_vector *v : {&taps, &in, &out, &st}) dsp_destroy(v);
}

void grid_args(benchmark::internal::Benchmark *b) {
    for (int c = 0; c < 3; ++c)
        for (int n : kGridBlocks)
            for (int m : kGridTaps)
                for (int path = 0; path < 3; ++path) b->Args({m, n, path, c});
    b->Unit(benchmark::kMicrosecond)->MinTime(0.02);
}

void taps_args(benchmark::internal::Benchmark *b) {
    for (int m : kTaps) b->Arg(m);
    b->Unit(benchmark::kMillisecond);
}

BENCHMARK(BM_PlainLoop)->Apply(taps_args);
BENCHMARK(BM_Direct)->Apply(taps_args);
BENCHMARK(BM_Fft)->Apply(taps_args);
BENCHMARK(BM_DspdFir)->Apply(taps_args);
BENCHMARK(BM_Grid)->Apply(grid_args);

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
        grid();
    }

private:
    void grid() const {
        const char *kinds[] = {"real taps and input", "complex taps and input", "real taps, complex input"};
        for (int c = 0; c < 3; ++c) {
            std::printf("\n%s: MS/s direct / FFT / dspd_fir by block length (rows) and taps\n", kinds[c]);
            table(c, "---|", [](const double *r) {
                std::printf(" %.0f/%.0f/%.0f |", r[0] / 1e6, r[1] / 1e6, r[2] / 1e6);
            });
        }
        // What dspd_fir delivers against the faster of its two paths, per cell.
        std::printf("\ndspd_fir / faster path, path costs of the %s machine kind\n",
                    dsp::detail::fir_path_costs_machine());
        for (int c = 0; c < 3; ++c) {
            std::printf("\n%s\n", kinds[c]);
            table(c, "---:|", [](const double *r) {
                const double best = std::max(r[0], r[1]);
                std::printf(" %.2f |", best > 0 ? r[2] / best : 0.0);
            });
        }
    }

    // One grid of kind c: a row per block length, a column per tap count;
    // cell gets the rates (items/s) of direct, FFT and dspd_fir.
    template <typename Cell>
    void table(int c, const char *align, Cell cell) const {
        std::printf("| block |");
        for (int m : kGridTaps) std::printf(" %d |", m);
        std::printf("\n|---:|");
        for (std::size_t i = 0; i < std::size(kGridTaps); ++i) std::printf("%s", align);
        std::printf("\n");
        for (int n : kGridBlocks) {
            std::printf("| %d |", n);
            for (int m : kGridTaps) {
                double r[3];
                for (int path = 0; path < 3; ++path)
                    r[path] = counter("BM_Grid",
                                      std::to_string(m) + "/" + std::to_string(n) + "/" +
                                          std::to_string(path) + "/" + std::to_string(c),
                                      "items_per_second");
                cell(r);
            }
            std::printf("\n");
        }
    }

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
