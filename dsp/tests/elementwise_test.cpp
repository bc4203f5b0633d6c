/*
 * Checks the functions that work sample by sample on a dsp_vector, or rearrange its samples,
 * against references computed another way: slow index models, closed forms, std::complex and
 * stored Bessel values. Most tests fill a Vec, call a function that changes it in place, and then
 * look at the return code (0 or -1), the record fields and the stored doubles. Complex samples are
 * interleaved pairs, so a complex vector holds twice as many doubles as points. Tables of function
 * pointers run many functions through one loop. Tests with failing allocations keep their vectors
 * in an inner scope, so that these are destroyed before the live blocks are counted.
 */
#include "dsp/elementwise.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <complex>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "ops/elementwise_detail.h"
#include "ops/generators_detail.h"
#include "testsupport.h"

using dsptest::FailingHooks;
using dsptest::Vec;

namespace {

constexpr double kPi = 3.141592653589793;
// Limit used by the range guards: an input part beyond it, an exponential beyond it and, in
// several functions, NaN are expected to come out as 1e100 instead of infinity or NaN.
constexpr double kHuge = 1e100;

// Consecutive values make a sample in the wrong place visible. Starting at 1 also keeps real
// samples apart from the zeros that padding inserts; ramp(3) is 1, 2, 3.
std::vector<double> ramp(int n, double first = 1.0) {
    std::vector<double> r(static_cast<std::size_t>(n));
    for (int i = 0; i < n; ++i) r[static_cast<std::size_t>(i)] = first + i;
    return r;
}

// Independent slow model of the padding modes: where each old sample lands.
std::vector<double> model_zpad2(const std::vector<double> &x, int width, int n, int mode) {
    const int big_n = static_cast<int>(x.size()) / width;
    // The mode has two fields. The low two bits choose the factor: 0 gives n/N, 1 its square root,
    // 2 none. Bits 8 to 10 choose where the samples go: 0 front, 1 centre, 2 end, 3 split between
    // both ends. So 0x302 splits without scaling, and 0x300 splits and scales by n/N.
    const int scaling = mode & 3;
    const int placement = (mode >> 8) & 7;
    double s = 1.0;
    if (big_n > 0 && scaling == 0) s = static_cast<double>(n) / big_n;
    if (big_n > 0 && scaling == 1) s = std::sqrt(static_cast<double>(n) / big_n);
    std::vector<int> dest(static_cast<std::size_t>(big_n));
    for (int i = 0; i < big_n; ++i) {
        switch (placement) {
            case 0:
                dest[i] = i;
                break;
            case 1:
                dest[i] = i + n / 2 - big_n / 2;
                break;  // centre floor(N/2) -> floor(n/2)
            case 2:
                dest[i] = i + n - big_n;
                break;
            default:
                // The first ceil(N/2) samples stay in front and the others move to the end,
                // leaving the zeros in the middle. For N = 3 and n = 6, samples 0 and 1 stay and
                // sample 2 goes to 2 + 6 - 3 = 5.
                dest[i] = i < (big_n + 1) / 2 ? i : i + n - big_n;
                break;
        }
    }
    std::vector<double> out(static_cast<std::size_t>(n * width), 0.0);
    for (int i = 0; i < big_n; ++i)
        for (int k = 0; k < width; ++k) out[dest[i] * width + k] = x[i * width + k] * s;
    return out;
}

// Runs the padding map backwards: for each output sample it works out which input sample to read.
// The factor is again new length over old length, so padding 3 to 6 doubles and cutting 6 to 3
// halves, and the two cancel.
std::vector<double> model_unzpad(const std::vector<double> &x, int width, int n, int mode) {
    const int big_n = static_cast<int>(x.size()) / width;
    const int scaling = mode & 3;
    const int placement = (mode >> 8) & 7;
    double s = 1.0;
    if (n > 0 && scaling == 0) s = static_cast<double>(n) / big_n;
    if (n > 0 && scaling == 1) s = std::sqrt(static_cast<double>(n) / big_n);
    std::vector<double> out(static_cast<std::size_t>(n * width));
    for (int j = 0; j < n; ++j) {
        int src = j;
        switch (placement) {
            case 0:
                src = j;
                break;
            case 1:
                src = j + big_n / 2 - n / 2;
                break;
            case 2:
                src = j + big_n - n;
                break;
            default:
                // Takes ceil(n/2) samples from the front and the rest from the end. For N = 6 and
                // n = 3 the sources are 0, 1 and 2 + 6 - 3 = 5, the places where the split padding
                // of three samples puts them.
                src = j < (n + 1) / 2 ? j : j + big_n - n;
                break;
        }
        for (int k = 0; k < width; ++k) out[j * width + k] = x[src * width + k] * s;
    }
    return out;
}

}  // namespace

// ---- Padding, unpadding and rotations --------------------------------------

TEST(ElementwisePadding, DocumentedCases) {
    Vec v{1, 2, 3};
    ASSERT_EQ(dspi_zpad2(&v, 6, 0x302), 0);
    EXPECT_EQ(v.doubles(), (std::vector<double>{1, 2, 0, 0, 0, 3}));
    ASSERT_EQ(dspi_unzpad(&v, 3, 0x302), 0);
    EXPECT_EQ(v.doubles(), (std::vector<double>{1, 2, 3}));

    ASSERT_EQ(dspi_zpad2(&v, 6, 0x300), 0);
    EXPECT_EQ(v.doubles(), (std::vector<double>{2, 4, 0, 0, 0, 6}));
    ASSERT_EQ(dspi_unzpad(&v, 3, 0x300), 0);
    EXPECT_EQ(v.doubles(), (std::vector<double>{1, 2, 3}));

    Vec w{1, 2};
    ASSERT_EQ(dspi_zpad2(&w, 5, 0x102), 0);
    EXPECT_EQ(w.doubles(), (std::vector<double>{0, 1, 2, 0, 0}));
}

TEST(ElementwisePadding, AllModesMatchModelForRealAndComplex) {
    const int modes[] = {0x000, 0x001, 0x002, 0x100, 0x101, 0x102, 0x200, 0x201, 0x202, 0x300, 0x301, 0x302};
    for (int width = 1; width <= 2; ++width) {
        for (int mode : modes) {
            // Starts at 0 so that an empty vector is padded too, which must give n zeros and no
            // division by the old length. n starts above big_n because equal or smaller lengths
            // change nothing and have their own test.
            for (int big_n = 0; big_n <= 5; ++big_n) {
                for (int n = big_n + 1; n <= 8; ++n) {
                    SCOPED_TRACE(testing::Message() << "width " << width << " mode " << std::hex << mode
                                                    << std::dec << " N " << big_n << " n " << n);
                    const std::vector<double> x = ramp(big_n * width);
                    Vec v;
                    if (width == 2)
                        v.set_complex(x);
                    else
                        v.set_real(x);
                    ASSERT_EQ(dspi_zpad2(&v, n, mode), 0);
                    EXPECT_EQ(v->points, n);
                    EXPECT_ALL_NEAR(v.doubles(), model_zpad2(x, width, n, mode), 1e-12);
                    // Unpadding the padded vector with the same placement undoes it.
                    if (big_n > 0 && (mode & 3) == 2) {
                        // Only modes without a factor get here, so the samples were moved but not
                        // multiplied, and the comparison can demand exact equality.
                        ASSERT_EQ(dspi_unzpad(&v, big_n, mode), 0);
                        EXPECT_ALL_NEAR(v.doubles(), x, 0.0);
                    }
                }
            }
        }
    }
}

