/*
 * Checks the signal generators for cosine, complex exponential, line and random data against
 * closed-form samples or statistics. A test gives a vector its size, kind and spacing, calls a
 * generator, expects 0, and then reads the samples, with complex data interleaved as real and
 * imaginary parts. Calls that must be refused are expected to return -1. The random tests draw on
 * the process-wide std::rand state, so they fix the sequence before the first draw.
 */
#include "dsp/generators.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "ops/generators_detail.h"
#include "testsupport.h"

using dsptest::FailingHooks;
using dsptest::Vec;

namespace {

constexpr double kPi = 3.141592653589793;

struct Moments {
    double mean = 0.0;
    double var = 0.0;
};

// Needs at least two samples, because the variance divides by n - 1. The mean must be finished
// before the second pass uses it: {1, 2, 3} gives mean 2 and variance (1 + 0 + 1) / 2 = 1.
Moments moments(const std::vector<double> &x) {
    Moments m;
    for (double v : x) m.mean += v;
    m.mean /= static_cast<double>(x.size());
    for (double v : x) m.var += (v - m.mean) * (v - m.mean);
    m.var /= static_cast<double>(x.size() - 1);
    return m;
}

// Makes the random source's sequence repeatable: it seeds itself once, so a
// later srand sets where the system generator continues.
void fix_sequence(unsigned seed) {
    // The value is thrown away. The call only gets the one-time seeding over with, which would
    // otherwise replace the seed set on the next line.
    dsp::detail::random_uniform();
    std::srand(seed);
}

// Sets the header fields only and leaves data alone, so the generator under test has to provide
// the storage for the new size.
Vec &shape(Vec &v, int points, bool cplx, double delta = 1.0) {
    v->points = points;
    v->complex = cplx ? 1 : 0;
    v->delta = delta;
    return v;
}

}  // namespace

TEST(GeneratorSinusoid, DocumentedCases) {
    Vec v;
    shape(v, 5, false);
    ASSERT_EQ(dspc_cos(&v, 0, 0), 0);
    EXPECT_EQ(v.doubles(), std::vector<double>(5, 1.0));
    shape(v, 6, false, 0.25);
    // Frequency 1 at spacing 0.25 advances a quarter turn per sample. The tolerance is there
    // because the cosine of a rounded pi / 2 is not exactly zero.
    ASSERT_EQ(dspc_cos(&v, 1, 0), 0);
    EXPECT_ALL_NEAR(v.doubles(), (std::vector<double>{1, 0, -1, 0, 1, 0}), 1e-15);
    Vec c;
    shape(c, 3, true, 0.25);
    ASSERT_EQ(dspc_cos(&c, 1, kPi / 2), 0);
    EXPECT_ALL_NEAR(c.doubles(), (std::vector<double>{0, 0, -1, 0, 0, 0}), 1e-15);
}

TEST(GeneratorSinusoid, LongVectorsStayOnTheExactCurve) {
    const int n = 10000;
    const double f = 0.0123456;
    const double delta = 0.7;
    const double phase = 0.3;
    Vec r;
    shape(r, n, false, delta);
    ASSERT_EQ(dspc_cos(&r, f, phase), 0);
    Vec z;
    shape(z, n, true, delta);
    ASSERT_EQ(dspc_cexp(&z, f, phase), 0);
    for (int i = 0; i < n; ++i) {
        // The last sample lies about 86 turns from the start (0.0123456 * 0.7 * 9999), so rounding
        // errors that build up from sample to sample would show here.
        const double angle = 2 * kPi * f * delta * i + phase;
        ASSERT_NEAR(r->data[i], std::cos(angle), 1e-12) << i;
        ASSERT_NEAR(z->data[2 * i], std::cos(angle), 1e-12) << i;
        ASSERT_NEAR(z->data[2 * i + 1], std::sin(angle), 1e-12) << i;
    }
    Vec real;
    shape(real, 4, false, 0.25);
    ASSERT_EQ(dspc_cexp(&real, 1, 0), 0);  // a real vector gets the cosine
    EXPECT_ALL_NEAR(real.doubles(), (std::vector<double>{1, 0, -1, 0}), 1e-15);
}

