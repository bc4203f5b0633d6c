/*
 * Turns the sequencer's request protocol into tunings and acquisitions on a source, and decides
 * which settings may be used for that. New settings pass range checks, the source's own rate
 * rounding and a trial run of the protocol before they replace the adopted ones; a refusal puts
 * the earlier ones back. A sweep then loops: ask for a request, carry it out, acknowledge it by
 * number, until the sequencer reports the end. The start call must succeed first, then an apply,
 * then sweeps. Requests from other threads wait in a mutex-guarded slot until the driver collects
 * them between sweeps.
 */
#include "sweep.h"

#include <cmath>
#include <cstdio>

#include "specproc/specproc.h"
#include "units.h"

namespace sahost {

namespace {

// Adds the call's wall time to t.inside and passes its result through. The result is held in a
// variable, so the call must return a value.
template <typename Call>
auto timed(Timing &t, Call call) {
    const auto t0 = std::chrono::steady_clock::now();
    auto r = call();
    t.inside += std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    return r;
}

// Settings no receiver can sweep, refused before the sequencer sees them.
std::string rangeProblem(const SweepSettings &s) {
    if (!(std::isfinite(s.centre) && std::isfinite(s.span) && std::isfinite(s.rbw) &&
          std::isfinite(s.sampleRate)))
        return "frequencies must be finite numbers";
    if (!(s.span > 0.0)) return "the span must be above 0 Hz";
    if (!(s.rbw > 0.0)) return "the RBW must be above 0 Hz";
    if (!(s.sampleRate > 0.0)) return "the sample rate must be above 0 Hz";
    // The lower bound also keeps points - 1, a divisor in the frequency axis and in the step
    // check, away from zero.
    if (s.points < 10 || s.points > 2043) return "the number of points must lie between 10 and 2043";
    const double low = s.centre - s.span / 2;
    if (!(low > 0.0)) {
        return "the sweep would start at " + formatFrequency(low, 10) +
               ": a receiver has no frequencies at or below 0 Hz (raise --centre or narrow --span)";
    }
    return {};
}

}  // namespace

std::future<SettingsOutcome> SettingsSlot::submit(const SweepSettings &settings) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (waiting_) {
        // The older promise has to be answered before it is overwritten below; otherwise its
        // waiter would get a broken-promise exception instead of an outcome.
        SettingsOutcome superseded;
        superseded.refusal = "superseded by newer settings before it was applied";
        answer_.set_value(superseded);
    }
    waiting_ = settings;
    answer_ = std::promise<SettingsOutcome>();
    return answer_.get_future();
}

// Moves the promise out to the caller, who must then fulfil it. The mutex is released on return,
// so submit() is not blocked while the settings are being applied, and a request arriving
// meanwhile waits for the next take.
bool SettingsSlot::take(SweepSettings &settings, std::promise<SettingsOutcome> &answer) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (!waiting_) return false;
    settings = *waiting_;
    waiting_.reset();
    answer = std::move(answer_);
    answer_ = std::promise<SettingsOutcome>();
    return true;
}

SweepDriver::SweepDriver(Source &source) : source_(source), lock_(64) {}

SweepDriver::~SweepDriver() {
    if (started_) terminateSA();
}

bool SweepDriver::start(int debugLevel, std::string &error) {
    setDebugLevelSA(debugLevel);
    if (startupSA(0, 0) == nullptr) {
        error = "the sequencer could not be created";
        return false;
    }
    started_ = true;
    return true;
}

void SweepDriver::configure(const SweepSettings &s, bool &changed) {
    std::uint8_t flag = 0;
    // Both probing and a failed sweep can precede this call, so the stop comes first here rather
    // than being left to callers.
    stopSeqMo();  // settings apply only while the sequencer is idle
    updateSeqMo(s.span, s.rbw, s.points, s.detector, s.averageType, s.sampleRate, s.acquisitions, s.averages,
                source_.usablePercent(), 0, 0, s.pairedSteps ? 1 : 0, s.signalLock ? 1 : 0, &flag);
    changed = flag != 0;
}

// The acquisition the sequencer asks for first: its rate and length, read
// from the request protocol and then abandoned, so the next sweep starts clean.
bool SweepDriver::probeAcquisition(double &rate, std::int32_t &length) {
    for (int guard = 0; guard < 16; ++guard) {
        std::uint8_t changed = 0;
        if (clickSeqMo(-1, &changed) != 2) break;
        std::int32_t number = 0, len = 0;
        double v1 = 0.0, v2 = 0.0;
        std::uint8_t flag = 0;
        const std::int32_t request = todoSeqMo(&number, &v1, &v2, &len, &flag);
        // Acknowledges the request without carrying it out: the receiver is neither tuned nor
        // read, so tuneTo()'s record of the current frequency stays true.
        clickSeqMo(number, &changed);
        if (request == 3) {
            rate = v1;
            length = len;
            stopSeqMo();
            return true;
        }
    }
    stopSeqMo();
    return false;
}

