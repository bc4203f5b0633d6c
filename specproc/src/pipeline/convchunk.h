// One conversion record: the bins of one finished frequency step, the
// buckets it owns, and the signals found in it.
#pragma once

#include <cstdint>

#include "core/dspvector.h"
#include "core/namedobject.h"
#include "pipeline/siglock.h"

namespace specproc {

class ConvChunk {
public:
    static constexpr int kSignalRecords = 51;
    static constexpr int kMaxSignals = 50;  // the search never fills the last record

    explicit ConvChunk(std::int32_t capacity);
    virtual ~ConvChunk();
    ConvChunk(const ConvChunk &) = delete;
    ConvChunk &operator=(const ConvChunk &) = delete;

    // Takes the record for a new chunk: no buckets, no signals, no edge flags.
    void start(std::int32_t chunk, double centre);
    // Bins of the record (B) and their centre index B/2.
    std::int32_t binCount() const { return binVec.isComplex() ? 0 : binVec.points(); }
    std::int32_t centreBin() const { return binCount() / 2; }
    std::int32_t bucketCount() const { return buckVec.points(); }
    const NamedObject &name() const { return name_; }

private:
    NamedObject name_;

public:
    std::int32_t chunkNumber = 0;
    std::int32_t firstBucket = 0;
    double centreFrequency = 0.0;  // Hz
    std::int32_t signalCount = 0;
    SignalRecord signals[kSignalRecords];
    std::uint8_t leftEdgeSignal = 0;
    std::uint8_t rightEdgeSignal = 0;
    // Strongest bin of the whole transform(s) behind binVec, not only the
    // kept ones, in binVec's unit; kNoFloor when unknown.
    double transformPeak = SiglockFactory::kNoFloor;
    DspVector binVec;    // the step's bins, dB
    DspVector buckVec;   // the buckets the record owns
    DspVector exBinVec;  // spread of the bins (normal detector with a hold), may be empty
};

}  // namespace specproc
