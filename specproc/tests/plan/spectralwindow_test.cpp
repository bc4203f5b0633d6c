/*
 * Checks spectral windows against independently computed references: their samples, gain, noise
 * bandwidth, lobe widths and sidelobes. build() makes a window from a size, a kind and a
 * parameter, and the figures are then read from the built object. The helpers compute the same
 * quantities from closed formulas and a direct Fourier sum, so they share no code with the window
 * under test. Further tests cover the Bessel series, reuse of storage and refused arguments.
 */
#include "plan/spectralwindow.h"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <vector>

#include "plan/fftdirective.h"

namespace specproc {
namespace {

// The windows as textbook formulas: periodic, peak at N/2, x in [-1, 1).
std::vector<double> reference(int kind, int n, double parameter) {
    // Only kinds 12 and 6 have a formula here: kind 12 is the Kaiser window, and any other kind
    // gets the Gaussian.
    std::vector<double> w(n);
    for (int i = 0; i < n; ++i) {
        // For n = 256, x runs from -1 at i = 0 through 0 at i = 128 to 127/128 at the end. The
        // point x = 1 is missing because the window is periodic.
        const double x = (i - n / 2) / (0.5 * n);
        if (kind == 12) {
            const double beta = M_PI * parameter;
            w[i] = std::cyl_bessel_i(0.0, beta * std::sqrt(1 - x * x)) / std::cyl_bessel_i(0.0, beta);
        } else {
            w[i] = std::exp(-0.5 * parameter * parameter * x * x);
        }
    }
    return w;
}

// Evaluates the Fourier sum directly at a fractional bin, relative to its value at zero, so the
// result does not depend on an FFT grid.
double responseDb(const std::vector<double> &w, double bins) {
    std::complex<double> sum = 0;
    for (std::size_t i = 0; i < w.size(); ++i) sum += w[i] * std::polar(1.0, -2 * M_PI * bins * i / w.size());
    std::complex<double> dc = 0;
    for (double v : w) dc += v;
    return 20 * std::log10(std::abs(sum) / std::abs(dc));
}

// Full width at levelDb by bisection on the continuous response.
double referenceWidth(const std::vector<double> &w, double levelDb) {
    // Walks outwards from the centre in steps of 1/64 bin, which finds the first crossing, on the
    // main lobe, rather than one on a sidelobe.
    double lo = 0.0, hi = 0.0;
    while (responseDb(w, hi + 1.0 / 64) > -levelDb) hi += 1.0 / 64;
    // The crossing now lies between lo, still above the level, and hi, at or below it; bisection
    // keeps it so.
    lo = hi;
    hi += 1.0 / 64;
    for (int i = 0; i < 60; ++i) {
        const double mid = 0.5 * (lo + hi);
        (responseDb(w, mid) > -levelDb ? lo : hi) = mid;
    }
    // The response of a real window is symmetric about zero, so the full width is twice the
    // one-sided crossing.
    return 2 * lo;
}

struct WindowCase {
    int kind;
    double parameter;
};

class OwnWindows : public testing::TestWithParam<WindowCase> {};

TEST_P(OwnWindows, SamplesFiguresAndWidthsAgainstFormulas) {
    const WindowCase c = GetParam();
    SpectralWindow w;
    ASSERT_TRUE(w.build(256, c.kind, c.parameter));
    EXPECT_STREQ(w.name().tag(), "Window  256");
    const std::vector<double> ref = reference(c.kind, 256, c.parameter);
    double sum = 0, squares = 0;
    for (int i = 0; i < 256; ++i) {
        EXPECT_NEAR(w.samples().data()[i], ref[i], 1e-12) << i;
        sum += ref[i];
        squares += ref[i] * ref[i];
    }
    // The centre must be exactly 1, without tolerance.
    EXPECT_EQ(w.samples().data()[128], 1.0);
    EXPECT_NEAR(w.coherentGain(), sum / 256, 1e-12);
    // Noise bandwidth in bins, N * sum(w^2) / sum(w)^2, which is 1 for a uniform window and larger
    // for tapered ones.
    EXPECT_NEAR(w.noiseBandwidth(), 256 * squares / (sum * sum), 1e-12);

    DspVector shape;
    const double w3 = w.measureWidth(3.01, &shape);
    EXPECT_NEAR(w3, referenceWidth(ref, 3.01), 2e-4);
    EXPECT_NEAR(w.measureWidth(6.02, nullptr), referenceWidth(ref, 6.02), 2e-4);
    EXPECT_NEAR(w.measureWidth(60.0, nullptr), referenceWidth(ref, 60.0), 2e-3);
    // The shape covers 0 to 4 bins in steps of 1/64, hence 256 + 1 points. It holds power relative
    // to the centre, which is why it is converted with 10 * log10 below.
    ASSERT_EQ(shape.points(), 257);
    EXPECT_EQ(shape.xStep(), 1.0 / 64);
    EXPECT_EQ(shape.data()[0], 1.0);
    for (int k : {1, 14, 64, 100, 256}) {
        EXPECT_NEAR(10 * std::log10(shape.data()[k]), responseDb(ref, k / 64.0), 1e-9) << k;
    }
}

INSTANTIATE_TEST_SUITE_P(Kinds, OwnWindows,
                         testing::Values(WindowCase{12, 3.5}, WindowCase{12, 2.9}, WindowCase{6, 3.5},
                                         WindowCase{6, 2.5}));

// For Hann the samples sum to N/2 and their squares to 3N/8, so the gain is 0.5 and the noise
// bandwidth (3/8) / (1/4) = 1.5.
TEST(SpectralWindow, DspKindsHaveTheirTextbookFigures) {
    struct Known {
        int kind;
        double gain, noiseBandwidth, width3, width6;
    } known[] = {
        {0, 1.0, 1.0, 0.8859, 1.2067},  // uniform
        {2, 0.5, 1.5, 1.4400, 2.0000},  // Hann
    };
    for (const Known &k : known) {
        SpectralWindow w;
        ASSERT_TRUE(w.build(256, k.kind, 3.5)) << k.kind;
        EXPECT_NEAR(w.coherentGain(), k.gain, 1e-12);
        EXPECT_NEAR(w.noiseBandwidth(), k.noiseBandwidth, 1e-12);
        EXPECT_NEAR(w.measureWidth(3.01, nullptr), k.width3, 2e-3) << k.kind;
        EXPECT_NEAR(w.measureWidth(6.02, nullptr), k.width6, 2e-3) << k.kind;
    }
    // Hann as a formula: periodic, peak at N/2.
    SpectralWindow hann;
    ASSERT_TRUE(hann.build(256, 2, 3.5));
    for (int i = 0; i < 256; ++i)
        EXPECT_NEAR(hann.samples().data()[i], 0.5 * (1 + std::cos(2 * M_PI * (i - 128) / 256)), 1e-12);
    // Every kind can be built, with unit peak at the centre.
    for (int kind = 0; kind < SpectralWindow::kKinds; ++kind) {
        SpectralWindow w;
        ASSERT_TRUE(w.build(256, kind, 3.5)) << kind;
        EXPECT_NEAR(w.samples().data()[128], 1.0, 1e-12) << kind;
        // The bound lies just under the 0.8859 bins of the uniform window.
        EXPECT_GT(w.measureWidth(3.01, nullptr), 0.8) << kind;
    }
}

// Peak sidelobes of the textbook windows (data/gen_window_sidelobes.py).
TEST(SpectralWindow, PeakSidelobesMatchTheTextbookWindows) {
    const struct {
        int kind;
        double sidelobe;
    } known[] = {{0, -13.2610}, {1, -26.5194}, {2, -31.4673}, {3, -42.6607}, {4, -58.1088}, {12, -81.9143}};
    for (const auto &k : known) {
        SpectralWindow w;
        ASSERT_TRUE(w.build(256, k.kind, 3.5)) << k.kind;
        EXPECT_NEAR(w.peakSidelobe(), k.sidelobe, 0.02) << k.kind;
    }
    // Every kind has sidelobes well below its lobe, also the flat top (kind
    // 8), whose response ripples by hundredths of a dB before it falls; the
    // window tables carry the same figure.
    windowtables::build(SpectralWindow::kKinds);
    for (int kind = 0; kind < SpectralWindow::kKinds; ++kind) {
        SpectralWindow w;
        ASSERT_TRUE(w.build(256, kind, 3.5)) << kind;
        EXPECT_LT(w.peakSidelobe(), -13.0) << kind;
        // Compared without tolerance, so the tables must hold the very figure of a 256-point
        // window with parameter 3.5, not a rounded one.
        EXPECT_EQ(windowtables::figures(kind).peakSidelobe, w.peakSidelobe()) << kind;
    }
    SpectralWindow flat;
    ASSERT_TRUE(flat.build(256, 8, 3.5));
    EXPECT_LT(flat.peakSidelobe(), -80.0);
    // A wider Kaiser lobe buys lower sidelobes; an unbuilt window has none.
    SpectralWindow wide, narrow;
    // The parameters 4.0 and 3.0 lie on either side of 3.5, whose sidelobe of about -81.9 dB falls
    // between the two limits.
    ASSERT_TRUE(wide.build(256, 12, 4.0));
    ASSERT_TRUE(narrow.build(256, 12, 3.0));
    EXPECT_LT(wide.peakSidelobe(), -90.0);
    EXPECT_GT(narrow.peakSidelobe(), -72.0);
    EXPECT_EQ(SpectralWindow().peakSidelobe(), 0.0);
}

TEST(SpectralWindow, BesselSeriesMatchesTheLibrary) {
    for (double x : {0.0, 0.5, 3.0, 11.0, 14.0}) {
        // The function grows past 1e5 at x = 14, so the ratio is checked, which gives a relative
        // error at every argument. The Kaiser windows built here with parameters up to 4.0 need
        // arguments up to 4 * pi, about 12.6.
        EXPECT_NEAR(besselI0(x) / std::cyl_bessel_i(0.0, x), 1.0, 1e-13) << x;
    }
}

// Going from 1000 to 91 samples must keep the same block. matches() compares the parameter too, so
// 3.46 and 3.5 count as different windows.
TEST(SpectralWindow, RebuildReusesTheBlockAndRejectsUnknownKinds) {
    SpectralWindow w;
    ASSERT_TRUE(w.build(1000, 12, 3.5));
    const double *block = w.samples().data();
    ASSERT_TRUE(w.build(91, 12, 3.46));
    EXPECT_EQ(w.samples().data(), block);
    EXPECT_TRUE(w.matches(91, 12, 3.46));
    EXPECT_FALSE(w.matches(91, 12, 3.5));
    EXPECT_FALSE(w.build(91, 13, 3.5));
    EXPECT_FALSE(w.build(0, 12, 3.5));
    EXPECT_FALSE(w.build(91, -1, 3.5));
}

}  // namespace
}  // namespace specproc
