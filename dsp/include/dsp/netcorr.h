/* Network-analyzer error correction: one-port and two-port.
 *
 * Every array holds complex values, interleaved doubles (real, imaginary),
 * one value per frequency point. A call works on the points
 * start <= i < end and touches no element outside them; start >= end reads
 * and writes nothing. Outputs may be the same arrays as inputs (each point
 * is read completely before it is written). A zero or NaN divisor makes that
 * point's outputs NaN; other points are unaffected.
 *
 * These functions may be called from several threads at once on separate
 * arrays: their only shared state, a small matrix cache, never blocks. */
#ifndef DSP_NETCORR_H
#define DSP_NETCORR_H

#include "vector.h"

DSP_BEGIN_DECLS

/* One-port correction: e = measured - directivity,
 * corrected = e / (e * sourceMatch + reflectionTracking).
 * Returns end - start; 0 (nothing written) when an array is null. */
DSP_API int Correct1Port(const double *directivity, const double *sourceMatch,
                         const double *reflectionTracking, const double *measured, double *corrected,
                         int start, int end);

/* Enhanced-response correction of a reflection and a transmission
 * measurement: e = measuredReflection - directivity,
 * v = reflectionTracking + sourceMatch * e,
 * S21 = reflectionTracking * measuredTransmission / (v * transmissionTracking),
 * S11 = e / v, minus loadMatch * S21 * S21 when loadMatchCorrection != 0.
 * correctedReflection and correctedTransmission may be null (not written);
 * loadMatch may be null when loadMatchCorrection is 0. Returns end - start;
 * 0 (nothing written) when a needed input array is null. */
DSP_API int ApplyEnhancedResponse(const double *directivity, const double *sourceMatch,
                                  const double *reflectionTracking, const double *loadMatch,
                                  const double *transmissionTracking, const double *measuredReflection,
                                  const double *measuredTransmission, double *correctedReflection,
                                  double *correctedTransmission, int start, int end,
                                  unsigned char loadMatchCorrection);

/* One-port error terms from three measured standards. On entry standardA,
 * standardB and standardC hold the measured reflections of the standards
 * whose true reflections are knownA, knownB and knownC; on return they hold
 * directivity, source match and reflection tracking. A point whose standards
 * do not determine the terms (singular system) gets NaN terms. Nothing
 * happens when a pointer is null or storage cannot be had. */
DSP_API void Compute1PortTerms(double *standardA, double *standardB, double *standardC, const double *knownA,
                               const double *knownB, const double *knownC, int start, int end);

/* Twelve-term two-port correction. Error terms by the position (row, col) of
 * their S-parameter: tracking t11 forward reflection, t12 reverse
 * transmission, t21 forward transmission, t22 reverse reflection; match m11
 * forward source, m12 reverse load, m21 forward load, m22 reverse source;
 * offset o11 forward directivity, o12 reverse isolation, o21 forward
 * isolation, o22 reverse directivity. s11..s22 are the measured, c11..c22
 * the corrected S-parameters. o12 and o21 may be null (no isolation), each
 * c array may be null (not written); all others are required. A point whose
 * system is singular gets NaN outputs. Returns end - start, or 0 (nothing
 * written) when a required array is null or storage cannot be had. */
DSP_API int Correct2Port(const double *t11, const double *t12, const double *t21, const double *t22,
                         const double *m11, const double *m12, const double *m21, const double *m22,
                         const double *o11, const double *o12, const double *o21, const double *o22,
                         const double *s11, const double *s12, const double *s21, const double *s22,
                         double *c11, double *c12, double *c21, double *c22, int start, int end);

/* Inverts the n x n complex matrix (row-major, n*n values) in place by
 * Gauss-Jordan elimination with row pivoting. Returns 1 on success (n = 0:
 * nothing touched); 0 when the matrix is singular (a pivot modulus below
 * 2.220446049250313e-12), n < 0, the pointer is null or storage cannot be
 * had; the array is then unchanged. */
DSP_API int invert(double *matrix, int n);

/* Product of a (rowsA x colsA) and b (colsA x colsB), both row-major, written
 * column by column: element (i, j) goes to product index j * rowsA + i.
 * Requires colsA <= rowsA. Returns rowsA * colsB, or -1 (nothing written)
 * when colsA * colsA > rowsA * colsA, a dimension is negative, a pointer is
 * null or storage cannot be had. product must not overlap a or b. */
DSP_API int MatrixMult(const double *a, const double *b, double *product, int rowsA, int colsA, int colsB);

DSP_END_DECLS

#endif
