// Binary operations: two vectors combined sample by sample into a third,
// which may be either operand; plus the dot and polynomial products.
#include "dsp/binary.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <type_traits>

#include "dsp/elementwise.h"
#include "ops/binary_detail.h"
#include "ops/elementwise_detail.h"

namespace dsp::detail {

// Combines two vectors into a result that may share storage with either. The equal-length
// operations go through elementwise, which has shape_result resize the result and report where
// each operand can still be read, then lets run_kinds apply a small functor to each sample.
// Addition and subtraction first pad the shorter operand; interleaving and real-to-complex joining
// use shape_result with loops of their own. The dot product finishes its sum before shaping, and
// the polynomial product works in a temporary when storage is shared. Failures return a non-zero
// code.
int shape_result(const dsp_vector *a, const dsp_vector *b, dsp_vector *r, int points, bool complex,
                 double delta, OperandReads &reads) {
    // Everything needed from the operands and the old result is saved before r changes, because r
    // may be a or b and a->data would then already mean the new block.
    const double *da = a->data;
    const double *db = b->data;
    const double *old = r->data;
    const bool owned = r->allocated > 0;
    // Sharing means the same vector object or the same sample block. The null test keeps two
    // vectors without storage from counting as sharing.
    const bool share_a = r == a || (old != nullptr && old == da);
    const bool share_b = r == b || (old != nullptr && old == db);
    const int old_points = r->points;
    const int old_complex = r->complex;
    // The new shape is set before the allocation call, which sizes the block from these fields;
    // the old shape is passed separately to say how much content to carry over.
    r->points = points;
    r->complex = complex ? 1 : 0;
    r->delta = delta;
    // Only a shared block holds samples that are still needed, so an unshared result gets plain
    // allocation and its old content is given up.
    const int rc = (share_a || share_b) ? dsp_realloc(r, old_points, old_complex) : dsp_alloc(r);
    if (rc != 0) return -1;
    // An owned block that grew carries the operand's samples to r->data; a
    // borrowed one was copied into a fresh block and stays readable in place.
    reads.a = (share_a && owned) ? r->data : da;
    reads.b = (share_b && owned) ? r->data : db;
    return 0;
}

}  // namespace dsp::detail

