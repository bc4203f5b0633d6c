// The chunk processor: turns each deposited acquisition into bins (window,
// transform, centred power spectrum), lets the step's dwell stage average and
// hold repeated acquisitions, runs signal lock and IF compensation on the
// finished bins, converts them into trace buckets and hands the buckets to
// the trace one chunk late (so that the edge merge can still amend them).
//
// How the sequencer drives it:
//   ChunkProc proc(lastIfBand + 1, 2048);       // once, with the domain
//   proc.configure(nullptr); directive.configure(settings);
//   proc.configure(&directive);                 // after every settings change
//   per sweep:  proc.resetSweep();
//   per chunk:  chunk.prepareAxes(directive.effectiveSampleRate());
//               proc.processChunk(chunk, trace); // while the next one is acquired
//               proc.remainingAtStep(step)        // > 1: repeat the step
//               proc.convertedChunks()            // steps finished so far
//   plants:     proc.plantDif(...), proc.plantAif(...)
//   host reads: proc.siglockBuffer() (found signals as position, frequency pairs)
// The directive must outlive the processor's use of it; processChunk does
// nothing until a directive is configured. One configured processor at a time
// (the bucket geometry is process-wide).
#pragma once

#include <cstdint>
#include <memory>

#include "core/dspvector.h"
#include "core/namedobject.h"
#include "pipeline/acqchunk.h"
#include "pipeline/buckinterp.h"
#include "pipeline/dwell.h"
#include "pipeline/ifcomp.h"
#include "pipeline/progressvector.h"
#include "pipeline/siglock.h"
#include "plan/fftdirective.h"

namespace specproc {

class ChunkProc {
public:
    static constexpr std::int32_t kSiglockValues = 50;  // 25 (position, frequency) pairs per sweep
    static constexpr double kDbFloor = 1e-17;

    // ifCount: number of IF bands of the compensator (band numbers 0 …
    // ifCount − 1). bucketCapacity: buckets a conversion record can hold
    // without growing (2048 in the sequencer). When the compensator cannot be
    // created, ifCompensator() is null and IF compensation reports missing.
    ChunkProc(std::int32_t ifCount, std::int32_t bucketCapacity);
    virtual ~ChunkProc();
    ChunkProc(const ChunkProc &) = delete;
    ChunkProc &operator=(const ChunkProc &) = delete;

    // Takes the averaging, hold, detector, bucket geometry, window and
    // feature flags from the directive; null detaches (nothing else changes).
    void configure(FFTDirective *directive);
    // Sweep start: no step seen, nothing averaged or held, the converter and
    // the signal-lock buffer emptied.
    void resetSweep();
    // Processes acquisition A of the chunk and, when the chunk carries one,
    // acquisition B; finished buckets are appended to trace. The chunk's
    // sample vectors are used as work space (windowed and transformed in
    // place). Does nothing without a configured directive.
    void processChunk(AcqChunk &chunk, ProgressVector &trace);
    // Acquisitions still needed at the given step (dwell stage A): 0 for a
    // step that is done or behind, else at least 1.
    std::int32_t remainingAtStep(std::int32_t step) const;
    // Finished acquisitions converted so far in this sweep (the converter's
    // chunk counter; equal to the step number of the last one).
    std::int32_t convertedChunks() const { return converter_.chunkCounter(); }

    // Bins of one acquisition into chewBin(): window and transform of the
    // samples (in place), centred power spectrum of binsKept bins in dB (or
    // linear power while power averaging runs), x axis in Hz centred on the
    // acquisition's centre. inverted mirrors the spectrum.
    void makeBins(DspVector &samples, bool inverted);

    // Forwarded plants (see IFCompensator); -1 without a compensator.
    int plantDif(std::int32_t version, const double *values, std::int32_t count, double spacing);
    int plantAif(std::int32_t version, std::int32_t band, std::int32_t path, const double *values,
                 std::int32_t count, double spacing);

    ProgressVector &siglockBuffer() { return slrBuf_; }
    FFTDirective *directive() const { return directive_; }
    IFCompensator *ifCompensator() const { return ifComp_.get(); }
    SiglockFactory &siglock() { return siglock_; }
    // The accessors of bins (these three) show them in dB (or linear while
    // power averaging runs) even where the pipeline kept them linear.
    DspVector &chewBin();
    BuckInterp &converter();
    // The record of the acquisition finished last (its bins, buckets, signals).
    ConvChunk &lastRecord();
    DwellProcess &dwellA() { return dwellA_; }
    DwellProcess &dwellB() { return dwellB_; }
    // Whether the bins of the next acquisition stay linear power until the
    // buckets, which then take the logarithms of the bins they show only:
    // the peak or negative-peak kernel at many bins per bucket is the only
    // reader of the bins (no dwell, signal lock or IF compensation) and
    // orders linear bins as their dB levels.
    bool defersLevels() const;
    bool linearBins() const { return linearBins_; }
    std::int32_t lastStepA() const { return lastStepA_; }
    std::int32_t lastStepB() const { return lastStepB_; }
    double dbOffset() const { return dbOffset_; }
    double dbFloor() const { return dbFloor_; }
    const NamedObject &name() const { return name_; }

private:
    enum class Which { A, B };
    void processAcquisition(Which which, AcqChunk &chunk, ProgressVector &trace);
    // Dwell stage of one acquisition; true when the step's result is complete
    // in the current record.
    bool dwell(DwellProcess &stage, std::int32_t step, ConvChunk &current);
    void toDb(DspVector &v) const;
    // The bins of record kept linear, now in dB.
    void levelRecord(ConvChunk &record);
    int recordIndex(const ConvChunk &record) { return static_cast<int>(&record - &converter_.record(0)); }
    // The kept bins as power over yScale squared, in dB unless linear.
    void binsToLevels();
    // Largest power of all points of a transform, over yScale squared.
    static double peakPower(const DspVector &spectrum);

    ProgressVector slrBuf_;
    NamedObject name_;
    FFTDirective *directive_ = nullptr;
    std::unique_ptr<IFCompensator> ifComp_;
    SiglockFactory siglock_;
    DspVector chewBin_;
    DwellProcess dwellA_;
    DwellProcess dwellB_;
    BuckInterp converter_;
    double dbOffset_ = 0.0;
    double dbFloor_ = kDbFloor;
    bool linearBins_ = false;
    std::int32_t lastStepA_ = -1;
    std::int32_t lastStepB_ = -1;
    DspVector scratch_;
    // Strongest bin of the last whole transform (linear power, scaled as the
    // bins), and of all transforms of each stage's current step.
    double transformPeak_ = 0.0;
    double stepPeak_[2] = {0.0, 0.0};
    std::int32_t stepPeakStep_[2] = {-1, -1};
    // Bins kept linear power where dB was due (see defersLevels): those of
    // chewBin_ and of each of the converter's three records.
    kernels::LinearLevels levels_;
    bool chewLinear_ = false;
    bool recordLinear_[3] = {false, false, false};
    // What of defersLevels the settings fix (configure).
    bool levelsDeferrable_ = false;
};

}  // namespace specproc
