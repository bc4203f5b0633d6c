// FIR design: the windowed-sinc, band-pass, Gauss and sinh-window filters
// of dspc_fir and the fixed filters of dspc_fir2.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "dsp/elementwise.h"
#include "dsp/fir.h"
#include "dsp/window.h"

namespace dsp::detail {
namespace {

constexpr double kPi = 3.141592653589793;

// x already includes pi. The test for 0 avoids 0/0 at the centre tap.
double sinc(double x) { return x == 0.0 ? 1.0 : std::sin(x) / x; }

// (cos x - 1) / x^2, which loses all precision near 0 and tends to -1/2.
double cosm1_over_x2(double x) {
    const double x2 = x * x;
    // Below this bound |x| is under about 5e-8 and cos x lies within a dozen rounding steps of 1,
    // so the difference would be mostly rounding error.
    return x2 < 2.6645352591003757e-15 ? -0.5 : (std::cos(x) - 1.0) / x2;
}

// Re-establishes the complex flag that a design routine cleared.
int restore_complex(dsp_vector *h, bool was_complex) { return was_complex ? dspi_rtoc(h) : 0; }

// Gives the taps unity gain at zero frequency. A sum of exactly 0 leaves them unscaled, since its
// reciprocal would be infinite.
void scale_to_unit_sum(double *t, int n) {
    double sum = 0.0;
    for (int i = 0; i < n; ++i) sum += t[i];
    if (sum == 0.0) return;
    const double f = 1.0 / sum;
    for (int i = 0; i < n; ++i) t[i] *= f;
}

// Shape parameter of type 4 when p1 is 0: tabulated for some lengths, otherwise linear in n for
// each parity. n = 13 gives 14 * pi / 2, about 21.99; n = 10 gives 5 * pi + 1.4, about 17.11.
double sinh_default(int n) {
    switch (n) {
        case 3:
            return 6.321022275;
        case 4:
            return 7.5194;
        case 6:
            return 10.686;
        case 8:
            return 13.962;
        case 11:
            return 18.85664;
        default:
            return (n % 2 != 0) ? (n + 1) * kPi / 2.0 : n * kPi / 2.0 + 1.4;
    }
}

// The same for type 9, with one line for both parities: n = 13 gives about 22.33.
double sinhc_default(int n) {
    switch (n) {
        case 3:
            return 5.922377;
        case 5:
            return 9.4861669;
        case 7:
            return 12.56733;
        case 9:
            return 15.939169;
        case 11:
            return 19.10109;
        default:
            return 1.610830415 * n + 1.386795655;
    }
}

// Halved spectral lines of a cosine-sum window: a0 at the centre, ak/2 at k.
bool cosine_sum_kernel(double *t, int n) {
    static const double c5[] = {0.4243801, 0.4973406, 0.0782793};
    static const double c7[] = {0.3635819, 0.4891775, 0.1365995, 0.0106411};
    static const double c9[] = {0.3232153788984078, 0.47149214396487166, 0.1755341299514293,
                                0.028496990099716707, 0.0012613570855745683};
    const double *a = n == 5 ? c5 : n == 7 ? c7 : n == 9 ? c9 : nullptr;
    if (a == nullptr) return false;
    const int c = n / 2;
    t[c] = a[0];
    // For n = 5 the taps are a2/2, a1/2, a0, a1/2, a2/2. They add up to a0 + a1 + a2 = 1, so the
    // caller can return without scaling.
    for (int k = 1; k <= c; ++k) t[c - k] = t[c + k] = a[k] / 2.0;
    return true;
}

// Fills t[0..n) for one design type; false for an unknown type or a length
// the type does not allow.
bool design(double *t, int n, int type, double p1, double p2) {
    const double centre = (n - 1) / 2.0;  // the symmetric centre; half-integer for even n
    const bool odd = (n % 2) != 0;
    // This is the centre tap for odd n only: n = 4 has centre 1.5 but mid 2. Any patch of t[mid]
    // therefore depends on odd n.
    const int mid = n / 2;
    switch (type) {
        case 3:
        case 2:
            for (int i = 0; i < n; ++i) {
                const double m = i - centre;
                // Ideal low-pass with cut-off p1 in cycles per sample, cut to n taps.
                t[i] = 2.0 * p1 * sinc(2.0 * kPi * p1 * m);
            }
            // The high-pass is a unit impulse minus the low-pass. The impulse must sit exactly on
            // the centre, which is why dspc_fir refuses even lengths for types 1 and 2.
            if (type == 2) {
                for (int i = 0; i < n; ++i) t[i] = -t[i];
                t[mid] += 1.0;
            }
            return true;
        case 0:
        case 1:
            for (int i = 0; i < n; ++i) {
                const double m = i - centre;
                // A low-pass with cut-off p2 / 2, moved to p1 by the cosine. The factor 2 makes up
                // for the cosine splitting the response between +p1 and -p1.
                t[i] = p2 * sinc(kPi * p2 * m) * 2.0 * std::cos(2.0 * kPi * p1 * m);
            }
            if (type == 1) {
                for (int i = 0; i < n; ++i) t[i] = -t[i];
                t[mid] += 1.0;
            }
            return true;
        case 5:
            // The argument equals 2 * pi * p1 * (i - centre - p2), so p2 delays the low-pass by
            // that many samples, fractions included: n = 5 and p2 = 0.5 put the peak at i = 2.5.
            for (int i = 0; i < n; ++i) t[i] = 2.0 * p1 * sinc(kPi * p1 * (2.0 * i + 1.0 - n - 2.0 * p2));
            scale_to_unit_sum(t, n);
            return true;
        case 6: {
            // The taps are the derivative of the type 3 low-pass with respect to m; c enters once
            // more as a factor through the chain rule.
            const double c = 2.0 * kPi * p1;
            for (int i = 0; i < n; ++i) {
                const double m = i - centre;
                const double x = c * m;
                // The factor is odd in x: negative distances give the left-hand sign.
                t[i] = x == 0.0 ? 0.0 : 2.0 * p1 * c * (std::cos(x) - std::sin(x) / x) / x;
            }
            return true;
        }
        case 8: {
            const double b = 2.0 * p1;
            for (int i = 0; i < n; ++i) {
                const double x = kPi * b * (i - centre);
                // Equals b * (cos x - 1) / x, which is odd in x: a Hilbert-type filter limited to
                // frequencies below p1. Going through the helper avoids dividing by a tiny x.
                t[i] = b * x * cosm1_over_x2(x);
            }
            if (odd) t[mid] = 0.0;
            return true;
        }
        case 10: {
            const double b = 2.0 * p1;
            for (int i = 0; i < n; ++i) {
                const double x = kPi * b * (i - centre);
                // The response rises in proportion to |f| up to p1. At the centre the bracket
                // tends to -1/2 + 1, hence the b * b / 2 set below: p1 = 0.5 gives b = 1 and a
                // centre tap of 0.5.
                t[i] = b * b * (cosm1_over_x2(x) + sinc(x));
            }
            if (odd) t[mid] = b * b / 2.0;
            return true;
        }
        case 4: {
            // With p1 = 0, lengths 5, 7 and 9 use the fixed cosine-sum taps; other lengths go on
            // to the sinh window with a default beta.
            if (p1 == 0.0 && cosine_sum_kernel(t, n)) return true;
            const double beta = p1 != 0.0 ? p1 : sinh_default(n);
            const double s = 4.0 * beta / (n + 1);
            for (int i = 0; i < n; ++i) {
                // a would reach beta one step past either end, where the window falls to 0. For n
                // = 3 the end taps have a = beta / 2, so q = 0.75 * beta^2.
                const double a = s * (i - centre) / 2.0;
                const double q = beta * beta - a * a;
                t[i] = q > 0.0 ? std::sinh(std::sqrt(q)) : std::sin(std::sqrt(-q));
            }
            if (odd) t[mid] = std::sinh(beta);
            scale_to_unit_sum(t, n);
            return true;
        }
        case 9: {
            const double beta = p1 != 0.0 ? p1 : sinhc_default(n);
            // The added constant is pi squared. One step past either end q would be -pi^2 and
            // sin(r) / r would be 0; inside, r stays below pi, so the taps there remain positive.
            const double s = 4.0 * std::sqrt(beta * beta + 9.869604401089358) / (n + 1);
            for (int i = 0; i < n; ++i) {
                const double a = s * (i - centre) / 2.0;
                const double q = beta * beta - a * a;
                if (q > 0.0) {
                    const double r = std::sqrt(q);
                    t[i] = std::sinh(r) / r;
                } else if (q < 0.0) {
                    const double r = std::sqrt(-q);
                    t[i] = std::sin(r) / r;
                } else {
                    // Both forms above tend to 1 as q goes to 0.
                    t[i] = 1.0;
                }
            }
            if (odd) t[mid] = std::sinh(beta) / beta;
            scale_to_unit_sum(t, n);
            return true;
        }
        default:
            return false;
    }
}

// Type 7 passes although design() has no case for it, because dspc_fir builds that one itself.
bool type_known(int type) { return type >= 0 && type <= 10; }

}  // namespace
}  // namespace dsp::detail

