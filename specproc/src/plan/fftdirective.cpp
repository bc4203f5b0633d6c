// The FFT directive: from sweep settings to the per-acquisition figures.
#include "plan/fftdirective.h"

#include <algorithm>
#include <cmath>
#include <memory>

#include "core/memaccount.h"

namespace specproc {

namespace {

FFTDirective *g_current = nullptr;
double g_usable_bandwidth = 1020000.0;
std::int32_t g_max_acquisition = 0;

// Larger step counts than this cannot be swept in any useful time; the cap
// also keeps every step count far from integer overflow.
constexpr double kMaxSteps = 1000000.0;

// Longest window taken from the host's limit: with the 1.2 margin and the
// diagnostic ×16 the FFT length then stays at 2^30, inside 32-bit counts.
constexpr std::int32_t kLongestWindow = 1 << 25;

bool finitePositive(double x) { return std::isfinite(x) && x > 0.0; }

}  // namespace

// ---------------------------------------------------------------- window tables

namespace windowtables {

namespace {
Figures g_figures[SpectralWindow::kKinds];
DspVector *g_shapes[SpectralWindow::kKinds] = {};
const Figures g_unknown{};
}  // namespace

void build(std::int32_t kind) {
    if (kind < 0 || kind > SpectralWindow::kKinds) return;
    // Window generation may fill dsp's caches: while no domain is alive they
    // are released again afterwards, also when a table fails to grow.
    struct LiveWhileBuilding {
        LiveWhileBuilding() { memaccount::domainCreated(); }
        ~LiveWhileBuilding() { memaccount::domainDestroyed(); }
        LiveWhileBuilding(const LiveWhileBuilding &) = delete;
        LiveWhileBuilding &operator=(const LiveWhileBuilding &) = delete;
    } live;
    const int first = kind == SpectralWindow::kKinds ? 0 : kind;
    const int last = kind == SpectralWindow::kKinds ? SpectralWindow::kKinds - 1 : kind;
    for (int k = first; k <= last; ++k) {
        Figures &f = g_figures[k];
        if (f.built) continue;
        SpectralWindow w;
        if (!w.build(SpectralWindow::kTableLength, k, FFTDirective::kTableParameter)) continue;
        if (g_shapes[k] == nullptr) {
            g_shapes[k] = new DspVector(SpectralWindow::kShapePoints, false);
            g_shapes[k]->setTag("TabWinFdSha");
        }
        f.coherentGain = w.coherentGain();
        f.noiseBandwidth = w.noiseBandwidth();
        f.width3 = w.measureWidth(3.01, g_shapes[k]);
        f.width6 = w.measureWidth(6.02, nullptr);
        f.width60 = w.measureWidth(60.0, nullptr);
        f.peakSidelobe = w.peakSidelobe();
        f.built = true;
    }
}

const Figures &figures(std::int32_t kind) {
    if (kind < 0 || kind >= SpectralWindow::kKinds) return g_unknown;
    return g_figures[kind];
}

DspVector *shape(std::int32_t kind) {
    if (kind < 0 || kind >= SpectralWindow::kKinds) return nullptr;
    return g_shapes[kind];
}

void release() {
    for (int k = 0; k < SpectralWindow::kKinds; ++k) {
        delete g_shapes[k];
        g_shapes[k] = nullptr;
        g_figures[k] = Figures{};
    }
}

}  // namespace windowtables

// ---------------------------------------------------------------- directive

FFTDirective::FFTDirective(std::int32_t maxAcquisition)
    : name_("FFTDirective", 0),
      maxAcquisition_(maxAcquisition),
      windowVector_(SpectralWindow::kShapePoints, false) {
    for (double &d : diag_) d = -1.0;
    g_current = this;
    windowVector_.setTag("DirWinFdSha");
    if (maxAcquisition > 0) {
        g_max_acquisition = maxAcquisition;
        // Reserve the longest window up front; later lengths reuse its block.
        (void)window_.build(std::min(maxAcquisition, kLongestWindow), SpectralWindow::kDefaultKind,
                            kTableParameter);
    }
}

FFTDirective::~FFTDirective() {
    if (g_current == this) g_current = nullptr;
}

FFTDirective *FFTDirective::current() { return g_current; }

double FFTDirective::processUsableBandwidth() { return g_usable_bandwidth; }

void FFTDirective::setDiag(std::int32_t index, double value) {
    if (index < 0 || index >= kDiagCount) return;
    diag_[index] = value;
    name_.tracef(tracing::kSettings, "diagnostic %d := %g", index, value);
}

bool FFTDirective::getDiag(std::int32_t index, double *out) const {
    if (index < 0 || index >= kDiagCount || !(diag_[index] >= 0.0)) return false;
    if (out != nullptr) *out = diag_[index];
    return true;
}

std::int64_t FFTDirective::lengthFor(double rbw, double figure) const {
    const double samples = std::floor(effectiveSampleRate_ * (figure / rbw) + 0.5);
    // Far beyond any limit, but still countable.
    std::int64_t length = samples > 4e9 ? static_cast<std::int64_t>(4e9) : static_cast<std::int64_t>(samples);
    if (diagSet(3)) ++length;
    return length;
}

void FFTDirective::configure(const SweepSettings &settings) {
    adjusted_ = false;
    configured_ = false;
    settings_ = settings;

    // 1. Basic figures.
    effectiveSampleRate_ = finitePositive(settings_.sampleRate) ? settings_.sampleRate : kDefaultSampleRate;
    // Below a hertz (denormals included) the plan's lengths and bin counts
    // leave the range of their types: such a rate is replaced, and reported.
    if (settings_.sampleRate > 0.0 &&
        !(settings_.sampleRate >= kMinSampleRate && std::isfinite(settings_.sampleRate))) {
        name_.tracef(tracing::kSettings, "sample rate %g Hz is not usable: %.1f Hz", settings_.sampleRate,
                     kDefaultSampleRate);
        effectiveSampleRate_ = kDefaultSampleRate;
        adjusted_ = true;
    }
    const double fraction =
        finitePositive(settings_.usablePercent) ? settings_.usablePercent * 0.01 : kDefaultUsableFraction;
    usableBandwidth_ = effectiveSampleRate_ * fraction;
    g_usable_bandwidth = usableBandwidth_;
    complexAcquisition_ = true;
    ifCompensationOn_ = settings_.ifCompensation != 0;
    if (diag_[2] >= 2.0) ifCompensationOn_ = false;
    if (settings_.points < 10) settings_.points = 10;
    if (!(std::isfinite(settings_.span) && settings_.span >= 0.0)) {
        name_.tracef(tracing::kSettings, "span %g Hz is not usable: 0 Hz", settings_.span);
        settings_.span = 0.0;
        adjusted_ = true;
    }
    // Near the top of the double range the span's step figures overflow.
    if (settings_.span > kMaxSpan) {
        name_.tracef(tracing::kSettings, "span %g Hz is not usable: %g Hz", settings_.span, kMaxSpan);
        settings_.span = kMaxSpan;
        adjusted_ = true;
    }
    bucketSpacing_ = settings_.span / (settings_.points - 1);
    name_.tracef(tracing::kSettings,
                 "configure: span %.1f Hz, rbw %.1f Hz, %d points, %.1f Hz sampling, %.1f Hz usable",
                 settings_.span, settings_.rbw, settings_.points, effectiveSampleRate_, usableBandwidth_);

    planWindow();
    planFftLength();
    planSteps();
    planBins();
    plan_.oddSteps = settings_.oddSteps != 0;

    configured_ = true;
    name_.tracef(
        tracing::kSettings,
        "plan: window %d (parameter %.5f) of %d samples, fft %d, bin %.3f Hz, %d steps of %.3f Hz from "
        "%.3f Hz, %d bins kept, sidelobes %.1f dB%s%s",
        windowIndex_, windowParameter_, acquisitionLength_, fftLength_, binWidth_, plan_.steps,
        plan_.stepSize, plan_.firstOffset, binsKept_, windowSidelobe_, plan_.pairedStepsOn ? ", paired" : "",
        adjusted_ ? ", adjusted" : "");
}

void FFTDirective::planWindow() {
    windowIndex_ = settings_.windowIndex;
    if (windowIndex_ < 0 || windowIndex_ >= SpectralWindow::kKinds) {
        name_.tracef(tracing::kSettings, "window kind %d unknown: kind %d", windowIndex_,
                     SpectralWindow::kDefaultKind);
        windowIndex_ = SpectralWindow::kDefaultKind;
        settings_.windowIndex = windowIndex_;
        adjusted_ = true;
    }
    windowParameter_ = kTableParameter;
    if (windowtables::figures(windowIndex_).width3 == 1.0) windowtables::build(windowIndex_);
    const double figure = windowtables::figures(windowIndex_).width3;

    if (!finitePositive(settings_.rbw)) {
        name_.tracef(tracing::kSettings, "rbw %g Hz is not usable: %.1f Hz", settings_.rbw,
                     SweepSettings{}.rbw);
        settings_.rbw = SweepSettings{}.rbw;
        adjusted_ = true;
    }
    const std::int64_t limit =
        maxAcquisition_ > 0 ? std::min(maxAcquisition_, kLongestWindow) : kDefaultLimit;
    lengthRatio_ = figure / settings_.rbw;
    std::int64_t length = lengthFor(settings_.rbw, figure);
    if (length < 5) {
        const double requested = settings_.rbw;
        while (length < 5) {
            settings_.rbw *= 0.5;
            length = lengthFor(settings_.rbw, figure);
        }
        adjusted_ = true;
        name_.tracef(tracing::kSettings, "rbw %.1f Hz needs fewer than 5 samples: halved to %.1f Hz",
                     requested, settings_.rbw);
    } else if (length > limit) {
        const double requested = settings_.rbw;
        while (length > limit) {
            settings_.rbw *= 2.0;
            length = lengthFor(settings_.rbw, figure);
        }
        if (settings_.averageCount > 1 || settings_.acquisitionCount > 1) {
            settings_.averageCount = 1;
            settings_.acquisitionCount = 1;
        }
        adjusted_ = true;
        name_.tracef(tracing::kSettings, "rbw %.1f Hz needs more than %lld samples: doubled to %.1f Hz",
                     requested, static_cast<long long>(limit), settings_.rbw);
    } else if (!diagSet(4)) {
        // Keep the requested RBW despite the rounded length: widen or narrow
        // the window's main lobe by the rounding error.
        const double r = (static_cast<double>(length) / effectiveSampleRate_) / lengthRatio_;
        if (r > 1.002 || r < 0.998) windowParameter_ += (r * figure - figure) * 4.11522633744856;
    }
    lengthRatio_ = figure / settings_.rbw;
    acquisitionLength_ = static_cast<std::int32_t>(length);
    plan_.pairedStepsOn = settings_.pairedSteps != 0 && length <= limit / 2;

    if (windowParameter_ != appliedParameter_ || windowIndex_ != appliedKind_) {
        windowSidelobe_ = 0.0;
        if (windowParameter_ == kTableParameter && windowtables::shape(windowIndex_) != nullptr) {
            windowVector_.assign(*windowtables::shape(windowIndex_));
            windowSidelobe_ = windowtables::figures(windowIndex_).peakSidelobe;
        } else {
            SpectralWindow kaiser;
            windowVector_.resize(SpectralWindow::kShapePoints);
            if (kaiser.build(SpectralWindow::kTableLength, SpectralWindow::kDefaultKind, windowParameter_)) {
                (void)kaiser.measureWidth(3.01, &windowVector_);
                windowSidelobe_ = kaiser.peakSidelobe();
            }
        }
        appliedParameter_ = windowParameter_;
        appliedKind_ = windowIndex_;
    }
    acquisitionTime_ = length / effectiveSampleRate_;
    windowLength_ = acquisitionLength_;
    if (!window_.matches(windowLength_, windowIndex_, windowParameter_))
        (void)window_.build(windowLength_, windowIndex_, windowParameter_);
}

void FFTDirective::planFftLength() {
    std::int64_t l = acquisitionLength_;
    if (!adjusted_ && !diagSet(12)) l = static_cast<std::int64_t>(acquisitionLength_ * 1.2);
    std::int64_t n = 32;
    while (n < l) n *= 2;
    if (diagSet(13)) {
        // Capped before the conversion: any large value means four doublings.
        double k = std::floor(diag_[13] + 0.5);
        if (k > 4.0) k = 4.0;
        if (k > 0.0) n <<= static_cast<int>(k);
    }
    fftLength_ = static_cast<std::int32_t>(n);
}

void FFTDirective::planSteps() {
    binWidth_ = effectiveSampleRate_ / fftLength_;
    totalSpan_ = settings_.points * bucketSpacing_;
    double n = 1.0;
    bool trim = false;
    if (totalSpan_ > usableBandwidth_) {
        trim = !diagSet(15);
        const double w = usableBandwidth_ - (trim ? 2.0 * binWidth_ : 0.0);
        n = w > 0.0 ? std::ceil(totalSpan_ / w) : kMaxSteps + 1.0;
        if (n > kMaxSteps) {
            name_.tracef(tracing::kSettings, "%.0f steps capped at %.0f", n, kMaxSteps);
            n = kMaxSteps;
            adjusted_ = true;
        }
        if (settings_.oddSteps != 0 && std::fmod(n, 2.0) == 0.0) n += 1.0;
        double m = std::floor(totalSpan_ * 0.001);
        if (m < 1.0) m = 1.0;
        if (m > kMaxSteps) m = kMaxSteps;
        if (n > m) {
            name_.tracef(tracing::kSettings, "%.0f steps capped at %.0f", n, m);
            n = m;
            adjusted_ = true;
        }
    }
    std::int32_t steps = static_cast<std::int32_t>(n);
    double width = totalSpan_ / steps;
    double e = 1.0;
    if (trim) {
        // Widen the steps to an even number of bins (plus a hair) so that
        // step edges fall on bins; fewer steps when the widening allows.
        const double q = width / binWidth_ * 0.5;
        if (q - std::trunc(q) > 0.01) {
            const double e2 = (std::trunc(q) + 1 + 0.01) * binWidth_ * 2;
            if (e2 <= usableBandwidth_) {
                while (steps >= 3 && (e2 - width) * steps * 0.5 > e2) {
                    steps -= 2;
                    width = totalSpan_ / steps;
                }
                e = e2 / width;
            }
        }
    }
    plan_.steps = steps;
    plan_.stepSize = e * width;
    plan_.firstOffset = (e * width - totalSpan_ * e) * 0.5;
    if (settings_.detector == 4 && settings_.rbw < 0.355 * bucketSpacing_)
        plan_.firstOffset += 0.5 * bucketSpacing_;
}

void FFTDirective::planBins() {
    signalLockOn_ = settings_.signalLock != 0 || !diagSet(7);
    signalLockB_ = signalLockOn_ && !diagSet(8);
    signalLockC_ = signalLockOn_ && !diagSet(9) && settings_.rbw >= 0.5 * bucketSpacing_;
    double width = 4.0 * binWidth_ + plan_.stepSize;
    if (signalLockOn_) width += 4.0 * binWidth_ * fftLength_ / acquisitionLength_;
    const double cap = complexAcquisition_ ? effectiveSampleRate_ : 0.5 * effectiveSampleRate_;
    if (width > cap) {
        width = cap;
        adjusted_ = true;
        name_.tracef(tracing::kSettings, "kept width cut to %.1f Hz", cap);
    }
    std::int64_t k = static_cast<std::int64_t>(std::ceil(width / binWidth_)) + 1;
    if (k % 2 == 0) ++k;
    std::int64_t most = complexAcquisition_ ? fftLength_ : fftLength_ / 2;
    if (most % 2 == 0) --most;
    if (k > most) {
        name_.tracef(tracing::kSettings, "%lld bins kept cut to %lld", static_cast<long long>(k),
                     static_cast<long long>(most));
        k = most;
        adjusted_ = true;
    }
    binsKept_ = static_cast<std::int32_t>(k);
    keptWidth_ = (binsKept_ - 1) * binWidth_;
}

int FFTDirective::transformChunk(DspVector &vector) {
    AxisAttributes &a = vector.attributes();
    const std::int32_t n = vector.count();
    if (vector.points() < fftLength_) {
        a.yScale *= static_cast<double>(n) / fftLength_;
        const int status = vector.zeroPadSwapped(fftLength_);
        if (status != 0) return status;
    } else {
        vector.swapHalves();
    }
    if (!vector.isComplex()) a.yScale *= 0.5;
    return vector.forwardTransform();
}

void FFTDirective::applyWindow(DspVector &vector) {
    if (!window_.matches(windowLength_, windowIndex_, windowParameter_))
        (void)window_.build(windowLength_, windowIndex_, windowParameter_);
    if (!window_.built()) return;
    vector.multiply(window_.samples());
    vector.attributes().yScale *= window_.coherentGain();
}

int FFTDirective::windowAndTransform(DspVector &vector) {
    if (!window_.matches(windowLength_, windowIndex_, windowParameter_))
        (void)window_.build(windowLength_, windowIndex_, windowParameter_);
    if (!window_.built() || vector.hasView() || vector.points() >= fftLength_) {
        applyWindow(vector);
        return transformChunk(vector);
    }
    // The scale factors in the order of the two steps.
    AxisAttributes &a = vector.attributes();
    a.yScale *= window_.coherentGain();
    a.yScale *= static_cast<double>(vector.points()) / fftLength_;
    const int status = vector.windowPadSwapped(window_.samples(), fftLength_);
    if (status != 0) return status;
    if (!vector.isComplex()) a.yScale *= 0.5;
    return vector.forwardTransform();
}

}  // namespace specproc
