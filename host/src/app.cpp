// sa-sim: runs the spectrum analyzer against a simulated receiver. It drives
// the sequencer through its exported request protocol exactly as the
// instrument's host does, synthesises each acquisition from a scene of tones
// and a noise floor, and writes the trace (CSV), the found signals and an
// SVG plot of the last sweep.
#include <unistd.h>

#include <CLI/CLI.hpp>
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <iomanip>
#include <iostream>
#include <map>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "specproc/specproc.h"

namespace {

struct Tone {
    double frequency;  // Hz, absolute
    double level;      // dB (20·log10 of the complex amplitude)
};

struct Options {
    double centre = 1.0e9;
    double span = 5.0e6;
    double rbw = 30.0e3;
    int points = 401;
    std::string detector = "peak";
    std::string averageType = "power";
    int averages = 1;
    int acquisitions = 1;
    bool signalLock = false;
    bool pairedSteps = false;
    double sampleRate = 2.5e6;
    int sweeps = 1;
    std::vector<std::string> toneSpecs;
    double noise = -100.0;  // dB per sample
    unsigned seed = 1;
    std::string csv;
    std::string svg = "sa-sim.svg";
    bool quiet = false;
    bool timing = false;
    int debug = 0;
};

struct FoundSignal {
    double frequency;
    double level;
};

struct Scene {
    std::vector<Tone> tones;
    double noiseAmplitude = 0.0;  // standard deviation of each part
    std::mt19937_64 random;
    std::normal_distribution<double> gauss{0.0, 1.0};
};

bool parseTone(const std::string &spec, Tone *tone) {
    const std::size_t colon = spec.find(':');
    if (colon == std::string::npos) return false;
    try {
        std::size_t used = 0;
        const std::string f = spec.substr(0, colon), l = spec.substr(colon + 1);
        tone->frequency = std::stod(f, &used);
        if (used != f.size()) return false;
        tone->level = std::stod(l, &used);
        if (used != l.size()) return false;
    } catch (const std::exception &) {
        return false;
    }
    return std::isfinite(tone->frequency) && std::isfinite(tone->level) && tone->level <= 20.0;
}

// One acquisition of the scene with the receiver tuned to centre + offset:
// each tone inside the sampled band as a complex exponential at its
// baseband frequency, plus complex Gaussian noise.
int synthesise(Scene &scene, double tuned, double rate, std::int32_t length, std::vector<double> &out,
               std::vector<double> &work) {
    out.assign(2 * static_cast<std::size_t>(length), 0.0);
    work.resize(out.size());
    for (const Tone &t : scene.tones) {
        const double baseband = t.frequency - tuned;
        if (!(std::abs(baseband) < rate / 2)) continue;  // outside the IF filter
        const double scale = std::pow(10.0, t.level / 20.0) / 0.3;
        if (genSimSignal(work.data(), baseband, rate, 1, length, scale, 0, 0.0, nullptr, 0) != 0) return -1;
        for (std::size_t i = 0; i < out.size(); ++i) out[i] += work[i];
    }
    if (scene.noiseAmplitude > 0.0) {
        for (double &x : out) x += scene.noiseAmplitude * scene.gauss(scene.random);
    }
    return 0;
}

int detectorCode(const std::string &name) {
    static const std::map<std::string, int> codes = {
        {"peak", 0}, {"sample", 1}, {"negpeak", 2}, {"average", 3}, {"normal", 4}};
    return codes.at(name);
}

int averageCode(const std::string &name) {
    static const std::map<std::string, int> codes = {{"db", 0}, {"power", 1}, {"voltage", 2}};
    return codes.at(name);
}

// Time spent inside the sequencer's calls, and the time the hardware would
// need to acquire the samples it asked for.
struct Timing {
    using Clock = std::chrono::steady_clock;
    double inside = 0.0;       // s
    double acquisition = 0.0;  // s
    template <typename Call>
    auto measure(Call call) {
        const Clock::time_point t0 = Clock::now();
        auto r = call();
        inside += std::chrono::duration<double>(Clock::now() - t0).count();
        return r;
    }
};

struct SweepResult {
    Timing timing;
    std::vector<float> trace;
    std::vector<double> siglock;  // (position, offset Hz) pairs
    int points = 0;
};

// Runs one sweep through the request protocol. Returns false when the
// sequencer stops answering as the protocol says it must.
bool runSweep(Scene &scene, const Options &o, SweepResult &result) {
    std::vector<double> a, b, work;
    double tuneA = 0.0, tuneB = 0.0;
    bool two = false;
    std::vector<double> lock(64);
    result.siglock.clear();
    for (int guard = 0; guard < 10000000; ++guard) {
        std::uint8_t changed = 0;
        Timing &t = result.timing;
        const std::int32_t r = t.measure([&] { return clickSeqMo(-1, &changed); });
        if (r == 0) return true;  // the sweep ended without new points
        if (r != 2) return false;
        std::int32_t number = 0, length = 0;
        double v1 = 0.0, v2 = 0.0;
        std::uint8_t flag = 0;
        const std::int32_t request = t.measure([&] { return todoSeqMo(&number, &v1, &v2, &length, &flag); });
        switch (request) {
            case 2:
                tuneA = v1;
                tuneB = v2;
                two = flag != 0;
                break;
            case 3:
                t.acquisition += (two ? 2.0 : 1.0) * length / v1;
                if (synthesise(scene, o.centre + tuneA, v1, length, a, work) != 0) return false;
                if (two && synthesise(scene, o.centre + tuneB, v1, length, b, work) != 0) return false;
                break;
            case 5: {
                struct {
                    std::int32_t words[6];
                    double offsets[2];
                } header{};
                header.words[4] = two ? 1 : 0;  // hasSecond
                t.measure([&] { return depositAcquisition(a.data(), &header, two ? b.data() : nullptr); });
                break;
            }
            case 6: {
                t.measure([&] { return getNewTraceData(result.trace.data()); });
                const std::int32_t n = t.measure([&] {
                    return getLatestSiglockData(lock.data(), static_cast<std::int32_t>(lock.size()));
                });
                // New values sit at their own indices below the limit.
                const std::size_t have = result.siglock.size();
                for (std::size_t i = have; i < have + static_cast<std::size_t>(n) && i < lock.size(); ++i) {
                    result.siglock.push_back(lock[i]);
                }
                break;
            }
            default:
                break;
        }
        const std::int32_t ack = t.measure([&] { return clickSeqMo(number, &changed); });
        if (ack == 3) return true;
        if (ack != 0) return false;
    }
    return false;
}

double frequencyOf(const Options &o, int i) { return o.centre - o.span / 2 + i * o.span / (o.points - 1); }

// Median level of the trace: the noise floor the found-signal thresholds
// are measured from.
double medianLevel(const Options &o, const std::vector<float> &trace) {
    std::vector<float> sorted(trace.begin(), trace.begin() + o.points);
    std::nth_element(sorted.begin(), sorted.begin() + o.points / 2, sorted.end());
    return sorted[static_cast<std::size_t>(o.points / 2)];
}

// Without signal lock: local maxima of the trace that stand out from the
// median level by at least 15 dB and from the lowest point towards the next
// higher maximum on either side by at least 10 dB (a side that reaches the
// edge of the span without a higher maximum is left out, so that tones at the
// edges count), so that window skirts and
// noise ripples next to a strong tone do not count).
std::vector<FoundSignal> tracePeaks(const Options &o, const std::vector<float> &trace) {
    constexpr double kMargin = 10.0;
    const int n = o.points;
    const double floor = medianLevel(o, trace);
    std::vector<FoundSignal> found;
    for (int i = 0; i < n; ++i) {
        const double v = trace[i];
        if (!(v > floor + 1.5 * kMargin)) continue;
        if ((i > 0 && !(v > trace[i - 1])) || (i + 1 < n && !(v >= trace[i + 1]))) continue;
        double lowLeft = v, lowRight = v;
        int j = i - 1;
        for (; j >= 0 && trace[j] <= v; --j) lowLeft = std::min(lowLeft, static_cast<double>(trace[j]));
        const bool leftOpen = j < 0;  // no higher point up to the start of the span
        for (j = i + 1; j < n && trace[j] <= v; ++j)
            lowRight = std::min(lowRight, static_cast<double>(trace[j]));
        const bool rightOpen = j >= n;
        // A side that runs into the edge of the span without a higher point
        // says nothing about a tone near that edge; the other side decides.
        // The highest point of the trace has both sides open: its lower side.
        const double base = leftOpen && rightOpen ? std::min(lowLeft, lowRight)
                            : leftOpen            ? lowRight
                            : rightOpen           ? lowLeft
                                                  : std::max(lowLeft, lowRight);
        if (v - base >= kMargin) found.push_back({frequencyOf(o, i), v});
    }
    return found;
}

// Signal lock reports every position whose bins fall off like the window
// lobe, which includes chance shapes in the noise. Only those whose trace
// level stands 15 dB above the median are listed; the rest are counted.
struct LockedSignals {
    std::vector<FoundSignal> listed;
    int belowThreshold = 0;  // within 15 dB of the median level
    int outsideSpan = 0;     // frequency outside the trace
};

LockedSignals lockedSignals(const Options &o, const SweepResult &r) {
    constexpr double kAboveMedian = 15.0;
    const double threshold = medianLevel(o, r.trace) + kAboveMedian;
    LockedSignals result;
    for (std::size_t i = 0; i + 1 < r.siglock.size(); i += 2) {
        const double f = o.centre + r.siglock[i + 1];
        const long k = std::lround((f - frequencyOf(o, 0)) / (o.span / (o.points - 1)));
        if (!(k >= 0 && k < o.points)) {
            ++result.outsideSpan;
            continue;
        }
        const double level = r.trace[static_cast<std::size_t>(k)];
        if (level >= threshold) {
            result.listed.push_back({f, level});
        } else {
            ++result.belowThreshold;
        }
    }
    std::sort(result.listed.begin(), result.listed.end(),
              [](const FoundSignal &x, const FoundSignal &y) { return x.frequency < y.frequency; });
    return result;
}

bool writeCsv(const std::string &path, const Options &o, const std::vector<float> &trace) {
    std::ofstream file;
    std::ostream *out = &std::cout;
    if (path != "-") {
        file.open(path);
        if (!file) return false;
        out = &file;
    }
    *out << "frequency_hz,level_db\n";
    char line[64];
    for (int i = 0; i < o.points; ++i) {
        std::snprintf(line, sizeof line, "%.1f,%.3f\n", frequencyOf(o, i), trace[i]);
        *out << line;
    }
    out->flush();
    return static_cast<bool>(*out);
}

bool writeSvg(const std::string &path, const Options &o, const std::vector<float> &trace,
              const std::vector<FoundSignal> &found) {
    const double w = 900, h = 480, left = 70, right = 40, top = 40, bottom = 50;
    const double pw = w - left - right, ph = h - top - bottom;
    double hi = -1e9, lo = 1e9;
    for (int i = 0; i < o.points; ++i) {
        hi = std::max(hi, static_cast<double>(trace[i]));
        lo = std::min(lo, static_cast<double>(trace[i]));
    }
    // Room above the highest point for a marker and its label.
    const double yTop = std::ceil((hi + 10.0) / 10.0) * 10.0;
    const double yBottom = std::min(std::floor((lo - 5.0) / 10.0) * 10.0, yTop - 20.0);
    auto x = [&](double f) { return left + (f - frequencyOf(o, 0)) / o.span * pw; };
    auto y = [&](double v) { return top + (yTop - std::clamp(v, yBottom, yTop)) / (yTop - yBottom) * ph; };
    std::ostringstream s;
    s.setf(std::ios::fixed);
    s.precision(1);
    s << "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"" << w << "\" height=\"" << h
      << "\" font-family=\"sans-serif\" font-size=\"12\">\n";
    s << "<rect width=\"100%\" height=\"100%\" fill=\"white\"/>\n";
    s << "<text x=\"" << left << "\" y=\"24\" font-size=\"14\">sa-sim: centre " << o.centre / 1e6
      << " MHz, span " << o.span / 1e6 << " MHz, RBW " << o.rbw / 1e3 << " kHz, " << o.points << " points, "
      << o.detector << " detector</text>\n";
    for (double v = yBottom; v <= yTop + 1e-9; v += 10.0) {
        s << "<line x1=\"" << left << "\" x2=\"" << left + pw << "\" y1=\"" << y(v) << "\" y2=\"" << y(v)
          << "\" stroke=\"#ddd\"/>\n";
        s << "<text x=\"" << left - 6 << "\" y=\"" << y(v) + 4 << "\" text-anchor=\"end\">"
          << std::setprecision(0) << v << "</text>\n";
        s << std::setprecision(1);
    }
    // Frequency labels with as many decimals as the grid step needs.
    const double stepMHz = o.span / 10 / 1e6;
    int decimals = std::clamp(static_cast<int>(std::ceil(-std::log10(stepMHz) - 1e-9)), 0, 6);
    while (decimals < 6 && std::abs(stepMHz * std::pow(10.0, decimals) -
                                    std::round(stepMHz * std::pow(10.0, decimals))) > 1e-6)
        ++decimals;
    for (int k = 0; k <= 10; ++k) {
        const double f = frequencyOf(o, 0) + k * o.span / 10;
        s << "<line x1=\"" << x(f) << "\" x2=\"" << x(f) << "\" y1=\"" << top << "\" y2=\"" << top + ph
          << "\" stroke=\"#ddd\"/>\n";
        s << "<text x=\"" << x(f) << "\" y=\"" << top + ph + 16 << "\" text-anchor=\"middle\">"
          << std::setprecision(decimals) << f / 1e6 << "</text>\n";
        s << std::setprecision(1);
    }
    s << "<text x=\"" << left + pw / 2 << "\" y=\"" << h - 10
      << "\" text-anchor=\"middle\">frequency (MHz)</text>\n";
    s << "<text x=\"16\" y=\"" << top + ph / 2 << "\" transform=\"rotate(-90 16 " << top + ph / 2
      << ")\" text-anchor=\"middle\">level (dB)</text>\n";
    s << "<rect x=\"" << left << "\" y=\"" << top << "\" width=\"" << pw << "\" height=\"" << ph
      << "\" fill=\"none\" stroke=\"black\"/>\n";
    s << "<polyline fill=\"none\" stroke=\"#1f5fbf\" stroke-width=\"1.2\" points=\"";
    for (int i = 0; i < o.points; ++i) s << x(frequencyOf(o, i)) << ',' << y(trace[i]) << ' ';
    s << "\"/>\n";
    for (const FoundSignal &f : found) {
        const double fx = x(f.frequency), fy = y(std::isfinite(f.level) ? f.level : yTop);
        s << "<path d=\"M" << fx << ',' << fy - 4 << " l-5,-9 h10 z\" fill=\"#d62728\"/>\n";
        const double labelX =
            std::clamp(fx, left + 80.0, left + pw - 80.0);  // keep the label inside the frame
        s << "<text x=\"" << labelX << "\" y=\"" << fy - 16 << "\" text-anchor=\"middle\" fill=\"#d62728\">"
          << std::setprecision(4) << f.frequency / 1e6 << " MHz, " << std::setprecision(1) << f.level
          << " dB</text>\n";
    }
    s << "</svg>\n";
    std::ofstream file(path);
    if (!file) return false;
    file << s.str();
    return static_cast<bool>(file);
}

}  // namespace

