// The request state machine: phases 0 … 5 of a sweep, acknowledgements,
// the host's to-do query and the abandoning of a sweep.
#include "sequencer/domain.h"

namespace specproc {

std::int32_t FFTSeqDomain::click(std::int32_t requestNumber) {
    if (request_.pending != requests::kNone) {
        if (requestNumber != request_.number) return clicks::kRefused;
        request_.pending = requests::kNone;
        return sweepStatus_ == sweepstatus::kComplete ? clicks::kSweepDone : clicks::kDone;
    }
    if (requestNumber != clicks::kRun) return clicks::kRefused;
    for (;;) {
        request_.currentPhase = request_.nextPhase;
        runPhase(request_.currentPhase);
        if (request_.pending != requests::kNone) return clicks::kPending;
        if (request_.currentPhase == 5 && sweepStatus_ == sweepstatus::kComplete) return clicks::kDone;
    }
}

std::int32_t FFTSeqDomain::todo(std::int32_t *requestNumber, double *value1, double *value2,
                                std::int32_t *length, std::uint8_t *flag) const {
    if (requestNumber != nullptr) *requestNumber = request_.number;
    switch (request_.pending) {
        case requests::kTune:
            if (value1 != nullptr) *value1 = stepFrequencyA_;
            if (value2 != nullptr) *value2 = stepFrequencyB_;
            if (flag != nullptr) *flag = twoAcquisitions_ ? 1 : 0;
            break;
        case requests::kAcquire:
            if (value1 != nullptr) *value1 = directive_.effectiveSampleRate();
            if (length != nullptr) *length = directive_.acquisitionLength();
            if (flag != nullptr) *flag = directive_.complexAcquisition() ? 1 : 0;
            break;
        default:
            break;
    }
    return request_.pending;
}

std::int32_t FFTSeqDomain::stop() {
    request_.advanceNumber();
    request_.currentPhase = 0;
    request_.nextPhase = 1;
    request_.pending = requests::kNone;
    name_.tracef(tracing::kSteps, "sweep abandoned, request number %d", request_.number);
    return 0;
}

void FFTSeqDomain::runPhase(std::int32_t phase) {
    switch (phase) {
        case 0:
            request_.nextPhase = 1;
            break;
        case 1:
            startSweep();
            request_.issue(requests::kSweepStarted);
            name_.tracef(tracing::kSteps, "sweep started: %d steps", directive_.steps());
            request_.nextPhase = 2;
            break;
        case 2:
            phaseTune();
            request_.nextPhase = 3;
            break;
        case 3:
            if (current_ != nullptr) request_.issue(requests::kAcquire);
            request_.nextPhase = 4;
            break;
        case 4:
            // Runs while the host's hardware acquires the current step.
            if (toProcess_ != nullptr) processor_->processChunk(*toProcess_, trace_);
            if (current_ != nullptr) request_.issue(requests::kDeliver);
            request_.nextPhase = 5;
            break;
        default:
            phaseFinishStep();
            break;
    }
}

void FFTSeqDomain::phaseTune() {
    if (current_ == nullptr) return;
    std::int32_t n = 0;
    double a = 0.0;
    double b = 0.0;
    const std::int32_t r = stepper_.nextStep(&n, &a, &b);
    if (r != 0) {
        twoAcquisitions_ = r > 1 || r < -1;
        stepFrequencyA_ = a;
        if (twoAcquisitions_) stepFrequencyB_ = b;
        request_.issue(requests::kTune);
        name_.tracef(tracing::kSteps, "tune step %d: %.1f Hz%s", n, a,
                     twoAcquisitions_ ? " and the next" : "");
    }
    if (twoAcquisitions_) {
        current_->setStep(n - 1, stepFrequencyA_, n, stepFrequencyB_);
    } else {
        current_->setStep(n, stepFrequencyA_, -1, stepFrequencyB_);
    }
}

void FFTSeqDomain::phaseFinishStep() {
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
    request_.nextPhase = sweepStatus_ == sweepstatus::kComplete ? 0 : 2;
}

}  // namespace specproc
