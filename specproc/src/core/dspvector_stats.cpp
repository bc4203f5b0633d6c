// Statistics over the wrapper's span: extremes and mean.
#include <cmath>

#include "core/dspvector.h"

namespace specproc {

// Finds the smallest and largest value of the span with their element indices in one scan, which
// the min and max accessors share, and averages the span separately. The scan starts from kHuge
// and -kHuge with index -1, so a null or empty span returns just those. Comparisons are strict, so
// a tie keeps the first index.
DspVector::Extremes DspVector::extremes(bool absolute) {
    Extremes e{kHuge, -kHuge, -1, -1};
    const VectorSpan s = takeSpan();
    if (s.first == nullptr) return e;
    const std::int64_t stride = s.stride();
    auto consider = [&e](double x, std::int32_t i) {
        if (x < e.min) {
            e.min = x;
            e.minIndex = i;
        }
        if (x > e.max) {
            e.max = x;
            e.maxIndex = i;
        }
    };
    for (std::int32_t i = 0; i < s.count; ++i) {
        const double *p = s.first + i * stride;
        if (s.kind == VectorSpan::kComplex) {
            if (absolute) {
                // Squared magnitudes give the same order, so one root per result at the end is
                // enough: 3+4i competes as 25 and is reported as 5.
                consider(p[0] * p[0] + p[1] * p[1], i);
            } else {
                consider(p[0], i);
                consider(p[1], i);
            }
        } else {
            consider(absolute && p[0] < 0.0 ? -p[0] : p[0], i);
        }
    }
    if (absolute && s.kind == VectorSpan::kComplex) {
        // An index of -1 means nothing was chosen, and the root of -kHuge would be NaN.
        if (e.minIndex >= 0) e.min = std::sqrt(e.min);
        if (e.maxIndex >= 0) e.max = std::sqrt(e.max);
    }
    return e;
}

void DspVector::minMax(double *minOut, double *maxOut) {
    const Extremes e = extremes(false);
    if (minOut != nullptr) *minOut = e.min;
    if (maxOut != nullptr) *maxOut = e.max;
}

double DspVector::maxValue(std::int32_t *indexOut) {
    const Extremes e = extremes(false);
    if (indexOut != nullptr) *indexOut = e.maxIndex;
    return e.max;
}

double DspVector::minValue(std::int32_t *indexOut) {
    const Extremes e = extremes(false);
    if (indexOut != nullptr) *indexOut = e.minIndex;
    return e.min;
}

double DspVector::maxAbs(std::int32_t *indexOut) {
    const Extremes e = extremes(true);
    if (indexOut != nullptr) *indexOut = e.maxIndex;
    return e.max;
}

double DspVector::mean() {
    const VectorSpan s = takeSpan();
    // Divides by doubles, not elements, so at width 2 a single element (1, 3) averages to 2.
    const std::int64_t n = static_cast<std::int64_t>(s.count) * s.width();
    if (n == 0 || s.first == nullptr) return 0.0;
    double sum = 0.0;
    s.forEach([&sum](double &d) { sum += d; });
    return sum / static_cast<double>(n);
}

}  // namespace specproc