TEST(ElementwisePadding, UnpadMatchesModelAndKeepsStorage) {
    const int modes[] = {0x000, 0x001, 0x002, 0x100, 0x102, 0x201, 0x202, 0x300, 0x302};
    for (int width = 1; width <= 2; ++width) {
        for (int mode : modes) {
            for (int big_n = 1; big_n <= 7; ++big_n) {
                for (int n = 0; n < big_n; ++n) {
                    SCOPED_TRACE(testing::Message() << "width " << width << " mode " << std::hex << mode
                                                    << std::dec << " N " << big_n << " n " << n);
                    const std::vector<double> x = ramp(big_n * width);
                    Vec v;
                    if (width == 2)
                        v.set_complex(x);
                    else
                        v.set_real(x);
                    // Cutting lowers points but must leave allocated alone: a vector cut once can
                    // then grow back within its block without another allocation, which the
                    // heap-count test at the end relies on.
                    const int allocated = v->allocated;
                    ASSERT_EQ(dspi_unzpad(&v, n, mode), 0);
                    EXPECT_EQ(v->points, n);
                    EXPECT_EQ(v->allocated, allocated);
                    EXPECT_ALL_NEAR(v.doubles(), model_unzpad(x, width, n, mode), 1e-12);
                }
            }
        }
    }
}

TEST(ElementwisePadding, CentredUnpadOffsets) {
    // N even, n odd: one further than (N - n)/2.
    Vec v{0, 1, 2, 3, 4, 5};
    // The offset is the difference of two rounded halves, 6/2 - 3/2 = 3 - 1 = 2, while (6 - 3)/2
    // would give 1. With N = 5 and n = 2 below it is 2 - 1 = 1. Rounding each half apart keeps
    // sample floor(N/2) at position floor(n/2).
    ASSERT_EQ(dspi_unzpad(&v, 3, 0x102), 0);
    EXPECT_EQ(v.doubles(), (std::vector<double>{2, 3, 4}));
    Vec w{0, 1, 2, 3, 4};
    ASSERT_EQ(dspi_unzpad(&w, 2, 0x102), 0);
    EXPECT_EQ(w.doubles(), (std::vector<double>{1, 2}));
}

// Padding to a length already reached, or cutting to one not below the present length, succeeds
// and does nothing. Modes 0x000 and 0x300 would scale if the length changed, so the unchanged
// values show that the factor is skipped as well. A negative target counts as already reached when
// padding, but is refused when cutting.
TEST(ElementwisePadding, NoChangeWhenLengthAlreadyReached) {
    Vec v{1, 2, 3};
    ASSERT_EQ(dspi_zpad(&v, 2), 0);
    ASSERT_EQ(dspi_zpad(&v, -4), 0);
    ASSERT_EQ(dspi_zpad2(&v, 3, 0x000), 0);
    ASSERT_EQ(dspi_unzpad(&v, 3, 0x000), 0);
    ASSERT_EQ(dspi_unzpad(&v, 7, 0x300), 0);
    EXPECT_EQ(v.doubles(), (std::vector<double>{1, 2, 3}));
}

TEST(ElementwisePadding, InvalidArgumentsAreRefused) {
    Vec v{1, 2, 3};
    // Scaling value 3 and placements 4 and 5 are not defined, so such modes are refused and the
    // samples stay as they were.
    EXPECT_EQ(dspi_zpad2(&v, 6, 0x003), -1);
    EXPECT_EQ(dspi_zpad2(&v, 6, 0x402), -1);
    EXPECT_EQ(dspi_unzpad(&v, 2, 0x003), -1);
    EXPECT_EQ(dspi_unzpad(&v, 2, 0x502), -1);
    EXPECT_EQ(dspi_unzpad(&v, -1, 0x000), -1);
    EXPECT_EQ(v.doubles(), (std::vector<double>{1, 2, 3}));
    EXPECT_EQ(dspi_zpad(nullptr, 3), -1);
    EXPECT_EQ(dspi_zpad2(nullptr, 3, 0), -1);
    EXPECT_EQ(dspi_unzpad(nullptr, 3, 0), -1);
    v->points = -2;
    EXPECT_EQ(dspi_zpad(&v, 3), -1);
    // Restores the length that matches the block before the vector is destroyed.
    v->points = 3;
}

TEST(ElementwisePadding, ZpadAppendsZerosAndCopiesBorrowedBlock) {
    double caller[3] = {1, 2, 3};
    dsp_vector v;
    dsp_init(&v);
    // Setting data by hand on a freshly initialised record makes the vector borrow the caller's
    // array. Padding then has to copy into a block of its own, which dsp_destroy releases below,
    // while the caller's array stays untouched.
    v.data = caller;
    v.points = 3;
    ASSERT_EQ(dspi_zpad(&v, 5), 0);
    EXPECT_NE(v.data, caller);
    EXPECT_EQ(v.allocated, 5);
    EXPECT_EQ(std::vector<double>(v.data, v.data + 5), (std::vector<double>{1, 2, 3, 0, 0}));
    EXPECT_EQ(caller[2], 3.0);
    dsp_destroy(&v);

    Vec c;
    c.set_complex({1, -1});
    ASSERT_EQ(dspi_zpad(&c, 2), 0);
    EXPECT_EQ(c.doubles(), (std::vector<double>{1, -1, 0, 0}));
}

TEST(ElementwisePadding, FailedGrowthReportsAndLeaksNothing) {
    // -1 is no real mode here; it selects dspi_zpad, so that the plain padding call goes through
    // the same checks.
    for (int mode : {-1, 0x000, 0x102, 0x302}) {
        FailingHooks hooks(2);  // the vector's own block succeeds, the growth fails
        {
            Vec v;
            v.set_real({1, 2, 3});
            const int rc = mode < 0 ? dspi_zpad(&v, 8) : dspi_zpad2(&v, 8, mode);
            EXPECT_EQ(rc, -1);
            // After a failed growth the old samples are gone: the record has no block, yet it
            // already carries the new length 8. Callers must look at the return code before they
            // touch data.
            EXPECT_EQ(v->data, nullptr);
            EXPECT_EQ(v->allocated, 0);
            EXPECT_EQ(v->points, 8);
            EXPECT_EQ(dspi_zero(&v), -1);  // still failing: nothing to write into
        }
        EXPECT_EQ(hooks.live_blocks(), 0);
    }
}

// For an odd length the two rotations differ: dspi_swap_halves brings the last floor(N/2) samples
// to the front, and dspi_swap_halves2 is its inverse. Applying the first one twice to five samples
// would not restore them. For an even length both do the same.
TEST(ElementwiseRotation, DocumentedCases) {
    Vec v{1, 2, 3, 4, 5};
    ASSERT_EQ(dspi_swap_halves(&v), 0);
    EXPECT_EQ(v.doubles(), (std::vector<double>{4, 5, 1, 2, 3}));
    ASSERT_EQ(dspi_swap_halves2(&v), 0);
    EXPECT_EQ(v.doubles(), (std::vector<double>{1, 2, 3, 4, 5}));
    Vec e{1, 2, 3, 4};
    ASSERT_EQ(dspi_swap_halves(&e), 0);
    EXPECT_EQ(e.doubles(), (std::vector<double>{3, 4, 1, 2}));
    ASSERT_EQ(dspi_swap_halves2(&e), 0);
    EXPECT_EQ(e.doubles(), (std::vector<double>{1, 2, 3, 4}));
}

