/* Element-wise operations: the dspi_ family rewrites one vector in place,
 * sample by sample or by rearranging samples; dspu_ members write a second
 * vector. All return 0 on success, -1 on failure. */
#ifndef DSP_ELEMENTWISE_H
#define DSP_ELEMENTWISE_H

#include "vector.h"

DSP_BEGIN_DECLS

/* Turns a real vector complex in place, each x becoming (x, 0); a complex
 * vector is left unchanged. Storage grows with dsp_realloc. */
DSP_API int dspi_rtoc(dsp_vector *v);

DSP_END_DECLS

#endif
