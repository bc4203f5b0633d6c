// Statistics of a vector: blocked sums, a shifted one-pass variance and its
// shape relatives, extremes, means, median and histogram.
#include "dsp/stats.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstdint>
#include <cstring>

#include "core/range_guard.h"
#include "core/storage.h"

namespace {

using dsp::detail::clamp_huge;
using dsp::detail::guarded_magsq;
using dsp::detail::kHuge;
using dsp::detail::out_of_range;

// Computes statistics of real or complex vectors and writes each into a caller's output vector.
// Most functions check their arguments, gather totals through blocked_sums and finish in store,
// which resizes the output to one point. The samples have been read by then, so input and output
// may be the same vector; the histogram counts while it reads and needs a temporary for that case.
// The variances and deviations share pop_var_of, the mean builds on dsps_sum and the RMS on
// dsps_magsq_sum. Unusable arguments and failed allocation return -1, while an empty vector gives
// a defined value.
constexpr std::int64_t kBlock = 2048;

// The geometric mean never exceeds the largest magnitude, so only an
// infinite input makes it infinite; finite values above 1e100 are kept.
inline double infinite_as_huge(double x) { return std::isinf(x) ? kHuge : x; }

// Sums N running totals over the samples in blocks of kBlock samples: each
// block is summed from 0 and then added to the totals. term(i, acc) adds
// sample i's contributions to acc.
template <int N, typename Term>
void blocked_sums(std::int64_t n, double (&total)[N], Term term) {
    for (int j = 0; j < N; ++j) total[j] = 0.0;
    // 5000 samples are summed as blocks of 2048, 2048 and 904. Restarting from zero keeps each
    // partial sum small, so less of each new sample is lost to rounding than in one long running
    // total.
    for (std::int64_t b = 0; b < n; b += kBlock) {
        double acc[N] = {};
        const std::int64_t e = std::min(n, b + kBlock);
        for (std::int64_t i = b; i < e; ++i) term(i, acc);
        for (int j = 0; j < N; ++j) total[j] += acc[j];
    }
}

// A null data pointer is accepted when there are no points, so empty vectors reach the defined
// results for no data.
bool usable(const dsp_vector *in, const dsp_vector *out) {
    return in != nullptr && out != nullptr && (in->points <= 0 || in->data != nullptr);
}

// Sizes out to one point of the given kind and stores the value.
int store(dsp_vector *out, bool complex_result, double re, double im = 0.0) {
    // The count and kind are set before dsp_alloc because it has only the vector itself to take
    // the size from. The values come in as plain doubles, so resizing a vector that was also the
    // input cannot disturb them.
    out->points = 1;
    out->complex = complex_result ? 1 : 0;
    if (dsp_alloc(out) != 0) return -1;
    out->data[0] = re;
    if (complex_result) out->data[1] = im;
    return 0;
}

// A negative point count is treated as an empty vector.
std::int64_t count_of(const dsp_vector *in) { return in->points > 0 ? in->points : 0; }

// Shift of the one-pass moments: mean of the first, middle and last values.
inline double shift_of(const double *x, std::int64_t n, int stride) {
    // Needs n of at least 1; for a single sample all three reads hit the same value. A stride of 2
    // walks one part of interleaved complex data, and passing x + 1 selects the imaginary part.
    return (x[0] + x[(n / 2) * stride] + x[(n - 1) * stride]) / 3.0;
}

// Population variance of the samples (both parts for complex data), never
// negative: rounding of the shifted sums can dip just below 0.
double pop_var_of(const dsp_vector *in) {
    const std::int64_t n = count_of(in);
    if (n <= 0) return 0.0;
    const double *x = in->data;
    const double m = 1.0 / static_cast<double>(n);
    double var;
    if (in->complex != 0) {
        const double kr = shift_of(x, n, 2);
        const double ki = shift_of(x + 1, n, 2);
        double s[4];
        blocked_sums<4>(n, s, [&](std::int64_t i, double(&a)[4]) {
            const double d = clamp_huge(x[2 * i] - kr);
            const double e = clamp_huge(x[2 * i + 1] - ki);
            a[0] += d;
            a[1] += d * d;
            a[2] += e;
            a[3] += e * e;
        });
        // The variance of complex data is the sum of the variances of its two parts, each
        // corrected for its own shift.
        var = m * s[1] + m * s[3] - (m * s[0]) * (m * s[0]) - (m * s[2]) * (m * s[2]);
    } else {
        const double k = shift_of(x, n, 1);
        double s[2];
        blocked_sums<2>(n, s, [&](std::int64_t i, double(&a)[2]) {
            const double d = clamp_huge(x[i] - k);
            a[0] += d;
            a[1] += d * d;
        });
        // Subtracting the squared mean distance removes the effect of the shift. For 1, 2, 3, 5
        // the shift is (1 + 3 + 5) / 3 = 3, the distances are -2, -1, 0, 2, and 9/4 - (1/4)^2 =
        // 2.1875 is the variance about the true mean 2.75.
        var = m * s[1] - (m * s[0]) * (m * s[0]);
    }
    // The comparison is also false for NaN, so a variance that came out as NaN is returned as 0.
    return var > 0.0 ? var : 0.0;
}

double samp_var_of(const dsp_vector *in) {
    const double var = pop_var_of(in);
    const std::int64_t n = count_of(in);
    // One sample has no n - 1 divisor, so its population variance is returned unchanged.
    return n > 1 ? var * static_cast<double>(n) / static_cast<double>(n - 1) : var;
}

// A product kept as mantissa and binary exponent, so that long products of
// large or small values neither overflow nor underflow.
struct ScaledProduct {
    // The value held is (re + i*im) * 2^exponent, and it starts at 1 so that the first factor is
    // taken over as it is.
    double re = 1.0;
    double im = 0.0;
    long exponent = 0;