TEST(ElementwiseRotation, ComplexPairsMoveTogetherAndZeroLandsInTheMiddle) {
    for (int n = 0; n <= 9; ++n) {
        std::vector<double> x(static_cast<std::size_t>(2 * n));
        for (int i = 0; i < n; ++i) {
            x[2 * i] = i;
            x[2 * i + 1] = -i;
        }
        Vec v;
        v.set_complex(x);
        ASSERT_EQ(dspi_swap_halves(&v), 0);
        if (n > 0) {
            EXPECT_EQ(v->data[2 * (n / 2)], 0.0) << n;  // zero frequency at floor(N/2)
        }
        for (int i = 0; i < n; ++i) {
            // Position i receives the sample from i + ceil(n/2), wrapped round. For n = 5 the
            // middle position 2 reads (2 + 3) % 5 = 0, which is the zero-frequency sample checked
            // above.
            const int from = (i + (n + 1) / 2) % n;
            EXPECT_EQ(v->data[2 * i], from);
            EXPECT_EQ(v->data[2 * i + 1], -from);
        }
        ASSERT_EQ(dspi_swap_halves2(&v), 0);
        EXPECT_EQ(v.doubles(), x);
    }
    EXPECT_EQ(dspi_swap_halves(nullptr), -1);
    EXPECT_EQ(dspi_swap_halves2(nullptr), -1);
}

// ---- Values of the element-wise functions ----------------------------------

namespace {

using ComplexFn = int (*)(dsp_vector *);

// One row for a function applied to real data: in and out have the same length, and out[i] is the
// expected result for in[i].
struct RealCase {
    const char *name;
    int (*fn)(dsp_vector *);
    std::vector<double> in;
    std::vector<double> out;
};

// Reference values: closed forms, libm at points where it is exact to
// rounding, and numpy.i0 for the modified Bessel function.
std::vector<RealCase> real_cases() {
    // The logarithms raise smaller arguments to DBL_MIN, so zero, negative and subnormal inputs
    // give these finite floors, about -708.4 and -307.65, instead of -inf or NaN.
    const double lmin = std::log(DBL_MIN);
    const double l10min = std::log10(DBL_MIN);
    // Rows mix ordinary points with edges. The squares limit the input and not the result: 2e100
    // gives 1e100, but -1e100 is within bounds and gives 1e200. Arguments outside the domain give
    // 0, as for sqrt(-4), asin(1.5), acos(-2) and the second-kind Bessel functions at zero or
    // below. sinh keeps the sign at its limit, so -231 gives -1e100.
    return {
        {"abs", dspi_abs, {-2, 0, 3.5}, {2, 0, 3.5}},
        {"neg", dspi_neg, {-2, 0, 3.5}, {2, -0.0, -3.5}},
        {"conj", dspi_conj, {-2, 1}, {-2, 1}},
        {"real", dspi_real, {-2, 1}, {-2, 1}},
        {"imag", dspi_imag, {-2, 1}, {0, 0}},
        {"mag", dspi_mag, {-2, 1}, {2, 1}},
        {"magsq", dspi_magsq, {-3, 2e100, NAN, -1e100}, {9, kHuge, kHuge, 1e200}},
        {"phase", dspi_phase, {-3, 0, 2, -0.0}, {kPi, 0, 0, 0}},
        {"recip", dspi_recip, {4, 0, -0.5}, {0.25, kHuge, -2}},
        {"square", dspi_square, {-3, 2e100, NAN}, {9, kHuge, kHuge}},
        {"sqrt", dspi_sqrt, {9, -4, 0, 2}, {3, 0, 0, std::sqrt(2.0)}},
        {"exp", dspi_exp, {0, 1, 231, -800}, {1, std::exp(1.0), kHuge, 0}},
        {"exp10", dspi_exp10, {-2e101, 2, 101, -1}, {-2e101, 100, kHuge, 0.1}},
        {"log", dspi_log, {1, std::exp(2.0), 0, -5}, {0, 2, lmin, lmin}},
        {"log10", dspi_log10, {1, 1000, 0, 1e-320}, {0, 3, l10min, l10min}},
        {"sin", dspi_sin, {0, kPi / 2}, {0, 1}},
        {"cos", dspi_cos, {0, kPi}, {1, -1}},
        {"tan", dspi_tan, {0, kPi / 4}, {0, 1}},
        {"tanh", dspi_tanh, {0, 1}, {0, std::tanh(1.0)}},
        {"atan", dspi_atan, {0, 1}, {0, kPi / 4}},
        {"asin", dspi_asin, {1, -0.5, 1.5}, {kPi / 2, -kPi / 6, 0}},
        {"acos", dspi_acos, {1, 0.5, -2}, {0, kPi / 3, 0}},
        {"sinh", dspi_sinh, {0, 1, 231, -231}, {0, std::sinh(1.0), kHuge, -kHuge}},
        {"cosh", dspi_cosh, {0, -1, 231, -231, NAN}, {1, std::cosh(1.0), kHuge, kHuge, kHuge}},
        {"sinc", dspi_sinc, {0, kPi / 2, -kPi}, {1, 2 / kPi, 0}},
        {"besj0", dspi_besj0, {0, 1}, {1, 0.7651976865579666}},
        {"besj1", dspi_besj1, {0, 1}, {0, 0.44005058574493355}},
        {"besy0", dspi_besy0, {1, 0, -1}, {0.08825696421567697, 0, 0}},
        {"besy1", dspi_besy1, {1, 0, -3}, {-0.7812128213002887, 0, 0}},
    };
}

struct BesselCase {
    double x;
    double i0;
};

}  // namespace

TEST(ElementwiseValues, RealFunctionsAgainstReferences) {
    for (const RealCase &c : real_cases()) {
        SCOPED_TRACE(c.name);
        Vec v;
        v.set_real(c.in);
        v->delta = 0.25;
        ASSERT_EQ(c.fn(&v), 0);
        EXPECT_EQ(v->complex, 0);
        EXPECT_EQ(v->delta, 0.25);
        ASSERT_EQ(v->points, static_cast<int>(c.out.size()));
        for (std::size_t i = 0; i < c.out.size(); ++i) {
            // The tolerance is absolute up to a magnitude of 1 and relative above it. Results of 0
            // can thus carry rounding error, as sin-type values do, and 1e100 is compared to about
            // 15 digits.
            EXPECT_NEAR(v->data[i], c.out[i], 1e-15 * std::fmax(1.0, std::fabs(c.out[i]))) << i;
        }
    }
}

