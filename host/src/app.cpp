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
#include <sstream>
#include <string>
#include <vector>

#include "output.h"
#include "signals.h"
#include "sim_source.h"
#include "sink.h"
#include "sweep.h"
#include "units.h"

#ifndef RFMEAS_VERSION
#define RFMEAS_VERSION "0"
#endif

namespace sahost {

namespace {

volatile std::sig_atomic_t interrupted = 0;

// The first Ctrl-C or SIGTERM lets the running sweep finish and the outputs
// close; a second one ends the process at once.
void onSignal(int sig) {
    if (interrupted != 0) {
        std::signal(sig, SIG_DFL);
        std::raise(sig);
        return;
    }
    interrupted = 1;
}

struct Options {
    SweepSettings sweep;
    std::string detector = "peak";
    std::string averageType = "power";
    int sweeps = 1;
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

int indexOf(const char *const *names, std::size_t n, const std::string &name) {
    for (std::size_t i = 0; i < n; ++i) {
        if (name == names[i]) return static_cast<int>(i);
    }
    return 0;
}

// A frequency option: a number with an optional k/M/G suffix.
CLI::Option *frequencyOption(CLI::App &app, const std::string &name, double &value, const std::string &help) {
    return app
        .add_option_function<std::string>(
            name,
            [&value](const std::string &text) {
                if (!parseFrequency(text, &value)) throw CLI::ValidationError("not a frequency: " + text);
            },
            help + " (Hz; suffixes k, M, G)")
        ->default_str(CLI::detail::to_string(value));
}

}  // namespace

int runApp(const Profile &profile, int argc, char **argv) {
    separateDataFromDiagnostics();
    const std::string name = profile.name;
    Options o;
    o.svg = profile.defaultSvg;
    o.csvFormat = profile.csvFormat;
    CLI::App app{name +
                     ": sweeps a spectrum with the FFT spectrum-analyzer sequencer.\n"
                     "Without options it sweeps the built-in simulated scene (tones at 998.8 MHz -20 dB,\n"
                     "999.7 MHz -45 dB, 1001.3 MHz -60 dB over -100 dB of noise per sample).\n\n"
                     "Examples:\n  " +
                     name + " --span 20M --rbw 10k --tone 1.002G:-30 --signal-lock\n  " + name +
                     " --csv - --svg '' --points 101\n  " + name + " --svg plot.svg --sweeps 10 --averages 4",
                 name};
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
    app.add_option("--sweeps", o.sweeps, "number of sweeps (the last is written)")
        ->capture_default_str()
        ->check(CLI::Range(1, 1000000));
    app.add_option("--tone", o.toneSpecs,
                   "a tone of the scene as FREQ:LEVEL_DB (repeatable; replaces the built-in scene)");
    app.add_option("--noise", o.noise, "noise floor, dB per complex sample (-300 for none)")
        ->capture_default_str()
        ->check(CLI::Range(-300.0, 0.0));
    app.add_option("--seed", o.seed, "seed of the noise")->capture_default_str();
    app.add_option("--csv", o.csv, "write the trace as CSV to this file ('-' for standard output)");
    app.add_option(
           "--csv-format", o.csvFormat,
           "CSV layout: rtl_power (one line per sweep) or table (frequency_hz,level_db of the last sweep)")
        ->capture_default_str()
        ->check(CLI::IsMember({"rtl_power", "table"}));
    app.add_option("--svg", o.svg, "write the SVG plot to this file ('-' for standard output, '' for none)")
        ->capture_default_str();
    app.add_flag("--quiet", o.quiet, "print nothing but errors");
    app.add_option("--debug", o.debug,
                   "sequencer trace level on standard error (0 none ... 3 storage events)")
        ->capture_default_str()
        ->check(CLI::Range(0, 3));
    app.add_flag("--timing", o.timing,
                 "print the time spent in the sequencer per sweep (after the first) and its share of the "
                 "acquisition time");
    try {
        app.parse(argc, argv);
    } catch (const CLI::ParseError &e) {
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
    o.sweep.detector = indexOf(kDetectorNames, std::size(kDetectorNames), o.detector);
    o.sweep.averageType = indexOf(kAverageTypeNames, std::size(kAverageTypeNames), o.averageType);

    std::vector<Tone> tones;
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
    if ((o.csv == "-") + (o.svg == "-") > 1) {
        std::fprintf(stderr, "%s: only one output can go to standard output\n", profile.name);
        return 2;
    }
    const bool dataOnStdout = o.csv == "-" || o.svg == "-";
    // With data on standard output the report goes to standard error.
    FILE *report = dataOnStdout ? stderr : dataStdout();

    std::unique_ptr<Source> source = std::make_unique<SimSource>(tones, o.noise, o.seed);
    SweepDriver driver(*source);
    std::string error;
    if (!driver.start(o.debug, error)) {
        std::fprintf(stderr, "%s: %s\n", profile.name, error.c_str());
        return 1;
    }
    const SettingsOutcome outcome = driver.apply(o.sweep);
    if (!outcome.applied) {
        std::fprintf(stderr, "%s: %s\n", profile.name, outcome.refusal.c_str());
        return 2;
    }
    const AdoptedSettings &a = driver.adopted();
    if (!o.quiet) {
        std::string adjusted;
        if (a.adjusted) {
            adjusted = " (settings adjusted by the sequencer";
            if (a.rbw != o.sweep.rbw) adjusted += ": RBW " + formatFrequency(o.sweep.rbw) + " requested";
            adjusted += ")";
        }
        std::fprintf(report, "%s: %d points over %s around %s, RBW %s, %d frequency steps%s\n", profile.name,
                     a.settings.points, formatFrequency(a.settings.span).c_str(),
                     formatFrequency(a.settings.centre, 10).c_str(), formatFrequency(a.rbw).c_str(), a.steps,
                     adjusted.c_str());
        std::fflush(report);
    }

    std::vector<std::unique_ptr<Sink>> sinks;
    if (!o.quiet) sinks.push_back(makeReportSink(report));
    if (!o.csv.empty()) {
        sinks.push_back(o.csvFormat == "table" ? makeTableCsvSink(o.csv) : makeRtlPowerCsvSink(o.csv));
    }
    if (!o.svg.empty()) sinks.push_back(makeSvgSink(o.svg, profile.name));
    for (const auto &sink : sinks) {
        if (!sink->open(error)) {
            std::fprintf(stderr, "%s: %s\n", profile.name, error.c_str());
            return 1;
        }
    }

    std::signal(SIGINT, onSignal);
    std::signal(SIGTERM, onSignal);
    int status = 0;
    Sweep sweep;
    std::vector<double> frequencies;
    std::vector<float> levels;
    const bool progress = o.sweeps > 1 && isatty(STDERR_FILENO) != 0 && !o.quiet;
    int done = 0;
    for (int k = 0; k < o.sweeps && interrupted == 0; ++k) {
        // Settings requested by a sink (a live view) apply between sweeps.
        driver.applyPending();
        const SweepStatus st = driver.run(sweep);
        if (st != SweepStatus::complete) {
            if (st == SweepStatus::protocolError) {
                std::fprintf(stderr, "%s: the sequencer broke the request protocol in sweep %d\n",
                             profile.name, k + 1);
            } else {
                std::fprintf(stderr, "%s: %s (sweep %d not written)\n", profile.name, source->error().c_str(),
                             k + 1);
            }
            status = 1;
            break;
        }
        ++done;
        const AdoptedSettings &used = driver.adopted();
        const int n = used.settings.points;
        frequencies.resize(static_cast<std::size_t>(n));
        levels.resize(static_cast<std::size_t>(n));
        for (int i = 0; i < n; ++i) {
            frequencies[static_cast<std::size_t>(i)] = used.frequencyOf(i);
            levels[static_cast<std::size_t>(i)] = sweep.trace[static_cast<std::size_t>(i)];
        }
        const FoundSignals found = findSignals(used, sweep);
        SweepFrame frame;
        frame.index = done;
        frame.started = sweep.started;
        frame.settings = &used;
        frame.frequencies = frequencies;
        frame.levels = levels;
        frame.signals = &found;
        frame.unit = profile.unit;
        for (const auto &sink : sinks) {
            if (!sink->write(frame, error)) {
                std::fprintf(stderr, "%s: %s\n", profile.name, error.c_str());
                status = 1;
            }
        }
        if (status != 0) break;
        if (progress) std::fprintf(stderr, "\rsweep %d of %d", k + 1, o.sweeps);
        // The first sweep grows the working storage; time the steady state.
        if (k == 0 && o.sweeps > 1) sweep.timing = Timing{};
    }
    if (progress) std::fprintf(stderr, "\n");
    if (o.timing && done > 0) {
        const int timed = done > 1 ? done - 1 : 1;
        const double per = sweep.timing.inside / timed, acq = sweep.timing.acquisition / timed;
        std::fprintf(
            report, "timing: %.3f ms in the sequencer per sweep, %.3f ms of acquisition per sweep, %.2f %%\n",
            per * 1e3, acq * 1e3, acq > 0.0 ? 100.0 * per / acq : 0.0);
    }
    for (const auto &sink : sinks) {
        if (!sink->close(error)) {
            std::fprintf(stderr, "%s: %s\n", profile.name, error.c_str());
            status = 1;
        }
    }
    if (!o.svg.empty() && o.svg != "-" && status == 0 && !o.quiet && done > 0) {
        std::fprintf(report, "plot written to %s\n", o.svg.c_str());
    }
    std::fflush(report);
    std::fflush(dataStdout());
    return status;
}

}  // namespace sahost
