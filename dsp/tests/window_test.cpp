/*
 * Checks windowing functions against expected values built independently in plain double
 * arithmetic. The usual path is to apply a library window to a vector of ones, so the result is
 * the window itself, and compare it with a defining formula that is then scaled by its measured
 * mean or RMS. Later tests cover windows shorter or longer than the data, rotation to zero phase,
 * refused calls, failed allocation, scale factors, noise bandwidth and names. The library keeps
 * computed windows in a process-wide cache, so tests that depend on slot numbers or on a fresh
 * computation call dsp_free_internal first.
 */
#include "dsp/window.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <numbers>
#include <string>
#include <vector>

#include "ops/elementwise_detail.h"
#include "testsupport.h"
#include "window/window_gen.h"

using dsptest::Vec;

namespace {

constexpr double kPi = std::numbers::pi;

// Unit-peak coefficient sets of the cosine-sum kinds 0 and 2..13, and a_0 of
// their unit-mean sets (the mean that the mean normalisation gives).
const std::vector<std::vector<double>> kPeakSets = {
    {1.0},
    {},
    {0.5, 0.5},
    {0.54, 0.46},
    {0.42, 0.5, 0.08},
    {0.424383190860823, 0.497339753968089, 0.078277055171088},
    {0.355768, 0.487396, 0.144232, 0.012604},
    {0.3232153788984078, 0.47149214396487166, 0.1755341299514293, 0.028496990099716707,
     0.0012613570855745683},
    {0.239523981482822, 0.458092235226179, 0.258487878813733, 0.0438959044772663},
    {0.213283237831627, 0.414006058783449, 0.279055911943774, 0.0861666667911267, 0.00748812465002295},
    {0.191847568346755, 0.375972989750395, 0.28442588877861, 0.122742011293553, 0.0237265428747444,
     0.00128499895594193},
    {0.177865709213752, 0.350267506494545, 0.281638382006947, 0.144775183509154, 0.0403343233670632,
     0.00495730999606168, 0.000161585412477099},
    {0.194193773561842, 0.380170365312055, 0.284064801584131, 0.118766633064811, 0.0217289855238924,
     0.00107544095326841},
    {0.179324203849725, 0.352952756714861, 0.281965299769994, 0.142511435204976, 0.0385717630030842,
     0.0045365638065367, 0.00013797765082358},
};
// Indexed directly by kind, so it must not be read beyond 13; callers use 1.0 for the kinds above
// that. Kinds 8 to 13 have targets slightly below 1, and a mean check against plain 1.0 would miss
// by up to about 5.5e-4, far outside the 1e-12 tolerance.
const double kMeanA0[14] = {1.0, 1.0,       1.0,       1.0,         1.0,         1.0,        1.0,
                            1.0, 0.9994484, 0.9996403, 0.999760855, 0.999820406, 0.99974762, 0.999813874};
// Kaiser shape parameters for kinds 14 to 19, indexed by kind - 14.
const double kKaiserBeta[6] = {9.473960131326246,  10.751776690564654, 12.014077292090791,
                               13.264372446115681, 14.505082414495599, 15.73795091271457};
// Gauss widths for kinds 20 to 22, indexed by kind - 20. They are fractions of the window length
// n, not sample counts: the formula divides by (n * sigma) squared.
const double kGaussSigma[3] = {0.1583722, 0.1442161, 0.1328102};

// An empty vector gives 0/0, which is NaN, and NaN fails any EXPECT_NEAR. A refused window, which
// window_of returns as an empty vector, therefore cannot pass a mean check unnoticed.
double mean_of(const std::vector<double> &w) {
    double s = 0;
    for (double x : w) s += x;
    return s / static_cast<double>(w.size());
}

// Root of the mean square over the full vector, zeros outside a short window included. As with the
// mean, an empty vector gives NaN.
double rms_of(const std::vector<double> &w) {
    double s = 0;
    for (double x : w) s += x * x;
    return std::sqrt(s / static_cast<double>(w.size()));
}

// Distance of index i from the window's centre.
double distance(int i, int n, bool symmetric) {
    // The periodic form centres on the sample n/2 by integer division, while the symmetric form
    // centres on (n - 1)/2, which lies between two samples when n is even. For n = 4 the periodic
    // distances are 2, 1, 0, 1 and the symmetric ones 1.5, 0.5, 0.5, 1.5.
    return symmetric ? std::fabs(i - (n - 1) / 2.0) : std::fabs(static_cast<double>(i - n / 2));
}

// Computes (sin x / x)^p with the limit 1 at x = 0. Once the sinc is zero or negative, std::pow
// would give NaN for a fractional p, so the powers 1, 0 and 2 are worked out directly and other
// powers give 0 there.
double sinc_power(double x, double p) {
    if (x == 0) return 1.0;
    const double s = std::sin(x) / x;
    if (s > 0) return std::pow(s, p);
    if (p == 1.0) return s;
    if (p == 0.0) return 1.0;
    if (p == 2.0) return s * s;
    return 0.0;
}

// The unit-peak window of a named kind straight from its defining formula,
// in natural order (peak at index n/2).
std::vector<double> reference_peak(int kind, int n, bool symmetric) {
    // Builds the window sample by sample from the distance to the centre, with one formula per
    // family of kinds. Normalisation is left to normalised(). The symmetric argument changes the
    // result for kinds 14 and up only through that distance, and for Kaiser through the divisor as
    // well.
    std::vector<double> w(n);
    for (int i = 0; i < n; ++i) {
        const double m = distance(i, n, symmetric);
        double x = 0;
        if (kind == 0) {
            x = 1.0;
        } else if (kind == 1) {
            // For n = 4 this gives 0, 0.5, 1, 0.5; for n = 5 the ends stay at 1 - 4/5 = 0.2
            // instead of reaching 0.
            x = 1.0 - 2.0 * m / n;
        } else if (kind <= 13) {
            const auto &a = kPeakSets[kind];
            // Natural-index form: the signs alternate about the centre.
            for (std::size_t k = 0; k < a.size(); ++k) x += a[k] * std::cos(2.0 * kPi * k * (i - n / 2) / n);
        } else if (kind <= 19) {
            const double beta = kKaiserBeta[kind - 14];
            // The ends of the symmetric form lie (n - 1)/2 from the centre, so dividing by n - 1
            // brings r to exactly 1 there. With one sample that divisor would be 0, hence the
            // separate case for n == 1.
            const double d = symmetric ? n - 1.0 : n;
            const double r = n == 1 ? 0.0 : 2.0 * m / d;
            // The clamp keeps a rounding error at r = 1 from passing a negative number to the
            // square root.
            x = std::cyl_bessel_i(0.0, beta * std::sqrt(std::max(0.0, 1.0 - r * r)));
        } else if (kind <= 22) {
            const double s = kGaussSigma[kind - 20];
            x = std::exp(-0.5 * m * m / (n * n * s * s));
        } else if (kind == 23) {
            // The argument reaches pi at distance n/2, so the window is the main lobe of the sinc,
            // falling to its first zero at the edge.
            x = sinc_power(m * 2.0 * kPi / n, 1.0);
        } else {
            // Flat out to g = 0.375 n, then a half cosine over the remaining 0.125 n on either
            // side. For n = 16, g is 6: distance 7 gives 0.5 * (1 + cos(pi/2)) = 0.5 and distance
            // 8 gives 0.
            const double g = 0.75 * n / 2.0;
            x = m <= g ? 1.0 : 0.5 * (1.0 + std::cos(2.0 * kPi / (n * 0.25) * (m - g)));
        }
        w[i] = x;
    }
    // The raw Kaiser values peak near I0(beta), so they are divided by the sample at n/2. In the
    // symmetric form with even n that is one of the two equal samples beside the centre, so these
    // still reach 1, while a symmetric Gauss of even length keeps its middle samples just below 1.
    if (kind >= 14 && kind <= 19) {
        const double peak = w[n / 2];
        for (double &x : w) x /= peak;
    }
    return w;
}

// Normalises by the measured mean (to the kind's a_0) or RMS.
std::vector<double> normalised(std::vector<double> w, int kind, int norm) {
    // Peak normalisation leaves the factor at 1. The mean and RMS come from the actual samples,
    // not from the coefficients, which matters for very short windows: 2-point Blackman is {0, 1}
    // with mean 0.5, not 0.42, because its second harmonic equals 1 at both samples.
    double f = 1.0;
    if (norm == DSP_WFLAG_MEAN) f = (kind <= 13 ? kMeanA0[kind] : 1.0) / mean_of(w);
    if (norm == DSP_WFLAG_RMS) f = 1.0 / rms_of(w);
    for (double &x : w) x *= f;
    return w;
}

std::vector<double> ones(int n) { return std::vector<double>(n, 1.0); }

// The library's window of v's length, applied to ones.
std::vector<double> window_of(int kind, int flags, int n, double length = 0.0, int *rc = nullptr) {
    // Since the data are ones, the product is the window, in whatever order the flags ask for. A
    // refused call yields an empty vector, so a comparison with n expected values fails; callers
    // that want the return code itself pass rc. The length matters when DSP_WFLAG_LENGTH is set.
    Vec v;
    v.set_real(ones(n));
    const int r = dspi_window2(&v, kind, flags, length);
    if (rc != nullptr) *rc = r;
    return r == 0 ? v.doubles() : std::vector<double>();
}

double max_abs(const std::vector<double> &w) {
    double m = 0;
    for (double x : w) m = std::max(m, std::fabs(x));
    return m;
}

// Kinds 0 to 13 are refused with DSP_WFLAG_SYMMETRIC, so loops over both forms must skip them.
bool supports_symmetric(int kind) { return kind >= 14; }

}  // namespace

