/* Simulated acquisitions: a synthetic tone (or noise where the tone cannot be
 * represented) at a given sample rate, for running the analyzer without
 * hardware. The calls are not thread-safe. Accepted by C and C++ compilers. */
#ifndef SPECPROC_SIMSIGNAL_H
#define SPECPROC_SIMSIGNAL_H

#include <stdint.h>

#include "specproc_api.h"

SPECPROC_BEGIN_DECLS

/* Generates count samples of a tone of amplitude 0.3 * scale at frequency Hz
 * sampled at sampleRate Hz (phase 0 at sample 0): cos for a real result,
 * exp(j*phase) for a complex one. Where |frequency| >= sampleRate / 2 the
 * signal is complex pseudo-random noise instead, uniform within +-0.3 * scale
 * in each part.
 * conjugate non-zero: a complex signal is conjugated (its frequency negated).
 * offset != 0 (Hz): the signal is shifted up by offset and a second copy of
 * it down by offset, both then complex; with conjugate set the shifts are
 * mirrored as well, so the signal lies at -(frequency + offset) Hz and the
 * copy at -(frequency - offset) Hz.
 * out: count doubles when complexOut is 0 (the real parts of a complex
 * signal), else count (re, im) pairs = 2 * count doubles. out2: may be null;
 * receives the second copy in the same layout, written only when offset != 0.
 * out and out2 must not overlap other than being equal.
 * count: 1 ... 1073741823. sampleRate > 0; frequency, scale and offset finite.
 * detail: a tone is the same for every detail; a non-zero detail with a tone
 * reseeds the noise register with it, so that later noise is reproducible.
 * Returns 0; -1 for invalid arguments or storage that cannot be had, with
 * nothing written. The working vectors are kept for the next call. */
SPECPROC_API int32_t genSimSignal(double *out, double frequency, double sampleRate, uint8_t complexOut,
                                  int32_t count, double scale, uint8_t conjugate, double offset, double *out2,
                                  int32_t detail);

SPECPROC_END_DECLS

#endif
