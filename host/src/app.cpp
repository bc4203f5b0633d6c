// The host's command line: reads the options, builds the source, the sweep
// driver and the sinks, runs the sweeps and reports. Standard output holds
// data and the report only; diagnostics and progress go to standard error.
#include "app.h"

#include <unistd.h>

#include <CLI/CLI.hpp>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "calibration.h"
#include "output.h"
#include "signals.h"
#include "sim_source.h"
#include "sink.h"
#include "soapy_source.h"
#include "sweep.h"
#include "units.h"

#ifndef RFMEAS_VERSION
#define RFMEAS_VERSION "0"
#endif

namespace sahost {

namespace {

// The handler may portably write only this kind of object, so it just sets the flag and ordinary
// code polls it. Nothing sets it back to 0.
volatile std::sig_atomic_t interrupted = 0;

// The first Ctrl-C or SIGTERM lets the running sweep finish and the outputs
// close; a second one ends the process at once.
void onSignal(int sig) {
    // Both signals share the flag, so a SIGTERM after a Ctrl-C also counts as the second one.
    // Restoring the default action before raising the signal again makes the process end by that
    // signal instead of re-entering this handler.
    if (interrupted != 0) {
        std::signal(sig, SIG_DFL);
        std::raise(sig);
        return;
    }
    interrupted = 1;
}

// Filled in two stages: runApp sets the defaults that come from the profile, then the parser
// writes through references into these members. The text choices and the -1 in sweeps are resolved
// after parsing, before the driver sees the settings.
struct Options {
    SweepSettings sweep;
    std::string detector = "peak";
    std::string averageType = "power";
    int sweeps = -1;        // -1: one on the scene, until interrupted on a device
    // Zero in interval and duration means not given; the parser rejects zero, so a user cannot
    // enter that value.
    double interval = 0.0;  // s between sweep starts
    double duration = 0.0;  // s after which no sweep starts
    std::string device;
    SoapyOptions soapy;
    bool resetStream = false, noResetStream = false;
    // Kept optional so that an explicit offset of 0 dB differs from none: the first labels the
    // levels dBm.
    std::optional<double> levelOffset;
    std::string calibration;  // file of offsets against frequency
    bool progress = false;
    std::vector<std::string> toneSpecs;
    double noise = -100.0;  // dB per complex sample
    unsigned seed = 1;
    std::string csv;
    std::string csvFormat;
    std::string svg;
    bool quiet = false;
    bool timing = false;
    int debug = 0;
};

// Turns a name into its position in the table. An unknown name yields 0, so a choice accepted in
// defineOptions but absent from the table would silently select the first entry.
int indexOf(const char *const *names, std::size_t n, const std::string &name) {
    for (std::size_t i = 0; i < n; ++i) {
        if (name == names[i]) return static_cast<int>(i);
    }
    return 0;
}

// A frequency option: a number with an optional k/M/G suffix.
CLI::Option *frequencyOption(CLI::App &app, const std::string &name, double &value, const std::string &help) {
    // The callback runs later, during parsing, so it copies the name but keeps a reference to the
    // value, which must outlive the parse. The default shown in the help is the value at the time
    // of this call, so defaults have to be set first.
    return app
        .add_option_function<std::string>(
            name,
            [&value, name](const std::string &text) {
                // The exception is a parse error to CLI11, so runApp reports it and returns 2.
                if (!parseFrequency(text, &value))
                    throw CLI::ValidationError(name + ": not a frequency: " + text);
            },
            help + " (Hz; suffixes k, M, G)")
        ->type_name("FREQ")
        ->default_str(CLI::detail::to_string(value));
}

// A duration: seconds with an optional s, m, h or d suffix (15m, 1h).
CLI::Option *durationOption(CLI::App &app, const std::string &name, double &value, const std::string &help) {
    return app
        .add_option_function<std::string>(
            name,
            [&value, name](const std::string &text) {
                // After strtod, end points at the first character it did not read, and the rest is
                // taken as the unit: "15m" gives 15 and "m", hence 900 s.
                char *end = nullptr;
                double v = std::strtod(text.c_str(), &end);
                const std::string unit = end != nullptr ? std::string(end) : std::string();
                if (unit == "m")
                    v *= 60.0;
                else if (unit == "h")
                    v *= 3600.0;
                else if (unit == "d")
                    v *= 86400.0;
                else if (!unit.empty() && unit != "s")
                    v = NAN;
                // Three failures meet here: no number at all, a value that is zero, negative or
                // NaN, and an infinite one. The comparison is written as a negation because NaN
                // fails every ordering test, which also catches the NAN set for an unknown unit.
                if (end == text.c_str() || !(v > 0.0) || !std::isfinite(v))
                    throw CLI::ValidationError(name + ": not a duration above 0: " + text);
                value = v;
            },
            help + " (seconds; suffixes s, m, h, d)")
        ->type_name("DURATION");
}

// Waits until `until` or an interruption, whichever comes first.
void sleepUntil(std::chrono::steady_clock::time_point until) {
    // Sleeps in slices of at most 50 ms so that an interruption is noticed quickly even in a long
    // interval. The last slice is cut to the time left, and a deadline already past returns at
    // once.
    while (interrupted == 0 && std::chrono::steady_clock::now() < until) {
        std::this_thread::sleep_for(std::min<std::chrono::steady_clock::duration>(
            until - std::chrono::steady_clock::now(), std::chrono::milliseconds(50)));
    }
}

// The progress line on standard error: sweeps done, sweep rate, MHz/s, and
// the steps of the sweep under way.
class Progress {
public:
    // A count of 0 means an open-ended run, for which no total is shown. Whether standard error is
    // a terminal decides between rewriting one line and printing separate lines.
    Progress(const char *name, bool on, int sweeps) : name_(name), on_(on), sweeps_(sweeps) {
        terminal_ = isatty(STDERR_FILENO) != 0;
    }
    void step(int done, int steps) {
        if (!on_) return;
        const auto now = std::chrono::steady_clock::now();
        // Steps can finish far faster than anyone can read, so updates less than 200 ms after the
        // last step display are dropped.
        if (now - shown_ < std::chrono::milliseconds(200)) return;
        shown_ = now;
        char text[64];
        std::snprintf(text, sizeof text, ", step %d of %d", done, steps);
        show(text);
    }
    // The totals grow even while the display is off; only the printing depends on it. A finished
    // sweep is shown without the time limit that step applies.
    void sweepDone(double span) {
        ++done_;
        megahertz_ += span / 1e6;
        if (on_) show("");
    }
    void end() {
        // On a terminal the progress line carries no newline of its own, so one is added before
        // other messages follow. Elsewhere each line has already ended.
        if (on_ && terminal_ && done_ > 0) std::fputc('\n', stderr);
    }

private:
    void show(const char *tail) {
        // The rates are averages since this object was constructed, so waits between sweeps lower
        // them. Four sweeps of 20 MHz in 2 s show 2 sweeps/s and 40 MHz/s.
        const double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - start_).count();
        char total[32] = "";
        if (sweeps_ > 0) std::snprintf(total, sizeof total, " of %d", sweeps_);
        // On a terminal the carriage return goes back to the start of the line and the escape
        // sequence erases what a longer previous text left behind.
        std::fprintf(stderr, "%s%s: %d%s sweeps done, %.3g sweeps/s, %.3g MHz/s%s%s", terminal_ ? "\r" : "",
                     name_, done_, total, s > 0 ? done_ / s : 0.0, s > 0 ? megahertz_ / s : 0.0, tail,
                     terminal_ ? "\x1b[K" : "\n");
        std::fflush(stderr);
    }
    const char *name_;
    bool on_, terminal_ = false;
    int sweeps_, done_ = 0;
    double megahertz_ = 0.0;
    std::chrono::steady_clock::time_point start_ = std::chrono::steady_clock::now(), shown_{};
};

// Every option of the tool; defaults come from o.
void defineOptions(CLI::App &app, Options &o, const Profile &profile) {
    // Every option binds to a member of o by reference, so o must stay in place until parsing is
    // over. The version text reaches the user through the exception handler in runApp.
    app.set_version_flag("--version", std::string(profile.name) + " " + RFMEAS_VERSION);
    frequencyOption(app, "--centre", o.sweep.centre, "centre frequency");
    frequencyOption(app, "--span", o.sweep.span, "frequency span");
    frequencyOption(app, "--rbw", o.sweep.rbw, "resolution bandwidth");
    app.add_option("--points", o.sweep.points, "trace points")
        ->capture_default_str()
        ->check(CLI::Range(10, 2043));
    app.add_option("--detector", o.detector, "detector")
        ->capture_default_str()
        ->check(CLI::IsMember({"peak", "sample", "negpeak", "average", "normal"}));
    app.add_option("--average-type", o.averageType, "averaging scale")
        ->capture_default_str()
        ->check(CLI::IsMember({"db", "power", "voltage"}));
    app.add_option("--averages", o.sweep.averages, "acquisitions averaged per step")
        ->capture_default_str()
        ->check(CLI::Range(1, 1000));
    app.add_option("--acquisitions", o.sweep.acquisitions, "acquisitions per step")
        ->capture_default_str()
        ->check(CLI::Range(1, 1000));
    app.add_flag("--signal-lock", o.sweep.signalLock,
                 "run the signal-lock engine and report the locked frequencies");
    app.add_flag("--paired", o.sweep.pairedSteps, "allow two acquisitions per step");
    frequencyOption(app, "--sample-rate", o.sweep.sampleRate, "acquisition sample rate");
    // No default is captured, since -1 is an internal marker that the range check keeps users from
    // entering; runApp replaces it with 0 or 1.
    app.add_option("--sweeps", o.sweeps,
                   "number of sweeps, 0 until interrupted (default: 1 on the scene, until interrupted on a "
                   "device or with --interval/--duration)")
        ->check(CLI::Range(0, 100000000));
    durationOption(app, "--interval", o.interval,
                   "start a sweep every this long (one CSV line per interval)");
    durationOption(app, "--duration", o.duration, "start no sweep after this long");
    app.add_option(
        "--tone", o.toneSpecs,
        "a tone of the simulated scene as FREQ:LEVEL_DB (repeatable; replaces the built-in scene)");
    app.add_option("--noise", o.noise, "noise of the simulated scene, dB per complex sample (-300 for none)")
        ->capture_default_str()
        ->check(CLI::Range(-300.0, 0.0));
    app.add_option("--seed", o.seed, "seed of the simulated noise")->capture_default_str();
    app.add_option("--device", o.device,
                   "sweep this SoapySDR receiver (SoapySDR's argument string, e.g. driver=rtlsdr,serial=...; "
                   "driver=rfmeas-sim for the simulated one)");
    app.add_option("--gain", o.soapy.gain, "device: manual gain, dB");
    // An exclusion makes the parser refuse both options together, so the code after parsing needs
    // no rule for which of them wins.
    app.add_flag("--agc", o.soapy.agc, "device: automatic gain")->excludes("--gain");
    app.add_option("--ppm", o.soapy.ppm, "device: frequency correction, ppm")
        ->check(CLI::Range(-1000.0, 1000.0));
    app.add_option("--antenna", o.soapy.antenna, "device: antenna name");
    app.add_option("--settle-samples", o.soapy.settleSamples,
                   "device: samples discarded after each retune (default from --settle-ms)")
        ->check(CLI::Range(0L, 100000000L));
    app.add_option("--settle-ms", o.soapy.settleMs, "device: time discarded after each retune, ms")
        ->capture_default_str()
        ->check(CLI::Range(0.0, 10000.0));
    auto *reset = app.add_flag("--reset-stream", o.resetStream,
                               "device: restart the stream around each retune (default for rtl-sdr, whose "
                               "driver keeps samples queued from before it)");
    // Two flags give three states: on, off, or neither, in which case runApp leaves the receiver
    // options' own value alone.
    app.add_flag("--no-reset-stream", o.noResetStream, "device: never restart the stream around a retune")
        ->excludes(reset);
    auto *offset = app.add_option("--level-offset", o.levelOffset,
                                  "calibration: dB added to every level, which turns dBFS into dBm");
    app.add_option("--calibration", o.calibration,
                   "calibration: a file of 'FREQ OFFSET_DB' lines, interpolated over frequency, which turns "
                   "dBFS into dBm")
        ->excludes(offset);
    app.add_option("--csv", o.csv, "write the trace as CSV to this file ('-' for standard output)");
    // The default comes from the profile and is captured here, so runApp must assign it before
    // calling this function.
    app.add_option("--csv-format", o.csvFormat,
                   "CSV layout: rtl_power (date, time, Hz low, Hz high, Hz step, samples, dB... per sweep) "
                   "or table (frequency_hz,level_db of the last sweep)")
        ->capture_default_str()
        ->check(CLI::IsMember({"rtl_power", "table"}));
    app.add_option("--svg", o.svg,
                   "write the SVG plot of the last sweep to this file ('-' for standard output, "
                   "'' for none)")
        ->capture_default_str();
    app.add_flag("--quiet", o.quiet, "print nothing but errors");
    app.add_flag("--progress", o.progress, "show the progress line even when standard error is no terminal");
    app.add_option("--debug", o.debug,
                   "sequencer trace level on standard error (0 none ... 3 storage events)")
        ->capture_default_str()
        ->check(CLI::Range(0, 3));
    app.add_flag("--timing", o.timing,
                 "print the time spent in the sequencer per sweep (after the first) and its share of the "
                 "acquisition time");
}

// A tone the sweep does not reach would silently not show.
void warnTonesOutside(const Profile &profile, const std::vector<Tone> &tones, const AdoptedSettings &a) {
    // The limits come from the first and last trace points of the adopted settings, not from the
    // requested span, because the sequencer may have changed it. A tone exactly on a limit counts
    // as inside.
    const double low = a.frequencyOf(0), high = a.frequencyOf(a.settings.points - 1);
    for (const Tone &t : tones) {
        if (t.frequency < low || t.frequency > high) {
            std::fprintf(stderr,
                         "%s: warning: the tone at %s lies outside the sweep (%s to %s) and will not show\n",
                         profile.name, formatFrequency(t.frequency, 10).c_str(),
                         formatFrequency(low, 10).c_str(), formatFrequency(high, 10).c_str());
        }
    }
}

// The settings in force as the sequencer and the receiver adopted them.
void reportSettings(FILE *report, const Profile &profile, const Options &o, const AdoptedSettings &a,
                    const Source &source) {
    std::string adjusted;
    // The requested RBW is named only if it differs from the adopted one; an adjustment elsewhere
    // gets the general remark alone.
    if (a.adjusted) {
        adjusted = " (settings adjusted by the sequencer";
        if (a.rbw != o.sweep.rbw) adjusted += ": RBW " + formatFrequency(o.sweep.rbw) + " requested";
        adjusted += ")";
    }
    std::fprintf(report, "%s: %d points over %s around %s, RBW %s, %d frequency steps%s\n", profile.name,
                 a.settings.points, formatFrequency(a.settings.span).c_str(),
                 formatFrequency(a.settings.centre, 10).c_str(), formatFrequency(a.rbw).c_str(), a.steps,
                 adjusted.c_str());
    if (!o.device.empty()) {
        // The device may not run at exactly the rate asked for, so both figures are printed when
        // they differ.
        const std::string rounded =
            a.settings.sampleRate != a.requestedRate
                ? " (" + formatFrequency(a.requestedRate, 10) + " asked; the device rounds it)"
                : "";
        std::fprintf(report, "%s: %s at %s%s, %d samples per acquisition, levels in %s\n", profile.name,
                     source.name().c_str(), formatFrequency(a.settings.sampleRate, 10).c_str(),
                     rounded.c_str(), a.acquisitionLength, o.levelOffset ? "dBm" : "dBFS");
    }
    // Flushed now so that the settings are visible before a possibly long first sweep, even when
    // the report goes to a pipe or a file.
    std::fflush(report);
}

// The sinks' view of a finished sweep, calibrated; storage kept between sweeps.
class FrameBuilder {
public:
    FrameBuilder(std::string unit, Calibration calibration)
        : unit_(std::move(unit)), calibration_(std::move(calibration)) {}
    // Turns the raw trace into calibrated levels and wraps them with the signals found. The result
    // refers to this object's storage and to the caller's settings, so use it before the next call
    // and while those settings are unchanged.
    const SweepFrame &build(int index, const AdoptedSettings &used, const Sweep &sweep) {
        const auto n = static_cast<std::size_t>(used.settings.points);
        // Resizing per sweep follows a change in the number of points and reuses the memory when
        // the count stays the same.
        frequencies_.resize(n);
        levels_.resize(n);
        for (std::size_t i = 0; i < n; ++i) {
            frequencies_[i] = used.frequencyOf(static_cast<int>(i));
            // The offset is looked up at each point's own frequency: -30 dB with an offset of 5 dB
            // there becomes -25 dB. The sweep itself is left uncalibrated.
            levels_[i] = static_cast<float>(sweep.trace[i] + calibration_.at(frequencies_[i]));
        }
        // Signals are searched for in the raw sweep, so the calibration does not affect which are
        // found. Each listed level then gets the offset at its own frequency, once.
        found_ = findSignals(used, sweep);
        for (FoundSignal &f : found_.listed) f.level += calibration_.at(f.frequency);
        frame_.index = index;
        frame_.started = sweep.started;
        frame_.settings = &used;
        frame_.frequencies = frequencies_;
        frame_.levels = levels_;
        frame_.signals = &found_;
        frame_.unit = unit_;
        return frame_;
    }

private:
    std::string unit_;
    Calibration calibration_;
    std::vector<double> frequencies_;
    std::vector<float> levels_;
    FoundSignals found_;
    SweepFrame frame_;
};

}  // namespace

