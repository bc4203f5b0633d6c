// Network-analyzer correction: ns per point of the four correction exports
// next to straightforward closed-form std::complex<double> code (2x2 inverse
// by the adjugate, 3x3 solve by Cramer's rule), measured in the same run.
// Ends with a table of both and their ratio (medians when run with
// --benchmark_repetitions).
#include <benchmark/benchmark.h>

#include <cmath>
#include <complex>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "dsp/netcorr.h"
#include "run_table.h"

namespace {

using C = std::complex<double>;
using Arr = std::vector<C>;

// The standard guarantees that an array of std::complex<double> can be read as doubles, real then
// imaginary, so element i sits at 2i and 2i+1. The pointer is valid only until the vector
// reallocates.
double *p(Arr &a) { return reinterpret_cast<double *>(a.data()); }

// Draws from a square of half-side r around centre, not a disc. With r = 0.3 and centre 1 the real
// part stays within 0.7 to 1.3, so no value comes near zero.
Arr random_array(std::mt19937 &rng, int n, double r, C centre = 0.0) {
    std::uniform_real_distribution<double> u(-1.0, 1.0);
    Arr a(static_cast<std::size_t>(n));
    for (auto &z : a) z = centre + C(r * u(rng), r * u(rng));
    return a;
}

// Inputs and output buffers for all the kernels. The fixed seed makes two objects of the same size
// identical, which peers_agree() relies on. The arrays share one generator, so reordering the
// fills changes the values of those drawn later.
struct Data {
    int n;
    Arr t11, t12, t21, t22, m11, m12, m21, m22, o11, o12, o21, o22;
    Arr s11, s12, s21, s22, c11, c12, c21, c22;
    Arr ka, kb, kc, sa, sb, sc;
    explicit Data(int points) : n(points) {
        std::mt19937 rng(1);
        for (Arr *a : {&t11, &t12, &t21, &t22}) *a = random_array(rng, n, 0.3, 1.0);
        // Small values keep the 2x2 matrix in closed_2port well away from singular: its diagonal
        // stays within about 0.22 of 1 and the product of its off-diagonal terms below about 0.05.
        for (Arr *a : {&m11, &m12, &m21, &m22}) *a = random_array(rng, n, 0.1);
        for (Arr *a : {&o11, &o12, &o21, &o22}) *a = random_array(rng, n, 0.05);
        for (Arr *a : {&s11, &s12, &s21, &s22}) *a = random_array(rng, n, 0.7);
        // Outputs get their full size here because the kernels write through raw pointers and
        // cannot grow a vector.
        for (Arr *a : {&c11, &c12, &c21, &c22}) *a = Arr(static_cast<std::size_t>(n));
        ka = random_array(rng, n, 0.1, 1.0);
        kb = random_array(rng, n, 0.1, -1.0);
        kc = random_array(rng, n, 0.05);
        sa = random_array(rng, n, 0.5);
        sb = random_array(rng, n, 0.5);
        sc = random_array(rng, n, 0.5);
    }
};

// Closed-form peers.

void closed_1port(const C *d, const C *s, const C *r, const C *m, C *out, int n) {
    for (int i = 0; i < n; ++i) {
        const C e = m[i] - d[i];
        out[i] = e / (e * s[i] + r[i]);
    }
}

// The quotient e / v is the same one-port correction as in closed_1port. The corrected
// transmission is needed first, because its square times m21 is then subtracted from that
// quotient.
void closed_enhanced(const Data &x, C *c11, C *c21) {
    for (int i = 0; i < x.n; ++i) {
        const C e = x.s11[i] - x.o11[i];
        const C v = x.t11[i] + x.m11[i] * e;
        const C s21 = x.t11[i] * x.s21[i] / (v * x.t21[i]);
        c21[i] = s21;
        c11[i] = e / v - x.m21[i] * s21 * s21;
    }
}

// Expands along the first row.
C det3(const C a[3][3]) {
    return a[0][0] * (a[1][1] * a[2][2] - a[1][2] * a[2][1]) -
           a[0][1] * (a[1][0] * a[2][2] - a[1][2] * a[2][0]) +
           a[0][2] * (a[1][0] * a[2][1] - a[1][1] * a[2][0]);
}

// On entry a, b and c hold three readings m taken with known values g; on return they hold the
// three terms. Each reading gives one linear equation, x0*g + x1 - x2*g*m = m.
void closed_terms(const C *ka, const C *kb, const C *kc, C *a, C *b, C *c, int n) {
    for (int i = 0; i < n; ++i) {
        const C g[3] = {ka[i], kb[i], kc[i]};
        // The readings are copied out because a[i], b[i] and c[i] are overwritten below.
        const C m[3] = {a[i], b[i], c[i]};
        C mat[3][3];
        for (int k = 0; k < 3; ++k) {
            mat[k][0] = g[k];
            mat[k][1] = 1.0;
            mat[k][2] = -g[k] * m[k];
        }
        // Must not be zero. For g = 1, -1, 0 it reduces to a - b, so the first two readings have
        // to differ.
        const C det = det3(mat);
        C x[3];
        for (int col = 0; col < 3; ++col) {
            // Cramer's rule: unknown col is the determinant with that column replaced by the
            // readings, over det.
            C mc[3][3];
            for (int r = 0; r < 3; ++r)
                for (int k = 0; k < 3; ++k) mc[r][k] = k == col ? m[r] : mat[r][k];
            x[col] = det3(mc) / det;
        }
        // Turns the unknowns into the terms closed_1port takes as d, s and r. With g = 1, -1, 0
        // and readings 0.5, -0.5, 0 the unknowns are 0.5, 0, 0, giving a = 0, b = 0, c = 0.5.
        a[i] = x[1];
        b[i] = -x[2];
        c[i] = x[0] - x[1] * x[2];
    }
}

// Normalises each reading to N = (s - o) / t, forms D = I + N*M element by element, and returns N
// times the inverse of D. The order of that matrix product matters. With every m zero, D is the
// identity and the result is N itself.
void closed_2port(const Data &x, C *c11, C *c12, C *c21, C *c22) {
    for (int i = 0; i < x.n; ++i) {
        const C n11 = (x.s11[i] - x.o11[i]) / x.t11[i];
        const C n12 = (x.s12[i] - x.o12[i]) / x.t12[i];
        const C n21 = (x.s21[i] - x.o21[i]) / x.t21[i];
        const C n22 = (x.s22[i] - x.o22[i]) / x.t22[i];
        const C d11 = 1.0 + n11 * x.m11[i], d12 = n12 * x.m12[i];
        const C d21 = n21 * x.m21[i], d22 = 1.0 + n22 * x.m22[i];
        // One complex division here serves all four elements of the inverse.
        const C inv_det = 1.0 / (d11 * d22 - d12 * d21);
        const C i11 = d22 * inv_det, i12 = -d12 * inv_det, i21 = -d21 * inv_det, i22 = d11 * inv_det;
        c11[i] = n11 * i11 + n12 * i21;
        c12[i] = n11 * i12 + n12 * i22;
        c21[i] = n21 * i11 + n22 * i21;
        c22[i] = n21 * i12 + n22 * i22;
    }
}

constexpr int kPoints = 1001;

void set_rate(benchmark::State &state, int n) {
    // The rate is points times iterations over time, and inverting it gives seconds per point,
    // despite the counter's name. A pass of 10.01 us over 1001 points stores 1e-8, which Table()
    // scales to 10 ns.
    state.counters["ns_per_point"] = benchmark::Counter(
        static_cast<double>(n), benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

void BM_Correct1Port_lib(benchmark::State &state) {
    // Built outside the loop so that generating the data is not timed.
    Data x(kPoints);
    for (auto _ : state) {
        Correct1Port(p(x.o11), p(x.m11), p(x.t11), p(x.s11), p(x.c11), 0, x.n);
        benchmark::DoNotOptimize(x.c11.data());
        benchmark::ClobberMemory();
    }
    set_rate(state, x.n);
}
void BM_Correct1Port_closed(benchmark::State &state) {
    Data x(kPoints);
    for (auto _ : state) {
        closed_1port(x.o11.data(), x.m11.data(), x.t11.data(), x.s11.data(), x.c11.data(), x.n);
        // Together with ClobberMemory this makes the results count as used; otherwise the compiler
        // could drop the inlined closed-form loop.
        benchmark::DoNotOptimize(x.c11.data());
        benchmark::ClobberMemory();
    }
    set_rate(state, x.n);
}

void BM_ApplyEnhancedResponse_lib(benchmark::State &state) {
    Data x(kPoints);
    for (auto _ : state) {
        ApplyEnhancedResponse(p(x.o11), p(x.m11), p(x.t11), p(x.m21), p(x.t21), p(x.s11), p(x.s21), p(x.c11),
                              p(x.c21), 0, x.n, 1);
        benchmark::DoNotOptimize(x.c11.data());
        benchmark::ClobberMemory();
    }
    set_rate(state, x.n);
}
void BM_ApplyEnhancedResponse_closed(benchmark::State &state) {
    Data x(kPoints);
    for (auto _ : state) {
        closed_enhanced(x, x.c11.data(), x.c21.data());
        benchmark::DoNotOptimize(x.c11.data());
        benchmark::ClobberMemory();
    }
    set_rate(state, x.n);
}

// The solve overwrites its inputs: each pass restores them first (the same
// copying in both peers).
void BM_Compute1PortTerms_lib(benchmark::State &state) {
    Data x(kPoints);
    // Empty until the first pass; later assignments of the same size reuse the storage. The
    // copying is inside the timed loop, which pulls the ratio of the two peers somewhat towards 1.
    Arr a, b, c;
    for (auto _ : state) {
        a = x.sa;
        b = x.sb;
        c = x.sc;
        Compute1PortTerms(p(a), p(b), p(c), p(x.ka), p(x.kb), p(x.kc), 0, x.n);
        benchmark::DoNotOptimize(a.data());
        benchmark::ClobberMemory();
    }
    set_rate(state, x.n);
}
void BM_Compute1PortTerms_closed(benchmark::State &state) {
    Data x(kPoints);
    Arr a, b, c;
    for (auto _ : state) {
        a = x.sa;
        b = x.sb;
        c = x.sc;
        closed_terms(x.ka.data(), x.kb.data(), x.kc.data(), a.data(), b.data(), c.data(), x.n);
        benchmark::DoNotOptimize(a.data());
        benchmark::ClobberMemory();
    }
    set_rate(state, x.n);
}

void BM_Correct2Port_lib(benchmark::State &state) {
    Data x(kPoints);
    for (auto _ : state) {
        // The order here is t, m, o, s, c, each as 11, 12, 21, 22, whereas the one-port calls
        // start with o, m, t.
        Correct2Port(p(x.t11), p(x.t12), p(x.t21), p(x.t22), p(x.m11), p(x.m12), p(x.m21), p(x.m22), p(x.o11),
                     p(x.o12), p(x.o21), p(x.o22), p(x.s11), p(x.s12), p(x.s21), p(x.s22), p(x.c11), p(x.c12),
                     p(x.c21), p(x.c22), 0, x.n);
        benchmark::DoNotOptimize(x.c11.data());
        benchmark::ClobberMemory();
    }
    set_rate(state, x.n);
}
void BM_Correct2Port_closed(benchmark::State &state) {
    Data x(kPoints);
    for (auto _ : state) {
        closed_2port(x, x.c11.data(), x.c12.data(), x.c21.data(), x.c22.data());
        benchmark::DoNotOptimize(x.c11.data());
        benchmark::ClobberMemory();
    }
    set_rate(state, x.n);
}

// Table() rebuilds these names from strings, so a renamed function needs the same change in its
// list.
BENCHMARK(BM_Correct1Port_lib);
BENCHMARK(BM_Correct1Port_closed);
BENCHMARK(BM_ApplyEnhancedResponse_lib);
BENCHMARK(BM_ApplyEnhancedResponse_closed);
BENCHMARK(BM_Compute1PortTerms_lib);
BENCHMARK(BM_Compute1PortTerms_closed);
BENCHMARK(BM_Correct2Port_lib);
BENCHMARK(BM_Correct2Port_closed);

// Both peers must compute the same thing, or the comparison means nothing.
bool peers_agree() {
    // Separate objects with equal contents, so that the in-place solves below each start from the
    // same untouched readings.
    Data x(kPoints), y(kPoints);
    Correct2Port(p(x.t11), p(x.t12), p(x.t21), p(x.t22), p(x.m11), p(x.m12), p(x.m21), p(x.m22), p(x.o11),
                 p(x.o12), p(x.o21), p(x.o22), p(x.s11), p(x.s12), p(x.s21), p(x.s22), p(x.c11), p(x.c12),
                 p(x.c21), p(x.c22), 0, x.n);
    closed_2port(y, y.c11.data(), y.c12.data(), y.c21.data(), y.c22.data());
    Compute1PortTerms(p(x.sa), p(x.sb), p(x.sc), p(x.ka), p(x.kb), p(x.kc), 0, x.n);
    closed_terms(y.ka.data(), y.kb.data(), y.kc.data(), y.sa.data(), y.sb.data(), y.sc.data(), y.n);
    double worst = 0.0;
    for (int i = 0; i < x.n; ++i)
        for (auto [a, b] : {std::pair{&x.c11, &y.c11}, std::pair{&x.c12, &y.c12}, std::pair{&x.c21, &y.c21},
                            std::pair{&x.c22, &y.c22}, std::pair{&x.sa, &y.sa}, std::pair{&x.sb, &y.sb},
                            std::pair{&x.sc, &y.sc}})
            worst = std::fmax(worst, std::abs((*a)[i] - (*b)[i]));
    std::printf("largest difference library vs closed form: %.3g\n", worst);
    // The bound is on the absolute difference, not relative to the size of the values.
    return worst < 1e-9;
}

// The closing table of ns per point, library against closed form.
class TableReporter : public bench::RunTable {
public:
    void Table() const {
        std::printf("\n%-22s %12s %12s %8s   (%d points)\n", "export", "library ns", "closed ns", "ratio",
                    kPoints);
        for (const char *name :
             {"Correct1Port", "ApplyEnhancedResponse", "Compute1PortTerms", "Correct2Port"}) {
            const double lib = counter(std::string("BM_") + name + "_lib", "", "ns_per_point") * 1e9;
            const double ref = counter(std::string("BM_") + name + "_closed", "", "ns_per_point") * 1e9;
            // A zero on either side drops the row, which also keeps the ratio from dividing by
            // zero.
            if (lib == 0.0 || ref == 0.0) continue;
            // A ratio below 1 means the library is faster: 5 ns against 10 ns prints 0.50.
            std::printf("%-22s %12.2f %12.2f %8.2f\n", name, lib, ref, lib / ref);
        }
    }
};

}  // namespace

int main(int argc, char **argv) {
    // Removes the flags it recognises from argv, so whatever is left for the next check is an
    // error.
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    // Runs before any timing, so a mismatch ends the program with status 1 and no figures.
    if (!peers_agree()) {
        std::printf("library and closed form disagree\n");
        return 1;
    }
    TableReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    // Reads the counters through the reporter, so it has to follow the run.
    reporter.Table();
    benchmark::Shutdown();
    return 0;
}
