#include "soapy_source.h"

#include <SoapySDR/Device.hpp>
#include <SoapySDR/Errors.hpp>
#include <SoapySDR/Formats.hpp>
#include <algorithm>
#include <cctype>
#include <cmath>
#include <exception>

#include "units.h"

namespace sahost {

namespace {

// Consecutive time-outs tolerated before the device counts as stalled.
constexpr int kTimeoutRetries = 3;
// Consecutive overflows tolerated before the host gives up on a block.
constexpr int kOverflowRetries = 100;

std::string lower(std::string s) {
    std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return std::tolower(c); });
    return s;
}

}  // namespace

std::unique_ptr<SoapySource> SoapySource::open(const SoapyOptions &options, std::string &error) {
    std::unique_ptr<SoapySource> s(new SoapySource());
    s->options_ = options;
    s->name_ = "'" + options.args + "'";
    const char *call = "SoapySDR::Device::make";
    try {
        s->device_ = SoapySDR::Device::make(options.args);
        SoapySDR::Device &d = *s->device_;
        s->name_ = d.getDriverKey() + " device '" + options.args + "'";
        call = "getNumChannels";
        if (d.getNumChannels(SOAPY_SDR_RX) == 0) {
            error = s->name_ + " has no receive channel";
            return nullptr;
        }
        if (!options.antenna.empty()) {
            call = "setAntenna";
            d.setAntenna(SOAPY_SDR_RX, 0, options.antenna);
        }
        if (options.agc) {
            if (!d.hasGainMode(SOAPY_SDR_RX, 0)) {
                error = s->name_ + " has no automatic gain (use --gain)";
                return nullptr;
            }
            call = "setGainMode";
            d.setGainMode(SOAPY_SDR_RX, 0, true);
        } else if (options.gain) {
            call = "setGainMode";
            if (d.hasGainMode(SOAPY_SDR_RX, 0)) d.setGainMode(SOAPY_SDR_RX, 0, false);
            call = "setGain";
            d.setGain(SOAPY_SDR_RX, 0, *options.gain);
        }
        if (options.ppm != 0.0) {
            if (!d.hasFrequencyCorrection(SOAPY_SDR_RX, 0)) {
                error = s->name_ + " offers no frequency correction for --ppm";
                return nullptr;
            }
            call = "setFrequencyCorrection";
            d.setFrequencyCorrection(SOAPY_SDR_RX, 0, options.ppm);
        }
        // The offset tuning keeps the DC spike out of the trace; the
        // device's own correction, where it has one, lowers it further.
        call = "setDCOffsetMode";
        if (d.hasDCOffsetMode(SOAPY_SDR_RX, 0)) d.setDCOffsetMode(SOAPY_SDR_RX, 0, true);
        // The rtl-sdr driver keeps about 0.8 s of samples queued from before
        // a retune; only restarting the stream drops them.
        s->reset_ = options.resetStream.value_or(lower(d.getDriverKey()) == "rtlsdr");
        call = "setupStream";
        s->stream_ = d.setupStream(SOAPY_SDR_RX, SOAPY_SDR_CF32, {0});
        call = "activateStream";
        const int r = d.activateStream(s->stream_);
        if (r != 0) {
            error = s->name_ + ": activateStream failed: " + SoapySDR::errToStr(r);
            return nullptr;
        }
    } catch (const std::exception &e) {
        error = s->device_ == nullptr
                    ? "no SoapySDR device for '" + options.args + "' (" + e.what() +
                          "; SoapySDRUtil --find lists the devices, a soapysdr-module-* package adds drivers)"
                    : s->name_ + ": " + call + " failed: " + e.what();
        return nullptr;
    }
    return s;
}

SoapySource::~SoapySource() {
    if (device_ == nullptr) return;
    try {
        if (stream_ != nullptr) {
            device_->deactivateStream(stream_);
            device_->closeStream(stream_);
        }
        SoapySDR::Device::unmake(device_);
    } catch (const std::exception &) {
        // A device that is gone cannot be closed any better.
    }
}