    // Scales both parts by the same power of two, so that the larger lies in [0.5, 1) and the
    // phase is kept: 12 becomes 0.75 with 4 added to the exponent. It has to run after each
    // factor, before the next one can overflow. Zero, infinity and NaN are left as they are.
    void renormalise() {
        const double big = std::max(std::fabs(re), std::fabs(im));
        if (big == 0.0 || !std::isfinite(big)) return;
        int e = 0;
        std::frexp(big, &e);
        re = std::ldexp(re, -e);
        im = std::ldexp(im, -e);
        exponent += e;
    }
};

// Orders samples for the median: real by value, NaN last.
inline bool real_less(double a, double b) {
    // A plain comparison with NaN is false both ways, which would make NaN equivalent to all
    // numbers and break the ordering the selection algorithms rely on. Here two NaNs are
    // equivalent to each other and sort after the rest.
    if (std::isnan(a)) return false;
    if (std::isnan(b)) return true;
    return a < b;
}

// Two doubles and nothing else, because dsps_median views the interleaved sample array as an array
// of this type.
struct ComplexSample {
    double re;
    double im;
};

// Complex order of the sort: |z|^2 (parts out of range counting 1e100), then
// real part, then imaginary part.
inline bool complex_less(const ComplexSample &a, const ComplexSample &b) {
    const double qa = guarded_magsq(a.re, a.im);
    const double qb = guarded_magsq(b.re, b.im);
    // The parts matter only between equal magnitudes: 3+4i and 4+3i both have 25, and 3+4i comes
    // first.
    if (qa != qb) return real_less(qa, qb);
    if (real_less(a.re, b.re)) return true;
    if (real_less(b.re, a.re)) return false;
    return real_less(a.im, b.im);
}

}  // namespace

