// The exported diagnostics: the trace level and the storage the sequencer's
// vectors hold or could still get.
#include "core/memaccount.h"
#include "core/namedobject.h"
#include "specproc/specproc.h"

extern "C" {

SPECPROC_API int32_t setDebugLevelSA(int32_t level) {
    specproc::tracing::setLevel(level);
    return level;
}

SPECPROC_API int32_t dumpDspVectorAllocInfo(void) { return specproc::memaccount::allocatedKbytes(); }

SPECPROC_API int32_t testApproxKbytesAvailable(int32_t maxKbytes, int32_t *vectorKbytes) {
    try {
        return specproc::memaccount::probeAvailableKbytes(maxKbytes, vectorKbytes);
    } catch (...) {
        if (vectorKbytes != nullptr) *vectorKbytes = 0;
        return 0;
    }
}

}  // extern "C"
