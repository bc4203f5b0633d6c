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
    // being the number of offsets written.
    std::int32_t nextStep(std::int32_t *count, double *offsetA, double *offsetB);

    void restart() {
        stepState_ = kFirst;
        stepCount_ = 0;
    }
    void requestRepeat() { stepState_ = kRepeat; }
    std::int32_t stepState() const { return stepState_; }
    std::int32_t stepCount() const { return stepCount_; }
    double offset() const { return offset_; }

private:
    bool pairsNextStep() const;

    NamedObject name_;
    const StepPlan *plan_ = nullptr;
    double offset_ = 0.0;
    std::int32_t stepState_ = kFirst;
    std::int32_t stepCount_ = 0;
};

}  // namespace specproc
