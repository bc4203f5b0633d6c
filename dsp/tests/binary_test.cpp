/*
 * Exercises the two-operand vector functions: arithmetic, minimum and maximum, interleaving, dot
 * and polynomial products. Most tests run real and complex operands in mixed kinds and compare
 * with std::complex or with small hand-computed results. A recurring theme is the result vector:
 * it may be a separate vector, one of the operands, or a view of borrowed memory, and it may have
 * to grow from real to complex while an operand is still being read. Other tests make allocations
 * fail and count live blocks, or check that results which already have room cause no heap calls.
 */
#include "dsp/binary.h"

#include <gtest/gtest.h>

#include <complex>
#include <vector>

#include "testsupport.h"

using dsptest::FailingHooks;
using dsptest::Vec;

namespace {

// What a quotient with a zero divisor is expected to hold; it is compared exactly, not within a
// tolerance.
constexpr double kHuge = 1e100;

}  // namespace

TEST(BinaryDiv, RealCasesIncludingZeroDivisors) {
    Vec a{1, 0, -2};
    Vec b{0, 0, 4};
    Vec r;
    ASSERT_EQ(dspb_div(&a, &b, &r), 0);
    // 1 / 0 gives the huge value, 0 / 0 gives 0, and -2 / 4 is an ordinary quotient.
    EXPECT_EQ(r.doubles(), (std::vector<double>{kHuge, 0, -0.5}));
    EXPECT_EQ(r->complex, 0);
    Vec neg{-3};
    Vec zero{0};
    ASSERT_EQ(dspb_div(&neg, &zero, &r), 0);
    EXPECT_EQ(r->data[0], kHuge);  // whatever the sign of a
}