// ---------------------------------------------------------------------------
// Values against the defining formulas.

TEST(WindowValues, EveryKindAndNormalisationMatchesItsFormula) {
    // Odd and even lengths are mixed because the centre and the far end fall differently, and the
    // tiny ones reach the cases where harmonics coincide on the sample grid.
    const int lengths[] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 12, 13, 16, 17, 64, 101, 1024};
    for (int kind = 0; kind <= 24; ++kind) {
        for (int symmetric = 0; symmetric <= 1; ++symmetric) {
            if (symmetric && !supports_symmetric(kind)) continue;
            for (int norm = 0; norm <= 2; ++norm) {
                for (int n : lengths) {
                    SCOPED_TRACE("kind " + std::to_string(kind) + " norm " + std::to_string(norm) + " n " +
                                 std::to_string(n) + (symmetric ? " symmetric" : ""));
                    // The natural order is requested because the reference has its peak at n/2;
                    // without the flag the library would move that sample to index 0.
                    const int flags = norm | DSP_WFLAG_NATURAL | (symmetric ? DSP_WFLAG_SYMMETRIC : 0);
                    int rc = -1;
                    const auto got = window_of(kind, flags, n, 0.0, &rc);
                    ASSERT_EQ(rc, 0);
                    // A single-point Kaiser is 1 whatever the normalisation.
                    const auto want = (kind >= 14 && kind <= 19 && n == 1)
                                          ? ones(1)
                                          : normalised(reference_peak(kind, n, symmetric), kind, norm);
                    // The tolerance grows with the largest expected value, since a narrow window
                    // scaled to unit mean or RMS has a peak well above 1.
                    EXPECT_ALL_NEAR(got, want, 1e-12 * std::max(1.0, max_abs(want)));
                }
            }
        }
    }
}

TEST(WindowValues, WorkedHannCase) {
    // Unit-peak 4-point Hann in natural order, doubled for unit mean, and rotated.
    EXPECT_ALL_NEAR(window_of(2, DSP_WFLAG_PEAK | DSP_WFLAG_NATURAL, 4),
                    (std::vector<double>{0, 0.5, 1, 0.5}), 1e-15);
    EXPECT_ALL_NEAR(window_of(2, DSP_WFLAG_MEAN | DSP_WFLAG_NATURAL, 4), (std::vector<double>{0, 1, 2, 1}),
                    1e-15);
    // The default order takes output i from natural index (i + 2) % 4, so 0, 0.5, 1, 0.5 becomes
    // 1, 0.5, 0, 0.5.
    EXPECT_ALL_NEAR(window_of(2, DSP_WFLAG_PEAK, 4), (std::vector<double>{1, 0.5, 0, 0.5}), 1e-15);
}

TEST(WindowValues, NormalisationInvariantsHoldForLongAndShortWindows) {
    // Long windows and the short ones whose harmonics alias (n < 2K - 1).
    const int lengths[] = {1, 2, 3, 4, 5, 6, 7, 11, 12, 1000, 4097};
    for (int kind = 0; kind <= 24; ++kind) {
        for (int n : lengths) {
            SCOPED_TRACE("kind " + std::to_string(kind) + " n " + std::to_string(n));
            const double a0 = kind <= 13 ? kMeanA0[kind] : 1.0;
            // Order has no effect on a mean, an RMS or a maximum, so the default rotation is left
            // on here.
            EXPECT_NEAR(mean_of(window_of(kind, DSP_WFLAG_MEAN, n)), a0, 1e-12);
            EXPECT_NEAR(rms_of(window_of(kind, DSP_WFLAG_RMS, n)), 1.0, 1e-12);
            // In the periodic form one sample sits at distance 0, so the peak is a real sample and
            // reaches 1 for odd and even n alike.
            if (kind < 14 || n > 1) {
                EXPECT_NEAR(max_abs(window_of(kind, DSP_WFLAG_PEAK, n)), 1.0, 1e-12);
            }
        }
    }
}

