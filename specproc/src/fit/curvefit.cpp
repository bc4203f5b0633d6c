// The process-wide curve fit behind the curve-fitting exports.
#include "fit/curvefit.h"

#include <algorithm>
#include <new>

namespace specproc {

// Keeps one polynomial fit alive between calls. The free functions own a single heap object, pass
// each request to its solver and later evaluate the stored result. A request copies the caller's
// points into the solver's work arrays, solves, copies coefficients, origin and order out, and
// marks the fit valid last. After a failed request there is no fit: response gives 0.0 and
// copyCoefficients gives -1.
CurveFit::CurveFit(std::int32_t order, std::int32_t points)
    : name_("CurveFit", 0), poly_(order, points), coefficients_(poly_.maxOrder() + 1, false) {
    (void)coefficients_.setTag("CurveFit Coef");
}

CurveFit::~CurveFit() = default;

// The coefficient vector is resized to each fit's order, so its capacity counts.
bool CurveFit::usable() const { return poly_.usable() && coefficients_.allocated() >= poly_.maxOrder() + 1; }

int CurveFit::perform(std::int32_t n, const double *x, const double *y, std::int32_t order) {
    // Cleared before the checks, so a rejected request cannot leave the previous fit answering.
    valid_ = false;
    if (!usable() || x == nullptr || y == nullptr || n < 1 || n > poly_.maxPoints() || order < 0 ||
        order > poly_.maxOrder()) {
        return -1;
    }
    std::copy(x, x + n, poly_.x());
    std::copy(y, y + n, poly_.y());
    std::fill(poly_.w(), poly_.w() + n, 1.0);
    if (poly_.solve(n, order) != 0) {
        name_.tracef(tracing::kSettings, "no order %d fit of %d points", order, n);
        return -1;
    }
    coefficients_.resize(order + 1);
    std::copy(poly_.coefficients(), poly_.coefficients() + order + 1, coefficients_.data());
    origin_ = poly_.origin();
    order_ = order;
    valid_ = true;
    return 0;
}

double CurveFit::response(double x) const {
    if (!valid_) return 0.0;
    const double *c = coefficients_.data();
    const double d = x - origin_;
    // Horner's scheme in powers of x - origin. With coefficients 1, 2, 3, origin 10 and x = 12, d
    // is 2 and the sum runs 3, 8, 17.
    double sum = c[order_];
    for (std::int32_t k = order_ - 1; k >= 0; --k) sum = sum * d + c[k];
    return sum;
}

std::int32_t CurveFit::copyCoefficients(double *origin, double *coefficients) const {
    if (!valid_) return -1;
    if (origin != nullptr) *origin = origin_;
    if (coefficients != nullptr)
        std::copy(coefficients_.data(), coefficients_.data() + order_ + 1, coefficients);
    return order_;
}

namespace {
CurveFit *g_fit = nullptr;

void releaseFit() {
    delete g_fit;
    g_fit = nullptr;
}
}  // namespace

const CurveFit *curvefit::current() { return g_fit; }

std::int32_t curvefit::perform(std::int32_t n, const double *x, const double *y, std::int32_t order) {
    try {
        if (n < 1 || x == nullptr || y == nullptr || order < 0 || order > PolyFit::kMaxOrder) {
            // Only the result is dropped; the storage stays for the next request.
            if (g_fit != nullptr) g_fit->invalidate();
            return -1;
        }
        // The object only grows, so alternating request sizes do not rebuild it.
        std::int32_t wantOrder = order, wantPoints = n;
        if (g_fit != nullptr && (g_fit->builtOrder() < order || g_fit->builtPoints() < n)) {
            // Each size keeps its larger value: built for order 2 and 100 points, a request for
            // order 5 and 50 points rebuilds for order 5 and 100 points.
            wantOrder = std::max(wantOrder, g_fit->builtOrder());
            wantPoints = std::max(wantPoints, g_fit->builtPoints());
            releaseFit();
        }
        if (g_fit == nullptr) {
            g_fit = new CurveFit(wantOrder, wantPoints);
            // An object short of storage is removed, so the next request tries the allocation
            // afresh.
            if (!g_fit->usable()) {
                releaseFit();
                return -1;
            }
        }
        return g_fit->perform(n, x, y, order);
    } catch (...) {
        // Only a failed allocation of the fit object itself can land here.
        releaseFit();
        return -1;
    }
}

double curvefit::response(double x) { return g_fit != nullptr ? g_fit->response(x) : 0.0; }

std::int32_t curvefit::copyCoefficients(double *origin, double *coefficients) {
    return g_fit != nullptr ? g_fit->copyCoefficients(origin, coefficients) : -1;
}

void curvefit::purge() { releaseFit(); }

}  // namespace specproc
