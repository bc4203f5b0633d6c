// Generators: sinusoids, complex exponentials, lines and random noise, and the
// process-wide random source behind them.
#include "dsp/generators.h"

#include <chrono>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "ops/elementwise_detail.h"
#include "ops/generators_detail.h"

namespace {

using dsp::detail::kDblMin;
using dsp::detail::kPi;

// This state is shared by every draw in the process and changed without a lock, so calls that draw
// numbers have to be serialised by the caller.
bool g_seeded = false;
unsigned g_draws = 0;      // varies the seed between runs started in the same tick
// While this is true, g_kept holds a deviate not yet handed out. It outlives a dspc_rand call, so
// an odd count of deviates can leave one that becomes the first Gaussian sample of a later call.
bool g_have_kept = false;  // second deviate of the last polar pair
double g_kept = 0.0;

// One 15-bit draw of the system generator, seeded on first use.
std::uint32_t draw15() {
    ++g_draws;
    if (!g_seeded) {
        const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(
                            std::chrono::steady_clock::now().time_since_epoch())
                            .count();
        // This reseeds the C library's own generator, so other users of std::rand in the process
        // share the sequence.
        std::srand(static_cast<unsigned>(ms) + g_draws);
        g_seeded = true;
    }
    // Only 15 bits are used, whatever RAND_MAX the platform has.
    return static_cast<std::uint32_t>(std::rand()) & 0x7FFFu;
}

double uniform_pm1() { return 2.0 * dsp::detail::random_uniform() - 1.0; }

// The floor keeps the logarithms taken of this value finite, since four zero draws make
// random_uniform return exactly 0.
double uniform_floored() {
    const double u = dsp::detail::random_uniform();
    return u < kDblMin ? kDblMin : u;
}

// Standard normal deviates in pairs by the polar method; the second is kept.
double gaussian_polar() {
    if (g_have_kept) {
        g_have_kept = false;
        return g_kept;
    }
    // Points are drawn in the square until one falls inside the unit circle, which takes about
    // 4/pi = 1.27 tries on average. s = 0 is rejected because of log(0), and s >= 1 because the
    // root below would get a non-positive argument.
    double x = 0.0;
    double y = 0.0;
    double s = 0.0;
    do {
        x = uniform_pm1();
        y = uniform_pm1();
        s = x * x + y * y;
    } while (!(s > 0.0 && s < 1.0));
    // For x = 0.6 and y = 0, s is 0.36 and f is sqrt(2.043 / 0.36) = 2.38, so 1.43 is kept and 0
    // returned.
    const double f = std::sqrt(-2.0 * std::log(s) / s);
    g_kept = x * f;
    g_have_kept = true;
    return y * f;
}

// Inverts the exponential distribution of mean 1: a uniform 0.5 gives 0.693.
double exponential() { return -std::log(uniform_floored()); }

// Calls f(i, cos, sin) for the angles step*i + phase. The rotation restarts
// from exactly computed values every 256 samples to bound the drift.
template <class F>
void for_each_phase(int n, double step, double phase, F f) {
    // One sin/cos pair of the step serves all samples, and each further sample costs only a few
    // multiplications.
    const double cs = std::cos(step);
    const double ss = std::sin(step);
    double c = 0.0;
    double s = 0.0;
    for (int i = 0; i < n; ++i) {
        // True for i = 0, 256, 512 and so on. The hit at i = 0 also gives c and s their first real
        // values.
        if ((i & 255) == 0) {
            const double angle = static_cast<double>(i) * step + phase;
            c = std::cos(angle);
            s = std::sin(angle);
        }
        f(static_cast<std::size_t>(i), c, s);
        // The new cosine waits in next because the sine update still needs the old c.
        const double next = c * cs - s * ss;
        s = c * ss + s * cs;
        c = next;
    }
}

// Sizes v for the shape the caller set.
bool size_for_fill(dsp_vector *v) { return v != nullptr && v->points >= 0 && dsp_alloc(v) == 0; }

}  // namespace

namespace dsp::detail {

// Horner evaluation in powers of 2^-15, so r4 carries the most weight: r4 = 16384 with the others
// 0 gives 0.5. Named variables fix the order of the draws, which a single expression would leave
// to the compiler.
double random_uniform() {
    const double r1 = draw15();
    const double r2 = draw15();
    const double r3 = draw15();
    const double r4 = draw15();
    constexpr double k = 1.0 / 32768.0;
    return (((r1 * k + r2) * k + r3) * k + r4) * k;
}

// r3 fills bits 0 to 14, the lowest bit of r2 becomes bit 15 and r1 fills bits 16 to 30. With r1 =
// r2 = 1 and r3 = 0 the result is 3 << 15 = 98304. The top bit stays 0, so the value also fits a
// signed 32-bit integer.
std::uint32_t random31() {
    const std::uint32_t r1 = draw15();
    const std::uint32_t r2 = draw15();
    const std::uint32_t r3 = draw15();
    return (r3 & 0x7FFFu) | ((((r1 << 1) | (r2 & 1u)) & 0xFFFFu) << 15);
}

}  // namespace dsp::detail

