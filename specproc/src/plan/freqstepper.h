// Walks the frequency steps of a sweep: one or two step offsets per call,
// or a repeat of the last step.
#pragma once

#include <cstdint>

#include "core/namedobject.h"

namespace specproc {

// The step figures the FFT directive computes for the applied settings.
struct StepPlan {
    std::int32_t steps = 1;
    double stepSize = 0.0;     // Hz between consecutive steps
    double firstOffset = 0.0;  // Hz of the first step from the span centre
    bool pairedStepsOn = false;
    bool oddSteps = false;
};

class FreqStepper {
public:
    enum State : std::int32_t { kFirst = 0, kFollowing = 1, kRepeat = 2 };

    FreqStepper();
    virtual ~FreqStepper();
    FreqStepper(const FreqStepper &) = delete;
    FreqStepper &operator=(const FreqStepper &) = delete;

    // The plan stays owned by the directive; null detaches.
    void attach(const StepPlan *plan) { plan_ = plan; }
    const StepPlan *plan() const { return plan_; }

    // Hands out the next step (and the one after it when two acquisitions
    // are taken). Returns 0 without a plan or for a repeat; else -1/-2 for
    // the first step of the sweep, 1/2 for the following ones, the magnitude
    // being the number of offsets written. Inline: it runs once per step.
    std::int32_t nextStep(std::int32_t *count, double *offsetA, double *offsetB) {
        if (plan_ == nullptr) return 0;
        if (stepState_ == kRepeat) return repeatStep(count);
        const bool first = stepState_ == kFirst;
        offset_ = first ? plan_->firstOffset : offset_ + plan_->stepSize;
        if (offsetA != nullptr) *offsetA = offset_;
        const bool pair = pairsNextStep();
        ++stepCount_;
        std::int32_t r = first ? -1 : 1;
        const double a = offset_;
        if (pair) {
            offset_ += plan_->stepSize;
            if (offsetB != nullptr) *offsetB = offset_;
            ++stepCount_;
            r *= 2;
        }
        if (tracing::enabled(tracing::kSteps)) traceStep(pair, a);
        if (count != nullptr) *count = stepCount_;
        stepState_ = kFollowing;
        return r;
    }

    void restart() {
        stepState_ = kFirst;
        stepCount_ = 0;
    }
    void requestRepeat() { stepState_ = kRepeat; }
    std::int32_t stepState() const { return stepState_; }
    std::int32_t stepCount() const { return stepCount_; }
    double offset() const { return offset_; }

private:
    bool pairsNextStep() const {
        const bool pair = plan_->pairedStepsOn;
        return !pair || plan_->steps % 2 == 0 ? pair : pairsOddStep();
    }
    // The pairing rule for an odd number of steps, with pairing on.
    bool pairsOddStep() const;
    std::int32_t repeatStep(std::int32_t *count);
    void traceStep(bool pair, double offsetA) const;

    NamedObject name_;
    const StepPlan *plan_ = nullptr;
    double offset_ = 0.0;
    std::int32_t stepState_ = kFirst;
    std::int32_t stepCount_ = 0;
};

}  // namespace specproc