// Goes through fixed stages: options, calibration, source, driver, sinks, then the sweep loop and
// closing. Up to the loop a failure returns at once with 1 or 2; from the loop on it only sets the
// status, so the sinks still get closed.
int runApp(const Profile &profile, int argc, char **argv) {
    // Comes before anything can print. From here on, data is written through dataStdout() and not
    // through stdout.
    separateDataFromDiagnostics();
    // From the start: an interruption while the device opens ends the run
    // before its first sweep, as cleanly as one between sweeps.
    std::signal(SIGINT, onSignal);
    std::signal(SIGTERM, onSignal);
    const std::string name = profile.name;
    Options o;
    // Set before defineOptions, which captures these values as the defaults shown in the help.
    o.svg = profile.defaultSvg;
    o.csvFormat = profile.csvFormat;
    CLI::App app{
        name +
            ": sweeps a spectrum with the FFT spectrum-analyzer sequencer, on a simulated scene or on\n"
            "any SoapySDR receiver (--device). Without options it sweeps the built-in scene once (tones\n"
            "at 998.8 MHz -20 dB, 999.7 MHz -45 dB, 1001.3 MHz -60 dB over -100 dB of noise per sample).\n"
            "Levels are dB full scale (dBFS) unless --level-offset calibrates them to dBm.\n\n"
            "Exit status: 0 success (also after Ctrl-C), 1 runtime failure, 2 usage error.\n\n"
            "Examples:\n  " +
            name + " --span 20M --rbw 10k --tone 1.002G:-30 --signal-lock\n  " + name +
            " --csv - --svg '' --points 101\n  " + name +
            " --device driver=rtlsdr --centre 100M --span 20M --rbw 10k --gain 30 --csv fm.csv\n  " + name +
            " --device driver=rfmeas-sim --sweeps 10 --interval 1 --csv sim.csv",
        name};
    defineOptions(app, o, profile);
    try {
        app.parse(argc, argv);
    } catch (const CLI::ParseError &e) {
        // CLI11 reports help and version requests as exceptions with exit code 0. Their text is
        // collected in a string first so that it can go out through dataStdout().
        if (e.get_exit_code() == 0) {  // --help, --version
            std::ostringstream out, err;
            app.exit(e, out, err);
            std::fputs(out.str().c_str(), dataStdout());
            std::fflush(dataStdout());
            return 0;
        }
        std::fprintf(stderr, "%s: %s (see --help)\n", profile.name, e.what());
        return 2;
    }
    // The parser has already limited both names to the accepted choices, so the fallback to 0 in
    // indexOf is not meant to be reached.
    o.sweep.detector = indexOf(kDetectorNames, std::size(kDetectorNames), o.detector);
    o.sweep.averageType = indexOf(kAverageTypeNames, std::size(kAverageTypeNames), o.averageType);
    if (o.resetStream) o.soapy.resetStream = true;
    if (o.noResetStream) o.soapy.resetStream = false;
    const bool onDevice = !o.device.empty();
    // Zero means until interrupted. On the scene, "--interval 5" alone therefore repeats without
    // end, while no options at all give one sweep; an explicit --sweeps is kept as given.
    if (o.sweeps < 0) o.sweeps = onDevice || o.interval > 0.0 || o.duration > 0.0 ? 0 : 1;

    std::vector<Tone> tones;
    // The built-in tones are used only when no --tone is given; they are never mixed with the
    // user's.
    if (o.toneSpecs.empty()) tones = builtInTones();
    for (const std::string &spec : o.toneSpecs) {
        Tone t{};
        if (!parseTone(spec, &t)) {
            std::fprintf(stderr, "%s: --tone wants FREQ:LEVEL_DB with a level of at most 20 dB, not '%s'\n",
                         profile.name, spec.c_str());
            return 2;
        }
        tones.push_back(t);
    }
    std::string error;
    // Starts as a constant offset, 0 dB when none is given. A calibration file then supplies the
    // points instead, and the parser has already refused the two options together.
    Calibration calibration(o.levelOffset.value_or(0.0));
    if (!o.calibration.empty() && !calibration.load(o.calibration, error)) {
        std::fprintf(stderr, "%s: %s\n", profile.name, error.c_str());
        return 2;
    }
    // Tests whether an offset was given, not its value, so "--level-offset 0" also counts as
    // calibrated.
    const bool calibrated = o.levelOffset || !o.calibration.empty();
    // Each comparison counts as 0 or 1, so the sum exceeds 1 only when both outputs name standard
    // output, where they would mix.
    if ((o.csv == "-") + (o.svg == "-") > 1) {
        std::fprintf(stderr, "%s: only one output can go to standard output\n", profile.name);
        return 2;
    }
    const bool dataOnStdout = o.csv == "-" || o.svg == "-";
    // With data on standard output the report goes to standard error.
    FILE *report = dataOnStdout ? stderr : dataStdout();

    std::unique_ptr<Source> source;
    if (onDevice) {
        if (!o.toneSpecs.empty()) {
            std::fprintf(stderr, "%s: warning: --tone shapes the built-in scene only, not a device\n",
                         profile.name);
        }
#ifdef RFMEAS_HAVE_SOAPYSDR
        o.soapy.args = o.device;
        source = SoapySource::open(o.soapy, error);
        if (!source) {
            std::fprintf(stderr, "%s: %s\n", profile.name, error.c_str());
            return 1;
        }
#else
        std::fprintf(stderr, "%s: --device needs SoapySDR, which this build was made without\n",
                     profile.name);
        return 2;
#endif
    } else {
        source = std::make_unique<SimSource>(tones, o.noise, o.seed);
    }
    // Works on the source by reference. Being declared after it, the driver is destroyed first.
    SweepDriver driver(*source);
    if (!driver.start(o.debug, error)) {
        std::fprintf(stderr, "%s: %s\n", profile.name, error.c_str());
        return 1;
    }
    const SettingsOutcome outcome = driver.apply(o.sweep);
    if (!outcome.applied) {
        std::fprintf(stderr, "%s: %s\n", profile.name, outcome.refusal.c_str());
        // Separates two kinds of refusal by their text: one that repeats the source's own error is
        // a runtime failure (1), while any other means the requested settings were not acceptable
        // (2).
        return source->error().empty() || outcome.refusal != source->error() ? 2 : 1;
    }
    const AdoptedSettings &a = driver.adopted();
    if (!onDevice && !o.toneSpecs.empty()) warnTonesOutside(profile, tones, a);
    std::vector<std::unique_ptr<Sink>> sinks;
    if (!o.quiet) sinks.push_back(makeReportSink(report));
    if (!o.csv.empty()) {
        sinks.push_back(o.csvFormat == "table" ? makeTableCsvSink(o.csv) : makeRtlPowerCsvSink(o.csv));
    }
    if (!o.svg.empty()) sinks.push_back(makeSvgSink(o.svg, profile.name));
    // All outputs are opened before the first sweep, so a path that cannot be written stops the
    // run before any time is spent measuring.
    for (const auto &sink : sinks) {
        if (!sink->open(error)) {
            std::fprintf(stderr, "%s: %s\n", profile.name, error.c_str());
            return 1;
        }
    }

    if (!o.quiet) reportSettings(report, profile, o, a, *source);

    int status = 0;
    Sweep sweep;
    // Without --progress the line needs a terminal and a run worth watching: anything but a single
    // sweep, or one with more than 50 steps. --quiet overrides both cases.
    Progress progress(
        profile.name,
        !o.quiet && (o.progress || (isatty(STDERR_FILENO) != 0 && (o.sweeps != 1 || a.steps > 50))),
        o.sweeps);
    // The callback refers to the local progress object, so the driver must not run a sweep once
    // that is gone.
    driver.onStep = [&progress](int done, int steps) { progress.step(done, steps); };
    // The calibration is moved into the builder; do not use the local variable after this.
    FrameBuilder frames(calibrated ? "dBm" : profile.unit, std::move(calibration));
    const auto begin = std::chrono::steady_clock::now();
    int done = 0;
    for (int k = 0; (o.sweeps == 0 || k < o.sweeps) && interrupted == 0; ++k) {
        if (o.interval > 0.0) {
            // Start times are counted from the beginning, not from the previous sweep, so delays
            // do not add up. With an interval of 10 s and sweeps of 12 s, the second is due at 10
            // and starts at 12, the third is due at 20 and starts at 24.
            sleepUntil(begin + std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                                   std::chrono::duration<double>(k * o.interval)));
            if (interrupted != 0) break;
        }
        // Checked after the wait, so the time is current. An interval of 10 s and a duration of 30
        // s start sweeps at 0, 10 and 20 s and none at 30. A sweep already running is not cut
        // short.
        if (o.duration > 0.0 &&
            std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count() >= o.duration)
            break;
        // Settings requested by a sink (a live view) apply between sweeps.
        driver.applyPending();
        const SweepStatus st = driver.run(sweep);
        if (st != SweepStatus::complete) {
            // Ends the progress line first so that the error message starts on a line of its own.
            progress.end();
            if (st == SweepStatus::protocolError) {
                std::fprintf(stderr, "%s: the sequencer broke the request protocol in sweep %d\n",
                             profile.name, k + 1);
            } else {
                std::fprintf(stderr, "%s: %s; sweep %d is incomplete and not written\n", profile.name,
                             source->error().c_str(), k + 1);
            }
            status = 1;
            break;
        }
        ++done;
        // Read again for each sweep, since pending settings may just have been applied and the
        // frame must describe the ones actually used.
        const AdoptedSettings &used = driver.adopted();
        const SweepFrame &frame = frames.build(done, used, sweep);
        for (const auto &sink : sinks) {
            // A failing sink does not keep the others from receiving this frame; the run ends
            // after all have had it.
            if (!sink->write(frame, error)) {
                std::fprintf(stderr, "%s: %s\n", profile.name, error.c_str());
                status = 1;
            }
        }
        if (status != 0) break;
        progress.sweepDone(used.settings.span);
        // The first sweep grows the working storage; time the steady state.
        if (k == 0 && o.sweeps != 1) sweep.timing = Timing{};
    }
    progress.end();
    if (o.timing && done > 0) {
        // With several sweeps the first was cleared from the totals, so ten sweeps are divided by
        // nine. For example, 2 ms in the sequencer against 100 ms of acquisition prints 2 %; zero
        // acquisition time prints 0 instead of dividing by it.
        const int timed = done > 1 ? done - 1 : 1;
        const double per = sweep.timing.inside / timed, acq = sweep.timing.acquisition / timed;
        std::fprintf(
            report, "timing: %.3f ms in the sequencer per sweep, %.3f ms of acquisition per sweep, %.2f %%\n",
            per * 1e3, acq * 1e3, acq > 0.0 ? 100.0 * per / acq : 0.0);
    }
    // Reached after failures and interruptions too, and every sink is closed even if an earlier
    // one fails. A failed close changes the exit status, because the output may be incomplete.
    for (const auto &sink : sinks) {
        if (!sink->close(error)) {
            std::fprintf(stderr, "%s: %s\n", profile.name, error.c_str());
            status = 1;
        }
    }
    // Comes after closing, so the plot is announced only if at least one sweep finished and no
    // sink failed.
    if (!o.svg.empty() && o.svg != "-" && status == 0 && !o.quiet && done > 0) {
        std::fprintf(report, "plot written to %s\n", o.svg.c_str());
    }
    // The report may be standard error while data goes to standard output, so both are flushed.
    std::fflush(report);
    std::fflush(dataStdout());
    return status;
}

}  // namespace sahost
