// The reduction x = 2^k·m with m in [√½, √2) by integer arithmetic on the
// bits, then ln m = f − f²/2 + s·(f²/2 + R(s²)) with f = m − 1, s = f/(2 + f)
// and R the classic minimax polynomial of degree 14 in s, and k·ln 2 added
// in two parts. Every step is branch-free, so the loop vectorises.
#include "core/fastlog.h"

#include <cmath>
#include <cstring>

namespace specproc {

namespace {

#if defined(__GNUC__)
#define SPECPROC_ALWAYS_INLINE inline __attribute__((always_inline))
#else
#define SPECPROC_ALWAYS_INLINE inline
#endif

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

// One block of at most kBlock values.
constexpr std::int32_t kBlock = 64;

// Values in the block the reduction cannot take.
SPECPROC_ALWAYS_INLINE std::uint64_t oddCount(const double *x, std::int32_t count) {
    std::uint64_t odd = 0;
    for (std::int32_t i = 0; i < count; ++i) odd += reducible(bitsOf(x[i])) ? 0 : 1;
    return odd;
}

SPECPROC_ALWAYS_INLINE void logBlock(const double *x, double *o, std::int32_t count, double factor,
                                     double offset) {
    for (std::int32_t i = 0; i < count; ++i) o[i] = factor * lnReducible(x[i]) + offset;
}

#if defined(__GNUC__) && (defined(__x86_64__) || defined(__i386__))
#define SPECPROC_FASTLOG_AVX2 1
// The same loop four wide; no FMA, so the results match the SSE2 build's.
__attribute__((target("avx2"))) void logBlockAvx2(const double *x, double *o, std::int32_t count,
                                                  double factor, double offset) {
    logBlock(x, o, count, factor, offset);
}
__attribute__((target("avx2"))) std::uint64_t oddCountAvx2(const double *x, std::int32_t count) {
    return oddCount(x, count);
}
bool hasAvx2() {
    static const bool has = __builtin_cpu_supports("avx2");
    return has;
}
#endif

}  // namespace

void scaledLogs(const double *in, double *out, std::int32_t n, double factor, double offset) {
#if defined(SPECPROC_FASTLOG_AVX2)
    const bool wide = hasAvx2();
#endif
    double x[kBlock];
    for (std::int32_t start = 0; start < n; start += kBlock) {
        const std::int32_t count = n - start < kBlock ? n - start : kBlock;
        const double *src = in + start;
        double *o = out + start;
#if defined(SPECPROC_FASTLOG_AVX2)
        const std::uint64_t odd = wide ? oddCountAvx2(src, count) : oddCount(src, count);
#else
        const std::uint64_t odd = oddCount(src, count);
#endif
        if (odd != 0) {
            // Kept for std::log, which the output may overwrite in place.
            std::memcpy(x, src, sizeof(double) * static_cast<std::size_t>(count));
            src = x;
        }
#if defined(SPECPROC_FASTLOG_AVX2)
        if (wide)
            logBlockAvx2(src, o, count, factor, offset);
        else
            logBlock(src, o, count, factor, offset);
#else
        logBlock(src, o, count, factor, offset);
#endif
        if (odd == 0) continue;
        for (std::int32_t i = 0; i < count; ++i)
            if (!reducible(bitsOf(x[i]))) o[i] = factor * std::log(x[i]) + offset;
    }
}

}  // namespace specproc
