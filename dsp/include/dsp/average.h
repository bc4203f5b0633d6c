/* Trace averaging and cross-correlation. */
#ifndef DSP_AVERAGE_H
#define DSP_AVERAGE_H

#include "vector.h"

/* Modes of dsph_avg (flag bits 0-3) and its option bits. */
#define DSP_AVG_NONE 0     /* A <- X */
#define DSP_AVG_LINEAR 1   /* A <- w X + (1 - w) A */
#define DSP_AVG_MAX 2      /* maximum hold */
#define DSP_AVG_MIN 3      /* minimum hold */
#define DSP_AVG_HARMONIC 4 /* A <- 1 / (w / X + (1 - w) / A) */
#define DSP_AVG_LOG 5      /* A <- exp(w ln X + (1 - w) ln A) */
#define DSP_AVG_KEEP 6     /* A <- X for every keep-th count */
#define DSP_AVG_LIMIT 0x10 /* a negative weight stops falling below 1/limit */
#define DSP_AVG_POWER 0x20 /* average the squared magnitudes of the new traces */

DSP_BEGIN_DECLS

/* Folds the new trace x into the average a (in and out).
 * scratch: receives the squared magnitudes with DSP_AVG_POWER and the working
 * copy of the harmonic and logarithmic modes; may be null (a temporary is
 * used then, as it is when scratch is x or a). flags: mode | options.
 * count: number of this trace (1 for the first); below 2 the average becomes
 * a copy of the (squared) trace whatever the mode. keep: the interval of
 * DSP_AVG_KEEP (updates at counts 1, keep + 1, 2 keep + 1, ...; keep < 1
 * never updates). weight: w of the linear, harmonic and logarithmic modes in
 * [0, 1]; a negative weight takes 1/count, or 1/limit with DSP_AVG_LIMIT once
 * 0 < limit <= count. Modes 7-15 change nothing. x and a must have equal
 * points except where a becomes a copy. Every step runs even after one
 * failed; returns 0, or -1 if any failed. */
DSP_API int dsph_avg(const dsp_vector *x, dsp_vector *a, dsp_vector *scratch, int flags, int count, int keep,
                     double weight, double limit);

/* Cross-correlation r[k] = (1/n) sum_{j<n} b[k + j] conj(a[j]) of the first
 * n samples of a against b, for the lags k = 0 ... b->points - n, by FFT
 * (length the power of two >= b->points). Halved when half != 0.
 * r: complex when a or b is; delta the mean of the two spacings. r may be a
 * or b. scratch: working vector, may be null (a temporary is used then, as
 * when it is a, b or r). Returns 0; -1 for n <= 0, n greater than either
 * length, null vectors or a failed step. */
DSP_API int dsph_corr(const dsp_vector *a, const dsp_vector *b, dsp_vector *r, dsp_vector *scratch, int n,
                      int half);

/* dsph_corr(a, b, r, scratch, n, 0). */
DSP_API int dspb_corr(const dsp_vector *a, const dsp_vector *b, dsp_vector *r, dsp_vector *scratch, int n);

DSP_END_DECLS

#endif
