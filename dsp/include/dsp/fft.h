/* FFT and DFT family. */
#ifndef DSP_FFT_H
#define DSP_FFT_H

#include "vector.h"

DSP_BEGIN_DECLS

DSP_END_DECLS

#endif
