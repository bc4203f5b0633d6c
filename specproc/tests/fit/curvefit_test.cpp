// Curve fitting: exact polynomials, a long-double reference solver, data far
// from zero, weights, bad input and the life of the process-wide fit object.
#include "specproc/curvefit.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <random>
#include <vector>

#include "core/memaccount.h"
#include "fit/curvefit.h"
#include "fullheap.h"

namespace {

using specproc::PolyFit;
using LD = long double;

// Evaluates sum_k a[k]·((x - c)/h)^k in long double.
LD evalScaled(const std::vector<double> &a, LD x, LD c, LD h) {
    // Within centre ± half, t stays in [-1, 1], so no power overflows or swamps the others even at
    // abscissae like 1e15.
    const LD t = (x - c) / h;
    LD sum = 0.0L;
    // Horner's scheme from the highest coefficient down. Testing before the decrement lets the
    // unsigned index stop after 0; an empty list gives 0.
    for (std::size_t k = a.size(); k-- > 0;) sum = sum * t + a[k];
    return sum;
}

// Coefficients about `origin` (of (x - origin)^k) of sum_j a[j]·((x - c)/h)^j,
// by expanding ((x - origin) + (origin - c))^j binomially.
std::vector<LD> shiftTo(const std::vector<double> &a, LD c, LD h, LD origin) {
    const std::size_t m = a.size();
    std::vector<LD> out(m, 0.0L);
    // With d = 0 only the terms k = j survive, because pow(0, 0) is 1, and the result is just a[j]
    // / h^j.
    const LD d = origin - c;
    for (std::size_t j = 0; j < m; ++j) {
        LD binom = 1.0L;  // C(j, k)
        for (std::size_t k = 0; k <= j; ++k) {
            out[k] += a[j] / std::pow(h, static_cast<LD>(j)) * binom * std::pow(d, static_cast<LD>(j - k));
            // Steps from C(j, k) to C(j, k + 1) without factorials: for j = 4 the values run 1, 4,
            // 6, 4, 1.
            binom = binom * static_cast<LD>(j - k) / static_cast<LD>(k + 1);
        }
    }
    return out;
}

// The slow obvious solver: weighted normal equations in long double in the
// basis ((x - origin)/h)^k, Gaussian elimination with partial pivoting.
// Returns coefficients of (x - origin)^k.
std::vector<LD> referenceFit(const std::vector<double> &x, const std::vector<double> &y,
                             const std::vector<double> &w, int order, LD origin, LD h) {
    const int m = order + 1;
    // Each row has one extra column for the right-hand side, so row swaps and eliminations carry
    // it along.
    std::vector<std::vector<LD>> a(m, std::vector<LD>(m + 1, 0.0L));
    for (std::size_t i = 0; i < x.size(); ++i) {
        // Normal equations roughly square the condition number of the problem. Scaling the
        // abscissae to about ±1, together with long double, keeps this reference accurate enough
        // to judge the fit.
        const LD t = (static_cast<LD>(x[i]) - origin) / h;
        std::vector<LD> p(m);
        p[0] = 1.0L;
        for (int k = 1; k < m; ++k) p[k] = p[k - 1] * t;
        for (int r = 0; r < m; ++r) {
            for (int c = 0; c < m; ++c) a[r][c] += w[i] * p[r] * p[c];
            a[r][m] += w[i] * p[r] * y[i];
        }
    }
    for (int col = 0; col < m; ++col) {
        // Picks the largest remaining entry of the column as pivot, which keeps the factors f at
        // most 1 in size and limits rounding growth. There is no check for a zero pivot, so
        // callers must supply at least order + 1 distinct abscissae.
        int piv = col;
        for (int r = col + 1; r < m; ++r)
            if (std::fabs(a[r][col]) > std::fabs(a[piv][col])) piv = r;
        std::swap(a[col], a[piv]);
        for (int r = col + 1; r < m; ++r) {
            // The factor is taken before the inner loop, whose first step clears a[r][col] itself.
            const LD f = a[r][col] / a[col][col];
            for (int c = col; c <= m; ++c) a[r][c] -= f * a[col][c];
        }
    }
    std::vector<LD> sol(m);
    // Back substitution from the last row up: each row needs the unknowns to its right, which are
    // already solved.
    for (int r = m - 1; r >= 0; --r) {
        LD s = a[r][m];
        for (int c = r + 1; c < m; ++c) s -= a[r][c] * sol[c];
        sol[r] = s / a[r][r];
    }
    // The solution so far belongs to powers of (x - origin)/h; dividing by h^k turns it into
    // coefficients of (x - origin)^k, the form the fit reports.
    for (int k = 0; k < m; ++k) sol[k] /= std::pow(h, static_cast<LD>(k));
    return sol;
}

// Abscissae with the centre and half width they were made from, kept in long double for evalScaled
// and shiftTo.
struct Grid {
    std::vector<double> x;
    LD centre;
    LD half;
};

// n abscissae spread over centre ± half, unevenly (so that the fit's origin is
// not the centre).
Grid makeGrid(int n, double centre, double half) {
    Grid g{{}, centre, half};
    for (int i = 0; i < n; ++i) {
        // Needs n of at least 2. The map 2t² - 1 runs from -1 to 1 and crowds points at the lower
        // end: n = 5 gives -1, -0.875, -0.5, 0.125, 1.
        const double t = static_cast<double>(i) / (n - 1);
        g.x.push_back(centre + half * (2.0 * t * t - 1.0));
    }
    return g;
}

// The exported functions share one process-wide fit, so each test purges it at the end; the next
// one then starts with no fit.
class CurveFitTest : public ::testing::Test {
protected:
    void TearDown() override { purgeCurveFitResources(); }

