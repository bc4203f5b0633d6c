// Our FFTs against FFTW3 (FFTW_MEASURE, plan time excluded) and the KissFFT
// C++ template in double, one core, in the same run. The closing tables give
// each contender's time per transform and its ratio to FFTW (the median when
// run with --benchmark_repetitions).
//
// Every timed call gets a fresh copy of the input outside the timed interval
// (manual time): repeating an in-place forward transform (ours divides by N)
// on its own output would sink the data into denormals. Each contender's
// result is also checked against FFTW's, so that a fast but wrong result
// fails its benchmark.
//
// Build and run (pin it to one core):
//   cmake -S . -B build/bench -DCMAKE_BUILD_TYPE=Release -DRFMEAS_BENCH=ON &&
//   cmake --build build/bench -j4 --target bench_fft &&
//   taskset -c 2 build/bench/bench/fft/bench_fft --benchmark_repetitions=5
#include <benchmark/benchmark.h>
#include <fftw3.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <complex>
#include <cstdio>
#include <cstring>
#include <functional>
#include <kissfft.hh>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "dsp/fft.h"
#include "fft/fft_kernels.h"

namespace fk = dsp::detail::fft;
using cpx = std::complex<double>;
using Clock = std::chrono::steady_clock;

namespace {

const int kSizes[] = {64, 256, 1024, 4096, 16384, 65536};
const int kDftSizes[] = {1000, 3000, 10000};

std::vector<double> random_input(std::size_t doubles, unsigned seed) {
    std::mt19937 gen(seed);
    std::uniform_real_distribution<double> d(-1.0, 1.0);
    std::vector<double> r(doubles);
    for (auto &x : r) x = d(gen);
    return r;
}

// Largest |a - b| over the first `doubles` values, relative to max |b|.
double rel_error(const double *a, const double *b, std::size_t doubles) {
    double err = 0, mag = 0;
    for (std::size_t i = 0; i < doubles; ++i) {
        err = std::max(err, std::fabs(a[i] - b[i]));
        mag = std::max(mag, std::fabs(b[i]));
    }
    return mag > 0 ? err / mag : err;
}

// One contender on one input: refresh() restores the input before each
// timed call of run(); result() points at the output, scaled like ours
// (forward transforms divided by N), of `doubles` values.
struct Contender {
    std::function<void()> refresh, run;
    std::function<const double *()> result;
    std::size_t doubles = 0;
};

// Times calls of c with the clock around run() alone, then checks the last
// result against the reference (null for the reference itself).
void time_calls(benchmark::State &state, Contender &c, const std::vector<double> *ref) {
    for (int i = 0; i < 3; ++i) {  // warm caches and tables
        c.refresh();
        c.run();
    }
    for (auto _ : state) {
        c.refresh();
        const auto t0 = Clock::now();
        c.run();
        const auto t1 = Clock::now();
        state.SetIterationTime(std::chrono::duration<double>(t1 - t0).count());
    }
    if (ref) {
        c.refresh();
        c.run();
        const double err = rel_error(c.result(), ref->data(), c.doubles);
        state.counters["err"] = err;
        if (err > 1e-12) state.SkipWithError("result differs from FFTW's");
    }
}

// ------------------------------------------------------------------ inputs and references

// FFTW's forward transforms of one input, divided by n like ours.
struct Reference {
    std::vector<double> complex_out, real_out;
};

std::vector<double> fftw_forward(const std::vector<double> &in, int n) {
    const std::size_t un = static_cast<std::size_t>(n);
    auto *fw = static_cast<fftw_complex *>(fftw_malloc(sizeof(fftw_complex) * un));
    fftw_plan plan = fftw_plan_dft_1d(n, fw, fw, FFTW_FORWARD, FFTW_ESTIMATE);
    std::memcpy(fw, in.data(), 2 * un * sizeof(double));
    fftw_execute(plan);
    std::vector<double> r(reinterpret_cast<double *>(fw), reinterpret_cast<double *>(fw) + 2 * un);
    for (auto &x : r) x /= n;
    fftw_destroy_plan(plan);
    fftw_free(fw);
    return r;
}

std::vector<double> fftw_forward_real(const std::vector<double> &in, int n) {
    const std::size_t un = static_cast<std::size_t>(n);
    auto *rin = static_cast<double *>(fftw_malloc(sizeof(double) * un));
    auto *rout = static_cast<fftw_complex *>(fftw_malloc(sizeof(fftw_complex) * (un / 2 + 1)));
    fftw_plan plan = fftw_plan_dft_r2c_1d(n, rin, rout, FFTW_ESTIMATE);
    std::memcpy(rin, in.data(), un * sizeof(double));
    fftw_execute(plan);
    std::vector<double> r(reinterpret_cast<double *>(rout),
                          reinterpret_cast<double *>(rout) + 2 * (un / 2 + 1));
    for (auto &x : r) x /= n;
    fftw_destroy_plan(plan);
    fftw_free(rin);
    fftw_free(rout);
    return r;
}

// ------------------------------------------------------------------ contenders

// FFTW c2r of the half spectrum of a real input (the peer of dspi_irfft).
void bm_fftw_c2r(benchmark::State &state) {
    const int n = static_cast<int>(state.range(0));
    const std::size_t un = static_cast<std::size_t>(n);
    const auto spectrum = fftw_forward_real(random_input(un, 1u + n), n);
    auto *cbuf = static_cast<fftw_complex *>(fftw_malloc(sizeof(fftw_complex) * (un / 2 + 1)));
    auto *rbuf = static_cast<double *>(fftw_malloc(sizeof(double) * un));
    fftw_plan plan = fftw_plan_dft_c2r_1d(n, cbuf, rbuf, FFTW_MEASURE);
    Contender c;
    // c2r overwrites its input, so every call gets the spectrum afresh.
    c.refresh = [&] { std::memcpy(cbuf, spectrum.data(), spectrum.size() * sizeof(double)); };
    c.run = [&] { fftw_execute(plan); };
    time_calls(state, c, nullptr);
    fftw_destroy_plan(plan);
    fftw_free(cbuf);
    fftw_free(rbuf);
}

// FFTW in place, complex (real = false) or r2c of the first n values.
void bm_fftw(benchmark::State &state, bool real) {
    const int n = static_cast<int>(state.range(0));
    const std::size_t un = static_cast<std::size_t>(n);
    const auto input = random_input(2 * un, 1u + n);
    auto *cbuf = static_cast<fftw_complex *>(fftw_malloc(sizeof(fftw_complex) * (un + 1)));
    auto *rbuf = static_cast<double *>(fftw_malloc(sizeof(double) * un));
    fftw_plan plan = real ? fftw_plan_dft_r2c_1d(n, rbuf, cbuf, FFTW_MEASURE)
                          : fftw_plan_dft_1d(n, cbuf, cbuf, FFTW_FORWARD, FFTW_MEASURE);
    Contender c;
    if (real)
        c.refresh = [&] { std::memcpy(rbuf, input.data(), un * sizeof(double)); };
    else
        c.refresh = [&] { std::memcpy(cbuf, input.data(), 2 * un * sizeof(double)); };
    c.run = [&] { fftw_execute(plan); };
    time_calls(state, c, nullptr);
    fftw_destroy_plan(plan);
    fftw_free(cbuf);
    fftw_free(rbuf);
}

enum class Ours { Fft, FftSse2, FftScalar, CfFft, Rfft, Irfft, Dft };

void bm_ours(benchmark::State &state, Ours which) {
    const int n = static_cast<int>(state.range(0));
    const std::size_t un = static_cast<std::size_t>(n);
    const auto input = random_input(2 * un, 1u + n);
    const bool real = which == Ours::Rfft;
    // The inverse real transform takes the half spectrum of a real input and
    // must give that input back.
    const bool inverse_real = which == Ours::Irfft;
    const std::vector<double> real_input(input.begin(), input.begin() + n);
    const auto spectrum = inverse_real ? fftw_forward_real(real_input, n) : std::vector<double>{};
    const auto ref = inverse_real ? real_input : real ? fftw_forward_real(input, n) : fftw_forward(input, n);
    if (which == Ours::FftSse2 && !fk::force_path(fk::Path::Sse2)) {
        state.SkipWithError("no SSE2 path on this CPU");
        return;
    }
    if (which == Ours::FftScalar) fk::force_path(fk::Path::Scalar);

    dsp_vector v;
    dsp_init(&v);
    v.points = which == Ours::Dft ? 4 * n : n;  // room for the chirp-z padding
    v.complex = 1;
    dsp_alloc(&v);
    Contender c;
    c.refresh = [&] {
        if (inverse_real) {
            v.points = n / 2 + 1;
            v.complex = 1;
            std::memcpy(v.data, spectrum.data(), spectrum.size() * sizeof(double));
            return;
        }
        v.points = n;
        v.complex = real ? 0 : 1;
        std::memcpy(v.data, input.data(), (real ? 1 : 2) * un * sizeof(double));
    };
    switch (which) {
        case Ours::Fft:
        case Ours::FftSse2:
        case Ours::FftScalar:
            c.run = [&] { dspi_fft(&v, 0); };
            break;
        case Ours::CfFft:  // the same memory as dspi_fft's, so only the wrapper differs
            c.run = [&] { cf_dspi_fft(v.data, n, 1, 0); };
            break;
        case Ours::Rfft:
            c.run = [&] { dspi_rfft(&v); };
            break;
        case Ours::Irfft:
            c.run = [&] { dspi_irfft(&v); };
            break;
        case Ours::Dft:
            c.run = [&] { dspi_dft(&v, 0); };
            break;
    }
    c.result = [&] { return static_cast<const double *>(v.data); };
    c.doubles = ref.size();
    time_calls(state, c, &ref);
    fk::auto_path();
    dsp_destroy(&v);
}

void bm_kiss(benchmark::State &state, bool real) {
    const int n = static_cast<int>(state.range(0));
    const std::size_t un = static_cast<std::size_t>(n);
    const auto input = random_input(2 * un, 1u + n);
    const auto ref = real ? fftw_forward_real(input, n) : fftw_forward(input, n);
    kissfft<double> kf(real ? un / 2 : un, false);
    std::vector<cpx> kin(un), kout(un + 1);
    std::vector<double> krin(un), scaled;
    Contender c;
    if (real) {
        c.refresh = [&] { std::memcpy(krin.data(), input.data(), un * sizeof(double)); };
        c.run = [&] { kf.transform_real(krin.data(), kout.data()); };
    } else {
        c.refresh = [&] {
            std::memcpy(static_cast<void *>(kin.data()), input.data(), 2 * un * sizeof(double));
        };
        c.run = [&] { kf.transform(kin.data(), kout.data()); };
    }
    c.result = [&] {
        std::vector<cpx> out(kout.begin(), kout.begin() + static_cast<std::ptrdiff_t>(ref.size() / 2));
        if (real) {  // bin N/2 comes packed into the imaginary part of bin 0
            out[un / 2] = cpx(out[0].imag(), 0.0);
            out[0] = cpx(out[0].real(), 0.0);
        }
        scaled.clear();
        for (const cpx &z : out) {
            scaled.push_back(z.real() / n);
            scaled.push_back(z.imag() / n);
        }
        return static_cast<const double *>(scaled.data());
    };
    c.doubles = ref.size();
    time_calls(state, c, &ref);
}

// ------------------------------------------------------------------ the closing tables

// Console output plus tables of ns per transform and ratios to FFTW.
class TableReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run> &runs) override {
        ConsoleReporter::ReportRuns(runs);
        for (const Run &r : runs) {
            // With repetitions the median stands for the run (the machine is shared).
            const bool median = r.run_type == Run::RT_Aggregate && r.aggregate_name == "median";
            if (r.error_occurred || (r.run_type != Run::RT_Iteration && !median)) continue;
            const std::string name = r.run_name.function_name;
            const std::string arg = r.run_name.args;
            if (arg.empty() || r.iterations == 0) continue;
            ns_[name][std::stoi(arg)] = r.GetAdjustedRealTime() * unit_to_ns(r.time_unit);
        }
    }
    void Finalize() override {
        ConsoleReporter::Finalize();
        table("complex", kSizes, "complex/FFTW",
              {"complex/dspi_fft", "complex/dspi_fft_sse2", "complex/dspi_fft_scalar", "complex/cf_dspi_fft",
               "complex/KissFFT"});
        table("real", kSizes, "real/FFTW_r2c", {"real/dspi_rfft", "real/KissFFT_real"});
        table("inverse real", kSizes, "inverse/FFTW_c2r", {"inverse/dspi_irfft"});
        table("chirp-z DFT", kDftSizes, "dft/FFTW", {"dft/dspi_dft", "dft/KissFFT"});
    }

