// Circular interpolation: points on circles, the straight-line fallback,
// exact hits under abscissa rounding, decreasing input, and the checks.
#include "dsp/circinterp.h"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <numbers>
#include <random>
#include <vector>

#include "testsupport.h"

namespace {

using C = std::complex<double>;

// std::complex<double> is guaranteed to lie in memory as two doubles, real then imaginary, so an
// array of n values can be passed as 2n doubles. The pointer is borrowed and goes stale once the
// vector reallocates.
const double *p(const std::vector<C> &a) { return reinterpret_cast<const double *>(a.data()); }
double *p(std::vector<C> &a) { return reinterpret_cast<double *>(a.data()); }

constexpr double kDeg = std::numbers::pi / 180.0;

TEST(CircInterp, QuarterCircleWorkedCase) {
    const std::vector<double> x = {0, 10, 20};
    const std::vector<C> v = {1.0, std::polar(1.0, 45 * kDeg), C(0, 1)};
    const std::vector<double> t = {5, 15};
    std::vector<C> out(2);
    int status = -1;
    EXPECT_EQ(CircularInterpolation(3, x.data(), p(v), 2, t.data(), p(out), &status), 0);
    EXPECT_EQ(status, 1);
    EXPECT_NEAR(std::abs(out[0] - std::polar(1.0, 22.5 * kDeg)), 0.0, 1e-12);
    EXPECT_NEAR(std::abs(out[1] - std::polar(1.0, 67.5 * kDeg)), 0.0, 1e-12);  // last interval
    // Not the chord midpoint.
    EXPECT_GT(std::abs(out[0] - (v[0] + v[1]) / 2.0), 0.05);
}

TEST(CircInterp, FollowsRandomCirclesWithUniformRotation) {
    std::mt19937 rng(5);
    std::uniform_real_distribution<double> u(-1.0, 1.0);
    for (int trial = 0; trial < 20; ++trial) {
        const C centre(3 * u(rng), 3 * u(rng));
        const double radius = 0.2 + std::fabs(u(rng));
        const double phase0 = std::numbers::pi * u(rng);
        const double rate = 0.02 * u(rng);  // radians per unit of abscissa, |step| <= 60 degrees
        const int n = 30;
        std::vector<double> x(n);
        std::vector<C> v(n);
        for (int k = 0; k < n; ++k) {
            x[k] = 1000.0 + 50.0 * k;
            v[k] = centre + std::polar(radius, phase0 + rate * (x[k] - 1000.0));
        }
        std::vector<double> t;
        for (double a = 1000.0; a <= x[n - 1]; a += 7.0) t.push_back(a);
        std::vector<C> out(t.size());
        int status = -1;
        CircularInterpolation(n, x.data(), p(v), static_cast<int>(t.size()), t.data(), p(out), &status);
        EXPECT_EQ(status, 1);
        for (std::size_t j = 0; j < t.size(); ++j) {
            const C want = centre + std::polar(radius, phase0 + rate * (t[j] - 1000.0));
            // Angle turned since the node to the left of t[j]. With rate 0.01, t = 1007 gives 0.07
            // rad and is checked. The limit 8.7266e-4 rad is 0.05 degree; targets on a node have a
            // step of 0 and are skipped too.
            const double step = std::fabs(rate) * 50.0 * std::fmod(t[j] - 1000.0, 50.0) / 50.0;
            if (step <= 8.7266e-4) continue;  // straight-line fallback, checked separately
            EXPECT_NEAR(std::abs(out[j] - want), 0.0, 1e-9) << trial << " " << t[j];
        }
    }
}

TEST(CircInterp, SmallTurnsAndCollinearPointsGoStraight) {
    const std::vector<double> x = {0, 10, 20, 30};
    // Collinear: straight-line value.
    const std::vector<C> line = {C(0, 0), C(1, 2), C(2, 4), C(3, 6)};
    // On a huge circle the turn over half an interval is below 0.05 degree.
    std::vector<C> arc(4);
    // The first point is at the origin and each step turns 0.001 rad. The targets lie 0.4, 0.3 and
    // 0.7 of the way through their intervals, at most 0.0007 rad from the left node and so under
    // 0.05 degree. The arc would leave the chord by about 1e-4 there, far more than the 1e-12
    // allowed below, so a result on the arc fails.
    for (int k = 0; k < 4; ++k) arc[k] = C(0, -1000) + std::polar(1000.0, std::numbers::pi / 2 + 0.001 * k);
    const std::vector<double> t = {4, 13, 27};
    const std::vector<C> *sets[] = {&line, &arc};
    for (const auto *vals : sets) {
        std::vector<C> out(3);
        int status = -1;
        EXPECT_EQ(CircularInterpolation(4, x.data(), p(*vals), 3, t.data(), p(out), &status), 0);
        for (int j = 0; j < 3; ++j) {
            const int k = static_cast<int>(t[j] / 10);
            const double u = (t[j] - x[k]) / 10.0;
            const C want = (*vals)[k] + ((*vals)[k + 1] - (*vals)[k]) * u;
            EXPECT_NEAR(std::abs(out[j] - want), 0.0, 1e-12) << j;
        }
    }
}

TEST(CircInterp, ExactHitsUnderRounding) {
    const std::vector<double> x = {0, 10, 20, 30};
    const std::vector<C> v = {C(1, 2), C(3, -4), C(-5, 6), C(7, 8)};
    // 10.4 and 9.6 round to 10, -0.3 truncates to 0; an exact half rounds down.
    const std::vector<double> t = {10.0, 10.4, 9.6, -0.3, 30.0, 20.0};
    std::vector<C> out(t.size());
    int status = -1;
    // Return 1 with status 0 means that the targets were all node hits; one interpolated target
    // turns this into return 0 with status 1. Hits are copies of the node values, hence the exact
    // comparison.
    EXPECT_EQ(CircularInterpolation(4, x.data(), p(v), 6, t.data(), p(out), &status), 1);
    EXPECT_EQ(status, 0);
    const std::vector<C> want = {v[1], v[1], v[1], v[0], v[3], v[2]};
    EXPECT_EQ(out, want);

    // 29.5 rounds down to 29, where there is no node, so the value is interpolated and differs
    // from v[3].
    const std::vector<double> half = {29.5};
    std::vector<C> one(1);
    EXPECT_EQ(CircularInterpolation(4, x.data(), p(v), 1, half.data(), p(one), &status), 0);
    EXPECT_EQ(status, 1);
    EXPECT_NE(one[0], v[3]);
}

TEST(CircInterp, DecreasingAbscissaeGiveTheSameCurve) {
    const int n = 12;
    std::vector<double> x(n), xr(n);
    std::vector<C> v(n), vr(n);
    for (int k = 0; k < n; ++k) {
        x[k] = 100.0 * k;
        v[k] = C(0.5, -0.2) + std::polar(0.8, 0.3 * k + 0.001 * k * k);
    }
    for (int k = 0; k < n; ++k) {
        xr[k] = x[n - 1 - k];
        vr[k] = v[n - 1 - k];
    }
    // 1100, 400 and 0 are nodes and the rest fall between nodes, so hits and interpolation are
    // both exercised. Because the targets change direction, an interval search that moves only one
    // way would fail.
    const std::vector<double> t = {1100, 1050, 733, 400, 250, 0, 37};  // falls, then rises
    std::vector<C> a(t.size()), b(t.size());
    const std::vector<double> x_copy = xr;
    const std::vector<C> v_copy = vr;
    int sa = -1, sb = -1;
    EXPECT_EQ(CircularInterpolation(n, x.data(), p(v), 7, t.data(), p(a), &sa), 0);
    EXPECT_EQ(CircularInterpolation(n, xr.data(), p(vr), 7, t.data(), p(b), &sb), 0);
    EXPECT_EQ(sa, 1);
    EXPECT_EQ(sb, 1);
    EXPECT_TRUE(dsptest::AllNear(p(b), p(a), 2 * t.size(), 1e-13));
    EXPECT_EQ(xr, x_copy);  // inputs untouched
    EXPECT_EQ(vr, v_copy);
}

// Two points fix no circle, so the straight line is expected: 2.5 is a quarter of the way, giving
// 0.75 + 0.25j. The null status pointer must be accepted.
TEST(CircInterp, TwoPointsInterpolateStraight) {
    const std::vector<double> x = {0, 10};
    const std::vector<C> v = {C(1, 0), C(0, 1)};
    const std::vector<double> t = {2.5};
    std::vector<C> out(1);
    EXPECT_EQ(CircularInterpolation(2, x.data(), p(v), 1, t.data(), p(out), nullptr), 0);
    EXPECT_NEAR(std::abs(out[0] - C(0.75, 0.25)), 0.0, 1e-15);
}

// out and status start with marker values that a refused call must leave alone. In the case {5,
// 40, 6} the first target is valid and the second is not, so the targets have to be checked before
// the first result is stored.
TEST(CircInterp, RejectsBadInputWithoutWriting) {
    const std::vector<C> v = {1.0, 2.0, 3.0, 4.0};
    struct Case {
        std::vector<double> x;
        std::vector<double> t;
        int result;
    };
    const Case cases[] = {
        {{0, 10, 5, 30}, {12}, -1},      // direction change
        {{0, 10, 10, 30}, {12}, -1},     // repeated abscissa
        {{0, 10, 20, 15}, {12}, -1},     // the last abscissa counts too
        {{0, 10, 20, 30}, {-5}, -2},     // below the range
        {{0, 10, 20, 30}, {5, 31}, -2},  // above it
        {{0, 10, 20, 30}, {5, 40, 6}, -2}, {{30, 20, 10, 0}, {35}, -2},
    };
    for (const auto &c : cases) {
        std::vector<C> out(c.t.size(), C(-9, 9));
        int status = -5;
        EXPECT_EQ(CircularInterpolation(4, c.x.data(), p(v), static_cast<int>(c.t.size()), c.t.data(), p(out),
                                        &status),
                  c.result);
        EXPECT_EQ(status, -5);
        for (const C &z : out) EXPECT_EQ(z, C(-9, 9));
    }
    const std::vector<double> x = {0, 10};
    const double t = 5;
    C out;
    EXPECT_EQ(CircularInterpolation(0, x.data(), p(v), 1, &t, reinterpret_cast<double *>(&out), nullptr), -1);
    EXPECT_EQ(CircularInterpolation(2, x.data(), nullptr, 1, &t, reinterpret_cast<double *>(&out), nullptr),
              -1);
    EXPECT_EQ(CircularInterpolation(2, x.data(), p(v), 1, &t, nullptr, nullptr), -1);
    int status = -5;
    // No targets is a valid call: the target and output pointers may then be null, and the result
    // reads as if everything had hit a node.
    EXPECT_EQ(CircularInterpolation(2, x.data(), p(v), 0, nullptr, nullptr, &status), 1);
    EXPECT_EQ(status, 0);
}

}  // namespace
