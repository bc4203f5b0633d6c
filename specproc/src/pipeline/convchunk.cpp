// Conversion records.
#include "pipeline/convchunk.h"

#include <algorithm>

namespace specproc {

ConvChunk::ConvChunk(std::int32_t capacity)
    : name_("ConvChunk", 0), binVec(0, false), buckVec(0, false), exBinVec(0, false) {
    binVec.setTag("CC BinVec");
    buckVec.setTag("CC BuckVec");
    exBinVec.setTag("CC ExBinVec");
    // A negative capacity reserves nothing.
    buckVec.reserve(std::max<std::int32_t>(capacity, 0), false, false);
    for (SignalRecord &s : signals) s.clear();
}

ConvChunk::~ConvChunk() = default;

// Leaves binVec, exBinVec and firstBucket untouched, so they keep the previous chunk's contents
// until overwritten.
void ConvChunk::start(std::int32_t chunk, double centre) {
    chunkNumber = chunk;
    centreFrequency = centre;
    buckVec.resize(0);
    // The search may have filled the record after the last accepted one.
    const int used = std::min(signalCount + 1, kSignalRecords);
    // Relies on the old signalCount, so it must run before the reset below; a count of 3 clears
    // records 0 to 3, a count of 50 all 51.
    for (int i = 0; i < used; ++i) signals[i].clear();
    signalCount = 0;
    leftEdgeSignal = 0;
    rightEdgeSignal = 0;
    transformPeak = SiglockFactory::kNoFloor;
}

}  // namespace specproc
