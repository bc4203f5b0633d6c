// A finished sweep as the live view keeps it, and the bounded handoff that
// carries it from the sweep thread to the server thread. C++17, so that the
// server (whose WebSocket headers do not build as C++20) can include it.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "signals.h"
#include "sweep.h"

namespace sahost::web {

struct LiveFrame {
    int index = 0;              // sweep number, 1 for the first
    std::int64_t timeMs = 0;    // start of the sweep, ms since the epoch
    AdoptedSettings settings;   // the settings the sweep ran with
    std::vector<float> levels;  // one per trace point
    FoundSignals signals;
    std::string unit;

    // Copies `other` into this frame's storage (no allocation once the
    // vectors have grown to the largest trace).
    void assign(const LiveFrame &other) {
        index = other.index;
        timeMs = other.timeMs;
        settings = other.settings;
        levels.assign(other.levels.begin(), other.levels.end());
        signals.listed.assign(other.signals.listed.begin(), other.signals.listed.end());
        signals.outsideSpan = other.signals.outsideSpan;
        unit.assign(other.unit);
    }
};

// A fixed number of frame slots; a writer finding them all full drops the
// oldest frame, so the sweep never waits for the reader and memory stays
// bounded by the slots. 32 slots let the server thread fall a third of a
// second behind a sweep of 100 per second before a frame is lost.
class FrameMailbox {
public:
    static constexpr std::size_t kSlots = 32;

    // Returns true when the mailbox was empty (the reader needs a wake-up).
    bool put(const LiveFrame &frame) {
        std::lock_guard<std::mutex> lock(mutex_);
        const bool wasEmpty = count_ == 0;
        if (count_ == kSlots) {
            head_ = (head_ + 1) % kSlots;
            --count_;
            ++dropped_;
        }
        slots_[(head_ + count_) % kSlots].assign(frame);
        ++count_;
        return wasEmpty;
    }

    // Moves the oldest frame into `frame` (whose storage goes back into the
    // slot); false when there is none.
    bool take(LiveFrame &frame) {
        std::lock_guard<std::mutex> lock(mutex_);
        if (count_ == 0) return false;
        std::swap(frame, slots_[head_]);
        head_ = (head_ + 1) % kSlots;
        --count_;
        return true;
    }

    // Frames overwritten before the reader took them.
    std::uint64_t dropped() const {
        std::lock_guard<std::mutex> lock(mutex_);
        return dropped_;
    }

private:
    mutable std::mutex mutex_;
    std::array<LiveFrame, kSlots> slots_;
    std::size_t head_ = 0, count_ = 0;
    std::uint64_t dropped_ = 0;
};

}  // namespace sahost::web
