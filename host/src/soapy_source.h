// A SoapySDR receiver as a source: any device SoapySDR reaches, chosen by
// its argument string ("driver=rtlsdr,serial=...").
#pragma once

#include <complex>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "source.h"

namespace SoapySDR {
class Device;
class Stream;
}  // namespace SoapySDR

namespace sahost {

struct SoapyOptions {
    std::string args;                 // SoapySDR device arguments
    std::optional<double> gain;       // manual gain, dB
    bool agc = false;                 // automatic gain
    double ppm = 0.0;                 // frequency correction
    std::string antenna;              // "" keeps the device's choice
    long settleSamples = -1;          // discarded after each retune; -1: from settleMs
    double settleMs = 10.0;           // discard time after each retune
    std::optional<bool> resetStream;  // restart the stream around retunes; unset: where the driver needs it
};

class SoapySource final : public Source {
public:
    // Opens the device; null with a message when it cannot be used.
    static std::unique_ptr<SoapySource> open(const SoapyOptions &options, std::string &error);
    ~SoapySource() override;

    std::string name() const override { return name_; }
    double setSampleRate(double requested) override;
    SourceStatus tune(double frequency) override;
    SourceStatus acquire(double rate, std::int32_t length, bool complex,
                         std::vector<double> &samples) override;
    double usablePercent() const override;
    std::string rangeProblem(double low, double high) const override;

    // The device's receiver is tuned this far above the asked frequency, so
    // that its DC spike falls outside the bins the sequencer keeps.
    static constexpr double kOffsetFraction = 0.25;

private:
    SoapySource() = default;
    SourceStatus read(std::size_t count, bool keep);
    SourceStatus failure(const std::string &call, const std::string &what, SourceStatus status);
    long settleCount() const;

    SoapySDR::Device *device_ = nullptr;
    SoapySDR::Stream *stream_ = nullptr;
    SoapyOptions options_;
    std::string name_;
    bool reset_ = false;
    double rate_ = 0.0;
    long settleLeft_ = 0;
    std::vector<std::complex<float>> buffer_;
};

}  // namespace sahost
