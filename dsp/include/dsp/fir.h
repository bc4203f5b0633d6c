/* FIR filter design, streaming filtering, decimation and the hardware-filter
 * model.
 *
 * The streaming functions work on consecutive blocks of one signal: the state
 * vector carries the end of one block into the next, so filtering block by
 * block gives the same output as filtering the whole signal at once.
 * A filter state holds the last M - 1 inputs oldest first; a shorter state is
 * extended with zeros, and it is converted to the real/complex kind of the
 * input. A null state means a zero history and no update.
 * The output may be the input vector (or share its block, or the taps'):
 * the result is then built in an internal scratch vector and copied at the
 * end. The output must not be the state, which would lose the history. */
#ifndef DSP_FIR_H
#define DSP_FIR_H

#include "vector.h"

/* Design types of dspc_fir. Frequencies are in cycles per sample. */
#define DSP_FIR_BANDPASS 0 /* centre p1, width p2 */
#define DSP_FIR_BANDSTOP 1 /* centre p1, width p2; odd length only */
#define DSP_FIR_HIGHPASS 2 /* cut-off p1; odd length only */
#define DSP_FIR_LOWPASS 3  /* cut-off p1 */
#define DSP_FIR_SINH 4     /* window-spectrum smoothing kernel, shape p1 (0: default) */
#define DSP_FIR_DELAYED 5  /* low-pass cut-off p1 delayed by p2 samples, unit sum */
#define DSP_FIR_DIFF 6     /* differentiator, band edge p1 */
#define DSP_FIR_GAUSS 7    /* Gaussian low-pass, cut-off p1, unit sum */
#define DSP_FIR_HILBERT 8  /* band-limited Hilbert-type kernel, edge p1 */
#define DSP_FIR_SINHC 9    /* sinh(x)/x smoothing kernel, shape p1 (0: default) */
#define DSP_FIR_DIFF2 10   /* second-derivative low-pass, edge p1 */

DSP_BEGIN_DECLS

/* Designs an impulse response of h->points taps (the length the caller set),
 * symmetric about the centre index points/2.
 * type: one of DSP_FIR_*; p1, p2: the type's parameters (see above).
 * A complex h stays complex with imaginary parts 0. Not in place of anything.
 * Returns 0; -1 for an unknown type, an even length with band-stop or
 * high-pass (h then unchanged), or a failed allocation. */
DSP_API int dspc_fir(dsp_vector *h, int type, double p1, double p2);

/* Loads a stored half-filter for dspd_sfir with odd != 0: selector 100 (12
 * values, 23 taps), 101 (20 values, 39 taps) or 102 (5 values, 9 taps), all
 * low-pass filters of unit sum, centre tap last. A complex h stays complex.
 * Returns 0; -1 for another selector (h unchanged) or a failed allocation. */
DSP_API int dspc_fir2(dsp_vector *h, int selector);

/* Streaming convolution y[n] = sum_k h[k] x[n-k] of the block x with the taps
 * h (M points, real or complex), the history before x taken from the state s
 * (M - 1 points, may be null), which is then advanced by the block.
 * y gets x's points and delta and is complex when x or h is; y may be x.
 * M <= 0 copies x into y. Filters of more than 45 taps on blocks at least
 * as long as the state run by FFT overlap-save, equal to rounding.
 * Returns 0, or -1 on null vectors or a failed allocation. */
DSP_API int dspd_fir(const dsp_vector *x, dsp_vector *y, const dsp_vector *h, dsp_vector *s);

/* dspd_fir with the symmetric filter given by its first half (e points):
 * the full taps are half followed by half reversed (without its last value
 * when odd != 0, giving 2e - 1 taps; 2e taps otherwise), the reversed part
 * negated when anti != 0. s is the state of the full filter. e <= 0 copies x.
 * Short real filters use paired multiplications. y may be x.
 * Returns 0, or -1 on null vectors or a failed allocation. */
DSP_API int dspd_sfir(const dsp_vector *x, dsp_vector *y, const dsp_vector *half, int odd, int anti,
                      dsp_vector *s);

/* Keeps every factor-th sample (factor <= 0 counts as 1); y->delta becomes
 * factor * x->delta. s (may be null) holds in its first sample the index
 * within this block of the next sample to take, and receives the start for
 * the next block. y may be x. Returns 0, or -1 on null vectors or a failed
 * allocation. */
DSP_API int dspd_deci(const dsp_vector *x, dsp_vector *y, int factor, dsp_vector *s);

/* The instrument's recursive smoothing filter, F(z)^4 / (1 + 0.5 z^-2)^4 with
 * F(z) = (1 + 2z^-1 + 2z^-2 + z^-3)/4, unity gain at zero frequency; no
 * decimation. kind must be 0. s: 12 samples of state (complex for complex
 * input, zero-extended when shorter); null selects a library-held state that
 * continues from call to call until dsp_free_internal. y may be x.
 * Returns 0; -1 for kind != 0, null vectors or a failed allocation. */
DSP_API int dspd_hwfilt(const dsp_vector *x, dsp_vector *y, int kind, dsp_vector *s);

/* dspd_hwfilt(v, v, kind, null): in place with the library-held state. */
DSP_API int dspi_hwfilt(dsp_vector *v, int kind);

DSP_END_DECLS

#endif
