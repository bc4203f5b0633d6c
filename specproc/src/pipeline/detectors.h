// Detector kernels: turn a row of bins into display buckets (sample by cubic
// interpolation, average, peak and negative peak, normal), carrying the
// partial result of a bucket that straddles two conversion records.
#pragma once

#include <cstdint>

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

    bool hasExtra() const { return extra != nullptr && extraCount == binCount && binCount > 0; }
};

// Cubic Hermite interpolation with central-difference slopes, bins clamped
// to the array: value of the bin row at position p.
double cubicAt(const double *bins, std::int32_t count, double p);
// Parabolic refinement around bin q (q and both neighbours inside the
// array); offset (may be null) receives the vertex offset in bins.
double parabolicPeak(const double *bins, std::int32_t q, double *offset);

void cubicKernel(const KernelInput &in);
// scale: 0 averages the dB values, 1 power (bins converted in place to
// linear power), 2 voltage (in place to linear voltage); the buckets return
// to dB.
void averageKernel(const KernelInput &in, std::int32_t scale);
// largest: peak detector; else negative peak (smallest bin).
void peakKernel(const KernelInput &in, bool largest);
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
