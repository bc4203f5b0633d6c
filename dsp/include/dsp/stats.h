/* Statistics of a vector. */
#ifndef DSP_STATS_H
#define DSP_STATS_H

#include "vector.h"

DSP_BEGIN_DECLS

DSP_END_DECLS

#endif
