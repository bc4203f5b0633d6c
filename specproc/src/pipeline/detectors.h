// Detector kernels: turn a row of bins into display buckets (sample by cubic
// interpolation, average, peak and negative peak, normal), carrying the
// partial result of a bucket that straddles two conversion records.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>

#include "core/fastlog.h"

namespace specproc {

namespace kernels {

inline constexpr double kNoValue = -9876.54321;  // nothing computed yet
inline constexpr double kNoBin = -99999.9;       // no bin inside the bucket
inline constexpr double kNormalSwing = 0.38;     // dB of swing that makes a bucket show its minimum

// Values the kernels carry from one record to the next. The layout is the
// kernels' own; reset puts the value slots to -999 and all else to 0.
struct DetectorCarry {
    // Cubic, peak and average kernels.
    std::uint8_t valuePending;  // value (and raw) hold the straddling bucket
    std::uint8_t sumsPending;   // weightedSum and weightTotal hold its partial sums
    double value;               // bucket value (peak: refined)
    double raw;                 // peak: the unrefined extreme that chose it
    double weightedSum;
    double weightTotal;
    // Normal kernels.
    std::uint8_t partialPending;  // the straddling bucket's state below
    std::uint8_t fell;
    std::uint8_t rose;
    double maxValue;  // refined (normal) or interpolated (interpolation) maximum
    double maxRaw;    // unrefined maximum bin
    double minValue;
    double previousMax;            // maximum of an odd bucket that showed its minimum
    std::uint8_t previousPending;  // previousMax is waiting for the next bucket
    std::uint8_t minPending;       // interpolation kernel: minValue is the straddler's
    // Peak refinement after interpolation: a peak whose bucket is the straddler.
    std::uint8_t refinePending;
    double refineValue;

    void reset();
    void zero();
};

// Bins that hold linear power where levels are due: the level of bin value
// x is 10·log10(max(x, floor)) + offset, as DspVector::toDb(10, 10, offset,
// floor) computes it. floor must be a positive normal double and |offset| at
// most kMaxOffset, so that values apart by a relative kTieGap always have
// distinct levels in the same order (the logarithm is accurate to a few
// ulps, far below the level step of kTieGap).
struct LinearLevels {
    static constexpr double kMaxOffset = 1e6;
    static constexpr double kTieGap = 1e-8;
    double offset = 0.0;
    double floor = 1e-17;

    double level(double x) const { return scaledLog(std::max(x, floor), 10.0 / std::log(10.0), offset); }
    // bins[first … end − 1] into their levels, in place.
    void levelSpan(double *bins, std::int32_t first, std::int32_t end) const;
    // Whether levels of these bins can be ordered from the linear values.
    bool usable() const;
};

// What every kernel works on. Bucket i is centred on bin position
// firstCentre + i·spacing; only bins between the bounds count. With
// straddle set one bucket more than bucketCount is computed and goes into
// the carry instead of the bucket array.
struct KernelInput {
    double *bins = nullptr;
    std::int32_t binCount = 0;
    double *buckets = nullptr;
    std::int32_t bucketCount = 0;
    const double *extra = nullptr;  // spread of the bins (normal detector), may be null
    std::int32_t extraCount = 0;
    double spacing = 1.0;      // bins per bucket
    double firstCentre = 0.0;  // bins
    double leftBound = 0.0;    // bins
    double rightBound = 0.0;   // bins
    bool straddle = false;
    bool firstOdd = false;  // the first bucket's trace index is odd (normal kernels)
    DetectorCarry *carry = nullptr;
    // Set: the bins are linear power (the peak kernel only); the buckets and
    // the carry still receive levels.
    const LinearLevels *linear = nullptr;

    bool hasExtra() const { return extra != nullptr && extraCount == binCount && binCount > 0; }
};

// floor and ceil by truncation where a double holds every integer nearby:
// the values of std::floor and std::ceil (but for the sign of a zero),
// without the library call a baseline x86 build makes for each.
inline double floorOf(double x) {
    if (!(std::fabs(x) < 4e15)) return std::floor(x);
    const double t = static_cast<double>(static_cast<std::int64_t>(x));
    return t > x ? t - 1.0 : t;
}
inline double ceilOf(double x) {
    if (!(std::fabs(x) < 4e15)) return std::ceil(x);
    const double t = static_cast<double>(static_cast<std::int64_t>(x));
    return t < x ? t + 1.0 : t;
}

// Cubic Hermite interpolation with central-difference slopes, bins clamped
// to the array: value of the bin row at position p.
double cubicAt(const double *bins, std::int32_t count, double p);
// Parabolic refinement around bin q (q and both neighbours inside the
// array); offset (may be null) receives the vertex offset in bins.
double parabolicPeak(const double *bins, std::int32_t q, double *offset);
// The same through left, a and right.
inline double parabolicPeak(double left, double a, double right, double *offset) {
    const double g = 2.0 * (left + right) - 4.0 * a;
    const double d = g != 0.0 ? (left - right) / g : 0.0;
    if (offset != nullptr) *offset = d;
    return a - (left - right) * d / 4.0;
}

void cubicKernel(const KernelInput &in);
// scale: 0 averages the dB values, 1 power (bins converted in place to
// linear power), 2 voltage (in place to linear voltage); the buckets return
// to dB.
void averageKernel(const KernelInput &in, std::int32_t scale);
// largest: peak detector; else negative peak (smallest bin). With linear
// bins (in.linear) the buckets and the carry are exactly those of the bins'
// levels, but only the levels the buckets show are computed.
void peakKernel(const KernelInput &in, bool largest);
// The same bucket by bucket through the general rules only: what the
// shorter path for the buckets well inside the bounds must agree with.
void peakKernelPlain(const KernelInput &in, bool largest);
void normalKernel(const KernelInput &in);
void normalInterpolationKernel(const KernelInput &in);

// Raises (lowers, for dips) the buckets nearest each local peak of the bins
// between regionStart and regionEnd to the peak's parabolic value. The bucket
// of bin position b is floor((b − centreBin)/spacing + centreBucket + 0.5).
// With a carry, a peak whose bucket is the one just past bucketCount (the
// straddler) is kept in it, and a kept peak is applied to bucket 0 first.
void refinePeaks(const double *bins, std::int32_t binCount, double *buckets, std::int32_t bucketCount,
                 std::int32_t regionStart, std::int32_t regionEnd, double spacing, double centreBin,
                 double centreBucket, bool dips, DetectorCarry *carry = nullptr, bool straddle = false);

// The conversion behind processBinsToBuckets (its header describes the
// arguments): bins into buckets with the detector's kernel, the buckets the
// bins do not reach filled with noise from rand().
void binsToBuckets(std::uint32_t nBins, double *bins, std::uint32_t nBuckets, double *buckets,
                   double binWidth, double bucketWidth, std::int32_t detector, std::int32_t avgScale);

}  // namespace kernels

}  // namespace specproc
