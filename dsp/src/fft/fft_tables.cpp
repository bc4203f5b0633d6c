// Twiddle and bit-reversal tables of the power-of-two FFT, cached per length
// until dsp_free_internal. Lengths are powers of two, so each cache is a slot
// per log2 n rather than a searched list.
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "core/caches.h"
#include "fft/fft_kernels.h"

namespace dsp::detail::fft {
namespace {

constexpr int kSlots = 32;
Twiddles *g_twiddles[kSlots] = {};
Bitrev *g_bitrevs[kSlots] = {};

constexpr double kPi = 3.14159265358979323846;
constexpr double kHalfSqrt2 = 0.7071067811865476;
constexpr int kReseed = 256;

int log2_of(std::size_t n) {
    int l = 0;
    while ((std::size_t{1} << l) < n) ++l;
    return l;
}

// Size checks before allocating: count * size must not overflow.
void *alloc_array(std::size_t count, std::size_t size) {
    if (count == 0) count = 1;
    if (count > SIZE_MAX / size) return nullptr;
    return std::malloc(count * size);
}

// The first 64-byte boundary at or after p (null stays null); p must have
// 64 bytes of room beyond what is used.
void *align_to_line(void *p) {
    if (p == nullptr) return nullptr;
    const auto a = reinterpret_cast<std::uintptr_t>(p);
    return static_cast<char *>(p) + ((64 - (a & 63)) & 63);
}

// cos and sin of 2 pi j / n for any j in [0, n), from the first eighth.
struct Octant {
    const double *c;
    const double *s;
    std::size_t n;
    void at(std::size_t j, double &cs, double &sn) const {
        const std::size_t e = n / 8, q = n / 4, h = n / 2;
        if (j >= h) {
            at(j - h, cs, sn);
            cs = -cs;
            sn = -sn;
        } else if (j > q) {
            double c0, s0;
            at(j - q, c0, s0);
            cs = -s0;
            sn = c0;
        } else if (j > e) {
            cs = s[q - j];
            sn = c[q - j];
        } else {
            cs = c[j];
            sn = s[j];
        }
    }
};

void put_triple(double *e, double cs, double sn) {
    e[0] = cs;
    e[1] = -(cs + sn);
    e[2] = sn - cs;
}

Twiddles *build_twiddles(std::size_t n) {
    const std::size_t quarter = n / 4;
    const std::size_t eighth = n / 8;
    auto *t = static_cast<Twiddles *>(std::malloc(sizeof(Twiddles)));
    if (t == nullptr) return nullptr;
    *t = Twiddles{};
    t->n = n;
    double *c = static_cast<double *>(alloc_array(2 * (eighth + 1), sizeof(double)));
    t->triples = static_cast<double *>(alloc_array(6 * quarter, sizeof(double)));
    std::size_t level_total = 0;
    for (std::size_t m = 16; m <= n; m *= 2) level_total += 2 * m;
    // The level tables start on a cache line, so that the vector kernels'
    // register loads of them never span two lines.
    t->levels_block = alloc_array(level_total + level_total / 2 + 8, sizeof(double));
    t->levels = static_cast<double *>(align_to_line(t->levels_block));
    if (c == nullptr || t->triples == nullptr || t->levels == nullptr) {
        std::free(c);
        std::free(t->triples);
        std::free(t->levels_block);
        std::free(t);
        return nullptr;
    }
    double *s = c + eighth + 1;

    // First eighth by a rotation recurrence, reseeded with exact values so
    // that rounding drift stays bounded; pi/4 gets its exact double.
    const double step = 2.0 * kPi / static_cast<double>(n);
    const double half = std::sin(0.5 * step);
    const double alpha = -2.0 * half * half;  // cos(step) - 1, without cancellation
    const double beta = std::sin(step);
    for (std::size_t k = 0; k <= eighth; ++k) {
        if (k % kReseed == 0) {
            c[k] = std::cos(step * static_cast<double>(k));
            s[k] = std::sin(step * static_cast<double>(k));
        } else {
            c[k] = c[k - 1] + (alpha * c[k - 1] - beta * s[k - 1]);
            s[k] = s[k - 1] + (alpha * s[k - 1] + beta * c[k - 1]);
        }
    }
    if (n >= 8) {
        c[eighth] = kHalfSqrt2;
        s[eighth] = kHalfSqrt2;
    }
    if (n == 4) {  // one entry, angle 0 (eighth is 0 here)
        c[0] = 1.0;
        s[0] = 0.0;
    }
    const Octant oct{c, s, n};
    for (std::size_t k = 0; k < quarter; ++k) {
        double cs, sn;
        oct.at(k, cs, sn);
        put_triple(t->triples + 6 * k, cs, sn);
        oct.at((3 * k) % n, cs, sn);
        put_triple(t->triples + 6 * k + 3, cs, sn);
    }
    if (n >= 8) {
        double *e = t->triples + 6 * eighth;  // pi/4 exactly
        e[0] = kHalfSqrt2;
        e[1] = -1.4142135623730951;
        e[2] = 0.0;
    }
    // Per-level copies in the layout of the vector kernels: four arrays of
    // m/4 entries, each value doubled for the two lanes of a complex value, so
    // that any two neighbouring entries can be loaded together.
    std::size_t off = 0;
    for (std::size_t m = 16; m <= n; m *= 2) {
        t->level_offset[log2_of(m)] = off;
        const std::size_t stride = n / m, q = m / 4;
        double *out = t->levels + off;
        for (std::size_t k = 0; k < q; ++k) {
            for (std::size_t w = 0; w < 2; ++w) {
                double cs, sn;
                oct.at(((2 * w + 1) * k * stride) % n, cs, sn);
                double *c_arr = out + 4 * q * w, *s_arr = c_arr + 2 * q;
                c_arr[2 * k] = c_arr[2 * k + 1] = cs;
                s_arr[2 * k] = s_arr[2 * k + 1] = -sn;
            }
        }
        // Packed copy: the same doubles, groups of four entries.
        double *packed = t->levels + level_total + off / 2;
        for (std::size_t k = 0; k < q; ++k) {
            for (std::size_t w = 0; w < 2; ++w) {
                const double *c_arr = out + 4 * q * w, *s_arr = c_arr + 2 * q;
                double *p = packed + 16 * (k / 4) + 8 * w + 2 * (k % 4);
                p[0] = c_arr[2 * k];
                p[1] = s_arr[2 * k];
            }
        }
        off += 2 * m;
    }
    t->packed = t->levels + level_total;  // level_total is a multiple of 8 doubles
    std::free(c);
    return t;
}

void free_twiddles(Twiddles *t) {
    if (t == nullptr) return;
    std::free(t->triples);
    std::free(t->levels_block);
    std::free(t);
}

std::uint32_t reverse_bits(std::uint32_t x, int bits) {
    std::uint32_t r = 0;
    for (int i = 0; i < bits; ++i) {
        r = (r << 1) | (x & 1u);
        x >>= 1;
    }
    return r;
}

void free_bitrev(Bitrev *r) {
    if (r == nullptr) return;
    std::free(r->pairs);
    std::free(r->fixed);
    std::free(r->tiles);
    std::free(r);
}

// Square-root decomposition: index = hi * 2^a + lo with a = L/2 low bits,
// so rev(index) = rev_a(lo) * 2^b + rev_b(hi), b = L - a, from one small
// table of 2^b entries instead of one of n.
struct Reverser {
    std::uint32_t *rev = nullptr;  // rev_b over 2^b entries
    int a = 0, b = 0;
    std::uint32_t operator()(std::uint32_t i) const {
        const std::uint32_t lo = i & ((1u << a) - 1u), hi = i >> a;
        return ((rev[lo] >> (b - a)) << b) | rev[hi];
    }
};

// The pairs are listed tile by tile: a tile holds the 16 indices that share
// their middle bits (two top and two bottom bits free), i.e. four cache lines
// of complex samples, and its partner tile the four lines of their reverses.
// So each line is fetched once while its tile is swapped.
Bitrev *build_bitrev(std::size_t n) {
    const int bits = log2_of(n);
    Reverser rv;
    rv.a = bits / 2;
    rv.b = bits - rv.a;
    const std::size_t nhi = std::size_t{1} << rv.b;
    auto *r = static_cast<Bitrev *>(std::malloc(sizeof(Bitrev)));
    if (r == nullptr) return nullptr;
    *r = Bitrev{};
    r->n = n;
    // Fixed points are exactly the indices whose bits read the same both ways:
    // 2^ceil(L/2) of them; the other n - fixed indices form the pairs.
    const std::size_t nfixed = std::size_t{1} << ((bits + 1) / 2);
    const std::size_t npairs = (n - nfixed) / 2;
    rv.rev = static_cast<std::uint32_t *>(alloc_array(nhi, sizeof(std::uint32_t)));
    r->pairs = static_cast<std::uint32_t *>(alloc_array(2 * npairs, sizeof(std::uint32_t)));
    r->fixed = static_cast<std::uint32_t *>(alloc_array(nfixed, sizeof(std::uint32_t)));
    if (rv.rev == nullptr || r->pairs == nullptr || r->fixed == nullptr) {
        std::free(rv.rev);
        std::free(r->pairs);
        std::free(r->fixed);
        std::free(r);
        return nullptr;
    }
    for (std::size_t i = 0; i < nhi; ++i) rv.rev[i] = reverse_bits(static_cast<std::uint32_t>(i), rv.b);
    std::size_t p = 0, f = 0;
    auto visit = [&](std::uint32_t i, bool whole_tile) {
        const std::uint32_t j = rv(i);
        if (i == j) {
            r->fixed[f++] = i;
        } else if (i < j || whole_tile) {
            r->pairs[2 * p] = i < j ? i : j;
            r->pairs[2 * p + 1] = i < j ? j : i;
            ++p;
        }
    };
    if (bits < 4) {
        for (std::uint32_t i = 0; i < n; ++i) visit(i, false);
    } else {
        const int mid_bits = bits - 4;
        const std::uint32_t nmid = 1u << mid_bits;
        r->tiles = static_cast<std::uint32_t *>(alloc_array(2 * std::size_t{nmid}, sizeof(std::uint32_t)));
        if (r->tiles == nullptr) {
            std::free(rv.rev);
            free_bitrev(r);
            return nullptr;
        }
        for (std::uint32_t m = 0; m < nmid; ++m) {
            const std::uint32_t rm = reverse_bits(m, mid_bits);
            if (rm < m) continue;  // swapped together with its partner tile
            r->tiles[2 * r->ntiles] = m << 2;
            r->tiles[2 * r->ntiles + 1] = rm << 2;
            ++r->ntiles;
            for (std::uint32_t top = 0; top < 4; ++top)
                for (std::uint32_t low = 0; low < 4; ++low)
                    visit((top << (bits - 2)) | (m << 2) | low, rm != m);
        }
    }
    r->npairs = p;
    r->nfixed = f;
    std::free(rv.rev);
    return r;
}

bool valid_length(std::size_t n) { return n != 0 && (n & (n - 1)) == 0 && n <= (std::size_t{1} << 30); }

}  // namespace

const Twiddles *twiddles_for(std::size_t n) {
    if (!valid_length(n) || n < 4) return nullptr;
    const int l = std::countr_zero(n);  // a power of two: one instruction, not a loop
    if (g_twiddles[l] == nullptr) g_twiddles[l] = build_twiddles(n);
    return g_twiddles[l];
}

const Bitrev *bitrev_for(std::size_t n) {
    if (!valid_length(n)) return nullptr;
    const int l = std::countr_zero(n);
    if (g_bitrevs[l] == nullptr) g_bitrevs[l] = build_bitrev(n);
    return g_bitrevs[l];
}

void release_twiddles() {
    for (auto &t : g_twiddles) {
        free_twiddles(t);
        t = nullptr;
    }
}

void release_bitrevs() {
    for (auto &r : g_bitrevs) {
        free_bitrev(r);
        r = nullptr;
    }
}

}  // namespace dsp::detail::fft

namespace dsp::detail {

int release_bitrev_tables() {
    fft::release_bitrevs();
    return 0;
}

int release_twiddle_tables() {
    fft::release_twiddles();
    return 0;
}

}  // namespace dsp::detail
