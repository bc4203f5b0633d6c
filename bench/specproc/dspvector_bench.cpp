// The conversion of FFT bins into dB levels in one pass (as the chunk
// processor does it) against the wrapper's power, gain and dB operations
// (power running on dsp), and the wrapper's dB conversion against dsp's.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstring>
#include <random>
#include <vector>

#include "core/dspvector.h"
#include "dsp/elementwise.h"

namespace {

using specproc::DspVector;

std::vector<double> samples(std::int64_t doubles) {
    std::vector<double> s(static_cast<std::size_t>(doubles));
    std::mt19937_64 rng(7);
    std::normal_distribution<double> g(0.0, 0.3);
    for (double &x : s) x = g(rng);
    return s;
}

// Times op(v) on n complex samples refilled before every run, in the storage
// v already has (the operations leave it real); the refill is the same in
// every variant. realDoubles: the samples are taken as 2n real values.
template <typename Op>
void timeOnSamples(benchmark::State &state, bool realDoubles, Op op) {
    const auto n = static_cast<std::int32_t>(state.range(0));
    const auto s = samples(2 * static_cast<std::int64_t>(n));
    DspVector v(n, true);
    for (auto _ : state) {
        (void)v.applyDsp([n, realDoubles](dsp_vector *d) {
            d->points = realDoubles ? 2 * n : n;
            d->complex = realDoubles ? 0 : 1;
            return 0;
        });
        std::memcpy(v.data(), s.data(), s.size() * sizeof(double));
        v.attributes().yScale = 2.0;
        op(v);
        benchmark::DoNotOptimize(v.data());
    }
}

// The refill alone, the part every variant below shares.
void BM_Refill(benchmark::State &state) {
    timeOnSamples(state, false, [](DspVector &) {});
}

// power, divideConstant(gain) and toDb, one after the other.
void BM_LevelsThreeOps(benchmark::State &state) {
    timeOnSamples(state, false, [](DspVector &v) {
        v.power();
        v.divideConstant(v.attributes().yScale);
        (void)v.toDb(10.0, 10.0, 3.0, 1e-17);
    });
}

// The same arithmetic in one pass: powerLevels, as the chunk processor calls it.
void BM_LevelsOnePass(benchmark::State &state) {
    timeOnSamples(state, false, [](DspVector &v) { v.powerLevels(true, 3.0, 1e-17); });
}

void BM_DbWrapper(benchmark::State &state) {
    timeOnSamples(state, true, [](DspVector &v) { (void)v.toDb(10.0, 10.0, 0.0, 1e-100); });
}

void BM_DbDsp(benchmark::State &state) {
    timeOnSamples(state, true,
                  [](DspVector &v) { (void)v.applyDsp([](dsp_vector *d) { return dspi_db(d, 10.0); }); });
}

}  // namespace

BENCHMARK(BM_Refill)->Arg(1024)->Arg(16384);
BENCHMARK(BM_LevelsThreeOps)->Arg(1024)->Arg(16384);
BENCHMARK(BM_LevelsOnePass)->Arg(1024)->Arg(16384);
BENCHMARK(BM_DbWrapper)->Arg(1024)->Arg(16384);
BENCHMARK(BM_DbDsp)->Arg(1024)->Arg(16384);

BENCHMARK_MAIN();
