/* Linear regression: straight-line fits of y on x and x on y over the points
 * of a vector. For a real vector point k is (k * spacing, value k), spacing
 * being delta, or 1 when delta is 0; for a complex vector point k is
 * (real part, imaginary part) of sample k. Sums are formed in blocks of 2048
 * points about a shift, differences clamped to +-DSP_HUGE. The input is read
 * completely before the output is written, so in and out may be the same
 * vector. */
#ifndef DSP_REGRESSION_H
#define DSP_REGRESSION_H

#include "vector.h"

/* Indices of the record written by dsps_lin_regres2. Indices 7 to 13 repeat
 * 0 to 6 for the fit of x on y (roles of x and y exchanged). */
#define DSP_REGRES_SLOPE 0          /* b = cov / var x; DSP_HUGE when var x is 0 */
#define DSP_REGRES_INTERCEPT 1      /* mean y - b * mean x; DSP_HUGE when var x is 0 */
#define DSP_REGRES_RESID_VAR 2      /* (1 - r^2) var y n / (n - 2); 0 for n < 3 */
#define DSP_REGRES_SLOPE_VAR 3      /* (1 - r^2) var y / (n var x) * n / (n - 2); DSP_HUGE when undefined */
#define DSP_REGRES_INTERCEPT_VAR 4  /* index 3 * mean of x^2 */
#define DSP_REGRES_SLOPE_INT_COV 5  /* -index 3 * mean x */
#define DSP_REGRES_SLOPE_INT_CORR 6 /* -mean x / sqrt(mean of x^2), within -1 ... 1 */
#define DSP_REGRES_XY_OFFSET 7      /* add to indices 0-6 for x on y */
#define DSP_REGRES_MEAN_X 14
#define DSP_REGRES_MEAN_Y 15
#define DSP_REGRES_VAR_X 16 /* sample variance var x * n / (n - 1) */
#define DSP_REGRES_VAR_Y 17
#define DSP_REGRES_COV 18 /* sample covariance cov * n / (n - 1) */
#define DSP_REGRES_R 19   /* correlation coefficient, within -1 ... 1, 0 when a variance is 0 */
#define DSP_REGRES_COUNT 20

DSP_BEGIN_DECLS

/* Fits y on x: out becomes a real vector of 2 points, slope and intercept
 * (both DSP_HUGE when all x are equal). Fewer than 2 points give slope 0 and
 * the mean of y as intercept. Returns 0, or -1 for a null vector or when out
 * cannot be sized. */
DSP_API int dsps_lin_regres(const dsp_vector *in, dsp_vector *out);

/* The whole fit: out becomes a real vector of DSP_REGRES_COUNT (20) points in
 * the order of the DSP_REGRES_ indices (population moments divided by n, a
 * negative variance from rounding counted as 0). Fewer than 2 points give all
 * 0 except the means (indices 14, 15) and the intercepts (1: mean y, 8: mean
 * x). Returns 0, or -1 for a null vector or when out cannot be sized. */
DSP_API int dsps_lin_regres2(const dsp_vector *in, dsp_vector *out);

DSP_END_DECLS

#endif