SettingsOutcome SweepDriver::apply(const SweepSettings &s) {
    SettingsOutcome out;
    out.refusal = rangeProblem(s);
    const auto refuse = [&]() {
        if (haveSettings_) {  // back to the settings in force
            const AdoptedSettings previous = adopted_;
            // Asks for the rate originally requested, not the rounded one, so the source repeats
            // the same rounding. Before any settings were adopted there is nothing to restore, and
            // the outcome carries defaults.
            source_.setSampleRate(previous.requestedRate);
            bool changed = false;
            configure(previous.settings, changed);
        }
        out.adopted = adopted_;
        return out;
    };
    if (!out.refusal.empty()) return refuse();
    const double rate = source_.setSampleRate(s.sampleRate);
    if (!(rate > 0.0)) {
        out.refusal = source_.error().empty()
                          ? "the receiver offers no sample rate near " + formatFrequency(s.sampleRate)
                          : source_.error();
        return refuse();
    }
    // Checked at the rate in force: the receiver may tune away from the steps.
    out.refusal = source_.rangeProblem(s.centre - s.span / 2, s.centre + s.span / 2);
    if (!out.refusal.empty()) return refuse();
    AdoptedSettings a;
    a.settings = s;
    // From here on the plan uses the receiver's real rate; the requested one is kept only for
    // restoring it after a later refusal.
    a.settings.sampleRate = rate;
    a.requestedRate = s.sampleRate;
    configure(a.settings, a.adjusted);
    a.steps = diagCheckConfig(nullptr);
    double probeRate = 0.0;
    if (a.steps <= 0 || !probeAcquisition(probeRate, a.acquisitionLength) || a.acquisitionLength <= 0) {
        out.refusal = "the sequencer planned no acquisition for these settings";
        return refuse();
    }
    // The sequencer caps the number of steps; when the steps end up wider
    // than the usable bandwidth, parts of the span would never be acquired.
    const double totalSpan = s.points * s.span / (s.points - 1);
    // With 401 points over 5 MHz the bins cover 5.0125 MHz. At 2.5 MHz and 40.8 percent, 1.02 MHz
    // of a step is usable, so 5 steps of 1.0025 MHz pass and 4 steps of 1.253 MHz are refused. The
    // factor 1.0001 absorbs rounding.
    const double usable = rate * source_.usablePercent() / 100.0;
    if (totalSpan / a.steps > usable * 1.0001) {
        char text[512];
        std::snprintf(text, sizeof text,
                      "at a sample rate of %s only %s of each step is usable, but the sequencer plans %d "
                      "steps %s apart over the span: the sweep would leave gaps (raise --sample-rate or "
                      "narrow --span)",
                      formatFrequency(rate).c_str(), formatFrequency(usable).c_str(), a.steps,
                      formatFrequency(totalSpan / a.steps).c_str());
        out.refusal = text;
        return refuse();
    }
    a.rbw = s.rbw;
    if (a.adjusted) {
        // The sequencer halves or doubles the RBW it cannot meet; its window
        // figure (RBW times acquisition time) tells by how much.
        SweepSettings probe = a.settings;
        // Example at 2.5 MHz: the probe RBW is 1250 Hz, and a probe length of 4000 gives a figure
        // of 2. If 30 kHz was asked and the acquisition is 333 samples long, the ratio is about
        // 0.5, k is -1 and the adopted RBW is 15 kHz. If the probe fails, the requested RBW is
        // reported.
        probe.rbw = rate / 2000.0;
        bool changed = false;
        configure(probe, changed);
        std::int32_t probeLength = 0;
        if (probeAcquisition(probeRate, probeLength) && probeLength > 0) {
            const double figure = probeLength * probe.rbw / rate;
            const double k = std::round(std::log2(rate * figure / (s.rbw * a.acquisitionLength)));
            a.rbw = s.rbw * std::pow(2.0, k);
        }
        // The probe settings are still loaded in the sequencer; without this the next sweep would
        // run with them.
        configure(a.settings, changed);
    }
    // Committed only after the last possible refusal, since refuse() relies on adopted_ still
    // holding the previous settings.
    adopted_ = a;
    haveSettings_ = true;
    out.applied = true;
    out.adopted = a;
    return out;
}

