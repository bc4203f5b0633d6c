// driver=rfmeas-sim: a simulated SoapySDR receiver. It renders a scene of
// tones over Gaussian noise at the tuned frequency with a continuous sample
// clock, and the artefacts of real receivers, each switched on by a device
// argument:
//   tones=F:L;F:L...  the scene (Hz:dBFS; default the host's built-in scene)
//   noise=DB          noise power per complex sample, dBFS (default -100)
//   seed=N            seed of the noise (default 1)
//   transient=N       garbage samples after every setFrequency (default 4096)
//   stale=N           samples of the old frequency still queued after a
//                     retune unless the stream is deactivated (default 0)
//   dc=DB             a spike at the tuner's DC, dBFS (default -30; none: -300)
//   rate_step=HZ      sample rates are rounded to multiples of this (default 1)
//   overflow_every=N  every Nth read reports an overflow (default 0: never)
//   short_reads=N     reads return at most N samples (default 0: all asked for)
//   timeout_every=N   every Nth read times out once (default 0: never)
//   stall_after=N     after N reads every read times out (default 0: never)
//   vanish_after=N    after N reads the device is gone (default 0: never)
//   min_frequency=HZ, max_frequency=HZ  the tuning range (default 1 MHz to 6 GHz);
//                     asked for more, the tuner stops at its end
//   crystal_ppm=P     the receiver's crystal is off by P ppm (default 0)
//   pacing=0|1        reads take as long as the samples would (default 1)
// It answers a device search only when driver=rfmeas-sim is asked for.
#include <SoapySDR/Device.hpp>
#include <SoapySDR/Formats.hpp>
#include <SoapySDR/Registry.hpp>
#include <SoapySDR/Types.hpp>
#include <algorithm>
#include <chrono>
#include <cmath>
#include <complex>
#include <cstdlib>
#include <mutex>
#include <random>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace {

constexpr const char *kDriver = "rfmeas-sim";
constexpr double kTwoPi = 6.283185307179586476925286766559;

struct Tone {
    double frequency;
    double amplitude;
};

double number(const SoapySDR::Kwargs &args, const char *key, double fallback) {
    const auto it = args.find(key);
    if (it == args.end()) return fallback;
    char *end = nullptr;
    const double v = std::strtod(it->second.c_str(), &end);
    if (end == it->second.c_str() || *end != '\0') {
        throw std::runtime_error(std::string("rfmeas-sim: bad value for ") + key + ": " + it->second);
    }
    return v;
}

std::vector<Tone> parseTones(const SoapySDR::Kwargs &args) {
    std::vector<Tone> tones;
    const auto it = args.find("tones");
    if (it == args.end()) {
        for (const auto &[f, l] : {std::pair{998.8e6, -20.0}, {999.7e6, -45.0}, {1001.3e6, -60.0}}) {
            tones.push_back({f, std::pow(10.0, l / 20.0)});
        }
        return tones;
    }
    std::stringstream list(it->second);
    std::string item;
    while (std::getline(list, item, ';')) {
        if (item.empty()) continue;
        double f = 0.0, l = 0.0;
        char colon = 0;
        std::stringstream one(item);
        if (!(one >> f >> colon >> l) || colon != ':') {
            throw std::runtime_error("rfmeas-sim: a tone is FREQ_HZ:LEVEL_DBFS, not " + item);
        }
        tones.push_back({f, std::pow(10.0, l / 20.0)});
    }
    return tones;
}

class SimDevice final : public SoapySDR::Device {
public:
    explicit SimDevice(const SoapySDR::Kwargs &args)
        : tones_(parseTones(args)),
          noise_(std::sqrt(std::pow(10.0, number(args, "noise", -100.0) / 10.0) / 2.0)),
          transient_(static_cast<long>(number(args, "transient", 4096))),
          stale_(static_cast<long>(number(args, "stale", 0))),
          rateStep_(number(args, "rate_step", 1.0)),
          overflowEvery_(static_cast<long>(number(args, "overflow_every", 0))),
          shortReads_(static_cast<long>(number(args, "short_reads", 0))),
          timeoutEvery_(static_cast<long>(number(args, "timeout_every", 0))),
          stallAfter_(static_cast<long>(number(args, "stall_after", 0))),
          vanishAfter_(static_cast<long>(number(args, "vanish_after", 0))),
          pacing_(number(args, "pacing", 1.0) != 0.0),
          random_(static_cast<unsigned>(number(args, "seed", 1))) {
        const double dc = number(args, "dc", -30.0);
        crystal_ = number(args, "crystal_ppm", 0.0);
        minFrequency_ = number(args, "min_frequency", 1e6);
        maxFrequency_ = number(args, "max_frequency", 6e9);
        dc_ = dc <= -300.0 ? 0.0 : std::pow(10.0, dc / 20.0);
        if (!(rateStep_ > 0.0)) throw std::runtime_error("rfmeas-sim: rate_step must be above 0");
    }