TEST(WindowValues, SymmetricFormHasEqualEndsAndHalfSampleCentre) {
    for (int kind = 14; kind <= 24; ++kind) {
        const auto w = window_of(kind, DSP_WFLAG_PEAK | DSP_WFLAG_SYMMETRIC | DSP_WFLAG_NATURAL, 10);
        ASSERT_EQ(w.size(), 10u);
        // With 10 samples the centre is 4.5, so i and 9 - i are equally far from it. The
        // comparison allows a few units in the last place.
        for (int i = 0; i < 5; ++i) EXPECT_DOUBLE_EQ(w[i], w[9 - i]) << "kind " << kind;
    }
    // Kaiser ends are I0(0) relative to the peak in both forms.
    const auto k = window_of(14, DSP_WFLAG_PEAK | DSP_WFLAG_SYMMETRIC | DSP_WFLAG_NATURAL, 8);
    // With n = 8 the samples nearest the centre are 0.5 away and the divisor is 7, so r = 1/7 and
    // the largest value is I0(beta * sqrt(1 - 1/49)). The end has r = 1 and raw value I0(0) = 1,
    // so the end times that peak must be 1.
    EXPECT_NEAR(k[0] * std::cyl_bessel_i(0.0, kKaiserBeta[0] * std::sqrt(1.0 - 1.0 / 49.0)), 1.0, 1e-12);
    const auto kp = window_of(14, DSP_WFLAG_PEAK | DSP_WFLAG_NATURAL, 8);
    // The periodic form has a sample exactly at the centre, so its peak is the full I0(beta).
    EXPECT_NEAR(kp[0] * std::cyl_bessel_i(0.0, kKaiserBeta[0]), 1.0, 1e-12);
    // The even periodic Tukey ends exactly at 0.
    EXPECT_EQ(window_of(24, DSP_WFLAG_PEAK | DSP_WFLAG_NATURAL, 16)[0], 0.0);
}

TEST(WindowValues, BesselI0AgreesWithTheLibraryFunction) {
    for (double x : {0.0, 0.5, 1.0, 5.0, 12.3, 19.99, 20.0, 20.01, 35.0, 100.0, 230.0, 460.0}) {
        const double want = std::cyl_bessel_i(0.0, x);
        // The ratio is compared because I0 grows roughly like e^x: at 460 it is about 1e198, where
        // an absolute tolerance would mean nothing.
        EXPECT_NEAR(dsp::detail::bessel_i0(x) / want, 1.0, 1e-13) << x;
        // I0 is even, and the result must match to the last bit, not just closely.
        EXPECT_EQ(dsp::detail::bessel_i0(-x), dsp::detail::bessel_i0(x));
        // The same series as the vector function, which adds only its range guard.
        if (x <= 230.0) {
            EXPECT_EQ(dsp::detail::bessel_i0(x), dsp::detail::besi0(x));
        }
    }
}

// ---------------------------------------------------------------------------
// Windows with their own length.

TEST(WindowLength, IntegerLengthIsTheShortWindowCentredInZeros) {
    const int n = 20;
    for (int kind : {0, 2, 3, 4, 6, 9, 13}) {
        for (int l : {1, 2, 5, 8, 13, 16, 19}) {
            SCOPED_TRACE("kind " + std::to_string(kind) + " L " + std::to_string(l));
            const auto got = window_of(kind, DSP_WFLAG_PEAK | DSP_WFLAG_LENGTH | DSP_WFLAG_NATURAL, n, l);
            ASSERT_EQ(got.size(), static_cast<std::size_t>(n));
            std::vector<double> want(n, 0.0);
            const auto shortw = window_of(kind, DSP_WFLAG_PEAK | DSP_WFLAG_NATURAL, l);
            // Kind 0 fills from the start; the others centre the window on n/2,
            // so exactly L samples are non-zero (an even L keeps its far end on the left).
            const int offset = kind == 0 ? 0 : n / 2 - l / 2;
            std::copy(shortw.begin(), shortw.end(), want.begin() + offset);
            EXPECT_ALL_NEAR(got, want, 1e-13);
        }
    }
}

TEST(WindowLength, FractionalLengthFollowsThePeriodL) {
    const double l = 9.5;
    for (int n : {10, 12, 15}) {
        for (int kind : {2, 7, 11}) {
            const auto got = window_of(kind, DSP_WFLAG_PEAK | DSP_WFLAG_LENGTH | DSP_WFLAG_NATURAL, n, l);
            std::vector<double> want(n, 0.0);
            const int c = n / 2;
            // Samples count while their distance from the centre is below L/2 = 4.75, so at most 4
            // to either side, and the other limit keeps the range inside the vector. For n = 10
            // that fills indices 1 to 9 and leaves index 0 at zero.
            const int h = std::min((n - 1) / 2, 9 / 2);
            for (int i = c - h; i <= c + h; ++i) {
                for (std::size_t k = 0; k < kPeakSets[kind].size(); ++k)
                    want[i] += kPeakSets[kind][k] * std::cos(2.0 * kPi * k * (i - c) / l);
            }
            EXPECT_ALL_NEAR(got, want, 1e-13);
            // Mean normalisation measures over all n samples.
            const auto mean = window_of(kind, DSP_WFLAG_MEAN | DSP_WFLAG_LENGTH, n, l);
            EXPECT_NEAR(mean_of(mean), kMeanA0[kind], 1e-12);
            EXPECT_NEAR(rms_of(window_of(kind, DSP_WFLAG_RMS | DSP_WFLAG_LENGTH, n, l)), 1.0, 1e-12);
        }
    }
    // Longer than the vector: the profile of period L, far sample included.
    for (int kind : {2, 9}) {
        const double longer = 12.5;
        const auto got = window_of(kind, DSP_WFLAG_PEAK | DSP_WFLAG_LENGTH | DSP_WFLAG_NATURAL, 10, longer);
        std::vector<double> want(10, 0.0);
        // The half period is 6.25 and the farthest sample is 5 from the centre, so none of the ten
        // is cut to zero.
        for (int i = 0; i < 10; ++i) {
            for (std::size_t k = 0; k < kPeakSets[kind].size(); ++k)
                want[i] += kPeakSets[kind][k] * std::cos(2.0 * kPi * k * (i - 5) / longer);
        }
        EXPECT_ALL_NEAR(got, want, 1e-13);
    }
    // Kind 0 with a fractional length keeps ceil(L) samples.
    EXPECT_ALL_NEAR(window_of(0, DSP_WFLAG_PEAK | DSP_WFLAG_LENGTH, 6, 3.2),
                    (std::vector<double>{1, 1, 1, 1, 0, 0}), 0.0);
    // Three ones in six samples have mean 0.5, so the unit-mean factor is 2.
    EXPECT_ALL_NEAR(window_of(0, DSP_WFLAG_MEAN | DSP_WFLAG_LENGTH, 6, 3.0),
                    (std::vector<double>{2, 2, 2, 0, 0, 0}), 1e-15);
    // The spectrum transforms' request: unit mean, length, zero phase.
    EXPECT_ALL_NEAR(window_of(0, DSP_WFLAG_MEAN | DSP_WFLAG_LENGTH | DSP_WFLAG_ZERO_PHASE, 6, 3.0),
                    (std::vector<double>{0, 0, 0, 2, 2, 2}), 1e-15);
}