TEST(BinaryDiv, ComplexAndMixedKindsAgainstStdComplex) {
    const std::vector<std::complex<double>> za = {{1, 2}, {-3, 0.5}, {0, -4}, {2.5, 2.5}};
    // No real part here is 0, so the values remain valid divisors when only their real parts are
    // used.
    const std::vector<std::complex<double>> zb = {{0.5, -1}, {2, 0}, {-1, 3}, {0.5, 1}};
    // Bit 0 makes a complex and bit 1 makes b complex, so 0 to 3 covers the four mixes.
    for (int kinds = 0; kinds < 4; ++kinds) {
        const bool ac = (kinds & 1) != 0;
        const bool bc = (kinds & 2) != 0;
        Vec a, b, r;
        std::vector<double> da, db;
        for (std::size_t i = 0; i < za.size(); ++i) {
            if (ac) {
                da.push_back(za[i].real());
                da.push_back(za[i].imag());
            } else {
                da.push_back(za[i].real());
            }
            if (bc) {
                db.push_back(zb[i].real());
                db.push_back(zb[i].imag());
            } else {
                db.push_back(zb[i].real());
            }
        }
        if (ac)
            a.set_complex(da);
        else
            a.set_real(da);
        if (bc)
            b.set_complex(db);
        else
            b.set_real(db);
        ASSERT_EQ(dspb_div(&a, &b, &r), 0);
        // A hard stop, since the kind of the result decides how its data is indexed below.
        ASSERT_EQ(r->complex != 0, ac || bc);
        for (std::size_t i = 0; i < za.size(); ++i) {
            // The reference must drop the imaginary part wherever the vector was filled with real
            // parts only.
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
    // Each pair has one nonzero and one zero numerator: the first must fill both parts with the
    // huge value, the second must give 0 in both.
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

    // Divisors whose squared magnitude underflows to 0 although a part is not
    // 0: a real numerator decides alone, a complex one with b's parts.
    Vec tiny;
    // The squares would be 1e-400 and 1e-340, both below the smallest double, so the squared
    // magnitude is 0.
    tiny.set_complex({1e-200, 0, 0, -1e-170});
    Vec realmix{0, 3};
    ASSERT_EQ(dspb_div(&realmix, &tiny, &r), 0);
    EXPECT_EQ(r.doubles(), (std::vector<double>{0, 0, kHuge, kHuge}));
    Vec czero;
    czero.set_complex({0, 0, 0, 0});
    ASSERT_EQ(dspb_div(&czero, &tiny, &r), 0);
    // The numerators are 0, yet the result is huge, because the divisor has a part that is not 0.
    // The real numerator 0 above gave 0 with the same divisor.
    EXPECT_EQ(r.doubles(), (std::vector<double>{kHuge, kHuge, kHuge, kHuge}));
}

TEST(BinaryShape, UnequalLengthsAndNullsAreRefusedUntouched) {
    Vec a{1, 2, 3};
    Vec b{1, 2};
    // The value 7 and the delta 3 are markers: a refused call must change neither.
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
    // The products are 4, 10 and 18, and the delta is (1 + 2) / 2 = 1.5. The calls that follow
    // build on this overwritten a, first with b as the result and then with one vector in all
    // three roles.
    ASSERT_EQ(dspb_mul(&a, &b, &a), 0);
    EXPECT_EQ(a.doubles(), (std::vector<double>{4, 10, 18}));
    EXPECT_EQ(a->delta, 1.5);
    ASSERT_EQ(dspb_mul(&a, &b, &b), 0);
    EXPECT_EQ(b.doubles(), (std::vector<double>{16, 50, 108}));
    ASSERT_EQ(dspb_mul(&a, &a, &a), 0);
    EXPECT_EQ(a.doubles(), (std::vector<double>{16, 100, 324}));
}

// A complex result needs twice the room of the real operand it replaces. Writing sample 1 to slots
// 2 and 3 would destroy the real samples 2 and 3 if they had not been read yet, so the order of
// work or a separate block has to protect them.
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
    // Now the divisor is the vector being overwritten. None of its samples is 0, so the plain
    // quotients apply.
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
    // The vector points at an array on the stack, which it does not own and which has room for 3
    // doubles while the complex result needs 6.
    a.data = caller;
    a.points = 3;
    Vec b;
    b.set_complex({1, 0, 0, 1, 1, 1});
    ASSERT_EQ(dspb_mul(&a, &b, &a), 0);  // a grows into storage of its own
    EXPECT_NE(a.data, caller);
    // The products are 1 * 1, 2 * i and 4 * (1 + i), stored as pairs.
    EXPECT_EQ(std::vector<double>(a.data, a.data + 6), (std::vector<double>{1, 0, 0, 2, 4, 4}));
    EXPECT_EQ(caller[1], 2.0);
    // A plain dsp_vector is not cleaned up by a Vec, so the block it has acquired must be released
    // by hand.
    dsp_destroy(&a);
}

TEST(BinaryShape, FailedGrowthOfResultReturnsMinusOneWithoutLeak) {
    // The count covers the two operand blocks; the third allocation and the one attempted after it
    // both fail.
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
        // A failed growth in place costs the operand its data: a is left without a block.
        EXPECT_EQ(a->data, nullptr);
        EXPECT_EQ(a->allocated, 0);
    }
    // Checked after the inner scope, so the vectors have already released their blocks while the
    // hooks still exist.
    EXPECT_EQ(hooks.live_blocks(), 0);
}

namespace {

using C = std::complex<double>;

// Fills v with the samples zs, complex or real (real parts only).
void fill(Vec &v, const std::vector<C> &zs, bool cplx) {
    std::vector<double> d;
    for (C z : zs) {
        d.push_back(z.real());
        if (cplx) d.push_back(z.imag());
    }
    if (cplx)
        v.set_complex(d);
    else
        v.set_real(d);
}

// Reads either kind as a complex number, which lets one comparison serve real and complex results;
// a real sample gets the imaginary part 0.
C sample(const dsp_vector &v, int i) {
    return v.complex ? C(v.data[2 * i], v.data[2 * i + 1]) : C(v.data[i], 0.0);
}

using BinaryFn = int (*)(const dsp_vector *, const dsp_vector *, dsp_vector *);

}  // namespace

