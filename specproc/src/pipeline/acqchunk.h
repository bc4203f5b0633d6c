// Acquisition chunks: one frequency step's raw samples with the header the
// host delivers, and the two-chunk pool that alternates between filling and
// processing.
#pragma once

#include <cstddef>
#include <cstdint>

#include "core/dspvector.h"
#include "core/namedobject.h"

namespace specproc {

// The host's 40-byte acquisition header, little-endian, no padding.
struct AcqHeader {
    std::int32_t ifPathIndex;
    std::int32_t channelPairFlag;
    std::int32_t ifCurveReversed;
    std::int32_t sidebandInverted;
    std::int32_t hasSecond;
    std::int32_t reserved;
    double ifOffsetA;  // Hz
    double ifOffsetB;  // Hz
};
static_assert(sizeof(AcqHeader) == 40, "the host delivers exactly 40 bytes");
static_assert(offsetof(AcqHeader, hasSecond) == 16 && offsetof(AcqHeader, ifOffsetA) == 24 &&
                  offsetof(AcqHeader, ifOffsetB) == 32,
              "header layout is fixed by the host");

class AcqChunk {
public:
    static constexpr int kNameLength = 19;

    // name may be null; length > 0 reserves room for 2·length complex samples
    // in A and length complex samples in B.
    AcqChunk(const char *name, std::int32_t length);
    virtual ~AcqChunk();
    AcqChunk(const AcqChunk &) = delete;
    AcqChunk &operator=(const AcqChunk &) = delete;

    void setStep(std::int32_t stepA, double frequencyA, std::int32_t stepB, double frequencyB);
    // Time axis and channel count of both vectors before processing.
    void prepareAxes(double sampleRate);
    // Copies the host's delivery: A (and B when the header says so) sized to
    // length samples, complex when asked. Reads samplesB only for a second
    // acquisition. False, with nothing copied, for a missing header or A.
    bool deposit(const double *samplesA, const void *header, const double *samplesB, std::int32_t length,
                 bool complex);

    std::int32_t stepIndexA() const { return stepIndexA_; }
    std::int32_t stepIndexB() const { return stepIndexB_; }
    double frequencyA() const { return frequencyA_; }
    double frequencyB() const { return frequencyB_; }
    const AcqHeader &header() const { return header_; }
    // Acquisitions in this chunk: 2 with a second one, else 1.
    int acquisitions() const { return header_.hasSecond != 0 ? 2 : 1; }
    DspVector &samplesA() { return samplesA_; }
    DspVector &samplesB() { return samplesB_; }
    const char *chunkName() const { return chunkName_; }

private:
    NamedObject name_;
    char chunkName_[kNameLength + 1];
    std::int32_t stepIndexA_ = 0;
    std::int32_t stepIndexB_ = -1;
    double frequencyA_ = 0.0;
    double frequencyB_ = 0.0;
    AcqHeader header_{};
    DspVector samplesA_;
    DspVector samplesB_;
};

class AcqChunkRecycler {
public:
    explicit AcqChunkRecycler(std::int32_t length);
    virtual ~AcqChunkRecycler();
    AcqChunkRecycler(const AcqChunkRecycler &) = delete;
    AcqChunkRecycler &operator=(const AcqChunkRecycler &) = delete;

    // Both chunks free.
    void resetAll();
    // A free chunk (A preferred), or null when both are out.
    AcqChunk *take();
    // Marks chunk free again when it is one of ours; always returns null so
    // the caller can drop its reference in the same statement.
    AcqChunk *giveBack(AcqChunk *chunk);

    AcqChunk &chunkA() { return chunkA_; }
    AcqChunk &chunkB() { return chunkB_; }
    bool isFree(const AcqChunk *chunk) const;

private:
    NamedObject name_;
    AcqChunk chunkA_;
    AcqChunk chunkB_;
    AcqChunk *freeA_ = nullptr;
    AcqChunk *freeB_ = nullptr;
};

}  // namespace specproc
