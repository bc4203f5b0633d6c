/* Linear regression. */
#ifndef DSP_REGRESSION_H
#define DSP_REGRESSION_H

#include "vector.h"

DSP_BEGIN_DECLS

DSP_END_DECLS

#endif
