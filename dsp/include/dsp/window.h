/* Spectral windows, their normalisations and figures.
 *
 * Window kinds 0..24 (see dsp_window_kind; 24 is a Tukey window with taper
 * fraction 0.25 and has no name). Every window is generated with its peak at
 * index N/2 (rounded down) of an N-point vector and is symmetric about it.
 * The periodic form (default) spans exactly N samples; the symmetric form
 * (DSP_WFLAG_SYMMETRIC) has equal end points, for filter design.
 *
 * By default the windowed data is rotated so that the window's centre moves
 * to index 0 (zero phase), the arrangement the spectrum transforms expect.
 * Computed windows of the named kinds are cached (16 entries, round robin)
 * until dsp_free_internal. */
#ifndef DSP_WINDOW_H
#define DSP_WINDOW_H

#include "vector.h"

/* Window flags: normalisation in bits 0-1 (3 is invalid), then options. */
#define DSP_WFLAG_MEAN 0x00       /* unit mean: a sinusoid keeps its amplitude */
#define DSP_WFLAG_RMS 0x01        /* unit root-mean-square: noise power is kept */
#define DSP_WFLAG_PEAK 0x02       /* unit peak, the textbook form */
#define DSP_WFLAG_SYMMETRIC 0x04  /* symmetric instead of periodic (kinds 14-24, explicit functions) */
#define DSP_WFLAG_LENGTH 0x08     /* window length L given, may be shorter than the vector (kinds 0, 2-13) */
#define DSP_WFLAG_ZERO_PHASE 0x10 /* rotate to zero phase also for kind 0 */
#define DSP_WFLAG_NATURAL 0x20    /* keep natural order: no rotation */

/* Window kinds. Aliases share a number. */
enum dsp_window_kind {
    DSP_WINDOW_UNIFORM = 0,
    DSP_WINDOW_RECTANGULAR = 0,
    DSP_WINDOW_NONE = 0,
    DSP_WINDOW_P000 = 0,
    DSP_WINDOW_BARTLETT = 1,
    DSP_WINDOW_TRIANGULAR = 1,
    DSP_WINDOW_HANN = 2,
    DSP_WINDOW_P110 = 2,
    DSP_WINDOW_HAMMING = 3,
    DSP_WINDOW_P100 = 3,
    DSP_WINDOW_BLACKMAN = 4,
    DSP_WINDOW_BLACKMAN_HARRIS3 = 5,
    DSP_WINDOW_P200 = 5,
    DSP_WINDOW_BLACKMAN_HARRIS4 = 6,
    DSP_WINDOW_P310 = 6,
    DSP_WINDOW_LOWLEAK = 6,
    DSP_WINDOW_GAUSSTOP = 7,
    DSP_WINDOW_P400 = 7,
    DSP_WINDOW_FLAT4 = 8,
    DSP_WINDOW_P301 = 8,
    DSP_WINDOW_FLATTOP = 9,
    DSP_WINDOW_FLAT5 = 9,
    DSP_WINDOW_P401 = 9,
    DSP_WINDOW_FLAT6 = 10,
    DSP_WINDOW_P511 = 10,
    DSP_WINDOW_FLAT7 = 11,
    DSP_WINDOW_P611 = 11,
    DSP_WINDOW_P501 = 12,
    DSP_WINDOW_P601 = 13,
    DSP_WINDOW_KAISER70 = 14,
    DSP_WINDOW_KAISER80 = 15,
    DSP_WINDOW_KAISER90 = 16,
    DSP_WINDOW_KAISER100 = 17,
    DSP_WINDOW_KAISER110 = 18,
    DSP_WINDOW_KAISER120 = 19,
    DSP_WINDOW_GAUSS60 = 20,
    DSP_WINDOW_GAUSS70 = 21,
    DSP_WINDOW_GAUSS80 = 22,
    DSP_WINDOW_RIEMANN = 23,
    DSP_WINDOW_SINC_LOBE = 23
};

DSP_BEGIN_DECLS

/* Multiplies v (real or complex) by the window of kind `kind` and v's own
 * length, then rotates it to zero phase (unless DSP_WFLAG_NATURAL; kind 0 only
 * with DSP_WFLAG_ZERO_PHASE). flags: DSP_WFLAG_*. length: the window's own
 * length L (> 0, may be fractional) when DSP_WFLAG_LENGTH is set, ignored
 * otherwise; samples beyond it are zeroed. In place. Returns 0, or -1 for an
 * invalid normalisation, a flag the kind does not support, an unknown kind, a
 * bad L or a failed allocation (v may then be multiplied but not rotated). */
