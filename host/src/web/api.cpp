/*
 * Converts between the live view's structures and JSON text. Outgoing messages are put together
 * from shared object builders, so settings and signals have the same shape in each reply that
 * carries them. Incoming settings take the opposite path: requestedSettings recovers the base to
 * patch, and readSettings lays the client's keys over it, handing back a result only when all of
 * them pass. No state is kept between calls.
 */
#include "api.h"

#include <cmath>
#include <iterator>
#include <nlohmann/json.hpp>

namespace sahost::web {

namespace {

using nlohmann::json;

// Non-finite levels (points the sweep did not reach) travel as null.
json level(float v) { return std::isfinite(v) ? json(v) : json(nullptr); }

// "rbw" is the bandwidth in force and "requestedRbw" the one asked for. A client that posts this
// whole object back therefore asks for the bandwidth in force, because readSettings takes "rbw"
// and skips "requestedRbw". The detector and average type index the name tables directly, so both
// must already be valid indexes.
json settingsObject(const AdoptedSettings &a) {
    const SweepSettings &s = a.settings;
    return json{{"centre", s.centre},
                {"span", s.span},
                {"rbw", a.rbw},
                {"requestedRbw", s.rbw},
                {"points", s.points},
                {"detector", kDetectorNames[s.detector]},
                {"averageType", kAverageTypeNames[s.averageType]},
                {"averages", s.averages},
                {"acquisitions", s.acquisitions},
                {"signalLock", s.signalLock},
                {"pairedSteps", s.pairedSteps},
                {"sampleRate", s.sampleRate},
                {"steps", a.steps},
                {"adjusted", a.adjusted}};
}

// The lock flag comes from the frame's own settings, so it describes the sweep that found these
// signals, not settings adopted since.
json signalsObject(const LiveFrame &f) {
    json listed = json::array();
    for (const FoundSignal &x : f.signals.listed)
        listed.push_back({{"frequency", x.frequency}, {"level", x.level}});
    return json{{"listed", listed},
                {"outsideSpan", f.signals.outsideSpan},
                {"signalLock", f.settings.settings.signalLock}};
}

// N is deduced from the table, so a name added there is accepted here at once. The match is exact,
// case included, and `out` keeps its value when nothing matches.
template <std::size_t N>
bool nameIndex(const json &v, const char *const (&names)[N], int &out) {
    if (!v.is_string()) return false;
    for (std::size_t i = 0; i < N; ++i) {
        if (v.get<std::string>() == names[i]) {
            out = static_cast<int>(i);
            return true;
        }
    }
    return false;
}

std::string namesList(const char *const *names, std::size_t n) {
    std::string s;
    // The separator goes before each name but the first, giving "a, b, c".
    for (std::size_t i = 0; i < n; ++i) s += std::string(i ? ", " : "") + names[i];
    return s;
}

}  // namespace

std::string settingsJson(const AdoptedSettings &a) { return settingsObject(a).dump(); }

// Both arrays grow in the same pass, so entry i of one belongs to entry i of the other; a point
// without a level keeps its place as null.
std::string traceJson(const LiveFrame &f) {
    json freqs = json::array(), levels = json::array();
    for (std::size_t i = 0; i < f.levels.size(); ++i) {
        freqs.push_back(f.settings.frequencyOf(static_cast<int>(i)));
        levels.push_back(level(f.levels[i]));
    }
    return json{
        {"index", f.index}, {"time", f.timeMs}, {"unit", f.unit}, {"frequencies", freqs}, {"levels", levels}}
        .dump();
}

std::string signalsJson(const LiveFrame &f) {
    json o = signalsObject(f);
    o["index"] = f.index;
    o["unit"] = f.unit;
    return o.dump();
}

// "points", "start" and "stop" are sent either way, so a reader can place the levels on the
// frequency axis even when they arrive separately.
std::string frameJson(const LiveFrame &f, bool withLevels) {
    const int n = static_cast<int>(f.levels.size());
    json o{{"type", "frame"},
           {"index", f.index},
           {"time", f.timeMs},
           {"unit", f.unit},
           {"points", n},
           {"start", f.settings.frequencyOf(0)},
           {"stop", f.settings.frequencyOf(n - 1)},
           {"settings", settingsObject(f.settings)},
           {"signals", signalsObject(f)},
           {"binary", !withLevels}};
    // Without levels the key is left out altogether, not sent as an empty array.
    if (withLevels) {
        json levels = json::array();
        for (const float v : f.levels) levels.push_back(level(v));
        o["levels"] = levels;
    }
    return o.dump();
}

std::string errorJson(const std::string &message, const AdoptedSettings *settings) {
    json o{{"error", message}};
    if (settings != nullptr) o["settings"] = settingsObject(*settings);
    return o.dump();
}

std::string pendingJson(const std::string &message, const AdoptedSettings &settings) {
    return json{{"pending", message}, {"settings", settingsObject(settings)}}.dump();
}

// The rate in force can differ from the one requested. Patching the adopted settings as they stand
// would turn that rate into a new request, even when the client changed only the span. The
// bandwidth needs no such step, since the settings still hold the requested value.
SweepSettings requestedSettings(const AdoptedSettings &a) {
    SweepSettings s = a.settings;
    s.sampleRate = a.requestedRate;
    return s;
}

bool readSettings(const std::string &body, const SweepSettings &base, SweepSettings &out,
                  std::string &error) {
    json doc;
    try {
        doc = json::parse(body);
    } catch (const json::exception &e) {
        // The parser's own words, without its "[json.exception...] " tag.
        std::string why = e.what();
        // Cuts through the bracket and the space after it: "[json.exception.parse_error.101] parse
        // error at" becomes "parse error at".
        const std::size_t tag = why.find("] ");
        if (tag != std::string::npos) why.erase(0, tag + 2);
        error = "the body is not JSON (" + why + ")";
        return false;
    }
    if (!doc.is_object()) {
        error = "the settings must be a JSON object";
        return false;
    }
    // Changes go into a copy, so a bad key found after several good ones leaves `out` as it was.
    // Keys the client omits keep their base values, and an empty object yields the base itself.
    SweepSettings s = base;
    for (const auto &item : doc.items()) {
        // Plain names: lambdas cannot capture structured bindings before C++20.
        const std::string &key = item.key();
        const auto &v = item.value();
        const auto frequency = [&](double &field) {
            // Suffixes are not understood here: 10000 passes, the string "10k" does not.
            if (!v.is_number()) {
                error = "'" + key + "' must be a frequency in Hz";
                return false;
            }
            field = v.get<double>();
            if (!std::isfinite(field)) {
                error = "'" + key + "' must be a finite number";
                return false;
            }
            return true;
        };
        const auto integer = [&](int &field, int low, int high) {
            // A number written as 3.0 is a float to the parser and is refused. The range is
            // checked as long long, before the cast, because a value such as 5000000000 would not
            // fit an int.
            if (!v.is_number_integer() || v.get<long long>() < low || v.get<long long>() > high) {
                error = "'" + key + "' must be a whole number from " + std::to_string(low) + " to " +
                        std::to_string(high);
                return false;
            }
            field = static_cast<int>(v.get<long long>());
            return true;
        };
        const auto flag = [&](bool &field) {
            if (!v.is_boolean()) {
                error = "'" + key + "' must be true or false";
                return false;
            }
            field = v.get<bool>();
            return true;
        };
        bool ok = true;
        if (key == "centre") {
            ok = frequency(s.centre);
        } else if (key == "span") {
            ok = frequency(s.span);
        } else if (key == "rbw") {
            ok = frequency(s.rbw);
        } else if (key == "sampleRate") {
            ok = frequency(s.sampleRate);
        } else if (key == "points") {
            // The settings call refuses counts outside its range with its own words.
            ok = integer(s.points, -1000000000, 1000000000);
        } else if (key == "detector") {
            ok = nameIndex(v, kDetectorNames, s.detector);
            if (!ok)
                error = "'detector' must be one of " + namesList(kDetectorNames, std::size(kDetectorNames));
        } else if (key == "averageType") {
            ok = nameIndex(v, kAverageTypeNames, s.averageType);
            if (!ok) {
                error = "'averageType' must be one of " +
                        namesList(kAverageTypeNames, std::size(kAverageTypeNames));
            }
        } else if (key == "averages") {
            ok = integer(s.averages, 1, 1000);
        } else if (key == "acquisitions") {
            ok = integer(s.acquisitions, 1, 1000);
        } else if (key == "signalLock") {
            ok = flag(s.signalLock);
        } else if (key == "pairedSteps") {
            ok = flag(s.pairedSteps);
        } else if (key == "requestedRbw" || key == "steps" || key == "adjusted") {
            // What the settings call reported: sent back with a whole settings object, not settable.
        } else {
            // An unknown key fails the whole body, so a misspelt name is reported instead of being
            // silently dropped.
            error = "unknown setting '" + key + "'";
            ok = false;
        }
        // Stops at the first bad key, so the message describes one problem even if there are more.
        if (!ok) return false;
    }
    out = s;
    return true;
}

}  // namespace sahost::web
