// The sweep driver: runs the sequencer's request protocol over a source,
// one sweep at a time, and applies new settings between sweeps.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <future>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "source.h"

namespace sahost {

// What the user asks for. Frequencies in Hz; detector and averaging scale
// in the sequencer's codes (detector 0 peak, 1 sample, 2 negative peak,
// 3 average, 4 normal; averaging 0 dB, 1 power, 2 voltage).
struct SweepSettings {
    double centre = 1.0e9;
    double span = 5.0e6;
    double rbw = 30.0e3;
    int points = 401;
    int detector = 0;
    int averageType = 1;
    int averages = 1;
    int acquisitions = 1;
    bool signalLock = false;
    bool pairedSteps = false;
    double sampleRate = 2.5e6;
};

// The sequencer's detector names, in the order of their codes.
inline constexpr const char *kDetectorNames[] = {"peak", "sample", "negpeak", "average", "normal"};
// Its averaging scales, in the order of their codes.
inline constexpr const char *kAverageTypeNames[] = {"db", "power", "voltage"};

// What the sequencer and the source made of the request.
struct AdoptedSettings {
    SweepSettings settings;      // as applied; sampleRate is the source's actual rate
    double rbw = 0.0;            // the RBW the sequencer adopted (it halves or doubles it)
    int steps = 0;               // frequency steps per sweep
    int acquisitionLength = 0;   // samples per acquisition
    bool adjusted = false;       // the sequencer corrected some request
    double requestedRate = 0.0;  // the sample rate asked of the source

    double frequencyOf(int i) const {
        return settings.centre - settings.span / 2 + i * settings.span / (settings.points - 1);
    }
};

struct SettingsOutcome {
    bool applied = false;
    std::string refusal;  // why the settings were not applied
    AdoptedSettings adopted;
};

// A request for new settings, handed from any thread to the driver, which
// takes it before its next sweep and answers with the outcome. A request
// not yet taken is replaced by a newer one (and answered as superseded).
class SettingsSlot {
public:
    std::future<SettingsOutcome> submit(const SweepSettings &settings);
    // Driver side: takes the waiting request, if any.
    bool take(SweepSettings &settings, std::promise<SettingsOutcome> &answer);

private:
    std::mutex mutex_;
    std::optional<SweepSettings> waiting_;
    std::promise<SettingsOutcome> answer_;
};

// Time spent inside the sequencer's calls, and the time the receiver needs
// to acquire the samples it was asked for.
struct Timing {
    double inside = 0.0;       // s
    double acquisition = 0.0;  // s
};

enum class SweepStatus { complete, protocolError, sourceFailed, sourceVanished };

struct Sweep {
    std::vector<float> trace;     // points + 5 levels, dB
    std::vector<double> siglock;  // (bin position, offset from the centre in Hz) pairs
    Timing timing;
    std::chrono::system_clock::time_point started;
};

class SweepDriver {
public:
    explicit SweepDriver(Source &source);
    ~SweepDriver();
    SweepDriver(const SweepDriver &) = delete;
    SweepDriver &operator=(const SweepDriver &) = delete;

    // Creates the sequencer. False with a message when it cannot be.
    bool start(int debugLevel, std::string &error);

    // Applies settings (the sequencer is idle between sweeps). Refused
    // settings leave the previous ones in force.
    SettingsOutcome apply(const SweepSettings &settings);
    const AdoptedSettings &adopted() const { return adopted_; }

    // Settings requested from other threads; taken by applyPending().
    SettingsSlot &pending() { return pending_; }
    // Applies a waiting request and answers it; true when one was applied.
    bool applyPending();

    // Called after every acquisition with (steps done, steps per sweep).
    std::function<void(int, int)> onStep;

    // Runs one sweep. With the sweep complete, sweep.trace holds its levels.
    SweepStatus run(Sweep &sweep);

private:
    bool probeAcquisition(double &rate, std::int32_t &length);
    void configure(const SweepSettings &s, bool &changed);
    SourceStatus tuneTo(double frequency);

    Source &source_;
    bool started_ = false;
    AdoptedSettings adopted_;
    bool haveSettings_ = false;
    bool tuned_ = false;
    double tunedTo_ = 0.0;
    SettingsSlot pending_;
    std::vector<double> a_, b_, lock_;
};

}  // namespace sahost