using namespace dsp::detail;

extern "C" {

// The caller sets the length in h->points; the samples are replaced by the taps. A length of 0 is
// refused for types 1 and 2 as even, and gives an empty filter for the others.
DSP_API int dspc_fir(dsp_vector *h, int type, double p1, double p2) {
    if (h == nullptr || h->points < 0) return -1;
    if (!type_known(type)) return -1;
    const int n = h->points;
    if ((type == 1 || type == 2) && n % 2 == 0) return -1;
    const bool was_complex = h->complex != 0;
    // The taps are designed as reals, one double each, so the flag must be clear before
    // allocating. A complex h is converted back at the end.
    h->complex = 0;
    if (dsp_alloc(h) != 0) return -1;
    if (type == 7) {
        // Unit-peak symmetric Gauss window in natural order, then unit sum.
        std::fill(h->data, h->data + n, 1.0);
        // sigma is inversely proportional to p1: doubling the cut-off halves the width of the
        // window.
        const double sigma = std::sqrt(std::log(2.0)) / (n * p1 * 2.0 * kPi);
        // A zero cut-off makes sigma infinite: the window's limit is flat.
        if (n > 0 && std::isfinite(sigma) &&
            dspi_window_gauss(h, sigma, DSP_WFLAG_PEAK | DSP_WFLAG_SYMMETRIC | DSP_WFLAG_NATURAL) != 0)
            return -1;
        scale_to_unit_sum(h->data, n);
    } else if (n > 0) {
        // The result needs no check: type_known and the parity test have already refused what
        // design() would reject.
        design(h->data, n, type, p1, p2);
    }
    return restore_complex(h, was_complex);
}

// Unlike dspc_fir, this sets the length from the selector, whatever h->points held. An unknown
// selector is refused before h is changed.
DSP_API int dspc_fir2(dsp_vector *h, int selector) {
    static const double f100[] = {0.000652614993819046, 0.00161398511533566,  0.000548992786994134,
                                  0.0116567216928761,   -0.00562175791231776, 0.0468479126026349,
                                  -0.0276748405838295,  0.135579125376994,    -0.075108484786155,
                                  0.303557392557081,    -0.139425088639288,   0.494746834127881};
    static const double f101[] = {
        0.000368132791542899, 0.000967915759393971, 0.000171001256853212, -0.00209709414433782,
        -0.00134559393257076, 0.00376444811111315,  0.00369259510337955,  -0.00616294219783637,
        -0.00824555590147736, 0.00885290712394496,  0.0157666480717501,   -0.0118857692786052,
        -0.0283982005099745,  0.014655079795871,    0.0502662469080564,   -0.0170833584807637,
        -0.0976221957445371,  0.0185823751149414,   0.315351886691414,    0.480803804305858};
    static const double f102[] = {0.002115989672005283, -0.007732946323003534, 0.0243458281985552,
                                  -0.09624514305502549, 1.155032543014937};
    if (h == nullptr) return -1;
    const double *src = nullptr;
    int n = 0;
    switch (selector) {
        case 100:
            src = f100;
            n = 12;
            break;
        case 101:
            src = f101;
            n = 20;
            break;
        case 102:
            src = f102;
            n = 5;
            break;
        default:
            return -1;
    }
    const bool was_complex = h->complex != 0;
    h->points = n;
    h->complex = 0;
    if (dsp_alloc(h) != 0) return -1;
    // The table is copied as it stands, without scaling to unit sum. n must match the table's
    // size, since it sets how much is read.
    std::memcpy(h->data, src, static_cast<std::size_t>(n) * sizeof(double));
    return restore_complex(h, was_complex);
}

}  // extern "C"
