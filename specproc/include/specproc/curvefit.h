/* Polynomial curve fitting: least-squares fit of y(x) by a polynomial about
 * an origin of the library's choice, its evaluation and its coefficients.
 * One fit is kept per process; the calls are not thread-safe.
 * Accepted by C and C++ compilers. */
#ifndef SPECPROC_CURVEFIT_H
#define SPECPROC_CURVEFIT_H

#include <stdint.h>

#include "specproc_api.h"

SPECPROC_BEGIN_DECLS

/* Largest polynomial order performCurveFit accepts. */
#define SPECPROC_CURVEFIT_MAX_ORDER 32

/* Fits y(x) = sum_k c[k] * (x - origin)^k, k = 0 ... order, to n points by
 * least squares (every point weighted 1.0). The data are copied; the caller
 * keeps them. n: points, >= 1. x, y: n finite doubles each (x in any unit,
 * e.g. Hz; values far from 0 are handled by the choice of origin). order:
 * 0 ... SPECPROC_CURVEFIT_MAX_ORDER; the data need at least order + 1
 * distinct abscissae. Returns 0 on success; -1 for invalid arguments, too few
 * distinct abscissae, numerically rank-deficient data, a result that is not
 * finite, or storage that cannot be had. After a failure no fit exists
 * (responseOfCurveFit returns 0.0, coefficientsOfCurveFit writes nothing). */
SPECPROC_API int32_t performCurveFit(int32_t n, const double *x, const double *y, int32_t order);

/* Value of the current fit at x (same unit as the fitted abscissae),
 * evaluated by Horner's scheme in (x - origin). 0.0 when no fit exists. */
SPECPROC_API double responseOfCurveFit(double x);

/* Copies the current fit: *origin receives the origin, coefficients[k] the
 * coefficient of (x - origin)^k for k = 0 ... order (order + 1 doubles, order
 * as given to the last successful performCurveFit). Either pointer may be
 * null to skip it. Returns the order, or -1 (nothing written) when no fit
 * exists. */
SPECPROC_API int32_t coefficientsOfCurveFit(double *origin, double *coefficients);

/* Releases the fit and all its storage; the next performCurveFit builds it
 * anew. Returns 0. */
SPECPROC_API int32_t purgeCurveFitResources(void);

SPECPROC_END_DECLS

#endif
