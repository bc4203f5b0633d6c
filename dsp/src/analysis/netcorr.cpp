// Network-analyzer error correction: one-port, enhanced-response and
// twelve-term two-port models, the three-standard solve, and the exported
// complex matrix inversion and product.
#include "dsp/netcorr.h"

#include <cstdint>
#include <limits>
#include <vector>

#include "analysis/netcorr_matrix.h"
#include "dsp/vfp.h"

using dsp::netcorr::cx;
using dsp::netcorr::divide;
using dsp::netcorr::Matrix;

namespace {

// Corrects measured reflection and transmission readings point by point, solves the one-port error
// terms from three known standards, and exports a general complex inversion and product. Samples
// are interleaved re, im pairs, and start to end is a half-open index range into each per-point
// array. The one-port and enhanced-response corrections work on single complex numbers; the other
// routines build small systems in Matrix handles, which give up their storage when they leave
// scope. In the per-point routines a zero divisor or singular system turns that point into NaN and
// the loop goes on, so the return value alone does not show it.
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

cx load(const double *a, int i) { return {a[2 * i], a[2 * i + 1]}; }
cx load_or_zero(const double *a, int i) { return a != nullptr ? load(a, i) : cx{0.0, 0.0}; }
void store(double *a, int i, cx v) {
    a[2 * i] = v.re;
    a[2 * i + 1] = v.im;
}
void store_if(double *a, int i, cx v) {
    if (a != nullptr) store(a, i, v);
}

// Restores the floating-point status register on every way out.
class SavedFpscr {
public:
    SavedFpscr() : saved_(get_fpscr()) {}
    ~SavedFpscr() { set_fpscr(saved_); }
    // Not copyable: each copy would write the saved status back at its own destruction, possibly
    // in the middle of the guarded work.
    SavedFpscr(const SavedFpscr &) = delete;
    SavedFpscr &operator=(const SavedFpscr &) = delete;

private:
    uint32_t saved_;
};

// Limits the byte size of count elements to half the size_t range. The sign is tested before the
// cast, so the unsigned comparison sees the true count.
bool fits_elements(std::int64_t count) {
    return count >= 0 && static_cast<std::uint64_t>(count) <= SIZE_MAX / sizeof(cx) / 2;
}

}  // namespace

