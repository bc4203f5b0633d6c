/* Circular interpolation of complex traces. */
#ifndef DSP_CIRCINTERP_H
#define DSP_CIRCINTERP_H

#include "vector.h"

DSP_BEGIN_DECLS

DSP_END_DECLS

#endif
