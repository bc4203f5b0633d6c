// Weighted polynomial least squares by Givens rotations on the centred and
// power-of-two scaled Vandermonde rows.
#include <algorithm>
#include <cmath>
#include <limits>

#include "fit/curvefit.h"

namespace specproc {

namespace {

constexpr std::int32_t kSlots = PolyFit::kMaxOrder + 1;

std::int32_t clampOrder(std::int32_t order) { return std::clamp<std::int32_t>(order, 0, PolyFit::kMaxOrder); }
std::int32_t clampPoints(std::int32_t points) { return std::max<std::int32_t>(points, 1); }

// True when at least `needed` distinct scaled abscissae carry weight.
// Stops as soon as that many are found, so the cost is O(n·needed).
bool enoughDistinct(const double *x, const double *w, std::int32_t n, std::int32_t needed, double origin,
                    double inv) {
    double seen[kSlots];
    std::int32_t found = 0;
    for (std::int32_t i = 0; i < n && found < needed; ++i) {
        if (!(w[i] > 0.0)) continue;
        const double v = (x[i] - origin) * inv;
        bool known = false;
        for (std::int32_t k = 0; k < found && !known; ++k) known = seen[k] == v;
        if (!known) seen[found++] = v;
    }
    return found >= needed;
}

}  // namespace

PolyFit::PolyFit(std::int32_t maxOrder, std::int32_t maxPoints)
    : name_("PolyFit", 0),
      maxOrder_(clampOrder(maxOrder)),
      maxPoints_(clampPoints(maxPoints)),
      x_(maxPoints_, false),
      y_(maxPoints_, false),
      w_(maxPoints_, false),
      r_((maxOrder_ + 1) * (maxOrder_ + 1), false),
      qty_(maxOrder_ + 1, false),
      coef_(maxOrder_ + 1, false) {
    (void)x_.setTag("PolyFit X");
    (void)y_.setTag("PolyFit Y");
    (void)w_.setTag("PolyFit W");
    (void)r_.setTag("PolyFit R");
    (void)qty_.setTag("PolyFit QtY");
    (void)coef_.setTag("PolyFit Coef");
}

PolyFit::~PolyFit() = default;

bool PolyFit::usable() const {
    const std::int32_t m1 = maxOrder_ + 1;
    return x_.points() == maxPoints_ && y_.points() == maxPoints_ && w_.points() == maxPoints_ &&
           r_.points() == m1 * m1 && qty_.points() == m1 && coef_.points() == m1;
}

int PolyFit::solve(std::int32_t n, std::int32_t order) {
    valid_ = false;
    if (!usable() || n < 1 || n > maxPoints_ || order < 0 || order > maxOrder_) return -1;
    const std::int32_t m1 = order + 1;
    const double *x = x_.data();
    const double *y = y_.data();
    const double *w = w_.data();

    // Inputs, and the weighted mean abscissa taken relative to the first
    // weighted point so that a large common offset does not cost digits.
    std::int32_t first = -1;
    for (std::int32_t i = 0; i < n; ++i) {
        if (!std::isfinite(x[i]) || !std::isfinite(y[i]) || !std::isfinite(w[i]) || w[i] < 0.0) return -1;
        if (first < 0 && w[i] > 0.0) first = i;
    }
    if (first < 0) return -1;
    const double ref = x[first];
    double sumW = 0.0, sumWd = 0.0;
    for (std::int32_t i = first; i < n; ++i) {
        if (w[i] > 0.0) {
            sumW += w[i];
            sumWd += w[i] * (x[i] - ref);
        }
    }
    const double origin = ref + sumWd / sumW;
    if (!std::isfinite(origin)) return -1;

    // Power-of-two scale onto [-1, 1]: exact, so converting the coefficients
    // back changes no digits.
    double spread = 0.0;
    for (std::int32_t i = first; i < n; ++i) {
        if (w[i] > 0.0) spread = std::max(spread, std::fabs(x[i] - origin));
    }
    if (!std::isfinite(spread)) return -1;
    int exponent = 0;
    if (spread > 0.0) (void)std::frexp(spread, &exponent);
    const double inv = std::ldexp(1.0, -exponent);
    if (!std::isfinite(inv)) return -1;  // a spread of subnormals cannot be scaled up
    if (!enoughDistinct(x, w, n, m1, origin, inv)) return -1;

    // Row-by-row QR: each weighted row [sqrt(w)·u^k | sqrt(w)·y] is rotated
    // into the triangle; what is left of the row's value is its residual.
    double *r = r_.data();
    double *qty = qty_.data();
    std::fill(r, r + m1 * m1, 0.0);
    std::fill(qty, qty + m1, 0.0);
    double colNorm2[kSlots] = {};
    double row[kSlots];
    double rss = 0.0;
    for (std::int32_t i = first; i < n; ++i) {
        if (!(w[i] > 0.0)) continue;
        const double sw = std::sqrt(w[i]);
        const double u = (x[i] - origin) * inv;
        double p = sw;
        for (std::int32_t k = 0; k < m1; ++k, p *= u) {
            row[k] = p;
            colNorm2[k] += p * p;
        }
        double b = sw * y[i];
        for (std::int32_t j = 0; j < m1; ++j) {
            const double a = row[j];
            if (a == 0.0) continue;
            double *rj = r + j * m1;
            const double h = std::hypot(rj[j], a);
            const double c = rj[j] / h;
            const double s = a / h;
            rj[j] = h;
            for (std::int32_t k = j + 1; k < m1; ++k) {
                const double t = rj[k];
                rj[k] = c * t + s * row[k];
                row[k] = c * row[k] - s * t;
            }
            const double t = qty[j];
            qty[j] = c * t + s * b;
            b = c * b - s * t;
        }
        rss += b * b;
    }

    // A diagonal that is negligible against its column means the column is
    // (numerically) a combination of the lower powers: no unique fit.
    const double tol = static_cast<double>(std::max(n, m1)) * std::numeric_limits<double>::epsilon();
    for (std::int32_t j = 0; j < m1; ++j) {
        if (!(std::fabs(r[j * m1 + j]) > tol * std::sqrt(colNorm2[j]))) return -1;
    }

    double *coef = coef_.data();
    for (std::int32_t j = m1 - 1; j >= 0; --j) {
        double sum = qty[j];
        for (std::int32_t k = j + 1; k < m1; ++k) sum -= r[j * m1 + k] * coef[k];
        coef[j] = sum / r[j * m1 + j];
    }
    for (std::int32_t j = 0; j < m1; ++j) {
        coef[j] = std::ldexp(coef[j], -exponent * j);
        if (!std::isfinite(coef[j])) return -1;
    }
    origin_ = origin;
    order_ = order;
    residual_ = rss;
    valid_ = true;
    name_.tracef(tracing::kSettings, "order %d fit of %d points about %.17g", order, n, origin);
    return 0;
}

}  // namespace specproc
