// Network-analyzer correction: a simulated calibration through the error
// models, the matrix kernels, the cache, and the argument edge cases.
#include "dsp/netcorr.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <complex>
#include <cstdint>
#include <cstring>
#include <limits>
#include <numbers>
#include <random>
#include <thread>
#include <vector>

#include "analysis/netcorr_matrix.h"
#include "testsupport.h"

namespace {

using C = std::complex<double>;
using Arr = std::vector<C>;
namespace nc = dsp::netcorr;

const double kNaN = std::numeric_limits<double>::quiet_NaN();

// std::complex<double> is laid out as two doubles, so n values can be passed as 2n doubles with
// real and imaginary parts alternating. The pointer is good only until the vector reallocates.
double *p(Arr &a) { return reinterpret_cast<double *>(a.data()); }
const double *p(const Arr &a) { return reinterpret_cast<const double *>(a.data()); }

// A fixed seed makes a test repeatable. Every draw advances the one engine, so adding or
// reordering draws changes all later values in that test.
class Random {
public:
    explicit Random(unsigned seed) : rng_(seed) {}
    // Uniform in the disc of radius r around centre.
    C in_disc(double r, C centre = 0.0) {
        std::uniform_real_distribution<double> u(0.0, 1.0);
        // The square root spreads the points evenly over the area; a plain uniform radius would
        // crowd them at the centre. For example, u = 0.5 gives 0.707 r, the circle that encloses
        // half of the disc.
        return centre + std::polar(r * std::sqrt(u(rng_)), 2 * std::numbers::pi * u(rng_));
    }
    Arr discs(int n, double r, C centre = 0.0) {
        Arr a(static_cast<std::size_t>(n));
        for (auto &z : a) z = in_disc(r, centre);
        return a;
    }
    // Tracking-like terms: magnitude 0.5..1.5, any phase.
    Arr trackings(int n) {
        // Keeping the magnitude at 0.5 or more holds these terms away from zero, which would make
        // the correction singular.
        std::uniform_real_distribution<double> m(0.5, 1.5), ph(-std::numbers::pi, std::numbers::pi);
        Arr a(static_cast<std::size_t>(n));
        for (auto &z : a) z = std::polar(m(rng_), ph(rng_));
        return a;
    }

private:
    std::mt19937 rng_;
};

::testing::AssertionResult ArraysNear(const Arr &actual, const Arr &expected, double tol) {
    // The length comes from expected, two doubles per value, so actual must be at least as long.
    // Callers pass a tolerance of 0.0 to demand equal values.
    return dsptest::AllNear(p(actual), p(expected), 2 * expected.size(), tol);
}

// What a one-port reflectometer with error terms e00 (directivity), e11
// (source match), e01e10 (reflection tracking) reads for reflection g.
C one_port_reading(C e00, C e11, C e01e10, C g) { return e00 + e01e10 * g / (1.0 - e11 * g); }

constexpr int kPoints = 301;

TEST(NetcorrCalibration, OnePortTermsRecoveredAndDeviceCorrected) {
    Random rnd(11);
    const Arr e00 = rnd.discs(kPoints, 0.1), e11 = rnd.discs(kPoints, 0.2);
    const Arr e01e10 = rnd.trackings(kPoints);
    // Offset open, offset short and a slightly mismatched load.
    Arr open(kPoints), shrt(kPoints), load = rnd.discs(kPoints, 0.05);
    // The two phases start pi apart and are still about 2.54 rad apart at the last point (pi -
    // 0.002 * 300). The three standards therefore stay distinct, which the solve for three
    // unknowns needs.
    for (int i = 0; i < kPoints; ++i) {
        open[i] = std::polar(1.0, -0.01 * i);
        shrt[i] = std::polar(1.0, std::numbers::pi - 0.012 * i);
    }
    Arr ma(kPoints), mb(kPoints), mc(kPoints);
    for (int i = 0; i < kPoints; ++i) {
        ma[i] = one_port_reading(e00[i], e11[i], e01e10[i], open[i]);
        mb[i] = one_port_reading(e00[i], e11[i], e01e10[i], shrt[i]);
        mc[i] = one_port_reading(e00[i], e11[i], e01e10[i], load[i]);
    }
    // The first three arrays are both input and output: readings go in, and directivity, source
    // match and reflection tracking come out in that order. The readings are gone afterwards.
    Compute1PortTerms(p(ma), p(mb), p(mc), p(open), p(shrt), p(load), 0, kPoints);
    EXPECT_TRUE(ArraysNear(ma, e00, 1e-12));
    EXPECT_TRUE(ArraysNear(mb, e11, 1e-12));
    EXPECT_TRUE(ArraysNear(mc, e01e10, 1e-12));

    const Arr dut = rnd.discs(kPoints, 0.99);
    Arr measured(kPoints), corrected(kPoints);
    for (int i = 0; i < kPoints; ++i) measured[i] = one_port_reading(e00[i], e11[i], e01e10[i], dut[i]);
    // Undoes the reading model, g = (m - e00) / (e01e10 + e11 * (m - e00)). With e00 = 0.1, e11 =
    // 0.2, e01e10 = 1 and g = 0.5 the reading is 0.6556, and 0.5556 / 1.1111 gives 0.5 back.
    EXPECT_EQ(Correct1Port(p(ma), p(mb), p(mc), p(measured), p(corrected), 0, kPoints), kPoints);
    EXPECT_TRUE(ArraysNear(corrected, dut, 1e-11));
}

TEST(NetcorrCalibration, EnhancedResponseReturnsAMatchedReciprocalDevice) {
    Random rnd(12);
    const Arr ed = rnd.discs(kPoints, 0.1), es = rnd.discs(kPoints, 0.2), el = rnd.discs(kPoints, 0.2);
    const Arr er = rnd.trackings(kPoints), et = rnd.trackings(kPoints);
    // The model is exact for a reciprocal device with a matched output.
    const Arr s11 = rnd.discs(kPoints, 0.9), s21 = rnd.discs(kPoints, 1.0);
    Arr mr(kPoints), mt(kPoints), gin(kPoints);
    for (int i = 0; i < kPoints; ++i) {
        // With s12 = s21 and s22 = 0 the input reflection reduces to s11 + s21 * s21 * el. For s11
        // = 0.5, s21 = 0.8 and el = 0.1 that is 0.564, and the load-match correction has to take
        // the 0.064 off again.
        const C s12 = s21[i], s22 = 0.0;
        gin[i] = s11[i] + s21[i] * s12 * el[i] / (1.0 - s22 * el[i]);
        mr[i] = one_port_reading(ed[i], es[i], er[i], gin[i]);
        // For this device the denominator equals 1 - es * gin, so s21 follows from the two
        // readings alone, without knowing s11 first.
        mt[i] =
            et[i] * s21[i] / ((1.0 - es[i] * s11[i]) * (1.0 - el[i] * s22) - es[i] * el[i] * s21[i] * s12);
    }
    Arr c11(kPoints), c21(kPoints);
    EXPECT_EQ(
        ApplyEnhancedResponse(p(ed), p(es), p(er), p(el), p(et), p(mr), p(mt), p(c11), p(c21), 0, kPoints, 1),
        kPoints);
    EXPECT_TRUE(ArraysNear(c11, s11, 1e-11));
    EXPECT_TRUE(ArraysNear(c21, s21, 1e-11));

    // Without load-match correction the reflection is the input reflection.
    Arr raw(kPoints), t_only(kPoints);
    ApplyEnhancedResponse(p(ed), p(es), p(er), p(el), p(et), p(mr), p(mt), p(raw), nullptr, 0, kPoints, 0);
    EXPECT_TRUE(ArraysNear(raw, gin, 1e-11));
    // Either output may be null. The zero tolerance demands the same transmission values as the
    // call that asked for both outputs.
    ApplyEnhancedResponse(p(ed), p(es), p(er), p(el), p(et), p(mr), p(mt), nullptr, p(t_only), 0, kPoints, 1);
    EXPECT_TRUE(ArraysNear(t_only, c21, 0.0));

    // Outputs over the inputs: each point is read whole before it is written.
    Arr load = el, refl = mr;
    ApplyEnhancedResponse(p(ed), p(es), p(er), p(load), p(et), p(refl), p(mt), p(refl), p(load), 0, kPoints,
                          1);
    EXPECT_TRUE(ArraysNear(refl, c11, 0.0));
    EXPECT_TRUE(ArraysNear(load, c21, 0.0));
}

// Twelve error terms of a two-port test set, by S-parameter position.
struct TwelveTerm {
    // In the model the t terms scale, the m terms sit in the denominators and the o terms are
    // added. random_terms fills the fields by position, so their order here must not change.
    Arr t11, t12, t21, t22, m11, m12, m21, m22, o11, o12, o21, o22;
};

// Four arrays of equal length. The same type holds the true device, its readings and the corrected
// result, which lets a correction write over its own readings.
struct Dut {
    Arr s11, s12, s21, s22;
};

// Forward and reverse readings of the twelve-term flow graph.
Dut twelve_term_readings(const TwelveTerm &e, const Dut &s) {
    const std::size_t n = s.s11.size();
    Dut m{Arr(n), Arr(n), Arr(n), Arr(n)};
    for (std::size_t i = 0; i < n; ++i) {
        const C s11 = s.s11[i], s12 = s.s12[i], s21 = s.s21[i], s22 = s.s22[i];
        // The load match sits at the position of the transmission it affects: m21 for the forward
        // direction and m12 for the reverse. The source matches are m11 and m22.
        const C esf = e.m11[i], elf = e.m21[i], esr = e.m22[i], elr = e.m12[i];
        const C gin_f = s11 + s12 * s21 * elf / (1.0 - s22 * elf);
        m.s11[i] = one_port_reading(e.o11[i], esf, e.t11[i], gin_f);
        // The denominator is (1 - elf * s22) * (1 - esf * gin_f) multiplied out, so both readings
        // of one direction share the same loop through the source match.
        m.s21[i] =
            e.o21[i] + e.t21[i] * s21 / ((1.0 - esf * s11) * (1.0 - elf * s22) - esf * elf * s21 * s12);
        // The reverse direction is the forward one with the ports swapped: s11 trades places with
        // s22, and s12 with s21.
        const C gin_r = s22 + s21 * s12 * elr / (1.0 - s11 * elr);
        m.s22[i] = one_port_reading(e.o22[i], esr, e.t22[i], gin_r);
        m.s12[i] =
            e.o12[i] + e.t12[i] * s12 / ((1.0 - esr * s22) * (1.0 - elr * s11) - esr * elr * s12 * s21);
    }
    return m;
}

// Braced initialisation draws from left to right, so the values for a seed are fixed by this
// layout. Matches stay within 0.2, directivities within 0.1 and isolation within 0.01, small
// enough to keep the model's denominators well away from zero.
TwelveTerm random_terms(Random &rnd, int n) {
    return {rnd.trackings(n),  rnd.trackings(n),   rnd.trackings(n),   rnd.trackings(n),
            rnd.discs(n, 0.2), rnd.discs(n, 0.2),  rnd.discs(n, 0.2),  rnd.discs(n, 0.2),
            rnd.discs(n, 0.1), rnd.discs(n, 0.01), rnd.discs(n, 0.01), rnd.discs(n, 0.1)};
}

// The device is not reciprocal: s12 stays within 0.5 while s21 may reach 2. A mix-up of the two
// transmission directions therefore shows up in the comparison.
Dut random_dut(Random &rnd, int n) {
    return {rnd.discs(n, 0.9), rnd.discs(n, 0.5), rnd.discs(n, 2.0), rnd.discs(n, 0.9)};
}

// Corrects the points from start up to but not including end, and returns the library's count.
// With isolation false the two optional isolation terms go in as null. c may be the same object as
// m.
int correct(const TwelveTerm &e, const Dut &m, Dut &c, int start, int end, bool isolation = true) {
    return Correct2Port(p(e.t11), p(e.t12), p(e.t21), p(e.t22), p(e.m11), p(e.m12), p(e.m21), p(e.m22),
                        p(e.o11), isolation ? p(e.o12) : nullptr, isolation ? p(e.o21) : nullptr, p(e.o22),
                        p(m.s11), p(m.s12), p(m.s21), p(m.s22), p(c.s11), p(c.s12), p(c.s21), p(c.s22), start,
                        end);
}

TEST(NetcorrCalibration, TwelveTermReturnsTheDevice) {
    Random rnd(13);
    const TwelveTerm e = random_terms(rnd, kPoints);
    const Dut s = random_dut(rnd, kPoints);
    const Dut m = twelve_term_readings(e, s);
    Dut c{Arr(kPoints), Arr(kPoints), Arr(kPoints), Arr(kPoints)};
    EXPECT_EQ(correct(e, m, c, 0, kPoints), kPoints);
    EXPECT_TRUE(ArraysNear(c.s11, s.s11, 1e-11));
    EXPECT_TRUE(ArraysNear(c.s12, s.s12, 1e-11));
    EXPECT_TRUE(ArraysNear(c.s21, s.s21, 1e-11));
    EXPECT_TRUE(ArraysNear(c.s22, s.s22, 1e-11));
}

TEST(NetcorrCalibration, TwelveTermWithoutIsolationAndInPlace) {
    Random rnd(14);
    TwelveTerm e = random_terms(rnd, kPoints);
    // The correction below gets no isolation terms, so the simulated readings must contain none.
    // Otherwise the leftover, up to 0.01 in size, would swamp the 1e-11 tolerance.
    e.o12.assign(kPoints, 0.0);
    e.o21.assign(kPoints, 0.0);
    const Dut s = random_dut(rnd, kPoints);
    Dut m = twelve_term_readings(e, s);
    // Each corrected parameter depends on all four readings of its point, so these must be read
    // before the first result is stored over them.
    EXPECT_EQ(correct(e, m, m, 0, kPoints, false), kPoints);  // corrected over measured
    EXPECT_TRUE(ArraysNear(m.s11, s.s11, 1e-11));
    EXPECT_TRUE(ArraysNear(m.s12, s.s12, 1e-11));
    EXPECT_TRUE(ArraysNear(m.s21, s.s21, 1e-11));
    EXPECT_TRUE(ArraysNear(m.s22, s.s22, 1e-11));
}

TEST(NetcorrCases, IdealSystemTerms) {
    const Arr known_a = {1.0, C(0, 1)}, known_b = {-1.0, C(0.3, -0.2)}, known_c = {0.0, C(-0.5, 0.5)};
    Arr a = known_a, b = known_b, c = known_c;
    // Standards that read as their own true values describe a perfect instrument: directivity 0,
    // source match 0 and tracking 1.
    Compute1PortTerms(p(a), p(b), p(c), p(known_a), p(known_b), p(known_c), 0, 2);
    EXPECT_TRUE(ArraysNear(a, {0.0, 0.0}, 1e-15));
    EXPECT_TRUE(ArraysNear(b, {0.0, 0.0}, 1e-15));
    EXPECT_TRUE(ArraysNear(c, {1.0, 1.0}, 1e-15));

    const Arr zero(3, 0.0), one(3, 1.0), measured = {C(0.25, -0.5), C(3, 4), C(-1e-3, 1e3)};
    Arr out(3);
    EXPECT_EQ(Correct1Port(p(zero), p(zero), p(one), p(measured), p(out), 0, 3), 3);
    EXPECT_TRUE(ArraysNear(out, measured, 0.0));
}

TEST(NetcorrCases, LoadMatchCorrectionWithZeroLoadMatchChangesNothing) {
    Random rnd(15);
    const int n = 20;
    const Arr ed = rnd.discs(n, 0.1), es = rnd.discs(n, 0.2), er = rnd.trackings(n), et = rnd.trackings(n);
    const Arr mr = rnd.discs(n, 1.0), mt = rnd.discs(n, 1.0), zero(n, 0.0);
    Arr with(n), without(n), t1(n), t2(n);
    ApplyEnhancedResponse(p(ed), p(es), p(er), p(zero), p(et), p(mr), p(mt), p(with), p(t1), 0, n, 1);
    // A null load match is accepted here because the last argument, 0, turns its correction off.
    // The results must equal those for an all-zero load match with the correction on.
    ApplyEnhancedResponse(p(ed), p(es), p(er), nullptr, p(et), p(mr), p(mt), p(without), p(t2), 0, n, 0);
    EXPECT_TRUE(ArraysNear(with, without, 0.0));
    EXPECT_TRUE(ArraysNear(t1, t2, 0.0));
    for (int i = 0; i < n; ++i)
        EXPECT_NEAR(std::abs(without[i] - (mr[i] - ed[i]) / (er[i] + es[i] * (mr[i] - ed[i]))), 0, 1e-12);
}

TEST(NetcorrCases, ZeroOrNaNDivisorSpoilsOnlyItsPoint) {
    // At point 1 tracking and source match are both 0, so the divisor is 0 + 0 * (0.5 - 0.5) = 0.
    // At point 2 the reading itself is NaN. Point 0 has ideal terms and must return its reading
    // exactly.
    const Arr d = {0.0, 0.5, 0.0}, s = {0.0, 0.0, 0.0}, r = {1.0, 0.0, 1.0};
    const Arr m = {C(0.2, 0.1), 0.5, C(kNaN, 0.0)};
    Arr out(3);
    Correct1Port(p(d), p(s), p(r), p(m), p(out), 0, 3);
    EXPECT_EQ(out[0], C(0.2, 0.1));
    EXPECT_TRUE(std::isnan(out[1].real()) && std::isnan(out[1].imag()));
    EXPECT_TRUE(std::isnan(out[2].real()) && std::isnan(out[2].imag()));

    // Two equal standards leave the solve singular at point 1 only.
    const Arr ka = {1.0, 1.0, 1.0}, kb = {-1.0, 1.0, -1.0}, kc = {0.0, 0.0, 0.0};
    Arr a = ka, b = kb, c = kc;
    Compute1PortTerms(p(a), p(b), p(c), p(ka), p(kb), p(kc), 0, 3);
    for (int i : {0, 2}) {
        EXPECT_NEAR(std::abs(a[i]), 0.0, 1e-15);
        EXPECT_NEAR(std::abs(c[i] - 1.0), 0.0, 1e-15);
    }
    EXPECT_TRUE(std::isnan(a[1].real()) && std::isnan(b[1].imag()) && std::isnan(c[1].real()));
}

TEST(NetcorrCases, EmptyRangesTouchNothing) {
    Random rnd(16);
    const TwelveTerm e = random_terms(rnd, 4);
    const Dut m = random_dut(rnd, 4);
    const Arr sentinel(4, C(-7.0, 7.0));
    Dut c{sentinel, sentinel, sentinel, sentinel};
    for (auto [start, end] : {std::pair{2, 2}, std::pair{3, 1}, std::pair{0, 0}}) {
        // The return value is the plain difference even for a reversed range: 3 to 1 gives -2, not
        // 0.
        EXPECT_EQ(correct(e, m, c, start, end), end - start);
        Arr out = sentinel, out2 = sentinel;
        EXPECT_EQ(Correct1Port(p(e.o11), p(e.m11), p(e.t11), p(m.s11), p(out), start, end), end - start);
        EXPECT_EQ(ApplyEnhancedResponse(p(e.o11), p(e.m11), p(e.t11), p(e.m21), p(e.t21), p(m.s11), p(m.s21),
                                        p(out), p(out2), start, end, 1),
                  end - start);
        Arr a = sentinel, b = sentinel, cc = sentinel;
        Compute1PortTerms(p(a), p(b), p(cc), p(e.o11), p(e.o22), p(e.t11), start, end);
        for (const Arr *x : {&out, &out2, &a, &b, &cc, &c.s11, &c.s12, &c.s21, &c.s22})
            EXPECT_TRUE(ArraysNear(*x, sentinel, 0.0));
    }
}

TEST(NetcorrCases, NullArraysOfCorrect2Port) {
    Random rnd(17);
    const TwelveTerm e = random_terms(rnd, 3);
    const Dut s = random_dut(rnd, 3);
    const Dut m = twelve_term_readings(e, s);
    const Arr sentinel(3, C(-7.0, 7.0));
    Dut ref{sentinel, sentinel, sentinel, sentinel};
    ASSERT_EQ(correct(e, m, ref, 0, 3), 3);

    // Every required array in turn: null gives 0 and writes nothing.
    for (int which = 0; which < 18; ++which) {
        std::vector<const double *> in = {p(e.t11), p(e.t12), p(e.t21), p(e.t22), p(e.m11), p(e.m12),
                                          p(e.m21), p(e.m22), p(e.o11), p(e.o12), p(e.o21), p(e.o22),
                                          p(m.s11), p(m.s12), p(m.s21), p(m.s22)};
        if (which == 9 || which == 10) continue;  // the isolation terms are optional
        Dut c{sentinel, sentinel, sentinel, sentinel};
        if (which < 16) in[which] = nullptr;
        const int r =
            Correct2Port(in[0], in[1], in[2], in[3], in[4], in[5], in[6], in[7], in[8], in[9], in[10], in[11],
                         in[12], in[13], in[14], in[15], p(c.s11), which == 16 ? nullptr : p(c.s12), p(c.s21),
                         which == 17 ? nullptr : p(c.s22), 0, 3);
        if (which < 16) {
            EXPECT_EQ(r, 0) << which;
            for (const Arr *x : {&c.s11, &c.s12, &c.s21, &c.s22}) EXPECT_TRUE(ArraysNear(*x, sentinel, 0.0));
        } else {
            // A null output is skipped; the others are as before.
            EXPECT_EQ(r, 3);
            EXPECT_TRUE(ArraysNear(c.s11, ref.s11, 0.0));
            EXPECT_TRUE(ArraysNear(c.s21, ref.s21, 0.0));
            // Checks the output that was still requested, s22 in case 16 and s12 in case 17. The
            // next line checks that the skipped one kept its sentinel.
            EXPECT_TRUE(ArraysNear(which == 16 ? c.s22 : c.s12, which == 16 ? ref.s22 : ref.s12, 0.0));
            EXPECT_TRUE(ArraysNear(which == 16 ? c.s12 : c.s22, sentinel, 0.0));
        }
    }
    // The other exports refuse null inputs the same way.
    Arr out = sentinel;
    EXPECT_EQ(Correct1Port(p(e.o11), nullptr, p(e.t11), p(m.s11), p(out), 0, 3), 0);
    EXPECT_EQ(ApplyEnhancedResponse(p(e.o11), p(e.m11), p(e.t11), nullptr, p(e.t21), p(m.s11), p(m.s21),
                                    p(out), nullptr, 0, 3, 1),
              0);  // load match needed for its correction
    // The transmission tracking is required even though no transmission output is requested and
    // load-match correction is off.
    EXPECT_EQ(ApplyEnhancedResponse(p(e.o11), p(e.m11), p(e.t11), p(e.m21), nullptr, p(m.s11), p(m.s21),
                                    p(out), nullptr, 0, 3, 0),
              0);
    // One null reading array is enough to stop the call before it writes to the other two, which
    // both point at out here.
    Compute1PortTerms(p(out), p(out), nullptr, p(e.o11), p(e.o11), p(e.o11), 0, 3);
    EXPECT_TRUE(ArraysNear(out, sentinel, 0.0));
}

TEST(NetcorrComplex, SmithDivisionAndScaledModulus) {
    Random rnd(18);
    for (int k = 0; k < 200; ++k) {
        const C a = rnd.in_disc(10.0), b = rnd.in_disc(10.0);
        const nc::cx q = nc::divide({a.real(), a.imag()}, {b.real(), b.imag()});
        EXPECT_NEAR(std::abs(C(q.re, q.im) - a / b), 0.0, 1e-13 * std::abs(a / b));
        EXPECT_NEAR(nc::modulus({a.real(), a.imag()}), std::abs(a), 1e-15 * std::abs(a));
    }
    // Scaling keeps huge and tiny operands finite.
    const nc::cx big = nc::divide({1e300, 1e300}, {1e300, -1e300});
    EXPECT_NEAR(big.re, 0.0, 1e-15);
    EXPECT_NEAR(big.im, 1.0, 1e-15);
    // A 3-4-5 triangle at both ends of the range: squaring 3e300 would overflow, and squaring
    // 3e-300 would underflow to zero.
    EXPECT_DOUBLE_EQ(nc::modulus({3e300, 4e300}), 5e300);
    EXPECT_DOUBLE_EQ(nc::modulus({3e-300, -4e-300}), 5e-300);
    EXPECT_EQ(nc::modulus({0.0, -0.0}), 0.0);
    const double inf = std::numeric_limits<double>::infinity();
    // An infinite part wins over a NaN part, as with std::hypot; NaN beside a finite part gives
    // NaN.
    EXPECT_EQ(nc::modulus({kNaN, -inf}), inf);
    EXPECT_TRUE(std::isnan(nc::modulus({kNaN, 1.0})));
    // NaN, never infinity, for unusable divisors.
    for (nc::cx d :
         {nc::cx{0.0, 0.0}, nc::cx{-0.0, 0.0}, nc::cx{kNaN, 1.0}, nc::cx{1.0, kNaN}, nc::cx{inf, inf}}) {
        const nc::cx q = nc::divide({1.0, 2.0}, d);
        EXPECT_TRUE(std::isnan(q.re) && std::isnan(q.im)) << d.re << " " << d.im;
    }
}

TEST(NetcorrMatrix, InvertAgainstTheIdentity) {
    Random rnd(19);
    for (int n = 1; n <= 7; ++n) {
        Arr a = rnd.discs(n * n, 1.0);
        // A zero in the first pivot position makes elimination without row exchanges fail. For n =
        // 1 it would make the matrix singular, so that case keeps its random value.
        if (n > 1) a[0] = 0.0;  // forces a row interchange
        Arr inv = a;
        ASSERT_EQ(invert(p(inv), n), 1) << n;
        for (int i = 0; i < n; ++i)
            for (int j = 0; j < n; ++j) {
                C s = 0.0;
                for (int k = 0; k < n; ++k) s += a[i * n + k] * inv[k * n + j];
                EXPECT_NEAR(std::abs(s - (i == j ? 1.0 : 0.0)), 0.0, 1e-12) << n << " " << i << " " << j;
            }
    }
    // Order 0 succeeds without an array, whereas a null array of order 2 and a negative order are
    // both refused.
    EXPECT_EQ(invert(nullptr, 0), 1);
    EXPECT_EQ(invert(nullptr, 2), 0);
    Arr x = {1.0};
    EXPECT_EQ(invert(p(x), -1), 0);
    EXPECT_EQ(nc::live_matrices(), 0);
}

TEST(NetcorrMatrix, UnrolledEliminationMatchesTheGeneralOne) {
    Random rnd(21);
    for (int trial = 0; trial < 200; ++trial) {
        for (int n : {2, 3}) {
            std::vector<nc::cx> a(static_cast<std::size_t>(n * n));
            for (auto &z : a) {
                const C c = rnd.in_disc(1.0);
                z = {c.real(), c.imag()};
            }
            // Index n is row 1, column 0. Copying a[0] there gives two pivot candidates of equal
            // modulus, so both routines must settle a tie in the same way.
            if (trial % 7 == 0) a[static_cast<std::size_t>(n)] = a[0];  // a tie in pivot column 0
            std::vector<nc::cx> b = a;
            std::vector<int> perm(static_cast<std::size_t>(n));
            const bool general = nc::invert_in_place(a.data(), n, perm.data());
            const bool unrolled = n == 2 ? nc::invert_in_place_2(b.data()) : nc::invert_in_place_3(b.data());
            EXPECT_EQ(general, unrolled);
            // Comparing bytes also catches a differing sign of zero or last-bit rounding. It runs
            // whether or not the inversion succeeded, so the partly reduced arrays must agree too.
            EXPECT_EQ(std::memcmp(a.data(), b.data(), sizeof(nc::cx) * a.size()), 0) << trial << " " << n;
        }
    }
}

TEST(NetcorrMatrix, SingularLeavesTheArrayUnchanged) {
    const std::vector<Arr> singular = {
        {1.0, 2.0, 2.0, 4.0},        {C(1, 1), C(2, 0), C(0, 2), C(2, 2)},  // row 2 = (1 + i) * row 1
        {0.0, 0.0, 0.0, 0.0},        {1.0, 0.0, 0.0, 1e-12},                // pivot below 2.22e-12
        {C(kNaN, 0), 1.0, 1.0, 1.0},
    };
    for (const Arr &m : singular) {
        Arr a = m;
        EXPECT_EQ(invert(p(a), 2), 0);
        // A comparison by value would fail for the matrix that holds a NaN, since NaN is not equal
        // to itself; comparing bytes shows it was left alone.
        EXPECT_EQ(std::memcmp(a.data(), m.data(), sizeof(C) * m.size()), 0);
    }
    // A last pivot of 3e-12 lies just above the limit that 1e-12 misses in the list above, so the
    // two cases bracket it.
    Arr ok = {1.0, 0.0, 0.0, 3e-12};
    EXPECT_EQ(invert(p(ok), 2), 1);
    EXPECT_NEAR(ok[3].real(), 1.0 / 3e-12, 1e-3);
}

TEST(NetcorrMatrix, PivotTieTakesTheUpperRow) {
    // Column 0 ties between rows 0 and 1; column 1 then has no pivot, so the
    // partly reduced array shows which row was scaled into row 0.
    std::vector<nc::cx> a = {{2, 0}, {4, 0}, {1, 0}, {-2, 0}, {-4, 0}, {3, 0}, {0, 0}, {0, 0}, {1, 0}};
    int perm[3];
    // Unlike invert, this routine leaves its partial work in the array. After the first column,
    // row 1 holds -4 + 2 * 2 = 0 in column 1 and row 2 holds 0 there, so no second pivot is left.
    EXPECT_FALSE(nc::invert_in_place(a.data(), 3, perm));
    EXPECT_EQ(a[0].re, 0.5);  // 1 / 2: row 0 was the pivot row
    EXPECT_EQ(a[2].re, 0.5);  // 1 * 0.5 (the lower row would give -1.5)
    EXPECT_EQ(a[5].re, 4.0);  // 3 + 2 * 0.5

    // One ulp larger below is strictly larger: the lower row takes the pivot.
    const double up = std::nextafter(1.0, 2.0);
    std::vector<nc::cx> b = {{1, 0}, {4, 0}, {1, 0}, {-up, 0}, {-4, 0}, {3, 0}, {0, 0}, {0, 0}, {1, 0}};
    // Here the remainder in column 1 is not exactly zero but only of the order of 1e-15, still too
    // small to serve as a pivot.
    EXPECT_FALSE(nc::invert_in_place(b.data(), 3, perm));
    EXPECT_NEAR(b[2].re, -3.0, 1e-15);  // 3 / -up: the lower row was scaled into row 0
}

TEST(NetcorrMatrix, MatrixMultWritesColumnMajor) {
    const Arr a = {1.0, C(0, 1), 2.0, 3.0, C(1, -1), 0.5};  // 3 x 2
    const Arr b = {C(2, 1), 1.0, -1.0, C(0, 2)};            // 2 x 2
    Arr prod(6, C(-7, 7));
    EXPECT_EQ(MatrixMult(p(a), p(b), p(prod), 3, 2, 2), 6);
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 2; ++j) {
            // The factors are read by rows and the product by columns, so row 0 of column 1 is at
            // index 3. The first element is 1 * (2 + i) + i * (-1) = 2.
            const C want = a[i * 2] * b[j] + a[i * 2 + 1] * b[2 + j];
            EXPECT_NEAR(std::abs(prod[j * 3 + i] - want), 0.0, 1e-15) << i << " " << j;
        }
    Arr untouched(6, C(-7, 7));
    // Refused calls return -1 rather than an element count, and the product array must keep its
    // fill value in all three cases.
    EXPECT_EQ(MatrixMult(p(a), p(b), p(untouched), 2, 3, 2), -1);
    EXPECT_EQ(MatrixMult(p(a), p(b), p(untouched), 3, 2, -1), -1);
    EXPECT_EQ(MatrixMult(p(a), nullptr, p(untouched), 3, 2, 2), -1);
    EXPECT_TRUE(ArraysNear(untouched, Arr(6, C(-7, 7)), 0.0));
    EXPECT_EQ(nc::live_matrices(), 0);
}

