// Bucket geometry, record conversion and the record-level signal lock.
#include "pipeline/buckinterp.h"

#include <algorithm>
#include <cmath>
#include <new>

#include "core/settings.h"

namespace specproc {

namespace {

// Turns each step's spectrum bins into the trace buckets that step owns, then finds signals in the
// bins and redraws them on the trace. The configure call publishes the shared geometry, reset
// starts a sweep, and beginChunk rotates through three records. Conversion hands out buckets
// consecutively through lastBucket_, so records must be converted once each and in step order. The
// signals found by searchSignals feed edge marking, skirt merging and redrawing, while carry_,
// filled_ and carriedLevel_ take unfinished state from one record to the next.
BucketGeometry g_geometry;

bool finitePositive(double x) { return std::isfinite(x) && x > 0.0; }

// floor/ceil of a bucket or bin coordinate as an index, kept countable.
std::int64_t floorIndex(double x) {
    // The clamp keeps a huge coordinate within what a 64-bit integer can hold, since converting a
    // larger double would be undefined.
    return static_cast<std::int64_t>(kernels::floorOf(std::clamp(x, -1e15, 1e15)));
}
std::int64_t ceilIndex(double x) {
    return static_cast<std::int64_t>(kernels::ceilOf(std::clamp(x, -1e15, 1e15)));
}

}  // namespace

const BucketGeometry &bucketGeometry() { return g_geometry; }

BuckInterp::BuckInterp(std::int32_t bucketCapacity)
    : name_("BuckInterp", 0),
      records_{ConvChunk(bucketCapacity), ConvChunk(bucketCapacity), ConvChunk(bucketCapacity)} {
    carry_.reset();
}

BuckInterp::~BuckInterp() {
    // Cleared only while the shared geometry still comes from this object's directive, so
    // destroying an old instance does not wipe what another one has configured since.
    if (g_geometry.directive == directive_) g_geometry = BucketGeometry{};
}

void BuckInterp::configure(FFTDirective *directive) {
    directive_ = directive;
    BucketGeometry g;
    g.directive = directive;
    if (directive != nullptr) {
        g.binWidth = directive->binWidth();
        g.bucketSpacing = directive->bucketSpacing();
        g.stepSize = directive->stepSize();
        g.totalSpan = directive->totalSpan();
        g.steps = directive->steps();
        g.points = directive->points();
        g.binsPerBucket = g.bucketSpacing / g.binWidth;
        g.overlap = g.stepSize / g.totalSpan * g.steps;
        g.bucketsPerStep = (g.stepSize / g.totalSpan * g.steps) / g.steps * g.points;
        // The steps together cover more than the span, and half of the excess lies left of bucket
        // 0. Six steps of 1 MHz over 5 MHz give an overlap of 1.2; with 500 points at 10 kHz
        // spacing that is 100 buckets per step and an edge offset of 50 buckets.
        g.edgeOffset = (g.overlap - 1.0) * g.totalSpan * 0.5 / g.bucketSpacing;
        // Tested after the divisions on purpose: a zero width or span shows up as an infinite or
        // undefined quotient, which the finite checks reject.
        g.usable = finitePositive(g.binWidth) && finitePositive(g.bucketSpacing) &&
                   finitePositive(g.stepSize) && finitePositive(g.totalSpan) && g.steps > 0 && g.points > 0 &&
                   finitePositive(g.binsPerBucket) && finitePositive(g.bucketsPerStep) &&
                   std::isfinite(g.edgeOffset);
    }
    g_geometry = g;
    binsPerBucket_ = g.binsPerBucket;
    bucketsPerStep_ = g.bucketsPerStep;
    const std::size_t flags = g.points > 0 ? static_cast<std::size_t>(g.points) + 2 : 0;
    // Reallocated only when the point count changes. Marks of an equally sized earlier sweep
    // survive this call and are cleared by reset.
    if (filled_.size() != flags) {
        try {
            filled_.assign(flags, 0);
        } catch (const std::bad_alloc &) {
            filled_.clear();  // redraw then marks nothing
        }
    }
    name_.tracef(tracing::kSettings,
                 "%.4f bins per bucket, %.4f buckets per step, edge offset %.4f buckets%s", g.binsPerBucket,
                 g.bucketsPerStep, g.edgeOffset, g.usable ? "" : " (unusable)");
}

void BuckInterp::reset() {
    chunkCounter_ = 0;
    current_ = 0;
    previous_ = 2;
    lastBucket_ = -1;
    for (ConvChunk &r : records_) r.start(0, 0.0);
    carry_.reset();
    levelCarried_ = 0;
    carriedLevel_ = 0.0;
    std::fill(filled_.begin(), filled_.end(), std::uint8_t{0});
}

ConvChunk &BuckInterp::beginChunk(double centreFrequency) {
    // The record is fetched before the indices advance, so previous_ ends up holding the index
    // that was current on entry. The index runs 0, 1, 2, 0, and chunk numbers start at 1 after a
    // reset.
    ConvChunk &r = currentRecord();
    ++chunkCounter_;
    previous_ = current_;
    current_ = current_ == 2 ? 0 : current_ + 1;
    r.start(chunkCounter_, centreFrequency);
    return r;
}

double BuckInterp::binOf(const ConvChunk &r, double x) const {
    // Inverse of bucketOf. With 4 bins per bucket, chunk centre 50 and centre bin 200, bucket 52
    // maps to bin 208, and bin 208 maps back to bucket 52. Both need a usable geometry.
    return (x - geometry().chunkCentre(r.chunkNumber)) * geometry().binsPerBucket + r.centreBin();
}

double BuckInterp::bucketOf(const ConvChunk &r, double bin) const {
    return (bin - r.centreBin()) / geometry().binsPerBucket + geometry().chunkCentre(r.chunkNumber);
}

double BuckInterp::fftRatio() const {
    if (directive_ == nullptr || directive_->acquisitionLength() <= 0) return 1.0;
    // A transform of 4096 points over 1024 acquired samples gives 4: neighbouring bins are then a
    // quarter of an unpadded bin apart.
    return static_cast<double>(directive_->fftLength()) / directive_->acquisitionLength();
}

double BuckInterp::windowSample(std::int32_t t) const {
    if (directive_ == nullptr) return 0.0;
    DspVector &w = directive_->windowVector();
    if (w.isComplex() || w.points() <= 0) return 0.0;
    return w.data()[std::clamp<std::int32_t>(t, 0, w.points() - 1)];
}

bool BuckInterp::filled(std::int32_t bucket) const { return marked(bucket); }

void BuckInterp::mark(std::int32_t bucket) {
    // The size check also covers the empty vector left by a failed allocation: marks are then
    // dropped and marked() answers false.
    if (bucket >= 0 && static_cast<std::size_t>(bucket) < filled_.size()) filled_[bucket] = 1;
}

bool BuckInterp::marked(std::int32_t bucket) const {
    return bucket >= 0 && static_cast<std::size_t>(bucket) < filled_.size() && filled_[bucket] != 0;
}

// ---------------------------------------------------------------- conversion

bool BuckInterp::takesLinear() const {
    // Written as a negated comparison so that an undefined spacing is refused too.
    if (directive_ == nullptr || !geometry().usable || !(geometry().binsPerBucket >= kLinearPeakSpacing))
        return false;
    const std::int32_t det = directive_->detector();
    return det == detectors::kPeak || det == detectors::kNegativePeak;
}

void BuckInterp::toLevels(DspVector &bins, const kernels::LinearLevels &linear) {
    linear.levelSpan(bins.data(), 0, bins.isComplex() ? 0 : bins.points());
    bins.attributes().yUnit = units::kYDb;
}

void BuckInterp::convert(ConvChunk &record, const kernels::LinearLevels *linear) {
    // Linear bins are kept only where takesLinear allows it. Otherwise they become levels here and
    // the pointer is dropped, so the code below does not treat them as linear a second time.
    if (linear != nullptr && !(takesLinear() && linear->usable())) {
        toLevels(record.binVec, *linear);
        linear = nullptr;
    }
    const BucketGeometry &g = geometry();
    const std::int32_t m = g.points;
    const std::int32_t firstBucket = lastBucket_ + 1;
    record.firstBucket = firstBucket;
    const std::int32_t bins = record.binCount();
    const std::int32_t centre = record.centreBin();
    if (directive_ == nullptr || m <= 0) {
        record.buckVec.resize(0);
        return;
    }
    if (!g.usable) {
        // No bucket grid: the last chunk shows the centre bin everywhere left.
        const std::int32_t count = chunkCounter_ >= g.steps ? std::max(0, m - firstBucket) : 0;
        record.buckVec.resize(count);
        if (record.bucketCount() == count && bins > 0) record.buckVec.fill(record.binVec.data()[centre]);
        lastBucket_ += count;
        return;
    }

    // Bucket assignment.
    const double rightEdge = record.chunkNumber * g.bucketsPerStep - 0.5 - g.edgeOffset;
    std::int64_t lastOwned = m - 1, lastTouched = m - 1;
    // The last step skips the edge calculation and owns all remaining buckets, so rounding cannot
    // leave the trace short.
    if (chunkCounter_ < g.steps) {
        lastOwned = floorIndex(rightEdge - 0.5);
        lastTouched = floorIndex(rightEdge + 0.5);
    }
    if (lastOwned >= m || lastTouched >= m) lastOwned = lastTouched = m - 1;
    const auto count = static_cast<std::int32_t>(std::max<std::int64_t>(0, lastOwned - lastBucket_));
    // True when the step's bins reach into a bucket that the next step will own. In the example
    // above, 50 owned buckets are fewer than the 51 touched. On the last step both counts agree
    // and nothing straddles.
    const bool straddle = count < lastTouched - firstBucket + 1;
    record.buckVec.resize(count);
    // Advanced before the size check below, so a record that failed to get its storage does not
    // shift the buckets of later steps.
    lastBucket_ += count;
    if (record.bucketCount() != count || bins <= 0) return;

    const double u = g.binsPerBucket;
    const double half = g.halfStepBins();
    const double ck = g.chunkCentre(record.chunkNumber);
    const bool hasExtra = !record.exBinVec.isComplex() && record.exBinVec.points() > 0;
    // Every field at once: default members first and assigned after cost a second store each.
    const kernels::KernelInput in{.bins = record.binVec.data(),
                                  .binCount = bins,
                                  .buckets = record.buckVec.data(),
                                  .bucketCount = count,
                                  .extra = hasExtra ? record.exBinVec.data() : nullptr,
                                  .extraCount = hasExtra ? record.exBinVec.points() : 0,
                                  .spacing = u,
                                  .firstCentre = (firstBucket - ck) * u + centre,
                                  .leftBound = centre - half,
                                  .rightBound = centre + half,
                                  .straddle = straddle,
                                  .firstOdd = (firstBucket & 1) != 0,
                                  .carry = &carry_,
                                  .linear = linear};

    auto refine = [&](bool dips) {
        if (!(u > 0.0)) return;
        // Corrects the interpolated buckets with the step's own bins, so it has to run after
        // cubicKernel. The bounds round inwards: centre 200 with a half width of 50.5 gives bins
        // 150 to 250.
        kernels::refinePeaks(in.bins, bins, in.buckets, count,
                             static_cast<std::int32_t>(ceilIndex(centre - half)),
                             static_cast<std::int32_t>(floorIndex(centre + half)), u, centre,
                             ck - firstBucket, dips, &carry_, straddle);
    };
    switch (directive_->detector()) {
        case detectors::kSample:
            if (g.bucketsPerStep >= 1.0) {
                kernels::cubicKernel(in);
            } else if (count > 0) {
                // A step narrower than one bucket has nothing to interpolate between buckets, so
                // the first bin at or after its left bound stands for the whole bucket.
                const auto j = std::clamp<std::int64_t>(ceilIndex(centre - half), 0, bins - 1);
                in.buckets[0] = in.bins[j];
            }
            break;
        case detectors::kAverage:
            // With one bin or fewer per bucket there is nothing to average, so the trace is
            // interpolated instead.
            if (u > 1.0) {
                const std::int32_t scale = directive_->averageType();
                kernels::averageKernel(in, scale);
                // The kernel leaves the bins linear: say so.
                if (scale == 1) record.binVec.attributes().yUnit = units::kYLinearPower;
                if (scale == 2) record.binVec.attributes().yUnit = units::kYLinearVoltage;
            } else {
                kernels::cubicKernel(in);
            }
            break;
        case detectors::kNormal:
            // Two bins per bucket take the normal kernel only with extra bins; without them the
            // trace is interpolated and its peaks refined. At half a bin per bucket, extra bins
            // select the interpolating variant.
            if (u > 3.0 || (u > 1.0 && hasExtra)) {
                kernels::normalKernel(in);
            } else if (!hasExtra) {
                kernels::cubicKernel(in);
                refine(false);
            } else {
                kernels::normalInterpolationKernel(in);
            }
            break;
        case detectors::kPeak:
        case detectors::kNegativePeak: {
            const bool dips = directive_->detector() == detectors::kNegativePeak;
            // Exactly 3 bins per bucket still interpolates and then refines, towards dips for
            // negative peak and towards peaks otherwise.
            if (u > 3.0) {
                kernels::peakKernel(in, !dips);
            } else {
                kernels::cubicKernel(in);
                refine(dips);
            }
            break;
        }
        default:
            break;  // unknown detectors convert nothing
    }
}

// ---------------------------------------------------------------- signal lock

bool BuckInterp::searchSignals(ConvChunk &record, SiglockFactory &engine, const ConvChunk *previous) {
    const std::int32_t bins = record.binCount();
    if (bins <= 0 || !geometry().usable) return false;
    // The region is widened on both sides so that a tone on the boundary is not missed by both
    // neighbours; alreadyHeld then removes the ones found twice.
    const double lo = regionStart(record) - kBoundarySlack, hi = regionEnd(record) + kBoundarySlack;
    auto start = static_cast<std::int32_t>(std::clamp<std::int64_t>(floorIndex(lo), 0, bins - 1));
    const auto end = static_cast<std::int32_t>(std::clamp<std::int64_t>(ceilIndex(hi), 0, bins - 1));
    const SearchLimits limits = engine.limitsFor(record.binVec, record.transformPeak);
    const double bw = geometry().binWidth;
    // A find near the left boundary that the neighbour step already reported.
    auto alreadyHeld = [&](const SignalRecord &s) {
        // Since lo already lies one slack left of the region, this limits the comparison to finds
        // within one slack of its start. Positions are compared as frequencies because bin numbers
        // of different steps do not correspond.
        if (previous == nullptr || s.position() > lo + 2.0 * kBoundarySlack) return false;
        const double f = frequencyOf(record, s.position());
        for (std::int32_t i = 0; i < previous->signalCount; ++i)
            if (std::fabs(frequencyOf(*previous, previous->signals[i].position()) - f) <= kSameTone * bw)
                return true;
        return false;
    };
    while (record.signalCount < ConvChunk::kMaxSignals && start <= end) {
        // The search writes straight into the next free slot, which counts only once signalCount
        // is raised. Rejected finds are therefore cleared before the slot is reused.
        SignalRecord &s = record.signals[record.signalCount];
        if (!engine.find(s, start, end, record.binVec, true, limits)) break;
        const double p = s.position();
        if (p > hi) {
            s.clear();
            break;
        }
        // Continues past both the signal's last bin and its peak, whichever is further right, so
        // the same signal is not picked up again.
        start = std::max(s.lastBin, s.peakBin) + 1;
        if (p < lo || alreadyHeld(s)) {
            // Belongs to the neighbour's region; the rest of this one is still searched.
            s.clear();
            continue;
        }
        ++record.signalCount;
    }
    return record.signalCount > 0;
}

void BuckInterp::exportSignals(const ConvChunk &record, ProgressVector &buffer) const {
    const std::int32_t capacity = buffer.count();
    for (std::int32_t i = 0; i < record.signalCount; ++i) {
        // Only whole pairs of position and frequency are written: with room for 5 values and 2
        // already there, one more pair fits and the next ends the export.
        if (buffer.written() + 2 > capacity) return;
        const double p = record.signals[i].position();
        (void)buffer.append(p);
        (void)buffer.append(frequencyOf(record, p));
    }
}

void BuckInterp::markEdgeSignals(ConvChunk &record) {
    if (record.signalCount <= 0 || directive_ == nullptr) return;
    const double r = fftRatio();
    const double lo = regionStart(record), hi = regionEnd(record);
    auto lobeReaches = [&](double offsetBins) {
        // The window vector is read at 64 entries per unpadded bin: an offset of 2 bins at a ratio
        // of 4 gives entry 32.
        const double t = std::floor(offsetBins / r * 64.0);
        if (!(t >= 0.0 && t <= kWindowLast)) return false;
        const double w = windowSample(static_cast<std::int32_t>(t));
        return w > 0.0 && 10.0 * std::log10(w) >= kSkirtFloor;
    };
    // A signal taken from the slack left of the region counts as distance 0. The left edge also
    // needs a resolution bandwidth of at least half a bucket spacing, a condition the right edge
    // does not have.
    const double first = std::max(0.0, record.signals[0].position() - lo);
    if (first <= kEdgeReach && directive_->rbw() >= geometry().bucketSpacing / 2 && lobeReaches(first + 1.0))
        record.leftEdgeSignal = 1;
    // A signal taken just beyond the region's end (boundary slack) lies on the edge.
    const double last = std::max(0.0, hi - record.signals[record.signalCount - 1].position());
    if (last <= kEdgeReach && lobeReaches(last)) record.rightEdgeSignal = 1;
}

void BuckInterp::walkSkirt(ConvChunk &target, const ConvChunk &source, const SignalRecord &signal,
                           bool rightwards) {
    const std::int32_t n = target.bucketCount();
    double *b = target.buckVec.data();
    const double xs = bucketOf(source, signal.position());
    const double level = SiglockFactory::effectiveLevel(signal);
    const double r = fftRatio();
    const double u = geometry().binsPerBucket;
    const std::int32_t det = directive_->detector();
    // The bucket point nearest the signal for peak-like detectors, the far one for dips.
    double offset = 0.0;
    if (det == detectors::kNegativePeak)
        offset = rightwards ? 0.5 : -0.5;
    else if (det != detectors::kSample && det != detectors::kAverage)
        offset = rightwards ? -0.5 : 0.5;
    for (std::int32_t step = 0; step < n; ++step) {
        // Walks away from the shared edge: from bucket 0 upwards in the later step, or from the
        // last bucket downwards in the earlier one.
        const std::int32_t j = rightwards ? step : n - 1 - step;
        const double d = (target.firstBucket + j + offset - xs) * u;
        // At a ratio of 4, a distance of 2 bins reads entry 48 going right, where one bin is added
        // first, and entry 32 going left.
        double t = rightwards ? std::ceil((d + 1.0) * 64.0 / r) : std::fabs(std::ceil(d * 64.0 / r));
        t = std::clamp(t, 0.0, static_cast<double>(kWindowLast));
        const double w = windowSample(static_cast<std::int32_t>(t));
        const double skirtDb = w > 0.0 ? 10.0 * std::log10(w) : -HUGE_VAL;
        const double skirt = skirtDb + level;
        // The first bucket already above the skirt ends the walk, as does a skirt down at the
        // floor, so buckets further out stay as converted. A window value of 0 gives minus
        // infinity and also stops here.
        if (!(skirt >= b[j] && skirtDb > kSkirtFloor)) break;
        b[j] = skirt;
        // Beyond the last entry the clamp would repeat the same value for every further bucket.
        if (t >= kWindowLast) break;
    }
}

void BuckInterp::mergeEdges(ConvChunk &previous, ConvChunk &current) {
    if (directive_ == nullptr || !(geometry().bucketsPerStep >= 2.0) || !geometry().usable) return;
    // Both records must already be converted, since the skirts are drawn into their buckets. The
    // earlier step's last signal spills right, and the later step's first signal spills left.
    if (previous.rightEdgeSignal != 0 && previous.signalCount > 0 && current.bucketCount() > 0)
        walkSkirt(current, previous, previous.signals[previous.signalCount - 1], true);
    if (current.leftEdgeSignal != 0 && current.signalCount > 0 && previous.bucketCount() > 0)
        walkSkirt(previous, current, current.signals[0], false);
}

void BuckInterp::drawPeak(ConvChunk &r, std::int32_t c, double level) {
    const std::int32_t n = r.bucketCount();
    if (c < 0) return;  // left of the record: its bucket is settled
    if (c >= n) {
        // The bucket belongs to the next record, so the level waits for redrawSignals there. Of
        // several such signals the strongest is kept.
        carriedLevel_ = levelCarried_ != 0 ? std::max(carriedLevel_, level) : level;
        levelCarried_ = 1;
        return;
    }
    double &bucket = r.buckVec.data()[c];
    const std::int32_t index = r.firstBucket + c;
    // The first signal in a bucket may lower it by less than 1 dB, later ones can only raise it.
    // With the bucket at -20, a first level of -20.5 replaces it, and a second of -20.8 is then
    // ignored.
    const double threshold = marked(index) ? bucket : bucket - 1.0;
    if (level > threshold) bucket = level;
    mark(index);
}

void BuckInterp::redrawSignals(ConvChunk &record) {
    if (directive_ == nullptr || !geometry().usable) return;
    const std::int32_t n = record.bucketCount();
    double *b = record.buckVec.data();
    // A record without buckets leaves the level waiting. Marking the bucket first means signals
    // drawn below can only raise it.
    if (levelCarried_ != 0 && n > 0) {
        levelCarried_ = 0;
        mark(record.firstBucket);
        if (carriedLevel_ > b[0]) b[0] = carriedLevel_;
    }
    const std::int32_t det = directive_->detector();
    const bool wideNormal =
        det == detectors::kNormal && directive_->rbw() >= 0.355 * geometry().bucketSpacing;
    const std::int32_t bins = record.binCount();
    const double *v = record.binVec.data();
    for (std::int32_t s = 0; s < record.signalCount; ++s) {
        const SignalRecord &sig = record.signals[s];
        const double p = sig.position();
        const double level = SiglockFactory::effectiveLevel(sig);
        // The offsets keep both bins at least 0.1 away from the signal, so the parabola never
        // divides by zero. Position 100.4 uses bins 100 and 101; position 100.0 uses 99 and 101.
        const std::int64_t j1 = floorIndex(p - 0.1), j2 = floorIndex(p + 1.1);
        if (j1 < 0 || j2 >= bins) continue;
        const double x1 = bucketOf(record, static_cast<double>(j1)) - record.firstBucket;
        const double xp = bucketOf(record, p) - record.firstBucket;
        const double x2 = bucketOf(record, static_cast<double>(j2)) - record.firstBucket;
        const double y1 = v[j1], y2 = v[j2];
        // The parabola through the two bins and the signal's level.
        auto parabola = [&](double x) {
            return y1 * (x - xp) * (x - x2) / ((x1 - xp) * (x1 - x2)) +
                   level * (x - x1) * (x - x2) / ((xp - x1) * (xp - x2)) +
                   y2 * (x - x1) * (x - xp) / ((x2 - x1) * (x2 - xp));
        };
        // The upper limit is n, not n - 1, so a start beyond the record leaves its loop empty.
        auto clampIndex = [n](std::int64_t c) { return std::clamp<std::int64_t>(c, 0, n); };
        if (det == detectors::kPeak || wideNormal) {
            // Each flank bucket takes the curve at its end nearest the signal. For xp = 10.2 the
            // left flank stops at bucket 9, the right one starts at 11, and drawPeak sets bucket
            // 10.
            for (std::int64_t c = clampIndex(ceilIndex(x1)); c <= floorIndex(xp - 0.5) && c < n; ++c)
                b[c] = parabola(c + 0.5);
            for (std::int64_t c = clampIndex(floorIndex(xp + 1.5)); c <= x2 && c < n; ++c)
                b[c] = parabola(c - 0.5);
            drawPeak(record, static_cast<std::int32_t>(std::clamp<std::int64_t>(floorIndex(xp + 0.5), -1, n)),
                     level);
        } else if (det == detectors::kSample) {
            for (std::int64_t c = clampIndex(floorIndex(x1)); c <= ceilIndex(x2) && c < n; ++c)
                b[c] = parabola(c);
        } else if (det == detectors::kNormal) {
            // Evenness is judged on the whole trace, not within the record: with firstBucket 101
            // and xp 4.2, the signal at 105.2 goes to bucket 106, which is index 5 here.
            const std::int64_t even =
                floorIndex((record.firstBucket + xp + 1.5) * 0.5) * 2 - record.firstBucket;
            drawPeak(record, static_cast<std::int32_t>(std::clamp<std::int64_t>(even, -1, n)), level);
        }
        // Negative peak and average draw nothing.
    }
}

}  // namespace specproc
