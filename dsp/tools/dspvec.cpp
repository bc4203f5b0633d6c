// dspvec: generate DSP vectors and print their summary.
#include <CLI/CLI.hpp>

#include <cmath>
#include <cstdio>
#include <string>

#include "dsp/zudivi.h"

namespace {

struct GenOptions {
    std::string kind = "tone";
    int points = 1024;
    double delta = 1.0;
    double frequency = 0.0625;  // cycles per sample
    double amplitude = 1.0;
    bool complex = false;
};

// Fills v with the requested test signal.
int generate(const GenOptions &o, dsp_vector *v) {
    v->points = o.points;
    v->complex = o.complex ? 1 : 0;
    v->delta = o.delta;
    if (dsp_alloc(v) != 0) return -1;
    const double two_pi = 6.283185307179586;
    for (int i = 0; i < o.points; ++i) {
        double re = 0.0;
        double im = 0.0;
        if (o.kind == "tone") {
            re = o.amplitude * std::cos(two_pi * o.frequency * i);
            im = o.amplitude * std::sin(two_pi * o.frequency * i);
        } else {  // ramp
            re = o.amplitude * i;
        }
        if (o.complex) {
            v->data[2 * i] = re;
            v->data[2 * i + 1] = im;
        } else {
            v->data[i] = re;
        }
    }
    return 0;
}

void print_summary(const dsp_vector &v) {
    const int width = v.complex ? 2 : 1;
    double lo = 0.0, hi = 0.0, sum = 0.0, sumsq = 0.0;
    const long n = static_cast<long>(v.points) * width;
    for (long i = 0; i < n; ++i) {
        const double x = v.data[i];
        if (i == 0 || x < lo) lo = x;
        if (i == 0 || x > hi) hi = x;
        sum += x;
        sumsq += x * x;
    }
    std::printf("points %d  %s  delta %.17g  min %.17g  max %.17g  mean %.17g  rms %.17g\n", v.points,
                v.complex ? "complex" : "real", v.delta, lo, hi, n ? sum / n : 0.0,
                n ? std::sqrt(sumsq / n) : 0.0);
}

}  // namespace

int main(int argc, char **argv) {
    CLI::App app{"dspvec: generate DSP vectors and print their summary"};
    app.require_subcommand(0, 1);
    GenOptions gen;
    auto *cmd_gen = app.add_subcommand("gen", "generate a test vector and print its summary (the default)");
    cmd_gen->add_option("--kind", gen.kind, "signal kind")->check(CLI::IsMember({"tone", "ramp"}));
    cmd_gen->add_option("--points", gen.points, "number of samples")->check(CLI::Range(0, 1 << 26));
    cmd_gen->add_option("--delta", gen.delta, "sample spacing");
    cmd_gen->add_option("--frequency", gen.frequency, "tone frequency in cycles per sample");
    cmd_gen->add_option("--amplitude", gen.amplitude, "amplitude");
    cmd_gen->add_flag("--complex", gen.complex, "generate complex samples");
    CLI11_PARSE(app, argc, argv);

    dsp_vector v;
    dsp_init(&v);
    if (generate(gen, &v) != 0) {
        std::fprintf(stderr, "dspvec: cannot allocate %d samples\n", gen.points);
        return 1;
    }
    print_summary(v);
    dsp_destroy(&v);
    return 0;
}