int main(int argc, char **argv) {
    Options o;
    CLI::App app{
        "sa-sim: runs the FFT spectrum analyzer against a simulated receiver and scene.\n"
        "Without options it sweeps the built-in scene (tones at 998.8 MHz -20 dB, 999.7 MHz -45 dB,\n"
        "1001.3 MHz -60 dB over a -100 dB noise floor) and writes sa-sim.svg.",
        "sa-sim"};
    // CLI::Range lets NaN through; the numbers here must be finite.
    const CLI::Validator finite(
        [](const std::string &text) {
            try {
                return std::isfinite(std::stod(text)) ? std::string()
                                                      : std::string("not a finite number: ") + text;
            } catch (const std::exception &) {
                return std::string("not a number: ") + text;
            }
        },
        "FINITE");
    app.failure_message([](const CLI::App *, const CLI::Error &e) {
        return std::string("sa-sim: ") + e.what() + " (see --help)\n";
    });
    app.add_option("--centre", o.centre, "centre frequency, Hz")->capture_default_str()->check(finite);
    app.add_option("--span", o.span, "frequency span, Hz")
        ->capture_default_str()
        ->check(finite)
        ->check(CLI::Range(1.0, 1.0e10));
    app.add_option("--rbw", o.rbw, "resolution bandwidth, Hz")
        ->capture_default_str()
        ->check(finite)
        ->check(CLI::Range(1.0, 1.0e8));
    app.add_option("--points", o.points, "trace points")->capture_default_str()->check(CLI::Range(10, 2043));
    app.add_option("--detector", o.detector, "detector")
        ->capture_default_str()
        ->check(CLI::IsMember({"peak", "sample", "negpeak", "average", "normal"}));
    app.add_option("--average-type", o.averageType, "averaging scale")
        ->capture_default_str()
        ->check(CLI::IsMember({"db", "power", "voltage"}));
    app.add_option("--averages", o.averages, "acquisitions averaged per step")
        ->capture_default_str()
        ->check(CLI::Range(1, 1000));
    app.add_option("--acquisitions", o.acquisitions, "acquisitions per step")
        ->capture_default_str()
        ->check(CLI::Range(1, 1000));
    app.add_flag("--signal-lock", o.signalLock,
                 "run the signal-lock engine and report the locked frequencies");
    app.add_flag("--paired", o.pairedSteps, "allow two acquisitions per step");
    app.add_option("--sample-rate", o.sampleRate, "acquisition sample rate, Hz")
        ->capture_default_str()
        ->check(finite)
        ->check(CLI::Range(1.0e3, 1.0e9));
    app.add_option("--sweeps", o.sweeps, "number of sweeps (the last is written)")
        ->capture_default_str()
        ->check(CLI::Range(1, 1000000));
    app.add_option("--tone", o.toneSpecs,
                   "a tone of the scene as FREQ_HZ:LEVEL_DB (repeatable; replaces the built-in scene)");
    app.add_option("--noise", o.noise, "noise floor, dB per complex sample (-300 for none)")
        ->capture_default_str()
        ->check(finite)
        ->check(CLI::Range(-300.0, 0.0));
    app.add_option("--seed", o.seed, "seed of the noise")->capture_default_str();
    app.add_option("--csv", o.csv, "write the trace as CSV to this file ('-' for stdout)");
    app.add_option("--svg", o.svg, "write the SVG plot to this file ('' for none)")->capture_default_str();
    app.add_flag("--quiet", o.quiet, "print nothing but errors");
    app.add_option("--debug", o.debug, "sequencer trace level on stdout (0 none … 3 storage events)")
        ->capture_default_str()
        ->check(CLI::Range(0, 3));
    app.add_flag("--timing", o.timing,
                 "print the time spent in the sequencer per sweep (after the first) and its share of the "
                 "acquisition time");
    CLI11_PARSE(app, argc, argv);

    Scene scene;
    if (o.toneSpecs.empty()) {
        scene.tones = {{998.8e6, -20.0}, {999.7e6, -45.0}, {1001.3e6, -60.0}};
    }
    for (const std::string &spec : o.toneSpecs) {
        Tone t{};
        if (!parseTone(spec, &t)) {
            std::cerr << "sa-sim: --tone wants FREQ_HZ:LEVEL_DB with a level of at most 20 dB, not '" << spec
                      << "'\n";
            return 2;
        }
        scene.tones.push_back(t);
    }
    scene.noiseAmplitude = o.noise <= -300.0 ? 0.0 : std::sqrt(std::pow(10.0, o.noise / 10.0) / 2.0);
    scene.random.seed(o.seed);

    setDebugLevelSA(o.debug);
    if (startupSA(0, 0) == nullptr) {
        std::cerr << "sa-sim: the sequencer could not be created\n";
        return 1;
    }
    std::uint8_t changed = 0;
    updateSeqMo(o.span, o.rbw, o.points, detectorCode(o.detector), averageCode(o.averageType), o.sampleRate,
                o.acquisitions, o.averages, 40.8, 0, 0, o.pairedSteps ? 1 : 0, o.signalLock ? 1 : 0,
                &changed);
    std::int32_t steps = 0;
    diagCheckConfig(&steps);
    if (!o.quiet) {
        std::fprintf(
            o.csv == "-" ? stderr : stdout,
            "sa-sim: %d points over %.6g MHz around %.6g MHz, RBW %.6g kHz, %d frequency steps%s\n", o.points,
            o.span / 1e6, o.centre / 1e6, o.rbw / 1e3, steps,
            changed != 0 ? " (settings adjusted by the sequencer; the RBW shown is the one requested)" : "");
    }

    SweepResult result;
    result.trace.assign(static_cast<std::size_t>(o.points) + 5, NAN);
    result.points = o.points;
    const bool progress = o.sweeps > 1 && isatty(STDERR_FILENO) != 0 && !o.quiet;
    for (int k = 0; k < o.sweeps; ++k) {
        if (!runSweep(scene, o, result)) {
            std::cerr << "sa-sim: the sequencer broke the request protocol in sweep " << k + 1 << "\n";
            terminateSA();
            return 1;
        }
        if (progress) std::fprintf(stderr, "\rsweep %d of %d", k + 1, o.sweeps);
        // The first sweep grows the working storage; time the steady state.
        if (k == 0 && o.sweeps > 1) result.timing = Timing{};
    }
    if (progress) std::fprintf(stderr, "\n");
    // With the trace on standard output the report goes to standard error.
    FILE *report = o.csv == "-" ? stderr : stdout;
    if (o.timing) {
        const int timed = o.sweeps > 1 ? o.sweeps - 1 : 1;
        const double per = result.timing.inside / timed, acq = result.timing.acquisition / timed;
        std::fprintf(
            report, "timing: %.3f ms in the sequencer per sweep, %.3f ms of acquisition per sweep, %.2f %%\n",
            per * 1e3, acq * 1e3, acq > 0.0 ? 100.0 * per / acq : 0.0);
    }

    LockedSignals locked;
    if (o.signalLock) locked = lockedSignals(o, result);
    const std::vector<FoundSignal> found = o.signalLock ? locked.listed : tracePeaks(o, result.trace);
    if (!o.quiet) {
        std::fprintf(report, "found signals (%s 15 dB above the median):\n",
                     o.signalLock ? "signal lock," : "trace peaks");
        for (const FoundSignal &f : found) std::fprintf(report, "  %.1f Hz  %.2f dB\n", f.frequency, f.level);
        if (found.empty()) std::fprintf(report, "  none\n");
        if (locked.belowThreshold > 0) {
            std::fprintf(report, "  and %d more locked within 15 dB of the median (noise), not listed\n",
                         locked.belowThreshold);
        }
        if (locked.outsideSpan > 0) {
            std::fprintf(report, "  and %d more locked outside the span, not listed\n", locked.outsideSpan);
        }
    }
    int status = 0;
    if (!o.csv.empty() && !writeCsv(o.csv, o, result.trace)) {
        std::cerr << "sa-sim: cannot write " << o.csv << "\n";
        status = 1;
    }
    if (!o.svg.empty()) {
        if (!writeSvg(o.svg, o, result.trace, found)) {
            std::cerr << "sa-sim: cannot write " << o.svg << "\n";
            status = 1;
        } else if (!o.quiet) {
            std::fprintf(report, "plot written to %s\n", o.svg.c_str());
        }
    }
    terminateSA();
    return status;
}
