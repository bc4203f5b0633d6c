/* Fast vector primitives on plain arrays for the display path.
 *
 * Complex arrays are interleaved doubles (real, imaginary), 16 bytes a
 * point. Ranges are half-open, start <= i < end. None of these keeps state
 * or allocates. A null array makes a function do nothing (searches and
 * smoothing then return -1). */
#ifndef DSP_VFP_H
#define DSP_VFP_H

#include "vector.h"

DSP_BEGIN_DECLS

/* values[i] *= factor for 0 <= i < count (count <= 0: nothing). In place. */
DSP_API void vfpsbMul1(float factor, float *values, int count);
/* Same results as vfpsbMul1, worked in blocks of 16. */
DSP_API void vfpsbMul2(float factor, float *values, int count);
/* values[i] *= factor for 0 <= i < count. In place. */
DSP_API void vfpdbMul1(double factor, double *values, int count);
/* Same results as vfpdbMul1, worked in blocks of 8. */
DSP_API void vfpdbMul2(double factor, double *values, int count);

/* Maps src[0..count) onto screen integers in single precision:
 * dst[i] = trunc((outHi - outLo) / (hi - lo) * (src[i] - lo) + outLo).
 * Values beyond the int range saturate and NaN gives 0 (as the ARM
 * conversion does). src and dst must not overlap. */
DSP_API void vfpsb_ScaleToInt(const float *src, int count, float lo, float hi, int *dst, int outLo,
                              int outHi);
/* Same results as vfpsb_ScaleToInt, worked in blocks of 16. */
DSP_API void vfpsb_ScaleToInt2(const float *src, int count, float lo, float hi, int *dst, int outLo,
                               int outHi);
/* vfpsb_ScaleToInt in double precision. */
DSP_API void vfpdb_ScaleToInt(const double *src, int count, double lo, double hi, int *dst, int outLo,
                              int outHi);
/* Same results as vfpdb_ScaleToInt, worked in blocks of 8. */
DSP_API void vfpdb_ScaleToInt2(const double *src, int count, double lo, double hi, int *dst, int outLo,
                               int outHi);
/* dst[i] = (outHi - outLo) / (hi - lo) * (src[i] - lo) + outLo for
 * 0 <= i < count. In place allowed (dst == src). */
DSP_API void vfpdb_ScaleToFP(const double *src, int count, double lo, double hi, double *dst, double outLo,
                             double outHi);

/* Index of the first largest value in [start, end); start when
 * end <= start + 1 (nothing read then); -1 for a null array. */
DSP_API int vfpd_FindMax(const double *values, int start, int end);
/* Index of the first smallest value in [start, end); as vfpd_FindMax. */
DSP_API int vfpd_FindMin(const double *values, int start, int end);
/* vfpd_FindMax over [start, end) without the indices skipFrom <= i < skipTo;
 * -1 when no index remains or the array is null. */
DSP_API int vfpd_FindMax2(const double *values, int start, int end, int skipFrom, int skipTo);
/* vfpd_FindMin over [start, end) without the indices skipFrom <= i < skipTo;
 * -1 when no index remains or the array is null. */
DSP_API int vfpd_FindMin2(const double *values, int start, int end, int skipFrom, int skipTo);
/* Both searches in one pass, first index of each on ties; both are start
 * when end <= start + 1. Returns 1, or 0 (nothing written) when end < start
 * or a pointer is null. */
DSP_API int vfpd_FindMinMax(const double *values, int start, int end, int *maxIndex, int *minIndex);

/* Linear axis: values[0] = first, values[count-1] = last, and
 * first + (last - first) / (count - 1) * i between. */
DSP_API void vfpd_ExpandLinear(double *values, int count, double first, double last);
/* Logarithmic axis from first to last (both > 0, else nothing is written):
 * 10^(log10(first) + (log10(last) - log10(first)) / (count - 1) * i), with
 * the ends written exactly. */
DSP_API void vfpd_ExpandLog(double *values, int count, double first, double last);

/* Display quantity of each complex point of [start, end) into out[i]:
 * format 0 log magnitude 10*log10(re^2+im^2) dB, 1 linear magnitude,
 * 2 phase in degrees, 3 unwrapped phase in degrees (continuing out[] before
 * start as vfpd_UnwrapPhase does), 4 standing-wave ratio (1e6 for
 * |z| > 0.999998), 5 return loss -10*log10(re^2+im^2) dB. Zero gives
 * IEEE -inf/+inf dB. Other formats write nothing. data holds 2*end doubles,
 * out end doubles. */
DSP_API void vfpd_FormatBuffer(int format, const double *data, double *out, int start, int end);

/* Unwrapped phase of the complex points of [start, end) into out[i],
 * radians when degrees is null, degrees otherwise (only the pointer's
 * nullness is used). With start >= 2 the turn count continues from
 * out[start-1] and out[0] of an earlier call on the same output. */
DSP_API void vfpd_UnwrapPhase(const double *data, int start, int end, double *out, const void *degrees);

/* Moving average with an odd aperture (>= 3) over values[0..total); the
 * window of point i is i-half..i+half with half = min(i, total-1-i,
 * aperture/2). Points start, start+1, ... are written until a window would
 * reach past end-1. phase != 0: values are phases in radians, unwrapped
 * inside each window and the mean brought into -pi..pi. out must not
 * overlap values. Returns the number of points written (0 for
 * start == end), -1 for bad arguments (start < 0, end > total, end <= start,
 * even aperture or aperture < 3, null array). */
DSP_API int vfpd_Smooth(const double *values, double *out, int total, int start, int end, int aperture,
                        int phase);
/* Complex moving average: windows as vfpd_Smooth; out[i] = M*(cos A, sin A)
 * with M the mean magnitude and A the mean (not unwrapped) argument of the
 * window. data and out hold 2*total doubles and must not overlap. Returns
 * as vfpd_Smooth. */
DSP_API int vfpd_SmoothCpx(const double *data, double *out, int total, int start, int end, int aperture);

/* Floating-point status and control register (FPSCR). On 32-bit ARM with
 * VFP these read and write the real register of the calling thread;
 * elsewhere a per-thread emulated word with the same bits (initially 0). */

/* Returns the FPSCR value. */
DSP_API uint32_t get_fpscr(void);
/* Writes value to FPSCR; returns the value before the write. */
DSP_API uint32_t set_fpscr(uint32_t value);
/* Sets (on != 0) or clears the flush-to-zero and default-NaN bits
 * 0x03000000 (RunFast mode); returns the new FPSCR value. */
DSP_API uint32_t set_runfast(int on);
/* Returns b | 0x38 (a is unused); a check that the primitives are callable. */
DSP_API int testASM(int a, int b);

DSP_END_DECLS

#endif
