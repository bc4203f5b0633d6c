// Circular interpolation: between two measured points, follow the circle
// through three neighbours (reflection-like data rotate about a centre).
#include "dsp/circinterp.h"

#include <cmath>

namespace {

constexpr double kSmall = 1.1920928955078125e-7;  // float epsilon: guards the slopes
constexpr double kMinTurn = 8.7266e-4;            // 0.05 degree in radians

struct Point {
    double re;
    double im;
};

// Abscissae are compared as whole numbers: fractions above one half round
// up; exact halves and negative values are truncated.
double rounded(double x) {
    const double y = x + 2.220446049250313e-16;
    const double whole = std::trunc(y);
    return y - whole > 0.5 ? whole + 1.0 : whole;
}

// The given trace in increasing order of abscissa; a decreasing one is read
// backwards instead of copied.
struct Trace {
    const double *x;
    const double *values;
    int n;
    bool reversed;
    int at(int k) const { return reversed ? n - 1 - k : k; }
    double abscissa(int k) const { return x[at(k)]; }
    Point value(int k) const { return {values[2 * at(k)], values[2 * at(k) + 1]}; }
};

double guarded(double d) { return std::fabs(d) < kSmall ? kSmall : d; }

// Centre of the circle through a, b, c: where the perpendicular bisectors of
// ab and bc meet.
Point centre_through(Point a, Point b, Point c) {
    const double s1 = -(b.re - a.re) / guarded(b.im - a.im);
    const double s2 = -(c.re - b.re) / guarded(c.im - b.im);
    const Point m1{(a.re + b.re) / 2.0, (a.im + b.im) / 2.0};
    const Point m2{(b.re + c.re) / 2.0, (b.im + c.im) / 2.0};
    const double c1 = m1.im - s1 * m1.re;
    const double c2 = m2.im - s2 * m2.re;
    const double im = (c2 * s1 - c1 * s2) / guarded(s1 - s2);
    const double re = std::fabs(s1) < kSmall ? (im - c2) / s2 : (im - c1) / s1;
    return {re, im};
}

Point interpolate(const Trace &tr, int k, double t) {
    const double x0 = tr.abscissa(k - 1);
    const double u = (t - x0) / (tr.abscissa(k) - x0);
    const Point p0 = tr.value(k - 1);
    const Point p1 = tr.value(k);
    if (tr.n >= 3) {
        const bool last = k == tr.n - 1;
        const Point c =
            last ? centre_through(tr.value(k - 2), p0, p1) : centre_through(p0, p1, tr.value(k + 1));
        const double a0 = std::atan2(p0.im - c.im, p0.re - c.re);
        const double a1 = std::atan2(p1.im - c.im, p1.re - c.re);
        const double turn = u * std::asin(std::sin(a1 - a0));
        if (std::fabs(turn) > kMinTurn) {
            const double cs = std::cos(turn);
            const double sn = std::sin(turn);
            const double dr = p0.re - c.re;
            const double di = p0.im - c.im;
            return {c.re + dr * cs - di * sn, c.im + dr * sn + di * cs};
        }
    }
    return {p0.re + (p1.re - p0.re) * u, p0.im + (p1.im - p0.im) * u};
}

// First index in [from, n) whose rounded abscissa is not below rt.
int lower_bound(const Trace &tr, int from, double rt) {
    int lo = from;
    int hi = tr.n - 1;
    while (lo < hi) {
        const int mid = lo + (hi - lo) / 2;
        if (rounded(tr.abscissa(mid)) < rt) {
            lo = mid + 1;
        } else {
            hi = mid;
        }
    }
    return lo;
}

}  // namespace

extern "C" {

DSP_API int CircularInterpolation(int n, const double *x, const double *values, int m, const double *newX,
                                  double *out, int *status) {
    if (n < 1 || x == nullptr || values == nullptr) return -1;
    if (m > 0 && (newX == nullptr || out == nullptr)) return -1;
    const bool decreasing = n >= 2 && x[1] < x[0];
    for (int k = 1; k < n; ++k) {
        const bool ok = decreasing ? x[k] < x[k - 1] : x[k] > x[k - 1];
        if (!ok) return -1;
    }
    const Trace tr{x, values, n, decreasing};
    // Every new abscissa is checked, not only the ends, so none is
    // extrapolated whatever its order.
    const double lo = rounded(tr.abscissa(0));
    const double hi = rounded(tr.abscissa(n - 1));
    for (int j = 0; j < m; ++j) {
        const double rt = rounded(newX[j]);
        if (!(rt >= lo && rt <= hi)) return -2;
    }
    int hits = 0;
    int from = 0;
    double previous = 0.0;
    for (int j = 0; j < m; ++j) {
        const double t = newX[j];
        const double rt = rounded(t);
        // Rising abscissae continue the search where the last one ended.
        if (j == 0 || rt < previous) from = 0;
        const int k = lower_bound(tr, from, rt);
        from = k;
        previous = rt;
        Point result;
        if (rounded(tr.abscissa(k)) == rt) {
            result = tr.value(k);
            ++hits;
        } else {
            result = interpolate(tr, k, t);
        }
        out[2 * j] = result.re;
        out[2 * j + 1] = result.im;
    }
    const int interpolated = hits < m ? 1 : 0;
    if (status != nullptr) *status = interpolated;
    return interpolated == 0 ? 1 : 0;
}

}  // extern "C"
