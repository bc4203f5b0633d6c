/* Element-wise operations: the dspi_ family rewrites one vector in place,
 * sample by sample or by rearranging samples; dspu_ members write a second
 * vector. All return 0 on success, -1 on failure.
 *
 * Conventions shared by the family:
 * - "Real only": a complex vector is refused with -1 and left unchanged.
 * - Where complex data becomes real (magnitude, phase, parts) `complex` is
 *   cleared and the values are compacted to the front; the block keeps its
 *   size. Where real data becomes complex the storage grows with dsp_realloc
 *   (a failure leaves data null, allocated 0) and the values are spread.
 * - Range guard: parts beyond +-1e100 (DSP_HUGE) count as +-1e100 where noted,
 *   results that would overflow are stored as 1e100.
 * - Logarithm floor: the logarithm of a value below DBL_MIN
 *   (2.2250738585072014e-308) is the logarithm of DBL_MIN.
 * - `delta` is kept unless noted. A null vector, a negative `points` or an
 *   owned block smaller than the samples gives -1.
 */
#ifndef DSP_ELEMENTWISE_H
#define DSP_ELEMENTWISE_H

#include "vector.h"

DSP_BEGIN_DECLS

/* ---- Parts, signs and conversions -------------------------------------- */

/* Turns a real vector complex in place, each x becoming (x, 0); a complex
 * vector is left unchanged. Storage grows with dsp_realloc. */
DSP_API int dspi_rtoc(dsp_vector *v);

/* |x| of every sample. Real only. */
DSP_API int dspi_abs(dsp_vector *v);

/* Negates every sample (both parts of complex data). */
DSP_API int dspi_neg(dsp_vector *v);

/* Complex conjugate (imaginary parts negated); real data is unchanged. */
DSP_API int dspi_conj(dsp_vector *v);

/* Keeps the real parts: complex data becomes real; real data is unchanged. */
DSP_API int dspi_real(dsp_vector *v);

/* Keeps the imaginary parts: complex data becomes real; real data is set to 0. */
DSP_API int dspi_imag(dsp_vector *v);

/* Multiplies by j: complex (re, im) -> (-im, re); real x -> (0, x), the
 * vector becoming complex (storage grows). */
DSP_API int dspi_timesi(dsp_vector *v);

/* Magnitude: |x| for real data; hypot(re, im) for complex data, which
 * becomes real. */
DSP_API int dspi_mag(dsp_vector *v);

/* Squared magnitude: x^2 or re^2 + im^2 (complex data becomes real); 1e100
 * when a part lies beyond +-1e100 or is not a number. */
DSP_API int dspi_magsq(dsp_vector *v);

/* Phase in radians: real data 0 for x >= 0 and pi for x < 0 (stays real);
 * complex data atan2(im, re), 0 for a zero sample (becomes real). */
DSP_API int dspi_phase(dsp_vector *v);

/* Rectangular to polar: complex (re, im) -> (magnitude, angle), angle 0 for a
 * zero sample; real x -> (|x|, 0 or pi by the sign), the vector becoming
 * complex (storage grows). */
DSP_API int dspi_rtop(dsp_vector *v);

/* ---- Arithmetic with scalars -------------------------------------------- */

/* Multiplies every double by a (both parts of complex data). */
DSP_API int dspi_scale(dsp_vector *v, double a);

/* Multiplies by a + jb; a real vector becomes complex (x*a, x*b) (storage
 * grows). */
DSP_API int dspi_cscale(dsp_vector *v, double a, double b);

/* Adds a to every sample (to the real part of complex data). */
DSP_API int dspi_offset(dsp_vector *v, double a);

/* Reciprocal: real 1/x, 1e100 for x = 0; complex conj(z)/|z|^2 with |z|^2
 * taken as 1e100 when a part lies beyond +-1e100, and (1e100, 1e100) where
 * |z|^2 is 0 (zero or underflowing samples). */
DSP_API int dspi_recip(dsp_vector *v);

/* Square: real x^2 (1e100 beyond +-1e100 or not a number); complex z^2 with
 * the parts first limited to +-1e100. */
DSP_API int dspi_square(dsp_vector *v);

/* Square root: real sqrt(x) for x >= 0, else 0; complex the principal root
 * (magnitude sqrt(1e100) when a part lies beyond +-1e100), 0 for 0. */
DSP_API int dspi_sqrt(dsp_vector *v);

