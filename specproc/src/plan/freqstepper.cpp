// Frequency stepping through a sweep.
#include "plan/freqstepper.h"

namespace specproc {

FreqStepper::FreqStepper() : name_("FreqStepper", 0) {}

FreqStepper::~FreqStepper() = default;

bool FreqStepper::pairsNextStep() const {
    bool pair = plan_->pairedStepsOn;
    const std::int32_t n = plan_->steps;
    if (!pair || n % 2 == 0) return pair;
    // An odd count: one step, near the middle or at the end, goes alone so
    // that the pairs never run past the last step.
    const std::int32_t e = stepCount_ + 1;
    const std::int32_t h = (n + 1) / 2;
    const bool hEven = h % 2 == 0;
    if (!plan_->oddSteps) {
        bool p = pair;
        if (hEven && e == n) p = false;
        pair = p;
        if (!hEven && e == h) pair = false;
    } else if (e == h || (hEven && (e == h - 1 || stepCount_ == h))) {
        pair = false;
    }
    return pair;
}

std::int32_t FreqStepper::nextStep(std::int32_t *count, double *offsetA, double *offsetB) {
    if (plan_ == nullptr) return 0;
    if (stepState_ == kRepeat) {
        if (count != nullptr) *count = stepCount_;
        stepState_ = kFollowing;
        name_.tracef(tracing::kSteps, "repeat step %d at %.3f Hz", stepCount_, offset_);
        return 0;
    }
    const bool first = stepState_ == kFirst;
    offset_ = first ? plan_->firstOffset : offset_ + plan_->stepSize;
    if (offsetA != nullptr) *offsetA = offset_;
    const bool pair = pairsNextStep();
    ++stepCount_;
    std::int32_t r;
    if (pair) {
        const double a = offset_;
        offset_ += plan_->stepSize;
        if (offsetB != nullptr) *offsetB = offset_;
        ++stepCount_;
        r = first ? -2 : 2;
        name_.tracef(tracing::kSteps, "steps %d+%d of %d at %.3f and %.3f Hz", stepCount_ - 1, stepCount_,
                     plan_->steps, a, offset_);
    } else {
        r = first ? -1 : 1;
        name_.tracef(tracing::kSteps, "step %d of %d at %.3f Hz", stepCount_, plan_->steps, offset_);
    }
    if (count != nullptr) *count = stepCount_;
    stepState_ = kFollowing;
    return r;
}

}  // namespace specproc
