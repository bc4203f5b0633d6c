/* Circle fit through four complex points. */
#ifndef DSP_CIRCLEFIT_H
#define DSP_CIRCLEFIT_H

#include "vector.h"

DSP_BEGIN_DECLS

DSP_END_DECLS

#endif