TEST(NetcorrCache, SlotsKeepTheMostRecentFourWhileWorkIsLive) {
    {
        // Keeps one matrix in use throughout the block. Without it, each release below would be
        // the last one and would empty the cache.
        const nc::Matrix held = nc::Matrix::obtain(3, 3);
        const nc::ComplexMatrix *first = nullptr;
        {
            nc::Matrix m = nc::Matrix::obtain(2, 2);
            // The address is kept only for comparison. By the time it is used m has been released,
            // so it must not be followed.
            first = m.identity();
        }
        int rows[4], cols[4];
        nc::cached_shapes(rows, cols);
        EXPECT_EQ(rows[0], 2);
        EXPECT_EQ(rows[1], 0);
        {
            // The counter starts before the request, so zero allocations together with the same
            // identity show that the cached block was reused.
            dsptest::HeapCounter heap;
            nc::Matrix again = nc::Matrix::obtain(2, 2);
            EXPECT_EQ(again.identity(), first);
            EXPECT_EQ(again.shares(), 1);
            EXPECT_EQ(heap.allocations(), 0);
        }
        // Each temporary dies at the end of its statement and goes to the front of the cache.
        // After five releases the 2 x 2 block and the one-row block have been pushed out.
        for (int r = 1; r <= 5; ++r) nc::Matrix::obtain(r, 1);  // each released at once
        nc::cached_shapes(rows, cols);
        EXPECT_EQ((std::vector<int>{rows[0], rows[1], rows[2], rows[3]}), (std::vector<int>{5, 4, 3, 2}));
        // Only held counts as live; the four cached blocks do not.
        EXPECT_EQ(nc::live_matrices(), 1);
    }
    // The last release empties the cache.
    EXPECT_EQ(nc::live_matrices(), 0);
    int rows[4], cols[4];
    nc::cached_shapes(rows, cols);
    EXPECT_EQ((std::vector<int>{rows[0], rows[1], rows[2], rows[3]}), (std::vector<int>{0, 0, 0, 0}));
}

