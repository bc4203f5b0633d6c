// Planted frequency-response tables and their resampling onto the grid a
// correction is needed on, plus the application of a correction to bins by
// the units both carry.
#pragma once

#include <cstdint>

#include "core/dspvector.h"
#include "core/namedobject.h"

namespace specproc {

// A planted response: real dB values on a frequency axis centred on 0 Hz.
class FreqResponseVec : public DspVector {
public:
    static constexpr std::int32_t kUnplanted = 0;
    static constexpr std::int32_t kPlanted = 3;

    FreqResponseVec();
    ~FreqResponseVec() override;

    // Stores count values (dB) spaced by spacing Hz as 2·(count/2) + 1 points
    // starting at (count/-2)·spacing; an even count leaves the last point
    // 0.0. id is the host's version of the table (> 0). 0 on success; -1 for
    // invalid arguments (vector unchanged) or when the storage cannot be had
    // (then nothing is planted: no points, kind 0, id -1).
    int plant(std::int32_t id, const double *values, std::int32_t count, double spacing);

    std::int32_t kind() const { return kind_; }
    std::int32_t plantId() const { return plantId_; }
    bool planted() const { return kind_ == kPlanted; }

private:
    std::int32_t kind_ = kUnplanted;
    std::int32_t plantId_ = -1;
};

// A response resampled onto a grid of bins; its own samples are the
// correction (dB, unit code 2, after resampling).
class FreqCorrBehavior : public DspVector {
public:
    explicit FreqCorrBehavior(const FreqResponseVec *response = nullptr);
    ~FreqCorrBehavior() override;

    // The response to resample (not owned; must outlive its use here).
    void setResponse(const FreqResponseVec *response) { response_ = response; }
    const FreqResponseVec *response() const { return response_; }
    bool correctionValid() const { return correctionValid_; }

    // Resamples the response at start + j·step Hz, j = 0 … count - 1, into
    // index j (forward) or count - 1 - j (reversed). Inside the table the
    // four-point cubic rule applies where cubic is set and the segment has a
    // neighbour on both sides, the linear rule elsewhere; outside the table
    // the first or last segment is extended linearly. 0 and a valid
    // correction on success; -1 and an invalid one when there is no planted
    // response, start or step is not finite, or the storage cannot be had.
    int resampleOnto(std::int32_t count, double start, double step, bool forward, bool cubic);

    // Applies correction to bins by the y units of both: linear-power bins
    // (3) are divided by the correction as a power ratio (7), linear-voltage
    // bins (0) by it as a voltage ratio (6), any other bins (dB) have it
    // subtracted as dB (2). The correction is converted in place to the unit
    // needed and relabelled. Only the first min(points) bins change. Returns
    // 0; -1 (nothing changed) for a complex correction.
    static int applyCorrection(DspVector &correction, DspVector &bins);

private:
    const FreqResponseVec *response_;
    NamedObject name_;
    bool correctionValid_ = false;
};

}  // namespace specproc