    std::string getDriverKey() const override { return kDriver; }
    std::string getHardwareKey() const override { return "simulation"; }
    size_t getNumChannels(const int dir) const override { return dir == SOAPY_SDR_RX ? 1 : 0; }

    std::vector<std::string> listAntennas(const int, const size_t) const override { return {"RX"}; }
    void setAntenna(const int, const size_t, const std::string &name) override {
        if (name != "RX") throw std::runtime_error("rfmeas-sim: no antenna named " + name);
    }
    std::string getAntenna(const int, const size_t) const override { return "RX"; }

    bool hasGainMode(const int, const size_t) const override { return true; }
    void setGainMode(const int, const size_t, const bool automatic) override { agc_ = automatic; }
    bool getGainMode(const int, const size_t) const override { return agc_; }
    std::vector<std::string> listGains(const int, const size_t) const override { return {"RF"}; }
    void setGain(const int, const size_t, const double value) override { gain_ = value; }
    void setGain(const int, const size_t, const std::string &, const double value) override { gain_ = value; }
    double getGain(const int, const size_t) const override { return gain_; }
    SoapySDR::Range getGainRange(const int, const size_t) const override { return {-20.0, 40.0}; }

    bool hasFrequencyCorrection(const int, const size_t) const override { return true; }
    void setFrequencyCorrection(const int, const size_t, const double ppm) override { ppm_ = ppm; }
    double getFrequencyCorrection(const int, const size_t) const override { return ppm_; }

    void setFrequency(const int, const size_t, const double frequency, const SoapySDR::Kwargs &) override {
        std::lock_guard<std::mutex> lock(mutex_);
        checkPresent();
        previous_ = frequency_;
        // Tuners stop at the ends of their range without a word.
        frequency_ = std::clamp(frequency, minFrequency_, maxFrequency_);
        garbageLeft_ = transient_;
        staleLeft_ = active_ ? stale_ : 0;
    }
    void setFrequency(const int dir, const size_t chan, const std::string &, const double frequency,
                      const SoapySDR::Kwargs &args) override {
        setFrequency(dir, chan, frequency, args);
    }
    double getFrequency(const int, const size_t) const override { return frequency_; }
    double getFrequency(const int, const size_t, const std::string &) const override { return frequency_; }
    std::vector<std::string> listFrequencies(const int, const size_t) const override { return {"RF"}; }
    SoapySDR::RangeList getFrequencyRange(const int, const size_t) const override {
        return {{minFrequency_, maxFrequency_}};
    }

    void setSampleRate(const int, const size_t, const double rate) override {
        rate_ = std::max(rateStep_, std::round(rate / rateStep_) * rateStep_);
    }
    double getSampleRate(const int, const size_t) const override { return rate_; }
    SoapySDR::RangeList getSampleRateRange(const int, const size_t) const override {
        return {{1e3, 61.44e6}};
    }
    std::vector<double> listSampleRates(const int, const size_t) const override {
        return {1e6, 2.4e6, 2.5e6};
    }

    std::vector<std::string> getStreamFormats(const int, const size_t) const override {
        return {SOAPY_SDR_CF32};
    }
    std::string getNativeStreamFormat(const int, const size_t, double &fullScale) const override {
        fullScale = 1.0;
        return SOAPY_SDR_CF32;
    }
    SoapySDR::Stream *setupStream(const int dir, const std::string &format,
                                  const std::vector<size_t> &channels, const SoapySDR::Kwargs &) override {
        if (dir != SOAPY_SDR_RX || format != SOAPY_SDR_CF32 || channels.size() > 1) {
            throw std::runtime_error("rfmeas-sim: only one CF32 receive stream");
        }
        return reinterpret_cast<SoapySDR::Stream *>(this);
    }
    void closeStream(SoapySDR::Stream *) override {}
    size_t getStreamMTU(SoapySDR::Stream *) const override { return 16384; }
    int activateStream(SoapySDR::Stream *, const int, const long long, const size_t) override {
        if (vanished_) return SOAPY_SDR_STREAM_ERROR;
        active_ = true;
        return 0;
    }
    int deactivateStream(SoapySDR::Stream *, const int, const long long) override {
        // Dropping the stream drops what was queued from the old frequency.
        active_ = false;
        staleLeft_ = 0;
        return 0;
    }

