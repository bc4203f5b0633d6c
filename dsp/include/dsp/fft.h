/* FFT and DFT family: complex and real FFTs for powers of two, the
 * arbitrary-length DFT (chirp-z), bit reversal, and the high-level spectrum
 * transforms. Every function works in place on one vector unless stated.
 *
 * Conventions: the forward transform divides by N,
 *   X[k] = (1/N) sum_n x[n] exp(-j 2 pi n k / N),
 * the inverse does not divide, x[n] = sum_k X[k] exp(+j 2 pi n k / N).
 * Output is in natural order (bin 0 first). Every transform replaces `delta`
 * by 1 / (N * delta), DSP_HUGE when delta is 0. A real input is first turned
 * complex in place, which doubles its storage. The half spectrum of an
 * N-point real sequence is a complex vector of N/2 + 1 bins (0 ... N/2).
 *
 * Twiddle, bit-reversal and chirp tables are cached per length until
 * dsp_free_internal; a transform whose tables exist does not allocate
 * (apart from growing the vector itself). All return 0 or -1. */
#ifndef DSP_FFT_H
#define DSP_FFT_H

#include "vector.h"

/* Flags of dsph_fft and dsph_dft. */
#define DSPH_INVERSE 0x01    /* spectrum in, time record out */
#define DSPH_TWO_SIDED 0x02  /* full spectrum, zero frequency in the middle, no doubling */
#define DSPH_UNSCALED 0x04   /* plain sums; time record centred; length, fraction ignored */
#define DSPH_NO_WINDOW 0x08  /* no window (zero-phase rotation still applies) */
#define DSPH_CENTERED 0x10   /* time record centred even for window 0; length, fraction ignored */
#define DSPH_FULL_INPUT 0x20 /* inverse: two-sided centred input, one-sided amplitude */
#define DSPH_ODD 0x40        /* dsph_dft inverse: the real time record has odd length */
#define DSPH_RAW 0x80        /* bare transform: no window, rotation or amplitude scaling */

DSP_BEGIN_DECLS

/* Complex FFT in place. v: points a power of two (1 ... 2^29); a real vector
 * is made complex (except for 1 point, where only delta changes).
 * inverse: 0 forward (divides by N), non-zero inverse.
 * Returns -1 for a length that is not a power of two or a failed allocation. */
DSP_API int dspi_fft(dsp_vector *v, int inverse);

/* Forward FFT of a real vector whose points are a power of two; the result is
 * the half spectrum (N/2 + 1 complex bins; one real point stays real). The
 * block keeps room for N complex points. Returns -1 for complex input, a
 * length that is not a power of two, or a failed allocation. */
DSP_API int dspi_rfft(dsp_vector *v);

/* Inverse of dspi_rfft: half spectrum of a points in, real sequence of
 * 2 * (a - 1) samples out; 2 * (a - 1) must be a power of two. */
DSP_API int dspi_irfft(dsp_vector *v);

/* Rebuilds the full spectrum from a half spectrum of a points: N = 2a - 1
 * when odd is non-zero, else 2(a - 1); the bins a ... N - 1 become the
 * conjugates (plain mirror for a real vector) of bins N - a ... 1. Nothing
 * changes for a < 2, or a < 3 with odd 0. delta is kept. */
DSP_API int dspi_orecon(dsp_vector *v, int odd);

/* dspi_orecon(v, 0). */
DSP_API int dspi_recon(dsp_vector *v);

/* DFT of any length in place (chirp-z for lengths that are not powers of
 * two; the vector grows to the padded length M < 4N meanwhile). For 0 or 1
 * points only delta changes (to 1/delta). inverse: 0 forward, else inverse. */
DSP_API int dspi_dft(dsp_vector *v, int inverse);

/* Forward DFT of a real vector of any length; half spectrum of N/2 + 1 bins
 * out. Returns -1 for complex input. */
DSP_API int dspi_rdft(dsp_vector *v);

/* Inverse of dspi_rdft: half spectrum in, real sequence out, of odd length
 * 2 * points - 1 when odd is non-zero, else of even length 2 * points - 2. */
DSP_API int dspi_irdft(dsp_vector *v, int odd);

/* Bit-reversal permutation of the samples (doubles or complex pairs); points
 * must be a power of two (0 fails). delta is kept. */
DSP_API int dspi_bitrev(dsp_vector *v);

/* dspi_bitrev, every sample also multiplied by 1/points. */
DSP_API int dspi_bitrev_scale(dsp_vector *v);

/* High-level FFT from in into out (distinct vectors; in is not changed).
 * length: transform length before rounding up to a power of two (<= 0: the
 * input's points, or 2 * points - 2 for a one-sided inverse); fraction in
 * (0, 1]: share of the record that holds data (others count as 1);
 * window: window kind (0 none); flags: DSPH_* bits. Forward real input gives
 * the one-sided half spectrum with doubled amplitude, complex input or
 * DSPH_TWO_SIDED the centred full spectrum. Returns -1 for null vectors or a
 * failed step (out then holds an intermediate state). */
DSP_API int dsph_fft(const dsp_vector *in, dsp_vector *out, int length, double fraction, int window,
                     int flags);

/* High-level DFT of the input's own length, flags and window as dsph_fft. */
DSP_API int dsph_dft(const dsp_vector *in, dsp_vector *out, int window, int flags);

/* dspi_fft on a caller's array of points samples (2 * points doubles when
 * complex is non-zero): a complex array is transformed in place in the
 * caller's memory; a real array cannot hold the complex result and is left
 * unchanged (no storage is kept). Returns dspi_fft's result. */
DSP_API int cf_dspi_fft(double *array, int points, int complex_data, int inverse);

/* dsph_fft (length 0) from the caller's array `in` of points samples into
 * the caller's array `out`, which receives the first points doubles of the
 * result (2 * points when complex is non-zero). On failure out is not
 * written. Returns dsph_fft's result. */
DSP_API int cf_dsph_fft(const double *in, double *out, int points, int complex_data, double fraction,
                        int window, int flags);

DSP_END_DECLS

#endif