private:
    static double unit_to_ns(benchmark::TimeUnit u) {
        switch (u) {
            case benchmark::kNanosecond:
                return 1.0;
            case benchmark::kMicrosecond:
                return 1e3;
            case benchmark::kMillisecond:
                return 1e6;
            default:
                return 1e9;
        }
    }
    template <std::size_t K>
    void table(const char *title, const int (&sizes)[K], const std::string &peer,
               const std::vector<std::string> &names) {
        std::printf("\n%s: ns per transform and ratio to %s (lower is better)\n| N | %s ns |", title,
                    peer.c_str(), peer.c_str());
        for (const auto &n : names) std::printf(" %s ns | /FFTW |", n.c_str());
        std::printf("\n|---:|---:|");
        for (std::size_t i = 0; i < names.size(); ++i) std::printf("---:|---:|");
        std::printf("\n");
        for (int n : sizes) {
            const double p = ns_[peer][n];
            std::printf("| %d | %.0f |", n, p);
            for (const auto &name : names) {
                const double t = ns_[name][n];
                std::printf(" %.0f | %.2f |", t, p > 0 ? t / p : 0.0);
            }
            std::printf("\n");
        }
    }
    std::map<std::string, std::map<int, double>> ns_;
};

void add(const char *name, const int *sizes, std::size_t count, std::function<void(benchmark::State &)> fn) {
    auto *b = benchmark::RegisterBenchmark(name, [fn](benchmark::State &s) { fn(s); });
    for (std::size_t i = 0; i < count; ++i) b->Arg(sizes[i]);
    b->UseManualTime()->Unit(benchmark::kNanosecond);
}

}  // namespace

