// The chunk processor behind the state machine's narrow interface.
#include "sequencer/chunkproclink.h"

#include <memory>
#include <new>

#include "pipeline/chunkproc.h"

namespace specproc {

// Defined out of line to give the interface's virtual table a home in this unit under common ABIs.
// Being virtual, it lets a unique_ptr to the interface destroy the adapter and its ChunkProc.
ChunkProcessing::~ChunkProcessing() = default;

namespace {

// Adapter holding the ChunkProc by value, so both share one lifetime. Being local to this unit, it
// is reached by callers only through ChunkProcessing.
class ChunkProcLink : public ChunkProcessing {
public:
    ChunkProcLink(std::int32_t ifCount, std::int32_t bucketCapacity) : proc_(ifCount, bucketCapacity) {}

    void configure(FFTDirective *directive) override { proc_.configure(directive); }
    void resetSweep() override { proc_.resetSweep(); }
    void processChunk(AcqChunk &chunk, ProgressVector &trace) override { proc_.processChunk(chunk, trace); }
    std::int32_t remainingAtStep(std::int32_t step) override { return proc_.remainingAtStep(step); }
    std::int32_t convertedChunks() const override { return proc_.convertedChunks(); }
    std::int32_t readSiglock(double *values, std::int32_t limit) override {
        return proc_.siglockBuffer().readNewBounded(values, limit);
    }
    void plantDif(std::int32_t version, const double *values, std::int32_t count, double value) override {
        (void)proc_.plantDif(version, values, count, value);
    }
    void plantAif(std::int32_t version, std::int32_t band, std::int32_t path, const double *values,
                  std::int32_t count, double value) override {
        (void)proc_.plantAif(version, band, path, values, count, value);
    }

private:
    ChunkProc proc_;
};

}  // namespace

std::unique_ptr<ChunkProcessing> makeChunkProcessor(std::int32_t ifCount, std::int32_t bucketCapacity) {
    // A failed allocation gives a null pointer, which the domain's constructor turns into
    // std::bad_alloc. The nothrow form covers only the adapter's own memory; an exception from the
    // ChunkProc constructor still propagates.
    return std::unique_ptr<ChunkProcessing>(new (std::nothrow) ChunkProcLink(ifCount, bucketCapacity));
}

}  // namespace specproc
