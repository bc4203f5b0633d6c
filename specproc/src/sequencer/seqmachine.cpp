// The request state machine: the table of a sweep's phases, the runner made
// from each row, and the abandoning of a sweep (the acknowledgement, the run
// of clickSeqMo(-1) and the host's to-do query are inline in domain.h).
#include <cstddef>
#include <iterator>

#include "sequencer/domain.h"

namespace specproc {

// clickSeqMo(-1) runs the rows from the current phase on until an action
// issues a request (the host carries it out and acknowledges it) or a row
// ends the run; acknowledging leaves the phases alone, and stopSeqMo goes
// back to kIdle with kStartSweep next.
// clang-format off
constexpr FFTSeqDomain::PhaseRow FFTSeqDomain::kPhaseTable[] = {
    // phase                  action                                      next while running       next when complete       ends run when complete
    {SweepPhase::kIdle,       &FFTSeqDomain::idle,                        SweepPhase::kStartSweep, SweepPhase::kStartSweep, false},
    {SweepPhase::kStartSweep, &FFTSeqDomain::beginSweep,                  SweepPhase::kTune,       SweepPhase::kTune,       false},
    {SweepPhase::kTune,       &FFTSeqDomain::tune,                        SweepPhase::kAcquire,    SweepPhase::kAcquire,    false},
    {SweepPhase::kAcquire,    &FFTSeqDomain::requestAcquisition,          SweepPhase::kProcess,    SweepPhase::kProcess,    false},
    {SweepPhase::kProcess,    &FFTSeqDomain::processAndRequestDelivery,   SweepPhase::kFinishStep, SweepPhase::kFinishStep, false},
    {SweepPhase::kFinishStep, &FFTSeqDomain::finishStep,                  SweepPhase::kTune,       SweepPhase::kIdle,       true},
};
// clang-format on

template <SweepPhase Phase>
std::int32_t FFTSeqDomain::runRow(FFTSeqDomain &domain) {
    // The rows are indexed by phase.
    static_assert([] {
        for (std::size_t i = 0; i < std::size(kPhaseTable); ++i)
            if (static_cast<std::size_t>(kPhaseTable[i].phase) != i) return false;
        return std::size(kPhaseTable) == static_cast<std::size_t>(SweepPhase::kFinishStep) + 1;
    }());
    constexpr const PhaseRow &row = kPhaseTable[static_cast<std::size_t>(Phase)];
    (domain.*row.action)();
    return domain.afterPhase(row);
}

// In phase order, like the table.
constexpr FFTSeqDomain::RowRunner FFTSeqDomain::kRowRunners[] = {
    &runRow<SweepPhase::kIdle>,    &runRow<SweepPhase::kStartSweep>, &runRow<SweepPhase::kTune>,
    &runRow<SweepPhase::kAcquire>, &runRow<SweepPhase::kProcess>,    &runRow<SweepPhase::kFinishStep>,
};

std::int32_t FFTSeqDomain::refuseAfterFailure() {
    abandonAfterFailure();
    return clicks::kRefused;
}

std::int32_t FFTSeqDomain::refuseUnconfigured() {
    storageFailed_ = true;
    refreshSettingsChanged();
    return clicks::kRefused;
}

std::int32_t FFTSeqDomain::stop() {
    request_.advanceNumber();
    request_.currentPhase = SweepPhase::kIdle;
    request_.nextPhase = SweepPhase::kStartSweep;
    request_.pending = requests::kNone;
    name_.tracef(tracing::kSteps, "sweep abandoned, request number %d", request_.number);
    return 0;
}

void FFTSeqDomain::beginSweep() {
    startSweep();
    request_.issue(requests::kSweepStarted);
    name_.tracef(tracing::kSteps, "sweep started: %d steps", directive_.steps());
}

void FFTSeqDomain::requestAcquisition() {
    if (current_ != nullptr) request_.issue(requests::kAcquire);
}

void FFTSeqDomain::processAndRequestDelivery() {
    // Runs while the host's hardware acquires the current step.
    if (toProcess_ != nullptr) {
        processor_->processChunk(*toProcess_, trace_);
        // The processor marks missing IF compensation on the directive.
        refreshSettingsChanged();
    }
    if (current_ != nullptr) request_.issue(requests::kDeliver);
}

void FFTSeqDomain::tune() {
    if (current_ == nullptr) return;
    std::int32_t n = 0;
    // The stepper writes frequency A for every step it hands out and B only
    // for a second acquisition; a repeat writes neither.
    const std::int32_t r = stepper_.nextStep(&n, &stepFrequencyA_, &stepFrequencyB_);
    if (r != 0) {
        twoAcquisitions_ = r > 1 || r < -1;
        request_.issue(requests::kTune);
        // Checked first: the variadic call costs more than the check when nothing prints.
        if (tracing::enabled(tracing::kSteps))
            name_.tracef(tracing::kSteps, "tune step %d: %.1f Hz%s", n, stepFrequencyA_,
                         twoAcquisitions_ ? " and the next" : "");
    }
    const bool two = twoAcquisitions_;
    current_->setStep(two ? n - 1 : n, stepFrequencyA_, two ? n : -1, stepFrequencyB_);
}

void FFTSeqDomain::finishStep() {
    toProcess_ = recycler_.giveBack(toProcess_);
    if (current_ != nullptr) {
        current_->prepareAxes(directive_.effectiveSampleRate());
        if (processor_->remainingAtStep(current_->stepIndexA()) > 1) stepper_.requestRepeat();
        if (current_->header().channelPairFlag != 0) ++channelPairCount_;
        if (toProcess_ == nullptr) toProcess_ = current_;
        const bool repeat = stepper_.stepState() == FreqStepper::kRepeat;
        if (!repeat && processor_->convertedChunks() + toProcess_->acquisitions() >= directive_.steps()) {
            current_ = recycler_.giveBack(current_);
        } else {
            current_ = recycler_.take();
        }
    }
    if (trace_.written() >= directive_.points()) sweepStatus_ = sweepstatus::kComplete;
    // With nothing left to acquire or process the sweep cannot fill more
    // points; ending it here keeps the run from cycling forever.
    if (sweepStatus_ != sweepstatus::kComplete && current_ == nullptr && toProcess_ == nullptr) {
        name_.tracef(tracing::kSettings, "sweep ended with %d of %d points", trace_.written(),
                     directive_.points());
        sweepStatus_ = sweepstatus::kComplete;
    }
    if (trace_.unread() > 0) request_.issue(requests::kReadTrace);
}

}  // namespace specproc
