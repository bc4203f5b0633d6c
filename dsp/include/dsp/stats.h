/* Statistics of a vector: each dsps_ function reduces its input to one value
 * (a histogram to one value per bin) and writes it into the output vector,
 * which is resized with dsp_alloc. The result has 1 point, complex when the
 * statistic keeps the input's kind, real otherwise; the output's delta is kept
 * (the histogram sets it to the bin width). Long sums are formed in blocks of
 * 2048 samples. Values beyond +-DSP_HUGE (and NaN) are clamped where a
 * statistic says so. An empty input gives 0 (0 + 0i), dsps_excess gives -3.
 * The input is read completely before the output is written, so input and
 * output may be the same vector. All return 0, or -1 when the output cannot be
 * sized, a pointer is null or the input kind is refused; the output may then
 * already be resized. */
#ifndef DSP_STATS_H
#define DSP_STATS_H

#include "vector.h"

DSP_BEGIN_DECLS

/* Sum of the samples, per part for complex input (complex result); no clamping. */
DSP_API int dsps_sum(const dsp_vector *in, dsp_vector *out);

/* Arithmetic mean, per part for complex input (complex result). */
DSP_API int dsps_mean(const dsp_vector *in, dsp_vector *out);

/* Median of a sorted copy: odd n the middle sample, even n the mean of the two
 * middle ones. Complex input is ordered by |z|^2, then real, then imaginary
 * part; the two middle samples are averaged per part (complex result). NaN
 * samples sort last. -1 also when the copy cannot be made. */
DSP_API int dsps_median(const dsp_vector *in, dsp_vector *out);

/* Smallest value (real; NaN skipped, DSP_HUGE when none is below it), or the
 * complex sample of smallest |z|^2 (a part beyond +-DSP_HUGE or NaN counts as
 * |z|^2 = DSP_HUGE; DSP_HUGE + 0i when none is below DSP_HUGE). */
DSP_API int dsps_min(const dsp_vector *in, dsp_vector *out);

/* Largest value (real; NaN skipped, earlier sample kept on ties, -DSP_HUGE when
 * none is above it), or the complex sample of largest |z|^2 (counted as in
 * dsps_min; 0 + 0i when none qualifies). */
DSP_API int dsps_max(const dsp_vector *in, dsp_vector *out);

/* Sum of |x|^2 (real result); a sample with a part beyond +-DSP_HUGE or NaN
 * adds DSP_HUGE. */
DSP_API int dsps_magsq_sum(const dsp_vector *in, dsp_vector *out);

/* Root mean square: sqrt(dsps_magsq_sum / n) (real result). */
DSP_API int dsps_rms(const dsp_vector *in, dsp_vector *out);

/* Geometric mean: exp(log(P) / n) of the product P of the samples, 0 when P is
 * not positive; complex input: the principal n-th root of the complex product,
 * 0 + 0i when the product is 0. The product is kept with a separate binary
 * exponent, so it neither overflows nor underflows. */
DSP_API int dsps_gmean(const dsp_vector *in, dsp_vector *out);

/* Harmonic mean n / sum(1/x): 0 when a real sample is 0, DSP_HUGE when the sum
 * is 0; complex input: n * conj(S) / |S|^2 with S = sum(1/z), parts clamped,
 * DSP_HUGE standing for 1/0. */
DSP_API int dsps_hmean(const dsp_vector *in, dsp_vector *out);

/* Population variance (real result), one pass with a shift taken from the
 * first, middle and last samples; complex input: variance of the real parts
 * plus that of the imaginary parts. Never negative. */
DSP_API int dsps_pop_var(const dsp_vector *in, dsp_vector *out);

/* Sample variance: dsps_pop_var * n / (n - 1) for n > 1, else dsps_pop_var. */
DSP_API int dsps_samp_var(const dsp_vector *in, dsp_vector *out);

/* Population standard deviation: sqrt(dsps_pop_var). */
DSP_API int dsps_pop_stddev(const dsp_vector *in, dsp_vector *out);

/* Sample standard deviation: sqrt(dsps_samp_var). */
DSP_API int dsps_samp_stddev(const dsp_vector *in, dsp_vector *out);

/* Skewness mu3 / var^1.5 of real input (complex input: -1); 0 when the data
 * have no spread and mu3 is 0, DSP_HUGE when only the spread is 0. */
DSP_API int dsps_skew(const dsp_vector *in, dsp_vector *out);

/* Excess kurtosis m4 / m2^2 - 3 of real input (complex input: -1), two passes
 * about the mean; -3 for no spread and m4 0, DSP_HUGE when only m2 is 0. */
DSP_API int dsps_excess(const dsp_vector *in, dsp_vector *out);

/* Histogram of the values (|z| for complex input, DSP_HUGE when a part is
 * beyond +-DSP_HUGE or NaN) into `bins` bins (>= 0) of `width` from `start`:
 * out becomes real, bins points, delta = width. Value v falls in bin
 * floor((v - start) / width); a value at the upper edge (up to 10 epsilon
 * beyond it) counts in the last bin; others are not counted. With width 0 only
 * v == start is counted, in bin 0. in and out may be the same vector. -1 for
 * negative bins or when storage fails. */
DSP_API int dsps_hist(const dsp_vector *in, dsp_vector *out, double start, double width, int bins);

DSP_END_DECLS

#endif
