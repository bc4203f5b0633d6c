// The exported simulated signal.
#include "specproc/simsignal.h"

#include "sim/simsignal_generator.h"

extern "C" {

SPECPROC_API int32_t genSimSignal(double *out, double frequency, double sampleRate, uint8_t complexOut,
                                  int32_t count, double scale, uint8_t conjugate, double offset, double *out2,
                                  int32_t detail) {
    try {
        return specproc::simsignal::generate(out, frequency, sampleRate, complexOut != 0, count, scale,
                                             conjugate != 0, offset, out2, detail);
    } catch (...) {
        // A vector object itself could not be made; the next call tries again.
        return -1;
    }
}

}  // extern "C"
