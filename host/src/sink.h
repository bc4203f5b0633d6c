// Sinks: where finished sweeps go (CSV, SVG plot, found-signal report; a
// live view is one more). Each sink is opened before the first sweep, so an
// output that cannot be written is found before any time is spent, gets
// every complete sweep, and is closed (flushed) at the end of the run, also
// after an interruption or a failure.
#pragma once

#include <chrono>
#include <cstdio>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "signals.h"
#include "sweep.h"

namespace sahost {

// One complete sweep as the sinks see it. The views are valid during write().
struct SweepFrame {
    int index = 0;  // 1 for the first sweep of the run
    std::chrono::system_clock::time_point started;
    const AdoptedSettings *settings = nullptr;  // the settings the sweep ran with
    std::span<const double> frequencies;        // Hz, one per trace point
    std::span<const float> levels;              // in `unit`, one per trace point
    const FoundSignals *signals = nullptr;
    std::string unit;  // "dBFS", "dBm", ...
};

class Sink {
public:
    virtual ~Sink() = default;
    // Before the first sweep: false with the reason when the output cannot be written.
    virtual bool open(std::string &error) = 0;
    // After each complete sweep.
    virtual bool write(const SweepFrame &frame, std::string &error) = 0;
    // At the end of the run: writes what is kept for the end, flushes, closes.
    virtual bool close(std::string &error) = 0;
};

// A copy of the latest frame, for sinks that write the last sweep at the end.
class LastFrame {
public:
    void keep(const SweepFrame &frame);
    bool empty() const { return frame_.index == 0; }
    const SweepFrame &frame() const { return frame_; }

private:
    SweepFrame frame_;
    AdoptedSettings settings_;
    std::vector<double> frequencies_;
    std::vector<float> levels_;
    FoundSignals signals_;
};

// The last sweep as "frequency_hz,level_db" lines.
std::unique_ptr<Sink> makeTableCsvSink(const std::string &path);
// One line per sweep in the format of rtl_power:
// date, time, Hz low, Hz high, Hz step, samples, dB, dB, ...
std::unique_ptr<Sink> makeRtlPowerCsvSink(const std::string &path);
// The last sweep's plot; `program` names the tool in its title.
std::unique_ptr<Sink> makeSvgSink(const std::string &path, const std::string &program);
// The last sweep's found signals, printed to `out` at the end.
std::unique_ptr<Sink> makeReportSink(FILE *out);

// The plot of one frame as SVG text.
std::string renderSvg(const SweepFrame &frame, const std::string &program);

}  // namespace sahost
