/* Conversion of a row of power bins into display buckets with a detector.
 * Accepted by C and C++ compilers. */
#ifndef SPECPROC_BUCKETS_H
#define SPECPROC_BUCKETS_H

#include <stdint.h>

#include "specproc_api.h"

SPECPROC_BEGIN_DECLS

/* Converts bins into buckets with the sequencer's detector kernels. Bucket i
 * is centred on bin position i * bucketWidth / binWidth; the buckets the bins
 * reach (floor((nBins - 1) * binWidth / bucketWidth) + 1 of them, at most
 * nBuckets) are computed, every further bucket receives noise uniform in
 * [-80, -70] from rand().
 * nBins, bins: the bins, dB (bin j centred at position j); null counts as no
 * bins. With detector 3 and avgScale 1 or 2 (and more than one bin per
 * bucket) the array is converted in place to linear power (10^(b/10)) or
 * voltage (10^(b/20)) and left so; otherwise it is only read.
 * nBuckets, buckets: written in place, dB; a null array writes nothing.
 * binWidth, bucketWidth: in one unit, both finite and positive; otherwise no
 * bucket is computed and all receive the noise.
 * detector: 0 peak, 2 negative peak (the extreme bin, parabolically refined,
 * when a bucket spans more than 3 bins), 3 average (overlap-weighted mean over
 * more than 1 bin per bucket; avgScale 0 averages dB, 1 power, 2 voltage),
 * 4 normal (more than 3 bins per bucket: maxima, odd buckets over swinging
 * bins show minima); every other code, and the cases with fewer bins per
 * bucket, interpolate with a cubic spline at the bucket centre.
 * The bins and buckets must not overlap. No result. */
SPECPROC_API void processBinsToBuckets(uint32_t nBins, double *bins, uint32_t nBuckets, double *buckets,
                                       double binWidth, double bucketWidth, int32_t detector,
                                       int32_t avgScale);

SPECPROC_END_DECLS

#endif
