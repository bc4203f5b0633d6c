#include "dsp/binary.h"

#include <gtest/gtest.h>

#include <complex>
#include <vector>

#include "testsupport.h"

using dsptest::FailingHooks;
using dsptest::Vec;

namespace {

constexpr double kHuge = 1e100;

}  // namespace

TEST(BinaryDiv, RealCasesIncludingZeroDivisors) {
    Vec a{1, 0, -2};
    Vec b{0, 0, 4};
    Vec r;
    ASSERT_EQ(dspb_div(&a, &b, &r), 0);
    EXPECT_EQ(r.doubles(), (std::vector<double>{kHuge, 0, -0.5}));
    EXPECT_EQ(r->complex, 0);
    Vec neg{-3};
    Vec zero{0};
    ASSERT_EQ(dspb_div(&neg, &zero, &r), 0);
    EXPECT_EQ(r->data[0], kHuge);  // whatever the sign of a
}

TEST(BinaryDiv, ComplexAndMixedKindsAgainstStdComplex) {
    const std::vector<std::complex<double>> za = {{1, 2}, {-3, 0.5}, {0, -4}, {2.5, 2.5}};
    const std::vector<std::complex<double>> zb = {{0.5, -1}, {2, 0}, {-1, 3}, {0.5, 1}};
    for (int kinds = 0; kinds < 4; ++kinds) {
        const bool ac = (kinds & 1) != 0;
        const bool bc = (kinds & 2) != 0;
        Vec a, b, r;
        std::vector<double> da, db;
        for (std::size_t i = 0; i < za.size(); ++i) {
            if (ac) { da.push_back(za[i].real()); da.push_back(za[i].imag()); } else { da.push_back(za[i].real()); }
            if (bc) { db.push_back(zb[i].real()); db.push_back(zb[i].imag()); } else { db.push_back(zb[i].real()); }
        }
        if (ac) a.set_complex(da); else a.set_real(da);
        if (bc) b.set_complex(db); else b.set_real(db);
        ASSERT_EQ(dspb_div(&a, &b, &r), 0);
        ASSERT_EQ(r->complex != 0, ac || bc);
        for (std::size_t i = 0; i < za.size(); ++i) {
            const std::complex<double> x = ac ? za[i] : std::complex<double>(za[i].real(), 0);
            const std::complex<double> y = bc ? zb[i] : std::complex<double>(zb[i].real(), 0);
            const std::complex<double> q = x / y;
            if (ac || bc) {
                EXPECT_NEAR(r->data[2 * i], q.real(), 1e-14) << kinds << " " << i;
                EXPECT_NEAR(r->data[2 * i + 1], q.imag(), 1e-14) << kinds << " " << i;
            } else {
                EXPECT_NEAR(r->data[i], q.real(), 1e-14);
            }
        }
    }
}

TEST(BinaryDiv, ZeroDivisorsOfComplexKinds) {
    Vec ca, cz, rz, r;
    ca.set_complex({1, 1, 0, 0});
    cz.set_complex({0, 0, 0, 0});
    Vec realz{0, 0};
    Vec reala{2, 0};
    ASSERT_EQ(dspb_div(&ca, &cz, &r), 0);
    EXPECT_EQ(r.doubles(), (std::vector<double>{kHuge, kHuge, 0, 0}));
    ASSERT_EQ(dspb_div(&ca, &realz, &r), 0);
    EXPECT_EQ(r.doubles(), (std::vector<double>{kHuge, kHuge, 0, 0}));
    ASSERT_EQ(dspb_div(&reala, &cz, &r), 0);
    EXPECT_EQ(r.doubles(), (std::vector<double>{kHuge, kHuge, 0, 0}));
}

