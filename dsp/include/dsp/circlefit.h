/* Circle fit through four complex points. */
#ifndef DSP_CIRCLEFIT_H
#define DSP_CIRCLEFIT_H

#include "vector.h"

DSP_BEGIN_DECLS

/* For each point start <= i < end, the centre of the circle through the four
 * complex values P0[i] .. P3[i] (arrays of interleaved re, im) into out[i]:
 * the four are paired into the two most nearly perpendicular chords and
 * their perpendicular bisectors intersected. When those chords are within
 * 10 degrees of parallel (or the angle is undefined, as for coincident
 * points) out[i] = P3[i]. out may be one of the inputs. Nothing happens when
 * start >= end or a pointer is null. */
DSP_API void vfpd_CircleFit(const double *P0, const double *P1, const double *P2, const double *P3,
                            double *out, int start, int end);

DSP_END_DECLS

#endif
