/*
 * Turns finished sweeps into a table, rtl_power lines, a text report or an SVG file. The table,
 * report and plot sinks copy each sweep into a LastFrame and write the last one in close(), while
 * the rtl_power sink writes and flushes a line per sweep. In the file sinks a failed print shows
 * up when Output flushes or closes.
 */
#include <cmath>
#include <cstdio>
#include <ctime>

#include "output.h"
#include "sink.h"

namespace sahost {

// Copies what the frame's pointers and views refer to, since those end with write(), then points
// frame_ at the copies. frame_ thus refers to members of this same object: a copied LastFrame
// would still point into the one it came from.
void LastFrame::keep(const SweepFrame &frame) {
    settings_ = *frame.settings;
    frequencies_.assign(frame.frequencies.begin(), frame.frequencies.end());
    levels_.assign(frame.levels.begin(), frame.levels.end());
    // Missing signals become an empty list, so a kept frame's signals pointer is not null and
    // ReportSink can follow it unchecked.
    signals_ = frame.signals != nullptr ? *frame.signals : FoundSignals{};
    frame_ = frame;
    frame_.settings = &settings_;
    frame_.frequencies = frequencies_;
    frame_.levels = levels_;
    frame_.signals = &signals_;
}

namespace {

// A file meant for the last sweep that got none (the run ended before its
// first sweep was complete) is removed rather than left empty.
bool closeOrDiscard(Output &out, bool nothing, std::string &error) {
    const bool ok = out.close(error);
    // Only a named file is removed; "-" is standard output and has nothing to delete.
    if (nothing && out.path() != "-") std::remove(out.path().c_str());
    return ok;
}

class TableCsvSink final : public Sink {
public:
    explicit TableCsvSink(std::string path) : path_(std::move(path)) {}
    bool open(std::string &error) override { return out_.open(path_, error); }
    bool write(const SweepFrame &frame, std::string &) override {
        last_.keep(frame);
        return true;
    }
    bool close(std::string &error) override {
        // Without a sweep there is nothing to print, and an output that was not opened has a null
        // file; both go straight to closing.
        if (!last_.empty() && out_.file() != nullptr) {
            const SweepFrame &f = last_.frame();
            std::fprintf(out_.file(), "frequency_hz,level_db\n");
            for (std::size_t i = 0; i < f.levels.size(); ++i) {
                std::fprintf(out_.file(), "%.1f,%.3f\n", f.frequencies[i], f.levels[i]);
            }
        }
        return closeOrDiscard(out_, last_.empty(), error);
    }

private:
    std::string path_;
    Output out_;
    LastFrame last_;
};

class RtlPowerCsvSink final : public Sink {
public:
    explicit RtlPowerCsvSink(std::string path) : path_(std::move(path)) {}
    bool open(std::string &error) override { return out_.open(path_, error); }
    bool write(const SweepFrame &f, std::string &error) override {
        FILE *o = out_.file();
        // Local time, whole seconds, as rtl_power writes it.
        const std::time_t t = std::chrono::system_clock::to_time_t(f.started);
        std::tm local{};
        localtime_r(&t, &local);
        char stamp[32];
        // The comma in the format splits date and time into two columns. The text takes 20
        // characters, which fits the buffer.
        std::strftime(stamp, sizeof stamp, "%Y-%m-%d, %H:%M:%S", &local);
        const std::size_t n = f.levels.size();
        // 1001 points from 999 MHz to 1001 MHz give 2e6 / 1000 = 2000 Hz. A lone point has no
        // spacing and gets 0, which avoids a division by zero.
        const double step =
            n > 1 ? (f.frequencies[n - 1] - f.frequencies[0]) / static_cast<double>(n - 1) : 0.0;
        std::fprintf(o, "%s, %lld, %lld, %.2f, %d", stamp, std::llround(f.frequencies[0]),
                     std::llround(f.frequencies[n - 1]), step, f.settings->settings.acquisitions);
        for (const float v : f.levels) std::fprintf(o, ", %.2f", v);
        std::fputc('\n', o);
        // A line per sweep reaches the file as the sweep ends.
        return out_.flush(error);
    }
    // Nothing is discarded here: a run without a complete sweep leaves an empty file.
    bool close(std::string &error) override { return out_.close(error); }

private:
    std::string path_;
    Output out_;
};

class ReportSink final : public Sink {
public:
    explicit ReportSink(FILE *out) : out_(out) {}
    bool open(std::string &) override { return true; }
    bool write(const SweepFrame &frame, std::string &) override {
        last_.keep(frame);
        return true;
    }
    bool close(std::string &) override {
        if (last_.empty()) return true;
        const SweepFrame &f = last_.frame();
        const FoundSignals &s = *f.signals;
        // The heading follows the same setting by which findSignals() chooses its method.
        const bool lock = f.settings->settings.signalLock;
        std::fprintf(out_, "found signals (%s):\n",
                     lock ? "signal lock" : "trace peaks 15 dB above the median");
        for (const FoundSignal &x : s.listed) {
            std::fprintf(out_, "  %.1f Hz  %.2f %s\n", x.frequency, x.level, f.unit.c_str());
        }
        if (s.listed.empty()) std::fprintf(out_, "  none\n");
        if (s.outsideSpan > 0) {
            std::fprintf(out_, "  and %d more locked outside the span, not listed\n", s.outsideSpan);
        }
        // The stream was passed in, so it is flushed but left open.
        std::fflush(out_);
        return true;
    }

private:
    FILE *out_;
    LastFrame last_;
};

class SvgSink final : public Sink {
public:
    SvgSink(std::string path, std::string program) : path_(std::move(path)), program_(std::move(program)) {}
    bool open(std::string &error) override { return out_.open(path_, error); }
    bool write(const SweepFrame &frame, std::string &) override {
        last_.keep(frame);
        return true;
    }
    bool close(std::string &error) override {
        if (!last_.empty() && out_.file() != nullptr) {
            // The plot is rendered once, for the last sweep, so each earlier sweep costs just a
            // copy.
            const std::string text = renderSvg(last_.frame(), program_);
            std::fwrite(text.data(), 1, text.size(), out_.file());
        }
        return closeOrDiscard(out_, last_.empty(), error);
    }

private:
    std::string path_, program_;
    Output out_;
    LastFrame last_;
};

}  // namespace

// The factories only build a sink; the path is not touched until open().
std::unique_ptr<Sink> makeTableCsvSink(const std::string &path) {
    return std::make_unique<TableCsvSink>(path);
}
std::unique_ptr<Sink> makeRtlPowerCsvSink(const std::string &path) {
    return std::make_unique<RtlPowerCsvSink>(path);
}
std::unique_ptr<Sink> makeSvgSink(const std::string &path, const std::string &program) {
    return std::make_unique<SvgSink>(path, program);
}
std::unique_ptr<Sink> makeReportSink(FILE *out) { return std::make_unique<ReportSink>(out); }

}  // namespace sahost
