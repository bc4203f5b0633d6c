// Element-wise operations that rearrange samples or change the length:
// reversal, shifts, zero padding and unpadding, rotations, shuffling, sorting,
// clamping, phase unwrapping, differences, sums and level crossings.
#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "dsp/elementwise.h"
#include "ops/elementwise_detail.h"
#include "ops/generators_detail.h"

namespace {

using dsp::detail::readable;
using dsp::detail::sample_width;

constexpr double kTwoPi = 2.0 * dsp::detail::kPi;

// Counts doubles rather than samples, so a complex vector yields two per point; callers can then
// treat both kinds as one flat run.
std::size_t doubles_of(const dsp_vector &v) {
    return static_cast<std::size_t>(v.points) * static_cast<std::size_t>(sample_width(v));
}

// Scale factor of the padding modes: 0 n/N, 1 sqrt(n/N), 2 none.
double pad_scale(int scaling, int n, int big_n) {
    // Padding passes the longer length as n and so scales up (5 to 8 samples gives 1.6), while
    // unpadding passes the shorter one and gets the inverse 0.625. big_n must not be zero.
    const double ratio = static_cast<double>(n) / static_cast<double>(big_n);
    if (scaling == 0) return ratio;
    if (scaling == 1) return std::sqrt(ratio);
    return 1.0;
}

// Bits 0-1 hold the scaling and bits 8-10 the placement, so 0x102 means no scaling with placement
// 1. Scaling 3 and placements 4 to 7 are refused; other bits are ignored.
bool split_mode(int mode, int &scaling, int &placement) {
    scaling = mode & 0x3;
    placement = (mode >> 8) & 0x7;
    return scaling != 3 && placement <= 3;
}

// Moves `count` doubles from `from` to a higher index `to`, scaling them; the
// walk runs backwards so that overlapping runs are read before overwritten.
void move_up(double *d, std::size_t from, std::size_t to, std::size_t count, double s, bool scale) {
    for (std::size_t k = count; k-- > 0;) d[to + k] = scale ? d[from + k] * s : d[from + k];
}

// The same towards a lower index, walking forwards.
void move_down(double *d, std::size_t from, std::size_t to, std::size_t count, double s, bool scale) {
    for (std::size_t k = 0; k < count; ++k) d[to + k] = scale ? d[from + k] * s : d[from + k];
}

void scale_run(double *d, std::size_t count, double s) {
    for (std::size_t k = 0; k < count; ++k) d[k] *= s;
}

void zero_run(double *d, std::size_t count) {
    if (count != 0) std::memset(d, 0, count * sizeof(double));
}

// Rotates the samples left by `shift` samples (the sample at `shift` comes first).
int rotate_left(dsp_vector *v, int shift) {
    if (!readable(v)) return -1;
    const int n = v->points;
    // The length test comes first because the modulo would divide by zero on an empty vector.
    // shift has to lie in 0..n, as std::rotate gets it as a position inside the block.
    if (n < 2 || shift % n == 0) return 0;
    const std::size_t w = static_cast<std::size_t>(sample_width(*v));
    double *d = v->data;
    std::rotate(d, d + static_cast<std::size_t>(shift) * w, d + static_cast<std::size_t>(n) * w);
    return 0;
}

// Brings x - p into [-pi, pi] about p, as the unwrapping rules do.
double unwrap_about(double x, double p) {
    const double d = x - p;
    // A value already in range is returned as it came, which avoids the rounding of p + (x - p).
    if (d >= -dsp::detail::kPi && d <= dsp::detail::kPi) return x;
    // fmod leaves a remainder with the sign of d and below 2 pi in size, so one correction by a
    // full turn is enough. With p = 0, x = 4 gives 4 - 6.283 = -2.283.
    double w = std::fmod(d, kTwoPi);
    if (w > dsp::detail::kPi) {
        w -= kTwoPi;
    } else if (w < -dsp::detail::kPi) {
        w += kTwoPi;
    }
    return p + w;
}

// Three-way comparison that orders not-a-number after every number.
int compare_values(double a, double b) {
    if (a < b) return -1;
    if (a > b) return 1;
    const bool na = std::isnan(a);
    const bool nb = std::isnan(b);
    // Two not-a-numbers compare equal and one against a number sorts last, which keeps the
    // ordering consistent, as qsort requires.
    return static_cast<int>(na) - static_cast<int>(nb);
}

int compare_real(const void *pa, const void *pb) {
    return compare_values(*static_cast<const double *>(pa), *static_cast<const double *>(pb));
}

// Sort key of a complex sample: each part limited to +-1e100 before squaring,
// so a sample with a huge part still sorts after every in-range magnitude.
double sort_magsq(const double *z) {
    const double re = dsp::detail::limit_huge(z[0]);
    const double im = dsp::detail::limit_huge(z[1]);
    return re * re + im * im;
}

// Orders by squared magnitude, then real part, then imaginary part. qsort does not promise to keep
// equal elements in order, so the tie-breaks settle it: (5,0), (3,4) and (4,3) all have 25 and
// come out as (3,4), (4,3), (5,0).
int compare_complex(const void *pa, const void *pb) {
    const double *a = static_cast<const double *>(pa);
    const double *b = static_cast<const double *>(pb);
    int c = compare_values(sort_magsq(a), sort_magsq(b));
    if (c == 0) c = compare_values(a[0], b[0]);
    if (c == 0) c = compare_values(a[1], b[1]);
    return c;
}

}  // namespace