TEST(WindowLength, LengthOfTheVectorGivesTheOrdinaryWindow) {
    for (int kind = 0; kind <= 13; ++kind) {
        // The triangle refuses DSP_WFLAG_LENGTH, so it has nothing to compare.
        if (kind == 1) continue;
        for (int n : {7, 8, 64}) {
            // Within the tolerance of the length comparison as well.
            for (double l : {static_cast<double>(n), n * (1.0 - 1e-15)}) {
                EXPECT_ALL_NEAR(window_of(kind, DSP_WFLAG_MEAN | DSP_WFLAG_LENGTH, n, l),
                                window_of(kind, DSP_WFLAG_MEAN, n), 1e-12)
                    << "kind " << kind << " n " << n;
            }
        }
    }
}

// ---------------------------------------------------------------------------
// Rotation and multiplication.

TEST(WindowApply, MultipliesRealAndComplexDataAndRotatesToZeroPhase) {
    // An odd length makes the direction of rotation visible: moving by n/2 = 3 and by 4 give
    // different orders, whereas for even n both directions agree.
    const int n = 7;
    const auto w = window_of(3, DSP_WFLAG_RMS | DSP_WFLAG_NATURAL, n);
    Vec re;
    Vec cx;
    std::vector<double> data(n);
    std::vector<double> pairs(2 * n);
    for (int i = 0; i < n; ++i) {
        data[i] = 1.0 + i;
        pairs[2 * i] = 1.0 + i;
        pairs[2 * i + 1] = -2.0 * i;
    }
    re.set_real(data);
    cx.set_complex(pairs);
    // A sample spacing other than the default shows that windowing leaves this field alone.
    re->delta = 0.25;
    ASSERT_EQ(dspi_window(&re, 3, DSP_WFLAG_RMS), 0);
    ASSERT_EQ(dspi_window(&cx, 3, DSP_WFLAG_RMS), 0);
    EXPECT_EQ(re->delta, 0.25);
    EXPECT_EQ(cx->complex, 1);
    for (int i = 0; i < n; ++i) {
        // Data and window move together, so both factors are read at the same source index. For n
        // = 7 the sources are 3, 4, 5, 6, 0, 1, 2, and a complex sample moves as a pair with both
        // parts scaled by the same real weight.
        const int from = (i + n / 2) % n;  // index n/2 moves to 0
        EXPECT_NEAR(re->data[i], data[from] * w[from], 1e-14);
        EXPECT_NEAR(cx->data[2 * i], pairs[2 * from] * w[from], 1e-14);
        EXPECT_NEAR(cx->data[2 * i + 1], pairs[2 * from + 1] * w[from], 1e-14);
    }
}

TEST(WindowApply, BorrowedDataIsWindowedInTheCallersMemory) {
    // The array belongs to the test and is attached by hand, so allocated stays 0. The call must
    // work in place: the same pointer afterwards, no ownership taken, and the rotated Hann window
    // 1, 0.5, 0, 0.5 times 2 in the caller's array.
    double caller[4] = {2, 2, 2, 2};
    dsp_vector v;
    dsp_init(&v);
    v.data = caller;
    v.points = 4;
    ASSERT_EQ(dspi_window(&v, 2, DSP_WFLAG_PEAK), 0);
    EXPECT_EQ(v.data, caller);
    EXPECT_EQ(v.allocated, 0);
    EXPECT_ALL_NEAR(std::vector<double>(caller, caller + 4), (std::vector<double>{2, 1, 0, 1}), 1e-15);
}

TEST(WindowApply, UniformWindowRotatesOnlyOnRequest) {
    Vec v{1, 2, 3, 4, 5};
    // The uniform window has mean and RMS 1, so the scale is exactly 1 and the results can be
    // compared for equality.
    ASSERT_EQ(dspi_window(&v, 0, DSP_WFLAG_MEAN), 0);
    EXPECT_EQ(v.doubles(), (std::vector<double>{1, 2, 3, 4, 5}));
    // The second call works on the unchanged result of the first; with n = 5, index 2 moves to the
    // front, giving 3, 4, 5, 1, 2.
    ASSERT_EQ(dspi_window(&v, 0, DSP_WFLAG_RMS | DSP_WFLAG_ZERO_PHASE), 0);
    EXPECT_EQ(v.doubles(), (std::vector<double>{3, 4, 5, 1, 2}));
    Vec e;
    EXPECT_EQ(dspi_window(&e, 5, DSP_WFLAG_MEAN), 0);  // an empty vector has nothing to window
    EXPECT_EQ(e->points, 0);
}

// ---------------------------------------------------------------------------
// Failures.

