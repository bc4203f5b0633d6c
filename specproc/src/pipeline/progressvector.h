// A trace that is filled point by point and read incrementally by the host.
#pragma once

#include <cmath>
#include <cstdint>

#include "core/dspvector.h"

namespace specproc {

class ProgressVector : public DspVector {
public:
    ProgressVector(std::int32_t points, bool complex);
    ~ProgressVector() override;

    void reset();
    void setRange(double low, double high);
    // Stores value behind the last point; 0 when full or complex.
    int append(double value);
    // Appends what fits of source; 1 when all of it fitted.
    int appendAll(DspVector &source);
    std::int32_t written() const { return last_ + 1; }
    std::int32_t unread() const;
    // Copies the unread points as floats into out at their own indices.
    std::int32_t readNew(float *out);
    // Copies the unread points with an index below limit into out at their
    // own indices; returns how many were copied (the rest stay unread).
    std::int32_t readNewBounded(double *out, std::int32_t limit);

    std::int32_t cursor() const { return cursor_; }
    double low() const { return low_; }
    double high() const { return high_; }

private:
    std::int32_t capacity() const { return count(); }
    double accepted(double value, bool negativesToZero) const;
    // appendAll with a view on either vector.
    int appendSpan(DspVector &source);

    std::int32_t last_ = -1;
    std::int32_t cursor_ = 0;
    double low_ = 0.0;
    double high_ = 0.0;
    double appendHigh_ = HUGE_VAL;  // upper bound of appendAll, set with the range
};

}  // namespace specproc