/* ---- Exponentials and logarithms ---------------------------------------- */

/* e^x; 1e100 when x > 230.25850929940458 (ln 1e100) or not a number.
 * Complex: e^re (same guard) times (cos im, sin im). */
DSP_API int dspi_exp(dsp_vector *v);

/* 10^x as exp(x * ln 10); 1e100 when x > 100; a real sample below -1e100 is
 * left unchanged. Complex: magnitude 10^re (1e100 when re > 100, -1e100 when
 * re < -1e100) times (cos, sin) of im * ln 10. */
DSP_API int dspi_exp10(dsp_vector *v);

/* Natural logarithm with the DBL_MIN floor. Complex: parts limited to
 * +-1e100, (0.5 ln(re^2 + im^2), atan2(im, re)); a squared magnitude below
 * DBL_MIN gives (ln DBL_MIN, 0). */
DSP_API int dspi_log(dsp_vector *v);

/* Base-10 logarithm with the DBL_MIN floor; complex as dspi_db(v, 1). */
DSP_API int dspi_log10(dsp_vector *v);

/* factor * log10: real x -> factor * log10(max(x, DBL_MIN)); complex (parts
 * limited to +-1e100, s = re^2 + im^2) -> (factor * 0.5 * log10(s),
 * factor * log10(e) * atan2(im, re)), or (factor * log10(DBL_MIN), 0) when
 * s < DBL_MIN. factor 20 turns magnitudes into dB, 10 powers. */
DSP_API int dspi_db(dsp_vector *v, double factor);

/* ---- Functions of real data (complex data gives -1) --------------------- */

/* The standard sin, cos, tan, tanh and atan of every sample. Real only. */
DSP_API int dspi_sin(dsp_vector *v);
DSP_API int dspi_cos(dsp_vector *v);
DSP_API int dspi_tan(dsp_vector *v);
DSP_API int dspi_tanh(dsp_vector *v);
DSP_API int dspi_atan(dsp_vector *v);

/* The standard asin and acos; 0 where |x| > 1. Real only. */
DSP_API int dspi_asin(dsp_vector *v);
DSP_API int dspi_acos(dsp_vector *v);

/* sinh x; 1e100 above 230.25850929940458, -1e100 below its negative. Real only. */
DSP_API int dspi_sinh(dsp_vector *v);

/* cosh x; 1e100 when |x| > 230.25850929940458 or not a number. Real only. */
DSP_API int dspi_cosh(dsp_vector *v);

/* sin(x)/x, 1 at x = 0 (no factor pi). Real only. */
DSP_API int dspi_sinc(dsp_vector *v);

/* Bessel functions of the first kind, orders 0 and 1. Real only. */
DSP_API int dspi_besj0(dsp_vector *v);
DSP_API int dspi_besj1(dsp_vector *v);

/* Bessel functions of the second kind, orders 0 and 1, for x > 0; 0 where
 * x <= 0. Real only. */
DSP_API int dspi_besy0(dsp_vector *v);
DSP_API int dspi_besy1(dsp_vector *v);

/* Modified Bessel function I0 (the routine of the Kaiser windows); 1e100 when
 * |x| > 230.25850929940458 or not a number. Real only. */
DSP_API int dspi_besi0(dsp_vector *v);

/* Not provided: return -1 and change nothing. */
DSP_API int dspi_erf(dsp_vector *v);
DSP_API int dspi_erfc(dsp_vector *v);
DSP_API int dspi_gamma(dsp_vector *v);
DSP_API int dspi_lgamma(dsp_vector *v);

/* ---- Rearranging and length-changing members ---------------------------- */

/* Reverses the order of the samples. */
DSP_API int dspi_rev(dsp_vector *v);

/* Drops the first n samples (n limited to 0 ... points), as
 * dspu_subvec(v, v, n, points - n): an owned block is cut in place, a
 * borrowed vector moves into a block of its own (-1 when that fails). */
DSP_API int dspi_shift(dsp_vector *v, int n);

/* Sets every sample to 0, keeping points and complex; the storage is sized
 * first (dsp_alloc). */
DSP_API int dspi_zero(dsp_vector *v);

/* When points < n: points becomes n, the storage grows keeping the samples
 * and the new samples are 0. Otherwise nothing changes. */
DSP_API int dspi_zpad(dsp_vector *v, int n);

