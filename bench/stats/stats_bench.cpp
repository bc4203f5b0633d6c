// Statistics on 1 M samples against plain loops written here: a two-pass
// mean and variance, a plain sum of squares and a sort-based median.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <random>
#include <vector>

#include "dsp/regression.h"
#include "dsp/stats.h"

namespace {

// 2^20 = 1048576 samples. The count is even, which the sort-based median relies on when it
// averages the two middle elements.
constexpr int kPoints = 1 << 20;

// Owns the input samples and one result vector that the library benchmarks take turns overwriting.
// An implicit copy would share the data pointers and destroy them twice, so it is handed out by
// reference.
struct Data {
    dsp_vector v;
    dsp_vector out;
    Data() {
        dsp_init(&v);
        dsp_init(&out);
        // The length has to be set before dsp_alloc, which sizes the storage from it.
        v.points = kPoints;
        dsp_alloc(&v);
        // The fixed seed gives every run of the program the same samples, so timings stay
        // comparable.
        std::mt19937_64 rng(1);
        std::normal_distribution<double> g(10.0, 2.0);
        for (int i = 0; i < kPoints; ++i) v.data[i] = g(rng);
    }
    ~Data() {
        dsp_destroy(&v);
        dsp_destroy(&out);
    }
};

Data &data() {
    // Built on the first call and destroyed at program exit. Callers fetch it before their timing
    // loop, so generating the samples is not measured.
    static Data d;
    return d;
}

// Times any library function of the form (source, result). Reading the first result element after
// each call keeps the work observable, so fn must leave at least one element in out.
void run(benchmark::State &state, int (*fn)(const dsp_vector *, dsp_vector *)) {
    Data &d = data();
    for (auto _ : state) {
        fn(&d.v, &d.out);
        benchmark::DoNotOptimize(d.out.data[0]);
    }
    state.SetItemsProcessed(state.iterations() * kPoints);
}

void BM_dsps_mean(benchmark::State &s) { run(s, dsps_mean); }
void BM_dsps_pop_var(benchmark::State &s) { run(s, dsps_pop_var); }
void BM_dsps_rms(benchmark::State &s) { run(s, dsps_rms); }
void BM_dsps_skew(benchmark::State &s) { run(s, dsps_skew); }
void BM_dsps_excess(benchmark::State &s) { run(s, dsps_excess); }
void BM_dsps_median(benchmark::State &s) { run(s, dsps_median); }
void BM_dsps_lin_regres2(benchmark::State &s) { run(s, dsps_lin_regres2); }

// Has its own loop because dsps_hist takes three more arguments than run() can pass.
void BM_dsps_hist(benchmark::State &state) {
    Data &d = data();
    for (auto _ : state) {
        dsps_hist(&d.v, &d.out, 0.0, 0.1, 200);
        benchmark::DoNotOptimize(d.out.data[0]);
    }
    state.SetItemsProcessed(state.iterations() * kPoints);
}

// Peers: the textbook loops.
void BM_plain_mean(benchmark::State &state) {
    const double *x = data().v.data;
    for (auto _ : state) {
        double s = 0;
        for (int i = 0; i < kPoints; ++i) s += x[i];
        benchmark::DoNotOptimize(s / kPoints);
    }
    state.SetItemsProcessed(state.iterations() * kPoints);
}

// Divides by N, as a population variance does: samples 1 and 3 give mean 2, q = 2 and a result of
// 1.
void BM_plain_two_pass_var(benchmark::State &state) {
    const double *x = data().v.data;
    for (auto _ : state) {
        double s = 0;
        for (int i = 0; i < kPoints; ++i) s += x[i];
        const double mean = s / kPoints;
        double q = 0;
        for (int i = 0; i < kPoints; ++i) q += (x[i] - mean) * (x[i] - mean);
        benchmark::DoNotOptimize(q / kPoints);
    }
    state.SetItemsProcessed(state.iterations() * kPoints);
}

void BM_plain_rms(benchmark::State &state) {
    const double *x = data().v.data;
    for (auto _ : state) {
        double q = 0;
        for (int i = 0; i < kPoints; ++i) q += x[i] * x[i];
        benchmark::DoNotOptimize(std::sqrt(q / kPoints));
    }
    state.SetItemsProcessed(state.iterations() * kPoints);
}

void BM_plain_sort_median(benchmark::State &state) {
    const double *x = data().v.data;
    std::vector<double> copy(kPoints);
    for (auto _ : state) {
        // Sorting reorders its input, so each iteration starts from a fresh copy; otherwise later
        // rounds would sort sorted data. The copy is part of the measured time.
        std::memcpy(copy.data(), x, kPoints * sizeof(double));
        std::sort(copy.begin(), copy.end());
        // With 1048576 samples these are elements 524287 and 524288.
        benchmark::DoNotOptimize((copy[kPoints / 2 - 1] + copy[kPoints / 2]) / 2);
    }
    state.SetItemsProcessed(state.iterations() * kPoints);
}

}  // namespace

// Registration order is run order, so each plain loop is reported just before its library
// counterpart.
BENCHMARK(BM_plain_mean)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_dsps_mean)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_plain_two_pass_var)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_dsps_pop_var)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_plain_rms)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_dsps_rms)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_dsps_skew)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_dsps_excess)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_plain_sort_median)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_dsps_median)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_dsps_hist)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_dsps_lin_regres2)->Unit(benchmark::kMicrosecond);

BENCHMARK_MAIN();