namespace {

using dsp::detail::guarded_magsq;
using dsp::detail::kHuge;
using dsp::detail::OperandReads;
using dsp::detail::readable;

// Carries an operand's kind as a type, so that a functor can choose its formula with if constexpr.
template <bool B>
using Flag = std::integral_constant<bool, B>;

// Has to be evaluated before the result's delta is written, as the result may be an operand.
// Passing it as an argument to shape_result ensures that.
double mean_delta(const dsp_vector *a, const dsp_vector *b) { return (a->delta + b->delta) / 2.0; }

bool operands_ok(const dsp_vector *a, const dsp_vector *b, const dsp_vector *r) {
    // The result only has to exist; its previous shape and storage are left to the allocation
    // step.
    return readable(a) && readable(b) && r != nullptr;
}

// Runs op over the samples for one combination of operand kinds. op gets the
// two flags as types, the parts (a missing imaginary part as 0) and writes
// the result parts. Mixed kinds run backwards, so that a result sharing the
// block of a real operand never overwrites a value before it is read.
template <bool AC, bool BC, class Op>
void run_kinds(const double *a, const double *b, double *r, std::size_t n, Op op) {
    constexpr bool rc = AC || BC;
    auto one = [&](std::size_t i) {
        // All four parts are copied to locals before anything is stored, so the result may occupy
        // the very slots being read.
        const double ar = AC ? a[2 * i] : a[i];
        const double ai = AC ? a[2 * i + 1] : 0.0;
        const double br = BC ? b[2 * i] : b[i];
        const double bi = BC ? b[2 * i + 1] : 0.0;
        double rr = 0.0;
        double ri = 0.0;
        op(Flag<AC>{}, Flag<BC>{}, ar, ai, br, bi, rr, ri);
        if (rc) {
            r[2 * i] = rr;
            r[2 * i + 1] = ri;
        } else {
            r[i] = rr;
        }
    };
    // With equal kinds, sample i is written exactly where a sharing operand's sample i was read,
    // so forward order works. With mixed kinds and three points, a real operand in the result
    // block is read at 2 and written over at 4 and 5, then read at 1 and written at 2 and 3. Going
    // forward, the first step would write slot 1 before it was read.
    if (AC == BC) {
        for (std::size_t i = 0; i < n; ++i) one(i);
    } else {
        for (std::size_t i = n; i-- > 0;) one(i);
    }
}

// The shaping rule and the sample loop of the equal-length members.
template <class Op>
int elementwise(const dsp_vector *a, const dsp_vector *b, dsp_vector *r, Op op) {
    if (!operands_ok(a, b, r) || a->points != b->points) return -1;
    // The kinds and the length are taken now because shape_result overwrites these fields when r
    // is an operand.
    const bool ac = a->complex != 0;
    const bool bc = b->complex != 0;
    const int n = a->points;
    OperandReads reads{};
    if (dsp::detail::shape_result(a, b, r, n, ac || bc, mean_delta(a, b), reads) != 0) return -1;
    const std::size_t count = static_cast<std::size_t>(n);
    // Empty operands are a success: the result has been shaped to 0 points and there is nothing to
    // compute.
    if (count == 0) return 0;
    // Turns the run-time kinds into one of four instantiations, which keeps the choice of kind out
    // of the sample loop.
    if (ac && bc) {
        run_kinds<true, true>(reads.a, reads.b, r->data, count, op);
    } else if (ac) {
        run_kinds<true, false>(reads.a, reads.b, r->data, count, op);
    } else if (bc) {
        run_kinds<false, true>(reads.a, reads.b, r->data, count, op);
    } else {
        run_kinds<false, false>(reads.a, reads.b, r->data, count, op);
    }
    return 0;
}

// dspb_add and dspb_sub accept unequal lengths: the shorter operand is
// copied into a temporary and zero-padded first.
template <class Op>
int padded(const dsp_vector *a, const dsp_vector *b, dsp_vector *r, Op op) {
    // The lengths are compared only after this check, since reading points needs non-null
    // operands.
    if (!operands_ok(a, b, r)) return -1;
    if (a->points == b->points) return elementwise(a, b, r, op);
    const bool a_short = a->points < b->points;
    const dsp_vector *shorter = a_short ? a : b;
    const int length = a_short ? b->points : a->points;
    // Padding happens in a private copy, so an operand that is not also the result stays
    // unchanged. For lengths 3 and 5 the copy becomes s0, s1, s2, 0, 0 and the result has 5
    // points.
    dsp_vector tmp;
    dsp_init(&tmp);
    int rc = dsp_copy(&tmp, shorter);
    if (rc == 0) rc = dspi_zpad(&tmp, length);
    // The copy takes the place of the operand it came from; swapping the sides would flip the sign
    // of a subtraction.
    if (rc == 0) rc = a_short ? elementwise(&tmp, b, r, op) : elementwise(a, &tmp, r, op);
    // Reached on success and failure alike, because a failed step only skips the ones after it.
    dsp_destroy(&tmp);
    return rc;
}

// Needs no branches on kind: a missing imaginary part arrives as 0, and run_kinds drops ri for a
// real result.
struct Add {
    template <class A, class B>
    void operator()(A, B, double ar, double ai, double br, double bi, double &rr, double &ri) const {
        rr = ar + br;
        ri = ai + bi;
    }
};

// For real a and complex b the imaginary part becomes 0 - bi, so it is negated rather than copied.
struct Sub {
    template <class A, class B>
    void operator()(A, B, double ar, double ai, double br, double bi, double &rr, double &ri) const {
        rr = ar - br;
        ri = ai - bi;
    }
};

// Product; conj_b multiplies by the conjugate of b.
template <bool ConjB>
struct Mul {
    template <class A, class B>
    void operator()(A, B, double ar, double ai, double br, double bi, double &rr, double &ri) const {
        // For 1+2i and 3+4i the plain product is -5+10i and the conjugate one 11+2i. With a real b
        // the flag changes nothing.
        const double bim = ConjB ? -bi : bi;
        // Mixed kinds leave out the terms with a missing imaginary part instead of multiplying by
        // 0. For real 2 times (infinity, 1) the full formula would add 0 * infinity and turn the
        // imaginary part into NaN; the short one gives 2.
        if constexpr (A::value && B::value) {
            rr = ar * br - ai * bim;
            ri = ar * bim + ai * br;
        } else if constexpr (A::value) {
            rr = ar * br;
            ri = ai * br;
        } else if constexpr (B::value) {
            rr = ar * br;
            ri = ar * bim;
        } else {
            rr = ar * br;
            ri = 0.0;
        }
    }
};

struct Div {
    template <class A, class B>
    void operator()(A, B, double ar, double ai, double br, double bi, double &rr, double &ri) const {
        if constexpr (!A::value && !B::value) {
            // Division by zero yields finite-case rules instead of IEEE results: 0 / 0 gives 0,
            // and any other numerator gives kHuge, so -3 / 0 has a positive result too.
            if (br != 0.0) {
                rr = ar / br;
            } else {
                rr = ar == 0.0 ? 0.0 : kHuge;
            }
            ri = 0.0;
        } else if constexpr (A::value && !B::value) {
            if (br != 0.0) {
                rr = ar / br;
                ri = ai / br;
            } else {
                zero_divisor(ar != 0.0 || ai != 0.0, rr, ri);
            }
        } else {
            // The quotient is a times the conjugate of b over |b| squared. For (1+2i) / (3+4i), s
            // is 25 and the result 0.44+0.08i; for real 5 over the same divisor it is 0.6-0.8i. A
            // NaN in s fails the test below and is handled like a vanishing divisor.
            const double s = br * br + bi * bi;
            if (s > 0.0) {
                if constexpr (A::value) {
                    rr = (ar * br + ai * bi) / s;
                    ri = (ai * br - ar * bi) / s;
                } else {
                    rr = ar * br / s;
                    ri = -ar * bi / s;
                }
            } else if constexpr (A::value) {
                // Both complex: any of the four parts counts, b's too (s may
                // have underflowed from non-zero parts).
                zero_divisor(ar != 0.0 || ai != 0.0 || br != 0.0 || bi != 0.0, rr, ri);
            } else {
                // A real numerator of 0 over any vanishing divisor gives 0.
                zero_divisor(ar != 0.0, rr, ri);
            }
        }
    }
    // Both parts receive the same value, so the direction of the numerator is not kept.
    static void zero_divisor(bool numerator, double &rr, double &ri) {
        rr = numerator ? kHuge : 0.0;
        ri = rr;
    }
};

// w is the weight of a and 1 - w that of b, with no range check. For w = 0.25, a = 8 and b = 4 the
// real part is (8 - 4) * 0.25 + 4 = 5.
struct AvgAdd {
    double w;
    template <class A, class B>
    void operator()(A, B, double ar, double ai, double br, double bi, double &rr, double &ri) const {
        rr = (ar - br) * w + br;
        if constexpr (A::value && B::value) {
            ri = (ai - bi) * w + bi;
        } else if constexpr (A::value) {
            // With a real operand its imaginary part counts as 0, and the weighted mean shrinks to
            // the one term that is left.
            ri = w * ai;
        } else if constexpr (B::value) {
            ri = (1.0 - w) * bi;
        } else {
            ri = 0.0;
        }
    }
};

// Minimum (Larger false) or maximum; ties and unordered values give b's sample.
template <bool Larger>
struct Pick {
    template <class A, class B>
    void operator()(A, B, double ar, double ai, double br, double bi, double &rr, double &ri) const {
        bool take_a = false;
        if constexpr (!A::value && !B::value) {
            // Real samples compare by signed value: the maximum of -5 and 2 is 2.
            take_a = Larger ? ar > br : ar < br;
        } else {
            // Once either operand is complex, guarded_magsq of each sample decides, not its sign.
            // A real sample enters with imaginary part 0, and the winner is taken whole, so parts
            // of a and b never mix.
            const double ma = guarded_magsq(ar, ai);
            const double mb = guarded_magsq(br, bi);
            take_a = Larger ? ma > mb : ma < mb;
        }
        rr = take_a ? ar : br;
        ri = take_a ? ai : bi;
    }
};

// Reads sample i of v's samples at p as a (re, im) pair.
inline void sample_at(const double *p, bool cplx, std::size_t i, double &re, double &im) {
    if (cplx) {
        re = p[2 * i];
        im = p[2 * i + 1];
    } else {
        re = p[i];
        im = 0.0;
    }
}

}  // namespace

