// Acquisition chunks and their recycler.
#include "pipeline/acqchunk.h"

#include <cstdio>
#include <cstring>

namespace specproc {

// Holds the raw samples of a frequency step, or of a pair of steps, and lends out two such chunks
// in turn. A taken chunk gets its step with setStep, its samples and header with deposit, and its
// time axes with prepareAxes, which reads the deposited header and so has to follow it. The
// recycler owns both chunks and hands out plain pointers; its free pointers start null, so take
// yields nothing until resetAll has run.
AcqChunk::AcqChunk(const char *name, std::int32_t length)
    : name_("AcqChunk", 0), chunkName_{}, samplesA_(0, false), samplesB_(0, false) {
    if (name != nullptr) {
        name_.rename(name, 0);
        std::snprintf(chunkName_, sizeof chunkName_, "%s", name);
        char tag[20];
        std::snprintf(tag, sizeof tag, "%s A", name);
        samplesA_.setTag(tag);
        std::snprintf(tag, sizeof tag, "%s B", name);
        samplesB_.setTag(tag);
    }
    if (length > 0) {
        // Doubling is capped so that it cannot overflow: a length of 1000 reserves 2000 for A and
        // 1000 for B, while lengths above 1073741823 reserve that maximum for A.
        const std::int32_t doubleLength = length > INT32_MAX / 2 ? INT32_MAX / 2 : 2 * length;
        samplesA_.reserve(doubleLength, true, false);
        samplesB_.reserve(length, true, false);
    }
}

AcqChunk::~AcqChunk() = default;  // B, then A, then the name

void AcqChunk::setStep(std::int32_t stepA, double frequencyA, std::int32_t stepB, double frequencyB) {
    stepIndexA_ = stepA;
    frequencyA_ = frequencyA;
    stepIndexB_ = stepB;
    frequencyB_ = frequencyB;
    if (!tracing::enabled(tracing::kSteps)) return;  // (a silent variadic call still costs)
    if (stepB == -1) {
        name_.tracef(tracing::kSteps, "%s: step %d at %.3f Hz", chunkName_, stepA, frequencyA);
    } else {
        name_.tracef(tracing::kSteps, "%s: steps %d and %d at %.3f and %.3f Hz", chunkName_, stepA, stepB,
                     frequencyA, frequencyB);
    }
}

namespace {

void setTimeAxis(DspVector &v, double step, std::int32_t channels) {
    v.setYAxis(units::kYRawSamples, 0.0, 1.0);
    v.setXAxis(units::kXTime, 0.0, step);
    v.attributes().channels = channels;
}

// The samples as delivered: setSize then a plain copy of what fits.
void copySamples(DspVector &v, const double *samples, std::int32_t length, bool complex) {
    v.setSize(length, complex, false);
    // Counted from the size the vector really has after setSize, not from the requested length, so
    // the copy cannot run past its storage.
    const std::int64_t n = VectorStorage::doublesFor(v.points(), complex);
    if (n > 0 && v.data() != nullptr)
        std::memcpy(v.data(), samples, static_cast<std::size_t>(n) * sizeof(double));
}

}  // namespace

void AcqChunk::prepareAxes(double sampleRate) {
    // A rate of 2500000.0 gives 4e-7 s per sample; without a positive rate the axis simply counts
    // samples.
    const double step = sampleRate > 0.0 ? 1.0 / sampleRate : 1.0;
    const std::int32_t channels = header_.channelPairFlag != 0 ? 2 : 1;
    setTimeAxis(samplesA_, step, channels);
    setTimeAxis(samplesB_, step, channels);
}

bool AcqChunk::deposit(const double *samplesA, const void *header, const double *samplesB,
                       std::int32_t length, bool complex) {
    if (header == nullptr || samplesA == nullptr) return false;
    if (length < 0) length = 0;
    copySamples(samplesA_, samplesA, length, complex);
    // Copied bytewise because the host passes an untyped pointer. It must precede the hasSecond
    // test, which reads the new header. Without a second acquisition B keeps its earlier content,
    // so readers must check acquisitions() first.
    std::memcpy(&header_, header, sizeof header_);
    if (header_.hasSecond != 0) {
        if (samplesB != nullptr) {
            copySamples(samplesB_, samplesB, length, complex);
        } else {
            samplesB_.setSize(length, complex, false);
            samplesB_.fill(0.0);  // announced but not delivered
        }
    }
    if (tracing::enabled(tracing::kSteps))
        name_.tracef(tracing::kSteps, "%s: %d %s samples deposited%s", chunkName_, samplesA_.points(),
                     complex ? "complex" : "real", header_.hasSecond != 0 ? " twice" : "");
    return true;
}

AcqChunkRecycler::AcqChunkRecycler(std::int32_t length)
    : name_("AcqChunkRecycler", 0), chunkA_("AcqChunkA", length), chunkB_("AcqChunkB", length) {}

AcqChunkRecycler::~AcqChunkRecycler() = default;

void AcqChunkRecycler::resetAll() {
    freeA_ = &chunkA_;
    freeB_ = &chunkB_;
}

AcqChunk *AcqChunkRecycler::take() {
    AcqChunk *c = nullptr;
    if (freeA_ != nullptr) {
        c = freeA_;
        freeA_ = nullptr;
    } else if (freeB_ != nullptr) {
        c = freeB_;
        freeB_ = nullptr;
    }
    if (tracing::enabled(tracing::kSteps))
        name_.tracef(tracing::kSteps, "take %s", c != nullptr ? c->chunkName() : "nothing");
    return c;
}

AcqChunk *AcqChunkRecycler::giveBack(AcqChunk *chunk) {
    // Compared by address: null or a foreign chunk matches neither and changes nothing, and giving
    // the same chunk back twice has no further effect.
    if (chunk == &chunkA_) {
        freeA_ = &chunkA_;
    } else if (chunk == &chunkB_) {
        freeB_ = &chunkB_;
    }
    return nullptr;
}

bool AcqChunkRecycler::isFree(const AcqChunk *chunk) const {
    return (chunk == &chunkA_ && freeA_ != nullptr) || (chunk == &chunkB_ && freeB_ != nullptr);
}

}  // namespace specproc
