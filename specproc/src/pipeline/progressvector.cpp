// Incrementally read traces.
#include "pipeline/progressvector.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

namespace specproc {

namespace {

// End of the points that can still be read: a storage lost to a failed
// resize since they were written holds none of them.
std::int32_t readableEnd(const ProgressVector &p) {
    return p.data() != nullptr ? std::min(p.written(), p.allocated()) : 0;
}

#if defined(__GNUC__)
#define SPECPROC_ALWAYS_INLINE inline __attribute__((always_inline))
#else
#define SPECPROC_ALWAYS_INLINE inline
#endif

// The stored-value rule of appendAll, branch-free so that it vectorises:
// a value is kept when at least low and at most high (NaN never is).
SPECPROC_ALWAYS_INLINE void keepInRange(const double *__restrict from, double *__restrict to, std::int32_t n,
                                        double low, double high) {
    for (std::int32_t i = 0; i < n; ++i) {
        const double v = from[i];
        to[i] = v >= low && v <= high ? v : 0.0;
    }
}

SPECPROC_ALWAYS_INLINE void toFloats(const double *__restrict from, float *__restrict to, std::int32_t n) {
    for (std::int32_t i = 0; i < n; ++i) to[i] = static_cast<float>(from[i]);
}

#if defined(__GNUC__) && (defined(__x86_64__) || defined(__i386__))
#define SPECPROC_PROGRESS_AVX2 1
// The same loops four wide (a trace step is a few dozen points).
__attribute__((target("avx2"))) void keepInRangeAvx2(const double *from, double *to, std::int32_t n,
                                                     double low, double high) {
    keepInRange(from, to, n, low, high);
}
__attribute__((target("avx2"))) void toFloatsAvx2(const double *from, float *to, std::int32_t n) {
    toFloats(from, to, n);
}
bool hasAvx2() {
    static const bool has = __builtin_cpu_supports("avx2");
    return has;
}
#endif

// A handful of points (a step's buckets at wide spans) costs less without the vector set-up.
constexpr std::int32_t kFewPoints = 8;

void copyInRange(const double *from, double *to, std::int32_t n, double low, double high) {
#if defined(SPECPROC_PROGRESS_AVX2)
    if (hasAvx2()) {
        keepInRangeAvx2(from, to, n, low, high);
        return;
    }
#endif
    keepInRange(from, to, n, low, high);
}

void copyToFloats(const double *from, float *to, std::int32_t n) {
    if (n < kFewPoints) {
        for (std::int32_t i = 0; i < n; ++i) to[i] = static_cast<float>(from[i]);
        return;
    }
#if defined(SPECPROC_PROGRESS_AVX2)
    if (hasAvx2()) {
        toFloatsAvx2(from, to, n);
        return;
    }
#endif
    toFloats(from, to, n);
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

int ProgressVector::appendAll(DspVector &source) {
    if (isComplex() || source.isComplex()) return 0;
    const std::int32_t cap = std::min(capacity(), allocated());
    const VectorSpan s = source.takeSpan();
    const std::int32_t stored = std::max(0, std::min(s.count, cap - (last_ + 1)));
    if (stored > 0) {
        // accepted(value, true): with no range set the upper test never fires.
        const bool ranged = low_ != 0.0 || high_ != 0.0;
        const double low = low_, high = ranged ? high_ : HUGE_VAL;
        const double *from = s.first;
        double *to = data() + (last_ + 1);
        const std::int64_t stride = s.stride();
        if (stored < kFewPoints) {
            // Read before written, as one value at a time: right even for overlapping blocks.
            for (std::int32_t i = 0; i < stored; ++i) {
                const double v = from[i * stride];
                to[i] = v >= low && v <= high ? v : 0.0;
            }
            last_ += stored;
            return stored == s.count ? 1 : 0;
        }
        // Disjoint blocks (always, but for a vector appended to itself) go in one vectorised pass.
        const auto a = reinterpret_cast<std::uintptr_t>(from), b = reinterpret_cast<std::uintptr_t>(to);
        const std::uintptr_t bytes = sizeof(double) * static_cast<std::uintptr_t>(stored);
        const bool apart = a + bytes <= b || b + bytes <= a;
        if (stride == 1 && apart) {
            copyInRange(from, to, stored, low, high);
        } else {
            auto rule = [low, high](double v) { return v >= low && v <= high ? v : 0.0; };
            for (std::int32_t i = 0; i < stored; ++i) to[i] = rule(from[i * stride]);
        }
        last_ += stored;
    }
    return stored == s.count ? 1 : 0;
}

std::int32_t ProgressVector::unread() const { return std::max(0, last_ - cursor_ + 1); }

std::int32_t ProgressVector::readNew(float *out) {
    const std::int32_t n = std::min(unread(), std::max(0, readableEnd(*this) - cursor_));
    if (n == 0 || out == nullptr) return 0;
    copyToFloats(data() + cursor_, out + cursor_, n);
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
