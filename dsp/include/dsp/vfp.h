/* Fast vector primitives on plain arrays for the display path. */
#ifndef DSP_VFP_H
#define DSP_VFP_H

#include "vector.h"

DSP_BEGIN_DECLS

DSP_END_DECLS

#endif