TEST(GeneratorSinusoid, AddcosAddsToExistingSamples) {
    Vec z;
    z.set_complex(std::vector<double>(2 * 300, 0.0));
    z->delta = 0.01;
    ASSERT_EQ(dspi_addcos(&z, 1, 3.3, 2.5, 0.1), 0);
    for (int i = 0; i < 300; ++i) {
        // A constant modulus of 2.5 fixes the size of the imaginary part, while the next check
        // fixes the real part.
        ASSERT_NEAR(std::hypot(z->data[2 * i], z->data[2 * i + 1]), 2.5, 1e-13) << i;
        ASSERT_NEAR(z->data[2 * i], 2.5 * std::cos(2 * kPi * 3.3 * 0.01 * i + 0.1), 1e-13) << i;
    }
    Vec only_real;
    only_real.set_complex({1, 7, 1, 7});
    only_real->delta = 0.25;
    // With a second argument of 0 only the real parts change: 1 + 2 = 3, then 1 + 0 = 1, and both
    // sevens stay.
    ASSERT_EQ(dspi_addcos(&only_real, 0, 1, 2, 0), 0);
    EXPECT_ALL_NEAR(only_real.doubles(), (std::vector<double>{3, 7, 1, 7}), 1e-15);
    Vec r{1, 1, 1};
    r->delta = 0.25;
    ASSERT_EQ(dspi_addcos(&r, 1, 1, -1, 0), 0);
    EXPECT_ALL_NEAR(r.doubles(), (std::vector<double>{0, 1, 2}), 1e-15);
    EXPECT_EQ(dspi_addcos(nullptr, 0, 1, 1, 0), -1);
}

TEST(GeneratorLine, AccumulatedSteps) {
    Vec v;
    shape(v, 3, false, 2.0);
    // Slope 0.5 times spacing 2 is a step of 1 from the start value 3. These values are exact in
    // binary, so plain equality works.
    ASSERT_EQ(dspc_line(&v, 0.5, 3), 0);
    EXPECT_EQ(v.doubles(), (std::vector<double>{3, 4, 5}));
    Vec c;
    shape(c, 2, true, 1.0);
    ASSERT_EQ(dspc_line(&c, -1, 0), 0);
    EXPECT_EQ(c.doubles(), (std::vector<double>{0, 0, -1, 0}));
}

TEST(GeneratorFailures, BadShapesAndFailedStorage) {
    Vec v;
    shape(v, -1, false);
    EXPECT_EQ(dspc_cos(&v, 1, 0), -1);
    EXPECT_EQ(dspc_line(&v, 1, 0), -1);
    EXPECT_EQ(dspc_rand(&v, 0), -1);
    EXPECT_EQ(dspc_cos(nullptr, 1, 0), -1);
    EXPECT_EQ(dspc_cexp(nullptr, 1, 0), -1);
    EXPECT_EQ(dspc_rand(nullptr, 0), -1);
    shape(v, 0, false);
    EXPECT_EQ(dspc_cos(&v, 1, 0), 0);  // an empty vector needs no block
    FailingHooks hooks(1);
    {
        // The inner scope destroys w before the live blocks are counted, so the count also covers
        // what w held.
        Vec w;
        shape(w, 8, true);
        EXPECT_EQ(dspc_cexp(&w, 1, 0), -1);
        EXPECT_EQ(w->data, nullptr);
        EXPECT_EQ(w->allocated, 0);
        EXPECT_EQ(dspc_rand(&w, 1), -1);
    }
    EXPECT_EQ(hooks.live_blocks(), 0);
}

TEST(GeneratorRandom, UniformAndIntegerCombineFifteenBitDraws) {
    fix_sequence(12345);
    const double r1 = std::rand() & 0x7FFF, r2 = std::rand() & 0x7FFF;
    const double r3 = std::rand() & 0x7FFF, r4 = std::rand() & 0x7FFF;
    const std::uint32_t i1 = std::rand() & 0x7FFF, i2 = std::rand() & 0x7FFF, i3 = std::rand() & 0x7FFF;
    // Reseeding replays the seven draws above: the first four go into random_uniform and the last
    // three into random31.
    std::srand(12345);
    const double k = 1.0 / 32768.0;
    EXPECT_EQ(dsp::detail::random_uniform(), (((r1 * k + r2) * k + r3) * k + r4) * k);
    // i3 fills bits 0 to 14; i1 with the low bit of i2 forms 16 bits that fill bits 15 to 30.
    EXPECT_EQ(dsp::detail::random31(), (i3 & 0x7FFFu) | ((((i1 << 1) | (i2 & 1u)) & 0xFFFFu) << 15));
    std::uint32_t all = 0;
    for (int i = 0; i < 2000; ++i) {
        const std::uint32_t r = dsp::detail::random31();
        ASSERT_LT(r, 1u << 31);
        all |= r;
        const double u = dsp::detail::random_uniform();
        ASSERT_GE(u, 0.0);
        ASSERT_LT(u, 1.0);
    }
    EXPECT_EQ(all, (1u << 31) - 1);  // every bit of the 31 is reached
}