int main(int argc, char **argv) {
    benchmark::Initialize(&argc, argv);
    const std::size_t ns = std::size(kSizes), nd = std::size(kDftSizes);
    add("complex/FFTW", kSizes, ns, [](benchmark::State &s) { bm_fftw(s, false); });
    add("complex/dspi_fft", kSizes, ns, [](benchmark::State &s) { bm_ours(s, Ours::Fft); });
    add("complex/dspi_fft_sse2", kSizes, ns, [](benchmark::State &s) { bm_ours(s, Ours::FftSse2); });
    add("complex/dspi_fft_scalar", kSizes, ns, [](benchmark::State &s) { bm_ours(s, Ours::FftScalar); });
    add("complex/cf_dspi_fft", kSizes, ns, [](benchmark::State &s) { bm_ours(s, Ours::CfFft); });
    add("complex/KissFFT", kSizes, ns, [](benchmark::State &s) { bm_kiss(s, false); });
    add("real/FFTW_r2c", kSizes, ns, [](benchmark::State &s) { bm_fftw(s, true); });
    add("real/dspi_rfft", kSizes, ns, [](benchmark::State &s) { bm_ours(s, Ours::Rfft); });
    add("real/KissFFT_real", kSizes, ns, [](benchmark::State &s) { bm_kiss(s, true); });
    add("inverse/FFTW_c2r", kSizes, ns, [](benchmark::State &s) { bm_fftw_c2r(s); });
    add("inverse/dspi_irfft", kSizes, ns, [](benchmark::State &s) { bm_ours(s, Ours::Irfft); });
    add("dft/FFTW", kDftSizes, nd, [](benchmark::State &s) { bm_fftw(s, false); });
    add("dft/dspi_dft", kDftSizes, nd, [](benchmark::State &s) { bm_ours(s, Ours::Dft); });
    add("dft/KissFFT", kDftSizes, nd, [](benchmark::State &s) { bm_kiss(s, false); });
    TableReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    dsp_free_internal();
    return 0;
}
