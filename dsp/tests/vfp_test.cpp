// Display-path primitives: block variants against plain ones, searches and
// their tie rules, axes, display formats, unwrapping, smoothing, FPSCR.
#include "dsp/vfp.h"

#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <limits>
#include <random>
#include <vector>

#include "testsupport.h"

namespace {

constexpr double kPi = 3.14159265358979323846;

std::vector<double> random_doubles(int n, unsigned seed, double lo = -10.0, double hi = 10.0) {
    std::mt19937 rng(seed);
    std::uniform_real_distribution<double> d(lo, hi);
    std::vector<double> v(static_cast<std::size_t>(n));
    for (auto &x : v) x = d(rng);
    return v;
}

// Interleaved samples of magnitude mag[k] and argument arg[k].
std::vector<double> polar(const std::vector<double> &mag, const std::vector<double> &arg) {
    std::vector<double> z;
    for (std::size_t k = 0; k < arg.size(); ++k) {
        z.push_back(mag[k] * std::cos(arg[k]));
        z.push_back(mag[k] * std::sin(arg[k]));
    }
    return z;
}

double wrap(double a) { return std::remainder(a, 2 * kPi); }

TEST(VfpBlocks, MultipliesMatchPlainForEveryCount) {
    for (int count = 0; count <= 41; ++count) {
        const auto base = random_doubles(count, 100u + count);
        std::vector<double> d1 = base, d2 = base;
        vfpdbMul1(-1.37, d1.data(), count);
        vfpdbMul2(-1.37, d2.data(), count);
        std::vector<float> f1, f2;
        for (double x : base) f1.push_back(static_cast<float>(x));
        f2 = f1;
        vfpsbMul1(2.5f, f1.data(), count);
        vfpsbMul2(2.5f, f2.data(), count);
        for (int i = 0; i < count; ++i) {
            ASSERT_EQ(d1[i], base[i] * -1.37) << count;
            ASSERT_EQ(d2[i], d1[i]) << count << " " << i;
            ASSERT_EQ(f1[i], static_cast<float>(base[i]) * 2.5f);
            ASSERT_EQ(f2[i], f1[i]) << count << " " << i;
        }
    }
}

TEST(VfpBlocks, ScaleToIntMatchesPlainForEveryCount) {
    for (int count = 0; count <= 41; ++count) {
        const auto base = random_doubles(count, 200u + count, -70.0, 10.0);
        std::vector<float> fb;
        for (double x : base) fb.push_back(static_cast<float>(x));
        std::vector<int> a(count + 1, -7), b(count + 1, -7), c(count + 1, -7), d(count + 1, -7);
        vfpdb_ScaleToInt(base.data(), count, -60.0, 0.0, a.data(), 240, 0);
        vfpdb_ScaleToInt2(base.data(), count, -60.0, 0.0, b.data(), 240, 0);
        vfpsb_ScaleToInt(fb.data(), count, -60.0f, 0.0f, c.data(), 240, 0);
        vfpsb_ScaleToInt2(fb.data(), count, -60.0f, 0.0f, d.data(), 240, 0);
        EXPECT_EQ(a, b);
        EXPECT_EQ(c, d);
        EXPECT_EQ(a[count], -7);
        for (int i = 0; i < count; ++i)
            ASSERT_EQ(a[i], static_cast<int>(std::trunc((0.0 - 240.0) / 60.0 * (base[i] + 60.0) + 240.0)));
    }
}

TEST(VfpScale, MapsEndsAndSaturates) {
    const double src[] = {0.0, 10.0, 5.0, 2.49, 1e300, -1e300, std::nan("")};
    int dst[7];
    vfpdb_ScaleToInt(src, 7, 0.0, 10.0, dst, 0, 100);
    EXPECT_EQ(dst[0], 0);
    EXPECT_EQ(dst[1], 100);
    EXPECT_EQ(dst[2], 50);
    EXPECT_EQ(dst[3], 24);  // toward zero
    EXPECT_EQ(dst[4], INT_MAX);
    EXPECT_EQ(dst[5], INT_MIN);
    EXPECT_EQ(dst[6], 0);
    const float fsrc[] = {-1.0f, 3.0f, std::numeric_limits<float>::infinity()};
    int fdst[3];
    vfpsb_ScaleToInt(fsrc, 3, -1.0f, 3.0f, fdst, 10, 20);
    EXPECT_EQ(fdst[0], 10);
    EXPECT_EQ(fdst[1], 20);
    EXPECT_EQ(fdst[2], INT_MAX);

    double fp[3] = {-1.0, 1.0, 0.5};
    vfpdb_ScaleToFP(fp, 3, -1.0, 1.0, fp, 0.0, 1.0);  // in place
    EXPECT_DOUBLE_EQ(fp[0], 0.0);
    EXPECT_DOUBLE_EQ(fp[1], 1.0);
    EXPECT_DOUBLE_EQ(fp[2], 0.75);
}

struct SearchCase {
    std::vector<double> v;
    int start, end, skipFrom, skipTo;
    int max, min, max2, min2;
};

TEST(VfpSearch, TieRulesAndSkips) {
    const SearchCase cases[] = {
        {{1, 5, 3}, 0, 3, 0, 0, 1, 0, 1, 0},
        {{4, 2, 2}, 0, 3, 0, 0, 0, 1, 0, 1},
        {{7, 7, 1, 1}, 0, 4, 0, 0, 0, 2, 0, 2},
        {{9, 1, 7}, 0, 3, 0, 1, 0, 1, 2, 1},
        {{9, 1, 7, 0}, 0, 4, 1, 3, 0, 3, 0, 3},
        {{3, 8, 2, 9, 0}, 1, 4, 3, 9, 3, 2, 1, 2},  // skip runs past end
        {{3, 8, 2}, 1, 3, 0, 3, 1, 2, -1, -1},      // everything skipped
        {{3, 8, 2}, 2, 3, 0, 0, 2, 2, 2, 2},        // one element
        {{3, 8, 2}, 2, 2, 0, 0, 2, 2, -1, -1},      // empty range
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(testing::Message() << "start " << c.start << " end " << c.end << " skip " << c.skipFrom
                                        << ".." << c.skipTo);
        EXPECT_EQ(vfpd_FindMax(c.v.data(), c.start, c.end), c.max);
        EXPECT_EQ(vfpd_FindMin(c.v.data(), c.start, c.end), c.min);
        EXPECT_EQ(vfpd_FindMax2(c.v.data(), c.start, c.end, c.skipFrom, c.skipTo), c.max2);
        EXPECT_EQ(vfpd_FindMin2(c.v.data(), c.start, c.end, c.skipFrom, c.skipTo), c.min2);
    }
    EXPECT_EQ(vfpd_FindMax(nullptr, 0, 3), -1);
    EXPECT_EQ(vfpd_FindMin2(nullptr, 0, 3, 0, 0), -1);
}

TEST(VfpSearch, MinMaxAgreesWithSeparateSearches) {
    for (unsigned seed = 1; seed < 20; ++seed) {
        auto v = random_doubles(50, seed);
        for (auto &x : v) x = std::round(x);  // plenty of ties
        int hi = -5, lo = -5;
        ASSERT_EQ(vfpd_FindMinMax(v.data(), 3, 47, &hi, &lo), 1);
        EXPECT_EQ(hi, vfpd_FindMax(v.data(), 3, 47));
        EXPECT_EQ(lo, vfpd_FindMin(v.data(), 3, 47));
    }
    const double v[] = {1.0, 2.0};
    int hi = -5, lo = -5;
    EXPECT_EQ(vfpd_FindMinMax(v, 1, 0, &hi, &lo), 0);
    EXPECT_EQ(vfpd_FindMinMax(v, 0, 2, nullptr, &lo), 0);
    EXPECT_EQ(hi, -5);
    EXPECT_EQ(vfpd_FindMinMax(v, 2, 2, &hi, &lo), 1);  // nothing read
    EXPECT_EQ(hi, 2);
    EXPECT_EQ(lo, 2);
}

TEST(VfpAxes, LinearAndLog) {
    std::vector<double> v(5, -1.0);
    vfpd_ExpandLinear(v.data(), 5, 2.0, 4.0);
    EXPECT_EQ(v, (std::vector<double>{2.0, 2.5, 3.0, 3.5, 4.0}));
    vfpd_ExpandLinear(v.data(), 1, 9.0, 4.0);
    EXPECT_EQ(v[0], 9.0);
    EXPECT_EQ(v[1], 2.5);

    std::vector<double> g(4, -1.0);
    vfpd_ExpandLog(g.data(), 4, 1.0, 1000.0);
    EXPECT_ALL_NEAR(g, (std::vector<double>{1.0, 10.0, 100.0, 1000.0}), 1e-12);
    std::vector<double> untouched(4, -1.0);
    vfpd_ExpandLog(untouched.data(), 4, 0.0, 1000.0);
    vfpd_ExpandLog(untouched.data(), 4, 1.0, -5.0);
    vfpd_ExpandLog(untouched.data(), 0, 1.0, 5.0);
    EXPECT_EQ(untouched, std::vector<double>(4, -1.0));
    std::vector<double> f(7);
    vfpd_ExpandLog(f.data(), 7, 3e5, 3e9);
    for (int i = 0; i < 7; ++i) EXPECT_NEAR(f[i] / (3e5 * std::pow(10.0, 4.0 * i / 6.0)), 1.0, 1e-13);
    EXPECT_EQ(f[6], 3e9);
}

TEST(VfpFormat, EveryFormatAgainstClosedForm) {
    const std::vector<double> z = {0.5, 0.0, 1.0, 0.0, 0.3, -0.4, -0.1, 0.2, 0.0, -2.0};
    const int n = 5;
    for (int format = 0; format <= 5; ++format) {
        std::vector<double> out(n, -99.0);
        vfpd_FormatBuffer(format, z.data(), out.data(), 1, n);
        EXPECT_EQ(out[0], -99.0) << format;
        for (int i = 1; i < n; ++i) {
            const double re = z[2 * i], im = z[2 * i + 1];
            const double mag = std::sqrt(re * re + im * im);
            double want = 0;
            switch (format) {
                case 0:
                    want = 20.0 * std::log10(mag);
                    break;
                case 1:
                    want = mag;
                    break;
                case 2:
                case 3:
                    want = std::atan2(im, re) * 180.0 / kPi;
                    break;
                case 4:
                    want = mag > 0.999998 ? 1e6 : (1 + mag) / (1 - mag);
                    break;
                case 5:
                    want = -20.0 * std::log10(mag);
                    break;
            }
            if (format == 3 && i == 4) want += 360.0;  // 116.6 -> -90 deg unwraps up a turn
            // The degree factor 57.29577951307855 makes a turn 360 - 2.4e-11.
            EXPECT_NEAR(out[i], want, 1e-10) << "format " << format << " point " << i;
        }
    }
    double swr[2];
    vfpd_FormatBuffer(4, z.data(), swr, 0, 2);
    EXPECT_DOUBLE_EQ(swr[0], 3.0);
    EXPECT_EQ(swr[1], 1e6);
    std::vector<double> out(n, -99.0);
    vfpd_FormatBuffer(6, z.data(), out.data(), 0, n);
    vfpd_FormatBuffer(-1, z.data(), out.data(), 0, n);
    vfpd_FormatBuffer(1, z.data(), out.data(), 3, 3);
    EXPECT_EQ(out, std::vector<double>(n, -99.0));
}

TEST(VfpUnwrap, FollowsARotatingPhasorAndContinues) {
    const int n = 200;
    std::vector<double> arg(n), mag(n, 1.5);
    for (int i = 0; i < n; ++i) arg[i] = -kPi + 0.01 + 0.37 * i;
    const auto z = polar(mag, arg);
    std::vector<double> whole(n);
    vfpd_UnwrapPhase(z.data(), 0, n, whole.data(), nullptr);
    for (int i = 0; i < n; ++i) EXPECT_NEAR(whole[i], arg[i], 1e-9) << i;

    std::vector<double> split(n);
    vfpd_UnwrapPhase(z.data(), 0, 37, split.data(), nullptr);
    vfpd_UnwrapPhase(z.data(), 37, 120, split.data(), nullptr);
    vfpd_UnwrapPhase(z.data(), 120, n, split.data(), nullptr);
    EXPECT_ALL_NEAR(split, whole, 1e-9);

    const int flag = 1;
    std::vector<double> deg(n);
    vfpd_UnwrapPhase(z.data(), 0, 90, deg.data(), &flag);
    vfpd_UnwrapPhase(z.data(), 90, n, deg.data(), &flag);
    for (int i = 0; i < n; ++i) EXPECT_NEAR(deg[i], arg[i] * 180.0 / kPi, 1e-7) << i;

    // Falling phase unwraps downwards.
    for (int i = 0; i < n; ++i) arg[i] = kPi - 0.01 - 0.5 * i;
    const auto falling = polar(mag, arg);
    vfpd_UnwrapPhase(falling.data(), 0, n, whole.data(), nullptr);
    for (int i = 0; i < n; ++i) EXPECT_NEAR(whole[i], arg[i], 1e-9) << i;
}

// Mean of each window summed afresh: the sliding update must agree.
std::vector<double> slow_smooth(const std::vector<double> &v, int start, int count, int aperture) {
    const int total = static_cast<int>(v.size());
    std::vector<double> out(v.size(), -99.0);
    for (int i = start; i < start + count; ++i) {
        const int half = std::min({i, total - 1 - i, aperture / 2});
        double s = 0;
        for (int k = i - half; k <= i + half; ++k) s += v[k];
        out[i] = s / (2 * half + 1);
    }
    return out;
}

TEST(VfpSmooth, ArgumentChecks) {
    const std::vector<double> v = {1, 2, 3, 4, 5};
    std::vector<double> out(5, -99.0);
    struct Case {
        int total, start, end, aperture, result;
    };
    const Case cases[] = {
        {5, 0, 5, 4, -1}, {5, 0, 5, 1, -1}, {5, 0, 5, -3, -1}, {5, -1, 5, 3, -1},
        {5, 3, 2, 3, -1}, {5, 0, 6, 3, -1}, {5, 2, 2, 4, 0},   {5, 0, 0, 3, 0},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(vfpd_Smooth(v.data(), out.data(), c.total, c.start, c.end, c.aperture, 0), c.result);
        EXPECT_EQ(vfpd_SmoothCpx(v.data(), out.data(), 2, c.start, c.end, c.aperture),
                  c.end > 2 && c.result == 0 && c.start != c.end ? -1 : c.result);
    }
    EXPECT_EQ(out, std::vector<double>(5, -99.0));
    EXPECT_EQ(vfpd_Smooth(nullptr, out.data(), 5, 0, 5, 3, 0), -1);
    EXPECT_EQ(vfpd_SmoothCpx(v.data(), nullptr, 2, 0, 2, 3), -1);
}

TEST(VfpSmooth, NarrowsAtTheEndsAndStopsAtTheRangeEnd) {
    const std::vector<double> v = {1, 2, 6, 4, 10};
    std::vector<double> out(5, -99.0);
    EXPECT_EQ(vfpd_Smooth(v.data(), out.data(), 5, 0, 5, 3, 0), 5);
    EXPECT_ALL_NEAR(out, (std::vector<double>{1, 3, 4, 20.0 / 3, 10}), 1e-15);
    std::vector<double> part(5, -99.0);
    // The window of point 3 would reach index 4, beyond the range end.
    EXPECT_EQ(vfpd_Smooth(v.data(), part.data(), 5, 1, 4, 3, 0), 2);
    EXPECT_ALL_NEAR(part, (std::vector<double>{-99, 3, 4, -99, -99}), 1e-15);
}

TEST(VfpSmooth, SlidingSumMatchesFreshSums) {
    const auto v = random_doubles(300, 7);
    for (int aperture : {3, 5, 11, 31}) {
        std::vector<double> out(v.size(), -99.0);
        const int written = vfpd_Smooth(v.data(), out.data(), 300, 10, 300, aperture, 0);
        ASSERT_EQ(written, 290);
        EXPECT_ALL_NEAR(out, slow_smooth(v, 10, written, aperture), 1e-12);
    }
}

TEST(VfpSmooth, PhaseModeAveragesAcrossTheWrap) {
    // A linear phase ramp crossing +-pi many times: the window mean of a
    // ramp is its centre value, wrapped into -pi..pi.
    const int n = 120;
    std::vector<double> ramp(n), wrapped(n);
    for (int i = 0; i < n; ++i) {
        ramp[i] = 0.45 * i - 2.0;
        wrapped[i] = wrap(ramp[i]);
    }
    for (int aperture : {3, 7, 15}) {
        std::vector<double> out(n);
        ASSERT_EQ(vfpd_Smooth(wrapped.data(), out.data(), n, 0, n, aperture, 1), n);
        for (int i = 0; i < n; ++i)
            EXPECT_NEAR(std::remainder(out[i] - wrapped[i], 2 * kPi), 0.0, 1e-12) << i;
        for (double x : out) EXPECT_LE(std::fabs(x), kPi);
    }
}

TEST(VfpSmooth, ComplexMeanOfMagnitudeAndArgument) {
    const int n = 60;
    std::vector<double> mag(n), arg(n);
    std::mt19937 rng(3);
    std::uniform_real_distribution<double> d(0.5, 2.0);
    for (int i = 0; i < n; ++i) {
        mag[i] = d(rng);
        arg[i] = -1.5 + 0.04 * i;  // stays inside -pi..pi: arguments are not unwrapped
    }
    const auto z = polar(mag, arg);
    std::vector<double> out(2 * n, -99.0);
    ASSERT_EQ(vfpd_SmoothCpx(z.data(), out.data(), n, 0, n, 5), n);
    const auto m = slow_smooth(mag, 0, n, 5);
    for (int i = 0; i < n; ++i) {
        EXPECT_NEAR(out[2 * i], m[i] * std::cos(arg[i]), 1e-12) << i;
        EXPECT_NEAR(out[2 * i + 1], m[i] * std::sin(arg[i]), 1e-12) << i;
    }
}

TEST(VfpFpscr, RunFastBitsAndPreviousValue) {
    const uint32_t saved = get_fpscr();
    const uint32_t on = set_runfast(1);
    EXPECT_EQ(on & 0x03000000u, 0x03000000u);
    EXPECT_EQ(get_fpscr(), on);
    const uint32_t off = set_runfast(0);
    EXPECT_EQ(off & 0x03000000u, 0u);
    EXPECT_EQ(off, on & ~0x03000000u);
    const uint32_t before = get_fpscr();
    EXPECT_EQ(set_fpscr(before | 0x01000000u), before);
    EXPECT_EQ(set_fpscr(saved), before | 0x01000000u);
    EXPECT_EQ(get_fpscr(), saved);
    EXPECT_EQ(testASM(5, 0x100), 0x138);
    EXPECT_EQ(testASM(0, 0x08), 0x38);
}

}  // namespace
