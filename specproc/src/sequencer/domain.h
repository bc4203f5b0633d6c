// The sequencer domain ("FFTSeqDomain"): the one object per process that
// owns the FFT directive, the two-chunk recycler, the frequency stepper, the
// chunk processor and the trace, and runs the request state machine.
#pragma once

#include <cstddef>
#include <cstdint>
#include <iterator>
#include <memory>

#include "core/memaccount.h"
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
    // The request protocol, inline: the host makes eight clicks and four
    // to-do queries per step.
    std::int32_t click(std::int32_t requestNumber) {
        if (request_.pending == requests::kNone) return run(requestNumber);
        if (requestNumber != request_.number) return clicks::kRefused;
        request_.pending = requests::kNone;
        // A deposit that could not be stored, or anything else missing since
        // the sweep began: never a sweep reported complete without its data.
        if (failedSince(sweepSerial_) && request_.currentPhase != SweepPhase::kIdle)
            return refuseAfterFailure();
        return sweepStatus_ == sweepstatus::kComplete ? clicks::kSweepDone : clicks::kDone;
    }
    std::int32_t todo(std::int32_t *requestNumber, double *value1, double *value2, std::int32_t *length,
                      std::uint8_t *flag) const {
        if (requestNumber != nullptr) *requestNumber = request_.number;
        if (request_.pending == requests::kTune) {
            if (value1 != nullptr) *value1 = stepFrequencyA_;
            if (value2 != nullptr) *value2 = stepFrequencyB_;
            if (flag != nullptr) *flag = twoAcquisitions_ ? 1 : 0;
        } else if (request_.pending == requests::kAcquire) {
            if (value1 != nullptr) *value1 = directive_.effectiveSampleRate();
            if (length != nullptr) *length = directive_.acquisitionLength();
            if (flag != nullptr) *flag = directive_.complexAcquisition() ? 1 : 0;
        }
        return request_.pending;
    }
    std::int32_t stop();
    // Copies the host's acquisition into the current chunk; false (nothing
    // read) when there is none.
    bool deposit(const double *samplesA, const void *header, const double *samplesB) {
        if (current_ == nullptr) return false;
        return current_->deposit(samplesA, header, samplesB, directive_.acquisitionLength(),
                                 directive_.complexAcquisition());
    }
    // The directive's adjusted or compensation-missing flag, or storage that
    // could not be had for the last settings or sweep. Reported with every
    // click, so it is kept up to date where the flags change rather than
    // worked out each time.
    bool settingsChanged() const { return settingsChanged_; }
    // Abandons the sweep after storage could not be had (or a step threw):
    // the sequencer is idle with nothing pending, the unread trace points are
    // dropped (they may not have been measured), and settingsChanged reports
    // it until the next sweep starts.
    void abandonAfterFailure();
    bool storageFailed() const { return storageFailed_; }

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
    // Applies settings; false when some storage could not be had (the plan
    // or a vector is then incomplete).
    bool apply(const SweepSettings &settings);
    void applyUnchecked(const SweepSettings &settings);
    // A storage failure was counted since the serial was taken; the serial
    // only grows, so one comparison tells.
    static bool failedSince(std::uint32_t serial) { return memaccount::failureSerial() != serial; }
    // Abandons the sweep after a failure: the click is refused.
    std::int32_t refuseAfterFailure();
    // clickSeqMo with nothing pending: -1 runs the rows of the phase table
    // from the next phase on until one ends the run.
    std::int32_t run(std::int32_t requestNumber) {
        if (requestNumber != clicks::kRun) return clicks::kRefused;
        if (!configured_) return refuseUnconfigured();
        for (;;) {
            request_.currentPhase = request_.nextPhase;
            const std::int32_t result = runnerOf(request_.currentPhase)(*this);
            if (result != kRunOn) return result;
        }
    }
    // No complete plan to sweep by: the click is refused and reported.
    std::int32_t refuseUnconfigured();
    void startSweep();
    // After anything that may change the directive's flags or storageFailed_.
    void refreshSettingsChanged() {
        settingsChanged_ = directive_.adjusted() || directive_.compensationMissing() || storageFailed_;
    }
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
    // afterPhase: the run goes on with the next phase.
    static constexpr std::int32_t kRunOn = -1;
    // After a row's action: sets the next phase; the click's result, or
    // kRunOn when the run goes on.
    std::int32_t afterPhase(const PhaseRow &row) {
        if (failedSince(sweepSerial_) && request_.currentPhase != SweepPhase::kIdle)
            return refuseAfterFailure();
        const bool complete = sweepStatus_ == sweepstatus::kComplete;
        request_.nextPhase = complete ? row.nextWhenComplete : row.nextWhileRunning;
        if (request_.pending != requests::kNone) return clicks::kPending;
        if (complete && row.endsRunWhenComplete) return clicks::kDone;
        return kRunOn;
    }
    // One row run: its action, then afterPhase. Made from the table for each
    // phase (seqmachine.cpp), so that the action is a direct call and the
    // row's successors are constants.
    using RowRunner = std::int32_t (*)(FFTSeqDomain &);
    template <SweepPhase Phase>
    static std::int32_t runRow(FFTSeqDomain &domain);
    static const RowRunner kRowRunners[6];
    static RowRunner runnerOf(SweepPhase phase) {
        const auto index = static_cast<std::size_t>(phase);
        // Out-of-range phases finish the step, as they always have.
        return kRowRunners[index < std::size(kRowRunners) ? index : std::size(kRowRunners) - 1];
    }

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
    // The host's settings as last applied completely, to fall back on.
    SweepSettings applied_;
    bool storageFailed_ = false;
    bool settingsChanged_ = false;
    bool configured_ = true;         // the directive and the vectors hold a complete plan
    std::uint32_t sweepSerial_ = 0;  // the failure serial when the sweep started
};

}  // namespace specproc
