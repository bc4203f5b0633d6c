/* Spectral windows, their normalisations and figures. */
#ifndef DSP_WINDOW_H
#define DSP_WINDOW_H

#include "vector.h"

DSP_BEGIN_DECLS

DSP_END_DECLS

#endif
