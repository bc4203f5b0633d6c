// Analysis windows of the sequencer: generation of the 13 window kinds, their
// figures (coherent gain, noise bandwidth) and the measurement of their
// main-lobe width on a finely sampled spectrum.
#pragma once

#include <cstdint>

#include "core/dspvector.h"
#include "core/namedobject.h"

namespace specproc {

class SpectralWindow {
public:
    static constexpr int kKinds = 13;
    static constexpr int kDefaultKind = 12;  // Kaiser
    static constexpr int kGaussianKind = 6;
    static constexpr int kTableLength = 256;
    static constexpr int kMeasureLength = 16384;
    static constexpr int kShapePoints = 257;

    SpectralWindow();
    virtual ~SpectralWindow();
    SpectralWindow(const SpectralWindow &) = delete;
    SpectralWindow &operator=(const SpectralWindow &) = delete;

    // Generates `length` samples of window kind 0 … 12 with unit peak (the
    // parameter shapes the Gaussian and Kaiser kinds). False, with the figures
    // left as they were, for an unknown kind or a failed generation.
    bool build(std::int32_t length, std::int32_t kind, double parameter);
    bool matches(std::int32_t length, std::int32_t kind, double parameter) const {
        return built_ && length == length_ && kind == kind_ && parameter == parameter_;
    }

    // Full width, in bins of the window's own length, at which the response
    // has fallen by levelDb from its peak, measured on a kMeasureLength-point
    // spectrum. When shape is given it receives the first 257 power ratios of
    // that spectrum relative to the peak (xStep = their spacing in bins).
    double measureWidth(double levelDb, DspVector *shape) const;
    // Highest response beyond the main lobe's first minimum, in dB relative
    // to the peak, on the same kMeasureLength-point spectrum (0.0 when the
    // window is not built). Any tone leaks into far bins at or below this.
    double peakSidelobe() const;

    double coherentGain() const { return coherentGain_; }
    double noiseBandwidth() const { return noiseBandwidth_; }
    std::int32_t length() const { return length_; }
    std::int32_t kind() const { return kind_; }
    double parameter() const { return parameter_; }
    bool built() const { return built_; }
    DspVector &samples() { return samples_; }
    const NamedObject &name() const { return name_; }

private:
    // |W(f)|² at f bins (of the window's length).
    double powerAt(double f) const;

    NamedObject name_;
    DspVector samples_;
    std::int32_t length_ = 0;
    std::int32_t kind_ = -1;
    double parameter_ = 0.0;
    bool built_ = false;
    double coherentGain_ = 1.0;
    double noiseBandwidth_ = 1.0;
};

// I0 as its power series Σ ((x/2)^k / k!)², k = 0 … 25.
double besselI0(double x);

}  // namespace specproc
