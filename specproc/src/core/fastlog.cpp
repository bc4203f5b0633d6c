// The reduction x = 2^k·m with m in [√½, √2) by integer arithmetic on the
// bits, then ln m = f − f²/2 + s·(f²/2 + R(s²)) with f = m − 1, s = f/(2 + f)
// and R the classic minimax polynomial of degree 14 in s, and k·ln 2 added
// in two parts. Every step is branch-free, so the loop vectorises.
#include "core/fastlog.h"

#include <algorithm>
#include <bit>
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

// Four values' levels from their (re, im) pairs in a and b, to the lanes of
// o in want (all four: a plain store), with std::log for those whose power
// the reduction cannot take.
template <bool kScaled>
__attribute__((target("avx2"))) SPECPROC_ALWAYS_INLINE void levels4(__m256d a, __m256d b, double *o, int want,
                                                                    __m256d scale, __m256d floor,
                                                                    double factor, double offset) {
    // re² + im² pairwise gives the powers in the order 0, 2, 1, 3.
    __m256d p = _mm256_permute4x64_pd(_mm256_hadd_pd(_mm256_mul_pd(a, a), _mm256_mul_pd(b, b)), 0xd8);
    if (kScaled) p = _mm256_mul_pd(p, scale);
    // max(floor, p) returns p on equality and for a NaN, as std::max(p, floor) does.
    p = _mm256_max_pd(floor, p);
    const __m256d level = add(mul(c(factor), lnReducible4(p)), c(offset));
    if (want == 0xf) {
        _mm256_storeu_pd(o, level);
    } else {
        const __m256i lanes = _mm256_cmpgt_epi64(
            _mm256_set1_epi64x(std::popcount(static_cast<unsigned>(want))), _mm256_setr_epi64x(0, 1, 2, 3));
        _mm256_maskstore_pd(o, lanes, level);
    }
    // Positive, finite and normal, as reducible() tests on the bits.
    const int normal = _mm256_movemask_pd(
        _mm256_and_pd(_mm256_cmp_pd(p, c(DBL_MIN), _CMP_GE_OQ), _mm256_cmp_pd(p, c(DBL_MAX), _CMP_LE_OQ)));
    if ((normal & want) != want) [[unlikely]] {
        alignas(32) double pv[4];
        _mm256_store_pd(pv, p);
        for (int j = 0; j < 4; ++j)
            if ((want & ~normal & (1 << j)) != 0) o[j] = factor * std::log(pv[j]) + offset;
    }
}

// A pair of ones: the padding of a short group, whose level is never kept.
alignas(16) constexpr double kOnePair[2] = {1.0, 1.0};

// The fused pass over the ring: four values at a time in registers, the
// group that straddles the wrap or ends the run gathered pair by pair and
// padded, so that every value takes the same arithmetic.
template <bool kScaled>
__attribute__((target("avx2"))) void powerLogsAvx2(const double *ring, std::int32_t points,
                                                   std::int32_t first, std::int32_t n, double *out,
                                                   double scale, double floor, double factor, double offset) {
    const __m256d vScale = c(scale);
    const __m256d vFloor = c(floor);
    std::int32_t i = 0;
    std::int32_t at = first;
    while (i < n) {
        if (n - i >= 4 && points - at >= 4) {
            const double *z = ring + 2 * at;
            levels4<kScaled>(_mm256_loadu_pd(z), _mm256_loadu_pd(z + 4), out + i, 0xf, vScale, vFloor, factor,
                             offset);
            i += 4;
            at += 4;
            if (at == points) at = 0;
            continue;
        }
        const std::int32_t lanes = n - i < 4 ? n - i : 4;
        const double *z[4];
        for (std::int32_t j = 0; j < 4; ++j) {
            z[j] = kOnePair;
            if (j >= lanes) continue;
            z[j] = ring + 2 * at;
            if (++at == points) at = 0;
        }
        const __m256d a = _mm256_set_m128d(_mm_loadu_pd(z[1]), _mm_loadu_pd(z[0]));
        const __m256d b = _mm256_set_m128d(_mm_loadu_pd(z[3]), _mm_loadu_pd(z[2]));
        levels4<kScaled>(a, b, out + i, (1 << lanes) - 1, vScale, vFloor, factor, offset);
        i += lanes;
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

void scaledPowerLogs(const double *ring, std::int32_t points, std::int32_t first, std::int32_t n, double *out,
                     double scale, double floor, double factor, double offset) {
    if (n <= 0 || points <= 0) return;
    const bool scaled = scale != 1.0;
#if defined(SPECPROC_FASTLOG_AVX2)
    if (hasAvx2()) {
        if (scaled)
            powerLogsAvx2<true>(ring, points, first, n, out, scale, floor, factor, offset);
        else
            powerLogsAvx2<false>(ring, points, first, n, out, scale, floor, factor, offset);
        return;
    }
#endif
    // Elsewhere the two passes: the powers, then their logarithms in place.
    for (std::int32_t i = 0, at = first; i < n; ++i) {
        double p = ring[2 * at] * ring[2 * at] + ring[2 * at + 1] * ring[2 * at + 1];
        if (scaled) p *= scale;
        out[i] = std::max(p, floor);
        if (++at == points) at = 0;
    }
    scaledLogs(out, out, n, factor, offset);
}

}  // namespace specproc
