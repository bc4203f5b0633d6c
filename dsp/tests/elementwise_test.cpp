#include "dsp/elementwise.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <complex>
#include <cstring>
#include <vector>

#include "dsp/generators.h"
#include "elementwise_detail.h"
#include "testsupport.h"

using dsptest::FailingHooks;
using dsptest::Vec;

namespace {

constexpr double kPi = 3.141592653589793;
constexpr double kHuge = 1e100;

std::vector<double> ramp(int n, double first = 1.0) {
    std::vector<double> r(static_cast<std::size_t>(n));
    for (int i = 0; i < n; ++i) r[static_cast<std::size_t>(i)] = first + i;
    return r;
}

// Independent slow model of the padding modes: where each old sample lands.
std::vector<double> model_zpad2(const std::vector<double> &x, int width, int n, int mode) {
    const int big_n = static_cast<int>(x.size()) / width;
    const int scaling = mode & 3;
    const int placement = (mode >> 8) & 7;
    double s = 1.0;
    if (big_n > 0 && scaling == 0) s = static_cast<double>(n) / big_n;
    if (big_n > 0 && scaling == 1) s = std::sqrt(static_cast<double>(n) / big_n);
    std::vector<int> dest(static_cast<std::size_t>(big_n));
    for (int i = 0; i < big_n; ++i) {
        switch (placement) {
        case 0: dest[i] = i; break;
        case 1: dest[i] = i + n / 2 - big_n / 2; break;  // centre floor(N/2) -> floor(n/2)
        case 2: dest[i] = i + n - big_n; break;
        default: dest[i] = i < (big_n + 1) / 2 ? i : i + n - big_n; break;
        }
    }
    std::vector<double> out(static_cast<std::size_t>(n * width), 0.0);
    for (int i = 0; i < big_n; ++i)
        for (int k = 0; k < width; ++k) out[dest[i] * width + k] = x[i * width + k] * s;
    return out;
}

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
        case 0: src = j; break;
        case 1: src = j + big_n / 2 - n / 2; break;
        case 2: src = j + big_n - n; break;
        default: src = j < (n + 1) / 2 ? j : j + big_n - n; break;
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
            for (int big_n = 0; big_n <= 5; ++big_n) {
                for (int n = big_n + 1; n <= 8; ++n) {
                    SCOPED_TRACE(testing::Message() << "width " << width << " mode " << std::hex << mode
                                                    << std::dec << " N " << big_n << " n " << n);
                    const std::vector<double> x = ramp(big_n * width);
                    Vec v;
                    if (width == 2) v.set_complex(x); else v.set_real(x);
                    ASSERT_EQ(dspi_zpad2(&v, n, mode), 0);
                    EXPECT_EQ(v->points, n);
                    EXPECT_ALL_NEAR(v.doubles(), model_zpad2(x, width, n, mode), 1e-12);
                    // Unpadding the padded vector with the same placement undoes it.
                    if (big_n > 0 && (mode & 3) == 2) {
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
                    if (width == 2) v.set_complex(x); else v.set_real(x);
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
    ASSERT_EQ(dspi_unzpad(&v, 3, 0x102), 0);
    EXPECT_EQ(v.doubles(), (std::vector<double>{2, 3, 4}));
    Vec w{0, 1, 2, 3, 4};
    ASSERT_EQ(dspi_unzpad(&w, 2, 0x102), 0);
    EXPECT_EQ(w.doubles(), (std::vector<double>{1, 2}));
}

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
    v->points = 3;
}

TEST(ElementwisePadding, ZpadAppendsZerosAndCopiesBorrowedBlock) {
    double caller[3] = {1, 2, 3};
    dsp_vector v;
    dsp_init(&v);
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
    for (int mode : {-1, 0x000, 0x102, 0x302}) {
        FailingHooks hooks(2);  // the vector's own block succeeds, the growth fails
        {
            Vec v;
            v.set_real({1, 2, 3});
            const int rc = mode < 0 ? dspi_zpad(&v, 8) : dspi_zpad2(&v, 8, mode);
            EXPECT_EQ(rc, -1);
            EXPECT_EQ(v->data, nullptr);
            EXPECT_EQ(v->allocated, 0);
            EXPECT_EQ(v->points, 8);
            EXPECT_EQ(dspi_zero(&v), -1);  // still failing: nothing to write into
        }
        EXPECT_EQ(hooks.live_blocks(), 0);
    }
}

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
