/* FIR filter design, filtering and decimation. */
#ifndef DSP_FIR_H
#define DSP_FIR_H

#include "vector.h"

DSP_BEGIN_DECLS

DSP_END_DECLS

#endif