extern "C" {

// Samples are added as they are, so an infinity or NaN in the input reaches the result. The output
// keeps the kind of the input, and an empty vector sums to 0.
DSP_API int dsps_sum(const dsp_vector *in, dsp_vector *out) {
    if (!usable(in, out)) return -1;
    const std::int64_t n = count_of(in);
    const double *x = in->data;
    if (in->complex != 0) {
        double s[2];
        blocked_sums<2>(n, s, [&](std::int64_t i, double(&a)[2]) {
            a[0] += x[2 * i];
            a[1] += x[2 * i + 1];
        });
        return store(out, true, s[0], s[1]);
    }
    double s[1];
    blocked_sums<1>(n, s, [&](std::int64_t i, double(&a)[1]) { a[0] += x[i]; });
    return store(out, false, s[0]);
}

DSP_API int dsps_mean(const dsp_vector *in, dsp_vector *out) {
    if (!usable(in, out)) return -1;
    // Count and kind are noted before dsps_sum runs, since it changes both when out is the input
    // vector.
    const std::int64_t n = count_of(in);
    const bool cx = in->complex != 0;
    if (n <= 0) return store(out, cx, 0.0, 0.0);
    if (dsps_sum(in, out) != 0) return -1;
    const double dn = static_cast<double>(n);
    out->data[0] /= dn;
    if (cx) out->data[1] /= dn;
    return 0;
}

DSP_API int dsps_median(const dsp_vector *in, dsp_vector *out) {
    if (!usable(in, out)) return -1;
    const std::int64_t n = count_of(in);
    const bool cx = in->complex != 0;
    if (n <= 0) return store(out, cx, 0.0, 0.0);
    // The selection reorders its array, so it works on a copy and the caller's samples keep their
    // order.
    dsp_vector copy;
    dsp_init(&copy);
    if (dsp_copy(&copy, in) != 0) {
        dsp_destroy(&copy);
        return -1;
    }
    // Only the middle one or two places of the sorted order are needed: a
    // selection gives the same elements as a full sort, in linear time.
    const std::int64_t hi = n / 2;
    double re;
    double im = 0.0;
    if (cx) {
        auto *z = reinterpret_cast<ComplexSample *>(copy.data);
        // This puts the upper middle element at hi with nothing larger before it, so for an even
        // count the lower middle is the largest element of the first half. For 5, 1, 4, 2 the
        // element at 2 is 4, the largest before it is 2, and the median is 3.
        std::nth_element(z, z + hi, z + n, complex_less);
        re = z[hi].re;
        im = z[hi].im;
        if (n % 2 == 0) {
            const ComplexSample below = *std::max_element(z, z + hi, complex_less);
            // The two middle samples are averaged part by part, so the result need not have a
            // magnitude midway between theirs.
            re = (below.re + re) / 2.0;
            im = (below.im + im) / 2.0;
        }
    } else {
        double *x = copy.data;
        // Moving NaN to the end shows whether there is one. Without any, the built-in comparison
        // gives the right order and spares the NaN tests; otherwise real_less is needed. When NaNs
        // reach the middle position the median is NaN.
        double *const nan_start = std::partition(x, x + n, [](double a) { return !std::isnan(a); });
        if (nan_start == x + n) {
            std::nth_element(x, x + hi, x + n);
        } else {
            std::nth_element(x, x + hi, x + n, real_less);
        }
        re = x[hi];
        if (n % 2 == 0) re = (*std::max_element(x, x + hi, real_less) + re) / 2.0;
    }
    dsp_destroy(&copy);
    return store(out, cx, re, im);
}

DSP_API int dsps_min(const dsp_vector *in, dsp_vector *out) {
    if (!usable(in, out)) return -1;
    const std::int64_t n = count_of(in);
    const double *x = in->data;
    if (n <= 0) return store(out, in->complex != 0, 0.0, 0.0);
    if (in->complex != 0) {
        // Complex samples are ranked by squared magnitude but returned unchanged. The strict
        // comparison keeps the first of equal samples, and when none lies below the starting value
        // the result is kHuge with a zero imaginary part.
        double best = kHuge;
        double re = kHuge;
        double im = 0.0;
        for (std::int64_t i = 0; i < n; ++i) {
            const double q = guarded_magsq(x[2 * i], x[2 * i + 1]);
            if (q < best) {
                best = q;
                re = x[2 * i];
                im = x[2 * i + 1];
            }
        }
        return store(out, true, re, im);
    }
    // Real samples are ranked by signed value, not by magnitude. NaN fails the comparison and is
    // passed over.
    double best = kHuge;
    for (std::int64_t i = 0; i < n; ++i)
        if (x[i] < best) best = x[i];
    return store(out, false, best);
}

DSP_API int dsps_max(const dsp_vector *in, dsp_vector *out) {
    if (!usable(in, out)) return -1;
    const std::int64_t n = count_of(in);
    const double *x = in->data;
    if (n <= 0) return store(out, in->complex != 0, 0.0, 0.0);
    if (in->complex != 0) {
        // Ranked by magnitude like the complex minimum: of 3+4i and -6 the squares are 25 and 36,
        // so -6 is returned.
        double best = -kHuge;
        double re = 0.0;
        double im = 0.0;
        for (std::int64_t i = 0; i < n; ++i) {
            const double q = guarded_magsq(x[2 * i], x[2 * i + 1]);
            if (q > best) {
                best = q;
                re = x[2 * i];
                im = x[2 * i + 1];
            }
        }
        return store(out, true, re, im);
    }
    // Starts below ordinary samples so that all-negative data work: -5 and -3 give -3. NaN is
    // passed over, and data with nothing above the start return -kHuge.
    double best = -kHuge;
    for (std::int64_t i = 0; i < n; ++i)
        if (x[i] > best) best = x[i];
    return store(out, false, best);
}

// The result is a single real value for complex input too.
DSP_API int dsps_magsq_sum(const dsp_vector *in, dsp_vector *out) {
    if (!usable(in, out)) return -1;
    const std::int64_t n = count_of(in);
    const double *x = in->data;
    double s[1];
    if (in->complex != 0) {
        blocked_sums<1>(
            n, s, [&](std::int64_t i, double(&a)[1]) { a[0] += guarded_magsq(x[2 * i], x[2 * i + 1]); });
    } else {
        blocked_sums<1>(n, s, [&](std::int64_t i, double(&a)[1]) { a[0] += guarded_magsq(x[i], 0.0); });
    }
    return store(out, false, s[0]);
}

DSP_API int dsps_rms(const dsp_vector *in, dsp_vector *out) {
    if (!usable(in, out)) return -1;
    // Noted before the call below, which sets out to one point and would change the count if out
    // is the input.
    const std::int64_t n = count_of(in);
    if (dsps_magsq_sum(in, out) != 0) return -1;
    // An empty vector keeps its sum of 0 instead of dividing by zero. For 3 and 4 the result is
    // sqrt(25 / 2), about 3.54.
    if (n > 0) out->data[0] = std::sqrt(out->data[0] / static_cast<double>(n));
    return 0;
}

DSP_API int dsps_gmean(const dsp_vector *in, dsp_vector *out) {
    if (!usable(in, out)) return -1;
    const std::int64_t n = count_of(in);
    const double *x = in->data;
    const bool cx = in->complex != 0;
    if (n <= 0) return store(out, cx, 0.0, 0.0);
    const double dn = static_cast<double>(n);
    constexpr double kLn2 = 0.69314718055994530942;
    ScaledProduct p;
    if (cx) {
        for (std::int64_t i = 0; i < n; ++i) {
            const double a = x[2 * i];
            const double b = x[2 * i + 1];
            // Both new parts depend on both old ones, so they are computed before either is
            // assigned.
            const double re = p.re * a - p.im * b;
            const double im = p.re * b + p.im * a;
            p.re = re;
            p.im = im;
            p.renormalise();
        }
        const double q = p.re * p.re + p.im * p.im;  // |P|^2 / 4^exponent
        // A zero sample, and also a NaN product, fails this test and gives 0 before the logarithm
        // is taken.
        if (!(q > 0.0)) return store(out, true, 0.0, 0.0);
        const double log_q = std::log(q) + 2.0 * static_cast<double>(p.exponent) * kLn2;
        // The n-th root is taken in the logarithm, with 2n because q is a squared magnitude; the
        // product itself is never formed at full size.
        const double r = infinite_as_huge(std::exp(log_q / (2.0 * dn)));
        // Dividing the phase of the product by n picks one of its n roots, the principal one. Two
        // samples of i multiply to -1 with phase pi, and half of that leads back to i. The phases
        // of the single samples are not averaged.
        const double phi = std::atan2(p.im, p.re) / dn;
        return store(out, true, r * std::cos(phi), r * std::sin(phi));
    }
    for (std::int64_t i = 0; i < n; ++i) {
        p.re *= x[i];
        p.renormalise();
    }
    // A negative or zero product gives 0, though an even number of negative samples passes: -2 and
    // -8 give 4. For 2 and 8 the product is held as 0.5 with exponent 5, so the logarithm is that
    // of 16 and its half leads to 4.
    if (!(p.re > 0.0)) return store(out, false, 0.0);
    const double log_p = std::log(p.re) + static_cast<double>(p.exponent) * kLn2;
    return store(out, false, infinite_as_huge(std::exp(log_p / dn)));
}

DSP_API int dsps_hmean(const dsp_vector *in, dsp_vector *out) {
    if (!usable(in, out)) return -1;
    const std::int64_t n = count_of(in);
    const double *x = in->data;
    const bool cx = in->complex != 0;
    if (n <= 0) return store(out, cx, 0.0, 0.0);
    const double dn = static_cast<double>(n);
    if (cx) {
        double s[2];
        blocked_sums<2>(n, s, [&](std::int64_t i, double(&a)[2]) {
            const double re = clamp_huge(x[2 * i]);
            const double im = clamp_huge(x[2 * i + 1]);
            const double q = re * re + im * im;
            const double inv = q == 0.0 ? kHuge : 1.0 / q;
            a[0] += re * inv;
            a[1] -= im * inv;
        });
        const double q = s[0] * s[0] + s[1] * s[1];
        const double inv = q == 0.0 ? kHuge : 1.0 / q;
        // n divided by the complex sum, again through its conjugate, which is why the imaginary
        // part changes sign.
        return store(out, true, dn * s[0] * inv, -dn * s[1] * inv);
    }
    // Any zero sample decides the result, the limit of the harmonic mean as a positive sample
    // shrinks to 0, and this keeps the division below from meeting it.
    for (std::int64_t i = 0; i < n; ++i)
        if (x[i] == 0.0) return store(out, false, 0.0);
    double s[1];
    blocked_sums<1>(n, s, [&](std::int64_t i, double(&a)[1]) { a[0] += 1.0 / x[i]; });
    // For 2 and 6 the reciprocals add to 2/3 and the mean is 3. Reciprocals can also cancel, as
    // for 1 and -1, and then the result is kHuge.
    return store(out, false, s[0] == 0.0 ? kHuge : dn / s[0]);
}

DSP_API int dsps_pop_var(const dsp_vector *in, dsp_vector *out) {
    if (!usable(in, out)) return -1;
    return store(out, false, pop_var_of(in));
}

DSP_API int dsps_samp_var(const dsp_vector *in, dsp_vector *out) {
    if (!usable(in, out)) return -1;
    return store(out, false, samp_var_of(in));
}

DSP_API int dsps_pop_stddev(const dsp_vector *in, dsp_vector *out) {
    if (!usable(in, out)) return -1;
    return store(out, false, std::sqrt(pop_var_of(in)));
}

DSP_API int dsps_samp_stddev(const dsp_vector *in, dsp_vector *out) {
    if (!usable(in, out)) return -1;
    return store(out, false, std::sqrt(samp_var_of(in)));
}

DSP_API int dsps_skew(const dsp_vector *in, dsp_vector *out) {
    // Complex data have no skewness here and are refused, before the output is touched.
    if (!usable(in, out) || in->complex != 0) return -1;
    const std::int64_t n = count_of(in);
    if (n <= 0) return store(out, false, 0.0);
    const double *x = in->data;
    const double k = shift_of(x, n, 1);
    double s[3];
    blocked_sums<3>(n, s, [&](std::int64_t i, double(&a)[3]) {
        const double d = clamp_huge(x[i] - k);
        const double d2 = d * d;
        a[0] += d;
        a[1] += d2;
        a[2] += d2 * d;
    });
    const double dn = static_cast<double>(n);
    const double m1 = s[0] / dn;
    const double m2 = s[1] / dn;
    double var = m2 - m1 * m1;
    if (var < 0.0) var = 0.0;
    // Rebuilds the third moment about the mean from the moments about the shift. For 1, 2, 3, 5
    // with shift 3, m1 is -0.25, m2 is 2.25 and the mean cube is -0.25, giving -0.25 + 1.6875 -
    // 0.03125 = 1.40625.
    const double mu3 = s[2] / dn - 3.0 * m1 * m2 + 2.0 * m1 * m1 * m1;
    const double den = std::sqrt(var) * var;
    double r;
    // Constant data have neither spread nor asymmetry and give 0 instead of 0/0.
    if (den == 0.0) {
        r = mu3 == 0.0 ? 0.0 : kHuge;
    } else {
        r = mu3 / den;
        if (std::isnan(r)) r = kHuge;  // overflowed moments of clamped data
    }
    return store(out, false, clamp_huge(r));
}

DSP_API int dsps_excess(const dsp_vector *in, dsp_vector *out) {
    if (!usable(in, out) || in->complex != 0) return -1;
    const std::int64_t n = count_of(in);
    // The same value as for constant data: a kurtosis taken as 0, less the 3 of a normal
    // distribution.
    if (n <= 0) return store(out, false, -3.0);
    const double *x = in->data;
    const double dn = static_cast<double>(n);
    // Takes two passes, the mean first, so that the fourth powers are of distances from the mean
    // itself and need no expansion afterwards.
    double s1[1];
    blocked_sums<1>(n, s1, [&](std::int64_t i, double(&a)[1]) { a[0] += clamp_huge(x[i]); });
    const double mean = s1[0] / dn;
    double s[2];
    blocked_sums<2>(n, s, [&](std::int64_t i, double(&a)[2]) {
        // The sample is limited in the same way as when the mean was formed, so both passes
        // describe the same data. For 1 and -1 both moments are 1 and the result is -2.
        const double d = clamp_huge(clamp_huge(x[i]) - mean);
        const double d2 = d * d;
        a[0] += d2;
        a[1] += d2 * d2;
    });
    const double m2 = s[0] / dn;
    const double m4 = s[1] / dn;
    const double den = m2 * m2;
    double r;
    if (den == 0.0) {
        r = m4 == 0.0 ? -3.0 : kHuge;
    } else {
        r = m4 / den - 3.0;
        if (std::isnan(r)) r = kHuge;  // overflowed moments of clamped data
    }
    return store(out, false, clamp_huge(r));
}

DSP_API int dsps_hist(const dsp_vector *in, dsp_vector *out, double start, double width, int bins) {
    if (!usable(in, out) || bins < 0) return -1;
    const std::int64_t n = count_of(in);
    const double *x = in->data;
    const bool cx = in->complex != 0;
    // Counting straight into out would overwrite the samples when both share storage.
    const bool aliased = in == out || (x != nullptr && x == out->data);
    dsp_vector temp;
    // Initialised even when it is not used, so that the failure path below can destroy it in
    // either case.
    dsp_init(&temp);
    dsp_vector *h = aliased ? &temp : out;
    h->points = bins;
    h->complex = 0;
    if (dsp_alloc(h) != 0) {
        dsp_destroy(&temp);
        return -1;
    }
    if (bins > 0) std::memset(h->data, 0, static_cast<std::size_t>(bins) * sizeof(double));
    const double dbins = static_cast<double>(bins);
    // Leaves a few rounding units above the top edge, so that a value meant to equal start + bins
    // * width is still counted when the division comes out slightly high.
    const double upper = dbins * 1.0000000000000022;
    for (std::int64_t i = 0; i < n; ++i) {
        double v;
        if (cx) {
            const double re = x[2 * i];
            const double im = x[2 * i + 1];
            // Complex samples are binned by magnitude.
            v = out_of_range(re) || out_of_range(im) ? kHuge : std::sqrt(re * re + im * im);
        } else {
            v = x[i];
        }
        double k;
        // With zero width only samples exactly equal to start count, all in bin 0; the rest are
        // sent past the last bin.
        if (width == 0.0) {
            k = v == start ? 0.0 : kHuge;
        } else {
            k = (v - start) / width;
        }
        // The sign is tested before the cast because truncation would put -0.5 into bin 0. With
        // start 0 and width 0.5, a sample of 1.2 gives 2.4 and goes to bin 2. NaN fails both
        // tests, and samples outside the range are dropped without a count.
        if (k >= 0.0 && k < dbins) {
            h->data[static_cast<std::int64_t>(k)] += 1.0;
        } else if (k >= dbins && k < upper && bins > 0) {
            h->data[bins - 1] += 1.0;  // on the upper edge: the last bin
        }
    }
    if (aliased) {
        // The input is no longer needed at this point, so the counts can now replace it.
        if (dsp_copy(out, &temp) != 0) {
            dsp_destroy(&temp);
            return -1;
        }
        dsp_destroy(&temp);
    }
    // Set last so that it holds whichever way the counts reached out; index times delta is then
    // the distance of a bin's first edge from start.
    out->delta = width;
    return 0;
}

}  // extern "C"