    int readStream(SoapySDR::Stream *, void *const *buffs, const size_t numElems, int &flags,
                   long long &timeNs, const long timeoutUs) override {
        std::lock_guard<std::mutex> lock(mutex_);
        flags = 0;
        timeNs = 0;
        ++reads_;
        if (vanishAfter_ > 0 && reads_ > vanishAfter_) vanished_ = true;
        if (vanished_) return SOAPY_SDR_STREAM_ERROR;
        if (!active_ || (stallAfter_ > 0 && reads_ > stallAfter_) ||
            (timeoutEvery_ > 0 && reads_ % timeoutEvery_ == 0)) {
            if (pacing_) std::this_thread::sleep_for(std::chrono::microseconds(timeoutUs));
            return SOAPY_SDR_TIMEOUT;
        }
        if (overflowEvery_ > 0 && reads_ % overflowEvery_ == 0) {
            // The samples lost in the overflow are skipped on the clock.
            clock_ += static_cast<long long>(numElems);
            return SOAPY_SDR_OVERFLOW;
        }
        std::size_t n = numElems;
        if (shortReads_ > 0) n = std::min<std::size_t>(n, static_cast<std::size_t>(shortReads_));
        auto *out = static_cast<std::complex<float> *>(buffs[0]);
        const double gain = std::pow(10.0, gain_ / 20.0);
        for (std::size_t i = 0; i < n; ++i) {
            out[i] = static_cast<std::complex<float>>(gain * sample());
        }
        if (pacing_) {
            paced_ += std::chrono::duration<double>(static_cast<double>(n) / rate_);
            const auto due = start_ + std::chrono::duration_cast<std::chrono::steady_clock::duration>(paced_);
            std::this_thread::sleep_until(due);
        }
        return static_cast<int>(n);
    }

private:
    void checkPresent() const {
        if (vanished_) throw std::runtime_error("rfmeas-sim: the device is gone");
    }

    std::complex<double> sample() {
        const double t = static_cast<double>(clock_++) / rate_;
        std::complex<double> v(noise_ * gauss_(random_), noise_ * gauss_(random_));
        if (garbageLeft_ > 0) {
            // The tuner's PLL locking: large, meaningless samples.
            --garbageLeft_;
            return v + std::complex<double>(0.5 * gauss_(random_), 0.5 * gauss_(random_));
        }
        double lo = frequency_;
        if (staleLeft_ > 0) {
            --staleLeft_;
            lo = previous_;
        }
        // A crystal off by crystal_ppm, corrected by the frequency correction.
        lo *= 1.0 + (crystal_ - ppm_) * 1e-6;
        for (const Tone &tone : tones_) {
            const double f = tone.frequency - lo;
            if (std::abs(f) < rate_ / 2) v += std::polar(tone.amplitude, kTwoPi * std::fmod(f * t, 1.0));
        }
        return v + dc_;
    }

    std::mutex mutex_;
    std::vector<Tone> tones_;
    double noise_;
    long transient_, stale_;
    double rateStep_;
    long overflowEvery_, shortReads_, timeoutEvery_, stallAfter_, vanishAfter_;
    bool pacing_;
    std::mt19937_64 random_;
    std::normal_distribution<double> gauss_{0.0, 1.0};
    double dc_ = 0.0;
    double minFrequency_ = 1e6, maxFrequency_ = 6e9;
    double rate_ = 2.4e6, frequency_ = 1e9, previous_ = 1e9, gain_ = 0.0, ppm_ = 0.0, crystal_ = 0.0;
    bool agc_ = false, active_ = false, vanished_ = false;
    long garbageLeft_ = 0, staleLeft_ = 0, reads_ = 0;
    long long clock_ = 0;
    std::chrono::steady_clock::time_point start_ = std::chrono::steady_clock::now();
    std::chrono::duration<double> paced_{0.0};
};

SoapySDR::KwargsList findSim(const SoapySDR::Kwargs &args) {
    const auto it = args.find("driver");
    if (it == args.end() || it->second != kDriver) return {};
    SoapySDR::Kwargs found = args;
    found["label"] = "rfmeas simulated receiver";
    return {found};
}

// SoapySDR offers arguments without a driver name to every module's make
// function when no search found a device; the simulation must not answer
// then either, or it would stand in for a user's missing hardware.
SoapySDR::Device *makeSim(const SoapySDR::Kwargs &args) {
    const auto it = args.find("driver");
    if (it == args.end() || it->second != kDriver) {
        throw std::runtime_error("rfmeas-sim answers only driver=rfmeas-sim");
    }
    return new SimDevice(args);
}

const SoapySDR::Registry registerSim(kDriver, &findSim, &makeSim, SOAPY_SDR_ABI_VERSION);

}  // namespace
