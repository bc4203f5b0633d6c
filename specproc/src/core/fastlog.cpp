// The reduction x = 2^k·m with m in [√½, √2) by integer arithmetic on the
// bits, then ln m = f − f²/2 + s·(f²/2 + R(s²)) with f = m − 1, s = f/(2 + f)
// and R the classic minimax polynomial of degree 14 in s, and k·ln 2 added
// in two parts. Every step is branch-free, so the loop vectorises.
#include "core/fastlog.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstring>

#if defined(__GNUC__) && (defined(__x86_64__) || defined(__i386__))
#include <immintrin.h>
#endif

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

__attribute__((target("avx2"))) SPECPROC_ALWAYS_INLINE __m256d c(double v) { return _mm256_set1_pd(v); }
__attribute__((target("avx2"))) SPECPROC_ALWAYS_INLINE __m256d mul(__m256d a, __m256d b) {
    return _mm256_mul_pd(a, b);
}
__attribute__((target("avx2"))) SPECPROC_ALWAYS_INLINE __m256d add(__m256d a, __m256d b) {
    return _mm256_add_pd(a, b);
}

// lnReducible four wide, operation for operation (no FMA, no reassociation).
__attribute__((target("avx2"))) SPECPROC_ALWAYS_INLINE __m256d lnReducible4(__m256d x) {
    const __m256i b = _mm256_castpd_si256(x);
    const __m256i q = _mm256_srli_epi64(
        _mm256_add_epi64(b,
                         _mm256_set1_epi64x(static_cast<long long>((1ULL << 62) - fastlog::kSqrtHalfBits))),
        52);
    const __m256d m = _mm256_castsi256_pd(
        _mm256_sub_epi64(b, _mm256_slli_epi64(_mm256_sub_epi64(q, _mm256_set1_epi64x(1024)), 52)));
    const __m256d two52 = _mm256_set1_pd(fastlog::kTwo52);
    const __m256d k = _mm256_sub_pd(
        _mm256_sub_pd(_mm256_castsi256_pd(_mm256_or_si256(_mm256_castpd_si256(two52), q)), two52),
        _mm256_set1_pd(1024.0));
    const __m256d f = _mm256_sub_pd(m, _mm256_set1_pd(1.0));
    const __m256d s = _mm256_div_pd(f, _mm256_add_pd(_mm256_set1_pd(2.0), f));
    const __m256d z = _mm256_mul_pd(s, s);
    const __m256d w = _mm256_mul_pd(z, z);
    const __m256d t1 = mul(w, add(c(fastlog::kLg2), mul(w, add(c(fastlog::kLg4), mul(w, c(fastlog::kLg6))))));
    const __m256d t2 =
        mul(z, add(c(fastlog::kLg1),
                   mul(w, add(c(fastlog::kLg3), mul(w, add(c(fastlog::kLg5), mul(w, c(fastlog::kLg7))))))));
    const __m256d r = add(t2, t1);
    const __m256d hfsq = mul(mul(c(0.5), f), f);
    const __m256d inner = _mm256_sub_pd(hfsq, add(mul(s, add(hfsq, r)), mul(k, c(fastlog::kLn2Lo))));
    return _mm256_sub_pd(mul(k, c(fastlog::kLn2Hi)), _mm256_sub_pd(inner, f));
}

// The fused pass: power, scale, floor, logarithm and scaling of four values
// in registers, std::log for the lanes the reduction cannot take, and the
// last n mod 4 values one at a time with the same arithmetic.
template <bool kScaled>
__attribute__((target("avx2"))) void powerLogsAvx2(const double *x, double *out, std::int32_t n, double scale,
                                                   double floor, double factor, double offset) {
    const __m256d vScale = _mm256_set1_pd(scale);
    const __m256d vFloor = _mm256_set1_pd(floor);
    const __m256d vFactor = _mm256_set1_pd(factor);
    const __m256d vOffset = _mm256_set1_pd(offset);
    const __m256d vMin = _mm256_set1_pd(DBL_MIN);
    const __m256d vMax = _mm256_set1_pd(DBL_MAX);
    std::int32_t i = 0;
    for (; i + 4 <= n; i += 4) {
        const __m256d a = _mm256_loadu_pd(x + 2 * i);
        const __m256d b = _mm256_loadu_pd(x + 2 * i + 4);
        // re² + im² pairwise gives the powers in the order 0, 2, 1, 3.
        __m256d p = _mm256_permute4x64_pd(_mm256_hadd_pd(_mm256_mul_pd(a, a), _mm256_mul_pd(b, b)), 0xd8);
        if (kScaled) p = _mm256_mul_pd(p, vScale);
        // max(floor, p) returns p on equality and for a NaN, as std::max(p, floor) does.
        p = _mm256_max_pd(vFloor, p);
        _mm256_storeu_pd(out + i, _mm256_add_pd(_mm256_mul_pd(vFactor, lnReducible4(p)), vOffset));
        // Positive, finite and normal, as reducible() tests on the bits.
        const int normal = _mm256_movemask_pd(
            _mm256_and_pd(_mm256_cmp_pd(p, vMin, _CMP_GE_OQ), _mm256_cmp_pd(p, vMax, _CMP_LE_OQ)));
        if (normal != 0xf) [[unlikely]] {
            alignas(32) double pv[4];
            _mm256_store_pd(pv, p);
            for (int j = 0; j < 4; ++j)
                if ((normal & (1 << j)) == 0) out[i + j] = factor * std::log(pv[j]) + offset;
        }
    }
    for (; i < n; ++i) {
        double p = x[2 * i] * x[2 * i] + x[2 * i + 1] * x[2 * i + 1];
        if (kScaled) p *= scale;
        out[i] = scaledLog(std::max(p, floor), factor, offset);
    }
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

void scaledPowerLogs(const double *x, double *out, std::int32_t n, double scale, double floor, double factor,
                     double offset) {
    const bool scaled = scale != 1.0;
#if defined(SPECPROC_FASTLOG_AVX2)
    if (hasAvx2()) {
        if (scaled)
            powerLogsAvx2<true>(x, out, n, scale, floor, factor, offset);
        else
            powerLogsAvx2<false>(x, out, n, scale, floor, factor, offset);
        return;
    }
#endif
    // Elsewhere the two passes: the powers, then their logarithms in place.
    for (std::int32_t i = 0; i < n; ++i) {
        double p = x[2 * i] * x[2 * i] + x[2 * i + 1] * x[2 * i + 1];
        if (scaled) p *= scale;
        out[i] = std::max(p, floor);
    }
    scaledLogs(out, out, n, factor, offset);
}

}  // namespace specproc
