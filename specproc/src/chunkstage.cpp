// The single-pass chunk processor.
#include "chunkstage.h"

#include <memory>
#include <new>

#include "acqchunk.h"
#include "convchunk.h"
#include "domain.h"
#include "fftdirective.h"

namespace specproc {

// Returns an empty pointer when the object's own storage cannot be had, so callers must test it.
// The band count is unused because this stage applies no IF response.
std::unique_ptr<ChunkProcessing> makeChunkProcessor(std::int32_t /*ifCount*/, std::int32_t bucketCapacity) {
    return std::unique_ptr<ChunkProcessing>(new (std::nothrow) PlainChunkStage(bucketCapacity));
}

PlainChunkStage::PlainChunkStage(std::int32_t bucketCapacity)
    : slrBuf_(0, false), name_("ChunkProc", 0), chewBin_(0, false), converter_(bucketCapacity) {
    slrBuf_.setTag("ChP SLRBuf");
    chewBin_.setTag("ChP ChewBin");
}

PlainChunkStage::~PlainChunkStage() = default;

void PlainChunkStage::configure(FFTDirective *directive) {
    directive_ = directive;
    if (directive == nullptr) return;
    converter_.configure(directive);
    // A zero acquisition length would divide by zero below. The ratio is the zero-padding factor:
    // a 4096-point FFT over 1024 samples gives 4.
    if (directive->windowVector().points() > 0 && directive->acquisitionLength() > 0) {
        siglock_.configure(&directive->windowVector(),
                           static_cast<double>(directive->fftLength()) / directive->acquisitionLength(), 0);
    }
    if (directive->signalLockOn()) slrBuf_.resize(kSiglockValues);
}

void PlainChunkStage::resetSweep() {
    // No real step has index -1, so every step counts as unfinished again.
    lastStepA_ = -1;
    converter_.reset();
    slrBuf_.reset();
}

// One acquisition completes a step, so the answer is 1 until that step is the one processed last,
// then 0.
std::int32_t PlainChunkStage::remainingAtStep(std::int32_t step) { return step == lastStepA_ ? 0 : 1; }

std::int32_t PlainChunkStage::readSiglock(double *values, std::int32_t limit) {
    return slrBuf_.readNewBounded(values, limit);
}

// Works in place: samples is windowed, transformed and cut down, so its time data are gone
// afterwards.
void PlainChunkStage::makeBins(DspVector &samples, bool inverted, DspVector &bins) {
    const bool complex = samples.isComplex();
    // Conjugating in time mirrors a complex spectrum. Real input is handled by the choice of first
    // bin instead.
    if (complex && inverted) samples.conjugate();
    if (!complex && samples.points() < 100) samples.subtractConstant(samples.mean());
    directive_->applyWindow(samples);
    (void)directive_->transformChunk(samples);
    // Moves 0 Hz from bin 0 to bin n / 2, where the selection below expects the centre.
    if (complex) samples.swapHalves();
    const std::int32_t n = directive_->fftLength();
    const std::int32_t k = directive_->binsKept();
    // With n = 1024 and k = 400, complex data start at 512 - 200 = 312. Real data are centred on a
    // quarter of the sample rate and start at 56, or at 568 in the mirrored upper half when
    // inverted.
    const std::int32_t first = complex ? n / 2 - k / 2 : (inverted ? 3 * n / 4 - k / 2 : n / 4 - k / 2);
    samples.select(first, k, 0);
    bins.assign(samples);
    bins.power();
    const double scale = bins.attributes().yScale;
    // The scale goes into the values before the logarithm and is then set to 1, so it is not
    // counted twice.
    bins.divideConstant(scale);
    AxisAttributes &a = bins.attributes();
    a.yScale = 1.0;
    (void)bins.toDb(10.0, 10.0, 0.0, kDbFloor);
    a.yUnit = units::kYDb;
    // Puts zero on the middle bin: with k = 400 the axis starts at -200 steps.
    a.xStart = -(k / 2) * a.xStep;
}

void PlainChunkStage::processAcquisition(DspVector &samples, bool inverted, std::int32_t step, double frequency,
                                         ProgressVector &trace) {
    ConvChunk &previous = converter_.previousRecord();
    ConvChunk &current = converter_.currentRecord();
    lastStepA_ = step;
    makeBins(samples, inverted, chewBin_);
    current.binVec.assign(chewBin_);
    current.exBinVec.resize(0);
    converter_.beginChunk(frequency);
    if (directive_->signalLockOn() && converter_.searchSignals(current, siglock_)) {
        converter_.exportSignals(current, slrBuf_);
        if (directive_->signalLockC()) converter_.markEdgeSignals(current);
    }
    // Edge signals are marked before this conversion; redrawing and merging need the finished
    // buckets and so come after it.
    converter_.convert(current);
    if (directive_->signalLockB()) converter_.redrawSignals(current);
    if (directive_->signalLockC()) converter_.mergeEdges(previous, current);
    // The previous record is held back until now because mergeEdges may still change it. Over
    // three acquisitions the second releases the first, and the third, ending the sweep, releases
    // the second and then itself.
    if (previous.bucketCount() > 0) (void)trace.appendAll(previous.buckVec);
    if (converter_.sweepDone() && current.bucketCount() > 0) (void)trace.appendAll(current.buckVec);
}

void PlainChunkStage::processChunk(AcqChunk &chunk, ProgressVector &trace) {
    if (directive_ == nullptr) return;
    const bool inverted = chunk.header().sidebandInverted != 0;
    processAcquisition(chunk.samplesA(), inverted, chunk.stepIndexA(), chunk.frequencyA(), trace);
    // The second acquisition shares the sideband flag but has its own step and frequency. It
    // follows the first, whose record is then its predecessor.
    if (chunk.header().hasSecond != 0) {
        processAcquisition(chunk.samplesB(), inverted, chunk.stepIndexB(), chunk.frequencyB(), trace);
    }
}

}  // namespace specproc