extern "C" {

// Inverts M = D + T*G / (1 - S*G) for G. With D = 0.1, S = 0.2, T = 0.9 and M = 0.6, e is 0.5, the
// divisor is 0.5 * 0.2 + 0.9 = 1.0 and the result is 0.5. Each point is read in full before it is
// stored, so corrected may be the measured array itself. The return value is end - start, which is
// negative for a reversed range although nothing is written.
DSP_API int Correct1Port(const double *directivity, const double *sourceMatch,
                         const double *reflectionTracking, const double *measured, double *corrected,
                         int start, int end) {
    if (directivity == nullptr || sourceMatch == nullptr || reflectionTracking == nullptr ||
        measured == nullptr || corrected == nullptr)
        return 0;
    for (int i = start; i < end; ++i) {
        const cx e = load(measured, i) - load(directivity, i);
        store(corrected, i, divide(e, e * load(sourceMatch, i) + load(reflectionTracking, i)));
    }
    return end - start;
}

DSP_API int ApplyEnhancedResponse(const double *directivity, const double *sourceMatch,
                                  const double *reflectionTracking, const double *loadMatch,
                                  const double *transmissionTracking, const double *measuredReflection,
                                  const double *measuredTransmission, double *correctedReflection,
                                  double *correctedTransmission, int start, int end,
                                  unsigned char loadMatchCorrection) {
    // The two output arrays are left out of this check because store_if skips a null one, so a
    // caller can ask for either result alone. Load match is required only when its correction is
    // switched on.
    if (directivity == nullptr || sourceMatch == nullptr || reflectionTracking == nullptr ||
        transmissionTracking == nullptr || measuredReflection == nullptr || measuredTransmission == nullptr ||
        (loadMatch == nullptr && loadMatchCorrection != 0))
        return 0;
    for (int i = start; i < end; ++i) {
        const cx tracking = load(reflectionTracking, i);
        const cx e = load(measuredReflection, i) - load(directivity, i);
        // v is the divisor of both results, so a zero here makes both NaN. With no directivity or
        // source match and unit tracking, v is 1; readings of 0.3 and 0.5 with load match 0.2 then
        // give s21 = 0.5 and s11 = 0.3 - 0.2 * 0.25 = 0.25.
        const cx v = tracking + load(sourceMatch, i) * e;
        const cx s21 = divide(tracking * load(measuredTransmission, i), v * load(transmissionTracking, i));
        // Read before anything is stored: an output may be the load-match array.
        const cx s11 =
            loadMatchCorrection != 0 ? divide(e, v) - load(loadMatch, i) * s21 * s21 : divide(e, v);
        store_if(correctedTransmission, i, s21);
        store_if(correctedReflection, i, s11);
    }
    return end - start;
}

// The standard arrays serve both ways: on entry they hold the readings of the three standards, on
// return directivity, source match and reflection tracking, in the order Correct1Port takes them.
// The readings are lost, so a second call on the same arrays would solve from the terms.
DSP_API void Compute1PortTerms(double *standardA, double *standardB, double *standardC, const double *knownA,
                               const double *knownB, const double *knownC, int start, int end) {
    if (standardA == nullptr || standardB == nullptr || standardC == nullptr || knownA == nullptr ||
        knownB == nullptr || knownC == nullptr || start >= end)
        return;
    try {
        // Declared before the matrices so that it is destroyed after them, on the normal way out
        // and on an exception alike.
        SavedFpscr fpscr;
        Matrix system = Matrix::obtain(3, 3);
        Matrix column = Matrix::obtain(3, 1);
        Matrix x = Matrix::obtain(3, 1);
        // The handles are not shared, so these pointers stay valid for the whole loop. Cached
        // storage may hold old values, which is harmless here because each point fills the system
        // and column completely before they are read.
        cx *a = system.writable();
        cx *m = column.writable();
        cx *solution = x.writable();
        for (int i = start; i < end; ++i) {
            // Row k: [G, 1, -G*M], from M = e00 + G*(e01e10 - e00e11) + e11*G*M.
            const double *measured[3] = {standardA, standardB, standardC};
            const double *known[3] = {knownA, knownB, knownC};
            for (int k = 0; k < 3; ++k) {
                const cx g = load(known[k], i);
                m[k] = load(measured[k], i);
                a[3 * k] = g;
                a[3 * k + 1] = {1.0, 0.0};
                a[3 * k + 2] = -(g * m[k]);
            }
            // Standards that do not differ enough leave no usable pivot, for example two with the
            // same known value and the same reading, which give equal rows. The partly reduced
            // array needs no repair, as the next point refills it.
            if (!dsp::netcorr::invert_in_place_3(a)) {
                for (double *out : {standardA, standardB, standardC}) store(out, i, {kNaN, kNaN});
                continue;
            }
            dsp::netcorr::multiply_into(a, m, solution, 3, 3, 1);
            // The unknowns are x0 = e01e10 - e00e11, x1 = e00 and x2 = -e11. Hence the sign change
            // for source match, and x0 - x1*x2 adds e00e11 back to leave the tracking e01e10.
            store(standardA, i, solution[1]);
            store(standardB, i, -solution[2]);
            store(standardC, i, solution[0] - solution[1] * solution[2]);
        }
    } catch (...) {
        // Storage for the matrices could not be had; nothing was written.
    }
}

// Computes S = N * inverse(I + N.M), where N is the reading less offset over tracking and the dot
// is an element-by-element product. The arrays are taken in the order 11, 12, 21, 22, which is
// also the row-major order of the 2 x 2 matrices.
DSP_API int Correct2Port(const double *t11, const double *t12, const double *t21, const double *t22,
                         const double *m11, const double *m12, const double *m21, const double *m22,
                         const double *o11, const double *o12, const double *o21, const double *o22,
                         const double *s11, const double *s12, const double *s21, const double *s22,
                         double *c11, double *c12, double *c21, double *c22, int start, int end) {
    const double *tracking[4] = {t11, t12, t21, t22};
    const double *match[4] = {m11, m12, m21, m22};
    const double *offset[4] = {o11, o12, o21, o22};
    const double *measured[4] = {s11, s12, s21, s22};
    double *corrected[4] = {c11, c12, c21, c22};
    for (int k = 0; k < 4; ++k)
        if (tracking[k] == nullptr || match[k] == nullptr || measured[k] == nullptr) return 0;
    // Only the two diagonal offsets are required; the others count as zero when null. Null output
    // arrays are skipped.
    if (o11 == nullptr || o22 == nullptr) return 0;
    if (start >= end) return end - start;
    try {
        Matrix nm = Matrix::obtain(2, 2);
        Matrix dm = Matrix::obtain(2, 2);
        Matrix sm = Matrix::obtain(2, 2);
        cx *n = nm.writable();
        cx *d = dm.writable();
        cx *s = sm.writable();
        for (int i = start; i < end; ++i) {
            for (int k = 0; k < 4; ++k) {
                n[k] = divide(load(measured[k], i) - load_or_zero(offset[k], i), load(tracking[k], i));
                d[k] = n[k] * load(match[k], i);
            }
            d[0].re += 1.0;
            d[3].re += 1.0;
            // d is replaced by its inverse, and the product goes to a third matrix because
            // multiply_into must not write over an operand. With all match terms zero d is the
            // identity and the result is simply n.
            if (dsp::netcorr::invert_in_place_2(d)) {
                dsp::netcorr::multiply_into(n, d, s, 2, 2, 2);
            } else {
                for (int k = 0; k < 4; ++k) s[k] = {kNaN, kNaN};
            }
            for (int k = 0; k < 4; ++k) store_if(corrected[k], i, s[k]);
        }
    } catch (...) {
        return 0;  // storage for the matrices could not be had; nothing written
    }
    return end - start;
}

// Returns 1 on success and 0 on failure. The elimination runs on a copy, so a singular matrix
// leaves the caller's array unchanged. Row or column order makes no difference to the caller,
// since the inverse of a transpose is the transpose of the inverse.
DSP_API int invert(double *matrix, int n) {
    if (n == 0) return 1;
    if (n < 0 || matrix == nullptr) return 0;
    const std::int64_t count = static_cast<std::int64_t>(n) * n;
    if (!fits_elements(count)) return 0;
    try {
        Matrix m = Matrix::fresh(n, n);
        cx *a = m.writable();
        for (std::int64_t k = 0; k < count; ++k) a[k] = {matrix[2 * k], matrix[2 * k + 1]};
        std::vector<int> perm(static_cast<std::size_t>(n));
        if (!dsp::netcorr::invert_in_place(a, n, perm.data())) return 0;
        for (std::int64_t k = 0; k < count; ++k) {
            matrix[2 * k] = a[k].re;
            matrix[2 * k + 1] = a[k].im;
        }
        return 1;
    } catch (...) {
        return 0;
    }
}

// Reads both operands row by row but writes the product column by column. Returns the number of
// complex elements written, or -1. Both operands are copied first, so product may overlap either
// of them.
DSP_API int MatrixMult(const double *a, const double *b, double *product, int rowsA, int colsA, int colsB) {
    if (a == nullptr || b == nullptr || product == nullptr || rowsA < 0 || colsA < 0 || colsB < 0) return -1;
    const std::int64_t size_a = static_cast<std::int64_t>(rowsA) * colsA;
    const std::int64_t size_b = static_cast<std::int64_t>(colsA) * colsB;
    const std::int64_t size_p = static_cast<std::int64_t>(rowsA) * colsB;
    // Refuses a left operand with more columns than rows: for 2 x 3, 9 exceeds 6.
    if (static_cast<std::int64_t>(colsA) * colsA > size_a) return -1;
    // The element count of the product is also the int return value, hence its tighter limit.
    if (!fits_elements(size_a) || !fits_elements(size_b) || size_p > INT32_MAX) return -1;
    try {
        Matrix am = Matrix::fresh(rowsA, colsA);
        Matrix bm = Matrix::fresh(colsA, colsB);
        cx *ae = am.writable();
        cx *be = bm.writable();
        for (std::int64_t k = 0; k < size_a; ++k) ae[k] = {a[2 * k], a[2 * k + 1]};
        for (std::int64_t k = 0; k < size_b; ++k) be[k] = {b[2 * k], b[2 * k + 1]};
        const Matrix p = dsp::netcorr::product(am, bm);
        for (int i = 0; i < rowsA; ++i) {
            for (int j = 0; j < colsB; ++j) {
                // With 3 rows, element (0, 1) lands at index 3, that is at doubles 6 and 7.
                const std::int64_t at = static_cast<std::int64_t>(j) * rowsA + i;
                product[2 * at] = p(i, j).re;
                product[2 * at + 1] = p(i, j).im;
            }
        }
    } catch (...) {
        return -1;
    }
    return static_cast<int>(size_p);
}

}  // extern "C"