TEST(BinaryShape, UnequalLengthsAndNullsAreRefusedUntouched) {
    Vec a{1, 2, 3};
    Vec b{1, 2};
    Vec r{7};
    r->delta = 3.0;
    EXPECT_EQ(dspb_div(&a, &b, &r), -1);
    EXPECT_EQ(dspb_mul(&a, &b, &r), -1);
    EXPECT_EQ(r.doubles(), (std::vector<double>{7}));
    EXPECT_EQ(r->delta, 3.0);
    EXPECT_EQ(dspb_div(nullptr, &b, &r), -1);
    EXPECT_EQ(dspb_div(&a, nullptr, &r), -1);
    EXPECT_EQ(dspb_div(&a, &a, nullptr), -1);
}

TEST(BinaryShape, DeltaIsTheMeanAndResultMayBeEitherOperand) {
    Vec a{1, 2, 3};
    Vec b{4, 5, 6};
    a->delta = 1.0;
    b->delta = 2.0;
    ASSERT_EQ(dspb_mul(&a, &b, &a), 0);
    EXPECT_EQ(a.doubles(), (std::vector<double>{4, 10, 18}));
    EXPECT_EQ(a->delta, 1.5);
    ASSERT_EQ(dspb_mul(&a, &b, &b), 0);
    EXPECT_EQ(b.doubles(), (std::vector<double>{16, 50, 108}));
    ASSERT_EQ(dspb_mul(&a, &a, &a), 0);
    EXPECT_EQ(a.doubles(), (std::vector<double>{16, 100, 324}));
}

TEST(BinaryShape, InPlaceMixedKindsReadBeforeOverwrite) {
    // The result is the real first operand; the second is complex.
    const std::vector<double> re = {1, -2, 3, 0.5, 4};
    const std::vector<double> z = {1, 1, 0, 2, -1, 0.5, 3, -3, 2, 2};
    Vec a;
    a.set_real(re);
    Vec b;
    b.set_complex(z);
    ASSERT_EQ(dspb_mul(&a, &b, &a), 0);
    ASSERT_EQ(a->complex, 1);
    std::vector<double> expect;
    for (std::size_t i = 0; i < re.size(); ++i) {
        expect.push_back(re[i] * z[2 * i]);
        expect.push_back(re[i] * z[2 * i + 1]);
    }
    EXPECT_EQ(a.doubles(), expect);

    // Same with the real second operand as the result of a division.
    Vec c;
    c.set_complex(z);
    Vec d;
    d.set_real(re);
    ASSERT_EQ(dspb_div(&c, &d, &d), 0);
    for (std::size_t i = 0; i < re.size(); ++i) {
        EXPECT_DOUBLE_EQ(d->data[2 * i], z[2 * i] / re[i]);
        EXPECT_DOUBLE_EQ(d->data[2 * i + 1], z[2 * i + 1] / re[i]);
    }
}

TEST(BinaryShape, BorrowedResultOnOperandBlockKeepsCallerArray) {
    double caller[3] = {1, 2, 4};
    dsp_vector a;
    dsp_init(&a);
    a.data = caller;
    a.points = 3;
    Vec b;
    b.set_complex({1, 0, 0, 1, 1, 1});
    ASSERT_EQ(dspb_mul(&a, &b, &a), 0);  // a grows into storage of its own
    EXPECT_NE(a.data, caller);
    EXPECT_EQ(std::vector<double>(a.data, a.data + 6), (std::vector<double>{1, 0, 0, 2, 4, 4}));
    EXPECT_EQ(caller[1], 2.0);
    dsp_destroy(&a);
}

TEST(BinaryShape, FailedGrowthOfResultReturnsMinusOneWithoutLeak) {
    FailingHooks hooks(3);  // the operands get their blocks, the results do not
    {
        Vec a{1, 2};
        Vec b;
        b.set_complex({1, 1, 2, 2});
        Vec r;
        EXPECT_EQ(dspb_mul(&a, &b, &r), -1);
        EXPECT_EQ(r->data, nullptr);
        EXPECT_EQ(r->allocated, 0);
        EXPECT_EQ(dspb_div(&a, &b, &a), -1);  // in place: the growth fails
        EXPECT_EQ(a->data, nullptr);
        EXPECT_EQ(a->allocated, 0);
    }
    EXPECT_EQ(hooks.live_blocks(), 0);
}