extern "C" {

DSP_API int dspb_add(const dsp_vector *a, const dsp_vector *b, dsp_vector *result) {
    return padded(a, b, result, Add{});
}

DSP_API int dspb_sub(const dsp_vector *a, const dsp_vector *b, dsp_vector *result) {
    return padded(a, b, result, Sub{});
}

DSP_API int dspb_mul(const dsp_vector *a, const dsp_vector *b, dsp_vector *result) {
    return elementwise(a, b, result, Mul<false>{});
}

DSP_API int dspb_conj_mul(const dsp_vector *a, const dsp_vector *b, dsp_vector *result) {
    return elementwise(a, b, result, Mul<true>{});
}

DSP_API int dspb_div(const dsp_vector *a, const dsp_vector *b, dsp_vector *result) {
    return elementwise(a, b, result, Div{});
}

DSP_API int dspb_avg_add(const dsp_vector *a, const dsp_vector *b, dsp_vector *result, double w) {
    return elementwise(a, b, result, AvgAdd{w});
}

DSP_API int dspb_min(const dsp_vector *a, const dsp_vector *b, dsp_vector *result) {
    return elementwise(a, b, result, Pick<false>{});
}

DSP_API int dspb_max(const dsp_vector *a, const dsp_vector *b, dsp_vector *result) {
    return elementwise(a, b, result, Pick<true>{});
}

DSP_API int dspb_inter(const dsp_vector *a, const dsp_vector *b, dsp_vector *result) {
    if (!operands_ok(a, b, result) || a->points != b->points) return -1;
    const int n = a->points;
    // The result has 2 * n points, which must fit the int field.
    if (n > INT32_MAX / 2) return -1;
    const bool ac = a->complex != 0;
    const bool bc = b->complex != 0;
    const bool rc = ac || bc;
    OperandReads reads{};
    // This is half the mean spacing, because twice as many points share the same span: deltas of 1
    // and 1 give 0.5.
    const double delta = (a->delta + b->delta) / 4.0;
    if (dsp::detail::shape_result(a, b, result, 2 * n, rc, delta, reads) != 0) return -1;
    double *r = result->data;
    // Backwards: result sample 2i (or 2i + 1) never lies before operand sample i.
    for (std::size_t i = static_cast<std::size_t>(n); i-- > 0;) {
        double are = 0.0, aim = 0.0, bre = 0.0, bim = 0.0;
        // Both samples are read before the first store. At i = 0 the result slots overlap sample 0
        // of a sharing operand, so storing a's value first could destroy b's.
        sample_at(reads.a, ac, i, are, aim);
        sample_at(reads.b, bc, i, bre, bim);
        if (rc) {
            r[4 * i] = are;
            r[4 * i + 1] = aim;
            r[4 * i + 2] = bre;
            r[4 * i + 3] = bim;
        } else {
            r[2 * i] = are;
            r[2 * i + 1] = bre;
        }
    }
    return 0;
}

DSP_API int dspb_ritoc(const dsp_vector *a, const dsp_vector *b, dsp_vector *result) {
    if (!operands_ok(a, b, result) || a->points != b->points) return -1;
    if (a->complex != 0 || b->complex != 0) return -1;
    OperandReads reads{};
    if (dsp::detail::shape_result(a, b, result, a->points, true, mean_delta(a, b), reads) != 0) return -1;
    double *r = result->data;
    // Reading a->points after shaping works even when a is the result, because the length does not
    // change here. Running backwards protects real samples not yet read, as each one widens to two
    // slots.
    for (std::size_t i = static_cast<std::size_t>(a->points); i-- > 0;) {
        // Both values are held in locals because at i = 0 the store to r[0] would overwrite b's
        // sample when b shares the block.
        const double re = reads.a[i];
        const double im = reads.b[i];
        r[2 * i] = re;
        r[2 * i + 1] = im;
    }
    return 0;
}

DSP_API int dspbs_dot(const dsp_vector *a, const dsp_vector *b, dsp_vector *result) {
    if (!operands_ok(a, b, result) || a->points != b->points) return -1;
    const bool ac = a->complex != 0;
    const bool bc = b->complex != 0;
    double sr = 0.0;
    double si = 0.0;
    for (std::size_t i = 0; i < static_cast<std::size_t>(a->points); ++i) {
        double ar = 0.0, ai = 0.0, br = 0.0, bi = 0.0;
        sample_at(a->data, ac, i, ar, ai);
        sample_at(b->data, bc, i, br, bi);
        // Neither operand is conjugated: 1+2i with itself gives -3+4i, not 5. Empty operands leave
        // the sum at 0.
        sr += ar * br - ai * bi;
        si += ar * bi + ai * br;
    }
    // The sum is complete before the result is shaped, so it may be an operand.
    OperandReads reads{};
    // Used only to size the one-point result; the reported read positions are not needed any more.
    if (dsp::detail::shape_result(a, b, result, 1, ac || bc, mean_delta(a, b), reads) != 0) return -1;
    result->data[0] = sr;
    // A real result holds a single double, so the imaginary part is stored only for a complex one.
    if (ac || bc) result->data[1] = si;
    return 0;
}

DSP_API int dspb_pmul(const dsp_vector *a, const dsp_vector *b, dsp_vector *result) {
    if (!operands_ok(a, b, result)) return -1;
    const std::int64_t na = a->points;
    const std::int64_t nb = b->points;
    // Full product length, formed in 64 bits so that the sum cannot overflow before the range
    // check. Multiplying 1, 2 by 3, 4, 5 gives the 4 values 3, 10, 13, 10. An empty operand gives
    // an empty result, not nb - 1 points.
    const std::int64_t len = (na == 0 || nb == 0) ? 0 : na + nb - 1;
    if (len > INT32_MAX) return -1;
    const bool ac = a->complex != 0;
    const bool bc = b->complex != 0;
    const bool rc = ac || bc;
    const double delta = mean_delta(a, b);
    // Each operand sample is read again for many outputs, so no loop order would allow working in
    // place; a sharing result is built in tmp.
    const bool shares = result == a || result == b ||
                        (result->data != nullptr && (result->data == a->data || result->data == b->data));
    dsp_vector tmp;
    dsp_init(&tmp);
    dsp_vector *out = shares ? &tmp : result;
    out->points = static_cast<int>(len);
    out->complex = rc ? 1 : 0;
    out->delta = delta;
    if (dsp_alloc(out) != 0) {
        dsp_destroy(&tmp);
        return -1;
    }
    const std::size_t w = rc ? 2 : 1;
    // The loops below add into the output, so it has to start at zero.
    if (len > 0) std::memset(out->data, 0, static_cast<std::size_t>(len) * w * sizeof(double));
    double *o = out->data;
    for (std::size_t i = 0; i < static_cast<std::size_t>(na) && len > 0; ++i) {
        double ar = 0.0, ai = 0.0;
        sample_at(a->data, ac, i, ar, ai);
        for (std::size_t j = 0; j < static_cast<std::size_t>(nb); ++j) {
            double br = 0.0, bi = 0.0;
            sample_at(b->data, bc, j, br, bi);
            if (rc) {
                o[2 * (i + j)] += ar * br - ai * bi;
                o[2 * (i + j) + 1] += ar * bi + ai * br;
            } else {
                o[i + j] += ar * br;
            }
        }
    }
    // Without sharing, tmp was never allocated and the product is already in result.
    if (!shares) return 0;
    // The result's fields change only now, when a and b have been read for the last time. Its old
    // samples are not needed, so plain allocation is enough before copying.
    result->points = tmp.points;
    result->complex = tmp.complex;
    result->delta = delta;
    int rc_copy = dsp_alloc(result);
    if (rc_copy == 0 && len > 0) {
        std::memcpy(result->data, tmp.data, static_cast<std::size_t>(len) * w * sizeof(double));
    }
    dsp_destroy(&tmp);
    return rc_copy;
}

}  // extern "C"
