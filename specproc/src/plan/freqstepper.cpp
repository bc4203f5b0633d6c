// Frequency stepping through a sweep.
#include "plan/freqstepper.h"

namespace specproc {

FreqStepper::FreqStepper() : name_("FreqStepper", 0) {}

FreqStepper::~FreqStepper() = default;

bool FreqStepper::pairsOddStep() const {
    bool pair = true;
    const std::int32_t n = plan_->steps;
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

std::int32_t FreqStepper::repeatStep(std::int32_t *count) {
    if (count != nullptr) *count = stepCount_;
    stepState_ = kFollowing;
    name_.tracef(tracing::kSteps, "repeat step %d at %.3f Hz", stepCount_, offset_);
    return 0;
}

void FreqStepper::traceStep(bool pair, double offsetA) const {
    if (pair) {
        name_.tracef(tracing::kSteps, "steps %d+%d of %d at %.3f and %.3f Hz", stepCount_ - 1, stepCount_,
                     plan_->steps, offsetA, offset_);
    } else {
        name_.tracef(tracing::kSteps, "step %d of %d at %.3f Hz", stepCount_, plan_->steps, offset_);
    }
}

}  // namespace specproc
