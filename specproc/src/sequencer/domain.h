// The sequencer domain ("FFTSeqDomain"): the one object per process that
// owns the FFT directive, the two-chunk recycler, the frequency stepper, the
// chunk processor and the trace, and runs the request state machine.
#pragma once

#include <cstdint>
#include <memory>

#include "core/namedobject.h"
#include "core/settings.h"
#include "pipeline/acqchunk.h"
#include "pipeline/progressvector.h"
#include "plan/fftdirective.h"
#include "plan/freqstepper.h"
#include "sequencer/chunkproclink.h"
#include "sequencer/seqmachine.h"

namespace specproc {

class FFTSeqDomain {
public:
    static constexpr std::int32_t kTracePoints = 2048;
    static constexpr double kTraceLow = -500.0;
    static constexpr double kTraceHigh = 500.0;

    // Builds the members in order, applies settings and prepares a clean
    // sweep. processor: null builds the standard one with (ifCount,
    // bucketCapacity). Throws std::bad_alloc when a member cannot be made.
    FFTSeqDomain(const SweepSettings &settings, std::int32_t maxAcquisition, std::int32_t bucketCapacity,
                 std::int32_t ifCount, std::unique_ptr<ChunkProcessing> processor = nullptr);
    virtual ~FFTSeqDomain();
    FFTSeqDomain(const FFTSeqDomain &) = delete;
    FFTSeqDomain &operator=(const FFTSeqDomain &) = delete;

    // Applies settings when idle (nothing pending, current phase 0): 0;
    // else 1 and nothing changes.
    std::int32_t update(const SweepSettings &settings);
    // The request protocol.
    std::int32_t click(std::int32_t requestNumber);
    std::int32_t todo(std::int32_t *requestNumber, double *value1, double *value2, std::int32_t *length,
                      std::uint8_t *flag) const;
    std::int32_t stop();
    // Copies the host's acquisition into the current chunk; false (nothing
    // read) when there is none.
    bool deposit(const double *samplesA, const void *header, const double *samplesB);
    // The directive's adjusted or compensation-missing flag.
    bool settingsChanged() const { return directive_.adjusted() || directive_.compensationMissing(); }

    FFTDirective &directive() { return directive_; }
    const FFTDirective &directive() const { return directive_; }
    FreqStepper &stepper() { return stepper_; }
    AcqChunkRecycler &recycler() { return recycler_; }
    ChunkProcessing *processor() { return processor_.get(); }
    ProgressVector &trace() { return trace_; }
    const RequestState &requestState() const { return request_; }
    RequestState &requestState() { return request_; }
    std::int32_t sweepStatus() const { return sweepStatus_; }
    std::int32_t channelPairCount() const { return channelPairCount_; }
    AcqChunk *currentChunk() const { return current_; }
    AcqChunk *chunkToProcess() const { return toProcess_; }
    double stepFrequencyA() const { return stepFrequencyA_; }
    double stepFrequencyB() const { return stepFrequencyB_; }
    bool twoAcquisitions() const { return twoAcquisitions_; }
    const NamedObject &name() const { return name_; }

private:
    void apply(const SweepSettings &settings);
    void startSweep();
    // One row of the state machine: the phase's action, and the phase that
    // follows it while the sweep runs and once it is complete. A row that
    // ends the run on completion returns control to the host there.
    struct PhaseRow {
        SweepPhase phase;
        void (FFTSeqDomain::*action)();
        SweepPhase nextWhileRunning;
        SweepPhase nextWhenComplete;
        bool endsRunWhenComplete;
    };
    static const PhaseRow kPhaseTable[6];
    static const PhaseRow &rowOf(SweepPhase phase);

    void idle() {}
    void beginSweep();
    void tune();
    void requestAcquisition();
    void processAndRequestDelivery();
    void finishStep();

    NamedObject name_;
    RequestState request_;
    FFTDirective directive_;
    AcqChunkRecycler recycler_;
    FreqStepper stepper_;
    AcqChunk *current_ = nullptr;
    AcqChunk *toProcess_ = nullptr;
    std::unique_ptr<ChunkProcessing> processor_;
    ProgressVector trace_;
    std::int32_t sweepStatus_ = sweepstatus::kRunning;
    std::int32_t channelPairCount_ = 0;
    double stepFrequencyA_ = 0.0;
    double stepFrequencyB_ = 0.0;
    bool twoAcquisitions_ = false;
};

}  // namespace specproc
