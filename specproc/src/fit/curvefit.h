// Weighted polynomial least squares (PolyFit) and the process-wide fit object
// behind the curve-fitting exports (CurveFit).
#pragma once

#include <cstdint>

#include "core/dspvector.h"
#include "core/namedobject.h"

namespace specproc {

// Fits y ≈ sum_k c[k]·(x - origin)^k to weighted points held in its own work
// arrays. The origin is the weighted mean abscissa and the abscissae are
// scaled by a power of two onto [-1, 1], so data far from 0 (frequencies in
// Hz) stay well conditioned; the scaled Vandermonde system is reduced by
// Givens rotations row by row (a QR factorisation that never forms the
// normal equations), so memory does not grow with the point count.
class PolyFit {
public:
    static constexpr std::int32_t kMaxOrder = 32;

    PolyFit(std::int32_t maxOrder, std::int32_t maxPoints);
    virtual ~PolyFit();
    PolyFit(const PolyFit &) = delete;
    PolyFit &operator=(const PolyFit &) = delete;

    // True when the storage for the sizes it was built for was obtained.
    bool usable() const;
    std::int32_t maxOrder() const { return maxOrder_; }
    std::int32_t maxPoints() const { return maxPoints_; }

    // Work arrays of maxPoints() doubles each: abscissae, values, weights.
    double *x() { return x_.data(); }
    double *y() { return y_.data(); }
    double *w() { return w_.data(); }

    // Fits the first n work points. Weights must be finite and >= 0 (0 drops
    // a point); abscissae and values finite. 0 on success; -1 when the sizes
    // exceed the working set, an input is invalid, fewer than order + 1
    // distinct abscissae carry weight, the scaled system is numerically rank
    // deficient, or the result is not finite. A failure leaves no result.
    int solve(std::int32_t n, std::int32_t order);

    bool valid() const { return valid_; }
    double origin() const { return origin_; }
    std::int32_t order() const { return order_; }
    // order() + 1 coefficients of (x - origin)^k.
    const double *coefficients() const { return coef_.data(); }
    // Weighted sum of squared residuals of the last fit.
    double residual() const { return residual_; }

private:
    NamedObject name_;
    std::int32_t maxOrder_;
    std::int32_t maxPoints_;
    DspVector x_, y_, w_;
    DspVector r_;     // (maxOrder + 1)² upper-triangular factor, row-major
    DspVector qty_;   // right-hand side rotated along with r_
    DspVector coef_;  // maxOrder + 1 coefficients
    double origin_ = 0.0;
    double residual_ = 0.0;
    std::int32_t order_ = 0;
    bool valid_ = false;
};

// The fit behind the exports: every point weighted 1.0, the result kept for
// evaluation until the next fit or a purge.
class CurveFit {
public:
    CurveFit(std::int32_t order, std::int32_t points);
    virtual ~CurveFit();
    CurveFit(const CurveFit &) = delete;
    CurveFit &operator=(const CurveFit &) = delete;

    bool usable() const;
    std::int32_t builtOrder() const { return poly_.maxOrder(); }
    std::int32_t builtPoints() const { return poly_.maxPoints(); }

    // 0 on success; -1 (and no fit) otherwise, see performCurveFit.
    int perform(std::int32_t n, const double *x, const double *y, std::int32_t order);
    void invalidate() { valid_ = false; }
    bool hasFit() const { return valid_; }
    double response(double x) const;
    // Writes origin and order + 1 coefficients (either may be null); returns
    // the order, -1 without a fit.
    std::int32_t copyCoefficients(double *origin, double *coefficients) const;

private:
    NamedObject name_;
    PolyFit poly_;
    DspVector coefficients_;
    double origin_ = 0.0;
    std::int32_t order_ = 0;
    bool valid_ = false;
};

namespace curvefit {
// The process-wide fit object, null before the first fit and after a purge.
const CurveFit *current();
// The fit of performCurveFit (every point weighted 1.0; the object only grows,
// so alternating request sizes do not rebuild it): 0, or -1 with no fit left.
std::int32_t perform(std::int32_t n, const double *x, const double *y, std::int32_t order);
// The current fit's value at x; 0.0 without a fit.
double response(double x);
// The current fit's origin and coefficients (either may be null); the order,
// or -1 without a fit.
std::int32_t copyCoefficients(double *origin, double *coefficients);
// Releases the fit and its storage.
void purge();
}  // namespace curvefit

}  // namespace specproc