/* Zero padding from N = points to n > N samples, with placement and scaling.
 * mode bits 0-1: 0 scales the samples by n/N, 1 by sqrt(n/N), 2 not at all
 * (3 invalid); bits 8-10: 0 samples at the start, 1 centred (offset
 * (n - N)/2, plus 1 when n is even and N odd), 2 at the end, 3 split (the
 * first ceil(N/2) at the start, the last floor(N/2) at the end, zeros
 * between; for spectra in natural FFT order). Other bits are ignored.
 * Nothing changes when N >= n. -1 for an invalid mode or a failed growth
 * (then points is n and the samples are lost). */
DSP_API int dspi_zpad2(dsp_vector *v, int n, int mode);

/* The reverse of dspi_zpad2: cuts N = points to n < N samples with the same
 * mode word (centred: the run from (N - n)/2, plus 1 when n is odd and N even;
 * split: the first ceil(n/2) and the last floor(n/2) samples; scaling by n/N
 * or sqrt(n/N) when n > 0). The storage keeps its size. Nothing changes when
 * n >= N; -1 for an invalid mode or a negative n. */
DSP_API int dspi_unzpad(dsp_vector *v, int n, int mode);

/* Rotates the samples so that sample ceil(N/2) comes first: a spectrum in
 * natural order gets its zero frequency at index floor(N/2). */
DSP_API int dspi_swap_halves(dsp_vector *v);

/* The inverse rotation: sample floor(N/2) comes first. The same as
 * dspi_swap_halves for even N. */
DSP_API int dspi_swap_halves2(dsp_vector *v);

/* Random permutation of the samples (Fisher-Yates from the front, drawing
 * from the library's random source). */
DSP_API int dspi_shuffle(dsp_vector *v);

/* Sorts ascending with the system quicksort: real data by value (not-a-number
 * last); complex data by squared magnitude (a part beyond +-1e100 counting as
 * 1e100), ties by real part, then by imaginary part. */
DSP_API int dspi_sort(dsp_vector *v);

/* Clamps every double (both parts of complex data) into
 * [min(lo, hi), max(lo, hi)]. *flag (may be null) is set to 1 when a value
 * changed, else 0. */
DSP_API int dspi_limit(dsp_vector *v, double lo, double hi, int *flag);

/* Phase unwrapping in radians. Real only. Each sample x whose difference to
 * the previous output p (0 before the first) lies outside [-pi, pi] becomes
 * p + w, w = fmod(x - p, 2 pi) brought into [-pi, pi]. */
DSP_API int dspi_unwrap(dsp_vector *v);

/* Unwrapping about the mean of the last w outputs (fewer at the start, 0
 * before the first); w = 1 is dspi_unwrap, w = 0 wraps every sample into
 * [-pi, pi]. Real only; -1 for w < 0. */
DSP_API int dspi_unwrap_wnd(dsp_vector *v, int w);

/* Backward difference y[i] = (x[i] - x[i-1]) / delta with x[-1] = 0; the
 * factor 1/delta is 1e100 when delta is 0. Complex: both parts. */
DSP_API int dspi_differ(dsp_vector *v);

/* Running sum y[i] = delta * sum of x[0..i]. Complex: both parts. */
DSP_API int dspi_integ(dsp_vector *v);

/* Derivative of a polynomial stored lowest power first:
 * c[i] = (i + 1) c[i + 1], points becomes N - 1 (nothing for N = 0). */
DSP_API int dspi_pdiffer(dsp_vector *v);

/* Level crossings of a real vector. flags bit 0: rising (x[i] <= level <
 * x[i+1]), bit 1: falling (x[i] >= level > x[i+1]). Each crossing's
 * interpolated position (i + (level - x[i]) / (x[i+1] - x[i])) * delta is
 * written from the front; points becomes the number of crossings and delta
 * 1. Real only. */
DSP_API int dspi_edge(dsp_vector *v, int flags, double level);

/* ---- Results into a second vector (source first; dst may be src) -------- */

/* dst = magnitudes of src as dspi_mag; dst real with src's points and delta. */
DSP_API int dspu_mag(const dsp_vector *src, dsp_vector *dst);

/* dst = squared magnitudes of src as dspi_magsq; dst real. */
DSP_API int dspu_magsq(const dsp_vector *src, dsp_vector *dst);

/* dst = square roots of src as dspi_sqrt; dst complex when src is. */
DSP_API int dspu_sqrt(const dsp_vector *src, dsp_vector *dst);

DSP_END_DECLS

#endif
