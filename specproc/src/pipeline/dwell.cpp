// Averaging and hold of repeated acquisitions at one frequency step.
#include "pipeline/dwell.h"

#include <algorithm>

#include "core/settings.h"

namespace specproc {

namespace {

// dst[i] = op(dst[i], src[i]) over n values, four at a time.
template <typename Op>
void combine(double *dst, const double *src, std::int32_t n, Op op) {
    std::int32_t i = 0;
    for (; i + 4 <= n; i += 4) {
        dst[i] = op(dst[i], src[i]);
        dst[i + 1] = op(dst[i + 1], src[i + 1]);
        dst[i + 2] = op(dst[i + 2], src[i + 2]);
        dst[i + 3] = op(dst[i + 3], src[i + 3]);
    }
    // Takes the zero to three values left over: with n = 10 the loop above covers 0 to 7 and this
    // one 8 and 9.
    for (; i < n; ++i) dst[i] = op(dst[i], src[i]);
}

// dst[i] = src[i]·k over n values, four at a time.
void scaled(double *dst, const double *src, std::int32_t n, double k) {
    std::int32_t i = 0;
    for (; i + 4 <= n; i += 4) {
        dst[i] = src[i] * k;
        dst[i + 1] = src[i + 1] * k;
        dst[i + 2] = src[i + 2] * k;
        dst[i + 3] = src[i + 3] * k;
    }
    for (; i < n; ++i) dst[i] = src[i] * k;
}

bool sameShape(const DspVector &a, const DspVector &b) {
    return a.points() == b.points() && a.isComplex() == b.isComplex();
}

}  // namespace

// ---------------------------------------------------------------- averager

Averager::Averager() : average_(0, false), sum_(0, false), work_(0, false) {}

// Keeps sum_ equal to average_ times the number of inputs counted, which lets the count go on
// growing when the target is raised: with 4 inputs counted and the target moved from 4 to 8, the
// next input is added and the sum divided by 5.
void Averager::step(DspVector &given) {
    DspVector *input = &given;
    input->clearView();
    if (input->isComplex()) {
        work_.assign(*input);
        work_.magnitude();
        input = &work_;
    }
    const std::int32_t n = input->points();
    if (!sameShape(*input, sum_) || !sameShape(*input, average_)) {
        sum_.setSize(n, false, false);
        average_.setSize(n, false, false);
        count_ = 0;
    }
    // Runs before the branches on count_ below, so that a lowered target starts a fresh average
    // instead of leaving a count beyond it.
    if (previousKind_ != kind || target < previousTarget_ || count_ > target) count_ = 0;
    previousKind_ = kind;
    previousTarget_ = target;
    if (sum_.points() != n || average_.points() != n) {
        count_ = 0;  // no storage for the accumulators: nothing to average
        return;
    }
    const double *x = input->data();
    double *s = sum_.data();
    double *a = average_.data();
    // The first input is its own average; a target below 2 comes here on every call, so the
    // average then follows the input.
    if (count_ == 0 || target < 2) {
        average_.assign(*input);
        sum_.assign(*input);
    } else if (count_ < target) {
        combine(s, x, n, [](double u, double v) { return u + v; });
        // count_ does not include this input yet, hence the + 1: inputs 2, 4 and 9 sum to 15 and,
        // with count_ at 2, average to 5.
        scaled(a, s, n, 1.0 / (count_ + 1));
        average_.attributes() = input->attributes();
    } else {
        // Full: the new input takes the place of one share of the average.
        combine(s, a, n, [](double u, double v) { return u - v; });
        // With target 3, sum 15 and average 5, an input of 8 gives 15 − 5 + 8 = 18 and an average
        // of 6. The share taken out is the old average and not the oldest input, so earlier inputs
        // fade gradually and need not be stored.
        combine(s, x, n, [](double u, double v) { return u + v; });
        scaled(a, s, n, 1.0 / target);
        average_.attributes() = input->attributes();
    }
    if (count_ < target) ++count_;
}

// ---------------------------------------------------------------- dwell stage

DwellProcess::DwellProcess() : name_("DwellProcess", 0), maxHold_(0, false), minHold_(0, false) {}

DwellProcess::~DwellProcess() = default;

void DwellProcess::configure(std::int32_t type, std::int32_t count, std::int32_t detector,
                             std::int32_t holds) {
    avgType = type;
    avgCount = std::max(count, 1);
    averager_.target = avgCount;
    detectorMode = detector;
    holdCount = std::max(holds, 1);
}

void DwellProcess::resetSweep() {
    dwellDone = true;
    averager_.restart();
    holdCounter = 0;
    lastStep = -1;
}

void DwellProcess::restartStep(std::int32_t step) {
    averager_.restart();
    holdCounter = 0;
    lastStep = step;
}

bool DwellProcess::average(DspVector &input, DspVector &destination, DspVector &extra) {
    input.clearView();
    // A reference into the input's attributes: setting unit below relabels the input itself, so
    // that the averager receives data and unit that agree.
    std::int32_t &unit = input.attributes().yUnit;
    const bool converted = unit == units::kYDb && (avgType == kAveragePower || avgType == kAverageVoltage);
    const double factor = avgType == kAverageVoltage ? 20.0 : 10.0;
    if (converted) {
        // The scale decides the result: 0 dB and 10 dB average to 5 dB as levels, but as powers 1
        // and 10 they give 5.5, about 7.4 dB.
        input.fromDb(factor, 10.0);
        unit = avgType == kAverageVoltage ? units::kYLinearVoltage : units::kYLinearPower;
    }
    averager_.target = avgCount;
    averager_.step(input);
    const bool done = averager_.count() >= avgCount;
    if (done) {
        destination.clearView();
        destination.assign(averager_.average());
        extra.setSize(0, false, false);
        // Only destination goes back to dB; the averager keeps its linear average for further
        // inputs. The floor of 1e-100 keeps the logarithm finite for a zero average.
        if (converted) {
            (void)destination.toDb(factor, 10.0, 0.0, 1e-100);
            destination.attributes().yUnit = units::kYDb;
        }
    }
    dwellDone = done;
    return done;
}

bool DwellProcess::hold(DspVector &input, DspVector &out, DspVector &extra) {
    input.clearView();
    const bool keepMax = detectorMode == detectors::kPeak || detectorMode == detectors::kNormal;
    const bool keepMin = detectorMode == detectors::kNegativePeak || detectorMode == detectors::kNormal;
    const std::int32_t n = input.points();
    // A new step, or bins of another length, start the hold from this input.
    const bool first = holdCounter == 0 || (keepMax && !sameShape(input, maxHold_)) ||
                       (keepMin && !sameShape(input, minHold_));
    if (first) {
        if (keepMax) maxHold_.assign(input);
        if (keepMin) minHold_.assign(input);
    } else {
        // The comparison is false for a NaN input, so the value held so far stays.
        if (keepMax)
            combine(maxHold_.data(), input.data(), n, [](double u, double v) { return v > u ? v : u; });
        if (keepMin)
            combine(minHold_.data(), input.data(), n, [](double u, double v) { return v < u ? v : u; });
    }
    ++holdCounter;
    if (holdCounter < holdCount) return false;
    out.clearView();
    extra.clearView();
    out.assign(detectorMode == detectors::kNegativePeak ? minHold_ : maxHold_);
    if (detectorMode == detectors::kNormal) {
        extra.assign(maxHold_);
        // A maximum of −20 and a minimum of −35 leave a spread of 15.
        combine(extra.data(), minHold_.data(), std::min(extra.points(), minHold_.points()),
                [](double u, double v) { return u - v; });
    } else {
        extra.setSize(0, false, false);
    }
    return true;
}

}  // namespace specproc
