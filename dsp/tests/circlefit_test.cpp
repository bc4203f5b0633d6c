// Circle fit: centres of circles through four points, the pairing, and the
// fallback to the fourth point for near-parallel chords.
#include "dsp/circlefit.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <numbers>
#include <random>
#include <vector>

namespace {

using C = std::complex<double>;
using Arr = std::vector<C>;

const double *p(const Arr &a) { return reinterpret_cast<const double *>(a.data()); }
double *p(Arr &a) { return reinterpret_cast<double *>(a.data()); }

constexpr double kDeg = std::numbers::pi / 180.0;

// Four points on one circle per row: centre, radius and the four angles.
struct Row {
    C centre;
    double radius;
    double deg[4];
};

void fill(const std::vector<Row> &rows, Arr q[4]) {
    for (int k = 0; k < 4; ++k) {
        q[k].clear();
        for (const Row &r : rows) q[k].push_back(r.centre + std::polar(r.radius, r.deg[k] * kDeg));
    }
}

TEST(CircleFit, WorkedCasesAndAxisAlignedChords) {
    const std::vector<Row> rows = {
        {C(2, 3), 1.0, {45, 135, 225, 315}},
        {C(-1, 0.5), 2.0, {0, 90, 180, 270}},  // horizontal and vertical chords
        {C(0, 0), 0.3, {10, 200, 100, 290}},
        {C(5, -7), 3.0, {-30, 20, 160, 250}},
        {C(1, 1), 1.0, {35.245281200019186, 276.806344569354, 88.56216557749573, 221.71610332507746}},
    };
    Arr q[4];
    fill(rows, q);
    Arr out(rows.size());
    vfpd_CircleFit(p(q[0]), p(q[1]), p(q[2]), p(q[3]), p(out), 0, static_cast<int>(rows.size()));
    for (std::size_t i = 0; i < rows.size(); ++i)
        EXPECT_NEAR(std::abs(out[i] - rows[i].centre), 0.0, 1e-12) << i;
}

// About one row in ten has its dot-product pairing on two short, nearly
// parallel sides; those must still find the centre through another pairing.
TEST(CircleFit, RandomCircles) {
    std::mt19937 rng(9);
    std::uniform_real_distribution<double> u(-1.0, 1.0);
    std::vector<Row> rows;
    for (int i = 0; i < 300; ++i) {
        Row r{C(5 * u(rng), 5 * u(rng)), 0.1 + std::fabs(u(rng)), {}};
        const double base = 180.0 * u(rng);
        for (int k = 0; k < 4; ++k) r.deg[k] = base + 90.0 * k + 25.0 * u(rng);
        // Any order of the four points.
        std::shuffle(std::begin(r.deg), std::end(r.deg), rng);
        rows.push_back(r);
    }
    Arr q[4];
    fill(rows, q);
    Arr out(rows.size());
    vfpd_CircleFit(p(q[0]), p(q[1]), p(q[2]), p(q[3]), p(out), 0, 300);
    for (std::size_t i = 0; i < rows.size(); ++i)
        EXPECT_NEAR(std::abs(out[i] - rows[i].centre), 0.0, 1e-9 * (1 + rows[i].radius)) << i;
}

TEST(CircleFit, NearParallelChordsAndDegeneratePointsGiveP3) {
    const Arr q0 = {C(0, 0), C(0, 0), C(1, 1), C(2, 2)};
    const Arr q1 = {C(1, 1), C(1, 0), C(1, 1), C(2, 2)};
    const Arr q2 = {C(2, 2), C(2, 0.05), C(1, 1), C(2, 2)};
    const Arr q3 = {C(3, 3), C(3, 0.0), C(1, 1), C(5, 5)};
    // Row 0 collinear, row 1 nearly so (chords within 10 degrees), rows 2
    // and 3 coincident points (undefined angle).
    Arr out(4);
    vfpd_CircleFit(p(q0), p(q1), p(q2), p(q3), p(out), 0, 4);
    EXPECT_EQ(out, q3);
    // A short arc: every pairing is close to parallel.
    std::vector<Row> arc = {{C(1, 1), 1.0, {0, 2, 4, 6}}};
    Arr a[4];
    fill(arc, a);
    Arr one(1);
    vfpd_CircleFit(p(a[0]), p(a[1]), p(a[2]), p(a[3]), p(one), 0, 1);
    EXPECT_EQ(one[0], a[3][0]);
}

TEST(CircleFit, RangeAndInPlace) {
    std::vector<Row> rows = {
        {C(1, 2), 1, {0, 100, 200, 300}}, {C(3, 4), 1, {0, 100, 200, 300}}, {C(5, 6), 1, {0, 100, 200, 300}}};
    Arr q[4];
    fill(rows, q);
    const Arr p3 = q[3];
    vfpd_CircleFit(p(q[0]), p(q[1]), p(q[2]), p(q[3]), p(q[3]), 1, 2);  // only point 1, over P3
    EXPECT_EQ(q[3][0], p3[0]);
    EXPECT_NEAR(std::abs(q[3][1] - C(3, 4)), 0.0, 1e-12);
    EXPECT_EQ(q[3][2], p3[2]);
    Arr out(3, C(-9, 9));
    vfpd_CircleFit(p(q[0]), p(q[1]), p(q[2]), p(q[3]), p(out), 2, 2);
    vfpd_CircleFit(p(q[0]), p(q[1]), p(q[2]), p(q[3]), p(out), 3, 0);
    vfpd_CircleFit(p(q[0]), nullptr, p(q[2]), p(q[3]), p(out), 0, 3);
    EXPECT_EQ(out, Arr(3, C(-9, 9)));
}

}  // namespace
