// Incrementally read traces.
#include "pipeline/progressvector.h"

#include <algorithm>
#include <cmath>

namespace specproc {

namespace {

constexpr std::int32_t kFewPoints = 8;

// End of the points that can still be read: a storage lost to a failed
// resize since they were written holds none of them.
std::int32_t readableEnd(const ProgressVector &p) {
    return p.data() != nullptr ? std::min(p.written(), p.allocated()) : 0;
}

}  // namespace

ProgressVector::ProgressVector(std::int32_t points, bool complex) : DspVector(points, complex) {
    nameObject().rename("ProgressVector", -1);
}

ProgressVector::~ProgressVector() = default;

void ProgressVector::reset() {
    last_ = -1;
    cursor_ = 0;
}

void ProgressVector::setRange(double low, double high) {
    low_ = low;
    high_ = high;
    // With no range set the upper test never fires.
    appendHigh_ = low != 0.0 || high != 0.0 ? high : HUGE_VAL;
}

double ProgressVector::accepted(double value, bool negativesToZero) const {
    const bool ranged = low_ != 0.0 || high_ != 0.0;
    if (ranged && value > high_) return 0.0;
    if ((ranged || negativesToZero) && !(value >= low_)) return 0.0;
    return value;
}

int ProgressVector::append(double value) {
    if (isComplex() || last_ + 1 >= capacity() || data() == nullptr) return 0;
    if (last_ + 1 >= allocated()) return 0;
    data()[last_ + 1] = accepted(value, false);
    ++last_;
    return 1;
}

namespace {

// accepted(value, true) of n values from `from` (every stride-th double) to
// `to`, one value after the other, so an overlapping source reads values
// already stored.
inline void copyAccepted(double *to, const double *from, std::int64_t stride, std::int32_t n, double low,
                         double high) {
    auto rule = [low, high](double v) { return v > high || !(v >= low) ? 0.0 : v; };
    if (stride == 1 && n <= kFewPoints) {
        // A step's few buckets: one value at a time costs less than setting
        // up the vector pass.
        std::int32_t i = 0;
        do {
            to[i] = rule(from[i]);
        } while (++i < n);
    } else if (stride == 1) {
        for (std::int32_t i = 0; i < n; ++i) to[i] = rule(from[i]);
    } else {
        for (std::int32_t i = 0; i < n; ++i) to[i] = rule(from[i * stride]);
    }
}

}  // namespace

int ProgressVector::appendAll(DspVector &source) {
    if (isComplex() || source.isComplex()) return 0;
    if (hasView() || source.hasView()) return appendSpan(source);
    // Whole real vectors, the sweep's case: no span to build.
    const double *from = source.data();
    const std::int32_t count = from != nullptr ? source.points() : 0;
    const std::int32_t stored = std::max(0, std::min(count, std::min(points(), allocated()) - (last_ + 1)));
    if (stored > 0) {
        copyAccepted(data() + (last_ + 1), from, 1, stored, low_, appendHigh_);
        last_ += stored;
    }
    return stored == count ? 1 : 0;
}

int ProgressVector::appendSpan(DspVector &source) {
    const std::int32_t cap = std::min(capacity(), allocated());
    const VectorSpan s = source.takeSpan();
    const std::int32_t stored = std::max(0, std::min(s.count, cap - (last_ + 1)));
    if (stored > 0) {
        copyAccepted(data() + (last_ + 1), s.first, s.stride(), stored, low_, appendHigh_);
        last_ += stored;
    }
    return stored == s.count ? 1 : 0;
}

std::int32_t ProgressVector::unread() const { return std::max(0, last_ - cursor_ + 1); }

std::int32_t ProgressVector::readNew(float *out) {
    const std::int32_t n = std::min(unread(), std::max(0, readableEnd(*this) - cursor_));
    if (n == 0 || out == nullptr) return 0;
    const double *d = data();
    for (std::int32_t i = cursor_; i < cursor_ + n; ++i) out[i] = static_cast<float>(d[i]);
    cursor_ += n;
    return n;
}

std::int32_t ProgressVector::readNewBounded(double *out, std::int32_t limit) {
    const std::int32_t n = std::min(unread(), std::max(0, readableEnd(*this) - cursor_));
    if (n == 0 || out == nullptr) return 0;
    const double *d = data();
    std::int32_t copied = 0;
    for (std::int32_t i = cursor_; i < cursor_ + n && i < limit; ++i, ++copied) out[i] = d[i];
    cursor_ += copied;
    return copied;
}

}  // namespace specproc