TEST(WindowFailures, RefusedRequestsLeaveTheDataUntouched) {
    struct Case {
        int kind;
        int flags;
        double length;
    };
    const Case cases[] = {
        {2, 3, 0.0},                    // invalid normalisation
        {0, DSP_WFLAG_SYMMETRIC, 0.0},  // no symmetric uniform window
        {2, DSP_WFLAG_SYMMETRIC, 0.0},  // nor cosine sums
        {1, DSP_WFLAG_LENGTH, 5.0},     // triangle has no length form
        {1, DSP_WFLAG_SYMMETRIC, 0.0},
        {14, DSP_WFLAG_LENGTH, 5.0},  // nor the parametric kinds
        {24, DSP_WFLAG_LENGTH | 1, 5.0},
        {25, 0, 0.0},  // unknown kinds
        {-1, 0, 0.0},
        {2, DSP_WFLAG_LENGTH, 0.0},  // bad window lengths
        {2, DSP_WFLAG_LENGTH, -3.0},
        {0, DSP_WFLAG_LENGTH, std::nan("")},
        {3, DSP_WFLAG_LENGTH, INFINITY},
    };
    for (const Case &c : cases) {
        // A fresh vector per case keeps one wrongly accepted request from disturbing the checks
        // that follow.
        Vec v{1, 2, 3, 4, 5, 6};
        EXPECT_EQ(dspi_window2(&v, c.kind, c.flags, c.length), -1) << c.kind << " " << c.flags;
        EXPECT_EQ(v.doubles(), (std::vector<double>{1, 2, 3, 4, 5, 6}));
    }
    Vec v{1, 2};
    // This entry point takes no window length, so the length flag is an error here even for a kind
    // that supports it.
    EXPECT_EQ(dspi_window(&v, 2, DSP_WFLAG_LENGTH), -1);
    EXPECT_EQ(dspi_window(&v, 2, 3), -1);
    EXPECT_EQ(dspi_window(nullptr, 2, 0), -1);
    EXPECT_EQ(dspi_window_kaiser(&v, 5.0, DSP_WFLAG_LENGTH), -1);
    EXPECT_EQ(dspi_window_tukey(&v, 0.5, 3), -1);
    // Parameters that are not numbers would turn the data into NaN.
    EXPECT_EQ(dspi_window_kaiser(&v, std::nan(""), DSP_WFLAG_MEAN), -1);
    EXPECT_EQ(dspi_window_gauss(&v, INFINITY, DSP_WFLAG_MEAN), -1);
    EXPECT_EQ(dspi_window_sinc(&v, 1.0, std::nan(""), DSP_WFLAG_MEAN), -1);
    // Comparisons with NaN are false, so a NaN width could slip through a threshold test into an
    // ordinary branch; it has to be refused before the shape is chosen.
    EXPECT_EQ(dspi_window_fir(&v, 100, std::nan("")), -1);
    EXPECT_EQ(dspi_window_fir(&v, 101, std::nan("")), -1);  // not a rectangle
    // The same vector went through the refused calls above, so one comparison covers them
    // together.
    EXPECT_EQ(v.doubles(), (std::vector<double>{1, 2}));
    // An empty record (an empty spectrum input) windows to nothing, whatever L.
    Vec empty;
    // Length 0 is refused for data with samples, but here the empty vector takes precedence and
    // the call succeeds.
    EXPECT_EQ(dspi_window2(&empty, 2, DSP_WFLAG_LENGTH, 0.0), 0);
    Vec cx;
    cx.set_complex({1, 0});
    EXPECT_EQ(dspi_window_cos(&v, &cx), -1);  // coefficients must be real
    EXPECT_EQ(dspi_window_cos(&v, nullptr), -1);
}

TEST(WindowFailures, FailedAllocationReportsAndRecovers) {
    ASSERT_EQ(dsp_free_internal(), 0);
    const auto want = window_of(6, DSP_WFLAG_MEAN, 33);
    // Emptied again because the line above has just cached this window; a cache hit would need no
    // memory and the failing hooks would not be exercised.
    ASSERT_EQ(dsp_free_internal(), 0);
    {
        dsptest::FailingHooks hooks(1);
        Vec v;
        v.v.points = 33;
        v.v.data = new double[33];  // borrowed, so the failing hooks are not needed for it
        for (int i = 0; i < 33; ++i) v.v.data[i] = 1.0;
        EXPECT_EQ(dspi_window(&v, 6, DSP_WFLAG_MEAN), -1);
        EXPECT_EQ(dspi_window_kaiser(&v, 3.0, DSP_WFLAG_MEAN), -1);
        EXPECT_EQ(dspi_window_fir(&v, 101, 0.1), -1);
        double s = 0;
        // The RMS factor of a Gauss window also needs memory, so the scale query must report the
        // failure too.
        EXPECT_EQ(dsp_window_scale(&s, 20, DSP_WFLAG_RMS, 33), -1);
        for (int i = 0; i < 33; ++i) EXPECT_EQ(v.v.data[i], 1.0);
        // The block came from new[], so the test releases it and clears the fields before v is
        // destroyed; the vector's own clean-up must not meet this pointer.
        delete[] v.v.data;
        v.v.data = nullptr;
        v.v.points = 0;
        EXPECT_EQ(hooks.live_blocks(), 0);
    }
    // The slot that failed is not mistaken for a computed window.
    EXPECT_EQ(window_of(6, DSP_WFLAG_MEAN, 33), want);
}

// ---------------------------------------------------------------------------
// Cache.

TEST(WindowCache, SeventeenthWindowReplacesSlotZeroRoundRobin) {
    // Slot numbers are checked as absolute positions, so the cache must start empty and the
    // requests below must keep their order.
    ASSERT_EQ(dsp_free_internal(), 0);
    using dsp::detail::window_cache_slot;
    for (int i = 0; i < 16; ++i) {
        // The result is discarded; the call is made to occupy the next slot. Lengths 100 to 115
        // fill slots 0 to 15.
        window_of(2, DSP_WFLAG_MEAN, 100 + i);
        EXPECT_EQ(window_cache_slot(100 + i, 2, DSP_WFLAG_MEAN, 0.0), i);
    }
    // Bits above 3 do not make a different window.
    window_of(2, DSP_WFLAG_MEAN | DSP_WFLAG_NATURAL, 100);
    // The lookup with flags 0 finds the window stored under DSP_WFLAG_MEAN, and the natural-order
    // request above took no new slot: order is applied after the cache, not stored in it.
    EXPECT_EQ(window_cache_slot(100, 2, 0, 0.0), 0);

    const auto fresh = normalised(reference_peak(4, 50, false), 4, DSP_WFLAG_RMS);
    EXPECT_ALL_NEAR(window_of(4, DSP_WFLAG_RMS | DSP_WFLAG_NATURAL, 50), fresh, 1e-12);
    EXPECT_EQ(window_cache_slot(50, 4, DSP_WFLAG_RMS, 0.0), 0);
    // A lookup that finds nothing does not claim a slot, since the next computed window still goes
    // to slot 1.
    EXPECT_EQ(window_cache_slot(100, 2, DSP_WFLAG_MEAN, 0.0), -1);
    // The one it pushed out comes back correct, in the next slot.
    EXPECT_ALL_NEAR(window_of(2, DSP_WFLAG_MEAN | DSP_WFLAG_NATURAL, 100),
                    normalised(reference_peak(2, 100, false), 2, DSP_WFLAG_MEAN), 1e-12);
    EXPECT_EQ(window_cache_slot(100, 2, DSP_WFLAG_MEAN, 0.0), 1);
    // Recomputing length 100 took slot 1 and so pushed out length 101; the next new window goes to
    // slot 2.
    EXPECT_EQ(window_cache_slot(101, 2, DSP_WFLAG_MEAN, 0.0), -1);

    // Lengths match by tolerant equality; distinct lengths are distinct windows.
    window_of(3, DSP_WFLAG_MEAN | DSP_WFLAG_LENGTH, 64, 60.0);
    EXPECT_EQ(window_cache_slot(64, 3, DSP_WFLAG_LENGTH, 60.0 * (1 + 1e-15)), 2);
    EXPECT_EQ(window_cache_slot(64, 3, DSP_WFLAG_LENGTH, 61.0), -1);
}

