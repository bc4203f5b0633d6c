// The sequencer's request protocol: the numbered requests the host carries
// out and acknowledges, the phases of a sweep and the request state the
// domain keeps.
#pragma once

#include <cstdint>

namespace specproc {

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

// The phases a sweep runs through; the table in seqmachine.cpp gives each its
// action and its successor.
enum class SweepPhase : std::int32_t {
    kIdle = 0,        // between sweeps; settings apply only here
    kStartSweep = 1,  // reset the sweep, request "sweep started"
    kTune = 2,        // plan the next step, request the tuning
    kAcquire = 3,     // request the acquisition
    kProcess = 4,     // process the previous chunk, request the delivery
    kFinishStep = 5,  // hand the chunks over, request the trace read
};

struct RequestState {
    SweepPhase currentPhase = SweepPhase::kIdle;
    SweepPhase nextPhase = SweepPhase::kIdle;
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

}  // namespace specproc
