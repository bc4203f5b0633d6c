// Our FFTs against FFTW3 (FFTW_MEASURE, plan time excluded) and the KissFFT
// C++ template in double, one core, in the same run.
//
// Every benchmark times one contender and its peer, FFTW's plan for the same
// transform, call by call in turn, so that a change of load on the machine
// hits both: the counters give the median ns per call of each (ns, FFTW_ns)
// and their ratio (x_FFTW, lower is better); the closing tables collect them.
// Every timed call gets a fresh copy of the input outside the timed interval
// (manual time): repeating an in-place forward transform (ours divides by N)
// on its own output would sink the data into denormals. The clock ticks in
// steps of some 10 ns here, so short transforms are timed as a batch of calls
// on separate copies (see batch_for): an iteration is one batch, and the
// counters are per call. Each contender's
// result is also checked against FFTW's, so that a fast but wrong result
// fails its benchmark.
//
// Build and run (pin it to one core):
//   cmake -S . -B build/bench -DCMAKE_BUILD_TYPE=Release -DRFMEAS_BENCH=ON &&
//   cmake --build build/bench -j4 --target bench_fft &&
//   taskset -c 2 build/bench/bench/fft/bench_fft
#include <benchmark/benchmark.h>
#include <fftw3.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <complex>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <kissfft.hh>
#include <random>
#include <string>
#include <vector>

#include "dsp/fft.h"
#include "fft/fft_kernels.h"
#include "run_table.h"

namespace fk = dsp::detail::fft;
using cpx = std::complex<double>;
using Clock = std::chrono::steady_clock;

namespace {

const int kSizes[] = {16, 32, 64, 128, 256, 1024, 4096, 16384, 65536};
const int kDftSizes[] = {1000, 3000, 10000};

// The transform a benchmark times: complex forward, real forward (half
// spectrum), inverse real (half spectrum back to the samples), or a complex
// forward transform of a length that is no power of two.
enum class Kind { Complex, Real, InverseReal, Dft };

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

double median(std::vector<double> &v) {
    if (v.empty()) return 0.0;
    std::nth_element(v.begin(), v.begin() + static_cast<std::ptrdiff_t>(v.size() / 2), v.end());
    return v[v.size() / 2];
}

// Calls timed together: enough for some 2 us of work at the short lengths.
int batch_for(int n) { return std::clamp(4096 / n, 1, 32); }

// One contender on one input, with batch slots of its own: refresh(i)
// restores the input of slot i before each timed call of run(i); result()
// points at the output of slot 0, scaled like ours (forward transforms
// divided by N).
struct Contender {
    std::function<void(int)> refresh, run;
    std::function<const double *()> result;
};

// ------------------------------------------------------------------ FFTW: peer and reference

// One FFTW plan of a kind and length on buffers of its own.
class Fftw {
public:
    Fftw(Kind kind, int n, unsigned flags, int batch = 1) : kind_(kind), n_(n) {
        const std::size_t un = static_cast<std::size_t>(n);
        for (int i = 0; i < batch; ++i) {
            cbufs_.push_back(static_cast<fftw_complex *>(fftw_malloc(sizeof(fftw_complex) * (un + 1))));
            rbufs_.push_back(static_cast<double *>(fftw_malloc(sizeof(double) * un)));
        }
        cbuf_ = cbufs_[0];
        rbuf_ = rbufs_[0];
        switch (kind) {
            case Kind::Complex:
            case Kind::Dft:
                plan_ = fftw_plan_dft_1d(n, cbuf_, cbuf_, FFTW_FORWARD, flags);
                break;
            case Kind::Real:
                plan_ = fftw_plan_dft_r2c_1d(n, rbuf_, cbuf_, flags);
                break;
            case Kind::InverseReal:
                plan_ = fftw_plan_dft_c2r_1d(n, cbuf_, rbuf_, flags);
                break;
        }
    }
    ~Fftw() {
        fftw_destroy_plan(plan_);
        for (auto *b : cbufs_) fftw_free(b);
        for (auto *b : rbufs_) fftw_free(b);
    }
    Fftw(const Fftw &) = delete;
    Fftw &operator=(const Fftw &) = delete;

