/* Binary operations: two vectors combined element by element. */
#ifndef DSP_BINARY_H
#define DSP_BINARY_H

#include "vector.h"

DSP_BEGIN_DECLS

DSP_END_DECLS

#endif
