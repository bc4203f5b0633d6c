// Chunk processing: bins, dwell, signal lock, IF compensation, buckets, trace.
#include "pipeline/chunkproc.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <new>

#include "core/settings.h"

namespace specproc {

ChunkProc::ChunkProc(std::int32_t ifCount, std::int32_t bucketCapacity)
    : slrBuf_(0, false),
      name_("ChunkProc", 0),
      chewBin_(0, false),
      converter_(bucketCapacity),
      scratch_(0, false) {
    try {
        ifComp_ = std::make_unique<IFCompensator>(ifCount);
        if (!ifComp_->usable()) ifComp_.reset();
    } catch (const std::bad_alloc &) {
        ifComp_.reset();
    }
    slrBuf_.setTag("ChP SLRBuf");
    chewBin_.setTag("ChP ChewBin");
    levels_.offset = dbOffset_;
    levels_.floor = dbFloor_;
}

ChunkProc::~ChunkProc() = default;

void ChunkProc::configure(FFTDirective *directive) {
    directive_ = directive;
    if (directive == nullptr) return;
    const std::int32_t averages = directive->averageCount();
    const std::int32_t detector = directive->detector();
    linearBins_ = averages > 1 && directive->averageType() == DwellProcess::kAveragePower;
    const bool holds = detector == detectors::kPeak || detector == detectors::kNegativePeak ||
                       detector == detectors::kNormal;
    // The counts come from the host unchecked: formed wide, then kept in range.
    const std::int64_t held = static_cast<std::int64_t>(directive->acquisitionCount()) - averages + 1;
    const auto holdCount =
        holds ? static_cast<std::int32_t>(std::clamp<std::int64_t>(held, 1, INT32_MAX)) : 1;
    for (DwellProcess *s : {&dwellA_, &dwellB_})
        s->configure(directive->averageType(), averages, detector, holdCount);
    converter_.configure(directive);
    levelsDeferrable_ = !linearBins_ && converter_.takesLinear() && levels_.usable();
    DspVector &window = directive->windowVector();
    if (window.points() > 0 && directive->acquisitionLength() > 0) {
        siglock_.configure(&window,
                           static_cast<double>(directive->fftLength()) / directive->acquisitionLength(), 0);
    }
    siglock_.setWindowSidelobe(directive->windowSidelobe());
    if (directive->signalLockOn()) {
        slrBuf_.resize(kSiglockValues);
        siglock_.reserveBins(directive->binsKept());
    }
    name_.tracef(tracing::kSettings, "%d averages (scale %d), hold over %d, detector %d%s", averages,
                 directive->averageType(), holdCount, detector, linearBins_ ? ", linear bins" : "");
}

void ChunkProc::resetSweep() {
    lastStepA_ = lastStepB_ = -1;
    converter_.reset();
    dwellA_.resetSweep();
    dwellB_.resetSweep();
    slrBuf_.reset();
    stepPeakStep_[0] = stepPeakStep_[1] = -1;
}

void ChunkProc::processChunk(AcqChunk &chunk, ProgressVector &trace) {
    if (directive_ == nullptr) return;
    const bool inverted = chunk.header().sidebandInverted != 0;
    makeBins(chunk.samplesA(), inverted);
    processAcquisition(Which::A, chunk, trace);
    if (chunk.header().hasSecond != 0) {
        makeBins(chunk.samplesB(), inverted);
        processAcquisition(Which::B, chunk, trace);
    }
}

void ChunkProc::toDb(DspVector &v) const {
    (void)v.toDb(10.0, 10.0, dbOffset_, dbFloor_);
    v.attributes().yUnit = units::kYDb;
}

bool ChunkProc::defersLevels() const {
    const FFTDirective *d = directive_;
    return levelsDeferrable_ && d != nullptr && !d->signalLockOn() && !d->signalLockB() &&
           !d->signalLockC() && !d->ifCompensationActive() && !dwellA_.dwells() && !dwellB_.dwells();
}

void ChunkProc::levelRecord(ConvChunk &record) {
    const int i = recordIndex(record);
    if (!recordLinear_[i]) return;
    recordLinear_[i] = false;
    BuckInterp::toLevels(record.binVec, levels_);
}

DspVector &ChunkProc::chewBin() {
    if (chewLinear_) {
        chewLinear_ = false;
        BuckInterp::toLevels(chewBin_, levels_);
    }
    return chewBin_;
}

BuckInterp &ChunkProc::converter() {
    for (int i = 0; i < 3; ++i) levelRecord(converter_.record(i));
    return converter_;
}

ConvChunk &ChunkProc::lastRecord() {
    ConvChunk &r = converter_.previousRecord();
    levelRecord(r);
    return r;
}

void ChunkProc::binsToLevels() {
    const bool db = !linearBins_ && !chewLinear_;
    chewBin_.powerLevels(db, dbOffset_, dbFloor_);
    chewBin_.attributes().yUnit = db ? units::kYDb : units::kYLinearPower;
}

double ChunkProc::peakPower(const DspVector &spectrum) {
    const std::int32_t n = spectrum.points();
    const double *d = spectrum.data();
    if (d == nullptr || n <= 0) return 0.0;
    double peak = 0.0;
    if (spectrum.isComplex()) {
        for (std::int32_t i = 0; i < n; ++i)
            peak = std::max(peak, d[2 * i] * d[2 * i] + d[2 * i + 1] * d[2 * i + 1]);
    } else {
        for (std::int32_t i = 0; i < n; ++i) peak = std::max(peak, d[i] * d[i]);
    }
    const double gain = spectrum.attributes().yScale * spectrum.attributes().yScale;
    return gain == 0.0 || gain == 1.0 ? peak : peak / gain;
}

void ChunkProc::makeBins(DspVector &samples, bool inverted) {
    if (directive_ == nullptr) return;
    samples.clearView();
    const bool cplx = samples.isComplex();
    if (cplx && inverted) samples.conjugate();
    if (!cplx && samples.points() < 100) samples.subtractConstant(samples.mean());
    (void)directive_->windowAndTransform(samples);

    const std::int32_t n = directive_->fftLength();
    const std::int32_t k = directive_->binsKept();
    chewLinear_ = levelsDeferrable_ && defersLevels();
    // Tones outside the kept bins leak into them as well.
    if (directive_->signalLockOn()) transformPeak_ = peakPower(samples);
    chewBin_.clearView();
    if (cplx && samples.points() == n && k > 0 && k <= n) {
        // The centred bins of the half-swapped spectrum, read straight from
        // the unswapped one (element j of the swapped spectrum is element
        // (j + ceil(n/2)) mod n) instead of rotating all n bins first, and
        // turned into levels on the way.
        // Unsigned halves, and the sum lies in [0, n] for 0 < k <= n: shifts
        // and one compare instead of divisions.
        const auto un = static_cast<std::uint32_t>(n);
        const std::uint32_t centred = un / 2 - static_cast<std::uint32_t>(k) / 2 + (un + 1) / 2;
        const auto start = static_cast<std::int32_t>(centred >= un ? centred - un : centred);
        const bool db = !linearBins_ && !chewLinear_;
        chewBin_.powerLevelsOf(samples, start, k, db, dbOffset_, dbFloor_);
        chewBin_.attributes().yUnit = db ? units::kYDb : units::kYLinearPower;
    } else {
        if (cplx) samples.swapHalves();
        std::int32_t first = n / 2 - k / 2;
        if (!cplx) first = (inverted ? 3 * n / 4 : n / 4) - k / 2;
        samples.select(first, k, 0);
        chewBin_.assign(samples);
        binsToLevels();
    }

    AxisAttributes &a = chewBin_.attributes();
    a.xStart = -static_cast<double>(chewBin_.points() / 2) * a.xStep;
}

bool ChunkProc::dwell(DwellProcess &s, std::int32_t step, ConvChunk &current) {
    if (step != s.lastStep) s.restartStep(step);
    DspVector &destination = s.holdCount < 2 ? current.binVec : scratch_;
    bool averaged = false;
    bool unfinished = false;
    if (s.avgCount >= 2) {
        averaged = s.average(chewBin_, destination, current.exBinVec);
        unfinished = !averaged;
    }
    DspVector &carried = s.avgCount >= 2 ? destination : chewBin_;
    if (!unfinished && carried.attributes().yUnit == units::kYLinearPower) toDb(carried);
    if (s.holdCount < 2) return averaged;
    return !unfinished && s.hold(carried, current.binVec, current.exBinVec);
}

void ChunkProc::processAcquisition(Which which, AcqChunk &chunk, ProgressVector &trace) {
    const bool isA = which == Which::A;
    DwellProcess &s = isA ? dwellA_ : dwellB_;
    const std::int32_t step = isA ? chunk.stepIndexA() : chunk.stepIndexB();
    const double frequency = isA ? chunk.frequencyA() : chunk.frequencyB();
    ConvChunk &previous = converter_.previousRecord();
    ConvChunk &current = converter_.currentRecord();
    (isA ? lastStepA_ : lastStepB_) = step;

    bool finished = true;
    bool &currentLinear = recordLinear_[recordIndex(current)];
    if (s.dwells()) {
        (void)chewBin();  // the dwell stage works on levels
        currentLinear = false;
        finished = dwell(s, step, current);
    } else {
        // The bins change hands: makeBins rewrites chewBin_ in full for the next acquisition.
        current.binVec.exchangeContents(chewBin_);
        current.exBinVec.setSize(0, false, false);
        // The linear marks change hands with the bins.
        const bool moved = chewLinear_;
        chewLinear_ = currentLinear;
        currentLinear = moved;
    }
    const int stage = isA ? 0 : 1;
    if (step != stepPeakStep_[stage]) stepPeak_[stage] = 0.0;
    stepPeak_[stage] = std::max(stepPeak_[stage], transformPeak_);
    stepPeakStep_[stage] = step;
    if (!finished) return;

    ConvChunk &record = converter_.beginChunk(frequency);
    // Levels after all when something besides the peak kernel reads the bins.
    if (currentLinear && !defersLevels()) levelRecord(record);
    // Only the signal search reads the transform's peak; skip its logarithm otherwise.
    if (directive_->signalLockOn()) {
        const double peak = stepPeak_[stage];
        record.transformPeak = record.binVec.attributes().yUnit == units::kYDb
                                   ? 10.0 * std::log10(std::max(peak, dbFloor_)) + dbOffset_
                                   : peak;
    }
    const bool traced = tracing::enabled(tracing::kSteps);
    if (traced && record.chunkNumber != step)
        name_.tracef(tracing::kSteps, "chunk %d finished for step %d", record.chunkNumber, step);

    if (directive_->signalLockOn() && converter_.searchSignals(record, siglock_, &previous)) {
        // The search leaves a linear lobe ratio where the applied correction
        // belongs; until IF compensation applies one, none is applied, so the
        // redraw and the edge merge draw the signal at its measured level.
        for (std::int32_t i = 0; i < record.signalCount; ++i)
            SiglockFactory::storeAppliedCorrection(record.signals[i], 0.0);
        converter_.exportSignals(record, slrBuf_);
        if (directive_->signalLockC()) converter_.markEdgeSignals(record);
    }

    if (directive_->ifCompensationActive()) {
        const AcqHeader &h = chunk.header();
        const bool applied =
            ifComp_ != nullptr &&
            ifComp_->apply(record.binVec, record.signals, ConvChunk::kSignalRecords, h.ifPathIndex,
                           h.ifCurveReversed != 0, isA ? h.ifOffsetA : h.ifOffsetB);
        if (!applied) directive_->setCompensationMissing(true);
    }

    converter_.convert(record, currentLinear ? &levels_ : nullptr);
    if (currentLinear && record.binVec.attributes().yUnit != units::kYLinearPower)
        currentLinear = false;  // levelled there
    if (directive_->signalLockB()) converter_.redrawSignals(record);
    if (directive_->signalLockC()) converter_.mergeEdges(previous, record);

    // The previous record could still be amended by this one's edge merge;
    // only now are its buckets final. At the end of the sweep nothing follows.
    if (previous.bucketCount() > 0) (void)trace.appendAll(previous.buckVec);
    if (converter_.sweepDone() && record.bucketCount() > 0) (void)trace.appendAll(record.buckVec);
    // (The variadic call costs more than the check even when nothing prints.)
    if (traced)
        name_.tracef(tracing::kSteps, "step %d: %d buckets from %d, trace %d", step, record.bucketCount(),
                     record.firstBucket, trace.written());
}

std::int32_t ChunkProc::remainingAtStep(std::int32_t step) const {
    const DwellProcess &s = dwellA_;
    if (s.avgCount <= 1 && s.holdCount <= 1) return step == lastStepA_ ? 0 : 1;
    const std::int32_t last = s.lastStep;
    if (step < last) return 0;
    // Wide sums: hold and average counts may each come close to INT32_MAX.
    const auto saturated = [](std::int64_t v) {
        return static_cast<std::int32_t>(std::min<std::int64_t>(v, INT32_MAX));
    };
    if (step > last) return saturated(static_cast<std::int64_t>(s.holdCount) + s.avgCount - 1);
    const std::int32_t a = s.avgCount - s.averager().count();
    const std::int32_t h = std::max(s.holdCount - s.holdCounter, 0);  // a repeated step may hold more
    if (s.holdCount > 1)
        return (s.avgCount <= 1 || a == 0) ? h : saturated(static_cast<std::int64_t>(h) + a - 1);
    return s.avgCount > 1 ? a : 0;
}

int ChunkProc::plantDif(std::int32_t version, const double *values, std::int32_t count, double spacing) {
    return ifComp_ != nullptr ? ifComp_->plantDif(version, values, count, spacing) : -1;
}

int ChunkProc::plantAif(std::int32_t version, std::int32_t band, std::int32_t path, const double *values,
                        std::int32_t count, double spacing) {
    return ifComp_ != nullptr ? ifComp_->plantAif(version, band, path, values, count, spacing) : -1;
}

}  // namespace specproc
