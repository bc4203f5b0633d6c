// The sequencer's request protocol: the numbered requests the host carries
// out and acknowledges, the request state the domain keeps, and the narrow
// interface through which the state machine drives the chunk processor.
#pragma once

#include <cstdint>

namespace specproc {

class AcqChunk;
class FFTDirective;
class ProgressVector;

namespace requests {
inline constexpr std::int32_t kNone = 0;
inline constexpr std::int32_t kSweepStarted = 1;
inline constexpr std::int32_t kTune = 2;
inline constexpr std::int32_t kAcquire = 3;
inline constexpr std::int32_t kDeliver = 5;
inline constexpr std::int32_t kReadTrace = 6;
}  // namespace requests

// Results of clickSeqMo.
namespace clicks {
inline constexpr std::int32_t kDone = 0;       // acknowledged, or the run passed without a request
inline constexpr std::int32_t kRefused = 1;    // wrong number, or not -1 while nothing is pending
inline constexpr std::int32_t kPending = 2;    // the run stopped at a new request
inline constexpr std::int32_t kSweepDone = 3;  // acknowledged, and the sweep is complete
inline constexpr std::int32_t kRun = -1;       // the argument that runs the phases
}  // namespace clicks

namespace sweepstatus {
inline constexpr std::int32_t kRunning = 0;
inline constexpr std::int32_t kComplete = 3;
}  // namespace sweepstatus

struct RequestState {
    std::int32_t currentPhase = 0;
    std::int32_t nextPhase = 0;
    std::int32_t pending = requests::kNone;
    std::int32_t number = 0;

    // Issues a new request: the number grows and continues at 1 after the
    // largest 32-bit value, so it never returns to 0 or goes negative.
    void issue(std::int32_t request) {
        pending = request;
        advanceNumber();
    }
    void advanceNumber() { number = number >= INT32_MAX ? 1 : number + 1; }
};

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

}  // namespace specproc