extern "C" {

// The caller sets points, complex and delta beforehand. Sample i is cos(2 pi f i delta + phase),
// so f = 0.25 with delta = 1 and phase 0 gives 1, 0, -1, 0 up to rounding.
DSP_API int dspc_cos(dsp_vector *v, double f, double phase) {
    if (!size_for_fill(v)) return -1;
    double *d = v->data;
    const double step = 2.0 * kPi * f * v->delta;
    if (v->complex != 0) {
        for_each_phase(v->points, step, phase, [d](std::size_t i, double c, double) {
            d[2 * i] = c;
            d[2 * i + 1] = 0.0;
        });
    } else {
        for_each_phase(v->points, step, phase, [d](std::size_t i, double c, double) { d[i] = c; });
    }
    return 0;
}

DSP_API int dspc_cexp(dsp_vector *v, double f, double phase) {
    if (v == nullptr) return -1;
    // A real vector can hold only the real part of the exponential, which is the cosine.
    if (v->complex == 0) return dspc_cos(v, f, phase);
    if (!size_for_fill(v)) return -1;
    double *d = v->data;
    for_each_phase(v->points, 2.0 * kPi * f * v->delta, phase, [d](std::size_t i, double c, double s) {
        d[2 * i] = c;
        d[2 * i + 1] = s;
    });
    return 0;
}

DSP_API int dspc_line(dsp_vector *v, double slope, double start) {
    if (!size_for_fill(v)) return -1;
    double *d = v->data;
    // The slope is per unit of delta, not per sample: slope 2, delta 0.5 and start 1 give 1, 2, 3.
    const double step = v->delta * slope;
    double value = start;
    const bool cplx = v->complex != 0;
    for (std::size_t i = 0; i < static_cast<std::size_t>(v->points); ++i) {
        if (cplx) {
            d[2 * i] = value;
            d[2 * i + 1] = 0.0;
        } else {
            d[i] = value;
        }
        value += step;
    }
    return 0;
}

DSP_API int dspc_rand(dsp_vector *v, int type) {
    if (v == nullptr || v->points < 0) return -1;
    const bool cplx = v->complex != 0;
    // The type is checked before size_for_fill, so a refused request does not resize the vector.
    // Real data take 0 uniform, 1 Gaussian, 2 exponential and 3 two-sided exponential; complex
    // data take only 0 and 1.
    if (type < 0 || type > 3 || (cplx && type > 1)) return -1;
    if (!size_for_fill(v)) return -1;
    double *d = v->data;
    const std::size_t n = static_cast<std::size_t>(v->points);
    if (cplx) {
        for (std::size_t i = 0; i < n; ++i) {
            double re = 0.0;
            double im = 0.0;
            if (type == 0) {
                // Rejection leaves points spread evenly over the open unit disc. The origin may
                // stay here, since no logarithm follows.
                do {
                    re = uniform_pm1();
                    im = uniform_pm1();
                } while (!(re * re + im * im < 1.0));
            } else {
                // Radius and angle form of a normal pair. Real and imaginary parts each have
                // variance 1, so the mean squared magnitude is 2. The deviate kept by
                // gaussian_polar is neither used nor changed.
                const double r = std::sqrt(-2.0 * std::log(uniform_floored()));
                const double angle = 2.0 * kPi * dsp::detail::random_uniform();
                re = r * std::cos(angle);
                im = r * std::sin(angle);
            }
            d[2 * i] = re;
            d[2 * i + 1] = im;
        }
        return 0;
    }
    for (std::size_t i = 0; i < n; ++i) {
        switch (type) {
            case 0:
                d[i] = uniform_pm1();
                break;
            case 1:
                d[i] = gaussian_polar();
                break;
            case 2:
                d[i] = exponential();
                break;
            // Only type 3 gets here, as the check at the top has refused the other values.
            default: {
                const double e = exponential();
                // Bit 14 of random31 is the top bit of its last draw and picks the sign,
                // independent of the magnitude drawn before it.
                d[i] = (dsp::detail::random31() & (1u << 14)) != 0 ? -e : e;
                break;
            }
        }
    }
    return 0;
}

// Adds to samples that already exist, so the vector must be readable and is not resized. Bit 0 of
// flags adds the sine to the imaginary part of complex data; real data ignore it.
DSP_API int dspi_addcos(dsp_vector *v, int flags, double f, double amplitude, double phase) {
    if (!dsp::detail::readable(v)) return -1;
    double *d = v->data;
    const double step = 2.0 * kPi * f * v->delta;
    if (v->complex != 0) {
        const bool both = (flags & 1) != 0;
        for_each_phase(v->points, step, phase, [d, both, amplitude](std::size_t i, double c, double s) {
            d[2 * i] += amplitude * c;
            if (both) d[2 * i + 1] += amplitude * s;
        });
    } else {
        for_each_phase(v->points, step, phase,
                       [d, amplitude](std::size_t i, double c, double) { d[i] += amplitude * c; });
    }
    return 0;
}

}  // extern "C"
