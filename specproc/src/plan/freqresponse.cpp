// Frequency-response tables, their resampling and the unit-aware correction.
#include "plan/freqresponse.h"

#include <algorithm>
#include <cmath>

#include "dsp/binary.h"

namespace specproc {

namespace {

// Bins /= correction over the shorter of the two, by dspb_div. The records
// describe the wrappers' blocks with their full size, so dsp never needs to
// grow (and so never moves) them.
int divideOverShorter(DspVector &bins, DspVector &correction) {
    // Only this overlap is divided, so points of bins past the end of the correction keep their
    // values. With no overlap or a missing buffer nothing is done and 0 comes back, the same
    // result as a completed division.
    const std::int32_t n = std::min(bins.points(), correction.points());
    if (n <= 0 || bins.data() == nullptr || correction.data() == nullptr) return 0;
    dsp_vector a, b;
    dsp_init(&a);
    dsp_init(&b);
    a.data = bins.data();
    a.allocated = bins.allocated();
    a.points = n;
    a.complex = bins.isComplex() ? 1 : 0;
    a.delta = bins.xStep();
    b.data = correction.data();
    b.allocated = correction.allocated();
    b.points = n;
    // The correction is described as real because applyCorrection turns complex ones away before
    // calling here.
    b.complex = 0;
    b.delta = correction.xStep();
    // The same record is operand and destination, so the quotient lands in the buffer of bins
    // itself. The shortened point count lives only in the local records; bins keeps its own.
    return dspb_div(&a, &b, &a);
}

// Catmull-Rom value at t ∈ [0, 1] between p1 and p2: the parabolas through
// (p0, p1, p2) and (p1, p2, p3), blended linearly.
double cubicRule(double p0, double p1, double p2, double p3, double t) {
    // Both parabolas pass through p1 at t = 0 and p2 at t = 1, so neighbouring segments join
    // without a jump. For values 0, 0, 1, 0 at t = 0.5, q1 is 0.375 and q2 is 0.75, and the blend
    // gives 0.5625.
    const double q1 = p1 + t * (0.5 * (p2 - p0) + t * 0.5 * (p0 - 2.0 * p1 + p2));
    const double q2 = p1 + t * (0.5 * (-3.0 * p1 + 4.0 * p2 - p3) + t * 0.5 * (p1 - 2.0 * p2 + p3));
    return q1 + (q2 - q1) * t;
}

}  // namespace

// ---------------------------------------------------------------- response

FreqResponseVec::FreqResponseVec() : DspVector(0, false) { nameObject().rename("FreqResponseVec", 0); }

FreqResponseVec::~FreqResponseVec() = default;

int FreqResponseVec::plant(std::int32_t id, const double *values, std::int32_t count, double spacing) {
    if (id <= 0 || values == nullptr || count <= 0 || !std::isfinite(spacing) || !(spacing > 0.0)) return -1;
    // The count is always odd, which puts 0 Hz exactly on index count/2: both 4 and 5 values give
    // 5 points.
    const std::int32_t n = 2 * (count / 2) + 1;
    setSize(n, false, false);
    // A failed allocation shows only as a wrong point count, so the size is compared before
    // anything is written to the buffer.
    if (points() != n) {
        kind_ = kUnplanted;
        plantId_ = -1;
        name().tracef(tracing::kSettings, "cannot hold a response of %d points", n);
        return -1;
    }
    // An even count supplies one value fewer than there are points; clearing first makes that last
    // point 0 dB instead of leftover data.
    fill(0.0);
    std::copy(values, values + count, data());
    // Integer division truncates toward zero, so 5 / -2 is -2. With 4 values spaced 10 Hz apart
    // the axis runs from -20 to 20 Hz.
    setXAxis(units::kXFrequency, static_cast<double>(count / -2) * spacing, spacing);
    setYAxis(units::kYDbCorrection, 0.0, 1.0);
    plantId_ = id;
    kind_ = kPlanted;
    return 0;
}

// ---------------------------------------------------------------- correction

FreqCorrBehavior::FreqCorrBehavior(const FreqResponseVec *response)
    : DspVector(0, false), response_(response), name_("FreqCorrBehavior", 0) {}

FreqCorrBehavior::~FreqCorrBehavior() = default;

int FreqCorrBehavior::resampleOnto(std::int32_t count, double start, double step, bool forward, bool cubic) {
    // Cleared before any check, so that every early return leaves the correction invalid even if
    // an earlier resampling had succeeded.
    correctionValid_ = false;
    setSize(count, false, false);
    if (points() != count || count < 0) return -1;
    if (response_ == nullptr || !response_->planted() || response_->points() < 1) return -1;
    if (!std::isfinite(start) || !std::isfinite(step)) return -1;
    const double *r = response_->data();
    const std::int32_t n = response_->points();
    const double x0 = response_->attributes().xStart;
    const double dx = response_->attributes().xStep;
    // The walk below needs a rising table axis and t is divided by dx. Written as a negated
    // comparison, the test also rejects a NaN spacing.
    if (!std::isfinite(x0) || !(dx > 0.0)) return -1;

    double *out = data();
    // The walk needs the output frequencies in increasing order; for a
    // negative step that is the grid read from its far end.
    std::int32_t i = 1;
    for (std::int32_t idx = 0; idx < count; ++idx) {
        // Example: start 10, step -5 and count 3 visit j = 2, 1, 0, that is 0, 5 and 10 Hz.
        // Because g never falls, i only moves forward and the table is walked once for the whole
        // grid.
        const std::int32_t j = step >= 0.0 ? idx : count - 1 - idx;
        const double g = start + static_cast<double>(j) * step;
        double value;
        if (n == 1) {
            value = r[0];  // a single point is a flat response
        } else {
            while (i < n - 1 && g > x0 + static_cast<double>(i) * dx) ++i;
            // Position within the segment from point i - 1 to i, deliberately not clamped: it is
            // negative below the table and above 1 past its end, which is what extends the end
            // segments. With x0 = -20, dx = 10 and g = -25, t is -0.5.
            const double t = (g - (x0 + static_cast<double>(i - 1) * dx)) / dx;
            // These bounds keep r[i - 2] and r[i + 1] inside the table and also hold t between 0
            // and 1. A table of 3 points has no such segment and is always linear.
            if (cubic && i > 1 && i < n - 1) {
                value = cubicRule(r[i - 2], r[i - 1], r[i], r[i + 1], t);
            } else {
                value = r[i - 1] + (r[i] - r[i - 1]) * t;
            }
        }
        // Reversal changes only where a value is stored, not the frequency it was computed for:
        // with count 4, the value for j = 0 goes to index 3.
        out[forward ? j : count - 1 - j] = value;
    }
    setXAxis(units::kXFrequency, start, step);
    setYAxis(units::kYDbCorrection, 0.0, 1.0);
    correctionValid_ = true;
    name_.tracef(tracing::kSettings, "response %d resampled onto %d points from %.3f Hz step %.6f Hz",
                 response_->plantId(), count, start, step);
    return 0;
}

int FreqCorrBehavior::applyCorrection(DspVector &correction, DspVector &bins) {
    if (correction.isComplex()) return -1;
    correction.clearView();
    bins.clearView();
    // A reference into the correction's own attributes, so assigning to it below relabels the
    // vector. A later call with bins of the same unit then finds nothing left to convert.
    std::int32_t &code = correction.attributes().yUnit;
    switch (bins.attributes().yUnit) {
        case units::kYLinearPower:
            if (code == units::kYDbCorrection) {
                // Power takes 10 dB per decade and voltage 20, so a 20 dB correction becomes a
                // ratio of 100 here but 10 in the voltage case.
                correction.fromDb(10.0, 10.0);
            } else if (code == units::kYVoltageRatio) {
                correction.power();
            }
            code = units::kYPowerRatio;
            return divideOverShorter(bins, correction);
        case units::kYLinearVoltage:
            if (code == units::kYDbCorrection) {
                correction.fromDb(20.0, 10.0);
            } else if (code == units::kYPowerRatio) {
                correction.squareRoot();
            }
            code = units::kYVoltageRatio;
            return divideOverShorter(bins, correction);
        default:
            if (code == units::kYPowerRatio) {
                (void)correction.toDb(10.0, 10.0, 0.0, 1e-100);
            } else if (code == units::kYVoltageRatio) {
                (void)correction.toDb(20.0, 10.0, 0.0, 1e-100);
            }
            code = units::kYDbCorrection;
            // Subtracting in dB is the counterpart of dividing ratios, so all three cases remove
            // the same response.
            bins.subtract(correction);
            return 0;
    }
}

}  // namespace specproc
