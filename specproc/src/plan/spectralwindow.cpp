// Window generation and figures.
#include "plan/spectralwindow.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "dsp/window.h"

namespace specproc {

namespace {

constexpr double kPi = 3.141592653589793;

// dsp window type behind each kind; negative: generated here.
constexpr int kDspType[SpectralWindow::kKinds] = {0, 1, 2, 3, 4, 6, -1, 7, 9, 14, 16, 18, -2};

}  // namespace

double besselI0(double x) {
    double sum = 0.0;
    double term = 1.0;  // (x/2)^k / k!
    const double half = 0.5 * x;
    // Each term comes from the one before, so no power or factorial is computed separately. For x
    // = 2 the terms 1, 1, 1/2, 1/6 already sum to about 2.278 when squared. Terms grow until k
    // passes x/2, so the fixed length suits arguments whose half is well below 25.
    for (int k = 0; k <= 25; ++k) {
        if (k > 0) term *= half / k;
        sum += term * term;
    }
    return sum;
}

SpectralWindow::SpectralWindow() : name_("Window    0", 0), samples_(0, false) {}

SpectralWindow::~SpectralWindow() = default;

bool SpectralWindow::build(std::int32_t length, std::int32_t kind, double parameter) {
    if (kind < 0 || kind >= kKinds || length < 1) return false;
    char tag[24];  // the name keeps 15 characters
    std::snprintf(tag, sizeof tag, "Window %4d", static_cast<int>(length));
    name_ = NamedObject(tag, 0);
    samples_.setSize(length, false, false);
    // The old samples are gone at this point, so built_ is cleared and matches() cannot report the
    // earlier window as current.
    if (samples_.points() != length) {
        built_ = false;
        return false;
    }
    double *w = samples_.data();
    const int type = kDspType[kind];
    // Periodic form with the peak at index floor(N/2): x runs over [-1, 1).
    const double centre = static_cast<double>(length / 2);
    // Kept fractional while centre is whole: length 4 gives x = -1, -0.5, 0, 0.5, and length 5
    // runs from -0.8 to 0.8.
    const double half = 0.5 * length;
    if (type == -2) {
        // The parameter counts in units of pi. At the centre x is 0, so the quotient is I0(beta) /
        // I0(beta) = 1, the unit peak.
        const double beta = kPi * parameter;
        const double norm = besselI0(beta);
        for (std::int32_t n = 0; n < length; ++n) {
            const double x = (n - centre) / half;
            const double r = 1.0 - x * x;
            // The clamp keeps a rounding error below zero from reaching sqrt as a NaN. At the
            // first sample of an even length r is 0 and the value is 1 / norm.
            w[n] = besselI0(beta * std::sqrt(r > 0.0 ? r : 0.0)) / norm;
        }
    } else if (type == -1) {
        for (std::int32_t n = 0; n < length; ++n) {
            const double x = parameter * (n - centre) / half;
            // The parameter is the half-length measured in standard deviations: with 2.5 the
            // sample at the far edge is exp(-3.125), about 0.044.
            w[n] = std::exp(-0.5 * x * x);
        }
    } else {
        // The dsp window multiplies: of ones it leaves the window itself,
        // unit peak, in natural order.
        samples_.fill(1.0);
        if (samples_.applyDsp([type](dsp_vector *v) {
                return dspi_window(v, type, DSP_WFLAG_PEAK | DSP_WFLAG_NATURAL);
            }) != 0 ||
            samples_.points() != length) {
            built_ = false;
            return false;
        }
        // Fetched again after the dsp call, so the sums below do not depend on the earlier
        // pointer.
        w = samples_.data();
    }
    double sum = 0.0, squares = 0.0;
    for (std::int32_t n = 0; n < length; ++n) {
        sum += w[n];
        squares += w[n] * w[n];
    }
    coherentGain_ = sum / length;
    // Samples 0, 0.5, 1, 0.5 have sum 2 and squares 1.5: the gain is 0.5 and the bandwidth 4 · 1.5
    // / 4 = 1.5 bins. A window of ones gives 1 for both. The fallback avoids dividing by a zero
    // sum.
    noiseBandwidth_ = sum != 0.0 ? length * squares / (sum * sum) : 1.0;
    length_ = length;
    kind_ = kind;
    parameter_ = parameter;
    built_ = true;
    name_.tracef(tracing::kStorage, "kind %d parameter %.4f: gain %.6f, noise bandwidth %.6f bins", kind,
                 parameter, coherentGain_, noiseBandwidth_);
    return true;
}

double SpectralWindow::powerAt(double f) const {
    const double *w = samples_.data();
    // Phase advance per sample; f may be fractional. One cos/sin pair is rotated along the window
    // instead of being evaluated per sample, and f = 0 gives the squared sum of the samples.
    const double theta = -2.0 * kPi * f / length_;
    const double c = std::cos(theta), s = std::sin(theta);
    double zr = 1.0, zi = 0.0, re = 0.0, im = 0.0;
    for (std::int32_t n = 0; n < length_; ++n) {
        re += w[n] * zr;
        im += w[n] * zi;
        // Held in a temporary because the update of zi still needs the old zr.
        const double nr = zr * c - zi * s;
        zi = zr * s + zi * c;
        zr = nr;
    }
    return re * re + im * im;
}

double SpectralWindow::measureWidth(double levelDb, DspVector *shape) const {
    if (!built_ || length_ < 1) return 0.0;
    // A length of 256 gives 1/64 bin per sample, so the 257 shape points reach from 0 to 4 bins.
    const double spacing = static_cast<double>(length_) / kMeasureLength;  // bins per sample
    const double peak = powerAt(0.0);
    if (!(peak > 0.0)) return 0.0;
    if (shape != nullptr) {
        shape->setSize(kShapePoints, false, false);
        // If the shape cannot be sized it is left unfilled, and the width is still measured.
        if (shape->points() == kShapePoints) {
            double *d = shape->data();
            for (int k = 0; k < kShapePoints; ++k) d[k] = powerAt(k * spacing) / peak;
            shape->setXAxis(units::kXOther, 0.0, spacing);
            shape->setYAxis(units::kYPowerRatio, 0.0, 1.0);
        }
    }
    const double target = -levelDb;
    auto db = [](double ratio) { return 10.0 * std::log10(ratio > 1e-300 ? ratio : 1e-300); };
    double previous = 0.0;
    for (int k = 1; k <= kMeasureLength / 2; ++k) {
        const double now = db(powerAt(k * spacing) / peak);
        if (now <= target) {
            // Interpolates in dB between the two samples around the crossing: -2.8 and -3.2 with a
            // target of -3 give 0.5. The result is doubled because the response is symmetric about
            // 0.
            const double frac = previous > now ? (previous - target) / (previous - now) : 0.0;
            return 2.0 * (k - 1 + frac) * spacing;
        }
        previous = now;
    }
    // The level was not reached within half the spectrum, so the width is the whole length.
    return static_cast<double>(length_);
}

double SpectralWindow::peakSidelobe() const {
    if (!built_ || length_ < 1) return 0.0;
    const double spacing = static_cast<double>(length_) / kMeasureLength;
    const double peak = powerAt(0.0);
    if (!(peak > 0.0)) return 0.0;
    // The main lobe ends at the first minimum below half power (a flat top
    // ripples before that); the response is symmetric, so half the
    // spectrum holds every sidelobe.
    int k = 1;
    double previous = powerAt(spacing);
    for (; k < kMeasureLength / 2; ++k) {
        const double next = powerAt((k + 1) * spacing);
        // On leaving here, previous is the minimum at sample k. Each probe sums the whole window,
        // so a call costs roughly 8,200 passes over the samples.
        if (next >= previous && previous < 0.5 * peak) break;
        previous = next;
    }
    double highest = previous;
    // Starts one past the minimum. If no minimum was found, k is already at the half-spectrum
    // point, the scan is empty and that last value is returned in dB.
    for (++k; k <= kMeasureLength / 2; ++k) highest = std::max(highest, powerAt(k * spacing));
    // The floor yields -3000 dB instead of the logarithm of zero.
    return 10.0 * std::log10(std::max(highest / peak, 1e-300));
}

}  // namespace specproc
