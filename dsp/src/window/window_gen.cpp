// Window generators: every family sampled about index N/2, each value
// computed once and written on both sides, then the normalisation step.
#include "window/window_gen.h"

#include <algorithm>
#include <cmath>
#include <complex>
#include <cstddef>
#include <numbers>

#include "core/tolerance.h"

namespace dsp::detail {

namespace {

// The first index of a is the normalisation value itself and the second the harmonic. Coefficients
// are positive because the sum is taken from the centre, where every cosine is 1: the peak set
// {0.5, 0.5} gives 1 there and 0 at the edge. Kind 1 has a count of 0, being no cosine sum.
struct CosineKind {
    int k_count;
    double a[3][7];  // mean, rms, peak
};

// Kinds 0 and 2..13; within a kind the three sets are multiples of one another.
constexpr CosineKind kCosine[14] = {
    {1, {{1.0}, {1.0}, {1.0}}},
    {0, {}},
    {2, {{1.0, 1.0}, {0.816496580927726, 0.816496580927726}, {0.5, 0.5}}},
    {2, {{1.0, 0.8518518518518519}, {0.8566034682170329, 0.729699250703398}, {0.54, 0.46}}},
    {3,
     {{1.0, 1.1904761904761905, 0.19047619047619047},
      {0.76099944650684, 0.905951722031952, 0.144952275525112},
      {0.42, 0.5, 0.08}}},
    {3,
     {{1.0, 1.171912, 0.184449},
      {0.766131803818887, 0.897839054477, 0.14131224508259},
      {0.424383190860823, 0.497339753968089, 0.078277055171088}}},
    {4,
     {{1.0, 1.36998268534551, 0.405410267365249, 0.0354275820197432},
      {0.703382979783909, 0.963622503470687, 0.28515868189436, 0.0249191582075858},
      {0.355768, 0.487396, 0.144232, 0.012604}}},
    {5,
     {{1.0, 1.45875529058, 0.543087184, 0.08816718498, 0.00390252806},
      {0.67186010909274, 0.98007948866869, 0.364878614689109, 0.0592360145190626, 0.00262195292812908},
      {0.3232153788984078, 0.47149214396487166, 0.1755341299514293, 0.028496990099716707,
       0.0012613570855745683}}},
    {4,
     {{0.9994484, 1.911456, 1.078578, 0.183162},
      {0.540110737248871, 1.03296769435899, 0.582873071546678, 0.0989823615265958},
      {0.239523981482822, 0.458092235226179, 0.258487878813733, 0.0438959044772663}}},
    {5,
     {{0.9996403, 1.940411, 1.3079112, 0.4038558, 0.0350962},
      {0.511503346408074, 0.992883860231563, 0.669241681837557, 0.206647924424725, 0.0179582833407247},
      {0.213283237831627, 0.414006058783449, 0.279055911943774, 0.0861666667911267, 0.00748812465002295}}},
    {6,
     {{0.999760855, 1.959279864368, 1.482207318028, 0.639636244612, 0.1236443547086, 0.00669641875546},
      {0.486122572817733, 0.952677996716077, 0.720706788313935, 0.311015994818339, 0.0601206893875967,
       0.00325605898429494},
      {0.191847568346755, 0.375972989750395, 0.28442588877861, 0.122742011293553, 0.0237265428747444,
       0.00128499895594193}}},
    {7,
     {{0.999820406, 1.968927018592, 1.58314833527, 0.813811630104, 0.226727679792, 0.0278660778114,
       0.000908305448086},
      {0.468805828779846, 0.923210265782527, 0.742322484061889, 0.381588166666788, 0.106310350533314,
       0.013066126301104, 0.000425895376629477},
      {0.177865709213752, 0.350267506494545, 0.281638382006947, 0.144775183509154, 0.0403343233670632,
       0.00495730999606168, 0.000161585412477099}}},
    {6,
     {{0.99974762, 1.95719157697, 1.462421292406, 0.611433912448, 0.11186507767, 0.00553658087878},
      {0.489148752531658, 0.957599497301472, 0.715522134332392, 0.299157636933899, 0.0547324765765759,
       0.00270889530114197},
      {0.194193773561842, 0.380170365312055, 0.284064801584131, 0.118766633064811, 0.0217289855238924,
       0.00107544095326841}}},
    {7,
     {{0.999813874, 1.967871907162, 1.57208459675, 0.79456597081, 0.21505509556, 0.0252934034374,
       0.00076928806393},
      {0.470756142359013, 0.926560244624348, 0.740206251856888, 0.374116444065528, 0.101257353806709,
       0.0119092416488318, 0.000362214498874338},
      {0.179324203849725, 0.352952756714861, 0.281965299769994, 0.142511435204976, 0.0385717630030842,
       0.0045365638065367, 0.00013797765082358}}},
};

// Indexed by kind - 14, so the order of the entries is the order of the kinds.
constexpr double kKaiserBeta[6] = {9.473960131326246,  10.751776690564654, 12.014077292090791,
                                   13.264372446115681, 14.505082414495599, 15.73795091271457};
constexpr double kGaussSigma[3] = {0.1583722, 0.1442161, 0.1328102};
constexpr double kPi = std::numbers::pi;

// Beyond this, I0 squared overflows (RMS) or I0 itself does.
constexpr double kKaiserBetaRms = 230.25850929940458;
constexpr double kKaiserBetaMax = 460.51701859880916;

// Writes value(distance) about the centre. Periodic: integer distances, the
// far sample of an even N (index 0, distance N/2) from `far`. Symmetric even
// N: half-integer distances about the midpoint of the two centre samples.
template <class Value>
void fill_profile(double *w, int n, bool symmetric, Value value, double far) {
    // For n = 4 the distances are 0.5 and 1.5: the first value goes to indices 1 and 2, the second
    // to 0 and 3. An odd symmetric window has a sample at its centre and takes the path below.
    if (symmetric && n % 2 == 0) {
        const int half = n / 2;
        for (int j = 0; j < half; ++j) {
            const double v = value(j + 0.5);
            w[half - 1 - j] = v;
            w[half + j] = v;
        }
        return;
    }
    // For n = 5, c and h are both 2 and the pairs cover everything. For n = 4, c is 2 and h is 1,
    // so index 0 has no partner and takes far. n must be at least 1, as w[c] is written
    // unconditionally.
    const int c = n / 2;
    const int h = (n - 1) / 2;
    w[c] = value(0.0);
    for (int m = 1; m <= h; ++m) {
        const double v = value(static_cast<double>(m));
        w[c - m] = v;
        w[c + m] = v;
    }
    if (n % 2 == 0) w[0] = far;
}

// Sum of a_k cos(k x), the harmonics by rotation from one sin/cos pair.
double cosine_sum_at(const double *a, int k_count, double x) {
    // Only one sin/cos pair is computed per sample, and the angle-addition formulas give the
    // higher harmonics. a must hold at least one entry, since a[0] is read before the loop.
    const double c1 = std::cos(x);
    const double s1 = std::sin(x);
    double ck = 1.0;
    double sk = 0.0;
    double sum = a[0];
    for (int k = 1; k < k_count; ++k) {
        // The new cosine is held back because the sine update needs the old ck.
        const double cn = ck * c1 - sk * s1;
        sk = sk * c1 + ck * s1;
        ck = cn;
        sum += a[k] * ck;
    }
    return sum;
}

// The cosine sum at x = pi, where cos(k pi) is 1 or -1. Without any trigonometric rounding, {0.5,
// 0.5} gives exactly 0.
double alternating_sum(const double *a, int k_count) {
    double sum = 0.0;
    for (int k = 0; k < k_count; ++k) sum += (k % 2 == 0) ? a[k] : -a[k];
    return sum;
}

// Cosine sum with its own length L inside an n-point vector.
void fill_cosine_sum_length(const double *a, int k_count, double length, double *w, int n) {
    // Samples farther than h from the centre are not written below, so they have to be cleared
    // first.
    std::fill(w, w + n, 0.0);
    const int c = n / 2;
    // h is the number of samples on each side, limited by both the vector and the window. For n =
    // 16 and length 6 it is min(7, 3) = 3.
    const int h = std::min((n - 1) / 2, tolerant_floor(length) / 2);
    const double theta = 2.0 * kPi / length;
    double sum0 = 0.0;
    for (int k = 0; k < k_count; ++k) sum0 += a[k];
    // At distance 0 every cosine is 1, so the plain sum of the coefficients is the centre value.
    w[c] = sum0;
    for (int m = 1; m <= h; ++m) {
        const double v = cosine_sum_at(a, k_count, m * theta);
        w[c - m] = v;
        w[c + m] = v;
    }
    // Index 0 of an even n is not reached by the loop, and only a window at least as long as the
    // vector has a value there.
    const bool covers = length >= n || tolerant_equal(length, static_cast<double>(n));
    if (covers) {
        if (n % 2 == 0) {
            // Index 0 lies at distance N/2: the period's far end only when L is N;
            // a longer window is sampled there like every other sample.
            w[0] = tolerant_equal(length, static_cast<double>(n))
                       ? alternating_sum(a, k_count)
                       : cosine_sum_at(a, k_count, (n / 2) * theta);
        }
        return;
    }
    // Shorter than the vector: exactly L samples stay non-zero for an even L.
    const double even = 2.0 * std::round(length / 2.0);
    // Length 6 gave h = 3 and so 7 samples; dropping the right-hand one leaves 6. Length 5 gives h
    // = 2 and 5 samples, so nothing is dropped.
    if (h >= 1 && even > 0.0 && tolerant_equal(length, even)) w[c + h] = 0.0;
}

// d is the peak that makes the sampled mean or RMS exactly 1, so no measuring pass is needed. For
// n = 4 and the mean, d is 2 and the samples are 0, 1, 2, 1. For n = 3, d is 1.8 and they are 0.6,
// 1.8, 0.6.
void fill_triangular(int norm, double *w, int n) {
    const double nn = static_cast<double>(n);
    double d = 1.0;
    if (norm == kNormMean) {
        d = (n % 2 == 0) ? 2.0 : 2.0 * nn * nn / (nn * nn + 1.0);
    } else if (norm == kNormRms) {
        d = std::sqrt(3.0 * nn * nn / (nn * nn + 2.0));
    }
    const double step = 2.0 * d / nn;
    fill_profile(
        w, n, false, [&](double m) { return d - m * step; }, 0.0);
}

// Values are left as plain I0, and compute_window divides afterwards. The symmetric span n - 1
// puts the outermost samples at r = 1, where I0(0) = 1; the periodic window meets that point at
// distance n / 2, hence the far value 1.0.
void fill_kaiser(double beta, bool symmetric, double *w, int n) {
    const double span = symmetric ? n - 1.0 : static_cast<double>(n);
    const double centre = bessel_i0(beta);
    fill_profile(
        w, n, symmetric,
        [&](double m) {
            // Reuses the centre value and keeps a span of 0 out of the division.
            if (m == 0.0) return centre;
            const double r = 2.0 * m / span;
            const double q = 1.0 - r * r;
            // At the ends rounding can push q just below 0, which would make the square root NaN.
            return q <= 0.0 ? 1.0 : bessel_i0(beta * std::sqrt(q));
        },
        1.0);
}

// sigma is a fraction of the length, so the exponent is -(m / (n sigma))^2 / 2. For n = 100 and
// sigma = 0.1, the sample at distance 10 is 0.607.
void fill_gauss(double sigma, bool symmetric, double *w, int n) {
    // The limit for a vanishing width, handled apart because the scale would divide by 0. A
    // symmetric window of even length has two centre samples, and both are set.
    if (sigma == 0.0) {
        std::fill(w, w + n, 0.0);
        w[n / 2] = 1.0;
        if (symmetric && n % 2 == 0) w[n / 2 - 1] = 1.0;
        return;
    }
    const double nn = static_cast<double>(n);
    const double scale = -0.5 / (nn * nn * sigma * sigma);
    // A tiny sigma can make scale infinite, and infinity times 0 is NaN, so the centre is fixed at
    // 1.
    auto value = [&](double m) { return m == 0.0 ? 1.0 : std::exp(scale * m * m); };
    fill_profile(w, n, symmetric, value, value(nn / 2.0));
}

double sinc_power(double x, double p) {
    if (x == 0.0) return 1.0;
    const double s = std::sin(x) / x;
    // Positive values take any real power through the logarithm. At zero or below the logarithm
    // fails, so only the powers 1, 0 and 2 are worked out directly and others give 0.
    if (s > 0.0) return std::exp(p * std::log(s));
    if (tolerant_equal(p, 1.0)) return s;
    if (tolerant_equal(p, 0.0)) return 1.0;
    if (tolerant_equal(p, 2.0)) return s * s;
    return 0.0;
}

void fill_sinc(double half_angle, double p, bool symmetric, double *w, int n) {
    // The angle reaches half_angle at distance n / 2. With half_angle = pi, as for kind 23, the
    // first zero of the sinc falls on the edge of the period.
    const double theta = 2.0 * half_angle / n;
    auto value = [&](double m) { return sinc_power(m * theta, p); };
    fill_profile(w, n, symmetric, value, value(n / 2.0));
}

void fill_tukey(double taper, bool symmetric, double *w, int n) {
    const double nn = static_cast<double>(n);
    // g is the half-width of the flat top and nc the total length of both tapers. For n = 16 and
    // taper 0.25, g is 6, nc is 4 and f is pi / 2, so distance 6 gives 1, distance 7 gives 0.5 and
    // distance 8 gives 0.
    const double g = (1.0 - taper) * nn / 2.0;
    const double nc = nn * taper;
    // With taper 0 the flat top reaches n / 2, no sample gets to the cosine and f only has to
    // avoid a division by 0.
    const double f = nc == 0.0 ? 0.0 : 2.0 * kPi / nc;
    auto value = [&](double m) { return m <= g ? 1.0 : 0.5 * (1.0 + std::cos(f * (m - g))); };
    fill_profile(w, n, symmetric, value, taper > 0.0 ? 0.0 : 1.0);
}

void scale_window(double *w, int n, double factor) {
    for (int i = 0; i < n; ++i) w[i] *= factor;
}

// Divides by the measured mean or RMS; a measured 0 multiplies by 0.
void normalise_measured(int norm, double mean_target, double *w, int n) {
    // mean_target applies to the mean alone; the RMS is brought to 1. Any other normalisation
    // leaves the window unchanged.
    if (norm == kNormMean) {
        const double mean = window_mean(w, n);
        scale_window(w, n, mean == 0.0 ? 0.0 : mean_target / mean);
    } else if (norm == kNormRms) {
        const double rms = window_rms(w, n);
        scale_window(w, n, rms == 0.0 ? 0.0 : 1.0 / rms);
    }
}

}  // namespace

bool window_spec_of_kind(int kind, WindowSpec &spec) {
    // Resetting first keeps parameters of an earlier use from leaking into this one. spec is
    // therefore overwritten even when the kind is unknown and the result is false.
    spec = WindowSpec{};
    spec.kind = kind;
    if (kind == 0) {
        spec.family = WindowFamily::kUniform;
    } else if (kind == 1) {
        spec.family = WindowFamily::kTriangular;
    } else if (kind >= 2 && kind <= 13) {
        spec.family = WindowFamily::kCosineSum;
    } else if (kind >= 14 && kind <= 19) {
        spec.family = WindowFamily::kKaiser;
        spec.param = kKaiserBeta[kind - 14];
    } else if (kind >= 20 && kind <= 22) {
        spec.family = WindowFamily::kGauss;
        spec.param = kGaussSigma[kind - 20];
    } else if (kind == 23) {
        spec.family = WindowFamily::kSinc;
        spec.param = kPi;
        spec.power = 1.0;
    } else if (kind == 24) {
        spec.family = WindowFamily::kTukey;
        spec.param = 0.25;
    } else {
        return false;
    }
    return true;
}

int cosine_coefficients(int kind, int norm, const double **a) {
    // On refusal *a is not written, so a caller must test the count before using the pointer. Kind
    // 1 is refused because its table row is empty.
    if (kind < 0 || kind > 13 || kind == 1 || norm < 0 || norm > 2) return 0;
    *a = kCosine[kind].a[norm];
    return kCosine[kind].k_count;
}

// Says whether a family can honour the flags. Symmetric sampling is left to the families of the
// default case, and a separate length to the uniform and cosine sums. length is read only when
// kFlagLength is set.
bool window_request_valid(const WindowSpec &spec, int flags, double length) {
    if ((flags & kNormMask) == 3) return false;
    const bool symmetric = (flags & kFlagSymmetric) != 0;
    const bool with_length = (flags & kFlagLength) != 0;
    switch (spec.family) {
        case WindowFamily::kUniform:
        case WindowFamily::kCosineSum:
            if (symmetric) return false;
            // The window's own length must be a positive number of samples.
            return !with_length || (std::isfinite(length) && length > 0.0);
        case WindowFamily::kTriangular:
            return !symmetric && !with_length;
        default:
            return !with_length;
    }
}

void fill_cosine_sum(const double *a, int k_count, double period, double *w, int n) {
    // With no coefficients a may be unusable, and cosine_sum_at would read a[0].
    if (k_count <= 0) {
        std::fill(w, w + n, 0.0);
        return;
    }
    const double theta = 2.0 * kPi / period;
    // The far value is the sum at half a period, so for an even n the period has to equal n, as
    // both callers arrange.
    fill_profile(
        w, n, false, [&](double m) { return cosine_sum_at(a, k_count, m * theta); },
        alternating_sum(a, k_count));
}

// w must have room for n samples. Uniform, triangular, cosine and Kaiser windows settle their own
// scale and return from their case; Gauss, sinc and Tukey break out to the shared normalisation at
// the end.
int compute_window(const WindowSpec &spec, int flags, double length, double *w, int n) {
    if (!window_request_valid(spec, flags, length)) return -1;
    if (n < 1) return 0;
    const int norm = flags & kNormMask;
    const bool symmetric = (flags & kFlagSymmetric) != 0;
    const bool with_length = (flags & kFlagLength) != 0;
    switch (spec.family) {
        case WindowFamily::kUniform:
            if (with_length) {
                // The ones start at index 0 instead of being centred. With length 3.2 and n = 8,
                // four ones are written, and normalising the mean of 0.5 turns them into 2. The
                // clamp keeps at least one and at most n.
                const int c = std::clamp(tolerant_ceil(length), 1, n);
                std::fill(w, w + c, 1.0);
                std::fill(w + c, w + n, 0.0);
                if (norm != kNormPeak) normalise_measured(norm, 1.0, w, n);
            } else {
                std::fill(w, w + n, 1.0);
            }
            return 0;
        case WindowFamily::kTriangular:
            fill_triangular(norm, w, n);
            return 0;
        case WindowFamily::kCosineSum: {
            const double *a = nullptr;
            const int k_count = cosine_coefficients(spec.kind, norm, &a);
            if (k_count == 0) return -1;
            if (with_length) {
                fill_cosine_sum_length(a, k_count, length, w, n);
                if (norm != kNormPeak) {
                    const double *mean_set = nullptr;
                    // The coefficients are scaled for a full period, which a window of another
                    // length does not cover, so the result is measured again. The target is the
                    // first coefficient of the mean set, which is not exactly 1 for every kind
                    // (0.9994484 for kind 8).
                    cosine_coefficients(spec.kind, kNormMean, &mean_set);
                    normalise_measured(norm, mean_set[0], w, n);
                }
                return 0;
            }
            fill_cosine_sum(a, k_count, n, w, n);
            // The table sets already give the wanted mean or RMS once n is large enough; only a
            // very short window gets a factor other than 1.
            if (norm != kNormPeak) scale_window(w, n, short_window_factor(a, k_count, norm, n));
            return 0;
        }
        case WindowFamily::kKaiser: {
            const double limit = norm == kNormRms ? kKaiserBetaRms : kKaiserBetaMax;
            // bessel_i0 has no cap of its own, so this bound keeps its exponential finite. The RMS
            // limit is half the other because the values are squared later. A negative beta is
            // harmless, since I0 is even.
            const double beta = std::clamp(spec.param, -limit, limit);
            // A single sample is 1 under every normalisation.
            if (n == 1) {
                w[0] = 1.0;
                return 0;
            }
            fill_kaiser(beta, symmetric, w, n);
            if (norm == kNormPeak) {
                // Dividing by the stored centre sample, not by I0(beta), matters for a symmetric
                // even n: its two centre samples lie half a step off the middle and still come out
                // as 1.
                scale_window(w, n, 1.0 / w[n / 2]);
            } else {
                normalise_measured(norm, 1.0, w, n);
            }
            return 0;
        }
        case WindowFamily::kGauss:
            fill_gauss(spec.param, symmetric, w, n);
            break;
        case WindowFamily::kSinc:
            fill_sinc(spec.param, spec.power, symmetric, w, n);
            break;
        case WindowFamily::kTukey:
            fill_tukey(spec.param, symmetric, w, n);
            break;
    }
    // Under peak normalisation these three families are not rescaled, so a symmetric window of
    // even length can have its largest samples slightly below 1.
    if (norm != kNormPeak) normalise_measured(norm, 1.0, w, n);
    return 0;
}

// Over n samples a harmonic averages to 0 unless its number is a multiple of n. Those multiples
// shift the mean or mean square away from the table's value, and the returned factor undoes that.
double short_window_factor(const double *a, int k_count, int norm, int n) {
    if (n < 1) return 1.0;
    // Harmonics that alias onto the mean or onto the mean square.
    if (norm == kNormMean && n < k_count) {
        double aliased = 0.0;
        // For coefficients {1, 1} and n = 1, harmonics 0 and 1 both land on the mean, which
        // becomes 2, so the factor is 0.5.
        for (int k = 0; k < k_count; k += n) aliased += a[k];
        return aliased == 0.0 ? 0.0 : a[0] / aliased;
    }
    // Squaring gives harmonics up to 2 (k_count - 1), so from n = 2 k_count - 1 on none of them
    // can alias.
    if (norm == kNormRms && n < 2 * k_count - 1) {
        // Starts at 1, the mean square the RMS set has without aliasing. For kind 2 and n = 2, the
        // doubled first harmonic adds 0.816^2 / 2 = 0.333, so the factor is 1 / sqrt(1.333) =
        // 0.866.
        double ms = 1.0;
        for (int j = 1; j < k_count; ++j) {
            if (j % n == 0) ms += 2.0 * a[0] * a[j];
        }
        for (int i = 1; i < k_count; ++i) {
            if ((2 * i) % n == 0) ms += a[i] * a[i] / 2.0;
            for (int j = i + 1; j < k_count; ++j) {
                // A product of two cosines splits into their difference and sum harmonics, each
                // with weight a_i a_j once both orders of the pair are counted.
                if ((j - i) % n == 0) ms += a[i] * a[j];
                if ((i + j) % n == 0) ms += a[i] * a[j];
            }
        }
        return ms > 0.0 ? 1.0 / std::sqrt(ms) : 0.0;
    }
    return 1.0;
}

// Unlike dsp::detail::besi0 this has no upper limit, so large arguments must be bounded by the
// caller, as compute_window does with beta.
double bessel_i0(double x) {
    const double ax = std::fabs(x);
    if (ax <= 20.0) {
        const double q = 0.25 * ax * ax;
        double term = 1.0;
        double sum = 1.0;
        // At the switch point 20, q is 100 and the last term is about 1.3e-8 against a sum of
        // about 4.4e7, so further terms would not matter in double precision.
        for (int k = 1; k <= 33; ++k) {
            term *= q / (static_cast<double>(k) * k);
            sum += term;
        }
        return sum;
    }
    // Asymptotic series with c_k = ((2k-1)!!)^2 / k!.
    const double r = 1.0 / (8.0 * ax);
    double term = 1.0;
    double sum = 1.0;
    for (int k = 1; k <= 21; ++k) {
        const double odd = 2.0 * k - 1.0;
        term *= odd * odd / k * r;
        sum += term;
    }
    return std::exp(ax) / std::sqrt(2.0 * kPi * ax) * sum;
}

// An empty window gives 0, which also avoids dividing by n = 0.
double window_mean(const double *w, int n) {
    if (n < 1) return 0.0;
    double sum = 0.0;
    for (int i = 0; i < n; ++i) sum += w[i];
    return sum / n;
}

double window_rms(const double *w, int n) {
    if (n < 1) return 0.0;
    double sum = 0.0;
    for (int i = 0; i < n; ++i) sum += w[i] * w[i];
    return std::sqrt(sum / n);
}

// w must hold one real weight per point. Both parts of a complex sample get the same weight, so
// its phase is kept.
void multiply_by_window(dsp_vector &v, const double *w) {
    const int n = v.points;
    double *d = v.data;
    if (v.complex != 0) {
        for (int i = 0; i < n; ++i) {
            d[2 * i] *= w[i];
            d[2 * i + 1] *= w[i];
        }
    } else {
        for (int i = 0; i < n; ++i) d[i] *= w[i];
    }
}

// Moves the centre sample, index n / 2, to index 0 and wraps the left half to the end: 0 1 2 3 4
// becomes 2 3 4 0 1, and 0 1 2 3 becomes 2 3 0 1. For an odd n, doing it twice does not restore
// the order.
void rotate_to_zero_phase(dsp_vector &v) {
    const int n = v.points;
    if (n < 2) return;
    if (v.complex != 0) {
        // Interleaved pairs have the layout of an array of std::complex<double>.
        auto *z = reinterpret_cast<std::complex<double> *>(v.data);
        // Rotating whole pairs keeps each real part next to its imaginary part; rotating the
        // doubles by n / 2 would split pairs whenever n / 2 is odd.
        std::rotate(z, z + n / 2, z + n);
    } else {
        std::rotate(v.data, v.data + n / 2, v.data + n);
    }
}

}  // namespace dsp::detail
