// The chunk processor the sequencer uses until the dwell-capable one is
// wired in: every acquisition is finished at once (no averaging or hold),
// turned into centred dB bins, optionally searched for locked signals,
// converted into buckets with the directive's detector and handed to the
// trace one record late.
#pragma once

#include <cstdint>

#include "buckinterp.h"
#include "dspvector.h"
#include "namedobject.h"
#include "progressvector.h"
#include "seqmachine.h"
#include "siglock.h"

namespace specproc {

class AcqChunk;

class PlainChunkStage : public ChunkProcessing {
public:
    static constexpr double kDbFloor = 1e-17;
    static constexpr std::int32_t kSiglockValues = 50;

    explicit PlainChunkStage(std::int32_t bucketCapacity);
    ~PlainChunkStage() override;

    void configure(FFTDirective *directive) override;
    void resetSweep() override;
    void processChunk(AcqChunk &chunk, ProgressVector &trace) override;
    std::int32_t remainingAtStep(std::int32_t step) override;
    std::int32_t convertedChunks() const override { return converter_.chunkCounter(); }
    std::int32_t readSiglock(double *values, std::int32_t limit) override;
    // No IF response is applied by this stage; planted tables are ignored.
    void plantDif(std::int32_t, const double *, std::int32_t, double) override {}
    void plantAif(std::int32_t, std::int32_t, std::int32_t, const double *, std::int32_t, double) override {}

    // The bins of samples as the converter wants them (dB, centred).
    void makeBins(DspVector &samples, bool inverted, DspVector &bins);
    ProgressVector &siglockBuffer() { return slrBuf_; }

private:
    void processAcquisition(DspVector &samples, bool inverted, std::int32_t step, double frequency,
                            ProgressVector &trace);

    ProgressVector slrBuf_;
    NamedObject name_;
    FFTDirective *directive_ = nullptr;
    SiglockFactory siglock_;
    DspVector chewBin_;
    BuckInterp converter_;
    std::int32_t lastStepA_ = -1;
};

}  // namespace specproc