TEST(BinaryArithmetic, AllKindsAgainstStdComplex) {
    const std::vector<C> za = {{1, 2}, {-3, 0.5}, {0, -4}, {2.5, 2.5}, {-1, -1}};
    const std::vector<C> zb = {{0.5, -1}, {2, 3}, {-1, 3}, {0.5, 1}, {-1, -1}};
    // A function under test with its reference for one pair of samples. dspb_avg_add takes an
    // extra weight, so a lambda fixes it at 0.25 to fit the common signature.
    struct Case {
        const char *name;
        BinaryFn fn;
        C (*ref)(C, C);
    };
    const Case cases[] = {
        {"add", dspb_add, [](C x, C y) { return x + y; }},
        {"sub", dspb_sub, [](C x, C y) { return x - y; }},
        {"mul", dspb_mul, [](C x, C y) { return x * y; }},
        {"conj_mul", dspb_conj_mul, [](C x, C y) { return x * std::conj(y); }},
        {"div", dspb_div, [](C x, C y) { return x / y; }},
        {"avg_add",
         [](const dsp_vector *a, const dsp_vector *b, dsp_vector *r) { return dspb_avg_add(a, b, r, 0.25); },
         [](C x, C y) { return 0.25 * x + 0.75 * y; }},
    };
    for (const Case &c : cases) {
        for (int kinds = 0; kinds < 4; ++kinds) {
            for (int where = 0; where < 3; ++where) {  // result: separate, a, b
                const bool ac = (kinds & 1) != 0;
                const bool bc = (kinds & 2) != 0;
                SCOPED_TRACE(testing::Message()
                             << c.name << " a complex " << ac << " b complex " << bc << " result " << where);
                // The vectors are rebuilt for each combination, because runs in place overwrite an
                // operand.
                Vec a, b, r;
                fill(a, za, ac);
                fill(b, zb, bc);
                a->delta = 1.0;
                b->delta = 3.0;
                dsp_vector *out = where == 0 ? &r.v : (where == 1 ? &a.v : &b.v);
                ASSERT_EQ(c.fn(&a, &b, out), 0);
                EXPECT_EQ(out->complex != 0, ac || bc);
                // The mean of 1 and 3, which must also hold when the result replaces the operand
                // that supplied one of the deltas.
                EXPECT_EQ(out->delta, 2.0);
                ASSERT_EQ(out->points, 5);
                for (int i = 0; i < 5; ++i) {
                    // The reference starts from the original values, not from a or b, since one of
                    // them may now hold the result.
                    const C x = ac ? za[i] : C(za[i].real(), 0);
                    const C y = bc ? zb[i] : C(zb[i].real(), 0);
                    const C e = c.ref(x, y);
                    EXPECT_NEAR(sample(*out, i).real(), e.real(), 1e-14) << i;
                    EXPECT_NEAR(sample(*out, i).imag(), e.imag(), 1e-14) << i;
                }
            }
        }
    }
}

TEST(BinaryArithmetic, AddAndSubPadTheShorterOperand) {
    Vec a{1, 2, 3};
    Vec b{10};
    Vec r;
    ASSERT_EQ(dspb_add(&a, &b, &r), 0);
    // The missing samples count as 0: 1 + 10, 2 + 0, 3 + 0.
    EXPECT_EQ(r.doubles(), (std::vector<double>{11, 2, 3}));
    Vec one{1};
    Vec two{1, 1};
    ASSERT_EQ(dspb_sub(&one, &two, &r), 0);
    // 1 - 1 = 0 and 0 - 1 = -1: padding the first operand makes the tail change sign.
    EXPECT_EQ(r.doubles(), (std::vector<double>{0, -1}));
    ASSERT_EQ(dspb_sub(&one, &two, &one), 0);  // the shorter operand is the result
    EXPECT_EQ(one.doubles(), (std::vector<double>{0, -1}));
    EXPECT_EQ(two.doubles(), (std::vector<double>{1, 1}));

    Vec c;
    c.set_complex({1, 1});
    ASSERT_EQ(dspb_add(&a, &c, &a), 0);
    // Here a real operand is both widened to complex and combined with a shorter one: (1 + 1) +
    // 1i, then 2 and 3 with imaginary part 0.
    EXPECT_EQ(a.doubles(), (std::vector<double>{2, 1, 2, 0, 3, 0}));
    Vec empty;
    ASSERT_EQ(dspb_sub(&empty, &two, &r), 0);
    // An empty operand is accepted and acts as all zeros, so the result is the negated second
    // operand.
    EXPECT_EQ(r.doubles(), (std::vector<double>{-1, -1}));
}