TEST(ElementwiseValues, DecibelsOfDocumentedInputs) {
    Vec v{1, 10, 0};
    // Real samples become 20 log10(x) with x raised to at least DBL_MIN, which is why the zero
    // gives a finite value.
    ASSERT_EQ(dspi_db(&v, 20), 0);
    EXPECT_NEAR(v->data[0], 0.0, 1e-15);
    EXPECT_NEAR(v->data[1], 20.0, 1e-13);
    EXPECT_NEAR(v->data[2], -6153.053111, 1e-6);  // 20 log10(DBL_MIN)
    Vec z;
    // A complex sample becomes 20 times its complex logarithm to base 10: the real part is 20
    // log10|z| and the imaginary part is 20 arg(z)/ln 10. For z = j that is 0 and 20 * 0.4343 *
    // pi/2 = 13.64. Zero gets the DBL_MIN floor and an angle of 0.
    z.set_complex({0, 1, 3, 4, 0, 0});
    ASSERT_EQ(dspi_db(&z, 20), 0);
    ASSERT_EQ(z->complex, 1);
    EXPECT_NEAR(z->data[0], 0.0, 1e-15);
    EXPECT_NEAR(z->data[1], 20 * 0.4342944819032518 * kPi / 2, 1e-13);
    EXPECT_NEAR(z->data[2], 20 * std::log10(5.0), 1e-13);
    EXPECT_NEAR(z->data[3], 20 * std::arg(std::complex<double>(3, 4)) / std::log(10.0), 1e-13);
    EXPECT_NEAR(z->data[4], 20 * std::log10(DBL_MIN), 1e-9);
    EXPECT_EQ(z->data[5], 0.0);
}

TEST(ElementwiseValues, BesselI0AgainstNumpy) {
    const BesselCase cases[] = {
        {0, 1.0},
        {0.5, 1.0634833707413234},
        {-1, 1.2660658777520082},
        {5, 27.239871823604442},
        {10, 2815.716628466254},
        {19.9, 39513376.52006682},
        {20, 43558282.559553534},
        {20.1, 48017874.1071365},  // asymptotic branch from here on
        {-25, 5774560606.4663105},
        {50, 2.9325537838493355e+20},
        {100, 1.0737517071310738e+42},
        {230, 2.0324203308140247e+98},
    };
    for (const BesselCase &c : cases) {
        // The tolerance is relative because the references run from 1 to 2e98. Negative arguments
        // must match the even function, and the points 19.9, 20 and 20.1 check that the two
        // branches join.
        EXPECT_NEAR(dsp::detail::besi0(c.x), c.i0, 1e-13 * c.i0) << c.x;
    }
    // The limit is set by the argument and not by the value: the function grows by roughly a
    // factor e from 230 to 231, so the true result would still be below 1e100.
    EXPECT_EQ(dsp::detail::besi0(231), kHuge);
    EXPECT_EQ(dsp::detail::besi0(NAN), kHuge);
    Vec v{0, 1};
    ASSERT_EQ(dspi_besi0(&v), 0);
    EXPECT_NEAR(v->data[1], 1.2660658777520082, 1e-15);
}

