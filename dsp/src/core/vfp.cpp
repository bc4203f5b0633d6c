// Plain-array kernels of the display path: scaling to screen units,
// extreme searches, axes, display formats, phase unwrapping and smoothing.
#include "dsp/vfp.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdint>

namespace {

constexpr double kPi = 3.14159265358979323846;
constexpr double kTwoPi = 2.0 * kPi;
// Shared by the argument format and the unwrapping, which both turn radians into degrees by
// multiplying.
constexpr double kDegPerRad = 57.29577951307855;

// Float-to-int conversion as the ARM VFP does it: toward zero, saturating,
// NaN to 0 (a plain cast is undefined out of range).
template <class F>
int saturating_int(F v) {
    // Must come first: NaN fails both range tests below and would reach the cast.
    if (!(v == v)) return 0;
    // 2^31 is exact in float as well as double, whereas INT_MAX is not exact in float. Anything
    // below it truncates safely, so 2.7 gives 2 and -2.7 gives -2.
    if (v >= static_cast<F>(2147483648.0)) return INT_MAX;
    if (v <= static_cast<F>(-2147483648.0)) return INT_MIN;
    return static_cast<int>(v);
}

// Takes absolute indices, so a run can be split into blocks without shifting either pointer. With
// lo 0, hi 10 and output 100 to 300, scale is 20 and a sample of 2.5 gives 150. Samples outside
// lo..hi are extrapolated, not clipped; only the int range limits them.
template <class F>
void scale_to_int(const F *src, int begin, int end, F lo, F scale, F offset, int *dst) {
    for (int i = begin; i < end; ++i) dst[i] = saturating_int<F>(scale * (src[i] - lo) + offset);
}

template <class F>
void multiply(F factor, F *values, int begin, int end) {
    for (int i = begin; i < end; ++i) values[i] *= factor;
}

// The block variants: the first count mod B elements one at a time, then
// whole blocks of B. Each element gets exactly the plain variant's operations.
template <int B, class Kernel>
void in_blocks(int count, Kernel kernel) {
    // After the head the remaining length is a multiple of B, so i + B never passes count. For 37
    // elements and B = 16 the calls are 0..5, 5..21 and 21..37. The head call is empty when count
    // divides evenly.
    const int head = count % B;
    kernel(0, head);
    for (int i = head; i < count; i += B) kernel(i, i + B);
}

// Index of the best value in [start, end), ignoring [skipFrom, skipTo). The comparison is strict,
// so the first of equal values wins. A later NaN is never chosen, but a NaN at start stays the
// candidate because every comparison with it is false. An empty or one-element range returns start
// without reading the array.
template <class Better>
int search(const double *values, int start, int end, int skipFrom, int skipTo, Better better) {
    int best = start;
    if (end <= start + 1) return best;
    double candidate = values[start];
    for (int i = start + 1; i < end; ++i) {
        if (i >= skipFrom && i < skipTo) continue;
        if (better(values[i], candidate)) {
            candidate = values[i];
            best = i;
        }
    }
    return best;
}

// The search takes its first candidate without a skip test, so a start inside the gap is moved to
// skipTo beforehand. Start 2 with gap 0..4 begins at 4. Returns -1 when that leaves nothing to
// search.
template <class Better>
int search_skipping(const double *values, int start, int end, int skipFrom, int skipTo, Better better) {
    if (values == nullptr) return -1;
    int first = start;
    if (first >= skipFrom && first < skipTo) first = skipTo;
    if (first >= end) return -1;
    return search(values, first, end, skipFrom, skipTo, better);
}

bool smaller(double a, double b) { return a < b; }
bool larger(double a, double b) { return a > b; }

// Validates a smoothing call; returns 1 to go on, else the result to return.
int smoothing_args(const void *in, const void *out, int total, int start, int end, int aperture,
                   int *result) {
    // Tested before everything else: an empty range yields 0 even with null pointers or an invalid
    // aperture.
    if (start == end) {
        *result = 0;
        return 0;
    }
    const int last = end - 1;
    // The aperture must be odd so that a window has a centre sample with equal arms on both sides.
    if (start < 0 || end <= 0 || last < start || aperture < 3 || aperture % 2 == 0 || end > total ||
        in == nullptr || out == nullptr) {
        *result = -1;
        return 0;
    }
    return 1;
}

// Walks the smoothing windows of [start, end): visit(i, half, same_width).
// Returns the number of windows visited.
template <class Visit>
int smoothing_windows(int total, int start, int end, int aperture, Visit visit) {
    // The half width shrinks near the ends of the whole array, not near start and end, so a window
    // may read samples before start. For total 10 and aperture 5 the halves run 0, 1, 2, ..., 2,
    // 1, 0.
    const int last = end - 1;
    // No real half width is -1, so the first visit reports a changed width and the visitor builds
    // its sums afresh.
    int previous_half = -1;
    int written = 0;
    for (int i = start; i <= last; ++i) {
        const int half = std::min({i, total - 1 - i, aperture / 2});
        // Windows may not read past last. Since i + half never decreases as i grows, stopping here
        // loses no later window, and visits stay consecutive, which the sliding sums rely on. With
        // total 10, aperture 5 and end 6, index 4 would need sample 6, so 4 windows are visited.
        if (i + half > last) break;
        visit(i, half, half == previous_half);
        previous_half = half;
        ++written;
    }
    return written;
}

// Brings an angle into -pi..pi by whole turns.
double into_half_turns(double a) {
    // For 3*pi/2 the quotient is 1.25, so one turn is removed and -pi/2 remains. Angles already in
    // range, both limits included, are left exactly as they are.
    if (a > kPi || a < -kPi) a -= kTwoPi * std::floor((a + kPi) / kTwoPi);
    return a;
}

}  // namespace