    // Loads the input of slot i: complex points, real samples, or the half
    // spectrum.
    void load(const std::vector<double> &in, int i = 0) {
        if (kind_ == Kind::Real)
            std::memcpy(rbufs_[i], in.data(), static_cast<std::size_t>(n_) * sizeof(double));
        else
            std::memcpy(cbufs_[i], in.data(), in.size() * sizeof(double));
    }
    // Runs the plan on slot i (FFTW's new-array execution; the slots are
    // fftw_malloc'd like the planned buffers).
    void execute(int i = 0) {
        switch (kind_) {
            case Kind::Complex:
            case Kind::Dft:
                fftw_execute_dft(plan_, cbufs_[i], cbufs_[i]);
                break;
            case Kind::Real:
                fftw_execute_dft_r2c(plan_, rbufs_[i], cbufs_[i]);
                break;
            case Kind::InverseReal:
                fftw_execute_dft_c2r(plan_, cbufs_[i], rbufs_[i]);
                break;
        }
    }
    // The output scaled like ours: forward transforms divided by n.
    std::vector<double> output() const {
        const std::size_t un = static_cast<std::size_t>(n_);
        if (kind_ == Kind::InverseReal) return std::vector<double>(rbuf_, rbuf_ + un);
        const std::size_t doubles = kind_ == Kind::Real ? 2 * (un / 2 + 1) : 2 * un;
        const auto *d = reinterpret_cast<const double *>(cbuf_);
        std::vector<double> r(d, d + doubles);
        for (auto &x : r) x /= n_;
        return r;
    }

private:
    Kind kind_;
    int n_;
    std::vector<fftw_complex *> cbufs_;
    std::vector<double *> rbufs_;
    fftw_complex *cbuf_ = nullptr;  // slot 0, the planned buffers
    double *rbuf_ = nullptr;
    fftw_plan plan_ = nullptr;
};

// The input of a benchmark: complex points, real samples (the first n
// values), or for the inverse real transform the half spectrum of a real
// input.
std::vector<double> input_for(Kind kind, int n) {
    const std::size_t un = static_cast<std::size_t>(n);
    auto in = random_input(kind == Kind::Real || kind == Kind::InverseReal ? un : 2 * un, 1u + n);
    if (kind != Kind::InverseReal) return in;
    Fftw r2c(Kind::Real, n, FFTW_ESTIMATE);
    r2c.load(in);
    r2c.execute();
    return r2c.output();
}

// What a correct contender gives: FFTW's output, or for the inverse real
// transform the real input whose half spectrum went in.
std::vector<double> reference_for(Kind kind, int n, const std::vector<double> &input) {
    if (kind == Kind::InverseReal) return random_input(static_cast<std::size_t>(n), 1u + n);
    Fftw f(kind, n, FFTW_ESTIMATE);
    f.load(input);
    f.execute();
    return f.output();
}

// Times calls of c and of FFTW's plan in turn with the clock around the
// calls alone, then checks c's last result against the reference.
void time_against_fftw(benchmark::State &state, Kind kind, int n, const std::vector<double> &input,
                       Contender &c) {
    const auto ref = reference_for(kind, n, input);
    const int batch = batch_for(n);
    Fftw peer(kind, n, FFTW_MEASURE, batch);
    for (int r = 0; r < 3; ++r) {  // warm caches and tables
        for (int i = 0; i < batch; ++i) {
            c.refresh(i);
            c.run(i);
            peer.load(input, i);
            peer.execute(i);
        }
    }
    std::vector<double> mine, theirs;
    for (auto _ : state) {
        for (int i = 0; i < batch; ++i) c.refresh(i);
        const auto t0 = Clock::now();
        for (int i = 0; i < batch; ++i) c.run(i);
        const auto t1 = Clock::now();
        for (int i = 0; i < batch; ++i) peer.load(input, i);
        const auto p0 = Clock::now();
        for (int i = 0; i < batch; ++i) peer.execute(i);
        const auto p1 = Clock::now();
        state.SetIterationTime(std::chrono::duration<double>(t1 - t0).count());  // one batch
        mine.push_back(std::chrono::duration<double, std::nano>(t1 - t0).count() / batch);
        theirs.push_back(std::chrono::duration<double, std::nano>(p1 - p0).count() / batch);
    }
    const double ns = median(mine), fftw_ns = median(theirs);
    state.counters["ns"] = ns;
    state.counters["FFTW_ns"] = fftw_ns;
    state.counters["x_FFTW"] = fftw_ns > 0 ? ns / fftw_ns : 0.0;
    c.refresh(0);
    c.run(0);
    const double err = rel_error(c.result(), ref.data(), ref.size());
    state.counters["err"] = err;
    if (err > 1e-12) state.SkipWithError("result differs from FFTW's");
}

// ------------------------------------------------------------------ contenders

enum class Ours { Fft, FftAligned, FftAvx2, FftSse2, FftScalar, CfFft, Rfft, RfftAvx2, Irfft, Dft };

void bm_ours(benchmark::State &state, Kind kind, Ours which) {
    const int n = static_cast<int>(state.range(0));
    const auto input = input_for(kind, n);
    if (which == Ours::FftSse2 && !fk::force_path(fk::Path::Sse2)) {
        state.SkipWithError("no SSE2 path on this CPU");
        return;
    }
    if ((which == Ours::FftAvx2 || which == Ours::RfftAvx2) && !fk::force_path(fk::Path::Avx2)) {
        state.SkipWithError("no AVX2 path on this CPU");
        return;
    }
    if (which == Ours::FftScalar) fk::force_path(fk::Path::Scalar);

    // One vector per batch slot.
    std::vector<dsp_vector> vs(static_cast<std::size_t>(batch_for(n)));
    for (dsp_vector &v : vs) {
        dsp_init(&v);
        v.points = which == Ours::Dft ? 4 * n : n;  // room for the chirp-z padding
        v.complex = 1;
        dsp_alloc(&v);
    }
    // dsp_alloc's blocks start on a cache line; the aligned row lends the
    // vectors blocks of aligned_alloc instead, to check that it is the same.
    std::vector<double *> owned;
    std::vector<void *> aligned;
    if (which == Ours::FftAligned) {
        for (dsp_vector &v : vs) {
            owned.push_back(v.data);
            aligned.push_back(std::aligned_alloc(64, 2 * static_cast<std::size_t>(n) * sizeof(double)));
            v.data = static_cast<double *>(aligned.back());
        }
    }
    Contender c;
    c.refresh = [&](int i) {
        dsp_vector &v = vs[static_cast<std::size_t>(i)];
        v.points = kind == Kind::Real ? n : static_cast<int>(input.size() / 2);
        v.complex = kind == Kind::Real ? 0 : 1;
        std::memcpy(v.data, input.data(), input.size() * sizeof(double));
    };
    auto slot = [&](int i) { return &vs[static_cast<std::size_t>(i)]; };
    switch (which) {
        case Ours::Fft:
        case Ours::FftAligned:
        case Ours::FftAvx2:
        case Ours::FftSse2:
        case Ours::FftScalar:
            c.run = [&](int i) { dspi_fft(slot(i), 0); };
            break;
        case Ours::CfFft:  // the same memory as dspi_fft's, so only the wrapper differs
            c.run = [&](int i) { cf_dspi_fft(slot(i)->data, n, 1, 0); };
            break;
        case Ours::Rfft:
        case Ours::RfftAvx2:
            c.run = [&](int i) { dspi_rfft(slot(i)); };
            break;
        case Ours::Irfft:
            c.run = [&](int i) { dspi_irfft(slot(i)); };
            break;
        case Ours::Dft:
            c.run = [&](int i) { dspi_dft(slot(i), 0); };
            break;
    }
    c.result = [&] { return static_cast<const double *>(vs[0].data); };
    time_against_fftw(state, kind, n, input, c);
    fk::auto_path();
    for (std::size_t i = 0; i < owned.size(); ++i) {
        vs[i].data = owned[i];
        std::free(aligned[i]);
    }
    for (dsp_vector &v : vs) dsp_destroy(&v);
}

void bm_kiss(benchmark::State &state, Kind kind) {
    const int n = static_cast<int>(state.range(0));
    const std::size_t un = static_cast<std::size_t>(n);
    const bool real = kind == Kind::Real;
    const auto input = input_for(kind, n);
    kissfft<double> kf(real ? un / 2 : un, false);
    const auto batch = static_cast<std::size_t>(batch_for(n));
    std::vector<std::vector<cpx>> kin(batch, std::vector<cpx>(un));
    std::vector<std::vector<double>> krin(batch, std::vector<double>(un));
    std::vector<cpx> kout(un + 1);
    std::vector<double> scaled;
    Contender c;
    auto at = [](auto &v, int i) -> auto & { return v[static_cast<std::size_t>(i)]; };
    if (real) {
        c.refresh = [&](int i) { std::memcpy(at(krin, i).data(), input.data(), un * sizeof(double)); };
        c.run = [&](int i) { kf.transform_real(at(krin, i).data(), kout.data()); };
    } else {
        c.refresh = [&](int i) {
            std::memcpy(static_cast<void *>(at(kin, i).data()), input.data(), 2 * un * sizeof(double));
        };
        c.run = [&](int i) { kf.transform(at(kin, i).data(), kout.data()); };
    }
    c.result = [&] {
        const std::size_t bins = real ? un / 2 + 1 : un;
        std::vector<cpx> out(kout.begin(), kout.begin() + static_cast<std::ptrdiff_t>(bins));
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
    time_against_fftw(state, kind, n, input, c);
}

// ------------------------------------------------------------------ the closing tables

// The closing tables of the ns, FFTW_ns and x_FFTW counters.
class TableReporter : public bench::RunTable {
public:
    void Finalize() override {
        RunTable::Finalize();
        table("complex", kSizes,
              {"complex/dspi_fft", "complex/dspi_fft_aligned", "complex/dspi_fft_avx2",
               "complex/dspi_fft_sse2", "complex/dspi_fft_scalar", "complex/cf_dspi_fft", "complex/KissFFT"});
        table("real", kSizes, {"real/dspi_rfft", "real/dspi_rfft_avx2", "real/KissFFT_real"});
        table("inverse real", kSizes, {"inverse/dspi_irfft"});
        table("chirp-z DFT", kDftSizes, {"dft/dspi_dft", "dft/KissFFT"});
    }

private:
    template <std::size_t K>
    void table(const char *title, const int (&sizes)[K], const std::vector<std::string> &names) const {
        std::printf("\n%s: median ns per transform and ratio to FFTW timed in turn (lower is better)\n| N |",
                    title);
        for (const auto &n : names) std::printf(" %s ns | FFTW ns | x FFTW |", n.c_str());
        std::printf("\n|---:|");
        for (std::size_t i = 0; i < names.size(); ++i) std::printf("---:|---:|---:|");
        std::printf("\n");
        for (int n : sizes) {
            std::printf("| %d |", n);
            for (const auto &name : names)
                std::printf(" %.0f | %.0f | %.2f |", counter(name, n, "ns"), counter(name, n, "FFTW_ns"),
                            counter(name, n, "x_FFTW"));
            std::printf("\n");
        }
    }
};

template <std::size_t K>
void add(const char *name, const int (&sizes)[K], const std::function<void(benchmark::State &)> &fn) {
    auto *b = benchmark::RegisterBenchmark(name, [fn](benchmark::State &s) { fn(s); });
    for (int n : sizes) b->Arg(n);
    b->UseManualTime()->Unit(benchmark::kNanosecond);
}

}  // namespace

int main(int argc, char **argv) {
    benchmark::Initialize(&argc, argv);
    using S = benchmark::State;
    add("complex/dspi_fft", kSizes, [](S &s) { bm_ours(s, Kind::Complex, Ours::Fft); });
    add("complex/dspi_fft_aligned", kSizes, [](S &s) { bm_ours(s, Kind::Complex, Ours::FftAligned); });
    add("complex/dspi_fft_avx2", kSizes, [](S &s) { bm_ours(s, Kind::Complex, Ours::FftAvx2); });
    add("complex/dspi_fft_sse2", kSizes, [](S &s) { bm_ours(s, Kind::Complex, Ours::FftSse2); });
    add("complex/dspi_fft_scalar", kSizes, [](S &s) { bm_ours(s, Kind::Complex, Ours::FftScalar); });
    add("complex/cf_dspi_fft", kSizes, [](S &s) { bm_ours(s, Kind::Complex, Ours::CfFft); });
    add("complex/KissFFT", kSizes, [](S &s) { bm_kiss(s, Kind::Complex); });
    add("real/dspi_rfft", kSizes, [](S &s) { bm_ours(s, Kind::Real, Ours::Rfft); });
    add("real/dspi_rfft_avx2", kSizes, [](S &s) { bm_ours(s, Kind::Real, Ours::RfftAvx2); });
    add("real/KissFFT_real", kSizes, [](S &s) { bm_kiss(s, Kind::Real); });
    add("inverse/dspi_irfft", kSizes, [](S &s) { bm_ours(s, Kind::InverseReal, Ours::Irfft); });
    add("dft/dspi_dft", kDftSizes, [](S &s) { bm_ours(s, Kind::Dft, Ours::Dft); });
    add("dft/KissFFT", kDftSizes, [](S &s) { bm_kiss(s, Kind::Dft); });
    TableReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    dsp_free_internal();
    return 0;
}