TEST(GeneratorRandom, DistributionsOfRealVectors) {
    fix_sequence(2024);
    const int n = 20000;
    struct Case {
        int type;
        double mean, var, lo, hi;
    };
    const Case cases[] = {
        {0, 0.0, 1.0 / 3.0, -1.0, 1.0},  // uniform in [-1, 1)
        {1, 0.0, 1.0, -1e9, 1e9},        // standard normal
        {2, 1.0, 1.0, 0.0, 1e9},         // exponential, mean 1
        {3, 0.0, 2.0, -1e9, 1e9},        // Laplace with scale 1
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.type);
        Vec v;
        shape(v, n, false);
        ASSERT_EQ(dspc_rand(&v, c.type), 0);
        const std::vector<double> x = v.doubles();
        for (double e : x) {
            ASSERT_GE(e, c.lo);
            ASSERT_LT(e, c.hi);
        }
        const Moments m = moments(x);
        // Loose bounds: several standard errors of the estimates.
        EXPECT_NEAR(m.mean, c.mean, 5 * std::sqrt(c.var / n));
        // For the uniform case this allows 0.06 / 3 + 0.01 = 0.03 around 1/3.
        EXPECT_NEAR(m.var, c.var, 0.06 * c.var + 0.01);
    }
    // The Laplace signs are balanced.
    Vec l;
    shape(l, n, false);
    ASSERT_EQ(dspc_rand(&l, 3), 0);
    int negative = 0;
    for (double e : l.doubles()) negative += e < 0;
    // The count is binomial with standard deviation sqrt(20000 / 4), about 71, so the bound is
    // about 354 around 10000.
    EXPECT_NEAR(negative, n / 2, 5 * std::sqrt(n / 4.0));
}

TEST(GeneratorRandom, ComplexVectors) {
    fix_sequence(77);
    const int n = 10000;
    Vec disc;
    shape(disc, n, true);
    ASSERT_EQ(dspc_rand(&disc, 0), 0);
    double mean_r2 = 0.0;
    for (int i = 0; i < n; ++i) {
        const double r2 =
            disc->data[2 * i] * disc->data[2 * i] + disc->data[2 * i + 1] * disc->data[2 * i + 1];
        ASSERT_LT(r2, 1.0);
        mean_r2 += r2 / n;
    }
    EXPECT_NEAR(mean_r2, 0.5, 0.02);  // uniform in the disc: E|z|^2 = 1/2

    Vec g;
    shape(g, n, true);
    ASSERT_EQ(dspc_rand(&g, 1), 0);
    std::vector<double> re, im;
    for (int i = 0; i < n; ++i) {
        re.push_back(g->data[2 * i]);
        im.push_back(g->data[2 * i + 1]);
    }
    for (const auto &part : {re, im}) {
        const Moments m = moments(part);
        EXPECT_NEAR(m.mean, 0.0, 0.05);
        EXPECT_NEAR(m.var, 1.0, 0.06);
    }

    // Types 2 and 3 work for real vectors but are refused for complex ones, and a refused call
    // must leave the samples as they were.
    for (int type : {2, 3, 4, -1}) {
        Vec c;
        c.set_complex({1, 2});
        EXPECT_EQ(dspc_rand(&c, type), -1);
        EXPECT_EQ(c.doubles(), (std::vector<double>{1, 2}));
    }
    Vec r{5};
    EXPECT_EQ(dspc_rand(&r, 4), -1);
    EXPECT_EQ(r.doubles(), (std::vector<double>{5}));
}