// True means a request was taken and answered; the outcome tells whether it was adopted or
// refused.
bool SweepDriver::applyPending() {
    SweepSettings s;
    std::promise<SettingsOutcome> answer;
    if (!pending_.take(s, answer)) return false;
    answer.set_value(apply(s));
    return true;
}

SourceStatus SweepDriver::tuneTo(double frequency) {
    // Skips the retune, and with it the settling, when the receiver is already there. A failed
    // tune clears tuned_, so the same frequency is tried again next time.
    if (tuned_ && frequency == tunedTo_) return SourceStatus::ok;
    const SourceStatus st = source_.tune(frequency);
    tuned_ = st == SourceStatus::ok;
    tunedTo_ = frequency;
    return st;
}

SweepStatus SweepDriver::run(Sweep &sweep) {
    const SweepSettings &s = adopted_.settings;
    // NAN marks points the sequencer has not filled.
    sweep.trace.assign(static_cast<std::size_t>(s.points) + 5, NAN);
    sweep.siglock.clear();
    sweep.started = std::chrono::system_clock::now();
    Timing &t = sweep.timing;
    double tuneA = 0.0, tuneB = 0.0;
    bool two = false;
    int stepsDone = 0;
    const auto fail = [](SourceStatus st) {
        stopSeqMo();
        return st == SourceStatus::vanished ? SweepStatus::sourceVanished : SweepStatus::sourceFailed;
    };
    for (int guard = 0; guard < 100000000; ++guard) {
        std::uint8_t changed = 0;
        const std::int32_t r = timed(t, [&] { return clickSeqMo(-1, &changed); });
        if (r == 0) return SweepStatus::complete;  // the sweep ended without new points
        if (r != 2) return SweepStatus::protocolError;
        std::int32_t number = 0, length = 0;
        double v1 = 0.0, v2 = 0.0;
        std::uint8_t flag = 0;
        const std::int32_t request = timed(t, [&] { return todoSeqMo(&number, &v1, &v2, &length, &flag); });
        switch (request) {
            case 2: {
                // Both values are offsets from the centre. They outlive this request because later
                // acquisitions use them until the next tune request.
                tuneA = v1;
                tuneB = v2;
                two = flag != 0;
                const SourceStatus st = tuneTo(s.centre + tuneA);
                if (st != SourceStatus::ok) return fail(st);
                break;
            }
            case 3: {
                const bool complex = flag != 0;
                // Computed, not measured: 1000 samples at 2.5 MHz count as 0.4 ms, or 0.8 ms for a
                // paired step.
                t.acquisition += (two ? 2.0 : 1.0) * length / v1;
                // A repeated step comes without a new tune request, and a
                // paired step left the receiver on its second frequency.
                SourceStatus st = tuneTo(s.centre + tuneA);
                if (st == SourceStatus::ok) st = source_.acquire(v1, length, complex, a_);
                if (st == SourceStatus::ok && two) {
                    st = tuneTo(s.centre + tuneB);
                    if (st == SourceStatus::ok) st = source_.acquire(v1, length, complex, b_);
                }
                if (st != SourceStatus::ok) return fail(st);
                stepsDone += two ? 2 : 1;
                if (onStep) onStep(stepsDone, adopted_.steps);
                break;
            }
            case 5: {
                // Passed as raw memory, so the layout matters: six 32-bit words, then two doubles
                // from byte 24. Everything but the pair flag stays zero.
                struct {
                    std::int32_t words[6];
                    double offsets[2];
                } header{};
                header.words[4] = two ? 1 : 0;  // hasSecond
                timed(t, [&] { return depositAcquisition(a_.data(), &header, two ? b_.data() : nullptr); });
                break;
            }
            case 6: {
                timed(t, [&] { return getNewTraceData(sweep.trace.data()); });
                const std::int32_t n = timed(t, [&] {
                    return getLatestSiglockData(lock_.data(), static_cast<std::int32_t>(lock_.size()));
                });
                // New values sit at their own indices below the limit.
                const std::size_t have = sweep.siglock.size();
                // With 4 values held and n = 2, entries 4 and 5 are appended; the buffer's 64
                // entries cap the total.
                for (std::size_t i = have; i < have + static_cast<std::size_t>(n) && i < lock_.size(); ++i) {
                    sweep.siglock.push_back(lock_[i]);
                }
                break;
            }
            default:
                break;
        }
        // Acknowledged only after the work is done; 0 means carry on and 3 ends the sweep.
        const std::int32_t ack = timed(t, [&] { return clickSeqMo(number, &changed); });
        if (ack == 3) return SweepStatus::complete;
        if (ack != 0) return SweepStatus::protocolError;
    }
    return SweepStatus::protocolError;
}

}  // namespace sahost
