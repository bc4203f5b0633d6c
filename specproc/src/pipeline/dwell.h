// The dwell stage of one acquisition stream: averages the bins of repeated
// acquisitions at one frequency step (in dB, power or voltage) and holds the
// maximum and minimum of successive averages for the peak, negative-peak and
// normal detectors.
#pragma once

#include <cstdint>

#include "core/dspvector.h"
#include "core/namedobject.h"

namespace specproc {

// Running average over the last `target` inputs: the first target inputs are
// summed, after that every new input replaces one share of the average.
class Averager {
public:
    Averager();

    // Takes one input (real as it is, complex by its magnitudes). A change of
    // length or complexity resizes the accumulators and restarts the count,
    // as does a smaller target than before; the count then grows by one per
    // call up to the target.
    void step(DspVector &input);
    void restart() { count_ = 0; }

    std::int32_t target = 1;
    static constexpr std::int32_t kind = 1;         // fixed: running average
    static constexpr std::int32_t restartMode = 1;  // fixed: restart on a new step

    std::int32_t count() const { return count_; }
    DspVector &average() { return average_; }

private:
    DspVector average_;
    std::int32_t count_ = 0;
    std::int32_t previousTarget_ = 0;
    std::int32_t previousKind_ = kind;
    DspVector sum_;
    DspVector work_;
};

class DwellProcess {
public:
    // Averaging scales.
    static constexpr std::int32_t kAverageDb = 0;
    static constexpr std::int32_t kAveragePower = 1;
    static constexpr std::int32_t kAverageVoltage = 2;

    DwellProcess();
    virtual ~DwellProcess();
    DwellProcess(const DwellProcess &) = delete;
    DwellProcess &operator=(const DwellProcess &) = delete;

    // avgType: averaging scale (0 dB, 1 power, 2 voltage); avgCount:
    // averages per step (values below 1 count as 1); detector: the trace
    // detector; holdCount: successive averages held (values below 1 count
    // as 1).
    void configure(std::int32_t avgType, std::int32_t avgCount, std::int32_t detector,
                   std::int32_t holdCount);
    // Sweep start: no step seen, nothing averaged or held.
    void resetSweep();
    // First acquisition of a new step: the average and the hold start again.
    void restartStep(std::int32_t step);

    // Averaging stage. A dB input (y unit 1) is converted in place to the
    // averaging scale first. When the average is complete (the count has
    // reached avgCount) destination receives it, back in dB when the input
    // was converted, extra is emptied, and the result is true; false while
    // more acquisitions are needed. destination must not be input.
    bool average(DspVector &input, DspVector &destination, DspVector &extra);
    // Hold stage for detectors 0, 2 and 4: keeps the element-wise maximum
    // (0, 4) and minimum (2, 4) of its inputs since the step began. After
    // holdCount inputs, out receives the minimum (detector 2) or maximum
    // (else), extra the spread maximum − minimum (detector 4) or nothing,
    // and the result is true; false before. out must not be input.
    bool hold(DspVector &input, DspVector &out, DspVector &extra);

    // Whether this stage averages or holds at all.
    bool dwells() const { return avgCount > 1 || holdCount > 1; }

    std::int32_t avgType = kAverageDb;
    std::int32_t avgCount = 1;
    std::int32_t lastStep = -1;
    bool dwellDone = true;
    std::int32_t holdCount = 1;
    std::int32_t holdCounter = 0;
    std::int32_t detectorMode = 0;

    Averager &averager() { return averager_; }
    const Averager &averager() const { return averager_; }
    DspVector &maxHold() { return maxHold_; }
    DspVector &minHold() { return minHold_; }
    const NamedObject &name() const { return name_; }

private:
    NamedObject name_;
    Averager averager_;
    DspVector maxHold_;
    DspVector minHold_;
};

}  // namespace specproc
