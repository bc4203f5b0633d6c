/* Binary operations: two vectors combined element by element.
 *
 * All take (a, b, result, ...) and return 0 or -1. The result may be either
 * operand. Unless noted the operands must have equal points (else -1 and
 * nothing changes); the result gets their points, delta (a.delta +
 * b.delta) / 2, and is complex when either operand is, a real operand's
 * imaginary part counting as 0. A result that shares its block with an
 * operand grows with dsp_realloc, otherwise with dsp_alloc. After a failure
 * the result's contents are unspecified.
 */
#ifndef DSP_BINARY_H
#define DSP_BINARY_H

#include "vector.h"

DSP_BEGIN_DECLS

/* result = a + b. Unequal lengths are allowed: the shorter operand counts
 * as zero-padded to the longer length. */
DSP_API int dspb_add(const dsp_vector *a, const dsp_vector *b, dsp_vector *result);

/* result = a - b, with the padding rule of dspb_add. */
DSP_API int dspb_sub(const dsp_vector *a, const dsp_vector *b, dsp_vector *result);

/* result = a * b (complex product where complex). */
DSP_API int dspb_mul(const dsp_vector *a, const dsp_vector *b, dsp_vector *result);

/* result = a * conj(b); the same as dspb_mul when b is real. */
DSP_API int dspb_conj_mul(const dsp_vector *a, const dsp_vector *b, dsp_vector *result);

/* result = a / b. A divisor that is 0 (complex: whose squared magnitude is
 * 0, underflow included) gives 1e100 (both parts for complex results) when
 * the numerator is non-zero, and 0 when it is zero too; for two complex
 * operands a non-zero part of the divisor also gives 1e100. */
DSP_API int dspb_div(const dsp_vector *a, const dsp_vector *b, dsp_vector *result);

/* result = w * a + (1 - w) * b, computed as (a - b) * w + b. */
DSP_API int dspb_avg_add(const dsp_vector *a, const dsp_vector *b, dsp_vector *result, double w);

/* Sample-wise minimum: real operands by value, otherwise by squared magnitude
 * (a part beyond +-1e100 making it 1e100); ties give b's sample. */
DSP_API int dspb_min(const dsp_vector *a, const dsp_vector *b, dsp_vector *result);

/* Sample-wise maximum, by the rules of dspb_min; ties give b's sample. */
DSP_API int dspb_max(const dsp_vector *a, const dsp_vector *b, dsp_vector *result);

/* Interleaving: result has 2N points a[0], b[0], a[1], b[1], ... and delta
 * (a.delta + b.delta) / 4. */
DSP_API int dspb_inter(const dsp_vector *a, const dsp_vector *b, dsp_vector *result);

/* Complex result with real parts from a and imaginary parts from b; both
 * must be real (else -1). */
DSP_API int dspb_ritoc(const dsp_vector *a, const dsp_vector *b, dsp_vector *result);

/* Dot product sum a[i] * b[i] (no conjugation) as a one-point result,
 * complex when either operand is. */
DSP_API int dspbs_dot(const dsp_vector *a, const dsp_vector *b, dsp_vector *result);

/* Polynomial product (linear convolution) of any two lengths: Na + Nb - 1
 * points, or 0 when either operand is empty. */
DSP_API int dspb_pmul(const dsp_vector *a, const dsp_vector *b, dsp_vector *result);

DSP_END_DECLS

#endif
