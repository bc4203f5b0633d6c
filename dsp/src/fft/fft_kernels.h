// Internal FFT machinery: the per-length tables and the butterfly kernels.
// The kernels come in sets, a portable scalar one and SIMD ones (SSE2,
// AVX2+FMA, AVX-512), each a table of functions; the best set the CPU supports is
// chosen once, at the first transform. All sets agree to rounding.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>

namespace dsp::detail::fft {

// Twiddle table of one length n >= 4 (n complex points).
struct Twiddles {
    std::size_t n = 0;
    // n/4 entries of 6 doubles: (cos a, -(cos a + sin a), sin a - cos a) for
    // a = 2 pi k / n and the same for 3a; the operands of a three-multiplication
    // complex product.
    double *triples = nullptr;
    // Vector-friendly copies for every sub-length m = 16 ... n of the
    // recursion, at levels + level_offset[log2 m]: four arrays of m/4 pairs,
    // {c, c} and {-s, -s} (c - js = e^{-ja}) for angle a = 2 pi k / m, then
    // the same for 3a (see LevelTable).
    double *levels = nullptr;  // on a 64-byte boundary inside levels_block
    void *levels_block = nullptr;
    std::size_t level_offset[32] = {};
    // The same values packed for the four-wide kernels, at packed +
    // level_offset[log2 m] / 2 (on a 64-byte boundary in levels_block): per
    // group of four k, the twiddles of a as (c, -s) pairs, then those of 3a.
    // Half the bytes of the level table, which the long passes stream.
    double *packed = nullptr;
};

// The packed level table of one sub-length m: entries k ... k + 3 (k a
// multiple of 4) at 4k.
inline const double *packed_level(const Twiddles &t, int log2m) {
    return t.packed + t.level_offset[log2m] / 2;
}

// The level table of one sub-length m as the kernels read it: entry k of
// each array at 2k.
struct LevelTable {
    const double *c1, *s1, *c3, *s3;
    LevelTable(const Twiddles &t, std::size_t m, int log2m) {
        c1 = t.levels + t.level_offset[log2m];
        s1 = c1 + m / 2;
        c3 = c1 + m;
        s3 = c1 + 3 * m / 2;
    }
};

// Bit-reversal permutation of one length: the swapped pairs and fixed points.
struct Bitrev {
    std::size_t n = 0;
    std::uint32_t *pairs = nullptr;  // 2 * npairs indices (i, j), i < j
    std::size_t npairs = 0;
    std::uint32_t *fixed = nullptr;  // indices that map onto themselves
    std::size_t nfixed = 0;
    // The same permutation as swaps of 4 x 4 tiles (n >= 16): per entry the
    // first indices (m << 2, rev(m) << 2) of a tile and its partner; the rows
    // of a tile are n/4 apart.
    std::uint32_t *tiles = nullptr;
    std::size_t ntiles = 0;
};

// Cached tables for length n (a power of two; twiddles need n >= 4).
// Null when the table cannot be built (allocation failure).
const Twiddles *twiddles_for(std::size_t n);
const Bitrev *bitrev_for(std::size_t n);
void release_twiddles();
void release_bitrevs();

// A straight-line transform of one length: natural order in and out, every
// output multiplied by scale.
using SmallFn = void (*)(double *x, double scale);

// The straight-line transforms of a set by log2 n, forward and inverse;
// null for the lengths the set does its other way.
struct SmallSet {
    SmallFn fwd[7];
    SmallFn inv[7];
    // The forward real FFT of n = 8 ... 64 samples by log2 n, in place as
    // dspi_rfft leaves it (bins 0 ... n/2), when the set takes n/2 this way.
    SmallFn real[7];
};

// One kernel set; the functions below call the chosen set's entries.
struct Kernels {
    const char *name;
    void (*dif)(double *x, const Twiddles &t, bool inverse);
    void (*dit)(double *x, const Twiddles &t, bool inverse);
    void (*bitrev)(double *x, const Bitrev &b, int width, double scale);
    void (*split_real)(double *d, std::size_t n, const Twiddles &t);
    void (*merge_real)(double *d, std::size_t n, const Twiddles &t);
    void (*cmul)(double *y, const double *w, std::size_t n);
    // The whole transform of n = 4 ... 64 points in natural order, scaled,
    // from straight-line code with no tables; false (x untouched) for any
    // other n and for lengths the set does faster its other way.
    bool (*small)(double *x, std::size_t n, bool inverse, double scale);
    std::size_t small_max;  // the longest n that small takes
    // The same transforms one entry per length, for callers that already
    // know n is a power of two: one indirect call instead of two switches.
    SmallSet small_by_log2;
};

// Kernel paths. Automatic selection takes the best one the CPU supports.
enum class Path : int { Scalar = 0, Sse2 = 1, Avx2 = 2, Avx512 = 3 };
bool path_supported(Path p);
// The kernel set of a path; null when the CPU (or the build's target) lacks it.
const Kernels *kernels_for(Path p);
// Forces a path (ignored when unsupported); returns whether it took effect.
bool force_path(Path p);
void auto_path();
Path current_path();

// The set in use, null until the first transform chooses it.
extern std::atomic<const Kernels *> g_kernels;
const Kernels &choose_kernels();
// The set in use, read inline so that short transforms pay no call for it.
inline const Kernels &active_kernels() {
    const Kernels *k = g_kernels.load(std::memory_order_acquire);
    return k != nullptr ? *k : choose_kernels();
}

// Unscaled split-radix decimation-in-frequency FFT of n = t.n complex points
// at x (interleaved), result in bit-reversed order. inverse selects e^{+j}.
void dif(double *x, const Twiddles &t, bool inverse);
// The transposed network: takes the n points in bit-reversed order and
// leaves the unscaled transform in natural order (dit(bitrev(x)) equals the
// reordered dif(x)).
void dit(double *x, const Twiddles &t, bool inverse);
// The same for n = 2 (no table needed).
void dif2(double *x);

// In-place bit-reversal of n complex (width 2) or real (width 1) samples,
// every sample multiplied by scale (skipped when scale is 1).
void bitrev_apply(double *x, const Bitrev &b, int width, double scale);

// Separates the FFT of a packed real sequence (z[i] = x[2i] + j x[2i+1],
// n/2 points at d, natural order) into bins 0 ... n/2 of the real FFT of
// the n samples, in place (d holds n + 2 doubles); t is the table of n.
void split_real(double *d, std::size_t n, const Twiddles &t);

// The inverse of split_real: from bins 0 ... n/2 of a real spectrum at d,
// writes in place twice the spectrum Z[0 ... n/2 - 1] of the packed sequence
// z[i] = x[2i] + j x[2i+1], so that an unscaled inverse FFT of n/2 points
// yields the n real samples interleaved. The imaginary parts of bins 0 and
// n/2 are ignored, as a full reconstruction would.
void merge_real(double *d, std::size_t n, const Twiddles &t);

// Complex products y[i] *= w[i] for n complex points (interleaved).
void cmul(double *y, const double *w, std::size_t n);

}  // namespace dsp::detail::fft