TEST(WindowCache, RepeatedWindowingDoesNotTouchTheHeap) {
    Vec v;
    v.set_real(ones(4096));
    // The first call computes and caches the window before counting starts. The calls after it
    // must find it there and also rotate the data without a temporary buffer. The data shrink or
    // grow with repeated windowing, but their values are not checked.
    ASSERT_EQ(dspi_window(&v, 9, DSP_WFLAG_RMS), 0);
    dsptest::HeapCounter heap;
    for (int i = 0; i < 5; ++i) ASSERT_EQ(dspi_window(&v, 9, DSP_WFLAG_RMS), 0);
    EXPECT_EQ(heap.allocations(), 0);
    EXPECT_EQ(heap.frees(), 0);
}

TEST(WindowCache, FreeInternalThenIdenticalResults) {
    std::vector<std::vector<double>> before;
    // These requests outnumber the 16 slots, so slots are reused while the list is built. The
    // final comparison is exact, so computing a window again must give identical bits.
    for (int kind = 0; kind <= 24; ++kind) before.push_back(window_of(kind, DSP_WFLAG_RMS, 37));
    before.push_back(window_of(5, DSP_WFLAG_MEAN | DSP_WFLAG_LENGTH, 37, 30.5));
    ASSERT_EQ(dsp_free_internal(), 0);
    EXPECT_EQ(dsp::detail::window_cache_slot(37, 2, DSP_WFLAG_RMS, 0.0), -1);
    ASSERT_EQ(dsp_free_internal(), 0);  // an empty cache releases nothing
    std::vector<std::vector<double>> after;
    for (int kind = 0; kind <= 24; ++kind) after.push_back(window_of(kind, DSP_WFLAG_RMS, 37));
    after.push_back(window_of(5, DSP_WFLAG_MEAN | DSP_WFLAG_LENGTH, 37, 30.5));
    EXPECT_EQ(before, after);
}

// ---------------------------------------------------------------------------
// Explicit parameters and FIR design windows.

TEST(WindowExplicit, ParametricFunctionsMatchTheirFormulas) {
    const int n = 21;
    for (int sym = 0; sym <= 1; ++sym) {
        // One odd and one even size, since the two forms differ in whether a sample falls on the
        // centre.
        for (int size : {n, n + 1}) {
            const int flags = DSP_WFLAG_PEAK | DSP_WFLAG_NATURAL | (sym ? DSP_WFLAG_SYMMETRIC : 0);
            std::vector<double> kaiser(size), gauss(size), sinc(size), tukey(size);
            for (int i = 0; i < size; ++i) {
                const double m = distance(i, size, sym);
                const double d = sym ? size - 1.0 : size;
                // The divisor is the largest sample. For the symmetric form with even size the
                // nearest samples are half a step off centre, giving sqrt(1 - 1/d^2); otherwise a
                // sample sits at the centre and the root is 1.
                kaiser[i] =
                    std::cyl_bessel_i(0.0, 4.0 * std::sqrt(std::max(0.0, 1 - 4 * m * m / (d * d)))) /
                    std::cyl_bessel_i(0.0, 4.0 * (sym && size % 2 == 0 ? std::sqrt(1 - 1 / (d * d)) : 1.0));
                gauss[i] = std::exp(-0.5 * m * m / (size * size * 0.2 * 0.2));
                // The argument is 2.5 at a distance of half the window. That is below pi, so the
                // sinc stays positive and the fractional power 1.7 is defined throughout.
                sinc[i] = sinc_power(m * 2.0 * 2.5 / size, 1.7);
                // The tapered fraction is 0.5, so the flat part reaches 0.25 * size from the
                // centre, and a distance of half the size would give 0.
                const double g = 0.5 * size / 2.0;
                tukey[i] = m <= g ? 1.0 : 0.5 * (1 + std::cos(2 * kPi / (size * 0.5) * (m - g)));
            }
            Vec a, b, c, e;
            a.set_real(ones(size));
            b.set_real(ones(size));
            c.set_real(ones(size));
            e.set_real(ones(size));
            ASSERT_EQ(dspi_window_kaiser(&a, 4.0, flags), 0);
            ASSERT_EQ(dspi_window_gauss(&b, 0.2, flags), 0);
            ASSERT_EQ(dspi_window_sinc(&c, 2.5, 1.7, flags), 0);
            ASSERT_EQ(dspi_window_tukey(&e, 0.5, flags), 0);
            EXPECT_ALL_NEAR(a.doubles(), kaiser, 1e-13);
            EXPECT_ALL_NEAR(b.doubles(), gauss, 1e-13);
            EXPECT_ALL_NEAR(c.doubles(), sinc, 1e-13);
            EXPECT_ALL_NEAR(e.doubles(), tukey, 1e-13);
        }
    }
    // Normalisation and the default rotation apply as for the named kinds.
    Vec v;
    v.set_real(ones(16));
    ASSERT_EQ(dspi_window_gauss(&v, 0.15, DSP_WFLAG_RMS), 0);
    EXPECT_NEAR(rms_of(v.doubles()), 1.0, 1e-13);
    // The default rotation puts the centre sample first, so the maximum must be at index 0.
    EXPECT_EQ(v->data[0], *std::max_element(v->data, v->data + 16));
    // Sigma 0 leaves a single 1 (two for the even symmetric form).
    Vec z;
    z.set_real(ones(6));
    // The plain formula would divide by zero here: 0/0 at a centre sample, and zeros elsewhere.
    // For six samples the centre is 2.5, so indices 2 and 3 are equally near and both stay 1.
    ASSERT_EQ(dspi_window_gauss(&z, 0.0, DSP_WFLAG_PEAK | DSP_WFLAG_SYMMETRIC | DSP_WFLAG_NATURAL), 0);
    EXPECT_EQ(z.doubles(), (std::vector<double>{0, 0, 1, 1, 0, 0}));
}

TEST(WindowExplicit, CosineSumWithCallerCoefficientsIsUnnormalisedAndRotated) {
    Vec coef{0.5, 0.5};
    Vec v{2, 2, 2, 2};
    ASSERT_EQ(dspi_window_cos(&v, &coef), 0);
    // The coefficients give 1, 0.5, 0, 0.5 from index 0, and the data are 2. No rescaling to unit
    // mean follows.
    EXPECT_ALL_NEAR(v.doubles(), (std::vector<double>{2, 1, 0, 1}), 1e-15);
    Vec c3{1.0, -0.25, 0.125};
    Vec w;
    w.set_real(ones(9));
    ASSERT_EQ(dspi_window_cos(&w, &c3), 0);
    for (int i = 0; i < 9; ++i) {
        // Indices 5 to 8 stand for offsets -4 to -1. Signs of the caller's coefficients are kept
        // as given: at index 0 the sum is 1 - 0.25 + 0.125 = 0.875.
        const int m = i <= 4 ? i : i - 9;  // zero phase: index 0 is the centre
        const double want = 1.0 - 0.25 * std::cos(2 * kPi * m / 9) + 0.125 * std::cos(4 * kPi * m / 9);
        EXPECT_NEAR(w->data[i], want, 1e-14);
    }
}

