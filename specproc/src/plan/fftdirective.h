// Turns the sweep settings into the figures every acquisition is windowed,
// transformed and cut by: window and FFT lengths, bin width, the frequency
// steps, the bins kept per step and the feature flags. Impossible requests
// are corrected and flagged as adjusted.
#pragma once

#include <cstdint>

#include "core/dspvector.h"
#include "core/namedobject.h"
#include "core/settings.h"
#include "plan/freqstepper.h"
#include "plan/spectralwindow.h"

namespace specproc {

class FFTDirective {
public:
    static constexpr int kDiagCount = 17;
    static constexpr std::int32_t kDefaultLimit = 1000000;
    static constexpr double kDefaultSampleRate = 2500000.0;
    // The lowest sample rate the plan is made for.
    static constexpr double kMinSampleRate = 1.0;
    // The widest span the plan is made for, far beyond any receiver.
    static constexpr double kMaxSpan = 1e300;
    static constexpr double kDefaultUsableFraction = 0.408;
    static constexpr double kTableParameter = 3.5;

    explicit FFTDirective(std::int32_t maxAcquisition);
    virtual ~FFTDirective();
    FFTDirective(const FFTDirective &) = delete;
    FFTDirective &operator=(const FFTDirective &) = delete;

    void configure(const SweepSettings &settings);

    // Diagnostic overrides 0 … 16; a value >= 0 is "set".
    void setDiag(std::int32_t index, double value);
    bool getDiag(std::int32_t index, double *out) const;

    // Zero-pads (centred) to the FFT length, rotates to zero phase and
    // transforms; keeps yScale in step. Returns the transform's status.
    int transformChunk(DspVector &vector);
    // Multiplies the samples by the analysis window; yScale takes the
    // window's coherent gain.
    void applyWindow(DspVector &vector);
    // applyWindow then transformChunk, with the same results, windowing the
    // samples on their way into the padded transform input.
    int windowAndTransform(DspVector &vector);

    // The directive that directiveMiscDiagParm writes to (the last built).
    static FFTDirective *current();
    // Process-wide usable bandwidth of the last configuration, Hz.
    static double processUsableBandwidth();

    double rbw() const { return settings_.rbw; }
    double stepSize() const { return plan_.stepSize; }
    double firstOffset() const { return plan_.firstOffset; }
    double binWidth() const { return binWidth_; }
    double bucketSpacing() const { return bucketSpacing_; }
    std::int32_t points() const { return settings_.points; }
    double totalSpan() const { return totalSpan_; }
    std::int32_t steps() const { return plan_.steps; }
    std::int32_t detector() const { return settings_.detector; }
    std::int32_t averageType() const { return settings_.averageType; }
    std::int32_t averageCount() const { return settings_.averageCount; }
    std::int32_t acquisitionCount() const { return settings_.acquisitionCount; }
    std::int32_t acquisitionLength() const { return acquisitionLength_; }
    bool complexAcquisition() const { return complexAcquisition_; }
    std::int32_t fftLength() const { return fftLength_; }
    std::int32_t binsKept() const { return binsKept_; }
    double keptWidth() const { return keptWidth_; }
    double effectiveSampleRate() const { return effectiveSampleRate_; }
    double usableBandwidth() const { return usableBandwidth_; }
    double lengthRatio() const { return lengthRatio_; }
    double acquisitionTime() const { return acquisitionTime_; }
    std::int32_t windowIndex() const { return windowIndex_; }
    double windowParameter() const { return windowParameter_; }
    bool pairedStepsOn() const { return plan_.pairedStepsOn; }
    bool oddSteps() const { return plan_.oddSteps; }
    bool signalLockOn() const { return signalLockOn_; }
    bool signalLockB() const { return signalLockB_; }
    bool signalLockC() const { return signalLockC_; }
    bool ifCompensationOn() const { return ifCompensationOn_; }
    bool ifCompensationActive() const { return ifCompensationOn_ && !adjusted_; }
    bool adjusted() const { return adjusted_; }
    bool configured() const { return configured_; }
    bool compensationMissing() const { return compensationMissing_; }
    void setCompensationMissing(bool missing) { compensationMissing_ = missing; }
    std::int32_t maxAcquisition() const { return maxAcquisition_; }
    const SweepSettings &settings() const { return settings_; }
    const StepPlan &stepPlan() const { return plan_; }
    DspVector &windowVector() { return windowVector_; }
    // Peak sidelobe (dB below the main lobe) of the window whose lobe is in
    // windowVector(): how strongly any tone leaks into far bins. 0.0 when
    // it could not be measured.
    double windowSidelobe() const { return windowSidelobe_; }
    const SpectralWindow &window() const { return window_; }

private:
    bool diagSet(int index) const { return diag_[index] >= 0.0; }
    std::int64_t lengthFor(double rbw, double figure) const;
    void planWindow();
    void planFftLength();
    void planSteps();
    void planBins();

    NamedObject name_;
    double diag_[kDiagCount];
    std::int32_t maxAcquisition_;
    bool configured_ = false;
    SweepSettings settings_;
    double bucketSpacing_ = 0.0;
    double totalSpan_ = 0.0;
    double binWidth_ = 0.0;
    StepPlan plan_;
    bool complexAcquisition_ = true;
    std::int32_t acquisitionLength_ = 0;
    double lengthRatio_ = 0.0;
    double acquisitionTime_ = 0.0;
    std::int32_t windowIndex_ = SpectralWindow::kDefaultKind;
    double windowParameter_ = kTableParameter;
    std::int32_t fftLength_ = 0;
    std::int32_t binsKept_ = 0;
    double keptWidth_ = 0.0;
    double usableBandwidth_ = 0.0;
    double effectiveSampleRate_ = kDefaultSampleRate;
    bool ifCompensationOn_ = false;
    bool signalLockOn_ = false;
    bool signalLockB_ = false;
    bool signalLockC_ = false;
    // The window as planned (length, kind, parameter) and the object built from it.
    std::int32_t windowLength_ = 0;
    SpectralWindow window_;
    DspVector windowVector_;
    double appliedParameter_ = 1.0;
    double windowSidelobe_ = 0.0;
    std::int32_t appliedKind_ = -1;
    bool adjusted_ = false;
    bool compensationMissing_ = false;
};

// Process-wide figures of the 13 window kinds, built on first need for a
// 256-sample window with parameter 3.5 (all 1.0 until then).
namespace windowtables {
struct Figures {
    double coherentGain = 1.0;
    double noiseBandwidth = 1.0;
    double width3 = 1.0;        // 3.01 dB width, bins
    double width6 = 1.0;        // 6.02 dB width, bins
    double width60 = 1.0;       // 60 dB width, bins
    double peakSidelobe = 0.0;  // dB relative to the peak (0.0 until built)
    bool built = false;
};
// Builds the tables of one kind, or of all kinds for kind 13.
void build(std::int32_t kind);
const Figures &figures(std::int32_t kind);
// The 257-point power shape of the kind's main lobe (null before building).
DspVector *shape(std::int32_t kind);
// Destroys the shape vectors and returns every figure to 1.0.
void release();
}  // namespace windowtables

}  // namespace specproc
