// IF compensation of the bins of a finished acquisition.
#include "pipeline/ifcomp.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <new>

namespace specproc {

namespace {

// Builds a contained object; a full heap leaves the entry empty.
template <typename T, typename... Args>
std::unique_ptr<T> make(Args &&...args) {
    try {
        return std::unique_ptr<T>(new T(std::forward<Args>(args)...));
    } catch (const std::bad_alloc &) {
        return nullptr;
    }
}

// v interpolated linearly at the signal's peak position, toward the
// neighbour on the side of the fraction (v[k] when that neighbour is missing).
double valueAtPeak(const double *v, std::int32_t n, const SignalRecord &s) {
    // The fraction is signed: with peakBin 10, fraction −0.25, v[10] = 2 and v[9] = 4 the result
    // is 2 + 2 · 0.25 = 2.5. A peak bin outside the array yields 0.
    const std::int32_t k = s.peakBin;
    if (k < 0 || k >= n) return 0.0;
    const std::int32_t j = s.fraction >= 0.0 ? k + 1 : k - 1;
    return (j >= 0 && j < n) ? v[k] + (v[j] - v[k]) * std::fabs(s.fraction) : v[k];
}

}  // namespace

IFCompensator::IFCompensator(std::int32_t bandCount) : name_("IFCompensator", 0) {
    difResponse_ = make<FreqResponseVec>();
    if (difResponse_) difResponse_->setTag("DIF FRV");
    difCorrection_ = make<FreqCorrBehavior>(difResponse_.get());
    if (difCorrection_) difCorrection_->setTag("DIF FCORR");
    netCorrection_ = make<FreqCorrBehavior>(difResponse_.get());
    if (netCorrection_) netCorrection_->setTag("NET FCORR");
    bandCount = std::min(bandCount, kMaxBands);
    if (bandCount > 0) {
        // bandCount_ is set only when the array exists, since the index checks against it guard
        // the access to bands_.
        bands_.reset(new (std::nothrow) Band[static_cast<std::size_t>(bandCount)]);
        if (bands_) bandCount_ = bandCount;
    }
}

IFCompensator::~IFCompensator() {
    // The bands go first, then the digital-IF side (net correction last).
    bands_.reset();
    difCorrection_.reset();
    difResponse_.reset();
    netCorrection_.reset();
}

int IFCompensator::plantDif(std::int32_t version, const double *values, std::int32_t count, double spacing) {
    if (!difResponse_ || version <= 0 || count <= 0 || values == nullptr) return -1;
    // The version alone decides whether a curve is new: other values under the version already
    // planted are not taken over, and the result is 1 instead of the 0 of a fresh plant.
    if (version == difResponse_->plantId()) return 1;
    const int status = difResponse_->plant(version, values, count, spacing);
    if (status == 0) name_.tracef(tracing::kSettings, "DIF response %d planted, %d values", version, count);
    return status == 0 ? 0 : -1;
}

int IFCompensator::plantAif(std::int32_t version, std::int32_t b, std::int32_t path, const double *values,
                            std::int32_t count, double spacing) {
    if (version <= 0 || count <= 0 || values == nullptr) return -1;
    // path is the last band this curve serves. The range is set up before the version is compared,
    // so a repeated version can still extend or shrink its range.
    if (!plantRange(b, path)) return -1;
    FreqResponseVec *r = bands_[b].response.get();
    if (r == nullptr) return -1;
    if (version == r->plantId()) return 1;
    const int status = r->plant(version, values, count, spacing);
    if (status == 0)
        name_.tracef(tracing::kSettings, "AIF response %d planted in band %d, %d values", version, b, count);
    return status == 0 ? 0 : -1;
}

// Relies on bandFor falling back to the nearest open band below. With 8 bands, first 2 and last 4,
// band 2 is opened, 3 and 4 are dropped so that they resolve to 2, and 5 is opened so that paths
// from 5 on do not reach down to this curve.
bool IFCompensator::plantRange(std::int32_t first, std::int32_t last) {
    if (first < 0 || first >= bandCount_) return false;
    // A last band below the first covers no further band; band last + 1 is
    // then at most `first` and opening it leaves every planted band alone.
    last = std::min(last, bandCount_ - 1);
    (void)band(first);
    for (std::int32_t b = first + 1; b <= last; ++b) dropBand(b);
    if (last < bandCount_ - 1 && last + 1 >= 0) (void)band(last + 1);
    return true;
}

FreqResponseVec *IFCompensator::band(std::int32_t b) {
    if (b < 0 || b >= bandCount_) return nullptr;
    Band &entry = bands_[b];
    if (entry.response == nullptr) {
        entry.response = make<FreqResponseVec>();
        if (entry.response == nullptr) return nullptr;
        entry.correction = make<FreqCorrBehavior>(entry.response.get());
        if (entry.correction == nullptr) {
            entry.response.reset();
            return nullptr;
        }
        char tag[32];
        std::snprintf(tag, sizeof tag, "b%d FRV AIF", b);
        entry.response->setTag(tag);
        std::snprintf(tag, sizeof tag, "b%d FCORR AIF", b);
        entry.correction->setTag(tag);
        entry.stamp = 0;
    }
    return entry.response.get();
}

void IFCompensator::dropBand(std::int32_t b) {
    Band &entry = bands_[b];
    // The correction was built on the response's pointer, so it goes first.
    entry.correction.reset();
    entry.response.reset();
    entry.stamp = 0;
}

std::int32_t IFCompensator::bandFor(std::int32_t pathIndex) const {
    // Ends at 1, so band 0 is never chosen; a path index past the last band searches from the last
    // one down.
    for (std::int32_t b = std::min(pathIndex, bandCount_ - 1); b >= 1; --b) {
        if (bands_[b].response != nullptr) return b;
    }
    return -1;
}

// Makes the grid step a whole number of bins or a unit fraction of one: a step of 2.9 bins becomes
// 2, bins 1.2 steps wide give 1, and bins 2.4 steps wide give m = 2 and thus 0.5. An unusable
// width gives 0, which aifGridPoints rejects as a step.
double IFCompensator::aifStepInBins(double binWidth) {
    if (!std::isfinite(binWidth) || !(binWidth > 0.0)) return 0.0;
    const double perStep = kAifGridStep / binWidth;
    if (perStep >= 1.0) return std::trunc(perStep);
    const double m = std::trunc(binWidth / kAifGridStep + 0.5);
    return m < 2.0 ? 1.0 : 1.0 / m;
}

std::int32_t IFCompensator::aifGridPoints(std::int32_t points, double spacing, double gridStep) {
    if (points < 1 || !std::isfinite(spacing) || !std::isfinite(gridStep) || !(gridStep > 0.0)) return 0;
    const double span = (points - 1) * spacing / gridStep;
    if (!std::isfinite(span) || span < 0.0 || span >= kMaxGridPoints) return 0;
    auto g = static_cast<std::int32_t>(span);
    // An odd count gives the grid a middle point for offset zero. 101 points 100 Hz apart span
    // four steps of 2500 Hz, so 4 becomes 5 points; a span of five steps also gives 5.
    if (g % 2 == 0) ++g;
    return g;
}

bool IFCompensator::buildDif(const DspVector &bins) {
    FreqCorrBehavior &c = *difCorrection_;
    const std::int32_t n = bins.points();
    const double x0 = bins.attributes().xStart;
    const double bw = bins.xStep();
    // Resamples only when the curve's version or the bins' start, width or length differ from the
    // last build, or that build is not valid. The stamp is updated after success, so a failed
    // build is tried again.
    if (difStamp_ != difResponse_->plantId() || c.attributes().xStart != x0 || c.xStep() != bw ||
        c.points() != n || !c.correctionValid()) {
        if (c.resampleOnto(n, x0, bw, true, true) != 0) return false;
        difStamp_ = difResponse_->plantId();
    }
    return c.correctionValid();
}

bool IFCompensator::buildAif(std::int32_t b, double gridStep) {
    Band &entry = bands_[b];
    FreqCorrBehavior &c = *entry.correction;
    const FreqResponseVec &r = *entry.response;
    const std::int32_t g = aifGridPoints(r.points(), r.xStep(), gridStep);
    if (g <= 0) return false;
    if (entry.stamp != r.plantId() || c.xStep() != gridStep || c.points() != g || !c.correctionValid()) {
        // Puts the middle point at offset zero: 5 points 5000 Hz apart start at −10000 Hz. The
        // start needs no comparison above because it follows from g and gridStep.
        const double start = -static_cast<double>((g - 1) / 2) * gridStep;
        if (c.resampleOnto(g, start, gridStep, true, true) != 0) return false;
        entry.stamp = r.plantId();
    }
    return c.correctionValid();
}

bool IFCompensator::apply(DspVector &bins, SignalRecord *signals, std::int32_t signalCapacity,
                          std::int32_t pathIndex, bool reversed, double ifOffset) {
    if (!usable() || !difResponse_->planted()) return false;
    bins.clearView();
    const std::int32_t n = bins.points();
    const double bw = bins.xStep();
    if (bins.isComplex() || n <= 0 || !std::isfinite(bins.attributes().xStart) || !std::isfinite(bw) ||
        !(bw > 0.0))
        return false;
    const std::int32_t b = bandFor(pathIndex);
    if (b < 0) return false;

    // Grids: the digital-IF correction on the bins themselves, the analog-IF
    // one on a grid of about 5 kHz centred on the curve's zero offset.
    const double step = aifStepInBins(bw);
    if (!buildDif(bins) || !buildAif(b, step * bw)) return false;

    // Mapping of the bins onto the analog-IF grid, in bins from its first point.
    const FreqCorrBehavior &aif = *bands_[b].correction;
    const std::int32_t d = aif.points();
    const double s = reversed ? -1.0 : 1.0;
    // Position of bin 0 on the grid: the grid's middle, less half the row of bins, plus the
    // offset. With d = 5, step = 2, n = 8 and no offset, q0 is 0 and the ends fall on points 0 and
    // 4; reversed, q0 is 8 and they fall on 4 and 1.
    const double q0 = (d - 1) * step / 2.0 - static_cast<double>(n / 2) * s + ifOffset / bw;
    const double first = std::trunc(q0 / step + 0.5);
    const double last = std::trunc(((n - 1) * s + q0) / step + 0.5);
    // The index runs monotonically over the bins, so testing both ends covers the row. The negated
    // form also catches a NaN offset. The bins then stay uncorrected although the result is true.
    if (!(first >= 0.0 && first <= d - 1 && last >= 0.0 && last <= d - 1)) {
        name_.tracef(tracing::kSteps, "IF offset %.1f Hz maps the bins outside band %d", ifOffset, b);
        return true;
    }

    FreqCorrBehavior &net = *netCorrection_;
    // The sum is built in a separate object because later calls reuse difCorrection_ as long as
    // its stamp and grid match.
    net.assign(*difCorrection_);
    if (net.points() != n) return false;  // no storage for the sum
    double *k = net.data();
    const double *a = aif.data();
    const double base = q0 / step + 0.5;
    const double perBin = s / step;
    for (std::int32_t i = 0; i < n; ++i) {
        // Rounding can only move the ends by one index; the ends were checked.
        const auto j = static_cast<std::int32_t>(std::trunc(base + i * perBin));
        k[i] += a[std::clamp(j, 0, d - 1)];
    }
    (void)FreqCorrBehavior::applyCorrection(net, bins);
    protectSignals(bins, signals, signalCapacity);
    return true;
}

void IFCompensator::protectSignals(DspVector &bins, SignalRecord *signals, std::int32_t signalCapacity) {
    if (signals == nullptr) return;
    FreqCorrBehavior &net = *netCorrection_;
    const std::int32_t n = std::min(bins.points(), net.points());
    const double *k = net.data();
    double *v = bins.data();
    // The correction was applied as dB or as a ratio, by the units of the bins.
    const bool ratio = net.attributes().yUnit != units::kYDbCorrection;
    for (std::int32_t i = 0; i < signalCapacity; ++i) {
        SignalRecord &sig = signals[i];
        // The first record not found ends the list; signalCapacity is only the upper limit.
        if (!sig.found) break;
        const double at = valueAtPeak(k, n, sig);
        sig.valueAtPeak = at;
        const std::int32_t lo = std::max(sig.firstBin, 0);
        const std::int32_t hi = std::min(sig.lastBin, n - 1);
        for (std::int32_t j = lo; j <= hi; ++j) {
            // Exchanges each bin's own correction for that of the peak, which keeps the signal's
            // shape. With k[j] = 1.5 and at = 1.0 a dB bin is raised by 0.5, and a ratio bin is
            // multiplied by 1.5.
            if (ratio) {
                // A peak value of 0, as for a peak bin outside the row, would divide by zero; such
                // bins keep their own correction.
                if (at != 0.0) v[j] *= k[j] / at;
            } else {
                v[j] += k[j] - at;
            }
        }
        SiglockFactory::storeAppliedCorrection(sig, at);
    }
}

}  // namespace specproc