TEST(BinaryArithmetic, PaddingTemporaryFailureLeaksNothing) {
    FailingHooks hooks(3);  // the operands get their blocks, the temporary does not
    {
        Vec a{1, 2, 3};
        Vec b{1};
        Vec r;
        // Unequal lengths need a padded copy of the shorter operand, and that allocation is the
        // one that fails.
        EXPECT_EQ(dspb_add(&a, &b, &r), -1);
    }
    EXPECT_EQ(hooks.live_blocks(), 0);
}

TEST(BinaryPick, MinMaxTiesAndMagnitudes) {
    Vec a{1, 2};
    Vec b{1, 1};
    Vec r;
    ASSERT_EQ(dspb_min(&a, &b, &r), 0);
    EXPECT_EQ(r.doubles(), (std::vector<double>{1, 1}));
    ASSERT_EQ(dspb_max(&a, &b, &r), 0);
    EXPECT_EQ(r.doubles(), (std::vector<double>{1, 2}));

    // Ties of magnitude give b's sample, which tells the two apart here.
    Vec za;
    // The magnitudes are 5 against 5, 1 against 2, and two values whose squares overflow a double.
    za.set_complex({3, 4, 0, 1, 2e100, 0});
    Vec zb;
    zb.set_complex({-5, 0, 0, 2, 0, -3e100});  // both out of range: a tie
    ASSERT_EQ(dspb_min(&za, &zb, &r), 0);
    // The first and last samples are ties and come from zb. In the middle 1 is below 2, so the
    // sample comes from za.
    EXPECT_EQ(r.doubles(), (std::vector<double>{-5, 0, 0, 1, 0, -3e100}));
    ASSERT_EQ(dspb_max(&za, &zb, &r), 0);
    EXPECT_EQ(r.doubles(), (std::vector<double>{-5, 0, 0, 2, 0, -3e100}));

    Vec real{-6, 0.5, 1};
    ASSERT_EQ(dspb_max(&real, &zb, &real), 0);  // real result grows complex in place
    // With a complex operand the magnitude decides even for real samples: 6 beats 5, so -6 is
    // kept; 0.5 loses to 2, and 1 to the out-of-range value.
    EXPECT_EQ(real.doubles(), (std::vector<double>{-6, 0, 0, 2, 0, -3e100}));
}

TEST(BinaryLayout, InterleaveAndJoinParts) {
    Vec a{1, 2};
    Vec b{3, 4};
    Vec r;
    ASSERT_EQ(dspb_inter(&a, &b, &r), 0);
    EXPECT_EQ(r.doubles(), (std::vector<double>{1, 3, 2, 4}));
    // Twice as many samples cover the same span, so the spacing is halved.
    EXPECT_EQ(r->delta, 0.5);
    ASSERT_EQ(dspb_inter(&a, &b, &a), 0);
    EXPECT_EQ(a.doubles(), (std::vector<double>{1, 3, 2, 4}));

    Vec c;
    c.set_complex({5, 6, 7, 8});
    Vec d{9, 10};
    ASSERT_EQ(dspb_inter(&d, &c, &d), 0);
    // A real operand is widened when the other is complex: 9 and 10 become pairs with imaginary
    // part 0 before the samples alternate.
    EXPECT_EQ(d.doubles(), (std::vector<double>{9, 0, 5, 6, 10, 0, 7, 8}));

    Vec re{1, 2, 3};
    Vec im{-1, -2, -3};
    re->delta = 2;
    ASSERT_EQ(dspb_ritoc(&re, &im, &re), 0);
    EXPECT_EQ(re.doubles(), (std::vector<double>{1, -1, 2, -2, 3, -3}));
    // The mean of 2 and the delta 1 that im has from its creation.
    EXPECT_EQ(re->delta, 1.5);
    Vec x{1, 2, 3};
    // re became complex through the call in place above, so it no longer qualifies as a real part.
    EXPECT_EQ(dspb_ritoc(&re, &im, &r), -1);  // complex operand
    EXPECT_EQ(dspb_ritoc(&x, &b, &r), -1);    // unequal lengths
}