extern "C" {

DSP_API void vfpsbMul1(float factor, float *values, int count) {
    if (values == nullptr || count <= 0) return;
    multiply(factor, values, 0, count);
}

DSP_API void vfpsbMul2(float factor, float *values, int count) {
    if (values == nullptr || count <= 0) return;
    in_blocks<16>(count, [&](int b, int e) { multiply(factor, values, b, e); });
}

DSP_API void vfpdbMul1(double factor, double *values, int count) {
    if (values == nullptr || count <= 0) return;
    multiply(factor, values, 0, count);
}

DSP_API void vfpdbMul2(double factor, double *values, int count) {
    if (values == nullptr || count <= 0) return;
    in_blocks<8>(count, [&](int b, int e) { multiply(factor, values, b, e); });
}

DSP_API void vfpsb_ScaleToInt(const float *src, int count, float lo, float hi, int *dst, int outLo,
                              int outHi) {
    if (src == nullptr || dst == nullptr || count <= 0) return;
    // The span is taken in 64 bits because outHi - outLo can overflow an int. An outHi below outLo
    // gives a negative scale, which flips the axis.
    const float scale = static_cast<float>(static_cast<std::int64_t>(outHi) - outLo) / (hi - lo);
    scale_to_int(src, 0, count, lo, scale, static_cast<float>(outLo), dst);
}

DSP_API void vfpsb_ScaleToInt2(const float *src, int count, float lo, float hi, int *dst, int outLo,
                               int outHi) {
    if (src == nullptr || dst == nullptr || count <= 0) return;
    const float scale = static_cast<float>(static_cast<std::int64_t>(outHi) - outLo) / (hi - lo);
    const float offset = static_cast<float>(outLo);
    in_blocks<16>(count, [&](int b, int e) { scale_to_int(src, b, e, lo, scale, offset, dst); });
}

DSP_API void vfpdb_ScaleToInt(const double *src, int count, double lo, double hi, int *dst, int outLo,
                              int outHi) {
    if (src == nullptr || dst == nullptr || count <= 0) return;
    const double scale = static_cast<double>(static_cast<std::int64_t>(outHi) - outLo) / (hi - lo);
    scale_to_int(src, 0, count, lo, scale, static_cast<double>(outLo), dst);
}

DSP_API void vfpdb_ScaleToInt2(const double *src, int count, double lo, double hi, int *dst, int outLo,
                               int outHi) {
    if (src == nullptr || dst == nullptr || count <= 0) return;
    const double scale = static_cast<double>(static_cast<std::int64_t>(outHi) - outLo) / (hi - lo);
    const double offset = static_cast<double>(outLo);
    in_blocks<8>(count, [&](int b, int e) { scale_to_int(src, b, e, lo, scale, offset, dst); });
}

// Unlike the integer versions, the result is neither rounded nor saturated.
DSP_API void vfpdb_ScaleToFP(const double *src, int count, double lo, double hi, double *dst, double outLo,
                             double outHi) {
    if (src == nullptr || dst == nullptr || count <= 0) return;
    const double scale = (outHi - outLo) / (hi - lo);
    for (int i = 0; i < count; ++i) dst[i] = scale * (src[i] - lo) + outLo;
}

// The gap 0..0 is empty, so nothing is skipped. An empty range returns start, not -1 as the
// variants with a gap do.
DSP_API int vfpd_FindMax(const double *values, int start, int end) {
    if (values == nullptr) return -1;
    return search(values, start, end, 0, 0, larger);
}

DSP_API int vfpd_FindMin(const double *values, int start, int end) {
    if (values == nullptr) return -1;
    return search(values, start, end, 0, 0, smaller);
}

DSP_API int vfpd_FindMax2(const double *values, int start, int end, int skipFrom, int skipTo) {
    return search_skipping(values, start, end, skipFrom, skipTo, larger);
}

DSP_API int vfpd_FindMin2(const double *values, int start, int end, int skipFrom, int skipTo) {
    return search_skipping(values, start, end, skipFrom, skipTo, smaller);
}

// Returns 1 when both indices are stored, or 0 with the outputs untouched. An empty range stores
// start in both. Ties keep the first index.
DSP_API int vfpd_FindMinMax(const double *values, int start, int end, int *maxIndex, int *minIndex) {
    if (values == nullptr || maxIndex == nullptr || minIndex == nullptr || end < start) return 0;
    int hi = start;
    int lo = start;
    if (end > start + 1) {
        double maximum = values[start];
        double minimum = maximum;
        for (int i = start + 1; i < end; ++i) {
            const double v = values[i];
            // One value cannot be both a new minimum and a new maximum, since minimum never
            // exceeds maximum, so the else branch misses nothing.
            if (v < minimum) {
                minimum = v;
                lo = i;
            } else if (v > maximum) {
                maximum = v;
                hi = i;
            }
        }
    }
    *maxIndex = hi;
    *minIndex = lo;
    return 1;
}

DSP_API void vfpd_ExpandLinear(double *values, int count, double first, double last) {
    if (values == nullptr || count < 1) return;
    values[0] = first;
    if (count < 2) return;
    const double step = (last - first) / (count - 1);
    for (int i = 1; i < count - 1; ++i) values[i] = first + step * i;
    // Stored directly so that the end point is exact, free of the rounding in step * i.
    values[count - 1] = last;
}

DSP_API void vfpd_ExpandLog(double *values, int count, double first, double last) {
    // The negated tests also reject NaN; the buffer is then left unchanged.
    if (values == nullptr || count < 1 || !(first > 0.0) || !(last > 0.0)) return;
    values[0] = first;
    if (count < 2) return;
    const double base = std::log10(first);
    // Equal steps in the exponent: 1 to 1000 over 4 points has step 1 and gives 1, 10, 100, 1000.
    const double step = (std::log10(last) - base) / (count - 1);
    for (int i = 1; i < count - 1; ++i) values[i] = std::pow(10.0, base + step * i);
    values[count - 1] = last;
}

// Reads interleaved re, im pairs and writes one value per point at the same index i. An unknown
// format leaves out untouched.
DSP_API void vfpd_FormatBuffer(int format, const double *data, double *out, int start, int end) {
    if (data == nullptr || out == nullptr || start < 0 || start >= end) return;
    if (format == 3) {
        // Only the pointer being non-null selects degrees; the value behind it is never read.
        static const int degrees_flag = 1;
        vfpd_UnwrapPhase(data, start, end, out, &degrees_flag);
        return;
    }
    for (int i = start; i < end; ++i) {
        const double re = data[2 * i];
        const double im = data[2 * i + 1];
        const double power = re * re + im * im;
        switch (format) {
            case 0:
                // Ten times the log of the power equals twenty times the log of the magnitude:
                // magnitude 0.1 gives -20, and +20 in format 5. Zero power gives an infinity.
                out[i] = 10.0 * std::log10(power);
                break;
            case 1:
                out[i] = std::sqrt(power);
                break;
            case 2:
                out[i] = std::atan2(im, re) * kDegPerRad;
                break;
            case 4: {
                const double rho = std::sqrt(power);
                // The cap avoids the pole at rho = 1 and the negative ratios beyond it. A rho of
                // 0.5 gives 3; just under the threshold the ratio is about 999999, so the curve
                // meets the cap almost smoothly.
                out[i] = rho > 0.999998 ? 1e6 : (1.0 + rho) / (1.0 - rho);
                break;
            }
            case 5:
                out[i] = -10.0 * std::log10(power);
                break;
            default:
                return;
        }
    }
}

// Can continue an earlier call: with start above 0, out[start - 1] must already hold the preceding
// result in the same unit, and from start 2 on out[0] is read too.
DSP_API void vfpd_UnwrapPhase(const double *data, int start, int end, double *out, const void *degrees) {
    if (data == nullptr || out == nullptr || start < 0 || start >= end) return;
    const double s = degrees != nullptr ? kDegPerRad : 1.0;
    const double turn = kTwoPi * s;
    const double half_turn = kPi * s;
    double n = 0.0;
    if (start >= 2) {
        // Recovers the whole turns accumulated so far from the earlier output. Truncation can come
        // out one short: out[0] = 170 and a previous 190 degrees give 0, and the step test below
        // then adds the missing turn.
        n = std::trunc((out[start - 1] - out[0]) / turn);
        // A NaN or infinity in the earlier output would otherwise spread to every new point.
        if (!std::isfinite(n)) n = 0.0;
    }
    for (int i = start; i < end; ++i) {
        out[i] = (std::atan2(data[2 * i + 1], data[2 * i]) + kTwoPi * n) * s;
        if (i >= 1) {
            // A jump of more than half a turn is taken as a wrap. After 170, a raw -170 steps by
            // -340, so it becomes 190, and n carries the turn to the following points.
            const double step = out[i] - out[i - 1];
            if (step < -half_turn) {
                out[i] += turn;
                n += 1.0;
            } else if (step > half_turn) {
                out[i] -= turn;
                n -= 1.0;
            }
        }
    }
}

// Returns the number of points written from start on, 0 for an empty range or -1 for bad
// arguments; the rest of out is untouched. The input must not overlap out, because later windows
// reread samples behind the current point.
DSP_API int vfpd_Smooth(const double *values, double *out, int total, int start, int end, int aperture,
                        int phase) {
    int result = 0;
    if (!smoothing_args(values, out, total, start, end, aperture, &result)) return result;
    double sum = 0.0;
    return smoothing_windows(total, start, end, aperture, [&](int i, int half, bool same_width) {
        const int width = 2 * half + 1;
        if (phase != 0) {
            int turns = 0;
            double unwrapped = 0.0;
            // Phase in radians is unwrapped anew within each window. For 3, -3, -3 the last two
            // become 3.283, the mean is 3.189 and it folds back to -3.094, where a plain mean
            // would give -1.
            for (int k = i - half; k <= i + half; ++k) {
                // Sample 0 has no predecessor. Elsewhere the first step looks one sample before
                // the window; a turn found there shifts the whole mean by 2*pi, which the final
                // folding removes.
                if (k > 0) {
                    const double step = values[k] - values[k - 1];
                    if (step < -kPi) {
                        ++turns;
                    } else if (step > kPi) {
                        --turns;
                    }
                }
                unwrapped += values[k] + kTwoPi * turns;
            }
            out[i] = into_half_turns(unwrapped / width);
            return;
        }
        if (same_width) {
            // The previous window was centred on i - 1 with the same half width, so moving it
            // drops one sample on the left and gains one on the right.
            sum -= values[i - 1 - half];
            sum += values[i + half];
        } else {
            sum = 0.0;
            for (int k = i - half; k <= i + half; ++k) sum += values[k];
        }
        out[i] = sum / width;
    });
}

// Averages magnitude and argument separately, so rotation does not shrink the result: 1, j, -1
// average to j, while averaging the parts would give j/3. Arguments enter as atan2 returns them,
// without the unwrapping of vfpd_Smooth. As there, input and output must not overlap.
DSP_API int vfpd_SmoothCpx(const double *data, double *out, int total, int start, int end, int aperture) {
    int result = 0;
    if (!smoothing_args(data, out, total, start, end, aperture, &result)) return result;
    double magnitudes = 0.0;
    double arguments = 0.0;
    auto magnitude = [data](int k) { return std::hypot(data[2 * k], data[2 * k + 1]); };
    auto argument = [data](int k) { return std::atan2(data[2 * k + 1], data[2 * k]); };
    return smoothing_windows(total, start, end, aperture, [&](int i, int half, bool same_width) {
        if (same_width) {
            const int left = i - 1 - half;
            const int entered = i + half;
            magnitudes -= magnitude(left);
            magnitudes += magnitude(entered);
            arguments -= argument(left);
            arguments += argument(entered);
        } else {
            magnitudes = 0.0;
            arguments = 0.0;
            for (int k = i - half; k <= i + half; ++k) {
                magnitudes += magnitude(k);
                arguments += argument(k);
            }
        }
        const int width = 2 * half + 1;
        const double m = magnitudes / width;
        const double a = arguments / width;
        out[2 * i] = m * std::cos(a);
        out[2 * i + 1] = m * std::sin(a);
    });
}

}  // extern "C"
