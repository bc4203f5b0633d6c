/* Chief header of the dsp library: the DSP vector record and every export.
 * Accepted by C (C99 and later) and C++ compilers. */
#ifndef DSP_ZUDIVI_H
#define DSP_ZUDIVI_H

#include "vector.h"
#include "vecfile.h"
#include "fft.h"
#include "window.h"
#include "elementwise.h"
#include "binary.h"
#include "generators.h"
#include "fir.h"
#include "average.h"
#include "stats.h"
#include "regression.h"
#include "netcorr.h"
#include "circinterp.h"
#include "vfp.h"
#include "circlefit.h"

#endif