extern "C" {

DSP_API int dspi_rev(dsp_vector *v) {
    if (!readable(v)) return -1;
    double *d = v->data;
    const int n = v->points;
    if (v->complex != 0) {
        // Both parts of a sample are swapped together; reversing the flat doubles would put
        // imaginary parts ahead of real ones.
        for (int i = 0, j = n - 1; i < j; ++i, --j) {
            std::swap(d[2 * static_cast<std::size_t>(i)], d[2 * static_cast<std::size_t>(j)]);
            std::swap(d[2 * static_cast<std::size_t>(i) + 1], d[2 * static_cast<std::size_t>(j) + 1]);
        }
    } else {
        std::reverse(d, d + n);
    }
    return 0;
}

DSP_API int dspi_shift(dsp_vector *v, int n) {
    if (!readable(v)) return -1;
    // The clamp keeps the remaining count from going negative: 10 samples shifted by 3 request 7
    // from index 3, and a shift of 10 or more requests none.
    if (n < 0) n = 0;
    if (n > v->points) n = v->points;
    // An owned block is cut in place; a borrowed one moves into storage of the
    // vector's own and the caller's array is left as it was.
    return dspu_subvec(v, v, n, v->points - n);
}

DSP_API int dspi_zero(dsp_vector *v) {
    // Does not ask for readable(), because the old samples are not needed and dsp_alloc is there
    // to provide the block.
    if (v == nullptr || v->points < 0) return -1;
    if (dsp_alloc(v) != 0) return -1;
    if (v->points > 0) zero_run(v->data, doubles_of(*v));
    return 0;
}

DSP_API int dspi_zpad(dsp_vector *v, int n) {
    if (!readable(v)) return -1;
    const int old = v->points;
    if (old >= n) return 0;
    // The new count is set before dsp_realloc, which receives the old count and kind separately to
    // know what to keep. v->data is read only afterwards, since the block may have moved.
    v->points = n;
    if (dsp_realloc(v, old, v->complex) != 0) return -1;
    const std::size_t w = static_cast<std::size_t>(sample_width(*v));
    zero_run(v->data + static_cast<std::size_t>(old) * w, static_cast<std::size_t>(n - old) * w);
    return 0;
}

DSP_API int dspi_zpad2(dsp_vector *v, int n, int mode) {
    int scaling = 0;
    int placement = 0;
    if (!split_mode(mode, scaling, placement) || !readable(v)) return -1;
    const int big_n = v->points;
    if (big_n >= n) return 0;
    v->points = n;
    if (dsp_realloc(v, big_n, v->complex) != 0) return -1;
    const std::size_t w = static_cast<std::size_t>(sample_width(*v));
    // An empty vector has nothing to scale, and its ratio n / 0 must not be formed.
    const bool scale = big_n > 0 && scaling != 2;
    const double s = big_n > 0 ? pad_scale(scaling, n, big_n) : 1.0;
    double *d = v->data;
    const std::size_t total = static_cast<std::size_t>(n) * w;
    const std::size_t kept = static_cast<std::size_t>(big_n) * w;
    std::size_t offset = 0;
    switch (placement) {
        case 0:
            break;
        case 1:
            // Centres the block so that old sample big_n / 2 lands on n / 2. For 3 samples in 8
            // the offset is 5 / 2 + 1 = 3, which puts the middle sample 1 at index 4.
            offset = static_cast<std::size_t>((n - big_n) / 2 + ((n % 2 == 0 && big_n % 2 == 1) ? 1 : 0)) * w;
            break;
        case 2:
            offset = static_cast<std::size_t>(n - big_n) * w;
            break;
        default: {
            // Split: the head stays, the tail goes to the end, zeros between.
            const std::size_t head = static_cast<std::size_t>((big_n + 1) / 2) * w;
            const std::size_t tail = kept - head;
            if (scale) scale_run(d, head, s);
            // The tail must move before the gap is cleared, because it still lies at the start of
            // that gap. With 5 samples in 8, samples 3 and 4 go to 6 and 7, then 3 to 5 become
            // zero.
            move_up(d, head, total - tail, tail, s, scale);
            zero_run(d + head, total - tail - head);
            return 0;
        }
    }
    if (offset == 0) {
        if (scale) scale_run(d, kept, s);
    } else {
        // Same order here: the samples start at index 0, so clearing the front first would erase
        // them.
        move_up(d, 0, offset, kept, s, scale);
        zero_run(d, offset);
    }
    zero_run(d + offset + kept, total - offset - kept);
    return 0;
}

// Undoes dspi_zpad2 when given the original length and the same mode, up to rounding. It works in
// place: the block keeps its size and only the point count shrinks. A length not below the current
// one is a successful no-op without scaling.
DSP_API int dspi_unzpad(dsp_vector *v, int n, int mode) {
    int scaling = 0;
    int placement = 0;
    if (!split_mode(mode, scaling, placement) || !readable(v) || n < 0) return -1;
    const int big_n = v->points;
    if (n >= big_n) return 0;
    const std::size_t w = static_cast<std::size_t>(sample_width(*v));
    const bool scale = n > 0 && scaling != 2;
    const double s = n > 0 ? pad_scale(scaling, n, big_n) : 1.0;
    double *d = v->data;
    const std::size_t kept = static_cast<std::size_t>(n) * w;
    std::size_t start = 0;
    switch (placement) {
        case 0:
            break;
        case 1:
            // Mirrors the centred offset of dspi_zpad2: cutting 8 samples to 3 starts at 5 / 2 + 1
            // = 3, where the padding had put them.
            start = static_cast<std::size_t>((big_n - n) / 2 + ((n % 2 == 1 && big_n % 2 == 0) ? 1 : 0)) * w;
            break;
        case 2:
            start = static_cast<std::size_t>(big_n - n) * w;
            break;
        default: {
            // Split: keep the first ceil(n/2) and the last floor(n/2) samples.
            const std::size_t head = static_cast<std::size_t>((n + 1) / 2) * w;
            const std::size_t tail = kept - head;
            if (scale) scale_run(d, head, s);
            // The tail is read from the very end of the old data: for 8 samples cut to 5, samples
            // 6 and 7 move to 3 and 4.
            move_down(d, static_cast<std::size_t>(big_n) * w - tail, head, tail, s, scale);
            v->points = n;
            return 0;
        }
    }
    if (start == 0) {
        if (scale) scale_run(d, kept, s);
    } else {
        move_down(d, start, 0, kept, s, scale);
    }
    v->points = n;
    return 0;
}

// Rotates by the rounded-up half, so 0 1 2 3 4 becomes 3 4 0 1 2. For an odd length only
// dspi_swap_halves2 reverses this; for an even one the two are the same.
DSP_API int dspi_swap_halves(dsp_vector *v) {
    if (!readable(v)) return -1;
    return rotate_left(v, (v->points + 1) / 2);
}

// Rotates by the rounded-down half, so 3 4 0 1 2 becomes 0 1 2 3 4. The two shifts add up to the
// length, hence each undoes the other.
DSP_API int dspi_swap_halves2(dsp_vector *v) {
    if (!readable(v)) return -1;
    return rotate_left(v, v->points / 2);
}

DSP_API int dspi_shuffle(dsp_vector *v) {
    if (!readable(v)) return -1;
    const int n = v->points;
    const std::size_t w = static_cast<std::size_t>(sample_width(*v));
    double *d = v->data;
    for (int i = 0; i + 1 < n; ++i) {
        const std::uint32_t r = dsp::detail::random31();
        // Picks j from i to n - 1, so places already filled are not drawn again; with n = 5 and i
        // = 2 it is 2, 3 or 4. j may equal i, which leaves the sample where it is.
        const int j = i + static_cast<int>(r % static_cast<std::uint32_t>(n - i));
        for (std::size_t k = 0; k < w; ++k) {
            std::swap(d[static_cast<std::size_t>(i) * w + k], d[static_cast<std::size_t>(j) * w + k]);
        }
    }
    return 0;
}

DSP_API int dspi_sort(dsp_vector *v) {
    if (!readable(v)) return -1;
    if (v->points < 2) return 0;
    const bool cplx = v->complex != 0;
    // The element size covers a whole complex pair, so the two parts of a sample travel together.
    std::qsort(v->data, static_cast<std::size_t>(v->points), (cplx ? 2 : 1) * sizeof(double),
               cplx ? compare_complex : compare_real);
    return 0;
}

DSP_API int dspi_limit(dsp_vector *v, double lo, double hi, int *flag) {
    if (!readable(v)) return -1;
    // The bounds may come in either order. Complex samples have each part clamped separately, and
    // a not-a-number fails both comparisons below, so it stays and does not set the flag.
    const double low = std::min(lo, hi);
    const double high = std::max(lo, hi);
    int changed = 0;
    double *d = v->data;
    const std::size_t count = doubles_of(*v);
    for (std::size_t k = 0; k < count; ++k) {
        if (d[k] < low) {
            d[k] = low;
            changed = 1;
        } else if (d[k] > high) {
            d[k] = high;
            changed = 1;
        }
    }
    if (flag != nullptr) *flag = changed;
    return 0;
}

DSP_API int dspi_unwrap(dsp_vector *v) {
    if (!readable(v) || v->complex != 0) return -1;
    double *d = v->data;
    // Starting from 0 brings the first sample into [-pi, pi] too. Later samples follow the
    // previous output: 3, -3 becomes 3, 3.283.
    double p = 0.0;
    for (int i = 0; i < v->points; ++i) {
        d[i] = unwrap_about(d[i], p);
        p = d[i];
    }
    return 0;
}

DSP_API int dspi_unwrap_wnd(dsp_vector *v, int w) {
    if (!readable(v) || v->complex != 0 || w < 0) return -1;
    if (w == 1) return dspi_unwrap(v);
    double *d = v->data;
    double sum = 0.0;  // running sum of the last w outputs
    for (int i = 0; i < v->points; ++i) {
        // Early samples average over the outputs there are so far. With w = 0 the reference stays
        // 0, so samples are wrapped into [-pi, pi] independently.
        const int have = std::min(i, w);
        const double p = have > 0 ? sum / have : 0.0;
        d[i] = unwrap_about(d[i], p);
        if (w > 0) {
            sum += d[i];
            // Drops the output that leaves the window: for w = 3 at i = 3, d[3] has been added and
            // d[0] goes, leaving the sum of outputs 1 to 3.
            if (i >= w) sum -= d[i - w];
        }
    }
    return 0;
}

DSP_API int dspi_differ(dsp_vector *v) {
    if (!readable(v)) return -1;
    const double factor = v->delta == 0.0 ? dsp::detail::kHuge : 1.0 / v->delta;
    const std::size_t w = static_cast<std::size_t>(sample_width(*v));
    double *d = v->data;
    for (std::size_t part = 0; part < w; ++part) {
        // The value before the first sample counts as 0, so the length is kept and, for a nonzero
        // delta, dspi_integ restores the data up to rounding. With delta 0.5, 1 3 6 becomes 2 4 6.
        double prev = 0.0;
        for (int i = 0; i < v->points; ++i) {
            const std::size_t k = static_cast<std::size_t>(i) * w + part;
            // The input is saved before it is overwritten, as the next difference needs it.
            const double x = d[k];
            d[k] = (x - prev) * factor;
            prev = x;
        }
    }
    return 0;
}

DSP_API int dspi_integ(dsp_vector *v) {
    if (!readable(v)) return -1;
    const std::size_t w = static_cast<std::size_t>(sample_width(*v));
    double *d = v->data;
    for (std::size_t part = 0; part < w; ++part) {
        double sum = 0.0;
        for (int i = 0; i < v->points; ++i) {
            const std::size_t k = static_cast<std::size_t>(i) * w + part;
            sum += d[k];
            // sum holds the unscaled inputs and delta is applied on output, so the current sample
            // is included in its own result.
            d[k] = v->delta * sum;
        }
    }
    return 0;
}

// Differentiates a polynomial whose coefficients are stored lowest power first: 1 2 3 (1 + 2x +
// 3x^2) becomes 2 6. A single constant leaves an empty vector.
DSP_API int dspi_pdiffer(dsp_vector *v) {
    if (!readable(v)) return -1;
    const int n = v->points;
    if (n <= 0) return 0;
    const std::size_t w = static_cast<std::size_t>(sample_width(*v));
    double *d = v->data;
    for (int i = 0; i + 1 < n; ++i) {
        for (std::size_t part = 0; part < w; ++part) {
            d[static_cast<std::size_t>(i) * w + part] =
                static_cast<double>(i + 1) * d[static_cast<std::size_t>(i + 1) * w + part];
        }
    }
    v->points = n - 1;
    return 0;
}

DSP_API int dspi_edge(dsp_vector *v, int flags, double level) {
    if (!readable(v) || v->complex != 0) return -1;
    double *d = v->data;
    const bool rising = (flags & 1) != 0;
    const bool falling = (flags & 2) != 0;
    int found = 0;
    // Crossings are written from the front; place `found` never passes i, and
    // the sample at i + 1 is read before anything is written at i.
    for (int i = 0; i + 1 < v->points; ++i) {
        const double a = d[i];
        const double b = d[i + 1];
        // The level may equal the first sample but not the second, so 0 1 2 crosses level 1 once,
        // not twice. The strict side also guarantees that b - a is not zero.
        if ((rising && a <= level && level < b) || (falling && a >= level && level > b)) {
            // Interpolates linearly between the two samples: 0 then 2 at level 1 with delta 0.5
            // gives (0 + 0.5) * 0.5 = 0.25.
            d[found++] = (static_cast<double>(i) + (level - a) / (b - a)) * v->delta;
        }
    }
    v->points = found;
    // The samples are now crossing positions rather than evenly spaced values, so the old spacing
    // no longer applies. It is reset after the loop, which still needs it.
    v->delta = 1.0;
    return 0;
}

}  // extern "C"
