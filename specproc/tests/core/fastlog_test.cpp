#include "core/fastlog.h"

#include <gtest/gtest.h>

#include <bit>
#include <cfloat>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <random>
#include <vector>

namespace specproc {
namespace {

// Distance in units in the last place between two finite doubles.
double ulps(double a, double b) {
    if (a == b) return 0.0;
    const double spacing = std::nextafter(std::fabs(b), HUGE_VAL) - std::fabs(b);
    return std::fabs(a - b) / spacing;
}

// Values across the whole normal range, with the reduction's edges (powers
// of two, √½ and √2 and their neighbours, values near 1) where a slip would show.
std::vector<double> normalValues() {
    std::vector<double> v;
    std::mt19937_64 rng(17);
    std::uniform_real_distribution<double> mantissa(1.0, 2.0);
    std::uniform_int_distribution<int> exponent(-1022, 1023);
    for (int i = 0; i < 200000; ++i) v.push_back(std::ldexp(mantissa(rng), exponent(rng)));
    for (int e = -1022; e <= 1023; ++e) {
        for (double m : {1.0, M_SQRT1_2 * 2.0, M_SQRT2}) {
            const double x = std::ldexp(m, e) / (m == 1.0 ? 1.0 : 2.0);
            if (x < DBL_MIN || !std::isfinite(x)) continue;
            v.push_back(x);
            v.push_back(std::nextafter(x, 0.0));
            v.push_back(std::nextafter(x, HUGE_VAL));
        }
    }
    for (double d = -1e-3; d <= 1e-3; d += 1.7e-6) v.push_back(1.0 + d);
    v.push_back(DBL_MIN);
    v.push_back(DBL_MAX);
    return v;
}

TEST(ScaledLogs, WithinOneUlpOfTheLongDoubleLogarithm) {
    const std::vector<double> v = normalValues();
    std::vector<double> out(v.size());
    scaledLogs(v.data(), out.data(), static_cast<std::int32_t>(v.size()), 1.0, 0.0);
    double worst = 0.0;
    for (std::size_t i = 0; i < v.size(); ++i) {
        const auto truth = static_cast<double>(std::log(static_cast<long double>(v[i])));
        const double u = ulps(out[i], truth);
        worst = std::max(worst, u);
        ASSERT_LE(u, 1.0) << v[i];
    }
    RecordProperty("worst_ulps", std::to_string(worst));
}

TEST(ScaledLogs, ScaledAsTheDbConversionAndInPlace) {
    // The dB conversion of the chunk processor: 10/ln 10 · ln p + offset,
    // in place, over a length that is no multiple of the block.
    std::vector<double> v = normalValues();
    v.resize(1000);
    const std::vector<double> in = v;
    const double k = 10.0 / std::log(10.0);
    scaledLogs(v.data(), v.data(), static_cast<std::int32_t>(v.size()), k, -3.5);
    for (std::size_t i = 0; i < v.size(); ++i) {
        const double plain = k * std::log(in[i]) + -3.5;
        EXPECT_NEAR(v[i], plain, 4e-15 * std::max(1.0, std::fabs(plain))) << in[i];
    }
}

TEST(ScaledLogs, ValuesOutsideTheNormalRangeAsStdLog) {
    const double inf = std::numeric_limits<double>::infinity();
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const std::vector<double> special = {0.0,      -0.0, 4.9e-324, DBL_MIN / 3.0, -1.0,
                                         -DBL_MIN, inf,  -inf,     nan,           1.0};
    // Mixed among normal values, so that each lands in a different lane.
    std::vector<double> in;
    for (double s : special) {
        in.push_back(s);
        in.push_back(0.5);
        in.push_back(3.0);
    }
    std::vector<double> out(in.size());
    scaledLogs(in.data(), out.data(), static_cast<std::int32_t>(in.size()), 2.0, 1.0);
    for (std::size_t i = 0; i < in.size(); ++i) {
        const double expected = 2.0 * std::log(in[i]) + 1.0;
        if (i % 3 != 0) {
            EXPECT_NEAR(out[i], expected, 1e-15) << in[i];
        } else if (std::isnan(expected)) {
            EXPECT_TRUE(std::isnan(out[i])) << in[i];
        } else {
            EXPECT_EQ(out[i], expected) << in[i];  // the same std::log
        }
    }
    scaledLogs(in.data(), out.data(), 0, 1.0, 0.0);  // nothing to do
}

TEST(ScaledLogs, EveryShortRowAsTheLongOne) {
    // Rows of any length and start (ragged lanes, specials among them) give
    // each value the double the long row gives it.
    std::vector<double> v = normalValues();
    v.resize(200);
    v[7] = 0.0;
    v[70] = -1.0;
    v[133] = HUGE_VAL;
    const double k = 10.0 / std::log(10.0);
    std::vector<double> row(v.size());
    scaledLogs(v.data(), row.data(), static_cast<std::int32_t>(v.size()), k, 2.0);
    for (std::int32_t start : {0, 1, 5, 63, 66, 130}) {
        for (std::int32_t n = 0; n <= 70; ++n) {
            std::vector<double> part(v.begin() + start, v.begin() + start + n);
            scaledLogs(part.data(), part.data(), n, k, 2.0);  // in place
            for (std::int32_t i = 0; i < n; ++i) {
                const double want = row[static_cast<std::size_t>(start) + static_cast<std::size_t>(i)];
                ASSERT_EQ(std::bit_cast<std::uint64_t>(part[static_cast<std::size_t>(i)]),
                          std::bit_cast<std::uint64_t>(want))
                    << start << " " << n << " " << i;
            }
        }
    }
}

TEST(ScaledLog, OneValueAsInTheRow) {
    // The single-value form must give the row's double exactly: detectors
    // mix both for the levels of one spectrum.
    std::vector<double> v = normalValues();
    for (double s : {0.0, -0.0, 4.9e-324, DBL_MIN / 3.0, -1.0, HUGE_VAL, -HUGE_VAL, static_cast<double>(NAN)})
        v.push_back(s);
    const double k = 10.0 / std::log(10.0);
    for (const double offset : {0.0, -3.5}) {
        std::vector<double> row(v.size());
        scaledLogs(v.data(), row.data(), static_cast<std::int32_t>(v.size()), k, offset);
        for (std::size_t i = 0; i < v.size(); ++i) {
            const double one = scaledLog(v[i], k, offset);
            if (std::isnan(row[i])) {
                EXPECT_TRUE(std::isnan(one)) << v[i];
            } else {
                ASSERT_EQ(std::bit_cast<std::uint64_t>(one), std::bit_cast<std::uint64_t>(row[i]))
                    << v[i] << " " << one << " " << row[i];
            }
        }
    }
}

}  // namespace
}  // namespace specproc
