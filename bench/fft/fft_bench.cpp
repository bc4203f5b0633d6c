// Times our FFTs against FFTW3 (FFTW_MEASURE, plan time excluded) and the
// KissFFT C++ template in double, one core, in the same run, and prints the
// median time per transform and the ratio to FFTW per size.
//
// Every timed call gets a fresh copy of the input outside the timed interval:
// repeating an in-place forward transform (ours divides by N) on its own
// output would sink the data into denormals. Each contender's result is also
// checked against FFTW's, so that a fast but wrong result shows.
//
// Build and run (pin it to one core; the argument is the seconds of timed
// calls per contender and size, default 0.15):
//   cmake -S . -B build/bench -DCMAKE_BUILD_TYPE=Release -DRFMEAS_BENCH=ON &&
//   cmake --build build/bench -j4 --target bench_fft &&
//   taskset -c 2 build/bench/bench/fft/bench_fft 0.3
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
#include "fft_kernels.h"

namespace fk = dsp::detail::fft;
using cpx = std::complex<double>;
using Clock = std::chrono::steady_clock;

namespace {

double g_budget = 0.15;  // seconds of timed calls per contender and size

// One contender: refresh() runs before each timed call of run(), outside the
// timed interval.
struct Timed {
    std::function<void()> refresh;
    std::function<void()> run;
};

// Median nanoseconds per call of each contender. The contenders take turns in
// short batches so that a change of load on the machine hits all of them.
std::vector<double> time_all(const std::vector<Timed> &cs) {
    std::vector<std::vector<double>> samples(cs.size());
    for (const Timed &c : cs)
        for (int i = 0; i < 3; ++i) {  // warm caches and tables
            c.refresh();
            c.run();
        }
    double spent = 0;
    const double budget = g_budget * 1e9 * static_cast<double>(cs.size());
    while (spent < budget || samples[0].size() < 31) {
        for (std::size_t k = 0; k < cs.size(); ++k) {
            for (int b = 0; b < 8; ++b) {
                cs[k].refresh();
                const auto t0 = Clock::now();
                cs[k].run();
                const auto t1 = Clock::now();
                const double ns = std::chrono::duration<double, std::nano>(t1 - t0).count();
                samples[k].push_back(ns);
                spent += ns;
            }
        }
        if (samples[0].size() > 400000) break;
    }
    std::vector<double> med;
    for (auto &s : samples) {
        std::nth_element(s.begin(), s.begin() + s.size() / 2, s.end());
        med.push_back(s[s.size() / 2]);
    }
    return med;
}

std::vector<double> random_input(std::size_t doubles, unsigned seed) {
    std::mt19937 gen(seed);
    std::uniform_real_distribution<double> d(-1.0, 1.0);
    std::vector<double> r(doubles);
    for (auto &x : r) x = d(gen);
    return r;
}

// Largest |a - b| over the first n complex values, relative to max |b|.
double rel_error(const double *a, const double *b, std::size_t n) {
    double err = 0, mag = 0;
    for (std::size_t i = 0; i < 2 * n; ++i) {
        err = std::max(err, std::fabs(a[i] - b[i]));
        mag = std::max(mag, std::fabs(b[i]));
    }
    return mag > 0 ? err / mag : err;
}

struct Row {
    std::string name;
    double ns;
    double err;  // against FFTW; negative for FFTW itself
};

void print_rows(const char *title, int n, const std::vector<Row> &rows, double fftw_ns) {
    std::printf("%-8s N=%-6d\n", title, n);
    for (const Row &r : rows) {
        char err[32];
        if (r.err < 0)
            std::snprintf(err, sizeof err, "%s", "reference");
        else
            std::snprintf(err, sizeof err, "%.1e%s", r.err, r.err > 1e-12 ? "  WRONG" : "");
        std::printf("    %-22s %12.1f ns   x%6.2f of FFTW   err %s\n", r.name.c_str(), r.ns, r.ns / fftw_ns,
                    err);
    }
}

// ------------------------------------------------------------------ complex FFT

struct Summary {
    int n;
    double ours, scalar, sse2, cf, fftw, kiss, rfft, fftw_r2c, kiss_r;
};

Summary bench_complex(int n) {
    Summary s{};
    s.n = n;
    const std::size_t un = static_cast<std::size_t>(n);
    const auto input = random_input(2 * un, 1u + n);
    const std::size_t cbytes = 2 * un * sizeof(double), rbytes = un * sizeof(double);

    auto *fw = static_cast<fftw_complex *>(fftw_malloc(sizeof(fftw_complex) * un));
    fftw_plan plan = fftw_plan_dft_1d(n, fw, fw, FFTW_FORWARD, FFTW_MEASURE);
    auto *rin = static_cast<double *>(fftw_malloc(sizeof(double) * un));
    auto *rout = static_cast<fftw_complex *>(fftw_malloc(sizeof(fftw_complex) * (un / 2 + 1)));
    fftw_plan rplan = fftw_plan_dft_r2c_1d(n, rin, rout, FFTW_MEASURE);

    dsp_vector v;
    dsp_init(&v);
    v.points = n;
    v.complex = 1;
    dsp_alloc(&v);
    kissfft<double> kf(un, false), kr(un / 2, false);
    std::vector<cpx> kin(un), kout(un), krout(un / 2 + 1);
    std::vector<double> krin(un);

    auto ours_with = [&](fk::Path p) {
        return Timed{[&, p] {
                         fk::force_path(p);
                         v.points = n;
                         v.complex = 1;
                         std::memcpy(v.data, input.data(), cbytes);
                     },
                     [&] { dspi_fft(&v, 0); }};
    };
    const bool has_avx2 = fk::path_supported(fk::Path::Avx2);
    std::vector<Timed> cs = {
        {[&] { std::memcpy(fw, input.data(), cbytes); }, [&] { fftw_execute(plan); }},
        ours_with(has_avx2 ? fk::Path::Avx2 : fk::Path::Sse2),
        ours_with(fk::Path::Sse2),
        ours_with(fk::Path::Scalar),
        // The same memory as dspi_fft's, so only the wrapper differs
        // (results depend on the data's alignment).
        {[&] {
             fk::auto_path();
             std::memcpy(v.data, input.data(), cbytes);
         },
         [&] { cf_dspi_fft(v.data, n, 1, 0); }},
        {[&] { std::memcpy(static_cast<void *>(kin.data()), input.data(), cbytes); },
         [&] { kf.transform(kin.data(), kout.data()); }},
        {[&] { std::memcpy(rin, input.data(), rbytes); }, [&] { fftw_execute(rplan); }},
        {[&] {
             v.points = n;
             v.complex = 0;
             std::memcpy(v.data, input.data(), rbytes);
         },
         [&] { dspi_rfft(&v); }},
        {[&] { std::memcpy(krin.data(), input.data(), rbytes); },
         [&] { kr.transform_real(krin.data(), krout.data()); }},
    };
    const auto t = time_all(cs);
    fk::auto_path();
    s.fftw = t[0];
    s.ours = t[1];
    s.sse2 = t[2];
    s.scalar = t[3];
    s.cf = t[4];
    s.kiss = t[5];
    s.fftw_r2c = t[6];
    s.rfft = t[7];
    s.kiss_r = t[8];

    // Results, each against FFTW's (ours divide by N).
    cs[0].refresh();
    cs[0].run();
    std::vector<double> ref(reinterpret_cast<double *>(fw), reinterpret_cast<double *>(fw) + 2 * un);
    for (auto &x : ref) x /= n;
    std::vector<Row> rows;
    rows.push_back({"FFTW_MEASURE", s.fftw, -1});
    const char *names[] = {has_avx2 ? "dspi_fft AVX2+FMA" : "dspi_fft SSE2", "dspi_fft SSE2",
                           "dspi_fft scalar"};
    for (int k = 1; k <= 3; ++k) {
        cs[k].refresh();
        cs[k].run();
        rows.push_back({names[k - 1], t[k], rel_error(v.data, ref.data(), un)});
    }
    fk::auto_path();
    cs[4].refresh();
    cs[4].run();
    rows.push_back({"cf_dspi_fft", s.cf, rel_error(v.data, ref.data(), un)});
    cs[5].refresh();
    cs[5].run();
    for (auto &x : kout) x /= n;
    rows.push_back(
        {"KissFFT<double>", s.kiss, rel_error(reinterpret_cast<double *>(kout.data()), ref.data(), un)});
    print_rows("complex", n, rows, s.fftw);

    rows.clear();
    cs[6].refresh();
    cs[6].run();
    std::vector<double> rref(reinterpret_cast<double *>(rout),
                             reinterpret_cast<double *>(rout) + 2 * (un / 2 + 1));
    for (auto &x : rref) x /= n;
    rows.push_back({"FFTW r2c", s.fftw_r2c, -1});
    cs[7].refresh();
    cs[7].run();
    rows.push_back({"dspi_rfft", s.rfft, rel_error(v.data, rref.data(), un / 2 + 1)});
    cs[8].refresh();
    cs[8].run();
    // KissFFT packs bin N/2 into the imaginary part of bin 0.
    krout[un / 2] = cpx(krout[0].imag(), 0.0);
    krout[0] = cpx(krout[0].real(), 0.0);
    for (auto &x : krout) x /= n;
    rows.push_back({"KissFFT transform_real", s.kiss_r,
                    rel_error(reinterpret_cast<double *>(krout.data()), rref.data(), un / 2 + 1)});
    print_rows("real", n, rows, s.fftw_r2c);
    std::printf("    dspi_rfft / dspi_fft = %.2f\n\n", s.rfft / s.ours);

    fftw_destroy_plan(plan);
    fftw_destroy_plan(rplan);
    fftw_free(fw);
    fftw_free(rin);
    fftw_free(rout);
    dsp_destroy(&v);
    return s;
}

// ------------------------------------------------------------------ chirp-z DFT

struct DftSummary {
    int n, m;
    double ours, fftw, kiss, two_fft_m;
};

DftSummary bench_dft(int n) {
    DftSummary s{};
    s.n = n;
    s.m = 1;
    while (s.m < 2 * n - 2) s.m *= 2;
    const std::size_t un = static_cast<std::size_t>(n), um = static_cast<std::size_t>(s.m);
    const auto input = random_input(2 * un, 7u + n);
    const auto minput = random_input(2 * um, 3);
    const std::size_t cbytes = 2 * un * sizeof(double);

    auto *fw = static_cast<fftw_complex *>(fftw_malloc(sizeof(fftw_complex) * un));
    fftw_plan plan = fftw_plan_dft_1d(n, fw, fw, FFTW_FORWARD, FFTW_MEASURE);
    dsp_vector v, w;
    dsp_init(&v);
    dsp_init(&w);
    v.points = s.m;  // room for the padded length
    v.complex = 1;
    dsp_alloc(&v);
    w.points = s.m;
    w.complex = 1;
    dsp_alloc(&w);
    kissfft<double> kf(un, false);
    std::vector<cpx> kin(un), kout(un);

    std::vector<Timed> cs = {
        {[&] { std::memcpy(fw, input.data(), cbytes); }, [&] { fftw_execute(plan); }},
        {[&] {
             v.points = n;
             v.complex = 1;
             std::memcpy(v.data, input.data(), cbytes);
         },
         [&] { dspi_dft(&v, 0); }},
        {[&] { std::memcpy(static_cast<void *>(kin.data()), input.data(), cbytes); },
         [&] { kf.transform(kin.data(), kout.data()); }},
        {[&] {
             w.points = s.m;
             w.complex = 1;
             std::memcpy(w.data, minput.data(), 2 * um * sizeof(double));
         },
         [&] { dspi_fft(&w, 0); }},
    };
    const auto t = time_all(cs);
    s.fftw = t[0];
    s.ours = t[1];
    s.kiss = t[2];
    s.two_fft_m = 2 * t[3];

    cs[0].refresh();
    cs[0].run();
    std::vector<double> ref(reinterpret_cast<double *>(fw), reinterpret_cast<double *>(fw) + 2 * un);
    for (auto &x : ref) x /= n;
    std::vector<Row> rows;
    rows.push_back({"FFTW_MEASURE", s.fftw, -1});
    cs[1].refresh();
    cs[1].run();
    rows.push_back({"dspi_dft", s.ours, rel_error(v.data, ref.data(), un)});
    cs[2].refresh();
    cs[2].run();
    for (auto &x : kout) x /= n;
    rows.push_back(
        {"KissFFT<double>", s.kiss, rel_error(reinterpret_cast<double *>(kout.data()), ref.data(), un)});
    print_rows("dft", n, rows, s.fftw);
    std::printf("    dspi_dft / (2 x dspi_fft of M=%d) = %.2f\n\n", s.m, s.ours / s.two_fft_m);

    fftw_destroy_plan(plan);
    fftw_free(fw);
    dsp_destroy(&v);
    dsp_destroy(&w);
    return s;
}

}  // namespace

