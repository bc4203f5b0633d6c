// Detector kernels and the conversion of a row of bins into buckets with them.
#include "pipeline/detectors.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstdlib>

#include "core/fastlog.h"
#include "core/settings.h"

namespace specproc {

namespace kernels {

void DetectorCarry::reset() {
    zero();
    value = -999.0;
    raw = -999.0;
    maxValue = -999.0;
    maxRaw = -999.0;
}

void DetectorCarry::zero() { *this = DetectorCarry{}; }

void LinearLevels::levelSpan(double *bins, std::int32_t first, std::int32_t end) const {
    if (bins == nullptr || end <= first) return;
    double *b = bins + first;
    const std::int32_t n = end - first;
    for (std::int32_t j = 0; j < n; ++j) b[j] = std::max(b[j], floor);
    scaledLogs(b, b, n, 10.0 / std::log(10.0), offset);
}

bool LinearLevels::usable() const {
    return floor >= DBL_MIN && floor <= DBL_MAX && std::fabs(offset) <= kMaxOffset;
}

namespace {

// Bin j with the index clamped to the array.
inline double binClamped(const double *b, std::int32_t count, std::int64_t j) {
    if (j < 0) j = 0;
    if (j >= count) j = count - 1;
    return b[j];
}

// The cubic's coefficients for one interval, recomputed only when the
// interval changes.
class Cubic {
public:
    struct Piece {
        double m, l, h, o;
        double at(double t) const { return ((h * t + o) * t + l) * t + m; }
    };