SourceStatus SoapySource::failure(const std::string &call, const std::string &what, SourceStatus status) {
    error_ = name_ + ": " + call + " " + what;
    return status;
}

double SoapySource::usablePercent() const {
    // The bins from 0.1 to 0.4 of the rate below the tuner's centre: clear
    // of its DC spike and of the filter roll-off at the band edge.
    return 30.0;
}

double SoapySource::setSampleRate(double requested) {
    try {
        device_->deactivateStream(stream_);
        device_->setSampleRate(SOAPY_SDR_RX, 0, requested);
        rate_ = device_->getSampleRate(SOAPY_SDR_RX, 0);
        const int r = device_->activateStream(stream_);
        if (r != 0) {
            failure("activateStream", std::string("failed: ") + SoapySDR::errToStr(r), SourceStatus::failed);
            return 0.0;
        }
    } catch (const std::exception &e) {
        failure("setSampleRate", std::string("failed: ") + e.what(), SourceStatus::failed);
        return 0.0;
    }
    if (!(rate_ > 0.0)) {
        error_ = name_ + " reports a sample rate of " + formatFrequency(rate_) + " for " +
                 formatFrequency(requested) + " asked";
        return 0.0;
    }
    return rate_;
}

std::string SoapySource::rangeProblem(double low, double high) const {
    SoapySDR::RangeList ranges;
    try {
        ranges = device_->getFrequencyRange(SOAPY_SDR_RX, 0);
    } catch (const std::exception &) {
        return {};  // a device that does not say is taken at its word when tuned
    }
    if (ranges.empty()) return {};
    // The receiver is tuned a quarter of the rate above each step.
    const double lo = low + kOffsetFraction * rate_, hi = high + kOffsetFraction * rate_;
    for (const SoapySDR::Range &r : ranges) {
        if (r.minimum() <= lo && hi <= r.maximum()) return {};
    }
    std::string have;
    for (const SoapySDR::Range &r : ranges) {
        have += (have.empty() ? "" : ", ") + formatFrequency(r.minimum(), 10) + " to " +
                formatFrequency(r.maximum(), 10);
    }
    return name_ + " tunes " + have + ", not " + formatFrequency(low, 10) + " to " +
           formatFrequency(high, 10);
}

long SoapySource::settleCount() const {
    if (options_.settleSamples >= 0) return options_.settleSamples;
    return std::lround(options_.settleMs * 1e-3 * rate_);
}

SourceStatus SoapySource::tune(double frequency) {
    const char *call = "setFrequency";
    try {
        if (reset_) {
            call = "deactivateStream";
            device_->deactivateStream(stream_);
        }
        call = "setFrequency";
        const double lo = frequency + kOffsetFraction * rate_;
        device_->setFrequency(SOAPY_SDR_RX, 0, lo);
        // A device that tuned elsewhere (clamped at the end of its range)
        // would have its samples labelled with the wrong frequencies.
        call = "getFrequency";
        const double actual = device_->getFrequency(SOAPY_SDR_RX, 0);
        if (std::abs(actual - lo) > 0.01 * rate_) {
            return failure(
                "setFrequency",
                "tuned to " + formatFrequency(actual, 10) + " when asked for " + formatFrequency(lo, 10),
                SourceStatus::failed);
        }
        if (reset_) {
            call = "activateStream";
            const int r = device_->activateStream(stream_);
            if (r != 0)
                return failure(call, std::string("failed: ") + SoapySDR::errToStr(r), SourceStatus::failed);
        }
    } catch (const std::exception &e) {
        return failure(call, std::string("failed: ") + e.what(), SourceStatus::failed);
    }
    settleLeft_ = settleCount();
    return SourceStatus::ok;
}

