// Centre of the circle through four complex points, from the perpendicular
// bisectors of the two chords that are closest to perpendicular.
#include "dsp/circlefit.h"

#include <cmath>

namespace {

constexpr double kMinAngleDeg = 10.0;  // chords closer to parallel than this give no fit
constexpr double kDegPerRad = 57.29577951307855;

struct Point {
    double re;
    double im;
};

Point operator-(Point a, Point b) { return {a.re - b.re, a.im - b.im}; }
double dot(Point a, Point b) { return a.re * b.re + a.im * b.im; }
Point midpoint(Point a, Point b) { return {(a.re + b.re) / 2.0, (a.im + b.im) / 2.0}; }

Point load(const double *a, int i) { return {a[2 * i], a[2 * i + 1]}; }

// Angle between chord a -> b and chord c -> d in degrees, folded into
// 0..90; NaN for a chord of zero length.
double chord_angle(Point a, Point b, Point c, Point d) {
    const Point v1 = b - a;
    const Point v2 = d - c;
    const double angle =
        std::acos(dot(v1, v2) / (std::hypot(v1.re, v1.im) * std::hypot(v2.re, v2.im))) * kDegPerRad;
    return angle > 90.0 ? 180.0 - angle : angle;
}

// Intersection of the perpendicular bisectors of chords a -> b and c -> d.
Point centre_of(Point a, Point b, Point c, Point d) {
    const double g = -1.0 / ((b.im - a.im) / (b.re - a.re));
    const double l = -1.0 / ((d.im - c.im) / (d.re - c.re));
    const Point m1 = midpoint(a, b);
    const Point m2 = midpoint(c, d);
    // A chord with no imaginary extent has a vertical bisector.
    if (std::isinf(g)) return {m1.re, (m1.re - m2.re) * l + m2.im};
    if (std::isinf(l)) return {m2.re, (m2.re - m1.re) * g + m1.im};
    const double x = (m2.im - m1.im + m1.re * g - m2.re * l) / (g - l);
    return {x, (x - m1.re) * g + m1.im};
}

}  // namespace

extern "C" {

DSP_API void vfpd_CircleFit(const double *P0, const double *P1, const double *P2, const double *P3,
                            double *out, int start, int end) {
    if (P0 == nullptr || P1 == nullptr || P2 == nullptr || P3 == nullptr || out == nullptr) return;
    for (int i = start; i < end; ++i) {
        const Point p0 = load(P0, i), p1 = load(P1, i), p2 = load(P2, i), p3 = load(P3, i);
        const double m = std::fabs(dot(p3 - p2, p1 - p0));
        const double o = std::fabs(dot(p3 - p1, p2 - p0));
        const double r = std::fabs(dot(p2 - p1, p3 - p0));
        // Chords (A, B, C, D) of the three pairings, pairing 1 first.
        const Point chords[3][4] = {{p0, p1, p2, p3}, {p0, p2, p1, p3}, {p0, p3, p2, p1}};
        const int pairing = m >= o ? (o < r ? 2 : 3) : (m < r ? 1 : 3);
        // The pairing chosen by the (unnormalised) dot products can be two
        // short, nearly parallel chords although the points span the circle
        // well; then the pairing with the widest angle is used instead.
        int use = pairing - 1;
        double angle = chord_angle(chords[use][0], chords[use][1], chords[use][2], chords[use][3]);
        if (!(angle >= kMinAngleDeg)) {
            for (int k = 0; k < 3; ++k) {
                const double a = chord_angle(chords[k][0], chords[k][1], chords[k][2], chords[k][3]);
                if (a > angle || (std::isnan(angle) && !std::isnan(a))) {
                    angle = a;
                    use = k;
                }
            }
        }
        const Point centre = angle >= kMinAngleDeg
                                 ? centre_of(chords[use][0], chords[use][1], chords[use][2], chords[use][3])
                                 : p3;
        out[2 * i] = centre.re;
        out[2 * i + 1] = centre.im;
    }
}

}  // extern "C"
