/* Averaging and correlation. */
#ifndef DSP_AVERAGE_H
#define DSP_AVERAGE_H

#include "vector.h"

DSP_BEGIN_DECLS

DSP_END_DECLS

#endif