    // Fitted coefficients of (x - origin)^k.
    static std::vector<double> fitted(int order, double *origin) {
        // The -7 filling makes a coefficient that was never written stand out. On success the call
        // returns the order, which also fixes how many values it writes: order + 1.
        std::vector<double> c(order + 1, -7.0);
        EXPECT_EQ(coefficientsOfCurveFit(origin, c.data()), order);
        return c;
    }
};

// One polynomial and the grid to sample it on. The list a needs order + 1 entries, and the label
// becomes part of the test's name.
struct ExactCase {
    const char *label;
    int order;
    int n;
    double centre;
    double half;
    std::vector<double> a;  // coefficients of ((x - centre)/half)^k
};

// Inherits the purge of CurveFitTest and adds the parameter.
class CurveFitExact : public CurveFitTest, public ::testing::WithParamInterface<ExactCase> {};

// A polynomial of the fitted order is reproduced: the response at and between
// the points and the coefficients about the reported origin.
TEST_P(CurveFitExact, ReproducesPolynomialOfItsOrder) {
    const ExactCase &pc = GetParam();
    const Grid g = makeGrid(pc.n, pc.centre, pc.half);
    std::vector<double> y;
    // The ordinate is computed from the rounded abscissa, not from the ideal t. Doubles near 1e15
    // lie 0.125 apart, and this way the points still lie on the polynomial to within the rounding
    // of y.
    for (double xi : g.x) y.push_back(static_cast<double>(evalScaled(pc.a, xi, g.centre, g.half)));
    ASSERT_EQ(performCurveFit(pc.n, g.x.data(), y.data(), pc.order), 0);

    // As |t| is at most 1, the sum of the coefficients' sizes bounds the response, so the
    // tolerances scale with the data.
    double scaleY = 0.0;
    for (double a : pc.a) scaleY += std::fabs(a);
    // The loop ends one point early because the midpoint uses the next abscissa. Checking between
    // the points catches a curve that meets them but swings in the gaps.
    for (int i = 0; i + 1 < pc.n; ++i) {
        const double mid = 0.5 * (g.x[i] + g.x[i + 1]);
        EXPECT_NEAR(responseOfCurveFit(g.x[i]), y[i], 1e-12 * scaleY) << i;
        EXPECT_NEAR(responseOfCurveFit(mid), static_cast<double>(evalScaled(pc.a, mid, g.centre, g.half)),
                    1e-12 * scaleY)
            << i;
    }
    double origin = 0.0;
    const std::vector<double> c = fitted(pc.order, &origin);
    // The grid ascends, so front and back are its smallest and largest abscissae; the reported
    // origin has to lie between them.
    EXPECT_GE(origin, g.x.front());
    EXPECT_LE(origin, g.x.back());
    // The expected coefficients are moved to the origin the fit chose. Compared about another
    // point, the same polynomial would have different coefficients.
    const std::vector<LD> expect = shiftTo(pc.a, g.centre, g.half, origin);
    for (int k = 0; k <= pc.order; ++k) {
        // Compared in the unit of the data's spread, where every term is O(1).
        const LD unit = std::pow(static_cast<LD>(pc.half), static_cast<LD>(k));
        EXPECT_NEAR(static_cast<double>(c[k] * unit), static_cast<double>(expect[k] * unit), 1e-11 * scaleY)
            << k;
    }
}

// "line" and "cubicInterpolated" have exactly order + 1 points, so the curve must pass through
// each of them. Labels may hold only letters, digits and underscores, hence 2p4GHz for 2.4 GHz.
INSTANTIATE_TEST_SUITE_P(
    Cases, CurveFitExact,
    ::testing::Values(
        ExactCase{"constant", 0, 5, 3.0, 2.0, {4.25}}, ExactCase{"line", 1, 2, 0.0, 1.0, {-1.0, 2.0}},
        ExactCase{"cubicInterpolated", 3, 4, 10.0, 5.0, {1.0, -2.0, 0.5, 3.0}},
        ExactCase{"quadraticOfManyPoints", 2, 200, -40.0, 25.0, {0.5, 1.5, -2.0}},
        ExactCase{"sexticSymmetric", 6, 50, 0.0, 1.0, {1, -1, 2, -2, 3, -3, 4}},
        // Frequencies around 1 GHz over 1 MHz: powers of x alone
        // would need 54 digits of x^3 to tell the terms apart.
        ExactCase{"cubicAt1GHz", 3, 101, 1e9, 5e5, {-30.0, 0.8, -0.25, 0.1}},
        ExactCase{"quinticAt2p4GHz", 5, 400, 2.4e9, 4e7, {1, 2, -1, 0.5, -0.25, 0.125}},
        ExactCase{"quadraticAt1e15", 2, 30, 1e15, 1e4, {7.0, -3.0, 1.0}},
        ExactCase{"tinyAbscissae", 4, 40, 3e-9, 1e-9, {1, 1, 1, 1, 1}},
        ExactCase{"order12", 12, 120, 5.0, 1.0, {1, 0.5, -1, 0.25, 2, -1, 1, 0.5, -0.5, 0.25, 1, -1, 0.5}}),
    [](const ::testing::TestParamInfo<ExactCase> &p) { return p.param.label; });

// Like ExactCase but without coefficients, since the data is drawn from a formula plus noise.
struct NoisyCase {
    const char *label;
    int order;
    int n;
    double centre;
    double half;
};

class CurveFitNoisy : public CurveFitTest, public ::testing::WithParamInterface<NoisyCase> {};

// With noise the least-squares solution is no longer the generating
// polynomial; it must agree with a long-double solve of the same problem.
TEST_P(CurveFitNoisy, AgreesWithLongDoubleNormalEquations) {
    const NoisyCase &pc = GetParam();
    // Adding the order to the seed gives each order its own data, the same on every run.
    std::mt19937_64 rng(1234 + pc.order);
    std::uniform_real_distribution<double> noise(-1.0, 1.0);
    // Unit weights, because the exported fit weights all points alike while referenceFit expects a
    // weight for each.
    std::vector<double> x, y, w(pc.n, 1.0);
    for (int i = 0; i < pc.n; ++i) {
        // The abscissae come out unsorted, so the fit cannot rely on ascending input.
        x.push_back(pc.centre + pc.half * noise(rng));
        const double t = (x.back() - pc.centre) / pc.half;
        y.push_back(3.0 * std::sin(2.0 * t) + std::exp(t) + 0.3 * noise(rng));
    }
    ASSERT_EQ(performCurveFit(pc.n, x.data(), y.data(), pc.order), 0);
    double origin = 0.0;
    const std::vector<double> c = fitted(pc.order, &origin);
    // The reference is solved about the origin the fit reported, which makes the two sets of
    // coefficients directly comparable.
    const std::vector<LD> ref = referenceFit(x, y, w, pc.order, origin, pc.half);
    for (int k = 0; k <= pc.order; ++k) {
        const LD unit = std::pow(static_cast<LD>(pc.half), static_cast<LD>(k));
        EXPECT_NEAR(static_cast<double>(c[k] * unit), static_cast<double>(ref[k] * unit), 1e-9) << k;
    }
    // And the response is the reference polynomial.
    for (int i = 0; i < pc.n; i += 7) {
        // Horner's scheme in (x - origin), using the unscaled coefficients of the reference.
        LD r = 0.0L;
        for (int k = pc.order; k >= 0; --k) r = r * (static_cast<LD>(x[i]) - origin) + ref[k];
        EXPECT_NEAR(responseOfCurveFit(x[i]), static_cast<double>(r), 1e-9) << i;
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, CurveFitNoisy,
                         ::testing::Values(NoisyCase{"line", 1, 30, 0.0, 1.0},
                                           NoisyCase{"cubic", 3, 64, 2.0, 3.0},
                                           NoisyCase{"quinticAt1GHz", 5, 500, 1e9, 1e6},
                                           NoisyCase{"order8At5GHz", 8, 300, 5e9, 2e8}),
                         [](const ::testing::TestParamInfo<NoisyCase> &p) { return p.param.label; });

// Fits of changing sizes through the one process-wide object, each against
// the reference.
TEST_F(CurveFitTest, MixedFitSequenceAgreesWithTheReference) {
    std::mt19937_64 rng(31);
    std::uniform_real_distribution<double> u(-1.0, 1.0);
    for (int round = 0; round < 40; ++round) {
        // Orders 0 to 6 with order + 1 to order + 120 points, so a round may be pure interpolation
        // or heavily overdetermined.
        const int order = static_cast<int>(rng() % 7);
        const int n = order + 1 + static_cast<int>(rng() % 120);
        // The two remainders combine to all four pairs of centre and spread within six rounds.
        // Leftovers of a larger earlier fit would show up as a mismatch with the reference.
        const double centre = round % 3 == 0 ? 1e9 : 0.0;
        const double half = round % 2 == 0 ? 1e5 : 3.0;
        std::vector<double> x(n), y(n), w(n, 1.0);
        for (int i = 0; i < n; ++i) {
            x[i] = centre + half * u(rng);
            y[i] = std::cos(3.0 * (x[i] - centre) / half) + 0.1 * u(rng);
        }
        ASSERT_EQ(performCurveFit(n, x.data(), y.data(), order), 0) << round;
        double origin = 0.0;
        const std::vector<double> c = fitted(order, &origin);
        const std::vector<LD> ref = referenceFit(x, y, w, order, origin, half);
        for (int k = 0; k <= order; ++k) {
            const LD unit = std::pow(static_cast<LD>(half), static_cast<LD>(k));
            ASSERT_NEAR(static_cast<double>(c[k] * unit), static_cast<double>(ref[k] * unit), 1e-8)
                << round << " " << k;
        }
    }
}

// The values sum to 4 over four points, so the constant is 1.0 and the response is the same at any
// abscissa, even far outside the data. The origin is the mean abscissa: offsets 0, 10, 30 and 31
// sum to 71.
TEST_F(CurveFitTest, OrderZeroIsTheMean) {
    const double x[] = {1e9, 1e9 + 10, 1e9 + 30, 1e9 + 31};
    const double y[] = {1.0, 2.0, 4.0, -3.0};
    ASSERT_EQ(performCurveFit(4, x, y, 0), 0);
    double origin = 0.0, c0 = 0.0;
    ASSERT_EQ(coefficientsOfCurveFit(&origin, &c0), 0);
    EXPECT_DOUBLE_EQ(c0, 1.0);
    EXPECT_DOUBLE_EQ(responseOfCurveFit(-5.0), 1.0);
    EXPECT_DOUBLE_EQ(origin, 1e9 + 71.0 / 4.0);
}

TEST_F(CurveFitTest, OverdeterminedLineMatchesClosedForm) {
    // Least-squares line through (0,0), (1,1), (2,1), (3,3): slope 0.9, mean 1.25 at x 1.5.
    const double x[] = {0, 1, 2, 3};
    const double y[] = {0, 1, 1, 3};
    // The sum of (x - 1.5)·y is -0.5 + 0.5 + 4.5 = 4.5 and that of (x - 1.5)² is 5, hence slope
    // 0.9. Ten units beyond the mean the line has risen by 9.
    ASSERT_EQ(performCurveFit(4, x, y, 1), 0);
    EXPECT_NEAR(responseOfCurveFit(1.5), 1.25, 1e-15);
    EXPECT_NEAR(responseOfCurveFit(11.5), 1.25 + 9.0, 1e-13);
}

// Weights, through the solver itself (the exports weight every point 1.0).
class PolyFitWeights : public ::testing::Test {
protected:
    // Capacity for orders up to 4 and up to 64 points; the rejection test steps just past both.
    PolyFitWeights() : fit(4, 64) {}
    // Writes straight into the solver's input arrays, so the lists must be equally long and hold
    // at most 64 values. The tests load again before each solve.
    void load(const std::vector<double> &x, const std::vector<double> &y, const std::vector<double> &w) {
        for (std::size_t i = 0; i < x.size(); ++i) {
            fit.x()[i] = x[i];
            fit.y()[i] = y[i];
            fit.w()[i] = w[i];
        }
    }
    // Copies the coefficients out, because the next solve on the same object replaces them.
    std::vector<LD> result() const {
        std::vector<LD> c;
        for (int k = 0; k <= fit.order(); ++k) c.push_back(fit.coefficients()[k]);
        return c;
    }
    PolyFit fit;
};

TEST_F(PolyFitWeights, ZeroWeightDropsAPoint) {
    const std::vector<double> x = {0, 1, 2, 3, 4, 5}, w = {1, 1, 0, 1, 1, 1};
    std::vector<double> y;
    for (double v : x) y.push_back(2.0 - v + 0.5 * v * v);
    // The polynomial itself is 2 - 2 + 2 = 2 at x = 2, so any influence of this point would be
    // plain to see.
    y[2] = 1e6;  // an outlier that carries no weight
    load(x, y, w);
    ASSERT_TRUE(fit.usable());
    ASSERT_EQ(fit.solve(6, 2), 0);
    // Evaluates the fitted polynomial at x = 2 by hand, relative to the origin, and expects the
    // undisturbed value 2.
    const double d = 2.0 - fit.origin();
    EXPECT_NEAR(fit.coefficients()[0] + fit.coefficients()[1] * d + fit.coefficients()[2] * d * d, 2.0,
                1e-12);
    // The leading coefficient does not depend on the origin, so it can be compared with 0.5
    // directly.
    EXPECT_NEAR(fit.coefficients()[2], 0.5, 1e-12);
    // The dropped point must not enter the residual either; otherwise its huge distance from the
    // curve would dominate it.
    EXPECT_NEAR(fit.residual(), 0.0, 1e-20);
}

TEST_F(PolyFitWeights, IntegerWeightEqualsRepeatedPoints) {
    const std::vector<double> x = {0.0, 0.5, 1.5, 2.0, 3.5}, y = {1.0, -1.0, 2.0, 0.0, 5.0};
    // The weights sum to 8, the number of points in the second load, where the point at 0.5
    // appears three times and the one at 2.0 twice.
    load(x, y, {1, 3, 1, 2, 1});
    ASSERT_EQ(fit.solve(5, 2), 0);
    // Origin, coefficients and residual are saved here because the second solve overwrites them.
    const double originWeighted = fit.origin();
    const std::vector<LD> weighted = result();
    const double weightedRss = fit.residual();
    load({0.0, 0.5, 0.5, 0.5, 1.5, 2.0, 2.0, 3.5}, {1.0, -1.0, -1.0, -1.0, 2.0, 0.0, 0.0, 5.0},
         std::vector<double>(8, 1.0));
    ASSERT_EQ(fit.solve(8, 2), 0);
    EXPECT_NEAR(fit.origin(), originWeighted, 1e-15);
    const std::vector<LD> repeated = result();
    for (int k = 0; k <= 2; ++k)
        EXPECT_NEAR(static_cast<double>(weighted[k]), static_cast<double>(repeated[k]), 1e-13);
    EXPECT_NEAR(fit.residual(), weightedRss, 1e-12);
}

TEST_F(PolyFitWeights, AgreesWithWeightedReferenceAndIgnoresWeightScale) {
    std::mt19937_64 rng(99);
    std::uniform_real_distribution<double> u(0.0, 1.0);
    std::vector<double> x, y, w;
    for (int i = 0; i < 60; ++i) {
        x.push_back(1e9 + 1e5 * u(rng));
        y.push_back(std::cos(6.0 * u(rng)));
        w.push_back(0.1 + 10.0 * u(rng));
    }
    load(x, y, w);
    ASSERT_EQ(fit.solve(60, 3), 0);
    // 5e4 is half the 1e5 range the abscissae are drawn from, so the reference works on values of
    // about ±1.
    const std::vector<LD> ref = referenceFit(x, y, w, 3, fit.origin(), 5e4);
    const std::vector<LD> got = result();
    for (int k = 0; k <= 3; ++k) {
        const LD unit = std::pow(5e4L, static_cast<LD>(k));
        EXPECT_NEAR(static_cast<double>(got[k] * unit), static_cast<double>(ref[k] * unit), 1e-10) << k;
    }
    // Multiplying every weight by 1e6 moves the origin only by rounding.
    const double origin = fit.origin();
    // A common factor cancels from the least-squares solution, so only rounding may differ between
    // the two solves.
    for (double &v : w) v *= 1e6;
    load(x, y, w);
    ASSERT_EQ(fit.solve(60, 3), 0);
    // Doubles near 1e9 lie about 1.2e-7 apart; the tolerance allows the origin to move by some
    // eight of these steps.
    EXPECT_NEAR(fit.origin(), origin, 1e-6);
    const std::vector<LD> scaled = result();
    for (int k = 0; k <= 3; ++k) {
        const LD unit = std::pow(5e4L, static_cast<LD>(k));
        EXPECT_NEAR(static_cast<double>(scaled[k] * unit), static_cast<double>(got[k] * unit), 1e-9) << k;
    }
}

TEST_F(PolyFitWeights, WeightedMeanForOrderZero) {
    // The mean is (10 + 2·20 + 40) / 4 = 22.5, and the origin is weighted the same way: (1 + 2·2 +
    // 3) / 4 = 2.
    load({1, 2, 3}, {10, 20, 40}, {1, 2, 1});
    ASSERT_EQ(fit.solve(3, 0), 0);
    EXPECT_DOUBLE_EQ(fit.coefficients()[0], 22.5);
    EXPECT_DOUBLE_EQ(fit.origin(), 2.0);
}

TEST_F(PolyFitWeights, RejectsBadWeightsAndSizes) {
    const std::vector<double> x = {0, 1, 2}, y = {1, 2, 3};
    // Negative, NaN and infinite weights are refused, as is a total weight of zero. With {1, 0, 0}
    // just one point counts, too few for a line. The rest break the limits on count and order: 65
    // points, order 5, no points.
    struct Case {
        std::vector<double> w;
        int n, order;
    } cases[] = {
        {{1, -1, 1}, 3, 1}, {{1, NAN, 1}, 3, 1}, {{1, INFINITY, 1}, 3, 1}, {{0, 0, 0}, 3, 0},
        {{1, 0, 0}, 3, 1},  {{1, 1, 1}, 65, 1},  {{1, 1, 1}, 3, 5},        {{1, 1, 1}, 0, 0},
    };
    for (const Case &c : cases) {
        load(x, y, c.w);
        EXPECT_EQ(fit.solve(c.n, c.order), -1) << c.n << " " << c.order;
        EXPECT_FALSE(fit.valid());
    }
}

// The flags ask for null pointers explicitly, since data() of an empty vector need not be null.
struct BadCase {
    const char *label;
    int n;
    bool nullX, nullY;
    int order;
    std::vector<double> x, y;
};

class CurveFitBadInput : public CurveFitTest, public ::testing::WithParamInterface<BadCase> {};

// A rejected fit reports -1 and leaves no fit behind, not the previous one.
TEST_P(CurveFitBadInput, FailsAndLeavesNoFit) {
    const BadCase &bc = GetParam();
    // A good fit with the constant 5 comes first. If the rejected call left it in place, the
    // response would still be 5 rather than 0.
    const double x0[] = {0, 1, 2}, y0[] = {5, 5, 5};
    ASSERT_EQ(performCurveFit(3, x0, y0, 1), 0);
    ASSERT_DOUBLE_EQ(responseOfCurveFit(1.0), 5.0);
    EXPECT_EQ(
        performCurveFit(bc.n, bc.nullX ? nullptr : bc.x.data(), bc.nullY ? nullptr : bc.y.data(), bc.order),
        -1);
    EXPECT_EQ(responseOfCurveFit(1.0), 0.0);
    // Marker values show that a failed query leaves both outputs untouched.
    double origin = 123.0, c[40];
    std::fill(std::begin(c), std::end(c), 77.0);
    EXPECT_EQ(coefficientsOfCurveFit(&origin, c), -1);
    EXPECT_EQ(origin, 123.0);
    EXPECT_EQ(c[0], 77.0);
}

// Order 3 needs four points, so "underdetermined" is one short. The two abscissae at ±1.7e308 are
// finite, but their distance, 3.4e308, is beyond the range of double. A spread of 1e-320 is
// subnormal, and its reciprocal would overflow.
INSTANTIATE_TEST_SUITE_P(
    Cases, CurveFitBadInput,
    ::testing::Values(
        BadCase{"noPoints", 0, false, false, 0, {1}, {1}},
        BadCase{"negativeCount", -4, false, false, 0, {1}, {1}},
        BadCase{"nullX", 2, true, false, 0, {}, {1, 2}}, BadCase{"nullY", 2, false, true, 0, {1, 2}, {}},
        BadCase{"negativeOrder", 2, false, false, -1, {1, 2}, {1, 2}},
        BadCase{"orderTooHigh", 40, false, false, 33, std::vector<double>(40, 1.0),
                std::vector<double>(40, 1.0)},
        BadCase{"underdetermined", 3, false, false, 3, {1, 2, 3}, {1, 2, 3}},
        BadCase{"repeatedAbscissa", 5, false, false, 1, {2, 2, 2, 2, 2}, {1, 2, 3, 4, 5}},
        BadCase{"twoDistinctForQuadratic", 6, false, false, 2, {1, 1, 1, 4, 4, 4}, {0, 1, 2, 3, 4, 5}},
        // Three distinct doubles, but the third differs from the
        // second in the last bit only: numerically rank deficient.
        BadCase{"nearlyRepeated", 3, false, false, 2, {0.0, 1.0, 1.0 + 0x1p-52}, {0, 1, 2}},
        BadCase{"nanAbscissa", 3, false, false, 1, {0, NAN, 2}, {1, 2, 3}},
        BadCase{"infiniteValue", 3, false, false, 1, {0, 1, 2}, {1, INFINITY, 3}},
        BadCase{"abscissaeOverflowTheMean", 2, false, false, 1, {-1.7e308, 1.7e308}, {0, 1}},
        BadCase{"subnormalSpread", 2, false, false, 1, {0.0, 1e-320}, {0, 1}}),
    [](const ::testing::TestParamInfo<BadCase> &p) { return p.param.label; });

TEST_F(CurveFitTest, NoFitBeforeTheFirstAndAfterPurge) {
    // Holds only if earlier tests purged the shared fit, which the fixture's TearDown does.
    EXPECT_EQ(specproc::curvefit::current(), nullptr);
    EXPECT_EQ(responseOfCurveFit(3.0), 0.0);
    double origin = 9.0;
    EXPECT_EQ(coefficientsOfCurveFit(&origin, nullptr), -1);
    EXPECT_EQ(origin, 9.0);

    const double x[] = {0, 1, 2}, y[] = {1, 3, 5};
    ASSERT_EQ(performCurveFit(3, x, y, 1), 0);
    EXPECT_NEAR(responseOfCurveFit(3.0), 7.0, 1e-14);
    // Both outputs are optional: with null pointers the call just reports the order of the fit.
    EXPECT_EQ(coefficientsOfCurveFit(nullptr, nullptr), 1);
    EXPECT_EQ(purgeCurveFitResources(), 0);
    EXPECT_EQ(specproc::curvefit::current(), nullptr);
    EXPECT_EQ(responseOfCurveFit(3.0), 0.0);
    // After the purge the query fails again, as it did before the first fit.
    EXPECT_EQ(coefficientsOfCurveFit(&origin, nullptr), -1);
    EXPECT_EQ(purgeCurveFitResources(), 0);  // twice is harmless
}

TEST_F(CurveFitTest, SmallerRequestsReuseTheObjectLargerOnesRebuildIt) {
    std::vector<double> x(100), y(100);
    for (int i = 0; i < 100; ++i) {
        x[i] = i;
        // A quadratic with values that are easy to check: 1 + 5 - 1 = 5 at x = 10 and 1 + 15 - 9 =
        // 7 at x = 30. Fits of order 2 and above must reproduce them.
        y[i] = 1.0 + 0.5 * i - 0.01 * i * i;
    }
    ASSERT_EQ(performCurveFit(100, x.data(), y.data(), 3), 0);
    const specproc::CurveFit *first = specproc::curvefit::current();
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->builtOrder(), 3);
    EXPECT_EQ(first->builtPoints(), 100);

    // Fewer points and a lower order fit into the existing object, so its address and its built
    // sizes stay as they were.
    ASSERT_EQ(performCurveFit(50, x.data(), y.data(), 2), 0);
    EXPECT_EQ(specproc::curvefit::current(), first);
    EXPECT_EQ(first->builtPoints(), 100);
    EXPECT_NEAR(responseOfCurveFit(10.0), 1.0 + 5.0 - 1.0, 1e-12);
    // ... and keeps serving every size it was built for.
    for (const int order : {0, 3, 1, 2}) {
        ASSERT_EQ(performCurveFit(100, x.data(), y.data(), order), 0) << order;
        EXPECT_EQ(specproc::curvefit::current(), first);
    }
    // The loop ends with order 2, so the last fit is again the exact quadratic; after order 0 or 1
    // this value would be off.
    EXPECT_NEAR(responseOfCurveFit(10.0), 1.0 + 5.0 - 1.0, 1e-11);

    // A higher order rebuilds; the rebuilt object keeps the larger point count.
    ASSERT_EQ(performCurveFit(20, x.data(), y.data(), 5), 0);
    // The pointer is fetched again because the rebuild replaces the object; first must not be used
    // from here on.
    const specproc::CurveFit *second = specproc::curvefit::current();
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(second->builtOrder(), 5);
    // Both sizes only grow: a request for 20 points at order 5 is built for 100 points, the larger
    // of the old and new counts.
    EXPECT_EQ(second->builtPoints(), 100);
    EXPECT_NEAR(responseOfCurveFit(30.0), 1.0 + 15.0 - 9.0, 1e-10);

    std::vector<double> x2(300), y2(300, 2.0);
    for (int i = 0; i < 300; ++i) x2[i] = i;
    ASSERT_EQ(performCurveFit(300, x2.data(), y2.data(), 1), 0);
    EXPECT_EQ(specproc::curvefit::current()->builtPoints(), 300);
    // Likewise the other way round: more points at order 1 rebuild the object, but it keeps order
    // 5.
    EXPECT_EQ(specproc::curvefit::current()->builtOrder(), 5);
    EXPECT_NEAR(responseOfCurveFit(150.0), 2.0, 1e-13);
}

using specproctest::FullHeap;

TEST_F(CurveFitTest, StorageFailureLeavesNoFitAndTheNextFitRecovers) {
    const double x[] = {0, 1, 2, 3}, y[] = {1, 2, 3, 4};
    {
        // Allocations for the fit fail while this object lives; the end of the block lifts the
        // condition.
        FullHeap full;
        EXPECT_EQ(performCurveFit(4, x, y, 1), -1);
        EXPECT_EQ(specproc::curvefit::current(), nullptr);
        EXPECT_EQ(responseOfCurveFit(1.0), 0.0);
    }
    // Built for two points only, so the four-point request below has to allocate and cannot reuse
    // the object.
    ASSERT_EQ(performCurveFit(2, x, y, 1), 0);
    {
        // Growing for more points fails: the old object is gone, no fit.
        FullHeap full;
        EXPECT_EQ(performCurveFit(4, x, y, 1), -1);
        EXPECT_EQ(specproc::curvefit::current(), nullptr);
        EXPECT_EQ(coefficientsOfCurveFit(nullptr, nullptr), -1);
    }
    ASSERT_EQ(performCurveFit(4, x, y, 1), 0);
    // The points lie on y = x + 1, which gives 11 at x = 10 and shows that the recovered fit is a
    // full one.
    EXPECT_NEAR(responseOfCurveFit(10.0), 11.0, 1e-13);
}

}  // namespace