TEST(BinaryProducts, DotProduct) {
    Vec z;
    z.set_complex({0, 1});
    Vec r;
    ASSERT_EQ(dspbs_dot(&z, &z, &r), 0);
    // i * i = -1: neither factor is conjugated, otherwise the result would be +1.
    EXPECT_EQ(r.doubles(), (std::vector<double>{-1, 0}));
    Vec a{1, 2, 3};
    Vec b{4, 5, 6};
    ASSERT_EQ(dspbs_dot(&a, &b, &a), 0);
    // 4 + 10 + 18 = 32. The operand that receives the sum shrinks to one point.
    EXPECT_EQ(a.doubles(), (std::vector<double>{32}));
    EXPECT_EQ(a->complex, 0);
    Vec c;
    c.set_complex({1, 1, 0, 2, 1, 0});
    ASSERT_EQ(dspbs_dot(&b, &c, &r), 0);
    // The sum 4 * (1 + i) + 5 * 2i + 6 * 1 has the real part 10 and the imaginary part 14.
    EXPECT_EQ(r.doubles(), (std::vector<double>{4 + 6, 4 + 10}));
    // a now holds a single point against the three of b, so the lengths no longer match.
    EXPECT_EQ(dspbs_dot(&a, &b, &r), -1);
}

TEST(BinaryProducts, PolynomialProductAgainstSlowConvolution) {
    Vec a{1, 1};
    Vec b{1, 1};
    Vec r;
    ASSERT_EQ(dspb_pmul(&a, &b, &r), 0);
    // The vectors are polynomial coefficients: (1 + x) squared is 1 + 2x + x^2.
    EXPECT_EQ(r.doubles(), (std::vector<double>{1, 2, 1}));

    const std::vector<C> pa = {{1, 2}, {-1, 0.5}, {3, 0}, {0, -2}};
    const std::vector<C> pb = {{2, -1}, {0.5, 0.5}};
    for (int kinds = 0; kinds < 4; ++kinds) {
        for (int where = 0; where < 3; ++where) {
            const bool ac = (kinds & 1) != 0;
            const bool bc = (kinds & 2) != 0;
            SCOPED_TRACE(testing::Message() << kinds << " " << where);
            Vec x, y, out;
            fill(x, pa, ac);
            fill(y, pb, bc);
            dsp_vector *res = where == 0 ? &out.v : (where == 1 ? &x.v : &y.v);
            ASSERT_EQ(dspb_pmul(&x, &y, res), 0);
            // 4 and 2 coefficients give 4 + 2 - 1 = 5.
            ASSERT_EQ(res->points, 5);
            EXPECT_EQ(res->complex != 0, ac || bc);
            for (int k = 0; k < 5; ++k) {
                C e = 0;
                for (int i = 0; i < 4; ++i) {
                    // Coefficient k collects the products whose indices add up to k; j outside
                    // 0..1 has no coefficient in pb. For k = 4 only i = 3 with j = 1 remains.
                    const int j = k - i;
                    if (j < 0 || j > 1) continue;
                    e += (ac ? pa[i] : C(pa[i].real(), 0)) * (bc ? pb[j] : C(pb[j].real(), 0));
                }
                EXPECT_NEAR(sample(*res, k).real(), e.real(), 1e-14);
                EXPECT_NEAR(sample(*res, k).imag(), e.imag(), 1e-14);
            }
        }
    }
    Vec empty;
    ASSERT_EQ(dspb_pmul(&a, &empty, &r), 0);
    // An empty factor is no error: the call succeeds with a result of no points.
    EXPECT_EQ(r->points, 0);
}