    Cubic(const double *bins, std::int32_t count) : b_(bins), n_(count), last_(count - 1.0) {}
    // Positions below it truncate to an index of the row.
    double last() const { return last_; }
    double at(double p) {
        std::int64_t k;
        double t;
        if (p >= 0.0 && p < last_) {
            // Inside the row (the usual case): no clamping can apply.
            k = static_cast<std::int64_t>(p);
            t = p - static_cast<double>(k);
        } else {
            // Positions beyond any bin count cannot be truncated; clamp first.
            const double limited = std::clamp(p, -1.0, static_cast<double>(n_));
            k = static_cast<std::int64_t>(limited);
            t = p - static_cast<double>(k);
            if (k < 0) k = 0;
            if (k > n_ - 1) k = n_ - 1;
        }
        return piece(k).at(t);
    }
    // The interval from bin k (0 ... count − 1) on.
    const Piece &piece(std::int64_t k) {
        if (k != k_) {
            k_ = k;
            piece_ = pieceOf(b_, n_, k);
        }
        return piece_;
    }
    static Piece pieceOf(const double *b, std::int32_t n, std::int64_t k) {
        const double m = b[k];
        double before, q, after;
        if (k >= 1 && k + 2 < n) {
            // Inside the row: no clamping of the neighbours.
            before = b[k - 1];
            q = b[k + 1];
            after = b[k + 2];
        } else {
            before = binClamped(b, n, k - 1);
            q = binClamped(b, n, k + 1);
            after = binClamped(b, n, k + 2);
        }
        const double l = (q - before) * 0.5;
        const double h = (after - m) * 0.5 + 2.0 * m + l - 2.0 * q;
        return {m, l, h, q - h - l - m};
    }

private:
    const double *b_;
    std::int32_t n_;
    double last_;
    std::int64_t k_ = -1;
    Piece piece_{0.0, 0.0, 0.0, 0.0};
};

// Bin range of a bucket centred on p, inside the bounds and the array;
// empty when first > last.
struct BinRange {
    std::int64_t first, last;
};
// The whole bins inside the bounds, fixed for a kernel call.
struct BoundBins {
    double lo, hi;
    explicit BoundBins(const KernelInput &in) : lo(ceilOf(in.leftBound)), hi(floorOf(in.rightBound)) {}
};
inline BinRange bucketRange(const KernelInput &in, const BoundBins &bounds, double p) {
    const double half = in.spacing * 0.5;
    double a = ceilOf(p - half);
    double e = floorOf(p + half);
    const double lo = bounds.lo, hi = bounds.hi;
    if (a < lo) a = lo;
    if (e > hi) e = hi;
    if (a < 0.0) a = 0.0;
    if (e > in.binCount - 1.0) e = in.binCount - 1.0;
    if (!(a <= e)) return {1, 0};
    return {static_cast<std::int64_t>(a), static_cast<std::int64_t>(e)};
}

// The bucket ranges of the whole-call fast paths. With the bounds' whole
// bins lo … hi inside the array's inner bins (1 ≤ lo ≤ hi ≤ count − 2) every
// bin a bucket can choose has both neighbours in the array, and a bucket's
// edges x and y, first held to lo − 1 … hi + 1 (which clamps and empties the
// range exactly as the bounds would), turn into ceil(x) and floor(y) by
// truncation.
struct InnerRanges {
    struct Range {
        std::int32_t a, e;
    };
    // Limits keep every position finite.
    static bool apply(const KernelInput &in, const BoundBins &bounds) {
        return bounds.lo >= 1.0 && bounds.lo <= bounds.hi && bounds.hi <= in.binCount - 2.0 &&
               std::fabs(in.firstCentre) <= 1e290 && std::fabs(in.spacing) <= 1e290;
    }
    InnerRanges(const KernelInput &in, const BoundBins &bounds)
        : first(in.firstCentre),
          spacing(in.spacing),
          half(in.spacing * 0.5),
          loEdge(bounds.lo - 1.0),
          hiEdge(bounds.hi + 1.0),
          lo(static_cast<std::int32_t>(bounds.lo)),
          hi(static_cast<std::int32_t>(bounds.hi)) {}
    Range operator()(std::int32_t i) const {
        const double p = first + i * spacing;
        const double x = std::clamp(p - half, loEdge, hiEdge), y = std::clamp(p + half, loEdge, hiEdge);
        const auto t = static_cast<std::int32_t>(x);
        const std::int32_t a = t + (static_cast<double>(t) < x ? 1 : 0);
        return Range{std::max(a, lo), std::min(static_cast<std::int32_t>(y), hi)};
    }
    double first, spacing, half, loEdge, hiEdge;
    std::int32_t lo, hi;
};

// The refined value of an extreme a with neighbours left and right inside
// the array.
inline double refinedLevel(double left, double a, double right, bool largest) {
    const bool extreme = largest ? (a >= left && a >= right) : (a <= left && a <= right);
    return extreme ? parabolicPeak(left, a, right, nullptr) : a;
}

// The refined value of extreme bin q: parabolic when q is a local extreme
// with both neighbours in the array, else the bin itself. Deciding by the
// array rather than by the bucket's bins keeps a bucket's value independent
// of where a record edge cuts it.
double refinedExtreme(const double *b, std::int32_t count, std::int64_t q, bool largest) {
    if (q <= 0 || q >= count - 1) return b[q];
    return refinedLevel(b[q - 1], b[q], b[q + 1], largest);
}

// Number of positions a kernel computes (the straddler included) and
// whether index i is the straddler.
inline std::int32_t positions(const KernelInput &in) { return in.bucketCount + (in.straddle ? 1 : 0); }
inline bool isStraddler(const KernelInput &in, std::int32_t i) { return in.straddle && i == in.bucketCount; }

}  // namespace

double cubicAt(const double *bins, std::int32_t count, double p) {
    Cubic c(bins, count);
    return c.at(p);
}

double parabolicPeak(const double *b, std::int32_t q, double *offset) {
    return parabolicPeak(b[q - 1], b[q], b[q + 1], offset);
}

void cubicKernel(const KernelInput &in) {
    if (in.bins == nullptr || in.binCount <= 0 || in.carry == nullptr) return;
    DetectorCarry &carry = *in.carry;
    Cubic cubic(in.bins, in.binCount);
    const std::int32_t n = positions(in);
    std::int32_t i = 0;
    if (n > 0) {
        const bool take = carry.valuePending != 0 && in.firstCentre < in.leftBound;
        carry.valuePending = 0;
        if (take) {
            if (isStraddler(in, 0)) {
                carry.valuePending = 1;  // still the same bucket: pass it on
            } else {
                in.buckets[0] = carry.value;
            }
            i = 1;
        }
    }
    // The owned buckets, then the straddler (always computed) into the carry.
    const std::int32_t owned = in.straddle ? n - 1 : n;
    const double first = in.firstCentre, spacing = in.spacing, right = in.rightBound;
    const double last = cubic.last();
    // Positions rise with the index (the same rounding for each): the first
    // index in [from, to) whose position fails below (to when none), with
    // below(pos(from)) true; limit is where below turns false.
    auto pos = [first, spacing](std::int32_t j) { return first + j * spacing; };
    auto firstFailing = [&](std::int32_t from, std::int32_t to, double limit, auto below) {
        const double steps = (limit - pos(from)) / spacing;
        std::int32_t j = steps < to - from ? from + static_cast<std::int32_t>(steps) : to - 1;
        if (j < from) j = from;
        while (j + 1 < to && below(pos(j + 1))) ++j;
        while (j > from && !below(pos(j))) --j;
        return j + 1;
    };
    const bool rising = spacing > 0.0 && std::isfinite(spacing) && !std::isnan(right);
    // A run stays inside the row's last interval and the right bound.
    const double runLimit = std::min(last, right);
    auto inRun = [last, right](double q) { return q < last && q <= right; };
    constexpr std::int32_t kPieces = 64;
    double pm[kPieces], pl[kPieces], ph[kPieces], po[kPieces];
    for (; i < owned; ++i) {
        const double p = first + i * spacing;
        if (p > right) continue;
        if (!(p >= 0.0 && p < last)) {
            in.buckets[i] = cubic.at(p);
            continue;
        }
        if (rising) {
            // The run of buckets inside the row and the bounds, from a table
            // of the pieces it spans: the same coefficients and evaluation
            // as one piece at a time, in a loop of known length.
            const std::int32_t end = firstFailing(i, owned, runLimit, inRun);
            for (std::int32_t j = i; j < end;) {
                const auto k0 = static_cast<std::int64_t>(pos(j));
                const double tableEnd = static_cast<double>(k0 + kPieces);
                const std::int32_t stop =
                    firstFailing(j, end, tableEnd, [tableEnd](double q) { return q < tableEnd; });
                const auto k1 = static_cast<std::int64_t>(pos(stop - 1));
                for (std::int64_t k = k0; k <= k1; ++k) {
                    const Cubic::Piece c = Cubic::pieceOf(in.bins, in.binCount, k);
                    pm[k - k0] = c.m;
                    pl[k - k0] = c.l;
                    ph[k - k0] = c.h;
                    po[k - k0] = c.o;
                }
                for (; j < stop; ++j) {
                    const double q = pos(j);
                    const auto k = static_cast<std::int64_t>(q);
                    const double t = q - static_cast<double>(k);
                    const std::int64_t c = k - k0;
                    in.buckets[j] = ((ph[c] * t + po[c]) * t + pl[c]) * t + pm[c];
                }
            }
            i = end - 1;
            continue;
        }
        // The buckets that share p's interval, from one copy of its piece.
        const auto k = static_cast<std::int64_t>(p);
        const Cubic::Piece c = cubic.piece(k);
        in.buckets[i] = c.at(p - static_cast<double>(k));
        // With rising positions q ≥ p ≥ k, so q stays in the interval while below k + 1.
        const double limit = spacing > 0.0 ? std::min(static_cast<double>(k) + 1.0, last) : -1.0;
        while (i + 1 < owned) {
            const double q = first + (i + 1) * spacing;
            if (!(q < limit && q <= right)) break;
            ++i;
            in.buckets[i] = c.at(q - static_cast<double>(k));
        }
    }
    if (in.straddle && i == n - 1) {
        carry.value = cubic.at(first + i * spacing);
        carry.valuePending = 1;
    }
}

void averageKernel(const KernelInput &in, std::int32_t scale) {
    if (in.bins == nullptr || in.binCount < 0 || in.carry == nullptr) return;
    DetectorCarry &carry = *in.carry;
    double *b = in.bins;
    if (scale == 1) {
        for (std::int32_t j = 0; j < in.binCount; ++j) b[j] = std::pow(10.0, b[j] / 10.0);
    } else if (scale == 2) {
        for (std::int32_t j = 0; j < in.binCount; ++j) b[j] = std::pow(10.0, b[j] / 20.0);
    }
    const double half = in.spacing * 0.5;
    const std::int32_t n = positions(in);
    for (std::int32_t i = 0; i < n; ++i) {
        const double p = in.firstCentre + i * in.spacing;
        const double lo = std::max(in.leftBound, p - half);
        const double hi = std::min(in.rightBound, p + half);
        double sw = 0.0, swb = 0.0;
        if (i == 0 && carry.sumsPending != 0) {
            sw = carry.weightTotal;
            swb = carry.weightedSum;
            carry.sumsPending = 0;
        }
        if (hi > lo && in.binCount > 0) {
            const double first = std::max(std::floor(lo + 0.5), 0.0);
            const double last = std::min(std::floor(hi + 0.5), in.binCount - 1.0);
            if (first <= last) {
                for (auto j = static_cast<std::int64_t>(first); j <= static_cast<std::int64_t>(last); ++j) {
                    const double w = std::min(hi, j + 0.5) - std::max(lo, j - 0.5);
                    if (w > 0.0) {
                        sw += w;
                        swb += w * b[j];
                    }
                }
            }
        }
        if (isStraddler(in, i)) {
            carry.weightTotal = sw;
            carry.weightedSum = swb;
            carry.sumsPending = 1;
        } else {
            in.buckets[i] = sw != 0.0 ? swb / sw : swb;
        }
    }
    if (scale == 1 || scale == 2) {
        const double factor = scale == 1 ? 10.0 : 20.0;
        for (std::int32_t i = 0; i < in.bucketCount; ++i)
            in.buckets[i] = factor * std::log10(std::max(in.buckets[i], 1e-100));
    }
}

namespace {

// The bucket's extreme bin of linear bins as their levels would choose it
// (the first strictly larger, or smaller, level wins), from the keys
// max(bin, floor). Keys apart by more than the tie gap have levels in the
// same order; only when another key comes that close to the extreme, or a
// key is NaN, are the levels themselves compared.
SPECPROC_ALWAYS_INLINE std::int64_t extremeOfLinear(const double *b, std::int64_t first, std::int64_t last,
                                                    bool largest, const LinearLevels &lv) {
    const double floor = lv.floor;
    std::int64_t q = first;
    double best = std::max(b[first], floor);
    double runnerUp = largest ? 0.0 : HUGE_VAL;  // the extreme of the other keys (all keys are positive)
    double sum = best;                           // NaN when any key is
    for (std::int64_t j = first + 1; j <= last; ++j) {
        const double k = std::max(b[j], floor);
        sum += k;
        if (largest) {
            runnerUp = std::max(runnerUp, std::min(k, best));
            if (k > best) {
                best = k;
                q = j;
            }
        } else {
            runnerUp = std::min(runnerUp, std::max(k, best));
            if (k < best) {
                best = k;
                q = j;
            }
        }
    }
    const double edge = largest ? best * (1.0 - LinearLevels::kTieGap) : best * (1.0 + LinearLevels::kTieGap);
    if ((largest ? runnerUp < edge : runnerUp > edge) && !std::isnan(sum)) return q;
    std::int64_t chosen = first;
    double top = lv.level(b[first]);
    for (std::int64_t j = first + 1; j <= last; ++j) {
        const double level = lv.level(b[j]);
        if (largest ? level > top : level < top) {
            chosen = j;
            top = level;
        }
    }
    return chosen;
}

// One bucket of the peak kernel on linear bins by the general rules (as
// peakBucket on their levels).
void linearBucket(const KernelInput &in, const BoundBins &bounds, std::int32_t i, bool largest) {
    DetectorCarry &carry = *in.carry;
    const LinearLevels &lv = *in.linear;
    const double *b = in.bins;
    const std::int32_t count = in.binCount;
    const double floor = lv.floor;
    const double gapDown = 1.0 - LinearLevels::kTieGap, gapUp = 1.0 + LinearLevels::kTieGap;
    const double p = in.firstCentre + i * in.spacing;
    const bool straddler = isStraddler(in, i);
    const BinRange r = bucketRange(in, bounds, p);
    const bool pending = carry.valuePending != 0;
    carry.valuePending = 0;
    bool have = false;
    double value = kNoBin, raw = kNoBin;
    if (r.first <= r.last) {
        const std::int64_t q = extremeOfLinear(b, r.first, r.last, largest, lv);
        const double a = std::max(b[q], floor);
        raw = value = lv.level(a);
        if (q > 0 && q < count - 1) {
            const double left = std::max(b[q - 1], floor), right = std::max(b[q + 1], floor);
            // Refined only at a local extreme of the levels; a neighbour
            // clearly beyond the extreme rules it out without them.
            const bool beaten = largest ? (a < left * gapDown || a < right * gapDown)
                                        : (a > left * gapUp || a > right * gapUp);
            if (!beaten) value = refinedLevel(lv.level(left), raw, lv.level(right), largest);
        }
        have = true;
    }
    if (pending && (!have || (largest ? carry.raw >= raw : carry.raw <= raw))) {
        value = carry.value;
        raw = carry.raw;
        have = true;
    }
    if (straddler) {
        if (have) {
            carry.value = value;
            carry.raw = raw;
            carry.valuePending = 1;
        }
        return;
    }
    in.buckets[i] = have ? value : lv.level(b[count / 2]);
}

void peakKernelLinearPlain(const KernelInput &in, bool largest) {
    const BoundBins bounds(in);
    const std::int32_t n = positions(in);
    for (std::int32_t i = 0; i < n; ++i) linearBucket(in, bounds, i, largest);
}

// Where InnerRanges apply, every bucket (the first and the straddler too)
// chooses its extreme and gathers the keys it needs levels of (the extreme,
// and its neighbours when they may refine it); a batch of buckets then gets
// its levels from one call to scaledLogs, the same doubles that level gives
// one at a time, and the carry is settled on the levels as bucket by bucket.
template <bool Largest>
void peakKernelLinearOf(const KernelInput &in) {
    const BoundBins bounds(in);
    if (!InnerRanges::apply(in, bounds)) {
        peakKernelLinearPlain(in, Largest);
        return;
    }
    const InnerRanges range(in, bounds);
    DetectorCarry &carry = *in.carry;
    const LinearLevels &lv = *in.linear;
    const double *b = in.bins;
    double *out = in.buckets;
    const double floor = lv.floor;
    const double factor = 10.0 / std::log(10.0), offset = lv.offset;
    const double gap = Largest ? 1.0 - LinearLevels::kTieGap : 1.0 + LinearLevels::kTieGap;
    const std::int32_t n = positions(in);
    // Per bucket of a batch: where its keys start (-1: no bins in range)
    // and whether the neighbours' keys follow the extreme's.
    constexpr std::int32_t kBatch = 64;
    double keys[3 * kBatch + 3];
    std::int32_t at[kBatch];
    bool refine[kBatch];
    bool centreDone = false;
    double centre = 0.0;
    for (std::int32_t i = 0; i < n;) {
        const std::int32_t count = std::min(kBatch, n - i);
        std::int32_t m = 0;
        for (std::int32_t k = 0; k < count; ++k) {
            const auto [a, e] = range(i + k);
            if (a > e) {
                at[k] = -1;
                refine[k] = false;
                continue;
            }
            const std::int64_t q = extremeOfLinear(b, a, e, Largest, lv);
            const double v = std::max(b[q], floor);
            const double left = std::max(b[q - 1], floor), right = std::max(b[q + 1], floor);
            // Refined only at a local extreme of the levels; a neighbour
            // clearly beyond the extreme rules it out without them.
            const bool beaten =
                Largest ? (v < left * gap || v < right * gap) : (v > left * gap || v > right * gap);
            at[k] = m;
            refine[k] = !beaten;
            keys[m] = v;
            keys[m + 1] = left;
            keys[m + 2] = right;
            m += beaten ? 1 : 3;
        }
        // Whole groups of four: the vector loop takes them all, no value is
        // left to the scalar tail.
        while (m % 4 != 0) keys[m++] = 1.0;
        scaledLogs(keys, keys, m, factor, offset);
        for (std::int32_t k = 0; k < count; ++k, ++i) {
            const std::int32_t s = at[k];
            const bool pending = carry.valuePending != 0;
            carry.valuePending = 0;
            const bool have = s >= 0;
            double value = kNoBin, raw = kNoBin;
            if (have) {
                raw = keys[s];
                value = refine[k] ? refinedLevel(keys[s + 1], raw, keys[s + 2], Largest) : raw;
            }
            // The carried part lies left of this one: it wins ties.
            if (pending && (!have || (Largest ? carry.raw >= raw : carry.raw <= raw))) {
                value = carry.value;
                raw = carry.raw;
            } else if (!have) {
                if (!isStraddler(in, i)) {
                    if (!centreDone) {
                        centre = lv.level(b[in.binCount / 2]);
                        centreDone = true;
                    }
                    out[i] = centre;
                }
                continue;
            }
            if (isStraddler(in, i)) {
                carry.value = value;
                carry.raw = raw;
                carry.valuePending = 1;
                continue;
            }
            out[i] = value;
        }
    }
}

void peakKernelLinear(const KernelInput &in, bool largest) {
    if (largest)
        peakKernelLinearOf<true>(in);
    else
        peakKernelLinearOf<false>(in);
}

// One bucket of the peak kernel on levels by the general rules: the range
// clamped to the bounds and the array, an empty range, the carried part of
// a straddling bucket, the straddler itself.
template <bool Largest>
void peakBucket(const KernelInput &in, const BoundBins &bounds, std::int32_t i) {
    DetectorCarry &carry = *in.carry;
    const double *b = in.bins;
    const double p = in.firstCentre + i * in.spacing;
    const bool straddler = isStraddler(in, i);
    const BinRange r = bucketRange(in, bounds, p);
    const bool pending = carry.valuePending != 0;
    carry.valuePending = 0;
    bool have = false;
    double value = kNoBin, raw = kNoBin;
    if (r.first <= r.last) {
        std::int64_t q = r.first;
        for (std::int64_t j = r.first + 1; j <= r.last; ++j)
            if (Largest ? b[j] > b[q] : b[j] < b[q]) q = j;
        raw = b[q];
        value = refinedExtreme(b, in.binCount, q, Largest);
        have = true;
    }
    // The carried part lies left of this one: it wins ties.
    if (pending && (!have || (Largest ? carry.raw >= raw : carry.raw <= raw))) {
        value = carry.value;
        raw = carry.raw;
        have = true;
    }
    if (straddler) {
        if (have) {
            carry.value = value;
            carry.raw = raw;
            carry.valuePending = 1;
        }
        return;
    }
    in.buckets[i] = have ? value : b[in.binCount / 2];
}

template <bool Largest>
void peakKernelPlainOf(const KernelInput &in) {
    const BoundBins bounds(in);
    const std::int32_t n = positions(in);
    for (std::int32_t i = 0; i < n; ++i) peakBucket<Largest>(in, bounds, i);
}

// Where InnerRanges apply, bucket by bucket without the general checks; the
// carry only concerns the first bucket and the straddler.
template <bool Largest>
void peakKernelOf(const KernelInput &in) {
    const BoundBins bounds(in);
    if (!InnerRanges::apply(in, bounds)) {
        peakKernelPlainOf<Largest>(in);
        return;
    }
    DetectorCarry &carry = *in.carry;
    const double *b = in.bins;
    double *out = in.buckets;
    const double centreBin = b[in.binCount / 2];
    using Range = InnerRanges::Range;
    const InnerRanges range(in, bounds);
    // The refined value of the extreme bin of a range with bins; raw gets the bin.
    auto extreme = [b](Range r, double &raw) {
        std::int32_t q = r.a;
        double best = b[q];
        for (std::int32_t j = r.a + 1; j <= r.e; ++j) {
            const double v = b[j];
            if (Largest ? v > best : v < best) {
                best = v;
                q = j;
            }
        }
        raw = best;
        return refinedLevel(b[q - 1], best, b[q + 1], Largest);
    };
    // A bucket that may take the carried part or be the straddler.
    auto withCarry = [&](std::int32_t i) {
        const Range r = range(i);
        const bool pending = carry.valuePending != 0;
        carry.valuePending = 0;
        const bool have = r.a <= r.e;
        double value = kNoBin, raw = kNoBin;
        if (have) value = extreme(r, raw);
        // The carried part lies left of this one: it wins ties.
        if (pending && (!have || (Largest ? carry.raw >= raw : carry.raw <= raw))) {
            value = carry.value;
            raw = carry.raw;
        } else if (!have) {
            if (!isStraddler(in, i)) out[i] = centreBin;
            return;
        }
        if (isStraddler(in, i)) {
            carry.value = value;
            carry.raw = raw;
            carry.valuePending = 1;
            return;
        }
        out[i] = value;
    };
    const std::int32_t owned = in.bucketCount;
    std::int32_t i = 0;
    if (owned > 0 && carry.valuePending != 0) withCarry(i++);
    for (; i < owned; ++i) {
        const Range r = range(i);
        double raw;
        out[i] = r.a <= r.e ? extreme(r, raw) : centreBin;
    }
    if (in.straddle) withCarry(owned);
}

}  // namespace

void peakKernel(const KernelInput &in, bool largest) {
    if (in.bins == nullptr || in.binCount <= 0 || in.carry == nullptr) return;
    if (in.linear != nullptr) {
        peakKernelLinear(in, largest);
        return;
    }
    if (largest)
        peakKernelOf<true>(in);
    else
        peakKernelOf<false>(in);
}

void peakKernelPlain(const KernelInput &in, bool largest) {
    if (in.bins == nullptr || in.binCount <= 0 || in.carry == nullptr) return;
    if (in.linear != nullptr) {
        peakKernelLinearPlain(in, largest);
        return;
    }
    if (largest)
        peakKernelPlainOf<true>(in);
    else
        peakKernelPlainOf<false>(in);
}

void normalKernel(const KernelInput &in) {
    if (in.bins == nullptr || in.binCount <= 0 || in.carry == nullptr) return;
    DetectorCarry &carry = *in.carry;
    const double *b = in.bins;
    const bool spread = in.hasExtra();
    const double *ex = in.extra;
    const std::int32_t n = positions(in);
    const BoundBins bounds(in);
    for (std::int32_t i = 0; i < n; ++i) {
        const double p = in.firstCentre + i * in.spacing;
        const bool odd = in.firstOdd != ((i & 1) != 0);
        const bool straddler = isStraddler(in, i);
        const BinRange r = bucketRange(in, bounds, p);

        bool have = false, maxFromCarry = false, fell = false, rose = false;
        double maxRaw = 0.0, maxValue = 0.0, minValue = 0.0;
        std::int64_t q = 0;
        if (i == 0 && carry.partialPending != 0) {
            have = maxFromCarry = true;
            maxRaw = carry.maxRaw;
            maxValue = carry.maxValue;
            minValue = carry.minValue;
            fell = carry.fell != 0;
            rose = carry.rose != 0;
        }
        carry.partialPending = 0;
        for (std::int64_t j = r.first; j <= r.last; ++j) {
            const double v = b[j];
            const double low = spread ? v - ex[j] : v;
            if (!have) {
                have = true;
                maxRaw = v;
                q = j;
                minValue = low;
            }
            if (odd) {
                if (v < maxRaw - kNormalSwing) fell = true;
                if (v > minValue + kNormalSwing) rose = true;
                if (spread && ex[j] > kNormalSwing) fell = rose = true;
            }
            if (v > maxRaw) {
                maxRaw = v;
                q = j;
                maxFromCarry = false;
            }
            if (low < minValue) minValue = low;
        }
        if (have && !maxFromCarry) maxValue = refinedExtreme(b, in.binCount, q, true);

        if (straddler) {
            if (have) {
                carry.partialPending = 1;
                carry.maxRaw = maxRaw;
                carry.maxValue = maxValue;
                carry.minValue = minValue;
                carry.fell = fell ? 1 : 0;
                carry.rose = rose ? 1 : 0;
            }
            continue;  // a carried previous maximum waits for the completed bucket
        }
        if (!have) maxValue = minValue = b[in.binCount / 2];
        if (carry.previousPending != 0) {
            maxValue = std::max(maxValue, carry.previousMax);
            carry.previousPending = 0;
        }
        if (odd && fell && rose) {
            in.buckets[i] = minValue;
            carry.previousMax = maxValue;
            carry.previousPending = 1;
        } else {
            in.buckets[i] = maxValue;
        }
    }
}

void normalInterpolationKernel(const KernelInput &in) {
    if (in.bins == nullptr || in.binCount <= 0 || in.carry == nullptr) return;
    DetectorCarry &carry = *in.carry;
    const bool spread = in.hasExtra();
    Cubic maxima(in.bins, in.binCount);
    Cubic spreads(spread ? in.extra : in.bins, in.binCount);
    const std::int32_t n = positions(in);
    for (std::int32_t i = 0; i < n; ++i) {
        const double p = in.firstCentre + i * in.spacing;
        const bool odd = in.firstOdd != ((i & 1) != 0);
        const bool straddler = isStraddler(in, i);
        double mx, mn;
        bool complete = false;  // the previous maximum is already folded in
        if (i == 0 && carry.minPending != 0 && p < in.leftBound) {
            if (straddler) continue;  // still the same bucket: the carried state passes on
            mx = carry.maxValue;
            mn = carry.minValue;
            complete = true;
            carry.minPending = 0;
        } else {
            if (i == 0) carry.minPending = 0;
            if (p > in.rightBound && !straddler) continue;
            mx = maxima.at(p);
            // The cubic is linear in the bins: the minima's curve is the
            // maxima's minus the spread's.
            mn = spread ? mx - spreads.at(p) : mx;
        }
        if (!complete && carry.previousPending != 0) mx = std::max(mx, carry.previousMax);
        if (straddler) {
            carry.maxValue = mx;
            carry.minValue = mn;
            carry.minPending = 1;
            continue;  // the previous maximum stays pending until the bucket is drawn
        }
        carry.previousPending = 0;
        if (odd && mx - mn > kNormalSwing) {
            in.buckets[i] = mn;
            carry.previousMax = mx;
            carry.previousPending = 1;
        } else {
            in.buckets[i] = mx;
        }
    }
}

void refinePeaks(const double *bins, std::int32_t binCount, double *buckets, std::int32_t bucketCount,
                 std::int32_t regionStart, std::int32_t regionEnd, double spacing, double centreBin,
                 double centreBucket, bool dips, DetectorCarry *carry, bool straddle) {
    if (bins == nullptr || !(spacing > 0.0)) return;
    auto better = [dips](double v, double than) { return dips ? v < than : v > than; };
    bool keep = false;
    double kept = 0.0;
    if (carry != nullptr) {
        if (carry->refinePending != 0 && bucketCount > 0 && buckets != nullptr &&
            better(carry->refineValue, buckets[0]))
            buckets[0] = carry->refineValue;
        carry->refinePending = 0;
    }
    const std::int32_t first = std::max<std::int32_t>(regionStart, 1);
    const std::int32_t last = std::min<std::int32_t>(regionEnd, binCount - 2);
    for (std::int32_t j = first; j <= last; ++j) {
        const double a = bins[j], l = bins[j - 1], r = bins[j + 1];
        if (dips ? !(a <= l && a <= r) : !(a >= l && a >= r)) continue;
        double d;
        const double v = parabolicPeak(bins, j, &d);
        const double index = floorOf((j + d - centreBin) / spacing + centreBucket + 0.5);
        if (straddle && index == bucketCount) {
            if (!keep || better(v, kept)) kept = v;
            keep = true;
            continue;
        }
        if (!(index >= 0.0 && index < bucketCount) || buckets == nullptr) continue;
        double &bucket = buckets[static_cast<std::int32_t>(index)];
        if (better(v, bucket)) bucket = v;
    }
    if (carry != nullptr && keep) {
        carry->refinePending = 1;
        carry->refineValue = kept;
    }
}

void binsToBuckets(std::uint32_t nBins, double *bins, std::uint32_t nBuckets, double *buckets,
                   double binWidth, double bucketWidth, std::int32_t detector, std::int32_t avgScale) {
    if (buckets == nullptr || nBuckets == 0) return;
    if (bins == nullptr) nBins = 0;
    // More than an int32 of bins or buckets cannot be indexed by the kernels.
    const std::uint32_t binCount = std::min<std::uint32_t>(nBins, 0x7fffffffu);
    const std::uint32_t bucketCount = std::min<std::uint32_t>(nBuckets, 0x7fffffffu);
    std::uint32_t reached = 0;
    const bool widthsUsable =
        std::isfinite(binWidth) && std::isfinite(bucketWidth) && binWidth > 0.0 && bucketWidth > 0.0;
    double x = 1.0;
    if (binCount > 0 && widthsUsable) {
        x = bucketWidth / binWidth;
        // Huge widths overflow the bins' extent; their ratio still gives the reach.
        const double extent = (binCount - 1.0) * binWidth;
        const double reach =
            std::isfinite(extent) ? extent / bucketWidth : (binCount - 1.0) * (binWidth / bucketWidth);
        const double f = std::floor(reach) + 1.0;
        reached = f >= bucketCount ? bucketCount : static_cast<std::uint32_t>(f);
        if (!(x > 0.0) || !std::isfinite(x)) reached = 0;
    }
    if (reached > 0) {
        DetectorCarry carry;
        carry.zero();
        KernelInput in;
        in.bins = bins;
        in.binCount = static_cast<std::int32_t>(binCount);
        in.buckets = buckets;
        in.bucketCount = static_cast<std::int32_t>(reached);
        in.spacing = x;
        in.firstCentre = 0.0;
        in.leftBound = 0.0;
        in.rightBound = binCount - 1e-10;
        in.carry = &carry;
        switch (detector) {
            case detectors::kPeak:
            case detectors::kNegativePeak:
                if (x > 3.0)
                    peakKernel(in, detector == detectors::kPeak);
                else
                    cubicKernel(in);
                break;
            case detectors::kNormal:
                if (x > 3.0)
                    normalKernel(in);
                else
                    cubicKernel(in);
                break;
            case detectors::kAverage:
                if (x > 1.0) {
                    in.rightBound = binCount;
                    averageKernel(in, avgScale);
                } else {
                    cubicKernel(in);
                }
                break;
            default:
                cubicKernel(in);
                break;
        }
    }
    // Buckets the bins do not reach show a noise floor between -80 and -70.
    for (std::uint32_t i = reached; i < nBuckets; ++i) {
        const int r = std::rand() % 32768;
        buckets[i] = (r * 0.00003051850947599719 - 0.5) * 10.0 - 75.0;
    }
}

}  // namespace kernels

}  // namespace specproc
