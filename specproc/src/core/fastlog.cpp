// The reduction x = 2^k·m with m in [√½, √2) by integer arithmetic on the
// bits, then ln m = f − f²/2 + s·(f²/2 + R(s²)) with f = m − 1, s = f/(2 + f)
// and R the classic minimax polynomial of degree 14 in s, and k·ln 2 added
// in two parts. Every step is branch-free, so the loop vectorises.
#include "core/fastlog.h"

#include <cmath>
#include <cstring>

#include "core/cpu.h"

namespace specproc {

namespace {

using fastlog::bitsOf;
using fastlog::lnReducible;
using fastlog::reducible;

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

#if defined(SPECPROC_X86_TARGETS)
#define SPECPROC_FASTLOG_AVX2 1
// The same loop four wide; no FMA, so the results match the SSE2 build's.
__attribute__((target("avx2"))) void logBlockAvx2(const double *x, double *o, std::int32_t count,
                                                  double factor, double offset) {
    logBlock(x, o, count, factor, offset);
}
__attribute__((target("avx2"))) std::uint64_t oddCountAvx2(const double *x, std::int32_t count) {
    return oddCount(x, count);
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
