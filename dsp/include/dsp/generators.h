/* Generators: vectors filled with computed or random contents.
 *
 * The caller sets points, complex and delta; the generator sizes the storage
 * (dsp_alloc) and writes every sample. Sample n lies at time n * delta.
 * Sinusoids advance by a complex rotation that restarts from exactly
 * computed values every 256 samples. All return 0 or -1 (null vector,
 * negative points, storage that cannot be sized).
 *
 * The random source is process-wide and unlocked: it is seeded once from the
 * millisecond tick count and then draws 15-bit values from the system rand;
 * sequences repeat only within one run.
 */
#ifndef DSP_GENERATORS_H
#define DSP_GENERATORS_H

#include "vector.h"

DSP_BEGIN_DECLS

/* cos(2 pi f delta n + phase), f in cycles per unit of delta, phase in
 * radians; a complex vector gets imaginary parts 0. */
DSP_API int dspc_cos(dsp_vector *v, double f, double phase);

/* Complex vector: cos + j sin of 2 pi f delta n + phase. A real vector is
 * filled by dspc_cos. */
DSP_API int dspc_cexp(dsp_vector *v, double f, double phase);

/* start + n * (delta * slope), accumulated by repeated addition; a complex
 * vector gets imaginary parts 0. */
DSP_API int dspc_line(dsp_vector *v, double slope, double start);

/* Random noise. type 0: uniform in [-1, 1) (complex: uniform in the unit
 * disc); 1: standard normal (polar method for real data, Box-Muller per part
 * for complex data); 2: exponential with mean 1; 3: Laplace (exponential with
 * a random sign). Types 2 and 3 are real only; complex data or another type
 * gives -1 with the vector unchanged. */
DSP_API int dspc_rand(dsp_vector *v, int type);

/* Adds amplitude * cos(2 pi f delta n + phase) to every sample (the real part
 * of complex data); for complex data with flags bit 0 also amplitude * sin to
 * the imaginary part. The vector keeps its shape. */
DSP_API int dspi_addcos(dsp_vector *v, int flags, double f, double amplitude, double phase);

DSP_END_DECLS

#endif