TEST(WindowExplicit, FirDesignWindows) {
    const int n = 51;
    const double x = 0.1;
    Vec v;
    v.set_real(ones(n));
    // This refusal must leave the ones in v untouched, because the next call windows the same
    // vector. The design function uses the symmetric form in natural order with unit peak.
    EXPECT_EQ(dspi_window_fir(&v, 2, 0.0), -1);  // Hann has no symmetric form
    EXPECT_EQ(dspi_window_fir(&v, 14, 0.0), 0);
    EXPECT_ALL_NEAR(v.doubles(), reference_peak(14, n, true), 1e-12);

    std::vector<double> gauss(n), kaiser(n), sinc102(n), sinc103(n);
    // 14.36 * 50 * 0.1 + 7.95 = 79.75 > 50.
    const double beta = 0.1102 * (79.75 - 8.7);
    const double b103 = 1.12 * n * x;  // 5.712: c = 0.648
    for (int i = 0; i < n; ++i) {
        const double m = distance(i, n, true);
        // Here the width does not depend on n: the deviation is 1 / (pi * x) samples, about 3.18
        // for x = 0.1.
        gauss[i] = std::exp(-0.5 * (m * x * kPi) * (m * x * kPi));
        // 2500 is (n - 1) squared. Since n is odd, a sample sits at the centre and the divisor is
        // the full I0(beta).
        kaiser[i] = std::cyl_bessel_i(0.0, beta * std::sqrt(std::max(0.0, 1 - 4 * m * m / 2500.0))) /
                    std::cyl_bessel_i(0.0, beta);
        // At the ends, m = 25, the argument is 50 * 2.5335 / 51, about 2.48, still below pi, so
        // the sinc is positive and the fractional exponent 0.62 * 5.1 = 3.162 is defined.
        sinc102[i] = sinc_power(m * 2 * (kPi / 2 / 0.62) / n, 0.62 * n * x);
        sinc103[i] = sinc_power(m * 2 * (kPi / 2 / 0.648) / n, 0.648 * b103);
    }
    const std::pair<int, const std::vector<double> *> cases[] = {
        {100, &gauss}, {101, &kaiser}, {102, &sinc102}, {103, &sinc103}};
    for (const auto &[kind, want] : cases) {
        Vec w;
        w.set_real(ones(n));
        ASSERT_EQ(dspi_window_fir(&w, kind, x), 0);
        EXPECT_ALL_NEAR(w.doubles(), *want, 1e-12) << kind;
    }
    // x = 0 leaves the Gauss case alone; it gives an all-ones 103 window.
    Vec g{1, 2, 3};
    EXPECT_EQ(dspi_window_fir(&g, 100, 0.0), 0);
    EXPECT_EQ(g.doubles(), (std::vector<double>{1, 2, 3}));
    EXPECT_EQ(dspi_window_fir(&g, 103, 0.0), 0);
    EXPECT_ALL_NEAR(g.doubles(), (std::vector<double>{1, 2, 3}), 1e-15);
    // Small transition widths give beta 0 (a rectangle).
    Vec r;
    r.set_real(ones(5));
    // With five points the attenuation figure is 14.36 * 4 * 0.01 + 7.95 = 8.5244, far below the
    // 50 that leads to the linear rule used above.
    EXPECT_EQ(dspi_window_fir(&r, 101, 0.01), 0);
    EXPECT_ALL_NEAR(r.doubles(), ones(5), 1e-15);
}

// ---------------------------------------------------------------------------
// Scale factors and noise bandwidth.

TEST(WindowScale, ScaleTurnsThePeakWindowIntoTheNormalisedOne) {
    for (int kind = 0; kind <= 24; ++kind) {
        for (int n : {1, 2, 3, 4, 5, 6, 7, 10, 129}) {
            const auto peak = window_of(kind, DSP_WFLAG_PEAK | DSP_WFLAG_NATURAL, n);
            for (int norm = 0; norm <= 2; ++norm) {
                if (kind >= 14 && kind <= 19 && n == 1) continue;  // stays [1] unnormalised
                // Starts at a value no correct scale can have, so a call that returns 0 without
                // writing the result is noticed.
                double s = -1;
                ASSERT_EQ(dsp_window_scale(&s, kind, norm, n), 0);
                const auto want = window_of(kind, norm | DSP_WFLAG_NATURAL, n);
                // One factor has to fit the whole window, so the scale query and the windowing
                // call must measure the same samples.
                for (int i = 0; i < n; ++i)
                    EXPECT_NEAR(peak[i] * s, want[i], 1e-12 * std::max(1.0, max_abs(want)))
                        << "kind " << kind << " norm " << norm << " n " << n;
            }
        }
    }
    // With a window length, measured over the n samples.
    for (int kind : {0, 1, 2, 8, 13}) {
        for (int norm = 0; norm <= 1; ++norm) {
            double s = 0;
            ASSERT_EQ(dsp_window2_scale(&s, kind, norm | DSP_WFLAG_LENGTH, 40, 33.3), 0);
            // The scale query accepts a length for the triangle and ignores it, although windowing
            // refuses the same flags; window_of would return an empty vector here, so the plain
            // scale serves as the reference.
            if (kind == 1) {
                double plain = 0;
                ASSERT_EQ(dsp_window_scale(&plain, 1, norm, 40), 0);
                EXPECT_NEAR(s, plain, 1e-13);
                continue;
            }
            const auto peak = window_of(kind, DSP_WFLAG_PEAK | DSP_WFLAG_LENGTH, 40, 33.3);
            const auto want = window_of(kind, norm | DSP_WFLAG_LENGTH, 40, 33.3);
            for (int i = 0; i < 40; ++i) EXPECT_NEAR(peak[i] * s, want[i], 1e-12) << kind;
        }
    }
    double s = 0;
    EXPECT_EQ(dsp_window_scale(&s, 2, DSP_WFLAG_PEAK, 64), 0);
    EXPECT_EQ(s, 1.0);
    // With no samples there is nothing to measure, and the query succeeds with a neutral factor of
    // 1.
    EXPECT_EQ(dsp_window_scale(&s, 2, DSP_WFLAG_MEAN, 0), 0);
    EXPECT_EQ(s, 1.0);
    EXPECT_EQ(dsp_window_scale(&s, 2, 3, 64), -1);
    EXPECT_EQ(dsp_window_scale(&s, 25, DSP_WFLAG_MEAN, 64), -1);
    EXPECT_EQ(dsp_window_scale(&s, 2, DSP_WFLAG_LENGTH, 64), -1);
    EXPECT_EQ(dsp_window_scale(&s, 2, DSP_WFLAG_SYMMETRIC, 64), -1);
    EXPECT_EQ(dsp_window_scale(nullptr, 2, DSP_WFLAG_MEAN, 64), -1);
    EXPECT_EQ(dsp_window2_scale(&s, 2, DSP_WFLAG_LENGTH, 64, -1.0), -1);
    EXPECT_EQ(dsp_window2_scale(&s, 14, DSP_WFLAG_LENGTH, 64, 10.0), -1);
}