TEST(NetcorrCache, CopyOnWrite) {
    nc::Matrix a = nc::Matrix::obtain(2, 1);
    a.at(0, 0) = {1, 2};
    a.at(1, 0) = {3, 4};
    nc::Matrix b = a;
    EXPECT_EQ(a.shares(), 2);
    EXPECT_EQ(b.identity(), a.identity());
    // Writing through a shared handle first gives b a block of its own with the old contents. That
    // is why b(0, 0) still has imaginary part 2 while a keeps 3 at (1, 0).
    b.at(1, 0) = {5, 6};
    EXPECT_NE(b.identity(), a.identity());
    EXPECT_EQ(a.shares(), 1);
    EXPECT_EQ(b.shares(), 1);
    EXPECT_EQ(a(1, 0).re, 3.0);
    EXPECT_EQ(b(1, 0).re, 5.0);
    EXPECT_EQ(b(0, 0).im, 2.0);
    EXPECT_EQ(nc::live_matrices(), 2);
}

TEST(NetcorrPerformance, NoHeapCallsPerPoint) {
    Random rnd(20);
    const int n = 2001;
    const TwelveTerm e = random_terms(rnd, n);
    const Dut m = random_dut(rnd, n);
    Dut c{Arr(n), Arr(n), Arr(n), Arr(n)};
    const Arr ka = rnd.discs(n, 1.0), kb = rnd.discs(n, 1.0), kc = rnd.discs(n, 1.0);
    Arr a = rnd.discs(n, 1.0), b = rnd.discs(n, 1.0), cc = rnd.discs(n, 1.0);
    long calls[2][2];
    for (int run = 0; run < 2; ++run) {
        // Compares a run of 2 points with one of 2001. Equal counts mean the allocations do not
        // grow with the number of points; a fixed number per call is still allowed.
        const int end = run == 0 ? 2 : n;
        dsptest::HeapCounter heap;
        correct(e, m, c, 0, end);
        calls[run][0] = heap.allocations();
        Compute1PortTerms(p(a), p(b), p(cc), p(ka), p(kb), p(kc), 0, end);
        // The counter keeps running across both calls, so the first call's share is subtracted.
        calls[run][1] = heap.allocations() - calls[run][0];
    }
    EXPECT_EQ(calls[0][0], calls[1][0]);
    EXPECT_EQ(calls[0][1], calls[1][1]);
    EXPECT_EQ(nc::live_matrices(), 0);
}

