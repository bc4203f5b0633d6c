// The exported bins-to-buckets conversion.
#include "specproc/buckets.h"

#include "core/namedobject.h"
#include "pipeline/detectors.h"

extern "C" {

// Passes its arguments on unchanged, so null arrays and unusable widths are left to the kernel. It
// reads neither the domain nor the settings record and can be called before startupSA.
SPECPROC_API void processBinsToBuckets(uint32_t nBins, double *bins, uint32_t nBuckets, double *buckets,
                                       double binWidth, double bucketWidth, int32_t detector,
                                       int32_t avgScale) {
    specproc::tracing::reapplyDebugLevel();
    specproc::kernels::binsToBuckets(nBins, bins, nBuckets, buckets, binWidth, bucketWidth, detector,
                                     avgScale);
}

}  // extern "C"
