/* Circular interpolation of complex traces. */
#ifndef DSP_CIRCINTERP_H
#define DSP_CIRCINTERP_H

#include "vector.h"

DSP_BEGIN_DECLS

/* Resamples the complex trace values (n points, interleaved re, im) given at
 * the abscissae x (n doubles, strictly increasing or strictly decreasing)
 * onto the m abscissae newX, into out (m complex values). Between two given
 * points the result follows the circle through three neighbouring points,
 * or the straight line when the turn is below 0.05 degree (or n is 2).
 * Abscissae are compared rounded to whole numbers (half rounds down); a new
 * abscissa that rounds onto a given one takes that point's value as is.
 * out must not overlap the inputs.
 * Returns -1 when x is not strictly monotonic, n < 1 or an array is null;
 * -2 when a new abscissa lies outside the range of x; nothing is written
 * then. Otherwise *status (when status is not null) is set to 1 when at
 * least one result was interpolated, 0 when all were exact hits, and the
 * result is 1 when every result was an exact hit, else 0. */
DSP_API int CircularInterpolation(int n, const double *x, const double *values, int m, const double *newX,
                                  double *out, int *status);

DSP_END_DECLS

#endif
