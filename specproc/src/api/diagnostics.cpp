// The exported diagnostics: the trace level and the storage the sequencer's
// vectors hold or could still get.
#include "core/memaccount.h"
#include "core/namedobject.h"
#include "rfmeas/boundary.h"
#include "specproc/specproc.h"

extern "C" {

SPECPROC_API int32_t setDebugLevelSA(int32_t level) {
    return rfmeas::guarded<int32_t>(level, [&]() -> int32_t {
        specproc::tracing::setLevel(level);
        return level;
    });
}

SPECPROC_API int32_t dumpDspVectorAllocInfo(void) {
    return rfmeas::guarded<int32_t>(0, [&]() -> int32_t { return specproc::memaccount::allocatedKbytes(); });
}

SPECPROC_API int32_t testApproxKbytesAvailable(int32_t maxKbytes, int32_t *vectorKbytes) {
    return rfmeas::guarded<int32_t>(
        0, [&] { return specproc::memaccount::probeAvailableKbytes(maxKbytes, vectorKbytes); },
        [&] {
            if (vectorKbytes != nullptr) *vectorKbytes = 0;
        });
}

}  // extern "C"
