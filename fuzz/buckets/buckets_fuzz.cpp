// libFuzzer target of processBinsToBuckets with every argument fuzzed: counts,
// null arrays, widths (zero, denormal, huge, infinite, NaN), detector and
// averaging codes, and bin values. Every bucket must be written, and every
// bucket past the bins' reach must hold the noise fill in [-80, -70].
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "../input.h"
#include "specproc/buckets.h"

namespace {

// A NaN payload the function never computes: a bucket still holding it was not written.
const std::uint64_t kUnwritten = 0x7FF4DEADBEEF1234ull;

bool unwritten(double d) {
    std::uint64_t bits;
    std::memcpy(&bits, &d, sizeof bits);
    return bits == kUnwritten;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
    fuzzin::Input in(data, size);
    const std::uint32_t nBins = in.u16() % 4097;
    const std::uint32_t nBuckets = in.u16() % 4097;
    const std::uint8_t flags = in.byte();
    const double binWidth = in.value();
    const double bucketWidth = in.value();
    const std::int32_t detector = (flags & 4) != 0 ? in.i32() : in.byte() % 7 - 1;
    const std::int32_t avgScale = (flags & 8) != 0 ? in.i32() : in.byte() % 4 - 1;
    std::vector<double> bins(nBins);
    for (std::uint32_t j = 0; j < nBins; ++j) {
        // Mostly a smooth level with ripple, so the detectors see shapes; the
        // remaining input bytes perturb it.
        const double base = -60.0 + 20.0 * std::sin(0.37 * j);
        bins[j] = in.empty() ? base : ((in.byte() & 0xF0) == 0xF0 ? in.value() : base + in.byte() * 0.1);
    }
    std::vector<double> buckets(nBuckets);
    for (double &b : buckets) std::memcpy(&b, &kUnwritten, sizeof b);

    double *binPtr = (flags & 1) != 0 ? nullptr : bins.data();
    double *bucketPtr = (flags & 2) != 0 ? nullptr : buckets.data();
    processBinsToBuckets(nBins, binPtr, nBuckets, bucketPtr, binWidth, bucketWidth, detector, avgScale);
    if (bucketPtr == nullptr) return 0;

    // Buckets the bins reach, worked out in long double (no overflow here).
    const bool usable =
        std::isfinite(binWidth) && binWidth > 0 && std::isfinite(bucketWidth) && bucketWidth > 0;
    long double reach = 0;
    if (usable && binPtr != nullptr && nBins > 0)
        reach = std::floor((static_cast<long double>(nBins) - 1) * binWidth / bucketWidth) + 1;
    for (std::uint32_t i = 0; i < nBuckets; ++i) {
        if (unwritten(buckets[i])) std::abort();
        // One bucket of slack at the edge, where rounding of the ratio may differ.
        if (static_cast<long double>(i) > reach && !(buckets[i] >= -80.0 && buckets[i] <= -70.0))
            std::abort();
    }
    return 0;
}
