// libFuzzer target of processBinsToBuckets with every argument fuzzed: counts,
// null arrays, widths (zero, denormal, huge, infinite, NaN), detector and
// averaging codes, and bin values. Every bucket must be written, and every
// bucket past the bins' reach must hold the noise fill in [-80, -70].
#include <bit>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "../input.h"
#include "specproc/buckets.h"

namespace {

// Two NaN payloads: a bucket that holds the first after one call and the
// second after the same call again was not written. (One payload is not
// enough: the fuzzer learns it and feeds it in as a bin value.)
const std::uint64_t kUnwritten[2] = {0x7FF4DEADBEEF1234ull, 0x7FF4FEEDFACE5678ull};

double sentinel(int run) { return std::bit_cast<double>(kUnwritten[run]); }

bool is(double d, int run) { return std::bit_cast<std::uint64_t>(d) == kUnwritten[run]; }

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
    std::vector<double> buckets[2];
    for (int run = 0; run < 2; ++run) {
        // Detector 3 may convert the bins in place: each call gets the same input.
        std::vector<double> work = bins;
        buckets[run].assign(nBuckets, sentinel(run));
        double *binPtr = (flags & 1) != 0 ? nullptr : work.data();
        double *bucketPtr = (flags & 2) != 0 ? nullptr : buckets[run].data();
        processBinsToBuckets(nBins, binPtr, nBuckets, bucketPtr, binWidth, bucketWidth, detector, avgScale);
    }
    if ((flags & 2) != 0) return 0;

    // Buckets the bins reach, worked out in long double (no overflow here).
    const bool usable =
        std::isfinite(binWidth) && binWidth > 0 && std::isfinite(bucketWidth) && bucketWidth > 0;
    long double reach = 0;
    if (usable && (flags & 1) == 0 && nBins > 0)
        reach = std::floor((static_cast<long double>(nBins) - 1) * binWidth / bucketWidth) + 1;
    for (std::uint32_t i = 0; i < nBuckets; ++i) {
        if (is(buckets[0][i], 0) && is(buckets[1][i], 1)) std::abort();
        // One bucket of slack at the edge, where rounding of the ratio may differ.
        const double b = buckets[0][i];
        if (static_cast<long double>(i) > reach && !(b >= -80.0 && b <= -70.0)) std::abort();
    }
    return 0;
}