// Reads count samples into the front of the buffer (keep), or reads and
// drops them. An overflow breaks the block's continuity: it starts again.
SourceStatus SoapySource::read(std::size_t count, bool keep) {
    const std::size_t mtu = std::max<std::size_t>(device_->getStreamMTU(stream_), 1024);
    if (buffer_.size() < std::max(count, mtu)) buffer_.resize(std::max(count, mtu));
    const long timeoutUs = std::max(200000L, std::lround(2e6 * static_cast<double>(mtu) / rate_));
    std::size_t got = 0;
    int timeouts = 0, overflows = 0;
    while (got < count) {
        void *buffs[] = {buffer_.data() + (keep ? got : 0)};
        int flags = 0;
        long long timeNs = 0;
        int r = 0;
        try {
            r = device_->readStream(stream_, buffs, std::min(count - got, mtu), flags, timeNs, timeoutUs);
        } catch (const std::exception &e) {
            return failure("readStream", std::string("failed: ") + e.what(), SourceStatus::vanished);
        }
        if (r > 0) {
            got += static_cast<std::size_t>(r);
            timeouts = 0;
        } else if (r == SOAPY_SDR_OVERFLOW) {
            if (++overflows > kOverflowRetries) {
                return failure("readStream",
                               "overflowed " + std::to_string(overflows) + " times in one block",
                               SourceStatus::failed);
            }
            if (keep) got = 0;
        } else if (r == SOAPY_SDR_TIMEOUT || r == 0) {
            if (++timeouts > kTimeoutRetries) {
                return failure("readStream", "timed out " + std::to_string(timeouts) + " times in a row",
                               SourceStatus::failed);
            }
        } else if (r == SOAPY_SDR_STREAM_ERROR) {
            return failure("readStream", "failed: the device stopped streaming (disconnected?)",
                           SourceStatus::vanished);
        } else {
            return failure("readStream", std::string("failed: ") + SoapySDR::errToStr(r),
                           SourceStatus::failed);
        }
    }
    return SourceStatus::ok;
}

SourceStatus SoapySource::acquire(double rate, std::int32_t length, bool complex, std::vector<double> &out) {
    if (rate != rate_) {
        error_ = name_ + " runs at " + formatFrequency(rate_) + ", not " + formatFrequency(rate);
        return SourceStatus::failed;
    }
    if (settleLeft_ > 0) {
        const SourceStatus st = read(static_cast<std::size_t>(settleLeft_), false);
        if (st != SourceStatus::ok) return st;
        settleLeft_ = 0;
    }
    const std::size_t n = static_cast<std::size_t>(length);
    const SourceStatus st = read(n, true);
    if (st != SourceStatus::ok) return st;
    // The tuner's DC offset is constant over a block: its mean. Removing it
    // also removes the leakage of the spike through the window's sidelobes;
    // what else sits at the tuner's centre is outside the kept bins anyway.
    double meanRe = 0.0, meanIm = 0.0;
    for (std::size_t k = 0; k < n; ++k) {
        meanRe += buffer_[k].real();
        meanIm += buffer_[k].imag();
    }
    meanRe /= static_cast<double>(n);
    meanIm /= static_cast<double>(n);
    // Shifting up by a quarter of the rate brings the asked frequency back
    // to the centre: sample k times j^k, exact and without a table.
    out.resize((complex ? 2 : 1) * n);
    for (std::size_t k = 0; k < n; ++k) {
        const double re = buffer_[k].real() - meanRe, im = buffer_[k].imag() - meanIm;
        double r = re, i = im;
        switch (k & 3) {
            case 1:
                r = -im;
                i = re;
                break;
            case 2:
                r = -re;
                i = -im;
                break;
            case 3:
                r = im;
                i = -re;
                break;
            default:
                break;
        }
        if (complex) {
            out[2 * k] = r;
            out[2 * k + 1] = i;
        } else {
            out[k] = r;
        }
    }
    return SourceStatus::ok;
}

}  // namespace sahost
