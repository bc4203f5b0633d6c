// Computed and file-based waveforms of the simulated-signal generator, and
// the descriptor of genSimSignal's request.
#include "sim/simsignal_generator.h"

#include <algorithm>
#include <cmath>

namespace specproc {

namespace {

constexpr double kTwoPi = 6.283185307179586;
constexpr double kPi = 3.141592653589793;

// 2π·frac(i·r): the phase of sample i at r cycles per sample, reduced before
// the multiplication by 2π so that long signals lose no accuracy.
double phaseAt(double i, double r) {
    double x = i * r;
    x -= std::floor(x);
    return kTwoPi * x;
}

double noiseValue(ShiftRegister &reg) { return static_cast<double>(reg.fresh()) / 16384.0 - 1.0; }

bool complexKind(std::int32_t kind) {
    return kind == SignalDescriptor::kComplexTone || kind == SignalDescriptor::kComplexNoise ||
           kind == SignalDescriptor::kPairsRepeated || kind == SignalDescriptor::kPairsOnce;
}

}  // namespace

SignalDescriptor describeSimSignal(double frequency, double sampleRate, bool complex, std::int32_t count,
                                   std::int32_t detail) {
    std::int32_t terms = 10;
    if (detail >= 1) {
        // Clamped so that a degenerate rate cannot overflow the conversion.
        const double t = std::trunc(-5.0 * std::log(sampleRate * 0.001));
        terms = 1 - static_cast<std::int32_t>(std::isfinite(t) ? std::clamp(t, -1e6, 1e6) : 0.0);
    }
    const double ratio = frequency / sampleRate;
    SignalDescriptor d;
    d.option = 0;
    d.level = 0.0;
    d.extra = 0;
    d.name = "defSignalDat";
    d.base = 1000;
    d.harmonics = terms;
    if (!(std::fabs(ratio) < 0.5)) {
        d.kind = SignalDescriptor::kNoise;
        d.length = 2 * count;
        d.cycles = 0;
        d.terms = 1;
        d.seedMode = 0;
        d.fraction = 0.0;
    } else {
        d.kind = complex ? SignalDescriptor::kComplexTone : SignalDescriptor::kTone;
        d.length = count;
        const double perBase = ratio * 1000.0;
        d.cycles = static_cast<std::int32_t>(std::trunc(perBase));
        d.fraction = perBase - d.cycles;
        d.terms = terms;
        d.seedMode = detail;
    }
    return d;
}

SignalGenerator::SignalGenerator()
    : DspVector(0, false), singles_("SimSigFile", false), pairs_("SimSigPairs", true) {
    nameObject().rename("SignalVec", 0);
}

SignalGenerator::~SignalGenerator() = default;

int SignalGenerator::generate(const SignalDescriptor &d) {
    if (d.length < 0 || d.base <= 0 || d.kind < SignalDescriptor::kNoise ||
        d.kind > SignalDescriptor::kPairsOnce || !std::isfinite(d.fraction)) {
        setSize(0, false, false);
        return -1;
    }
    setSize(d.length, complexKind(d.kind), false);
    if (points() != d.length) return -1;
    setXAxis(units::kXTime, 0.0, 1.0 / d.base);
    if (d.seedMode != 0) register_.seed(d.seedMode);

    double *v = data();
    const std::int64_t n = d.length;
    const double r = (static_cast<double>(d.cycles) + d.fraction) / d.base;
    const std::int32_t h = std::max(d.harmonics, 1);
    switch (d.kind) {
        case SignalDescriptor::kNoise:
            for (std::int64_t i = 0; i < n; ++i) v[i] = noiseValue(register_);
            return 0;
        case SignalDescriptor::kComplexNoise:
            for (std::int64_t i = 0; i < 2 * n; ++i) v[i] = noiseValue(register_);
            return 0;
        case SignalDescriptor::kTone:
            for (std::int64_t i = 0; i < n; ++i) v[i] = std::cos(phaseAt(static_cast<double>(i), r));
            return 0;
        case SignalDescriptor::kComplexTone:
            for (std::int64_t i = 0; i < n; ++i) {
                const double p = phaseAt(static_cast<double>(i), r);
                v[2 * i] = std::cos(p);
                v[2 * i + 1] = std::sin(p);
            }
            return 0;
        case SignalDescriptor::kSquare:
        case SignalDescriptor::kSawtooth: {
            // Fourier series cut at `harmonics` terms and below half the sample
            // rate, so the waveform does not alias.
            const bool square = d.kind == SignalDescriptor::kSquare;
            std::fill(v, v + n, 0.0);
            for (std::int32_t k = 1; k <= h; ++k) {
                const double harmonic = square ? 2.0 * k - 1.0 : static_cast<double>(k);
                if (!(harmonic * std::fabs(r) < 0.5)) break;
                const double a =
                    square ? 4.0 / (kPi * harmonic) : (k % 2 == 1 ? 2.0 : -2.0) / (kPi * harmonic);
                for (std::int64_t i = 0; i < n; ++i)
                    v[i] += a * std::sin(phaseAt(static_cast<double>(i), harmonic * r));
            }
            return 0;
        }
        case SignalDescriptor::kFileRepeated:
        case SignalDescriptor::kFileOnce:
            return fromFile(d, singles_);
        default:
            return fromFile(d, pairs_);
    }
}

int SignalGenerator::fromFile(const SignalDescriptor &d, SignalFileCache &cache) {
    const int width = isComplex() ? 2 : 1;
    const std::int64_t n = static_cast<std::int64_t>(d.length) * width;
    double *v = data();
    std::fill(v, v + n, 0.0);
    const bool repeated =
        d.kind == SignalDescriptor::kFileRepeated || d.kind == SignalDescriptor::kPairsRepeated;
    if (cache.load(d.name) != 0 || cache.count() == 0) {
        nameObject().tracef(tracing::kSettings, "no signal data in \"%s\"", d.name != nullptr ? d.name : "");
        return -1;
    }
    const std::int64_t have = static_cast<std::int64_t>(cache.count()) * width;
    const double *src = cache.data();
    if (repeated) {
        for (std::int64_t i = 0; i < n; ++i) v[i] = src[i % have];
    } else {
        std::copy(src, src + std::min(have, n), v);
    }
    return 0;
}

}  // namespace specproc
