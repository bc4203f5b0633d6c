// Signal lock: shape tests from the window's main lobe, the search for tones
// and their sub-bin measurement.
#include "pipeline/siglock.h"

#include <algorithm>
#include <cmath>

namespace specproc {

namespace {

// Slack of the shape limits: one percent on each side.
constexpr double kSlackLow = 0.9900990099009901;  // 1 / 1.01
constexpr double kSlackHigh = 1.01;
// Half a bin of peak uncertainty, plus ten percent.
constexpr double kTolerance = 0.5 * 1.1;
// Ratios beyond this make the lobe arithmetic meaningless (and ceil() of
// them uncountable).
constexpr double kMaxRatio = 1e6;
// Leakage amplitudes below this (40 dB under a candidate) vanish in the
// limits' own slack.
constexpr double kLeakageSlack = 0.01;

double toDb(double ratio) { return 10.0 * std::log10(ratio); }

}  // namespace

SignalRecord::~SignalRecord() = default;

SiglockFactory::SiglockFactory() : name_("SiglockFactory", 0), quartileWork_(0, false) {}

SiglockFactory::~SiglockFactory() = default;

double SiglockFactory::windowAt(double position) const {
    const std::int32_t n = window_->points();
    const double *w = window_->data();
    if (!(position > 0.0)) return w[0];
    if (position >= n - 1) return w[n - 1];
    const auto i = static_cast<std::int32_t>(position);
    const double t = position - i;
    return w[i] + (w[i + 1] - w[i]) * t;
}

ShapeTest SiglockFactory::makeTest(std::int32_t offset) const {
    const std::int32_t last = window_->points() - 1;
    const double *w = window_->data();
    const double t = samplesPerBin_ * kTolerance;
    auto range = [&](double from, double to, double *lo, double *hi) {
        auto a = static_cast<std::int32_t>(std::clamp(from, 0.0, static_cast<double>(last)));
        auto b = static_cast<std::int32_t>(std::clamp(to, 0.0, static_cast<double>(last)));
        *lo = w[a];
        *hi = w[a];
        for (std::int32_t i = a + 1; i <= b; ++i) {
            *lo = std::min(*lo, w[i]);
            *hi = std::max(*hi, w[i]);
        }
    };
    double min0, max0, min1, max1;
    range(0.0, std::ceil(t), &min0, &max0);
    const double centre = offset * samplesPerBin_;
    range(std::floor(centre - t), std::ceil(centre + t), &min1, &max1);
    ShapeTest test;
    test.offset = offset;
    test.ratioLow = min1 / max0 * kSlackLow;
    test.ratioHigh = max1 / min0 * kSlackHigh;
    test.diffLow = toDb(test.ratioLow);
    test.diffHigh = toDb(test.ratioHigh);
    return test;
}

void SiglockFactory::configure(DspVector *window, double ratio, std::int32_t extraWidth) {
    // The fingerprint needs index 23; the lobe needs more, checked below.
    if (window == nullptr || window->points() < 24 || window->isComplex() ||
        !(ratio > 0.0 && ratio < kMaxRatio)) {
        configured_ = false;
        window_ = nullptr;
        windowFingerprint_ = kUnsetFingerprint;
        return;
    }
    const double *w = window->data();
    const double fingerprint = w[14] + w[23] + w[5];
    if (configured_ && window == window_ && fingerprint == windowFingerprint_ && ratio == ratio_ &&
        extraWidth == extraWidth_)
        return;

    configured_ = false;
    window_ = window;
    windowFingerprint_ = fingerprint;
    ratio_ = ratio;
    inverseRatio_ = 1.0 / ratio;
    windowSpacing_ = window->xStep();
    extraWidth_ = extraWidth;
    leadingOnes_ = 0;
    while (leadingOnes_ < 50 && leadingOnes_ < window->points() && w[leadingOnes_] >= 1.0) ++leadingOnes_;
    singleLeading_ = leadingOnes_ == 1;
    lobeWidth_ = extraWidth == 0 ? kLobeWidth : extraWidth * 0.1 - 0.5 + kLobeWidth;
    lobeWidthScaled_ = lobeWidth_ * ratio;
    lobeHalfWidth_ = std::max<std::int32_t>(2, static_cast<std::int32_t>(std::ceil(kLobeWidth * ratio)));
    if (!(windowSpacing_ > 0.0) || !std::isfinite(windowSpacing_)) return;
    samplesPerBin_ = inverseRatio_ / windowSpacing_;
    // The outer test reads the table up to half a bin beyond the lobe offset.
    const double reach = std::ceil(lobeHalfWidth_ * samplesPerBin_ + kTolerance * samplesPerBin_);
    if (!(reach < window->points())) {
        name_.tracef(tracing::kSettings, "window of %d samples too short for a lobe of %d bins",
                     static_cast<int>(window->points()), static_cast<int>(lobeHalfWidth_));
        return;
    }
    samplesPerBinCeil_ = static_cast<std::int32_t>(std::ceil(samplesPerBin_));
    tests_[0] = makeTest(1);
    tests_[1] = makeTest(lobeHalfWidth_ / 2);
    tests_[2] = makeTest(lobeHalfWidth_);
    configured_ = true;
    name_.tracef(tracing::kSettings, "ratio %.4f: lobe half width %d bins, %.3f window samples per bin",
                 ratio, static_cast<int>(lobeHalfWidth_), samplesPerBin_);
}

bool SiglockFactory::shapeCheck(double v, double p, const ShapeTest &test, double *ratioOut,
                                double leakage) const {
    double ratio;
    bool ok;
    if (dbMode_) {
        const double d = v - p;
        ok = d >= test.diffLow && d <= test.diffHigh;
        ratio = std::pow(10.0, 0.1 * d);
    } else {
        ratio = p > 0.0 ? v / p : 0.0;
        ok = p > 0.0 && ratio >= test.ratioLow && ratio <= test.ratioHigh;
    }
    if (!ok && leakage > 0.0 && (dbMode_ || p > 0.0)) {
        // Leakage adds up to its amplitude to each bin's, in any phase.
        const double lo = std::max(0.0, std::sqrt(test.ratioLow) - leakage) / (1.0 + leakage);
        const double hi = leakage < 1.0 ? (std::sqrt(test.ratioHigh) + leakage) / (1.0 - leakage)
                                        : std::numeric_limits<double>::infinity();
        ok = ratio >= lo * lo && ratio <= hi * hi;
    }
    if (ratioOut != nullptr) *ratioOut = ratio;
    return ok;
}

bool SiglockFactory::binAt(const DspVector &bins, std::int32_t j, double *value) const {
    if (j < 0) return false;
    if (j < bins.points()) {
        *value = bins.data()[j];
        return true;
    }
    if (continuation_ == nullptr || continuation_->isComplex()) return false;
    const std::int32_t c = j - bins.points();
    if (c >= continuation_->points()) return false;
    *value = continuation_->data()[c];
    return true;
}

double SiglockFactory::fractionFor(double quotient) const {
    if (!(quotient > 0.0) || !std::isfinite(quotient) || quotient == 1.0) return 0.0;
    // The quotient falls below 1 when the true peak lies right of the bin.
    const double sign = quotient < 1.0 ? 1.0 : -1.0;
    const double q = quotient < 1.0 ? quotient : 1.0 / quotient;
    const double centre = tests_[1].offset * samplesPerBin_;
    const double last = window_->points() - 1;
    double previous = 1.0;
    double offset = 0.0;
    for (std::int32_t j = 1; j <= samplesPerBinCeil_ && centre + j <= last && centre - j >= 0.0; ++j) {
        const double inner = windowAt(centre - j);
        const double now = inner > 0.0 ? windowAt(centre + j) / inner : 0.0;
        if (now <= q) {
            offset = (j - 1) + (previous > now ? (previous - q) / (previous - now) : 0.0);
            return sign * offset / samplesPerBin_;
        }
        previous = now;
        offset = j;
    }
    return sign * offset / samplesPerBin_;
}

void SiglockFactory::reserveBins(std::int32_t count) {
    if (count > quartileWork_.points()) quartileWork_.setSize(count, false, false);
}

void SiglockFactory::setWindowSidelobe(double db) {
    windowSidelobe_ = db;
    // An unmeasured window gives no floor rather than one that hides tones.
    leakageFloor_ = db < 0.0 ? std::max(0.0, -db - kLeakageMargin) : std::numeric_limits<double>::infinity();
}

SearchLimits SiglockFactory::limitsFor(const DspVector &bins, double transformPeak) {
    const bool db = bins.attributes().yUnit == units::kYDb;
    SearchLimits limits;
    if (std::isfinite(leakageFloor_) && transformPeak > kNoFloor) {
        limits.floor =
            db ? transformPeak - leakageFloor_ : transformPeak * std::pow(10.0, -0.1 * leakageFloor_);
        limits.leakage =
            db ? transformPeak + windowSidelobe_ : transformPeak * std::pow(10.0, 0.1 * windowSidelobe_);
    }
    const std::int32_t n = bins.isComplex() ? 0 : bins.points();
    if (n <= 0) return limits;
    reserveBins(n);
    if (quartileWork_.points() < n) {
        limits.floor = std::numeric_limits<double>::infinity();
        return limits;
    }
    // NaN would break the selection's ordering: left out.
    double *work = quartileWork_.data();
    const double *b = bins.data();
    std::int32_t m = 0;
    for (std::int32_t i = 0; i < n; ++i)
        if (!std::isnan(b[i])) work[m++] = b[i];
    if (m == 0) return limits;
    // The lower quartile stands for the noise even where tone lobes cover
    // half the bins or more, as they do in the short records of wide RBWs.
    const std::int32_t q = m / 4;
    std::nth_element(work, work + q, work + m);
    const double quartile = work[q];
    limits.floor =
        std::max(limits.floor, db ? quartile + kNoiseMargin : quartile * std::pow(10.0, 0.1 * kNoiseMargin));
    return limits;
}

bool SiglockFactory::find(SignalRecord &record, std::int32_t start, std::int32_t end, DspVector &bins,
                          bool allowEdge, const SearchLimits &limits) {
    record.clear();
    if (!configured_ || window_ == nullptr || bins.isComplex()) return false;
    dbMode_ = bins.attributes().yUnit == units::kYDb;
    const std::int32_t count = bins.points();
    const double *b = bins.data();
    if (count <= 0 || b == nullptr) return false;
    start = std::max<std::int32_t>(start, 0);
    end = std::min<std::int32_t>(end, count - 1);
    const std::int32_t outer = tests_[2].offset;
    const std::int32_t half = tests_[1].offset;

    // One side of one test: a missing bin rejects unless edges are allowed.
    enum Outcome { kPass, kFail, kMissing };
    double leakage = 0.0;  // of the candidate in hand, relative amplitude
    auto side = [&](std::int32_t k, std::int32_t j, const ShapeTest &test, double *ratio) {
        double v;
        if (!binAt(bins, j, &v)) return allowEdge ? kMissing : kFail;
        return shapeCheck(v, b[k], test, ratio, leakage) ? kPass : kFail;
    };
    const bool leaks = dbMode_ ? limits.leakage > kNoFloor : limits.leakage > 0.0;

    for (std::int32_t k = start; k <= end; ++k) {
        // Noise or a stronger tone's sidelobe, however lobe-like its shape.
        if (!(b[k] >= limits.floor)) continue;
        leakage = 0.0;
        if (leaks) {
            const double e = dbMode_ ? std::pow(10.0, 0.05 * (limits.leakage - b[k]))
                                     : (b[k] > 0.0 ? std::sqrt(limits.leakage / b[k]) : 0.0);
            if (e > kLeakageSlack) {
                // With the limits widened a lobe's flank could pass for it:
                // only its top is taken.
                if ((k > 0 && b[k - 1] > b[k]) || (k + 1 < count && b[k + 1] > b[k])) continue;
                leakage = e;
            }
        }
        double leftRatio = 1.0, rightRatio = 1.0, unused;
        if (side(k, k - outer, tests_[2], &unused) == kFail) continue;
        const Outcome leftHalf = side(k, k - half, tests_[1], &leftRatio);
        if (leftHalf == kFail) continue;
        if (side(k, k + outer, tests_[2], &unused) == kFail) continue;
        const Outcome rightHalf = side(k, k + half, tests_[1], &rightRatio);
        if (rightHalf == kFail) continue;
        // A lobe seen on neither side is no evidence of a tone.
        if (leftHalf == kMissing && rightHalf == kMissing) continue;
        if (half != 1) {
            if (side(k, k - 1, tests_[0], &unused) == kFail) continue;
            if (side(k, k + 1, tests_[0], &unused) == kFail) continue;
        }
        // With one side missing the lobe is taken as centred on the bin.
        if (leftHalf == kMissing) leftRatio = rightRatio;
        if (rightHalf == kMissing) rightRatio = leftRatio;

        record.peakBin = k;
        record.fraction = fractionFor(leftRatio / rightRatio);
        record.sixth = leftRatio;
        std::int32_t first = std::max<std::int32_t>(0, k - outer);
        while (first > 0 && b[first - 1] < b[first]) --first;
        std::int32_t last = std::min<std::int32_t>(count - 1, k + outer);
        while (last < count - 1 && b[last + 1] < b[last]) ++last;
        record.firstBin = first;
        record.lastBin = last;
        const double g = windowAt(std::fabs(record.fraction) * samplesPerBin_);
        if (g > 0.0)
            record.level = dbMode_ ? b[k] - toDb(g) : b[k] / g;
        else
            record.level = b[k];
        record.found = 1;
        return true;
    }
    return false;
}

double SiglockFactory::valueAtPeak(SignalRecord &record, DspVector &v) const {
    const std::int32_t n = v.isComplex() ? 0 : v.points();
    const std::int32_t k = record.peakBin;
    double value = 0.0;
    if (k >= 0 && k < n) {
        const double *d = v.data();
        const double f = record.fraction;
        const std::int32_t j = f >= 0.0 ? k + 1 : k - 1;
        value = (j >= 0 && j < n) ? d[k] + (d[j] - d[k]) * std::fabs(f) : d[k];
    }
    record.valueAtPeak = value;
    return value;
}

}  // namespace specproc