// Work of one thread: its own terms and device, corrected repeatedly.
struct Job {
    // The inputs are e, m, the known standards ka to kc and the saved readings sa to sc. out and
    // ta to tc receive results. Jobs are built by position, so the order of the fields matters.
    TwelveTerm e;
    Dut m;
    Arr ka, kb, kc, sa, sb, sc;
    Dut out;
    Arr ta, tb, tc;
    void run(int repeats) {
        for (int r = 0; r < repeats; ++r) {
            correct(e, m, out, 0, static_cast<int>(ka.size()));
            // Compute1PortTerms overwrites its readings, so each repeat starts from fresh copies.
            // Without them the second repeat would take error terms for readings, and the result
            // would depend on the number of repeats.
            ta = sa;
            tb = sb;
            tc = sc;
            Compute1PortTerms(p(ta), p(tb), p(tc), p(ka), p(kb), p(kc), 0, static_cast<int>(ka.size()));
        }
    }
};

TEST(NetcorrThreaded, ConcurrentCallsMatchASingleThreadedRun) {
    const int threads = 8, n = 257;
    std::vector<Job> jobs, reference;
    for (int t = 0; t < threads; ++t) {
        Random rnd(100 + t);
        Job j{random_terms(rnd, n),
              random_dut(rnd, n),
              rnd.discs(n, 1.0),
              rnd.discs(n, 1.0),
              rnd.discs(n, 1.0),
              rnd.discs(n, 1.0),
              rnd.discs(n, 1.0),
              rnd.discs(n, 1.0),
              {Arr(n), Arr(n), Arr(n), Arr(n)},
              Arr(n),
              Arr(n),
              Arr(n)};
        jobs.push_back(j);
    }
    // Copied before anything runs, so both sets start from the same data. One pass is enough for
    // the reference, because repeating a job does not change its results.
    reference = jobs;
    for (auto &j : reference) j.run(1);
    std::vector<std::thread> pool;
    // Each thread works on an element of jobs by reference, so the vector must not grow or shrink
    // until the threads are joined.
    for (auto &j : jobs) pool.emplace_back([&j] { j.run(40); });
    for (auto &t : pool) t.join();
    // Bit for bit: the same inputs must give the same roundings on every thread.
    auto same_bits = [](const C *p, const C *q, std::size_t count) {
        for (std::size_t i = 0; i < count; ++i)
            if (std::bit_cast<std::uint64_t>(p[i].real()) != std::bit_cast<std::uint64_t>(q[i].real()) ||
                std::bit_cast<std::uint64_t>(p[i].imag()) != std::bit_cast<std::uint64_t>(q[i].imag()))
                return false;
        return true;
    };
    for (int t = 0; t < threads; ++t) {
        const Job &a = jobs[t], &b = reference[t];
        for (const auto &[x, y] : {std::pair{&a.out.s11, &b.out.s11}, std::pair{&a.out.s12, &b.out.s12},
                                   std::pair{&a.out.s21, &b.out.s21}, std::pair{&a.out.s22, &b.out.s22},
                                   std::pair{&a.ta, &b.ta}, std::pair{&a.tb, &b.tb}, std::pair{&a.tc, &b.tc}})
            EXPECT_TRUE(same_bits(x->data(), y->data(), static_cast<std::size_t>(n))) << "thread " << t;
    }
    EXPECT_EQ(nc::live_matrices(), 0);
}

}  // namespace
