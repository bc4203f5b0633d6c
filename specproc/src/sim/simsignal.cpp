// The simulated signal behind genSimSignal and the two vectors it keeps
// between calls.
#include <cmath>
#include <new>

#include "sim/simsignal_generator.h"

namespace specproc {

namespace {

SignalGenerator *g_signal = nullptr;
DspVector *g_shifted = nullptr;

constexpr std::int32_t kMaxCount = INT32_MAX / 2;

// Writes count samples of v scaled: real parts only, or (re, im) pairs.
void writeOut(const DspVector &v, double *out, std::int32_t count, bool complexOut, double scale) {
    const double *d = v.data();
    const bool cplx = v.isComplex();
    for (std::int64_t i = 0; i < count; ++i) {
        const double re = cplx ? d[2 * i] : d[i];
        if (complexOut) {
            out[2 * i] = scale * re;
            out[2 * i + 1] = cplx ? scale * d[2 * i + 1] : 0.0;
        } else {
            out[i] = scale * re;
        }
    }
}

}  // namespace

int simsignal::generate(double *out, double frequency, double sampleRate, bool complexOut, std::int32_t count,
                        double scale, bool conjugate, double offset, double *out2, std::int32_t detail) {
    if (out == nullptr || count < 1 || count > kMaxCount || !std::isfinite(sampleRate) ||
        !(sampleRate > 0.0) || !std::isfinite(frequency) || !std::isfinite(scale) || !std::isfinite(offset)) {
        return -1;
    }
    const SignalDescriptor d = describeSimSignal(frequency, sampleRate, complexOut, count, detail);
    if (g_signal == nullptr) {
        g_signal = new SignalGenerator;
        (void)g_signal->setTag("SimSigVec");
    }
    SignalGenerator &signal = *g_signal;
    if (signal.generate(d) != 0) return -1;
    if (d.kind == SignalDescriptor::kNoise) signal.setSize(count, true, false);
    signal.scale(simsignal::kAmplitude);
    if (conjugate) signal.conjugate();

    if (offset != 0.0) {
        if (g_shifted == nullptr) {
            g_shifted = new DspVector(0, false);
            (void)g_shifted->setTag("SimSigVec2");
        }
        DspVector &copy = *g_shifted;
        copy.assign(signal);
        const double s = conjugate ? -offset / sampleRate : offset / sampleRate;
        if (signal.frequencyShift(s) != 0 || copy.frequencyShift(-s) != 0) return -1;
        if (copy.points() != count) return -1;
    }
    if (signal.points() != count) return -1;

    writeOut(signal, out, count, complexOut, scale);
    if (offset != 0.0 && out2 != nullptr) writeOut(*g_shifted, out2, count, complexOut, scale);
    return 0;
}

SignalGenerator *simsignal::signalVector() { return g_signal; }
DspVector *simsignal::shiftedVector() { return g_shifted; }

void simsignal::release() {
    delete g_shifted;
    g_shifted = nullptr;
    delete g_signal;
    g_signal = nullptr;
}

}  // namespace specproc
