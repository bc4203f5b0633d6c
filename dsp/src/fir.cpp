// FIR design, streaming filtering, decimation and the hardware-filter model,
// with the scratch vectors they share.
#include "dsp/fir.h"

#include <algorithm>
#include <cmath>
#include <complex>
#include <cstdint>
#include <cstring>
#include <type_traits>

#include "caches.h"
#include "dsp/elementwise.h"
#include "dsp/window.h"
#include "fir_internal.h"
#include "storage.h"

namespace dsp::detail {

namespace {

using cplx = std::complex<double>;

// The two input scratch vectors: [0] the history followed by the head of the
// block, [1] the output when it would overwrite what the filter reads.
dsp_vector g_input_scratch[2] = {{1.0, nullptr, 0, 0, 0, 0}, {1.0, nullptr, 0, 0, 0, 0}};
// The full filter built from a half filter when dspd_sfir cannot pair.
dsp_vector g_sfir_scratch = {1.0, nullptr, 0, 0, 0, 0};
// State of the hardware filter when the caller passes none.
dsp_vector g_hwfilt_state = {1.0, nullptr, 0, 0, 0, 0};

}  // namespace

// The three slots are built on the first call and then shared by the whole process, so a slot's
// contents last until its next user writes to it. The index i must be 0, 1 or 2.
dsp_vector &fir_design_scratch(int i) {
    static dsp_vector scratch[3] = {
        {1.0, nullptr, 0, 0, 0, 0}, {1.0, nullptr, 0, 0, 0, 0}, {1.0, nullptr, 0, 0, 0, 0}};
    return scratch[i];
}

int release_fir_design_scratch() {
    for (int i = 0; i < 3; ++i) dsp_destroy(&fir_design_scratch(i));
    return 0;
}

int release_sfir_scratch() { return dsp_destroy(&g_sfir_scratch); }

// Also gives up the history that dspd_hwfilt keeps for callers without a state, so releasing
// scratch between two such calls breaks the continuity of their filtering.
int release_input_scratch() {
    dsp_destroy(&g_input_scratch[0]);
    dsp_destroy(&g_input_scratch[1]);
    return dsp_destroy(&g_hwfilt_state);
}

namespace {

constexpr double kPi = 3.141592653589793;

// Unnormalised sin(x)/x: callers put the factor pi into x themselves. The exact test for zero is
// enough, since the quotient is well behaved for tiny nonzero x.
double sinc(double x) { return x == 0.0 ? 1.0 : std::sin(x) / x; }

// (cos x - 1) / x^2, which loses all precision near 0 and tends to -1/2.
double cosm1_over_x2(double x) {
    // The threshold applies to x squared, so the limit is used for |x| below about 5.2e-8. That
    // includes x = 0, where the quotient would be 0/0.
    const double x2 = x * x;
    return x2 < 2.6645352591003757e-15 ? -0.5 : (std::cos(x) - 1.0) / x2;
}

// Decides whether writing b could disturb a, so the output goes in as b. Vectors without storage
// overlap nothing, unless both arguments are the same object.
bool blocks_overlap(const dsp_vector &a, const dsp_vector &b) {
    if (&a == &b) return true;
    if (a.data == nullptr || b.data == nullptr) return false;
    // At least one double is counted, so an empty vector that has storage still occupies its
    // address.
    const std::int64_t na = std::max<std::int64_t>(needed_count(a), 1);
    // The output's reach covers its whole allocated block, not just its present samples, because
    // it may be given a larger shape within that block before it is written.
    const std::int64_t nb = std::max<std::int64_t>(std::max<std::int64_t>(needed_count(b), b.allocated), 1);
    // Half-open ranges meet when each starts before the other ends: with a at 0..4 and b at 2..6,
    // 0 < 6 and 2 < 4 hold. Ranges that merely touch do not count.
    return a.data < b.data + nb && b.data < a.data + na;
}

// Turns v real in place, keeping the real parts; the block keeps its size.
void make_real(dsp_vector &v) {
    if (v.complex == 0) return;
    // Ascending order makes this work in place, as the read index 2i is never behind the write
    // index i: (1,2),(3,4) becomes 1,3.
    for (int i = 0; i < v.points; ++i) v.data[i] = v.data[2 * i];
    v.complex = 0;
}

// Re-establishes the complex flag that a design routine cleared.
int restore_complex(dsp_vector *h, bool was_complex) { return was_complex ? dspi_rtoc(h) : 0; }

// Gives the taps a gain of 1 for a constant signal: {1, 2, 1} sums to 4 and becomes {0.25, 0.5,
// 0.25}. A zero sum, which includes n = 0, leaves the taps alone instead of dividing by zero.
void scale_to_unit_sum(double *t, int n) {
    double sum = 0.0;
    for (int i = 0; i < n; ++i) sum += t[i];
    if (sum == 0.0) return;
    const double f = 1.0 / sum;
    for (int i = 0; i < n; ++i) t[i] *= f;
}

// Shape parameter for design type 4 when the caller passes p1 = 0. Lengths 5, 7 and 9 do not get
// this far, since cosine_sum_kernel serves them first. Outside the table, n = 13 gives 14 * pi /
// 2, about 21.99, and n = 10 gives 5 * pi + 1.4, about 17.11.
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

// Counterpart of sinh_default for design type 9. Unlisted lengths, which include the even ones,
// follow a straight line in n: 4 gives about 7.83 and 13 about 22.33.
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
    // Only lengths 5, 7 and 9 have coefficients. For others t stays unwritten and the false result
    // sends the caller to its general formula.
    const double *a = n == 5 ? c5 : n == 7 ? c7 : n == 9 ? c9 : nullptr;
    if (a == nullptr) return false;
    const int c = n / 2;
    t[c] = a[0];
    // Splitting ak over two mirrored taps keeps the total at a0 + a1 + ..., which is 1 to the
    // printed precision, so no scaling follows. For n = 5 the taps are about 0.0391, 0.2487,
    // 0.4244, 0.2487, 0.0391.
    for (int k = 1; k <= c; ++k) t[c - k] = t[c + k] = a[k] / 2.0;
    return true;
}

// Fills t[0..n) for one design type; false for an unknown type or a length
// the type does not allow.
bool design(double *t, int n, int type, double p1, double p2) {
    const double centre = (n - 1) / 2.0;  // the symmetric centre; half-integer for even n
    const bool odd = (n % 2) != 0;
    // This is the index of the centre only for odd n: 5 gives mid 2 and centre 2.0, but 4 gives
    // mid 2 and centre 1.5. Hence the odd tests below, and the refusal of even lengths for types 1
    // and 2 in dspc_fir.
    const int mid = n / 2;
    switch (type) {
        // Truncated ideal low-pass with cut-off p1 in cycles per sample; no window or gain
        // correction is applied. With p1 = 0.25 and n = 3 the taps are about 0.318, 0.5, 0.318.
        case 3:
        case 2:
            for (int i = 0; i < n; ++i) {
                const double m = i - centre;
                t[i] = 2.0 * p1 * sinc(2.0 * kPi * p1 * m);
            }
            // A unit impulse minus the low-pass gives the complementary high-pass. The impulse
            // must sit exactly on the centre of symmetry, which is why an odd length is required.
            if (type == 2) {
                for (int i = 0; i < n; ++i) t[i] = -t[i];
                t[mid] += 1.0;
            }
            return true;
        // A low-pass of cut-off p2/2, moved to p1 by the cosine: p1 = 0.2 and p2 = 0.1 pass
        // roughly 0.15 to 0.25. Type 1 is its complement, a band-stop built with the same impulse
        // trick as type 2.
        case 0:
        case 1:
            for (int i = 0; i < n; ++i) {
                const double m = i - centre;
                t[i] = p2 * sinc(kPi * p2 * m) * 2.0 * std::cos(2.0 * kPi * p1 * m);
            }
            if (type == 1) {
                for (int i = 0; i < n; ++i) t[i] = -t[i];
                t[mid] += 1.0;
            }
            return true;
        case 5:
            // A low-pass whose peak is moved p2 samples past the centre, so it also delays by a
            // fraction of a sample. The argument equals 2 pi p1 (i - centre - p2): n = 4 and p2 =
            // 0.5 put the peak at i = 2. Scaling then makes up for the uneven truncation.
            for (int i = 0; i < n; ++i) t[i] = 2.0 * p1 * sinc(kPi * p1 * (2.0 * i + 1.0 - n - 2.0 * p2));
            scale_to_unit_sum(t, n);
            return true;
        // The derivative of the type 3 low-pass with respect to m, that is, a differentiator
        // band-limited to p1. The centre tap of an odd length has x = 0, where the formula would
        // divide zero by zero, and its limit is 0.
        case 6: {
            const double c = 2.0 * kPi * p1;
            for (int i = 0; i < n; ++i) {
                const double m = i - centre;
                const double x = c * m;
                // The factor is odd in x: negative distances give the left-hand sign.
                t[i] = x == 0.0 ? 0.0 : 2.0 * p1 * c * (std::cos(x) - std::sin(x) / x) / x;
            }
            return true;
        }
        // Band-limited Hilbert kernel, b (cos x - 1) / x, written through cosm1_over_x2 to stay
        // accurate near the centre. It is odd about the centre, and with positive p1 the taps
        // after the centre are zero or negative.
        case 8: {
            const double b = 2.0 * p1;
            for (int i = 0; i < n; ++i) {
                const double x = kPi * b * (i - centre);
                t[i] = b * x * cosm1_over_x2(x);
            }
            if (odd) t[mid] = 0.0;
            return true;
        }
        // Ramp kernel: its ideal response grows in proportion to frequency up to p1. With p1 =
        // 0.5, b is 1, the centre tap is 0.5 and its neighbours are -2 / pi^2, about -0.203.
        case 10: {
            const double b = 2.0 * p1;
            for (int i = 0; i < n; ++i) {
                const double x = kPi * b * (i - centre);
                t[i] = b * b * (cosm1_over_x2(x) + sinc(x));
            }
            // The same value the formula tends to at x = 0, where the two terms are -1/2 and 1.
            if (odd) t[mid] = b * b / 2.0;
            return true;
        }
        case 4: {
            // A zero p1 asks for the default shape. The stored kernels already sum to 1, so
            // returning here skips the scaling.
            if (p1 == 0.0 && cosine_sum_kernel(t, n)) return true;
            const double beta = p1 != 0.0 ? p1 : sinh_default(n);
            // The spacing makes a reach beta at a distance of (n + 1) / 2 from the centre, so the
            // kernel falls to zero one tap beyond each end. For n = 3 the outer taps have a = beta
            // / 2.
            const double s = 4.0 * beta / (n + 1);
            for (int i = 0; i < n; ++i) {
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
            // The constant is pi squared. One tap beyond each end q becomes -pi^2, where sin(r)/r
            // has its first zero, so as in type 4 the kernel vanishes just outside its own length.
            const double s = 4.0 * std::sqrt(beta * beta + 9.869604401089358) / (n + 1);
            for (int i = 0; i < n; ++i) {
                const double a = s * (i - centre) / 2.0;
                const double q = beta * beta - a * a;
                // One smooth function in two forms: sinh(r)/r continues as sin(r)/r when q turns
                // negative. Both tend to 1 at q = 0, which needs its own case to avoid 0/0.
                if (q > 0.0) {
                    const double r = std::sqrt(q);
                    t[i] = std::sinh(r) / r;
                } else if (q < 0.0) {
                    const double r = std::sqrt(-q);
                    t[i] = std::sin(r) / r;
                } else {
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

// Each number accepted here has a design: type 7 in dspc_fir itself, the others in design(). A new
// type must be added to both this range and one of those places.
bool type_known(int type) { return type >= 0 && type <= 10; }

// A block the filters can read: samples present where points says so.
bool readable(const dsp_vector *x) {
    return x != nullptr && x->points >= 0 && (x->points == 0 || x->data != nullptr);
}

// ---------------------------------------------------------------- streaming

// Brings the state to `count` samples of the input's kind: cut or
// zero-extended at its end, converted between real and complex.
int prepare_state(dsp_vector *s, int count, bool complex_kind) {
    if (s->points < 0) s->points = 0;
    if (s->points > 0 && s->data == nullptr) return -1;
    // The conversion comes before any resizing because it works on the samples that points counts
    // now; with the new count it would run over samples that do not exist yet.
    if (complex_kind && s->complex == 0) {
        if (dspi_rtoc(s) != 0) return -1;
    } else if (!complex_kind) {
        make_real(*s);
    }
    const int old = s->points;
    if (old >= count) {
        s->points = count;
        return 0;
    }
    // The new count goes in before the call because dsp_realloc receives the old one separately.
    // If it fails, points already holds the new count.
    s->points = count;
    if (dsp_realloc(s, old, s->complex) != 0) return -1;
    const int w = sample_width(*s);
    // Offsets are in doubles, two per complex sample: growing a complex state from 3 to 5 samples
    // clears doubles 6 to 9. New history therefore reads as silence.
    std::fill(s->data + static_cast<std::size_t>(old) * w, s->data + static_cast<std::size_t>(count) * w,
              0.0);
    return 0;
}

// The newest hist samples of [history | x] become the state.
void advance_state(dsp_vector *s, const FirInput &in) {
    // The state must already hold hist_len samples of the input's kind, as prepare_state leaves
    // it. A one-tap filter has no history and nothing to save.
    if (s == nullptr || in.hist_len <= 0) return;
    const std::size_t w = in.complex_kind ? 2 : 1;
    const std::size_t hist = static_cast<std::size_t>(in.hist_len);
    const std::size_t n = static_cast<std::size_t>(in.n);
    if (n >= hist) {
        std::memcpy(s->data, in.x + (n - hist) * w, hist * w * sizeof(double));
    } else {
        // A block shorter than the history moves the remaining old samples to the front, then
        // appends the block. With a history of 4 and one new sample, slots 1..3 move to 0..2 and
        // x[0] goes to slot 3. The ranges can overlap, hence memmove.
        std::memmove(s->data, s->data + n * w, (hist - n) * w * sizeof(double));
        if (n > 0) std::memcpy(s->data + (hist - n) * w, in.x, n * w * sizeof(double));
    }
}

// Runs a kernel that computes out[i] from e[i .. i + hist] over the sequence
// [history | x] without copying x: the first outputs come from a short run
// of the history and the head of x in the input scratch, the rest straight
// from x.
template <class Kernel>
int run_in_two_parts(const FirInput &in, int out_width, double *y, Kernel &&kernel) {
    // Outputs before index hist_len still need history. With a history of 3 and 10 inputs, the
    // scratch holds 3 + 3 samples and yields outputs 0..2; the second call reads x from its start
    // and yields outputs 3..9. A block no longer than the history is finished by the first call.
    const int head = std::min(in.n, in.hist_len);
    if (head > 0) {
        dsp_vector &run = g_input_scratch[0];
        run.points = in.hist_len + head;
        run.complex = in.complex_kind ? 1 : 0;
        if (dsp_alloc(&run) != 0) return -1;
        copy_input(in, 0, run.points, run.data);
        kernel(run.data, head, y);
    }
    if (in.n > in.hist_len)
        kernel(in.x, in.n - in.hist_len, y + static_cast<std::size_t>(in.hist_len) * out_width);
    return 0;
}

// y[n] = sum_k h[k] e[n + M - 1 - k]. Four outputs per pass so the compiler
// can vectorise across n while each sum keeps its k order.
template <class E, class H, class Y>
void direct_sum(const E *e, const H *h, int m, int n, Y *y) {
    // The caller must supply n + m - 1 samples in e; base marks the newest sample that output i
    // uses, and the taps walk back from it.
    int i = 0;
    for (; i + 4 <= n; i += 4) {
        Y a0{}, a1{}, a2{}, a3{};
        const E *base = e + i + m - 1;
        for (int k = 0; k < m; ++k) {
            const H hk = h[k];
            a0 += hk * base[-k];
            a1 += hk * base[1 - k];
            a2 += hk * base[2 - k];
            a3 += hk * base[3 - k];
        }
        y[i] = a0;
        y[i + 1] = a1;
        y[i + 2] = a2;
        y[i + 3] = a3;
    }
    // The last n % 4 outputs, or all of them when n is under 4.
    for (; i < n; ++i) {
        Y a{};
        const E *base = e + i + m - 1;
        for (int k = 0; k < m; ++k) a += h[k] * base[-k];
        y[i] = a;
    }
}

// Where the result goes: y itself, or the output scratch when y's block is
// also the input's (or the taps' or state's), so that nothing is overwritten
// before it is read.
struct Target {
    dsp_vector *out;
    bool redirected;
};

// Call this after prepare_state, which can move the state's storage and so change the answer. Null
// taps or state are left out of the comparison.
Target output_target(dsp_vector *y, const dsp_vector &x, const dsp_vector *taps, const dsp_vector *state) {
    const bool shared = blocks_overlap(x, *y) || (taps != nullptr && blocks_overlap(*taps, *y)) ||
                        (state != nullptr && blocks_overlap(*state, *y));
    if (shared) return {&g_input_scratch[1], true};
    return {y, false};
}

// For a redirected result, y receives its data only here, so everything that still reads the
// input, taps or state must come before this call.
int finish_target(const Target &t, dsp_vector *y) {
    if (!t.redirected) return 0;
    return dsp_copy(y, t.out);
}

// The shape is set first because dsp_alloc is handed nothing but the vector and must find the size
// in it.
int shape_output(dsp_vector *out, int points, double delta, bool complex_kind) {
    out->points = points;
    out->complex = complex_kind ? 1 : 0;
    out->delta = delta;
    return dsp_alloc(out);
}

}  // namespace

// Reads `count` samples starting at `from` in the sequence history, x, zeros; `from` must not be
// negative. With a history of 3 and 5 inputs, from = 2 and count = 8 copy one history sample, all
// five of x, then two zeros. Positions count samples, while dst advances in doubles.
void copy_input(const FirInput &in, std::int64_t from, std::int64_t count, double *dst) {
    const std::int64_t w = in.complex_kind ? 2 : 1;
    const std::int64_t hist = in.hist_len;
    const std::int64_t end = from + count;
    std::int64_t v = from;
    if (v < hist) {
        const std::int64_t c = std::min(end, hist) - v;
        // Without a history the past counts as silence, which is how filtering without a state
        // starts.
        if (in.hist != nullptr) {
            std::memcpy(dst, in.hist + v * w, static_cast<std::size_t>(c * w) * sizeof(double));
        } else {
            std::fill(dst, dst + c * w, 0.0);
        }
        dst += c * w;
        v += c;
    }
    if (v < end && v < hist + in.n) {
        const std::int64_t c = std::min(end, hist + in.n) - v;
        std::memcpy(dst, in.x + (v - hist) * w, static_cast<std::size_t>(c * w) * sizeof(double));
        dst += c * w;
        v += c;
    }
    if (v < end) std::fill(dst, dst + (end - v) * w, 0.0);
}

// Handles the four pairings of real and complex samples and taps; the output is complex if either
// is. in.hist_len must be h.points - 1, because direct_sum takes the newest sample m - 1 places
// into the run. Failure comes only from run_in_two_parts being unable to get its scratch.
int fir_direct(const FirInput &in, const dsp_vector &h, double *y) {
    const int m = h.points;
    const bool ec = in.complex_kind;
    const bool hc = h.complex != 0;
    const auto *ch = reinterpret_cast<const cplx *>(h.data);
    return run_in_two_parts(in, ec || hc ? 2 : 1, y, [&](const double *e, int count, double *out) {
        // std::complex<double> is guaranteed to be laid out as real part then imaginary part, so
        // interleaved doubles can be read and written through it.
        const auto *ce = reinterpret_cast<const cplx *>(e);
        auto *cy = reinterpret_cast<cplx *>(out);
        if (!ec && !hc) {
            direct_sum(e, h.data, m, count, out);
        } else if (ec && !hc) {
            direct_sum(ce, h.data, m, count, cy);
        } else if (!ec && hc) {
            direct_sum(e, ch, m, count, cy);
        } else {
            direct_sum(ce, ch, m, count, cy);
        }
    });
}

}  // namespace dsp::detail

using namespace dsp::detail;

extern "C" {

DSP_API int dspc_fir(dsp_vector *h, int type, double p1, double p2) {
    if (h == nullptr || h->points < 0) return -1;
    if (!type_known(type)) return -1;
    const int n = h->points;
    // These types add an impulse at the middle tap, which an even length lacks.
    if ((type == 1 || type == 2) && n % 2 == 0) return -1;
    const bool was_complex = h->complex != 0;
    // The designs write n plain doubles, so the vector is real while it is filled; restore_complex
    // converts it back at the end for a caller who passed a complex one.
    h->complex = 0;
    if (dsp_alloc(h) != 0) return -1;
    if (type == 7) {
        // Unit-peak symmetric Gauss window in natural order, then unit sum.
        std::fill(h->data, h->data + n, 1.0);
        // A lower cut-off p1 widens the window: n = 10 and p1 = 0.1 give 0.8326 / 6.283, about
        // 0.133.
        const double sigma = std::sqrt(std::log(2.0)) / (n * p1 * 2.0 * kPi);
        // A zero cut-off makes sigma infinite: the window's limit is flat.
        if (n > 0 && std::isfinite(sigma) &&
            dspi_window_gauss(h, sigma, DSP_WFLAG_PEAK | DSP_WFLAG_SYMMETRIC | DSP_WFLAG_NATURAL) != 0)
            return -1;
        // With the flat window of a zero cut-off, each tap becomes 1/n, a moving average.
        scale_to_unit_sum(h->data, n);
    } else if (n > 0) {
        // The result needs no check: type_known and the odd-length test have already excluded what
        // design() would refuse.
        design(h->data, n, type, p1, p2);
    }
    return restore_complex(h, was_complex);
}

// Loads one of three stored tap sets. The selector fixes the length at 12, 20 or 5 whatever
// h->points was, and an unknown one returns before h is changed.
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
    std::memcpy(h->data, src, static_cast<std::size_t>(n) * sizeof(double));
    return restore_complex(h, was_complex);
}

DSP_API int dspd_fir(const dsp_vector *x, dsp_vector *y, const dsp_vector *h, dsp_vector *s) {
    if (!readable(x) || y == nullptr || h == nullptr) return -1;
    const int m = h->points;
    // Without taps the input is passed through, and the state is neither reshaped nor advanced.
    if (m <= 0) return dsp_copy(y, x);
    if (h->data == nullptr) return -1;
    const int n = x->points;
    const int hist = m - 1;
    const bool xc = x->complex != 0;
    const bool yc = xc || h->complex != 0;
    const double delta = x->delta;
    // The state takes the input's kind, not the output's: real samples through complex taps keep a
    // real history. It must be ready before output_target compares addresses and before s->data is
    // taken for `in`.
    if (s != nullptr && prepare_state(s, hist, xc) != 0) return -1;
    const Target t = output_target(y, *x, h, s);
    if (shape_output(t.out, n, delta, yc) != 0) return -1;
    const FirInput in{s != nullptr ? s->data : nullptr, x->data, hist, n, xc};
    const int rc = (m > kFftMinTaps && n >= hist) ? fir_overlap_save(in, *h, t.out->data)
                                                  : fir_direct(in, *h, t.out->data);
    if (rc != 0) return -1;
    // The state is taken from x before finish_target, because that copy may overwrite x when y
    // shares its block.
    advance_state(s, in);
    return finish_target(t, y);
}

// Filters with a symmetric or, with anti set, antisymmetric filter of which only the first half is
// given. For odd lengths the half ends with the centre tap. Suitable cases fold mirrored samples
// together and need about half the multiplications; the rest expand the filter and go through
// dspd_fir.
DSP_API int dspd_sfir(const dsp_vector *x, dsp_vector *y, const dsp_vector *half, int odd, int anti,
                      dsp_vector *s) {
    if (!readable(x) || y == nullptr || half == nullptr) return -1;
    const int e = half->points;
    if (e <= 0) return dsp_copy(y, x);
    if (half->data == nullptr) return -1;
    // Keeps 2 * e and the lengths derived from it within int.
    if (e > (INT32_MAX - 1) / 2) return -1;
    const int len = odd != 0 ? 2 * e - 1 : 2 * e;
    const int n = x->points;
    const bool hc = half->complex != 0;
    if (hc || len > 60 || n < len - 2) {
        // Build the whole filter and run it through the general path.
        dsp_vector &full = g_sfir_scratch;
        const int w = hc ? 2 : 1;
        full.points = len;
        full.complex = hc ? 1 : 0;
        full.delta = half->delta;
        if (dsp_alloc(&full) != 0) return -1;
        std::memcpy(full.data, half->data, static_cast<std::size_t>(e) * w * sizeof(double));
        const double sign = anti != 0 ? -1.0 : 1.0;
        // The mirror of tap k is len - 1 - k. The half {1, 2, 3} becomes {1, 2, 3, 2, 1} when odd
        // and {1, 2, 3, 3, 2, 1} when even; an odd antisymmetric one becomes {1, 2, 3, -2, -1}.
        for (int k = e; k < len; ++k) {
            const int src = len - 1 - k;
            for (int c = 0; c < w; ++c) full.data[k * w + c] = sign * half->data[src * w + c];
        }
        return dspd_fir(x, y, &full, s);
    }
    const int hist = len - 1;
    const bool xc = x->complex != 0;
    const double delta = x->delta;
    if (s != nullptr && prepare_state(s, hist, xc) != 0) return -1;
    const Target t = output_target(y, *x, half, s);
    if (shape_output(t.out, n, delta, xc) != 0) return -1;
    const FirInput in{s != nullptr ? s->data : nullptr, x->data, hist, n, xc};
    const double *hd = half->data;
    const int pairs = odd != 0 ? e - 1 : e;
    const double sign = anti != 0 ? -1.0 : 1.0;
    // Generic over real and complex samples; the taps are real here, since complex halves took the
    // branch above.
    auto paired = [&](const auto *ev, int count, auto *yv) {
        using Y = std::remove_const_t<std::remove_reference_t<decltype(*ev)>>;
        for (int i = 0; i < count; ++i) {
            // Tap k meets e[i + hist - k]; its mirror L-1-k meets e[i + k].
            const auto *base = ev + i;
            Y acc{};
            for (int k = 0; k < pairs; ++k) acc += hd[k] * (base[hist - k] + sign * base[k]);
            // The centre tap has no mirror, so it is added once and without the sign. For length
            // 5, k = 0 pairs base[4] with base[0], k = 1 pairs base[3] with base[1], and this line
            // uses base[2].
            if (odd != 0) acc += hd[e - 1] * base[hist - (e - 1)];
            yv[i] = acc;
        }
    };
    const int rc =
        run_in_two_parts(in, xc ? 2 : 1, t.out->data, [&](const double *ev, int count, double *yv) {
            if (xc) {
                paired(reinterpret_cast<const cplx *>(ev), count, reinterpret_cast<cplx *>(yv));
            } else {
                paired(ev, count, yv);
            }
        });
    if (rc != 0) return -1;
    advance_state(s, in);
    return finish_target(t, y);
}

// Keeps every factor-th sample without filtering. The state holds one number, how many samples of
// the next block to skip before the next one kept, so a stream cut into blocks gives the same
// picks as one long block. Without a state, each block starts at its first sample.
DSP_API int dspd_deci(const dsp_vector *x, dsp_vector *y, int factor, dsp_vector *s) {
    if (!readable(x) || y == nullptr) return -1;
    if (s != nullptr && s->points > 0 && s->data == nullptr) return -1;
    if (factor <= 0) factor = 1;
    const int n = x->points;
    const int w = sample_width(*x);
    std::int64_t b = 0;
    if (s != nullptr && s->points > 0) {
        // Adding 0.5 and truncating rounds to the nearest integer; negative values and NaN fail
        // the next test and leave b at 0. Huge values are clamped because converting them to a
        // 64-bit integer would be undefined.
        const double v = s->data[0] + 0.5;
        if (v >= 1.0) b = v >= 9.2e18 ? INT64_MAX / 2 : static_cast<std::int64_t>(v);
    }
    int count = 0;
    std::int64_t next;
    if (b < n) {
        // The count is (n - b) / factor rounded up. For n = 10, b = 1 and factor = 4 it is 3,
        // taking samples 1, 5 and 9; next is then 3, as sample 13 of the stream is index 3 of the
        // following block.
        count = static_cast<int>((n - b + factor - 1) / factor);
        next = factor - ((static_cast<std::int64_t>(n) + factor - b - 1) % factor) - 1;
    } else {
        // The whole block lies before the next kept sample: b = 12 and n = 10 give no output and
        // leave 2 to skip.
        next = b - n;
    }
    const Target t = output_target(y, *x, nullptr, s);
    const double delta = static_cast<double>(factor) * x->delta;
    if (shape_output(t.out, count, delta, w == 2) != 0) return -1;
    for (int i = 0; i < count; ++i) {
        const std::size_t from = (static_cast<std::size_t>(b) + static_cast<std::size_t>(i) * factor) * w;
        for (int c = 0; c < w; ++c) t.out->data[static_cast<std::size_t>(i) * w + c] = x->data[from + c];
    }
    if (finish_target(t, y) != 0) return -1;
    // The position is stored last, after the output is complete. An empty state first grows to one
    // sample, with a zero imaginary part if it is complex.
    if (s != nullptr) {
        if (s->points < 1) {
            const int old = s->points < 0 ? 0 : s->points;
            s->points = 1;
            if (dsp_realloc(s, old, s->complex) != 0) return -1;
            if (s->complex != 0) s->data[1] = 0.0;
        }
        s->data[0] = static_cast<double>(next);
    }
    return 0;
}

DSP_API int dspd_hwfilt(const dsp_vector *x, dsp_vector *y, int kind, dsp_vector *s) {
    if (kind != 0) return -1;
    if (!readable(x) || y == nullptr) return -1;
    // Calls without a state share one library-wide history, so successive blocks continue each
    // other, even when they come from unrelated signals.
    dsp_vector *state = s != nullptr ? s : &g_hwfilt_state;
    // A failed growth leaves the library's own state claiming samples without
    // storage; its history is lost, so it starts from silence again.
    if (s == nullptr && state->data == nullptr) state->points = 0;
    const bool xc = x->complex != 0;
    const int n = x->points;
    // Twelve values are three delays for each of four identical stages, newest first within a
    // stage.
    if (prepare_state(state, 12, xc) != 0) return -1;
    const Target t = output_target(y, *x, nullptr, state);
    if (shape_output(t.out, n, x->delta, xc) != 0) return -1;
    const int w = xc ? 2 : 1;
    for (int c = 0; c < w; ++c) {
        // One channel at a time; complex samples run real and imaginary parts apart.
        double st[12];
        for (int j = 0; j < 12; ++j) st[j] = state->data[j * w + c];
        double t1 = st[0], t2 = st[1], t3 = st[2];
        double a1 = st[3], a2 = st[4], a3 = st[5];
        double b1 = st[6], b2 = st[7], b3 = st[8];
        double c1 = st[9], c2 = st[10], c3 = st[11];
        const double *in = x->data;
        double *out = t.out->data;
        for (int i = 0; i < n; ++i) {
            const std::size_t at = static_cast<std::size_t>(i) * w + c;
            // Each stage computes w = in - 0.5 w2, then (w + 2 w1 + 2 w2 + w3) / 4, and feeds the
            // next. A constant passes with gain 6 / (4 * 1.5) = 1, while a signal alternating in
            // sign at each sample is cancelled, since 1 - 2 + 2 - 1 = 0: a low-pass.
            const double tn = in[at] - 0.5 * t2;
            const double an = (tn + 2.0 * t1 + 2.0 * t2 + t3) / 4.0 - 0.5 * a2;
            const double bn = (an + 2.0 * a1 + 2.0 * a2 + a3) / 4.0 - 0.5 * b2;
            const double cn = (bn + 2.0 * b1 + 2.0 * b2 + b3) / 4.0 - 0.5 * c2;
            out[at] = (cn + 2.0 * c1 + 2.0 * c2 + c3) / 4.0;
            // The oldest delay is replaced first; in the reverse order the new value would be
            // copied into all three.
            t3 = t2;
            t2 = t1;
            t1 = tn;
            a3 = a2;
            a2 = a1;
            a1 = an;
            b3 = b2;
            b2 = b1;
            b1 = bn;
            c3 = c2;
            c2 = c1;
            c1 = cn;
        }
        const double ns[12] = {t1, t2, t3, a1, a2, a3, b1, b2, b3, c1, c2, c3};
        for (int j = 0; j < 12; ++j) state->data[j * w + c] = ns[j];
    }
    return finish_target(t, y);
}

// Filters in place. Input and output are the same vector, so the result passes through the output
// scratch, and the shared library history is used and advanced.
DSP_API int dspi_hwfilt(dsp_vector *v, int kind) { return dspd_hwfilt(v, v, kind, nullptr); }

}  // extern "C"