TEST(BinaryProducts, PolynomialProductFailureLeaksNothing) {
    // The operands use allocations 1 and 2. Failing at 4 lets the temporary succeed, so the path
    // that must release it after a failed copy is reached as well.
    for (int fail_at : {3, 4}) {  // the temporary, then the copy into the result
        FailingHooks hooks(fail_at);
        {
            Vec a{1, 2, 3};
            Vec b{1, 1};
            EXPECT_EQ(dspb_pmul(&a, &b, &a), -1);
        }
        EXPECT_EQ(hooks.live_blocks(), 0) << fail_at;
    }
}

TEST(BinaryShape, AllMembersRefuseUnequalLengths) {
    const BinaryFn fns[] = {
        dspb_mul,
        dspb_conj_mul,
        dspb_div,
        dspb_min,
        dspb_max,
        dspb_inter,
        dspb_ritoc,
        dspbs_dot,
        [](const dsp_vector *a, const dsp_vector *b, dsp_vector *r) { return dspb_avg_add(a, b, r, 0.5); }};
    for (BinaryFn fn : fns) {
        Vec a{1, 2, 3};
        Vec b{1, 2};
        Vec r{5};
        EXPECT_EQ(fn(&a, &b, &r), -1);
        // The marker 5 shows that the refusal came before anything was written to the result.
        EXPECT_EQ(r.doubles(), (std::vector<double>{5}));
        EXPECT_EQ(fn(nullptr, &b, &r), -1);
        EXPECT_EQ(fn(&a, nullptr, &r), -1);
        EXPECT_EQ(fn(&a, &a, nullptr), -1);
    }
    // These accept operands of different lengths, so only the null arguments are tested for them.
    const BinaryFn padded[] = {dspb_add, dspb_sub, dspb_pmul};
    for (BinaryFn fn : padded) {
        Vec a{1};
        EXPECT_EQ(fn(nullptr, &a, &a), -1);
        EXPECT_EQ(fn(&a, nullptr, &a), -1);
        EXPECT_EQ(fn(&a, &a, nullptr), -1);
    }
}

TEST(BinaryHotPath, SizedResultsNeedNoHeapCalls) {
    Vec a, b, r;
    a.set_complex(std::vector<double>(32, 2.0));
    b.set_real(std::vector<double>(16, 4.0));
    // The result gets its 32 doubles in advance: 16 complex samples, the size of the results
    // below.
    r.set_complex(std::vector<double>(32, 0.0));
    // Created after the vectors are filled, so their own allocations are not counted.
    dsptest::HeapCounter heap;
    ASSERT_EQ(dspb_div(&a, &b, &r), 0);
    // The chain reuses r and a as results in place, which must not need a temporary block either.
    ASSERT_EQ(dspb_mul(&r, &a, &r), 0);
    ASSERT_EQ(dspb_conj_mul(&a, &r, &a), 0);
    ASSERT_EQ(dspb_add(&a, &r, &r), 0);
    ASSERT_EQ(dspb_max(&a, &b, &r), 0);
    EXPECT_EQ(heap.allocations(), 0);
    EXPECT_EQ(heap.frees(), 0);
}

TEST(BinaryShape, ResultViewOnOperandBlock) {
    // r borrows b's block: it grows into storage of its own, b stays intact.
    Vec a;
    a.set_complex({1, 1, 2, -1, 0, 3});
    Vec b{2, 3, 4};
    dsp_vector r;
    dsp_init(&r);
    // Two vectors now share one block, but r does not own it. Growing or freeing that block
    // through r would damage b.
    r.data = b->data;
    r.points = 3;
    ASSERT_EQ(dspb_mul(&a, &b, &r), 0);
    EXPECT_NE(r.data, b->data);
    // (1 + i) * 2, (2 - i) * 3 and 3i * 4, stored as pairs.
    EXPECT_EQ(std::vector<double>(r.data, r.data + 6), (std::vector<double>{2, 2, 6, -3, 0, 12}));
    EXPECT_EQ(b.doubles(), (std::vector<double>{2, 3, 4}));
    dsp_destroy(&r);
}
