/* Chief header of the dsp library: the DSP vector record and every export.
 * Accepted by C (C99 and later) and C++ compilers. */
#ifndef DSP_ZUDIVI_H
#define DSP_ZUDIVI_H

#include "average.h"
#include "binary.h"
#include "circinterp.h"
#include "circlefit.h"
#include "elementwise.h"
#include "fft.h"
#include "fir.h"
#include "generators.h"
#include "netcorr.h"
#include "regression.h"
#include "stats.h"
#include "vecfile.h"
#include "vector.h"
#include "vfp.h"
#include "window.h"

#endif