TEST(ElementwiseValues, ComplexFunctionsAgainstStdComplex) {
    using C = std::complex<double>;
    // One point lies in each quadrant and one on each half of the real axis. (-2, 0) sits on the
    // branch cut, where the imaginary part +0 selects the angle +pi: its square root must be
    // +1.414j and its logarithm 0.693 + pi j.
    const std::vector<C> zs = {{1, 2}, {-3, 0.5}, {0.25, -4}, {-1, -1}, {2, 0}, {-2, 0}};
    struct Case {
        const char *name;
        ComplexFn fn;
        C (*ref)(C);
    };
    const Case cases[] = {
        {"neg", dspi_neg, [](C z) { return -z; }},
        {"conj", dspi_conj, [](C z) { return std::conj(z); }},
        {"timesi", dspi_timesi, [](C z) { return z * C(0, 1); }},
        {"recip", dspi_recip, [](C z) { return 1.0 / z; }},
        {"square", dspi_square, [](C z) { return z * z; }},
        {"sqrt", dspi_sqrt, [](C z) { return std::sqrt(z); }},
        {"exp", dspi_exp, [](C z) { return std::exp(z); }},
        {"exp10", dspi_exp10, [](C z) { return std::exp(z * std::log(10.0)); }},
        {"log", dspi_log, [](C z) { return std::log(z); }},
        {"log10", dspi_log10, [](C z) { return std::log10(z); }},
        {"rtop", dspi_rtop, [](C z) { return C(std::abs(z), std::arg(z)); }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<double> in;
        for (C z : zs) {
            in.push_back(z.real());
            in.push_back(z.imag());
        }
        Vec v;
        v.set_complex(in);
        ASSERT_EQ(c.fn(&v), 0);
        ASSERT_EQ(v->complex, 1);
        for (std::size_t i = 0; i < zs.size(); ++i) {
            const C e = c.ref(zs[i]);
            // The error allowed is tied to the modulus of the result and not to each part, since a
            // small part next to a large one carries rounding error on the scale of the larger.
            const double tol = 4e-15 * std::fmax(1.0, std::abs(e));
            EXPECT_NEAR(v->data[2 * i], e.real(), tol) << i;
            EXPECT_NEAR(v->data[2 * i + 1], e.imag(), tol) << i;
        }
    }
}

TEST(ElementwiseValues, ComplexToRealCompactsInPlace) {
    using C = std::complex<double>;
    const std::vector<C> zs = {{3, 4}, {-1, 0}, {0, -2}, {0, 0}, {-0.0, -0.0}};
    struct Case {
        const char *name;
        ComplexFn fn;
        double (*ref)(C);
    };
    // std::arg of (-0.0, -0.0) is -pi, but the phase of a zero sample is defined here as 0
    // whatever the signs of its parts, so the reference treats zero apart.
    const Case cases[] = {
        {"real", dspi_real, [](C z) { return z.real(); }},
        {"imag", dspi_imag, [](C z) { return z.imag(); }},
        {"mag", dspi_mag, [](C z) { return std::abs(z); }},
        {"magsq", dspi_magsq, [](C z) { return std::norm(z); }},
        {"phase", dspi_phase, [](C z) { return z == C(0, 0) ? 0.0 : std::arg(z); }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<double> in;
        for (C z : zs) {
            in.push_back(z.real());
            in.push_back(z.imag());
        }
        Vec v;
        v.set_complex(in);
        double *block = v->data;
        ASSERT_EQ(c.fn(&v), 0);
        EXPECT_EQ(v->complex, 0);
        // The real result must stay in the same block with its full size of 10 doubles, of which
        // only the first 5 now count. Result i goes to slot i, which is never beyond the pair it
        // came from at 2i, so compacting from front to back overwrites nothing still needed.
        EXPECT_EQ(v->data, block);
        EXPECT_EQ(v->allocated, 10);
        ASSERT_EQ(v->points, 5);
        for (std::size_t i = 0; i < zs.size(); ++i) EXPECT_NEAR(v->data[i], c.ref(zs[i]), 1e-15) << i;
    }
}

TEST(ElementwiseValues, RealToComplexSpreadsAndGrows) {
    struct Case {
        const char *name;
        int (*fn)(dsp_vector *);
        double re_of_x, im_of_x;  // result = (re_of_x * x, im_of_x * x) for x >= 0
    };
    const std::vector<double> x = {0.5, 2, 3, 7, 11};
    const Case cases[] = {
        {"rtoc", dspi_rtoc, 1, 0},
        {"timesi", dspi_timesi, 0, 1},
        {"rtop", dspi_rtop, 1, 0},
        {"cscale", [](dsp_vector *v) { return dspi_cscale(v, 2, -3); }, 2, -3},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Vec v;
        v.set_real(x);
        ASSERT_EQ(c.fn(&v), 0);
        EXPECT_EQ(v->complex, 1);
        // Five real samples fill five doubles and their complex form needs ten, so the block has
        // to grow. Sample i ends up at slot 2i; done within one block, this has to run from the
        // last sample down or unread samples would be overwritten.
        EXPECT_GE(v->allocated, 10);
        std::vector<double> expect;
        for (double e : x) {
            expect.push_back(c.re_of_x * e);
            expect.push_back(c.im_of_x * e);
        }
        EXPECT_EQ(v.doubles(), expect);
    }
    // A negative real has magnitude |x| and angle pi, which the linear factors of the table cannot
    // express, so it is checked here.
    Vec p{-2, 3};
    ASSERT_EQ(dspi_rtop(&p), 0);
    EXPECT_EQ(p.doubles(), (std::vector<double>{2, kPi, 3, 0}));
}

TEST(ElementwiseValues, ConversionToComplexFailsCleanly) {
    const ComplexFn fns[] = {dspi_rtoc, dspi_timesi, dspi_rtop,
                             [](dsp_vector *v) { return dspi_cscale(v, 1, 1); }};
    for (ComplexFn fn : fns) {
        // The first allocation is the block for the three samples; the second is the growth to six
        // doubles, and that one fails. The block must be released and the record emptied, as with
        // padding.
        FailingHooks hooks(2);
        {
            Vec v{1, 2, 3};
            EXPECT_EQ(fn(&v), -1);
            EXPECT_EQ(v->data, nullptr);
            EXPECT_EQ(v->allocated, 0);
        }
        EXPECT_EQ(hooks.live_blocks(), 0);
    }
}

TEST(ElementwiseValues, RangeGuardsOfComplexData) {
    Vec v;
    // The first two samples have a part beyond 1e100 and give 1e100 outright. For the third,
    // 1e-200 squared is 1e-400, below the smallest double, so the result is 0.
    v.set_complex({2e100, 0, 0, -3e100, 1e-200, 0});
    ASSERT_EQ(dspi_magsq(&v), 0);
    EXPECT_EQ(v.doubles(), (std::vector<double>{kHuge, kHuge, 0}));

    Vec s;
    // 1e-200 has to give 1e-100, although its squared magnitude underflows to 0; a root computed
    // from that square would be lost.
    s.set_complex({-4, 0, 4e101, 0, 1e-200, 0, 0, 0});
    ASSERT_EQ(dspi_sqrt(&s), 0);
    EXPECT_NEAR(s->data[0], 0.0, 1e-15);
    EXPECT_NEAR(s->data[1], 2.0, 1e-15);
    EXPECT_NEAR(s->data[2], 1e50, 1e35);  // sqrt(1e100) for an out-of-range part
    EXPECT_NEAR(s->data[4], 1e-100, 1e-114);
    EXPECT_EQ(s->data[6], 0.0);
    EXPECT_EQ(s->data[7], 0.0);

    Vec r;
    r.set_complex({0, 0, 2e100, 0});
    ASSERT_EQ(dspi_recip(&r), 0);
    EXPECT_EQ(r->data[0], kHuge);
    EXPECT_EQ(r->data[1], kHuge);
    EXPECT_DOUBLE_EQ(r->data[2], 2e100 / kHuge);  // |z|^2 counted as 1e100

    // Samples near 1e-160 have a squared magnitude whose reciprocal overflows,
    // while 1/z itself is finite: 1/(3e-160 + 4e-160j) = 1.2e159 - 1.6e159j,
    // 1/(1e-160) = 1e160, 1/(-2e-158j) = 5e157j.
    Vec tiny;
    tiny.set_complex({3e-160, 4e-160, 1e-160, 0, 0, -2e-158});
    ASSERT_EQ(dspi_recip(&tiny), 0);
    const std::vector<double> expect_tiny = {1.2e159, -1.6e159, 1e160, 0, 0, 5e157};
    for (std::size_t k = 0; k < expect_tiny.size(); ++k) {
        EXPECT_NEAR(tiny->data[k], expect_tiny[k], 1e-15 * std::fabs(expect_tiny[k])) << k;
    }
    // A real subnormal has no finite reciprocal: 1e100 as for 0.
    Vec sub{4e-320, -4e-320, 1e-300};
    ASSERT_EQ(dspi_recip(&sub), 0);
    // 1/4e-320 would be 2.5e319, past the largest double of about 1.8e308. 1e-300 is small but can
    // still be inverted.
    EXPECT_EQ(sub->data[0], kHuge);
    EXPECT_EQ(sub->data[1], kHuge);
    EXPECT_NEAR(sub->data[2], 1e300, 1e285);

    Vec q;
    // Unlike the real version, which returns 1e100 for such an input, the complex square first
    // cuts the part to 1e100 and then squares it, giving 1e200.
    q.set_complex({3e100, 0});
    ASSERT_EQ(dspi_square(&q), 0);
    EXPECT_DOUBLE_EQ(q->data[0], 1e200);

    Vec e;
    e.set_complex({231, 0});
    ASSERT_EQ(dspi_exp(&e), 0);
    EXPECT_EQ(e->data[0], kHuge);
    EXPECT_EQ(e->data[1], 0.0);
    Vec t;
    // The second sample has angle im * ln 10 = pi and a magnitude of -1e100.
    t.set_complex({101, 0, -2e101, kPi / 2.302585092994046});
    ASSERT_EQ(dspi_exp10(&t), 0);
    EXPECT_EQ(t->data[0], kHuge);
    EXPECT_NEAR(t->data[2], kHuge, 1e86);
    EXPECT_NEAR(t->data[3], 0.0, 1e86);

    Vec l;
    l.set_complex({0, 0, 1e-200, 0, 3e100, 0});
    ASSERT_EQ(dspi_log(&l), 0);
    EXPECT_EQ(l->data[0], std::log(DBL_MIN));
    EXPECT_EQ(l->data[1], 0.0);
    EXPECT_EQ(l->data[2], std::log(DBL_MIN));
    // The part 3e100 counts as 1e100, so the result is 100 ln 10, about 230.26.
    EXPECT_NEAR(l->data[4], std::log(1e100), 1e-12);
}

TEST(ElementwiseValues, ScaleAndOffsetOfComplexData) {
    Vec v;
    v.set_complex({1, 2, -3, 4});
    ASSERT_EQ(dspi_scale(&v, -2), 0);
    EXPECT_EQ(v.doubles(), (std::vector<double>{-2, -4, 6, -8}));
    // An offset is real and is added to the real parts only, whereas the factor above scales both
    // parts.
    ASSERT_EQ(dspi_offset(&v, 1), 0);
    EXPECT_EQ(v.doubles(), (std::vector<double>{-1, -4, 7, -8}));
    ASSERT_EQ(dspi_cscale(&v, 0, 1), 0);  // times j
    EXPECT_EQ(v.doubles(), (std::vector<double>{4, -1, 8, 7}));
    Vec r{1, 2};
    ASSERT_EQ(dspi_offset(&r, 0.5), 0);
    EXPECT_EQ(r.doubles(), (std::vector<double>{1.5, 2.5}));
}

TEST(ElementwiseValues, RealOnlyMembersRefuseComplexUnchanged) {
    // Lambdas without captures convert to plain function pointers, which lets functions with extra
    // parameters join the table. Each entry must refuse complex data before it changes a sample or
    // the complex flag, and must refuse a null pointer.
    const ComplexFn fns[] = {dspi_abs,
                             dspi_sin,
                             dspi_cos,
                             dspi_tan,
                             dspi_tanh,
                             dspi_atan,
                             dspi_asin,
                             dspi_acos,
                             dspi_sinh,
                             dspi_cosh,
                             dspi_sinc,
                             dspi_besj0,
                             dspi_besj1,
                             dspi_besy0,
                             dspi_besy1,
                             dspi_besi0,
                             dspi_unwrap,
                             [](dsp_vector *v) { return dspi_unwrap_wnd(v, 3); },
                             [](dsp_vector *v) { return dspi_edge(v, 3, 0.0); }};
    for (ComplexFn fn : fns) {
        Vec v;
        v.set_complex({1, 2, 3, 4});
        EXPECT_EQ(fn(&v), -1);
        EXPECT_EQ(v.doubles(), (std::vector<double>{1, 2, 3, 4}));
        EXPECT_EQ(v->complex, 1);
        EXPECT_EQ(fn(nullptr), -1);
    }
}

// These four exist in the interface but return -1 and leave the vector as it was, so callers can
// rely on their samples after the refusal.
TEST(ElementwiseValues, NotProvidedFunctionsChangeNothing) {
    const ComplexFn fns[] = {dspi_erf, dspi_erfc, dspi_gamma, dspi_lgamma};
    for (ComplexFn fn : fns) {
        Vec v{0.5, 1};
        EXPECT_EQ(fn(&v), -1);
        EXPECT_EQ(v.doubles(), (std::vector<double>{0.5, 1}));
    }
}

TEST(ElementwiseValues, BadRecordsAreRefused) {
    const ComplexFn fns[] = {dspi_neg,    dspi_mag,   dspi_rtoc,    dspi_recip,
                             dspi_exp,    dspi_rev,   dspi_sort,    dspi_shuffle,
                             dspi_differ, dspi_integ, dspi_pdiffer, dspi_swap_halves};
    for (ComplexFn fn : fns) {
        EXPECT_EQ(fn(nullptr), -1);
        // A plain record is used instead of Vec because the last step claims ownership of an array
        // on the stack: with allocated nonzero, destroying the record would try to free that
        // array. For the same reason dsp_destroy is not called here.
        dsp_vector v;
        dsp_init(&v);
        v.points = 4;  // no block for the samples
        EXPECT_EQ(fn(&v), -1);
        v.points = -1;
        EXPECT_EQ(fn(&v), -1);
        // An owned block smaller than the samples.
        v.points = 4;
        v.allocated = 2;
        double small[2] = {1, 2};
        v.data = small;
        EXPECT_EQ(fn(&v), -1);
        EXPECT_EQ(small[1], 2.0);
    }
}

// ---- Rearranging members ---------------------------------------------------

TEST(ElementwiseLayout, ReverseShiftAndZero) {
    Vec v{1, 2, 3, 4, 5};
    ASSERT_EQ(dspi_rev(&v), 0);
    EXPECT_EQ(v.doubles(), (std::vector<double>{5, 4, 3, 2, 1}));
    // Drops samples from the front. A count of zero or less changes nothing, and a count beyond
    // the length empties the vector without an error. For complex data the count is in pairs, so
    // dropping 1 removes two doubles.
    ASSERT_EQ(dspi_shift(&v, 2), 0);
    EXPECT_EQ(v.doubles(), (std::vector<double>{3, 2, 1}));
    ASSERT_EQ(dspi_shift(&v, -3), 0);
    EXPECT_EQ(v->points, 3);
    ASSERT_EQ(dspi_shift(&v, 10), 0);
    EXPECT_EQ(v->points, 0);

    Vec c;
    c.set_complex({1, 2, 3, 4, 5, 6});
    ASSERT_EQ(dspi_rev(&c), 0);
    EXPECT_EQ(c.doubles(), (std::vector<double>{5, 6, 3, 4, 1, 2}));
    ASSERT_EQ(dspi_shift(&c, 1), 0);
    EXPECT_EQ(c.doubles(), (std::vector<double>{3, 4, 1, 2}));
    ASSERT_EQ(dspi_zero(&c), 0);
    EXPECT_EQ(c.doubles(), (std::vector<double>{0, 0, 0, 0}));

    Vec fresh;
    fresh->points = 3;
    fresh->complex = 1;
    ASSERT_EQ(dspi_zero(&fresh), 0);  // sizes the storage first
    EXPECT_EQ(fresh.doubles(), std::vector<double>(6, 0.0));
}

TEST(ElementwiseLayout, SortRealAndComplex) {
    Vec v{3, -1, NAN, 2, -5, 2};
    ASSERT_EQ(dspi_sort(&v), 0);
    // Only the first five are compared because NaN sorts last and is unequal even to itself; it is
    // tested separately.
    EXPECT_EQ(std::vector<double>(v->data, v->data + 5), (std::vector<double>{-5, -1, 2, 2, 3}));
    EXPECT_TRUE(std::isnan(v->data[5]));

    Vec c;
    // |z|^2: 25, 1, 25, 1, 4e200 -> 1e100 guard, 25
    c.set_complex({3, 4, 0, 1, -5, 0, 1, 0, 2e100, 0, 3, -4});
    // Samples are ordered by squared magnitude, then real part, then imaginary part. Key 1 gives
    // (0, 1) before (1, 0). Key 25 gives (-5, 0) first and then (3, -4) before (3, 4), although
    // (3, 4) came first in the input.
    ASSERT_EQ(dspi_sort(&c), 0);
    EXPECT_EQ(c.doubles(), (std::vector<double>{0, 1, 1, 0, -5, 0, 3, -4, 3, 4, 2e100, 0}));

    // A part beyond 1e100 counts as 1e100 before squaring: (1e200, 0) has the
    // key 1e200 and sorts after (1e60, 0) with its 1e120, and ties on the key
    // with (-1e100, 0), which has the smaller real part.
    Vec h;
    h.set_complex({1e200, 0, 1e60, 0, -1e100, 0, 0, 1e80});
    // The keys are 1e200, 1e120, 1e200 and 1e160 in input order, so (0, 1e80) lands between (1e60,
    // 0) and the tied pair.
    ASSERT_EQ(dspi_sort(&h), 0);
    EXPECT_EQ(h.doubles(), (std::vector<double>{1e60, 0, 0, 1e80, -1e100, 0, 1e200, 0}));
}

TEST(ElementwiseLayout, ShuffleIsAPermutationThatMoves) {
    dsp::detail::random31();  // seeds the source; srand then fixes the sequence
    std::srand(99);
    std::vector<double> x = ramp(50, 0.0);
    Vec v;
    v.set_real(x);
    ASSERT_EQ(dspi_shuffle(&v), 0);
    std::vector<double> got = v.doubles();
    EXPECT_NE(got, x);  // probability 1/50! of a false failure
    // Sorting the result back to the ramp proves that no sample was lost or duplicated.
    std::sort(got.begin(), got.end());
    EXPECT_EQ(got, x);

    Vec c;
    c.set_complex({1, -1, 2, -2, 3, -3, 4, -4});
    ASSERT_EQ(dspi_shuffle(&c), 0);
    // The parts of each input pair are negatives of each other, so a shuffle that split pairs
    // would show here.
    for (int i = 0; i < 4; ++i) EXPECT_EQ(c->data[2 * i], -c->data[2 * i + 1]);

    // Every sample reaches the front with about equal frequency.
    int front[4] = {0, 0, 0, 0};
    for (int trial = 0; trial < 4000; ++trial) {
        Vec s{0, 1, 2, 3};
        ASSERT_EQ(dspi_shuffle(&s), 0);
        ++front[static_cast<int>(s->data[0])];
    }
    // Each count should be near 4000/4 = 1000 with a standard deviation of sqrt(4000 * 0.25 *
    // 0.75), about 27. The margin of 150 is over five of these, yet it catches a shuffle that
    // favours some positions.
    for (int k = 0; k < 4; ++k) EXPECT_NEAR(front[k], 1000, 150) << k;
}

TEST(ElementwiseLayout, LimitClampsAndReports) {
    Vec v{-3, 0, 5, 1};
    int flag = -7;
    ASSERT_EQ(dspi_limit(&v, 2, -1, &flag), 0);  // bounds in either order
    EXPECT_EQ(v.doubles(), (std::vector<double>{-1, 0, 2, 1}));
    EXPECT_EQ(flag, 1);
    // The second call finds everything within bounds and must write 0 over the 1 left by the
    // first; the flag is set on each call and not accumulated.
    ASSERT_EQ(dspi_limit(&v, -1, 2, &flag), 0);
    EXPECT_EQ(flag, 0);
    Vec c;
    c.set_complex({5, -5, 0.5, 0});
    ASSERT_EQ(dspi_limit(&c, -1, 1, nullptr), 0);
    // The bounds apply to real and imaginary parts separately, not to the magnitude, and a null
    // flag pointer is allowed.
    EXPECT_EQ(c.doubles(), (std::vector<double>{1, -1, 0.5, 0}));
}

TEST(ElementwiseLayout, UnwrapDocumentedAndRecoversRamp) {
    Vec v{0, 3, -3};
    // From 3 to -3 the step is -6, below -pi, so 2 pi is added and the last sample becomes 3.283,
    // which is 0.283 above its neighbour.
    ASSERT_EQ(dspi_unwrap(&v), 0);
    EXPECT_ALL_NEAR(v.doubles(), (std::vector<double>{0, 3, 2 * kPi - 3}), 1e-15);

    // A phase ramp wrapped into [-pi, pi] comes back whole.
    std::vector<double> truth, wrapped;
    for (int i = 0; i < 200; ++i) {
        const double p = 0.9 * i - 0.3;
        truth.push_back(p);
        // std::remainder subtracts the nearest multiple of 2 pi. The ramp starts at -0.3, already
        // inside the range, so unwrapping leaves no constant offset, and its step of 0.9 is below
        // pi, without which the lost turns could not be recovered.
        wrapped.push_back(std::remainder(p, 2 * kPi));
    }
    Vec w;
    w.set_real(wrapped);
    ASSERT_EQ(dspi_unwrap(&w), 0);
    EXPECT_ALL_NEAR(w.doubles(), truth, 1e-11);

    Vec w1;
    w1.set_real(wrapped);
    // With a window of one the prediction is just the previous output, so the result must equal
    // that of plain unwrapping.
    ASSERT_EQ(dspi_unwrap_wnd(&w1, 1), 0);
    EXPECT_ALL_NEAR(w1.doubles(), truth, 1e-11);
}

TEST(ElementwiseLayout, UnwrapWindowAgainstSlowModel) {
    const std::vector<double> x = {0.1, 3.0, -3.0, 2.9, -2.5, 1.0, 7.5, -6.0, 0.2, 3.1, -3.1, 12.0};
    for (int w : {0, 2, 3, 5}) {
        SCOPED_TRACE(w);
        std::vector<double> y;
        for (std::size_t i = 0; i < x.size(); ++i) {
            double p = 0.0;
            // The prediction is the mean of up to w earlier outputs, already unwrapped ones and
            // not inputs. Near the start fewer exist, and with none (i = 0 or w = 0) it is 0. For
            // w = 2 and i = 2 it is (0.1 + 3.0)/2 = 1.55.
            const std::size_t have = std::min<std::size_t>(i, static_cast<std::size_t>(w));
            for (std::size_t k = i - have; k < i; ++k) p += y[k];
            if (have > 0) p /= static_cast<double>(have);
            double out = x[i];
            const double d = x[i] - p;
            if (d < -kPi || d > kPi) {
                // fmod keeps the sign of d and stays within one turn, so a single correction
                // brings m into [-pi, pi]. Continuing the example, d = -3.0 - 1.55 = -4.55, m =
                // -4.55 + 2 pi = 1.733, and the output is 1.55 + 1.733 = 3.283.
                double m = std::fmod(d, 2 * kPi);
                if (m > kPi)
                    m -= 2 * kPi;
                else if (m < -kPi)
                    m += 2 * kPi;
                out = p + m;
            }
            y.push_back(out);
        }
        Vec v;
        v.set_real(x);
        ASSERT_EQ(dspi_unwrap_wnd(&v, w), 0);
        EXPECT_ALL_NEAR(v.doubles(), y, 1e-12);
    }
    Vec v{1};
    EXPECT_EQ(dspi_unwrap_wnd(&v, -1), -1);
}

TEST(ElementwiseLayout, DifferenceAndRunningSumInvertEachOther) {
    const std::vector<double> x = {1, 4, -2, 0.5, 3, 3};
    for (int width = 1; width <= 2; ++width) {
        Vec v;
        if (width == 2)
            v.set_complex(x);
        else
            v.set_real(x);
        v->delta = 0.5;
        // Each output is the sum of the samples so far times delta: 1, 5, 3, ... times 0.5 gives
        // 0.5, 2.5, 1.5. dspi_differ divides the differences by delta and takes the first sample
        // as a difference from 0, so it restores the input. Complex parts are summed separately.
        ASSERT_EQ(dspi_integ(&v), 0);
        if (width == 1) {
            EXPECT_ALL_NEAR(v.doubles(), (std::vector<double>{0.5, 2.5, 1.5, 1.75, 3.25, 4.75}), 1e-15);
        } else {
            EXPECT_ALL_NEAR(v.doubles(), (std::vector<double>{0.5, 2, -0.5, 2.25, 1, 3.75}), 1e-15);
        }
        ASSERT_EQ(dspi_differ(&v), 0);
        EXPECT_ALL_NEAR(v.doubles(), x, 1e-14);
        EXPECT_EQ(v->delta, 0.5);
    }
    Vec z{1, 3};
    // With a delta of 0 the factor 1/delta is replaced by 1e100, so the differences 1 and 2 become
    // 1e100 and 2e100.
    z->delta = 0.0;
    ASSERT_EQ(dspi_differ(&z), 0);
    EXPECT_EQ(z.doubles(), (std::vector<double>{1e100, 2e100}));
}

TEST(ElementwiseLayout, PolynomialDerivative) {
    Vec v{5, 3, 2};
    // Sample k is the coefficient of x^k, so 5 + 3x + 2x^2 turns into 3 + 4x. The result has one
    // point less.
    ASSERT_EQ(dspi_pdiffer(&v), 0);
    EXPECT_EQ(v.doubles(), (std::vector<double>{3, 4}));
    Vec c;
    c.set_complex({9, 9, 1, -1, 0, 2});
    ASSERT_EQ(dspi_pdiffer(&c), 0);
    EXPECT_EQ(c.doubles(), (std::vector<double>{1, -1, 0, 4}));
    Vec one{7};
    ASSERT_EQ(dspi_pdiffer(&one), 0);
    EXPECT_EQ(one->points, 0);
    // A constant has already become an empty vector, and differentiating that succeeds and leaves
    // it empty.
    ASSERT_EQ(dspi_pdiffer(&one), 0);
    EXPECT_EQ(one->points, 0);
}

TEST(ElementwiseLayout, EdgeCrossings) {
    Vec v{0, 1, 0, 1};
    v->delta = 2;
    // Mode 1 keeps rising crossings. Positions are interpolated between samples and multiplied by
    // delta: 0.5 * 2 = 1 and 2.5 * 2 = 5. The samples are now positions and no longer a time
    // series, so delta is reset to 1.
    ASSERT_EQ(dspi_edge(&v, 1, 0.5), 0);
    EXPECT_EQ(v.doubles(), (std::vector<double>{1, 5}));
    EXPECT_EQ(v->delta, 1.0);

    Vec f{0, 1, 0, 1};
    // Mode 2 keeps falling crossings. From 1 down to 0 the level 0.25 is passed after three
    // quarters of the step, hence 1 + 0.75. Mode 3 below keeps both kinds in order, and mode 0
    // keeps none.
    ASSERT_EQ(dspi_edge(&f, 2, 0.25), 0);
    EXPECT_ALL_NEAR(f.doubles(), (std::vector<double>{1.75}), 1e-15);

    Vec both{0, 4, 4, 0, 2};
    ASSERT_EQ(dspi_edge(&both, 3, 1.0), 0);
    EXPECT_ALL_NEAR(both.doubles(), (std::vector<double>{0.25, 2.75, 3.5}), 1e-15);

    Vec none{0, 4};
    ASSERT_EQ(dspi_edge(&none, 0, 1.0), 0);
    EXPECT_EQ(none->points, 0);
}

// ---- Results into a second vector -------------------------------------------

TEST(ElementwiseInto, SeparateAndInPlaceDestinations) {
    const std::vector<double> z = {3, 4, -1, 0, 0, -2};
    Vec src;
    src.set_complex(z);
    src->delta = 0.125;
    Vec dst{9, 9, 9, 9, 9, 9, 9, 9};
    // The destination starts as a longer real vector, so its length, delta and complex flag must
    // all be replaced to match the result, not only its first samples.
    ASSERT_EQ(dspu_mag(&src, &dst), 0);
    EXPECT_EQ(dst.doubles(), (std::vector<double>{5, 1, 2}));
    EXPECT_EQ(dst->delta, 0.125);
    EXPECT_EQ(dst->complex, 0);
    ASSERT_EQ(dspu_magsq(&src, &dst), 0);
    EXPECT_EQ(dst.doubles(), (std::vector<double>{25, 1, 4}));
    ASSERT_EQ(dspu_sqrt(&src, &dst), 0);
    EXPECT_EQ(dst->complex, 1);
    EXPECT_NEAR(dst->data[0], 2, 1e-15);
    EXPECT_NEAR(dst->data[1], 1, 1e-15);
    EXPECT_EQ(src.doubles(), z);

    // Source and destination may be the same vector. The first call turns it from complex to real,
    // so the second takes the real square root of 25, 1 and 4.
    ASSERT_EQ(dspu_magsq(&src, &src), 0);
    EXPECT_EQ(src.doubles(), (std::vector<double>{25, 1, 4}));
    ASSERT_EQ(dspu_sqrt(&src, &src), 0);
    EXPECT_EQ(src.doubles(), (std::vector<double>{5, 1, 2}));

    Vec real{-2, 9};
    Vec out;
    ASSERT_EQ(dspu_sqrt(&real, &out), 0);
    EXPECT_EQ(out.doubles(), (std::vector<double>{0, 3}));
    EXPECT_EQ(dspu_mag(nullptr, &out), -1);
    EXPECT_EQ(dspu_mag(&real, nullptr), -1);
}

TEST(ElementwiseInto, FailedDestinationGrowth) {
    // The source takes the first allocation and the destination's growth is the second, which
    // fails. The destination ends up empty and the source must keep its samples.
    FailingHooks hooks(2);
    {
        Vec src{1, 2};
        Vec dst;
        EXPECT_EQ(dspu_mag(&src, &dst), -1);
        EXPECT_EQ(dst->data, nullptr);
        EXPECT_EQ(src.doubles(), (std::vector<double>{1, 2}));
    }
    EXPECT_EQ(hooks.live_blocks(), 0);
}

TEST(ElementwiseLayout, ShiftOfBorrowedVectorLeavesTheCallersArray) {
    // Dropping samples is a cut into the vector itself, which moves a borrowed
    // vector into a block of its own.
    double caller[5] = {1, 2, 3, 4, 5};
    dsp_vector v;
    dsp_init(&v);
    v.data = caller;
    v.points = 5;
    ASSERT_EQ(dspi_shift(&v, 2), 0);
    ASSERT_EQ(v.points, 3);
    EXPECT_NE(v.data, caller);
    EXPECT_EQ(v.allocated, 3);
    EXPECT_EQ(std::vector<double>(v.data, v.data + 3), (std::vector<double>{3, 4, 5}));
    EXPECT_EQ(std::vector<double>(caller, caller + 5), (std::vector<double>{1, 2, 3, 4, 5}));
    dsp_destroy(&v);
}

TEST(ElementwiseHotPath, SizedVectorsNeedNoHeapCalls) {
    Vec v;
    v.set_complex(std::vector<double>(64, 1.0));
    Vec r;
    r.set_complex(std::vector<double>(64, 0.0));
    ASSERT_EQ(dspi_unzpad(&v, 20, 0x302), 0);
    ASSERT_EQ(dspi_unzpad(&r, 20, 0x302), 0);
    // Counting starts only after the vectors have their blocks. Any Vec created or destroyed
    // between here and the checks would be counted as well.
    dsptest::HeapCounter heap;
    // Each round begins and ends with 20 complex samples. The longest step pads to 32 pairs,
    // exactly the 64 doubles of the block, and the conversion back to complex needs only 40. The
    // final dspi_zpad finds its length reached and does nothing. Three rounds show that no step
    // gives up capacity that a later round needs.
    for (int round = 0; round < 3; ++round) {
        ASSERT_EQ(dspi_zpad2(&v, 32, 0x300), 0);
        ASSERT_EQ(dspi_swap_halves(&v), 0);
        ASSERT_EQ(dspi_swap_halves2(&v), 0);
        ASSERT_EQ(dspi_unzpad(&v, 20, 0x300), 0);
        ASSERT_EQ(dspi_zpad(&v, 24), 0);
        ASSERT_EQ(dspi_shift(&v, 4), 0);
        ASSERT_EQ(dspi_scale(&v, 0.5), 0);
        ASSERT_EQ(dspi_mag(&v), 0);
        ASSERT_EQ(dspi_rtoc(&v), 0);
        ASSERT_EQ(dspi_db(&v, 20), 0);
        ASSERT_EQ(dspi_zpad(&v, 20), 0);
    }
    EXPECT_EQ(heap.allocations(), 0);
    EXPECT_EQ(heap.frees(), 0);
}