int main(int argc, char **argv) {
    if (argc > 1) g_budget = std::atof(argv[1]);
    if (!(g_budget > 0)) g_budget = 0.15;

    std::vector<Summary> sums;
    for (int n = 256; n <= 65536; n *= 2) sums.push_back(bench_complex(n));
    std::vector<DftSummary> dsums;
    for (int n : {1000, 3000, 10000}) dsums.push_back(bench_dft(n));

    std::printf("Summary: median ns per transform and ratio to FFTW (lower is better)\n\n");
    std::printf(
        "| N | FFTW ns | dspi_fft ns | /FFTW | scalar /FFTW | SSE2 /FFTW | KissFFT /FFTW | cf_dspi_fft "
        "/dspi_fft |"
        " FFTW r2c ns | dspi_rfft ns | /FFTW r2c | rfft/fft |\n");
    std::printf("|---|---|---|---|---|---|---|---|---|---|---|---|\n");
    for (const Summary &s : sums) {
        std::printf("| %d | %.0f | %.0f | %.2f | %.2f | %.2f | %.2f | %.3f | %.0f | %.0f | %.2f | %.2f |\n",
                    s.n, s.fftw, s.ours, s.ours / s.fftw, s.scalar / s.fftw, s.sse2 / s.fftw, s.kiss / s.fftw,
                    s.cf / s.ours, s.fftw_r2c, s.rfft, s.rfft / s.fftw_r2c, s.rfft / s.ours);
    }
    std::printf("\n| N | M | FFTW ns | dspi_dft ns | /FFTW | KissFFT /FFTW | dspi_dft / 2 FFT(M) |\n");
    std::printf("|---|---|---|---|---|---|---|\n");
    for (const DftSummary &s : dsums) {
        std::printf("| %d | %d | %.0f | %.0f | %.2f | %.2f | %.2f |\n", s.n, s.m, s.fftw, s.ours,
                    s.ours / s.fftw, s.kiss / s.fftw, s.ours / s.two_fft_m);
    }
    return 0;
}
