// Natural logarithms of a row of values in a loop the compiler can vectorise
// (no call per value): the chunk processor takes one per kept bin. Within
// one ulp of std::log for normal positive values; anything else (zero,
// subnormals, negatives, infinities, NaN) goes to std::log.
#pragma once

#include <cmath>
#include <cstdint>
#include <cstring>

#if !defined(SPECPROC_ALWAYS_INLINE)
#if defined(__GNUC__)
#define SPECPROC_ALWAYS_INLINE inline __attribute__((always_inline))
#else
#define SPECPROC_ALWAYS_INLINE inline
#endif
#endif

namespace specproc {

namespace fastlog {

constexpr double kLg1 = 6.666666666666735130e-01;
constexpr double kLg2 = 3.999999999940941908e-01;
constexpr double kLg3 = 2.857142874366239149e-01;
constexpr double kLg4 = 2.222219843214978396e-01;
constexpr double kLg5 = 1.818357216161805012e-01;
constexpr double kLg6 = 1.531383769920937332e-01;
constexpr double kLg7 = 1.479819860511658591e-01;
constexpr double kLn2Hi = 6.93147180369123816490e-01;  // ln 2 with its low 32 bits clear
constexpr double kLn2Lo = 1.90821492927058770002e-10;

constexpr std::uint64_t kSqrtHalfBits = 0x3fe6a09e667f3bcdULL;  // √½
constexpr std::uint64_t kTwo52Bits = 0x4330000000000000ULL;     // 2^52
constexpr double kTwo52 = 4503599627370496.0;

inline std::uint64_t bitsOf(double x) {
    std::uint64_t b;
    std::memcpy(&b, &x, sizeof b);
    return b;
}
inline double fromBits(std::uint64_t b) {
    double x;
    std::memcpy(&x, &b, sizeof x);
    return x;
}
// Positive, finite and normal: the values the reduction handles.
inline bool reducible(std::uint64_t b) { return b - 0x0010000000000000ULL < 0x7fe0000000000000ULL; }

SPECPROC_ALWAYS_INLINE double lnReducible(double x) {
    const std::uint64_t b = bitsOf(x);
    // k + 1024 = floor((b − bits(√½)) / 2^52) + 1024, never negative here.
    const std::uint64_t q = (b - kSqrtHalfBits + (1ULL << 62)) >> 52;
    const double m = fromBits(b - ((q - 1024) << 52));
    const double k = (fromBits(kTwo52Bits | q) - kTwo52) - 1024.0;
    const double f = m - 1.0;
    const double s = f / (2.0 + f);
    const double z = s * s;
    const double w = z * z;
    const double t1 = w * (kLg2 + w * (kLg4 + w * kLg6));
    const double t2 = z * (kLg1 + w * (kLg3 + w * (kLg5 + w * kLg7)));
    const double r = t2 + t1;
    const double hfsq = 0.5 * f * f;
    return k * kLn2Hi - ((hfsq - (s * (hfsq + r) + k * kLn2Lo)) - f);
}

}  // namespace fastlog

// out[i] = factor · ln(in[i]) + offset for i < n; out may be in.
void scaledLogs(const double *in, double *out, std::int32_t n, double factor, double offset);
// factor · ln(x) + offset for one value, the same double that scaledLogs
// gives for x at any place in its row (inline, for a few values at a time).
SPECPROC_ALWAYS_INLINE double scaledLog(double x, double factor, double offset) {
    return fastlog::reducible(fastlog::bitsOf(x)) ? factor * fastlog::lnReducible(x) + offset
                                                  : factor * std::log(x) + offset;
}

}  // namespace specproc