DSP_API int dspi_window2(dsp_vector *v, int kind, int flags, double length);

/* dspi_window2(v, kind, flags, 0); -1 when DSP_WFLAG_LENGTH is set. */
DSP_API int dspi_window(dsp_vector *v, int kind, int flags);

/* Multiplies v by the periodic cosine sum w = sum_k a_k cos(2 pi k m / N) at
 * distance m from index N/2 (a_k = samples of the real vector `coef`,
 * unnormalised), then rotates v to zero phase. In place. Returns 0, -1 for a
 * null or complex `coef` or a failed allocation. */
DSP_API int dspi_window_cos(dsp_vector *v, const dsp_vector *coef);

/* Multiplies v by a Kaiser window I0(beta sqrt(1 - (2m/D)^2)) (D = N, or N-1
 * with DSP_WFLAG_SYMMETRIC) normalised as flags ask, then rotates it to zero
 * phase unless DSP_WFLAG_NATURAL. |beta| is limited to 230.26 (RMS) or
 * 460.52. In place. Returns 0, -1 for invalid flags (normalisation 3,
 * DSP_WFLAG_LENGTH) or a failed allocation. */
DSP_API int dspi_window_kaiser(dsp_vector *v, double beta, int flags);

/* Gauss window exp(-0.5 m^2 / (N sigma)^2); sigma is a fraction of the
 * length N (0: a single 1 at the centre). Flags, rotation and result as
 * dspi_window_kaiser. */
DSP_API int dspi_window_gauss(dsp_vector *v, double sigma, int flags);

/* Sinc-power window (sin x / x)^power with x = m * 2 half_angle / N (radians;
 * a negative lobe gives 0 unless power is 0, 1 or 2). Flags, rotation and
 * result as dspi_window_kaiser. */
DSP_API int dspi_window_sinc(dsp_vector *v, double half_angle, double power, int flags);

/* Tukey window: flat over the central (1 - taper) N samples, cosine tapers of
 * taper N/2 samples each side (taper 0: uniform, 1: Hann). Flags, rotation
 * and result as dspi_window_kaiser. */
DSP_API int dspi_window_tukey(dsp_vector *v, double taper, int flags);

/* Windows for FIR design, unit peak, symmetric, natural order. kind 100:
 * Gauss with sigma 1/(N x pi) (nothing done for N <= 0 or x = 0); 101: Kaiser
 * for a transition width x in cycles per sample; 102, 103: sinc-power windows
 * for a width parameter x; any other kind: dspi_window(v, kind, 0x26), so
 * kinds 0-13 fail (no symmetric form). In place. Returns 0 or -1. */
DSP_API int dspi_window_fir(dsp_vector *v, int kind, double x);

/* Writes to *out the factor that turns the unit-peak window of kind `kind`
 * (N points, window length L with DSP_WFLAG_LENGTH) into the one of the
 * normalisation in flags (1 for DSP_WFLAG_PEAK or N <= 0). Returns 0, or -1
 * for a null out, an invalid normalisation, an unsupported flag, an unknown
 * kind, a bad L or a failed allocation (*out is then not written). */
DSP_API int dsp_window2_scale(double *out, int kind, int flags, int n, double length);

/* dsp_window2_scale with L 0; -1 when DSP_WFLAG_LENGTH is set. */
DSP_API int dsp_window_scale(double *out, int kind, int flags, int n);

/* Equivalent noise bandwidth in bins of the N-point window of kind `kind`
 * (1 for uniform, 1.5 for Hann): the square of the ratio of its mean and RMS
 * scale factors, DSP_HUGE when undefined. Returns 0 or -1 (null out, unknown
 * kind, failed allocation; *out is then not written). */
DSP_API int dsp_window_enbw(double *out, int kind, int n);

/* Equivalent noise bandwidth in bins of the window of length L (> 0) in an
 * N-point vector (kinds 0-13). Returns 0 or -1 as dsp_window_enbw. */
DSP_API int dsp_window2_enbw(double *out, int kind, int n, double length);

/* Copies the first name of the kind into buf (at most len characters,
 * buf[len-1] always 0). Returns 0; -1 for a null buf or len <= 0, and for a
 * kind without a name (then buf[0] = 0). */
DSP_API int dsp_window_to_str(int kind, char *buf, int len);

/* Finds the kind of a window name (short or DSP_WINDOW_ form, any case) and
 * stores it in *kind. Returns 0; -1 for a null pointer or an unknown name
 * (then *kind = 0). */
DSP_API int dsp_window_from_str(const char *text, int *kind);

DSP_END_DECLS

#endif