TEST(WindowScale, EquivalentNoiseBandwidth) {
    double e = 0;
    ASSERT_EQ(dsp_window_enbw(&e, 2, 1024), 0);
    // For Hann coefficients 0.5 and 0.5 the mean square is 0.25 + 0.125 = 0.375, and dividing by
    // the squared mean 0.25 gives 1.5.
    EXPECT_NEAR(e, 1.5, 1e-14);
    ASSERT_EQ(dsp_window_enbw(&e, 0, 1024), 0);
    EXPECT_EQ(e, 1.0);
    // Against the direct definition n * sum(w^2) / sum(w)^2.
    for (int kind = 1; kind <= 24; ++kind) {
        const auto w = window_of(kind, DSP_WFLAG_PEAK, 256);
        double s1 = 0, s2 = 0;
        for (double x : w) {
            s1 += x;
            s2 += x * x;
        }
        // The library's figure is the mean square of the mean-normalised window, whose mean is
        // a_0. For kind 8 this puts it a factor 0.9994484^2, about 0.9989, below the plain ratio,
        // so the expected value carries the same factor.
        const double a0 = kind <= 13 ? kMeanA0[kind] : 1.0;
        ASSERT_EQ(dsp_window_enbw(&e, kind, 256), 0);
        EXPECT_NEAR(e, a0 * a0 * 256 * s2 / (s1 * s1), 1e-11) << kind;
    }
    ASSERT_EQ(dsp_window2_enbw(&e, 2, 100, 50.0), 0);
    const auto w = window_of(2, DSP_WFLAG_PEAK | DSP_WFLAG_LENGTH, 100, 50.0);
    // The measure runs over the 100 samples, zeros included. Filling half the vector halves both
    // mean square and mean, 0.1875 / 0.0625, so the figure is about 3 instead of 1.5.
    EXPECT_NEAR(e, rms_of(w) * rms_of(w) / (mean_of(w) * mean_of(w)), 1e-12);
    EXPECT_EQ(dsp_window_enbw(nullptr, 2, 16), -1);
    EXPECT_EQ(dsp_window_enbw(&e, 30, 16), -1);
}

// ---------------------------------------------------------------------------
// Names.

TEST(WindowNames, WorkedCasesAndSearchOrder) {
    int kind = -5;
    EXPECT_EQ(dsp_window_from_str("hann", &kind), 0);
    EXPECT_EQ(kind, 2);
    EXPECT_EQ(dsp_window_from_str("DSP_WINDOW_FLATTOP", &kind), 0);
    EXPECT_EQ(kind, 9);
    // A failed lookup still writes 0, which is also the number of the uniform window, so a caller
    // has to test the return code and not the kind.
    EXPECT_EQ(dsp_window_from_str("Han", &kind), -1);
    EXPECT_EQ(kind, 0);
    // Set to a non-zero value so that the write of 0 by the next failing lookup can be seen.
    kind = 7;
    EXPECT_EQ(dsp_window_from_str("Hannx", &kind), -1);
    EXPECT_EQ(kind, 0);
    EXPECT_EQ(dsp_window_from_str("sinc_lobe", &kind), 0);
    EXPECT_EQ(kind, 23);
    EXPECT_EQ(dsp_window_from_str("dsp_window_lowleak", &kind), 0);
    EXPECT_EQ(kind, 6);
    EXPECT_EQ(dsp_window_from_str(nullptr, &kind), -1);
    EXPECT_EQ(dsp_window_from_str("Hann", nullptr), -1);

    char buf[32];
    EXPECT_EQ(dsp_window_to_str(6, buf, 32), 0);
    EXPECT_STREQ(buf, "Blackman_Harris4");
    // A buffer of 5 holds four characters and the terminator; truncation still counts as success.
    EXPECT_EQ(dsp_window_to_str(6, buf, 5), 0);
    EXPECT_STREQ(buf, "Blac");
    // Filled first to show that a kind without a name clears the buffer as well as returning -1.
    // Kind 24 has a window but no name.
    std::strcpy(buf, "xyz");
    EXPECT_EQ(dsp_window_to_str(24, buf, 32), -1);
    EXPECT_STREQ(buf, "");
    EXPECT_EQ(dsp_window_to_str(-1, buf, 32), -1);
    EXPECT_EQ(dsp_window_to_str(2, nullptr, 32), -1);
    // Size 0 leaves no room even for the terminator, so it is an error, not a truncation.
    EXPECT_EQ(dsp_window_to_str(2, buf, 0), -1);
}

TEST(WindowNames, EveryNameRoundTrips) {
    // The position in the list is the kind number, so entries must stay in order. The first name
    // in a row is the one dsp_window_to_str returns; the others are accepted on input only.
    const std::vector<std::vector<std::string>> names = {{"Uniform", "Rectangular", "None", "P000"},
                                                         {"Bartlett", "Triangular"},
                                                         {"Hann", "P110"},
                                                         {"Hamming", "P100"},
                                                         {"Blackman"},
                                                         {"Blackman_Harris3", "P200"},
                                                         {"Blackman_Harris4", "P310", "Lowleak"},
                                                         {"Gausstop", "P400"},
                                                         {"Flat4", "P301"},
                                                         {"Flattop", "Flat5", "P401"},
                                                         {"Flat6", "P511"},
                                                         {"Flat7", "P611"},
                                                         {"P501"},
                                                         {"P601"},
                                                         {"Kaiser70"},
                                                         {"Kaiser80"},
                                                         {"Kaiser90"},
                                                         {"Kaiser100"},
                                                         {"Kaiser110"},
                                                         {"Kaiser120"},
                                                         {"Gauss60"},
                                                         {"Gauss70"},
                                                         {"Gauss80"},
                                                         {"Riemann", "Sinc_Lobe"}};
    for (int k = 0; k < static_cast<int>(names.size()); ++k) {
        char buf[40];
        ASSERT_EQ(dsp_window_to_str(k, buf, sizeof buf), 0);
        EXPECT_EQ(std::string(buf), names[k][0]);
        for (const std::string &name : names[k]) {
            std::string upper = "DSP_WINDOW_";
            // The cast to unsigned char is needed because std::toupper is undefined for negative
            // values, which a plain char may hold.
            for (char ch : name) upper += static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
            for (const std::string &text : {name, upper}) {
                int kind = -1;
                EXPECT_EQ(dsp_window_from_str(text.c_str(), &kind), 0) << text;
                EXPECT_EQ(kind, k) << text;
            }
        }
    }
}
