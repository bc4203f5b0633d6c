// The narrow interface through which the sequencer's state machine drives
// the chunk processor, and the adapter that puts the pipeline's ChunkProc
// behind it.
#pragma once

#include <cstdint>
#include <memory>

namespace specproc {

class AcqChunk;
class FFTDirective;
class ProgressVector;

// What the state machine needs from the chunk processor: configuration with
// the applied directive, the sweep reset, the processing of one chunk into
// the trace, the acquisitions still needed at a step, the number of
// converted acquisitions, the signal-lock results, and the planted IF
// responses.
class ChunkProcessing {
public:
    virtual ~ChunkProcessing();
    // null detaches the processor while the directive is reconfigured.
    virtual void configure(FFTDirective *directive) = 0;
    virtual void resetSweep() = 0;
    virtual void processChunk(AcqChunk &chunk, ProgressVector &trace) = 0;
    virtual std::int32_t remainingAtStep(std::int32_t step) = 0;
    virtual std::int32_t convertedChunks() const = 0;
    // Copies up to limit new signal-lock values into values; their number.
    virtual std::int32_t readSiglock(double *values, std::int32_t limit) = 0;
    virtual void plantDif(std::int32_t version, const double *values, std::int32_t count, double value) = 0;
    virtual void plantAif(std::int32_t version, std::int32_t band, std::int32_t path, const double *values,
                          std::int32_t count, double value) = 0;
};

// The standard chunk processor (the pipeline's ChunkProc): ifCount IF bands,
// room for bucketCapacity buckets. Null when it cannot be made.
std::unique_ptr<ChunkProcessing> makeChunkProcessor(std::int32_t ifCount, std::int32_t bucketCapacity);

}  // namespace specproc
