/*
 * Checks FIR filtering, half-stored symmetric filters, decimation, tap design and a fixed
 * recursive filter against slow reference sums or values worked by hand. Randomised tests draw
 * samples as std::complex values, load them with fill, run the library call and read the result
 * back through samples, so one set of references serves real and complex vectors. Streaming tests
 * cut a signal into blocks and pass one state vector from call to call in signal order; joined
 * outputs must equal a single run. Library-held caches and filter history outlive a call, so tests
 * that depend on them call dsp_free_internal first.
 */
#include "dsp/fir.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <complex>
#include <cstdint>
#include <random>
#include <vector>

#include "dsp/vector.h"
#include "filter/fir_internal.h"
#include "testsupport.h"

using dsptest::Vec;
using cplx = std::complex<double>;

namespace {

constexpr double kPi = 3.141592653589793;

// Samples of a vector as complex values (imaginary 0 for real vectors).
std::vector<cplx> samples(const dsp_vector &v) {
    // points counts samples, not doubles: a complex vector of 3 points holds 6 doubles, with
    // sample i at data[2 * i] and data[2 * i + 1].
    std::vector<cplx> out(static_cast<std::size_t>(v.points));
    for (int i = 0; i < v.points; ++i)
        out[i] = v.complex ? cplx(v.data[2 * i], v.data[2 * i + 1]) : cplx(v.data[i], 0.0);
    return out;
}

// For a real vector the imaginary parts are dropped without a check, so callers pass values whose
// imaginary part is zero or not wanted. The complex form stores real and imaginary parts
// alternately, the layout that samples reads back.
void fill(Vec &v, const std::vector<cplx> &values, bool complex_kind) {
    if (complex_kind) {
        std::vector<double> d;
        for (auto c : values) {
            d.push_back(c.real());
            d.push_back(c.imag());
        }
        v.set_complex(d);
    } else {
        std::vector<double> d;
        for (auto c : values) d.push_back(c.real());
        v.set_real(d);
    }
}

// Real samples take one draw and complex ones two, so the kind of one operand shifts the random
// sequence for whatever is drawn after it. n may be 0, which gives an empty list; a one-tap filter
// uses this for its history of taps - 1 = 0 samples. A negative n would turn into a huge size in
// the cast.
std::vector<cplx> random_values(std::mt19937 &rng, int n, bool complex_kind) {
    std::uniform_real_distribution<double> u(-1.0, 1.0);
    std::vector<cplx> out(static_cast<std::size_t>(n));
    for (auto &c : out) c = complex_kind ? cplx(u(rng), u(rng)) : cplx(u(rng), 0.0);
    return out;
}

// The textbook convolution with a zero history: y[n] = sum_k h[k] x[n-k].
std::vector<cplx> convolve(const std::vector<cplx> &x, const std::vector<cplx> &h) {
    // The output is as long as x, so the tail that a full convolution adds after the last input is
    // left out, as it is in a block filter.
    std::vector<cplx> y(x.size());
    for (std::size_t n = 0; n < x.size(); ++n) {
        cplx acc = 0.0;
        // k <= n keeps the unsigned index n - k from wrapping below zero and is what makes samples
        // before x[0] count as zero.
        for (std::size_t k = 0; k < h.size() && k <= n; ++k) acc += h[k] * x[n - k];
        y[n] = acc;
    }
    return y;
}

// Returns 0 for an empty list, so a tolerance of the form 1 + max_abs stays positive.
double max_abs(const std::vector<cplx> &v) {
    double m = 0.0;
    for (auto c : v) m = std::max(m, std::abs(c));
    return m;
}

::testing::AssertionResult near(const std::vector<cplx> &a, const std::vector<cplx> &b, double tol) {
    if (a.size() != b.size())
        return ::testing::AssertionFailure() << "sizes " << a.size() << " vs " << b.size();
    for (std::size_t i = 0; i < a.size(); ++i) {
        // The comparison is negated instead of written as > tol because a NaN difference compares
        // false either way; in this form a NaN sample makes the check fail.
        if (!(std::abs(a[i] - b[i]) <= tol))
            return ::testing::AssertionFailure() << "index " << i << ": " << a[i] << " vs " << b[i];
    }
    return ::testing::AssertionSuccess();
}

// Filters x in consecutive blocks of the given lengths with one state.
std::vector<cplx> filter_in_blocks(const std::vector<cplx> &x, bool xc, const Vec &taps,
                                   const std::vector<int> &blocks) {
    // The state starts empty, which stands for a silent past, so the joined output can be compared
    // with convolve on the whole signal. The lengths in blocks must not add up to more than
    // x.size(), or the slice below runs past its end.
    Vec state, in, out;
    std::vector<cplx> y;
    std::size_t at = 0;
    for (int len : blocks) {
        std::vector<cplx> part(x.begin() + at, x.begin() + at + len);
        at += len;
        fill(in, part, xc);
        // EXPECT and not ASSERT, because the fatal GoogleTest macros return without a value and
        // cannot be used in a function that returns a vector.
        EXPECT_EQ(dspd_fir(&in, &out, &taps.v, &state), 0);
        auto got = samples(out.v);
        y.insert(y.end(), got.begin(), got.end());
    }
    return y;
}

// Cuts total into random lengths from 0 to max_block that add up to exactly total. Empty blocks
// are possible and wanted, since a streaming call must pass its state through them. max_block must
// be at least 1, as with 0 the loop would never use up the remainder.
std::vector<int> random_split(std::mt19937 &rng, int total, int max_block) {
    std::uniform_int_distribution<int> len(0, max_block);
    std::vector<int> blocks;
    int left = total;
    while (left > 0) {
        // min shortens the last block: with 4 samples left and a draw of 9, the block is 4 long
        // and the loop ends.
        const int b = std::min(left, len(rng));
        blocks.push_back(b);
        left -= b;
    }
    return blocks;
}

}  // namespace

// ------------------------------------------------------------------ dspd_fir

TEST(FirFilter, SmallCasesByHand) {
    Vec x{1, 2, 3}, y;
    Vec one{1};
    ASSERT_EQ(dspd_fir(&x, &y, &one, nullptr), 0);
    EXPECT_ALL_NEAR(y.doubles(), (std::vector<double>{1, 2, 3}), 0.0);

    // Taps {0, 1} delay by one sample, so the output 0, 1, 2 begins with the 0 held in the state,
    // and the last input, 3, is what remains for the next block. The sample spacing delta has to
    // pass through to the output.
    Vec delay{0, 1}, state{0};
    x->delta = 0.25;
    ASSERT_EQ(dspd_fir(&x, &y, &delay, &state), 0);
    EXPECT_ALL_NEAR(y.doubles(), (std::vector<double>{0, 1, 2}), 0.0);
    EXPECT_EQ(y->delta, 0.25);
    EXPECT_ALL_NEAR(state.doubles(), (std::vector<double>{3}), 0.0);

    // Empty taps copy; an empty state is extended with zeros.
    Vec none, fresh, taps{1, 1, 1};
    ASSERT_EQ(dspd_fir(&x, &y, &none, nullptr), 0);
    EXPECT_ALL_NEAR(y.doubles(), (std::vector<double>{1, 2, 3}), 0.0);
    // Three taps need two past samples; the empty state supplies zeros, giving 1, 1 + 2 = 3 and 1
    // + 2 + 3 = 6, and then holds the last two inputs, 2 and 3.
    ASSERT_EQ(dspd_fir(&x, &y, &taps, &fresh), 0);
    EXPECT_ALL_NEAR(y.doubles(), (std::vector<double>{1, 3, 6}), 0.0);
    EXPECT_ALL_NEAR(fresh.doubles(), (std::vector<double>{2, 3}), 0.0);

    // A block shorter than the state shifts it: [2, 3] then 7 gives [3, 7].
    Vec seven{7};
    // The single output is 7 + 3 + 2 = 12, which is reached only if both samples kept by the call
    // before are used.
    ASSERT_EQ(dspd_fir(&seven, &y, &taps, &fresh), 0);
    EXPECT_ALL_NEAR(y.doubles(), (std::vector<double>{12}), 0.0);
    EXPECT_ALL_NEAR(fresh.doubles(), (std::vector<double>{3, 7}), 0.0);

    EXPECT_EQ(dspd_fir(nullptr, &y, &taps, nullptr), -1);
    EXPECT_EQ(dspd_fir(&x, nullptr, &taps, nullptr), -1);
}

// With four taps the state is three samples, exactly one block, so the second call finds its
// entire history in the first block. Its first output is 0.5 * 4 - 1 * 3 + 2 * 2 + 0.25 * 1 =
// 3.25.
TEST(FirFilter, TwoBlocksOfThreeEqualOneOfSix) {
    Vec taps{0.5, -1, 2, 0.25};
    Vec whole{1, 2, 3, 4, 5, 6}, a{1, 2, 3}, b{4, 5, 6}, y6, ya, yb, s6, s3;
    ASSERT_EQ(dspd_fir(&whole, &y6, &taps, &s6), 0);
    ASSERT_EQ(dspd_fir(&a, &ya, &taps, &s3), 0);
    ASSERT_EQ(dspd_fir(&b, &yb, &taps, &s3), 0);
    auto joined = ya.doubles();
    auto second = yb.doubles();
    joined.insert(joined.end(), second.begin(), second.end());
    EXPECT_ALL_NEAR(joined, y6.doubles(), 1e-15);
    EXPECT_ALL_NEAR(s3.doubles(), s6.doubles(), 0.0);
}

// One parameter set; points is the block length, and the two flags choose the kinds of input and
// taps independently, since mixed operands take code of their own.
struct FirCase {
    int taps;
    int points;
    bool complex_x;
    bool complex_h;
};

class FirAgainstConvolution : public ::testing::TestWithParam<FirCase> {};

// Every path (direct real, mixed and complex for few taps; FFT for longer
// filters, also on blocks shorter than the filter) against the textbook sum,
// with a random history in the state.
TEST_P(FirAgainstConvolution, MatchesTextbookSum) {
    const FirCase c = GetParam();
    // The seed depends on the case, so different cases see different data while a failing one
    // repeats with the same numbers.
    std::mt19937 rng(1234 + c.taps * 7 + c.points);
    const auto h = random_values(rng, c.taps, c.complex_h);
    // The history has the kind of the input, not of the taps, because the state stores past input
    // samples.
    const auto hist = random_values(rng, c.taps - 1, c.complex_x);
    const auto x = random_values(rng, c.points, c.complex_x);
    Vec taps, in, out, state;
    fill(taps, h, c.complex_h);
    fill(in, x, c.complex_x);
    fill(state, hist, c.complex_x);
    in->delta = 0.5;
    ASSERT_EQ(dspd_fir(&in, &out, &taps, &state), 0);

    // convolve assumes silence before its first sample, so the history is put in front of the
    // block. The first taps - 1 results then have windows that reach back before the history and
    // are cut off, which leaves one result per block sample. With 3 taps and 50 points, 52 sums
    // are made and 2 removed.
    std::vector<cplx> full(hist);
    full.insert(full.end(), x.begin(), x.end());
    auto expect = convolve(full, h);
    expect.erase(expect.begin(), expect.begin() + (c.taps - 1));
    EXPECT_EQ(out->points, c.points);
    // One complex operand is enough to make the output complex, while the state checked further
    // down follows the input alone.
    EXPECT_EQ(out->complex != 0, c.complex_x || c.complex_h);
    EXPECT_EQ(out->delta, 0.5);
    // The tolerance grows with the largest expected sample, because rounding errors in sums and
    // FFTs scale with the size of the data; the added 1 keeps it usable for small outputs.
    EXPECT_TRUE(near(samples(out.v), expect, 1e-12 * (1.0 + max_abs(expect))));
    // The state holds the newest taps - 1 inputs of the history and the block.
    std::vector<cplx> newest(full.end() - (c.taps - 1), full.end());
    EXPECT_EQ(state->complex != 0, c.complex_x);
    // Tolerance 0: the state is a copy of input samples and no arithmetic may touch it.
    EXPECT_TRUE(near(samples(state.v), newest, 0.0));
}

// The sizes sit around the edges: one tap means an empty history, 46 taps are run on blocks of 44,
// 45 and 300 samples, and 100 taps on 10 samples leave a state in which 89 of the 99 samples still
// come from the old history.
INSTANTIATE_TEST_SUITE_P(Paths, FirAgainstConvolution,
                         ::testing::Values(FirCase{1, 10, false, false}, FirCase{2, 1, false, false},
                                           FirCase{16, 200, false, false}, FirCase{45, 300, false, false},
                                           FirCase{46, 45, false, false}, FirCase{46, 300, false, false},
                                           FirCase{46, 44, false, false}, FirCase{128, 5000, false, false},
                                           FirCase{513, 3000, false, false}, FirCase{100, 10, false, false},
                                           FirCase{3, 50, true, false}, FirCase{3, 50, false, true},
                                           FirCase{3, 50, true, true}, FirCase{7, 50, true, false},
                                           FirCase{7, 50, false, true}, FirCase{7, 50, true, true},
                                           FirCase{64, 400, true, true}, FirCase{100, 700, true, false},
                                           FirCase{64, 400, false, true}));

TEST(FirFilter, RandomBlockSplitsGiveTheWholeSignalOutput) {
    struct Case {
        int taps;
        bool xc, hc;
        int max_block;
    };
    // Short blocks (direct path) and long ones (FFT path for 100 real taps) mix.
    const Case cases[] = {{5, false, false, 9},    {100, false, false, 400}, {100, false, false, 120},
                          {12, true, false, 20},   {12, false, true, 20},    {60, true, true, 150},
                          {300, false, false, 900}};
    std::mt19937 rng(99);
    for (const Case &c : cases) {
        // Taps and signal are drawn once per case and reused for the five trials, so these differ
        // only in where the signal is cut. filter_in_blocks starts each trial with a new state.
        const auto h = random_values(rng, c.taps, c.hc);
        const auto x = random_values(rng, 2000, c.xc);
        Vec taps;
        fill(taps, h, c.hc);
        const auto expect = convolve(x, h);
        for (int trial = 0; trial < 5; ++trial) {
            const auto blocks = random_split(rng, 2000, c.max_block);
            const auto got = filter_in_blocks(x, c.xc, taps, blocks);
            EXPECT_TRUE(near(got, expect, 1e-11)) << "taps " << c.taps << " trial " << trial;
        }
    }
}

TEST(FirFilter, InPlaceAndStateKinds) {
    std::mt19937 rng(5);
    const auto h = random_values(rng, 60, false);
    const auto x = random_values(rng, 500, false);
    Vec taps, v, ref;
    fill(taps, h, false);
    fill(v, x, false);
    ASSERT_EQ(dspd_fir(&v, &v, &taps, nullptr), 0);
    EXPECT_TRUE(near(samples(v.v), convolve(x, h), 1e-12));

    // Complex taps on a real vector in place make it complex.
    const auto hc = random_values(rng, 3, true);
    Vec ctaps;
    fill(ctaps, hc, true);
    // v was overwritten by the in-place call above, so it has to be loaded again, as a real
    // vector.
    fill(v, x, false);
    ASSERT_EQ(dspd_fir(&v, &v, &ctaps, nullptr), 0);
    EXPECT_EQ(v->complex, 1);
    EXPECT_TRUE(near(samples(v.v), convolve(x, hc), 1e-12));

    // A complex state meets real input: it becomes real (real parts kept);
    // a longer state is cut to taps - 1.
    Vec state, in{1, 0, 0}, out, three{1, 1, 1};
    // The points are 5+9i, 7+9i and 100+100i. Cutting to two keeps the first two, and their real
    // parts serve as history: 1 + 7 + 5 = 13, then 0 + 1 + 7 = 8, then 1. Had the last two been
    // kept, the first output would be 1 + 100 + 7 = 108.
    state.set_complex({5, 9, 7, 9, 100, 100});
    ASSERT_EQ(dspd_fir(&in, &out, &three, &state), 0);
    EXPECT_ALL_NEAR(out.doubles(), (std::vector<double>{13, 8, 1}), 0.0);
    EXPECT_EQ(state->complex, 0);
    EXPECT_EQ(state->points, 2);
}

// The two inner paths on the same long block and history agree to rounding,
// for tap counts around the switch-over and far beyond it, in every
// combination of real and complex operands.
TEST(FirFilter, FftPathEqualsDirectSum) {
    std::mt19937 rng(31);
    for (int kinds = 0; kinds < 4; ++kinds) {
        // The two low bits of kinds run through the four pairings: bit 0 makes the input complex,
        // bit 1 the taps.
        const bool xc = (kinds & 1) != 0, hc = (kinds & 2) != 0;
        // Doubles per output sample; the two result buffers are sized in doubles, so a complex
        // result needs 10000 of them for 5000 points.
        const std::size_t w = xc || hc ? 2 : 1;
        for (int m : {2, 45, 46, 47, 255, 1000}) {
            const auto h = random_values(rng, m, hc);
            const auto hist = random_values(rng, m - 1, xc);
            const auto x = random_values(rng, 5000, xc);
            Vec taps, hv, xv;
            fill(taps, h, hc);
            fill(hv, hist, xc);
            fill(xv, x, xc);
            // The inner functions take the history and the block as two separate pointers with
            // their lengths in points. Nothing is copied here, so hv and xv must stay alive and
            // unchanged until both calls are done.
            const dsp::detail::FirInput in{hv->data, xv->data, m - 1, 5000, xc};
            std::vector<double> direct(5000 * w), fft(5000 * w);
            // Calling the two paths directly avoids the choice made inside dspd_fir, so each runs
            // even for tap counts where it would not be picked.
            ASSERT_EQ(dsp::detail::fir_direct(in, taps.v, direct.data()), 0);
            ASSERT_EQ(dsp::detail::fir_overlap_save(in, taps.v, fft.data()), 0);
            // The allowed difference grows with the square root of the tap count, the rate at
            // which independent rounding errors add up: about 1.4e-12 for 2 taps and 3.2e-11 for
            // 1000.
            EXPECT_ALL_NEAR(fft, direct, 1e-12 * std::sqrt(static_cast<double>(m)))
                << m << " taps, complex input " << xc << ", complex taps " << hc;
        }
    }
}

// The choice of path: the sum for a few taps, overlap-save for long filters on
// long blocks (also for blocks shorter than the filter), and sooner for
// complex operands, whose direct products cost several real ones.
TEST(FirFilter, PathChoiceFollowsTheCostOfEachPath) {
    using dsp::detail::fir_prefers_fft;
    struct Case {
        int taps, points;
        bool xc, hc, fft;
    };
    // Tap count alone does not decide: 1000 taps on 500 points take the FFT, while 100 taps on 10
    // points do not, as too few outputs share the cost of the transform. An empty block has to
    // stay with the sum.
    const Case cases[] = {{1, 100000, false, false, false}, {2, 100000, true, true, false},
                          {8, 100000, false, false, false}, {128, 100000, false, false, true},
                          {1000, 500, false, false, true},  {100, 10, false, false, false},
                          {32, 100000, true, true, true},   {64, 0, false, false, false}};
    for (const Case &c : cases)
        EXPECT_EQ(fir_prefers_fft(c.taps, c.points, c.xc, c.hc), c.fft)
            << c.taps << " taps, " << c.points << " points, complex " << c.xc << c.hc;
    // Complex operands move the switch to fewer taps.
    int real_switch = 0, complex_switch = 0;
    // Searches for the smallest tap count at which each kind changes over, on 65536 points, and
    // stops as soon as both are known. A value still 0 means that no switch was found up to 200
    // taps.
    for (int m = 2; m <= 200 && (real_switch == 0 || complex_switch == 0); ++m) {
        if (real_switch == 0 && fir_prefers_fft(m, 1 << 16, false, false)) real_switch = m;
        if (complex_switch == 0 && fir_prefers_fft(m, 1 << 16, true, true)) complex_switch = m;
    }
    // Both must be found before they are compared; a complex_switch left at 0 would otherwise
    // satisfy the last check without meaning anything.
    EXPECT_GT(real_switch, 0);
    EXPECT_GT(complex_switch, 0);
    EXPECT_LT(complex_switch, real_switch);
}

// The direct sum in the operands' own kinds over [history | x], one output
// at a time in tap order: complex products through std::complex, a real
// operand scaling both parts of a complex one.
std::vector<cplx> slow_direct_sum(const std::vector<cplx> &seq, int hist, const std::vector<cplx> &h, bool xc,
                                  bool hc) {
    std::vector<cplx> y;
    // Starts at the first block sample, with hist samples before it. hist must be at least
    // h.size() - 1, or n - k would wrap below zero for the oldest taps.
    for (std::size_t n = static_cast<std::size_t>(hist); n < seq.size(); ++n) {
        cplx acc = 0.0;
        for (std::size_t k = 0; k < h.size(); ++k) {
            const cplx e = seq[n - k];
            // The four cases are kept apart because a real operand must not be widened to a
            // complex one with a zero imaginary part: 0 times infinity is NaN, so an infinite
            // sample could spoil a part that the real scaling leaves finite, and the sign of a
            // zero could change too.
            if (xc && hc) {
                acc += h[k] * e;
            } else if (hc) {
                acc += h[k] * e.real();
            } else if (xc) {
                acc += h[k].real() * e;
            } else {
                // Adding a double to acc leaves its imaginary part at +0, the same value samples
                // gives for a real vector, so the bit comparison also holds for that part.
                acc += h[k].real() * e.real();
            }
        }
        y.push_back(acc);
    }
    return y;
}

// Part by part: finite parts equal bit for bit, non-finite ones non-finite
// on both sides (which of infinity and NaN is not promised).
::testing::AssertionResult same_finite_bits(const std::vector<cplx> &got, const std::vector<cplx> &want) {
    if (got.size() != want.size())
        return ::testing::AssertionFailure() << "sizes " << got.size() << " vs " << want.size();
    for (std::size_t i = 0; i < got.size(); ++i) {
        const double g[2] = {got[i].real(), got[i].imag()}, w[2] = {want[i].real(), want[i].imag()};
        for (int p = 0; p < 2; ++p) {
            // Comparing bit patterns is stricter than ==, since it tells -0 from +0. Where the
            // wanted part is finite, a NaN or infinity in the result has other bits and is
            // reported.
            const bool same = std::isfinite(w[p])
                                  ? std::bit_cast<std::uint64_t>(g[p]) == std::bit_cast<std::uint64_t>(w[p])
                                  : !std::isfinite(g[p]);
            if (!same)
                return ::testing::AssertionFailure() << "index " << i << ": " << got[i] << " vs " << want[i];
        }
    }
    return ::testing::AssertionSuccess();
}

// Short filters on short blocks (the direct sum), streamed with one state
// from a random history, also in place: the same bits as the slow sum, and
// non-finite samples only reach the outputs whose window holds them.
TEST(FirFilter, DirectSumGivesTheBitsOfTheSlowSum) {
    const cplx nan(std::nan(""), 0.0), inf(HUGE_VAL, 0.0);
    // A value planted over a random sample or tap after drawing. A negative index reaches the
    // taps: -1 is tap 0 and -4 is tap 3.
    struct Poison {
        int at;  // index into [history | x], or -1 - k for tap k
        cplx value;
    };
    struct Case {
        int taps;
        bool xc, hc, in_place;
        std::vector<int> blocks;
        std::vector<Poison> poison;
    };
    // The planted indices test where a bad sample may spread. With 4 taps the history is 3 long,
    // so index 9 is output 6 and stays in the window through output 9, across the border between
    // two blocks of 8. Index 2 with 5 taps lies in the history and reaches outputs 0 to 2. The
    // 1e300 pair is finite, but its products overflow, so output 2 alone must be non-finite.
    const Case cases[] = {
        {5, false, false, false, {7, 1, 0, 12, 3}, {}},
        {4, true, true, false, {9, 2, 16, 1, 5}, {}},
        {6, true, true, true, {3, 11, 8, 4}, {}},
        {7, true, false, false, {13, 2, 6}, {}},
        {3, false, true, true, {10, 1, 9}, {}},
        {2, true, true, false, {20, 20}, {}},
        {1, true, true, true, {6, 6}, {}},
        {4, true, true, false, {8, 8, 8}, {{9, nan}, {20, cplx(0.5, -HUGE_VAL)}}},
        {5, true, true, true, {10, 10}, {{2, cplx(HUGE_VAL, std::nan(""))}, {15, inf}}},
        {3, true, true, false, {6, 7}, {{-2, nan}}},
        {4, true, true, false, {12}, {{5, cplx(1e300, 1e300)}, {-1, cplx(1e300, -1e300)}}},
        {4, true, false, false, {9, 5}, {{6, cplx(-HUGE_VAL, 1.0)}, {-1, nan}}},
        {4, false, true, true, {9, 5}, {{6, inf}, {-4, cplx(0.0, HUGE_VAL)}}},
        {5, false, false, false, {9, 5}, {{8, nan}, {-3, inf}}},
    };
    std::mt19937 rng(404);
    for (const Case &c : cases) {
        int total = 0;
        for (int b : c.blocks) total += b;
        auto h = random_values(rng, c.taps, c.hc);
        const int hist = c.taps - 1;
        auto seq = random_values(rng, hist + total, c.xc);
        for (const Poison &p : c.poison) {
            cplx &slot = p.at >= 0 ? seq[p.at] : h[-1 - p.at];
            const bool complex_slot = p.at >= 0 ? c.xc : c.hc;
            // A real vector can hold just the real part, so the reference data is reduced to what
            // fill will store.
            slot = complex_slot ? p.value : cplx(p.value.real(), 0.0);
        }
        Vec taps, state, in, out;
        fill(taps, h, c.hc);
        fill(state, std::vector<cplx>(seq.begin(), seq.begin() + hist), c.xc);
        std::vector<cplx> got;
        int at = hist;
        for (int b : c.blocks) {
            // Makes sure the block goes through the direct sum. The FFT path rounds differently
            // and spreads a NaN over a whole transform, so bit equality could not be asked of it.
            ASSERT_FALSE(dsp::detail::fir_prefers_fft(c.taps, b, c.xc, c.hc));
            // The input is loaded again for each block, because an in-place call has replaced it
            // with output and may have made a real vector complex.
            fill(in, std::vector<cplx>(seq.begin() + at, seq.begin() + at + b), c.xc);
            at += b;
            dsp_vector *y = c.in_place ? &in : &out;
            ASSERT_EQ(dspd_fir(&in, y, &taps, &state), 0);
            const auto part = samples(*y);
            got.insert(got.end(), part.begin(), part.end());
        }
        EXPECT_TRUE(same_finite_bits(got, slow_direct_sum(seq, hist, h, c.xc, c.hc)))
            << c.taps << " taps, complex input " << c.xc << ", complex taps " << c.hc;
    }
}

// The data pointer and the length stay the same while one tap changes, so a cache keyed on those
// two alone would return the old filter. The output would then be off by 0.5 * x[n - 17].
TEST(FirFilter, TapsChangedInPlaceAreNotServedFromTheCache) {
    std::mt19937 rng(6);
    const auto x = random_values(rng, 1000, false);
    auto h = random_values(rng, 80, false);
    Vec taps, in, out;
    fill(taps, h, false);
    fill(in, x, false);
    ASSERT_EQ(dspd_fir(&in, &out, &taps, nullptr), 0);
    EXPECT_TRUE(near(samples(out.v), convolve(x, h), 1e-12));
    taps->data[17] += 0.5;  // same block, same length, other values
    // The reference taps get the same change, so convolve describes the new filter.
    h[17] += 0.5;
    ASSERT_EQ(dspd_fir(&in, &out, &taps, nullptr), 0);
    EXPECT_TRUE(near(samples(out.v), convolve(x, h), 1e-12));
    // After the library's held data is dropped, the same call has to build again what it needs and
    // give the same result.
    ASSERT_EQ(dsp_free_internal(), 0);
    ASSERT_EQ(dspd_fir(&in, &out, &taps, nullptr), 0);
    EXPECT_TRUE(near(samples(out.v), convolve(x, h), 1e-12));
    // The output may even be the taps vector: it is built apart and copied.
    ASSERT_EQ(dspd_fir(&in, &taps, &taps, nullptr), 0);
    EXPECT_TRUE(near(samples(taps.v), convolve(x, h), 1e-12));
}

TEST(FirFilter, NoHeapCallsOnceScratchHasGrown) {
    std::mt19937 rng(8);
    Vec taps, in, out, state;
    fill(taps, random_values(rng, 100, false), false);
    fill(in, random_values(rng, 4096, false), false);
    // The first calls are allowed to allocate: they size the outputs, the state and the scratch
    // space. The counter below is created after them, so it sees just the repeats.
    ASSERT_EQ(dspd_fir(&in, &out, &taps, &state), 0);
    Vec ctaps;
    fill(ctaps, random_values(rng, 50, true), true);  // complex FFT path, another spectrum
    Vec cout_;
    ASSERT_EQ(dspd_fir(&in, &cout_, &ctaps, nullptr), 0);
    dsptest::HeapCounter heap;
    // The repeats use the same lengths but go back to the first taps after the second set was
    // used, so switching between two filters must not allocate either.
    ASSERT_EQ(dspd_fir(&in, &out, &taps, &state), 0);
    ASSERT_EQ(dspd_fir(&in, &cout_, &ctaps, nullptr), 0);
    EXPECT_EQ(heap.allocations(), 0);
}

TEST(FirFilter, FailedAllocationReportsFailure) {
    // Every storage call of a first run (direct and FFT paths, from empty
    // caches) is made to fail in turn; each must give -1.
    std::mt19937 rng(12);
    // Two tap counts, because the two paths ask for different storage and so have different calls
    // that can fail.
    for (int m : {3, 60}) {
        Vec taps, in;
        fill(taps, random_values(rng, m, false), false);
        fill(in, random_values(rng, 300, false), false);
        // Starting from empty caches makes the number of storage calls repeatable; a spectrum or
        // buffer left over from earlier work would lower the count and some failures would not be
        // tried.
        ASSERT_EQ(dsp_free_internal(), 0);
        int calls = 0;
        {
            Vec out, state;
            // The failing call number is too high to be reached, so this run succeeds and just
            // counts the storage calls.
            dsptest::FailingHooks hooks(1 << 30);
            ASSERT_EQ(dspd_fir(&in, &out, &taps, &state), 0);
            calls = hooks.calls();
        }
        // Guards the loop below: with a count of 0 it would run no steps and the test would pass
        // without having checked a failure.
        ASSERT_GE(calls, 3);
        // Call numbers start at 1. Each step uses new vectors and empty caches, so it repeats the
        // counted run up to call k, which then fails.
        for (int k = 1; k <= calls; ++k) {
            ASSERT_EQ(dsp_free_internal(), 0);
            Vec out, state;
            dsptest::FailingHooks hooks(k);
            EXPECT_EQ(dspd_fir(&in, &out, &taps, &state), -1) << m << " taps, failing call " << k;
        }
        ASSERT_EQ(dsp_free_internal(), 0);
    }
}

TEST(FirFilter, MalformedVectorsAreRefused) {
    // points without samples: a record the caller forgot to allocate.
    dsp_vector hollow;
    dsp_init(&hollow);
    hollow.points = 4;
    Vec taps{1, 2}, good{1, 2, 3}, out;
    // The same hollow record is tried as input, as taps and as state, each time with good vectors
    // in the other places, so the refusal can come from that one operand alone.
    EXPECT_EQ(dspd_fir(&hollow, &out, &taps, nullptr), -1);
    EXPECT_EQ(dspd_fir(&good, &out, &hollow, nullptr), -1);
    EXPECT_EQ(dspd_fir(&good, &out, &taps, &hollow), -1);
    EXPECT_EQ(dspd_sfir(&hollow, &out, &taps, 1, 0, nullptr), -1);
    EXPECT_EQ(dspd_deci(&hollow, &out, 2, nullptr), -1);
    EXPECT_EQ(dspd_deci(&good, &out, 2, &hollow), -1);
    EXPECT_EQ(dspd_hwfilt(&hollow, &out, 0, nullptr), -1);
    EXPECT_EQ(dspd_hwfilt(&good, &out, 0, &hollow), -1);
    // The design functions have no input vector to check, so for them the malformed argument is a
    // null output.
    EXPECT_EQ(dspc_fir(nullptr, 3, 0.1, 0.0), -1);
    EXPECT_EQ(dspc_fir2(nullptr, 100), -1);
}

// ----------------------------------------------------------------- dspd_sfir

struct SfirCase {
    int half;
    int odd;
    int anti;
    bool complex_x;
    bool complex_h;
    int points;
};

// Uses the same scheme as the FIR case class above, with the whole filter written out by the test
// as the reference.
class SfirEqualsFullFilter : public ::testing::TestWithParam<SfirCase> {};

TEST_P(SfirEqualsFullFilter, MatchesConvolutionWithTheWholeFilter) {
    const SfirCase c = GetParam();
    std::mt19937 rng(77 + c.half * 3 + c.odd + 5 * c.anti);
    const auto half = random_values(rng, c.half, c.complex_h);
    std::vector<cplx> full(half);
    const double sign = c.anti ? -1.0 : 1.0;
    // Appends the mirror image. For an odd length the last stored tap is the middle one and is not
    // repeated: 6 stored taps give 6 + 5 = 11, and without odd 6 + 6 = 12. With one stored tap and
    // odd set, k starts at -1 and nothing is added. The middle tap keeps its stored value even
    // when anti is set.
    for (int k = c.half - (c.odd ? 2 : 1); k >= 0; --k) full.push_back(sign * half[k]);
    const auto x = random_values(rng, c.points, c.complex_x);
    // The history is sized by the whole filter, not the stored half: 6 taps with odd set need 10
    // past samples.
    const auto hist = random_values(rng, static_cast<int>(full.size()) - 1, c.complex_x);
    Vec h, in, out, state;
    fill(h, half, c.complex_h);
    fill(in, x, c.complex_x);
    fill(state, hist, c.complex_x);
    ASSERT_EQ(dspd_sfir(&in, &out, &h, c.odd, c.anti, &state), 0);
    std::vector<cplx> whole(hist);
    whole.insert(whole.end(), x.begin(), x.end());
    auto expect = convolve(whole, full);
    // These first sums reach back before the history; what remains lines up with the block.
    expect.erase(expect.begin(), expect.begin() + static_cast<long>(hist.size()));
    EXPECT_TRUE(near(samples(out.v), expect, 1e-12));
    std::vector<cplx> newest(whole.end() - static_cast<long>(hist.size()), whole.end());
    EXPECT_TRUE(near(samples(state.v), newest, 0.0));
}

INSTANTIATE_TEST_SUITE_P(
    Forms, SfirEqualsFullFilter,
    ::testing::Values(SfirCase{6, 1, 0, false, false, 100}, SfirCase{6, 0, 0, false, false, 100},
                      SfirCase{6, 1, 1, false, false, 100}, SfirCase{6, 0, 1, false, false, 100},
                      SfirCase{5, 1, 0, true, false, 40}, SfirCase{1, 1, 0, false, false, 5},
                      SfirCase{1, 0, 1, false, false, 5}, SfirCase{4, 0, 0, false, false, 2},
                      SfirCase{31, 1, 0, false, false, 300},  // 61 taps: full filter
                      SfirCase{30, 0, 1, false, false, 300},  // 60 taps: pairs
                      SfirCase{4, 1, 1, false, true, 30}, SfirCase{4, 0, 0, true, true, 30}));

TEST(SfirFilter, StoredHalfFilterGivesUnitSumLowPass) {
    struct Case {
        int selector, values, taps;
    };
    // The tap counts follow from an odd symmetric filter: 12 stored values give 23 taps, 20 give
    // 39 and 5 give 9.
    for (const Case c : {Case{100, 12, 23}, Case{101, 20, 39}, Case{102, 5, 9}}) {
        Vec half;
        ASSERT_EQ(dspc_fir2(&half, c.selector), 0);
        ASSERT_EQ(half->points, c.values);
        // The impulse response is the whole symmetric filter.
        std::vector<double> impulse(40, 0.0);
        // Feeding a single 1 followed by zeros returns the taps themselves. Forty samples are one
        // more than the longest filter, so each case leaves at least one sample after the last
        // tap, which must be exactly 0.
        impulse[0] = 1.0;
        Vec in, out;
        in.set_real(impulse);
        ASSERT_EQ(dspd_sfir(&in, &out, &half, 1, 0, nullptr), 0);
        const auto r = out.doubles();
        double sum = 0.0;
        for (int k = 0; k < c.taps; ++k) {
            EXPECT_NEAR(r[k], r[c.taps - 1 - k], 1e-15);
            sum += r[k];
        }
        for (int k = c.taps; k < 40; ++k) EXPECT_EQ(r[k], 0.0);
        EXPECT_NEAR(sum, 1.0, 2e-6) << c.selector;  // as stored
    }
    Vec h;
    // One complex point goes in. The call changes the length to 5 but keeps the kind, so the last
    // tap sits at data[8] with a zero imaginary part at data[9]. An unknown selector fails and
    // leaves the length as it was.
    h.set_complex({1, 1});
    ASSERT_EQ(dspc_fir2(&h, 102), 0);
    EXPECT_EQ(h->complex, 1);
    EXPECT_EQ(h->points, 5);
    EXPECT_EQ(h->data[8], 1.155032543014937);
    EXPECT_EQ(h->data[9], 0.0);
    EXPECT_EQ(dspc_fir2(&h, 103), -1);
    EXPECT_EQ(h->points, 5);
}

TEST(SfirFilter, InPlaceBlocksEqualWholeSignal) {
    std::mt19937 rng(3);
    Vec half;
    fill(half, random_values(rng, 8, false), false);
    const auto x = random_values(rng, 300, false);
    Vec whole;
    fill(whole, x, false);
    // Reference run: the signal in one piece, in place, with no state. x keeps the input for the
    // second run, as whole now holds the output.
    ASSERT_EQ(dspd_sfir(&whole, &whole, &half, 0, 1, nullptr), 0);
    Vec state;
    std::vector<cplx> got;
    std::size_t at = 0;
    // Eight stored taps with odd 0 make a 16-tap filter with 15 samples of history, so blocks of 0
    // to 25 samples fall on both sides of the state length.
    for (int len : random_split(rng, 300, 25)) {
        Vec part;
        fill(part, std::vector<cplx>(x.begin() + at, x.begin() + at + len), false);
        at += len;
        ASSERT_EQ(dspd_sfir(&part, &part, &half, 0, 1, &state), 0);
        auto s = samples(part.v);
        got.insert(got.end(), s.begin(), s.end());
    }
    EXPECT_TRUE(near(got, samples(whole.v), 1e-13));
}

// ----------------------------------------------------------------- dspd_deci

TEST(Decimation, StartCarriesAcrossBlocks) {
    Vec x, y, state{0};
    std::vector<double> ramp(10);
    for (int i = 0; i < 10; ++i) ramp[i] = i;
    x.set_real(ramp);
    x->delta = 0.5;
    // state[0] is the index in the next block of the first sample to keep. Factor 3 takes 0, 3, 6
    // and 9 from ten samples; the next would be 12, which is index 2 of the following block. The
    // output spacing is 3 * 0.5 = 1.5.
    ASSERT_EQ(dspd_deci(&x, &y, 3, &state), 0);
    EXPECT_ALL_NEAR(y.doubles(), (std::vector<double>{0, 3, 6, 9}), 0.0);
    EXPECT_EQ(y->delta, 1.5);
    EXPECT_EQ(state->data[0], 2.0);
    for (int i = 0; i < 10; ++i) ramp[i] = 10 + i;
    x.set_real(ramp);
    // Starting at index 2 takes 12, 15 and 18. The next pick is 21, one past the first sample of
    // the block that would start at 20, so the state becomes 1.
    ASSERT_EQ(dspd_deci(&x, &y, 3, &state), 0);
    EXPECT_ALL_NEAR(y.doubles(), (std::vector<double>{12, 15, 18}), 0.0);
    EXPECT_EQ(state->data[0], 1.0);

    // A start beyond the block leaves y empty and counts the block off.
    state->data[0] = 12.4;
    ASSERT_EQ(dspd_deci(&x, &y, 3, &state), 0);
    EXPECT_EQ(y->points, 0);
    EXPECT_EQ(state->data[0], 2.0);
}

TEST(Decimation, RandomSplitsMatchOneBlockAndComplexInPlace) {
    std::mt19937 rng(17);
    for (int factor : {1, 2, 5, 7}) {
        std::vector<double> signal(500);
        // Each sample equals its index, so the output shows directly which samples were picked,
        // and a pick that slips at a block border stands out.
        for (int i = 0; i < 500; ++i) signal[i] = i;
        Vec state, y;
        std::vector<double> got;
        std::size_t at = 0;
        for (int len : random_split(rng, 500, 13)) {
            Vec part;
            part.set_real(std::vector<double>(signal.begin() + at, signal.begin() + at + len));
            at += len;
            // The output replaces the input block. Blocks may be empty or shorter than the factor,
            // and then the start has to be carried on without an output.
            ASSERT_EQ(dspd_deci(&part, &part, factor, &state), 0);
            auto d = part.doubles();
            got.insert(got.end(), d.begin(), d.end());
        }
        std::vector<double> expect;
        for (int i = 0; i < 500; i += factor) expect.push_back(i);
        EXPECT_ALL_NEAR(got, expect, 0.0);
    }
    Vec c;
    c.set_complex({1, -1, 2, -2, 3, -3, 4, -4, 5, -5});
    ASSERT_EQ(dspd_deci(&c, &c, 0, nullptr), 0);  // factor 0 counts as 1
    EXPECT_EQ(c->points, 5);
    // Points 0, 2 and 4 are kept, and the two parts of a sample stay together.
    ASSERT_EQ(dspd_deci(&c, &c, 2, nullptr), 0);
    EXPECT_ALL_NEAR(c.doubles(), (std::vector<double>{1, -1, 3, -3, 5, -5}), 0.0);
    Vec negative{-3};
    // Three points are left. Starting at 0 takes points 0 and 2; the next would be 4, so 4 - 3 = 1
    // is written back in place of the negative start.
    ASSERT_EQ(dspd_deci(&c, &c, 2, &negative), 0);  // negative start counts as 0
    EXPECT_ALL_NEAR(c.doubles(), (std::vector<double>{1, -1, 5, -5}), 0.0);
    EXPECT_EQ(negative->data[0], 1.0);
}

// ------------------------------------------------------------------ dspc_fir

TEST(FirDesign, HandComputedTaps) {
    Vec h;
    // points alone tells the design call how many taps to make; the vector has no samples yet, so
    // the call has to provide the storage.
    h->points = 3;
    // The middle tap of the low-pass is 2 * 0.25 = 0.5. One step away it is 0.5 * sin(pi/2) /
    // (pi/2) = 1 / pi.
    ASSERT_EQ(dspc_fir(&h, 3, 0.25, 0.0), 0);
    EXPECT_ALL_NEAR(h.doubles(), (std::vector<double>{1 / kPi, 0.5, 1 / kPi}), 1e-15);

    ASSERT_EQ(dspc_fir(&h, 2, 0.25, 0.0), 0);  // high-pass = delta - low-pass
    EXPECT_ALL_NEAR(h.doubles(), (std::vector<double>{-1 / kPi, 0.5, -1 / kPi}), 1e-15);

    // High-pass and band-stop subtract from a unit impulse at the middle tap, and four taps have
    // no middle one, so types 2 and 1 are refused. Types 11 and -1 are unknown. The failed calls
    // leave points at 4 for the next design.
    h->points = 4;
    EXPECT_EQ(dspc_fir(&h, 2, 0.25, 0.0), -1);
    EXPECT_EQ(dspc_fir(&h, 1, 0.25, 0.1), -1);
    EXPECT_EQ(dspc_fir(&h, 11, 0.25, 0.0), -1);
    EXPECT_EQ(dspc_fir(&h, -1, 0.25, 0.0), -1);

    // Even length: distances 1.5 and 0.5.
    ASSERT_EQ(dspc_fir(&h, 3, 0.2, 0.0), 0);
    // Low-pass tap at distance m from the centre. It divides by m, so m = 0 must be handled by the
    // caller with the limit 2 * f.
    auto lp = [](double f, double m) { return 2 * f * std::sin(2 * kPi * f * m) / (2 * kPi * f * m); };
    EXPECT_ALL_NEAR(h.doubles(),
                    (std::vector<double>{lp(0.2, 1.5), lp(0.2, 0.5), lp(0.2, 0.5), lp(0.2, 1.5)}), 1e-15);

    // Band-pass: low-pass of half the width times 2 cos(2 pi f0 m); band-stop its complement.
    h->points = 5;
    ASSERT_EQ(dspc_fir(&h, 0, 0.2, 0.1), 0);
    std::vector<double> bp(5);
    for (int i = 0; i < 5; ++i) {
        const double m = i - 2;
        // The half-width is 0.05, so the limit at the centre is 2 * 0.05 = 0.1.
        bp[i] = (m == 0 ? 0.1 : lp(0.05, m)) * 2 * std::cos(2 * kPi * 0.2 * m);
    }
    EXPECT_ALL_NEAR(h.doubles(), bp, 1e-15);
    ASSERT_EQ(dspc_fir(&h, 1, 0.2, 0.1), 0);
    for (auto &b : bp) b = -b;
    bp[2] += 1.0;
    EXPECT_ALL_NEAR(h.doubles(), bp, 1e-15);

    // Delayed low-pass: shifted sinc, unit sum.
    ASSERT_EQ(dspc_fir(&h, 5, 0.3, 0.5), 0);
    std::vector<double> dl(5);
    double sum = 0;
    for (int n = 0; n < 5; ++n) {
        const double x = kPi * 0.3 * (2.0 * n + 1 - 5 - 1.0);
        dl[n] = 0.6 * (x == 0 ? 1.0 : std::sin(x) / x);
        sum += dl[n];
    }
    for (auto &d : dl) d /= sum;
    EXPECT_ALL_NEAR(h.doubles(), dl, 1e-15);
}

TEST(FirDesign, OddKernelsAndDerivatives) {
    Vec h;
    h->points = 5;
    // Differentiator at band edge 0.5: c = pi, m = 1: 1*pi*(cos pi - 0)/pi = -1; m = 2: pi*(1)/(2 pi) = 0.5.
    ASSERT_EQ(dspc_fir(&h, 6, 0.5, 0.0), 0);
    EXPECT_ALL_NEAR(h.doubles(), (std::vector<double>{-0.5, 1.0, 0.0, -1.0, 0.5}), 1e-15);

    // Hilbert-type kernel at edge 0.5: b = 1, x = pi m: (cos x - 1)/x.
    ASSERT_EQ(dspc_fir(&h, 8, 0.5, 0.0), 0);
    EXPECT_ALL_NEAR(h.doubles(), (std::vector<double>{0.0, 2 / kPi, 0.0, -2 / kPi, 0.0}), 1e-15);

    // Second derivative at edge 0.5: (cos x - 1)/x^2 + sinc x, centre 1/2.
    ASSERT_EQ(dspc_fir(&h, 10, 0.5, 0.0), 0);
    // At m = 1, x is pi, so (cos x - 1) / x^2 = -2 / pi^2 and the sinc is 0. At m = 2, x is 2 pi
    // and both terms vanish.
    const double m1 = -2 / (kPi * kPi), m2 = 0.0;
    EXPECT_ALL_NEAR(h.doubles(), (std::vector<double>{m2, m1, 0.5, m1, m2}), 1e-15);

    // Tiny x takes the limit -1/2 instead of cancelling to garbage.
    h->points = 2;
    // With two taps m is 0.5 and x is about 3.1e-9, so x^2 / 2 is below the resolution of a double
    // and cos x rounds to 1. The plain formula would then give 0 + 1 instead of -1/2 + 1, twice
    // the right value. The tolerance is tiny because the tap itself is about 2e-18.
    ASSERT_EQ(dspc_fir(&h, 10, 1e-9, 0.0), 0);
    EXPECT_NEAR(h->data[0], 4e-18 * 0.5, 1e-30);
}

TEST(FirDesign, SinhKernels) {
    // Reference for type 4: the window formula evaluated at each tap and scaled to sum 1. At the
    // ends a equals beta * (n - 1) / (n + 1), so for n = 3 it is beta / 2 and q is 0.75 * beta^2.
    // For a positive beta, q stays above 0 and the sinh branch is used.
    auto type4 = [](int n, double beta) {
        std::vector<double> t(n);
        const double s = 4 * beta / (n + 1);
        double sum = 0;
        for (int i = 0; i < n; ++i) {
            const double a = s * (i - (n - 1) / 2.0) / 2;
            const double q = beta * beta - a * a;
            t[i] = q > 0 ? std::sinh(std::sqrt(q)) : std::sin(std::sqrt(-q));
            sum += t[i];
        }
        for (auto &v : t) v /= sum;
        return t;
    };
    Vec h;
    struct Case {
        int n;
        double p1, beta;
    };
    // p1 = 0 asks for the default shape, which depends on the length, and beta is the value that
    // default must equal. In the last case p1 is 2.5 and has to be used as given.
    for (const Case c :
         {Case{3, 0, 6.321022275}, Case{4, 0, 7.5194}, Case{6, 0, 10.686}, Case{8, 0, 13.962},
          Case{11, 0, 18.85664}, Case{13, 0, 14 * kPi / 2}, Case{10, 0, 5 * kPi + 1.4}, Case{5, 2.5, 2.5}}) {
        h->points = c.n;
        ASSERT_EQ(dspc_fir(&h, 4, c.p1, 0.0), 0);
        EXPECT_ALL_NEAR(h.doubles(), type4(c.n, c.beta), 1e-14);
    }
    // Cosine-sum lines for N = 5, 7, 9 with the default shape.
    h->points = 5;
    // For these lengths the default is a fixed set of taps and not the sinh formula; the five
    // values add up to 1 without scaling.
    ASSERT_EQ(dspc_fir(&h, 4, 0.0, 0.0), 0);
    EXPECT_ALL_NEAR(h.doubles(),
                    (std::vector<double>{0.03913965, 0.2486703, 0.4243801, 0.2486703, 0.03913965}), 1e-15);
    h->points = 9;
    ASSERT_EQ(dspc_fir(&h, 4, 0.0, 0.0), 0);
    EXPECT_EQ(h->data[4], 0.3232153788984078);
    // A cosine term of the sum is shared by two mirrored taps, hence the half of the coefficient
    // at each end.
    EXPECT_EQ(h->data[0], 0.0012613570855745683 / 2);
    h->points = 7;
    ASSERT_EQ(dspc_fir(&h, 4, 0.0, 0.0), 0);
    EXPECT_EQ(h->data[6], 0.0106411 / 2);

    // Type 9, N = 3 with its default: q = beta^2 - (s/2)^2 at the sides.
    const double beta = 5.922377;
    // The divisor 4 is N + 1. The side taps are one step from the centre, so s / 2 is subtracted
    // in squares: q is about 35.07 - 11.24 = 23.84, positive, and the sinh form applies.
    const double s = 4 * std::sqrt(beta * beta + kPi * kPi) / 4;
    const double q = beta * beta - s * s / 4;
    const double side =
        q > 0 ? std::sinh(std::sqrt(q)) / std::sqrt(q) : std::sin(std::sqrt(-q)) / std::sqrt(-q);
    const double centre = std::sinh(beta) / beta;
    const double total = centre + 2 * side;
    h->points = 3;
    ASSERT_EQ(dspc_fir(&h, 9, 0.0, 0.0), 0);
    EXPECT_ALL_NEAR(h.doubles(), (std::vector<double>{side / total, centre / total, side / total}), 1e-15);
    // Other lengths use the linear default and sum to 1.
    h->points = 20;
    ASSERT_EQ(dspc_fir(&h, 9, 0.0, 0.0), 0);
    double sum = 0;
    for (double v : h.doubles()) sum += v;
    EXPECT_NEAR(sum, 1.0, 1e-14);
    EXPECT_NEAR(h->data[0], h->data[19], 1e-16);
}

TEST(FirDesign, GaussianAndComplexTaps) {
    Vec h;
    // The vector is complex and already filled, so this also checks that the old values are
    // overwritten, imaginary parts included, and that the kind is kept.
    h.set_complex(std::vector<double>(14, 3.0));  // 7 complex points
    ASSERT_EQ(dspc_fir(&h, 7, 0.1, 0.0), 0);
    ASSERT_EQ(h->complex, 1);
    std::vector<double> g(7);
    double sum = 0;
    // The width as a fraction of the filter length; multiplied by 7 again in the exponent, the
    // length cancels. The standard deviation is sqrt(ln 2) / (2 pi * 0.1), about 1.325 samples,
    // for which a continuous Gaussian has a response of 1 / sqrt(2) at frequency 0.1.
    const double frac = std::sqrt(std::log(2.0)) / (7 * 0.1 * 2 * kPi);
    for (int i = 0; i < 7; ++i) {
        const double m = i - 3;
        g[i] = std::exp(-0.5 * m * m / (49 * frac * frac));
        sum += g[i];
    }
    for (int i = 0; i < 7; ++i) {
        EXPECT_NEAR(h->data[2 * i], g[i] / sum, 1e-15);
        EXPECT_EQ(h->data[2 * i + 1], 0.0);
    }
    // Even length: half-integer distances; a zero cut-off gives a flat kernel.
    Vec e;
    e->points = 8;
    ASSERT_EQ(dspc_fir(&e, 7, 0.05, 0.0), 0);
    const double f8 = std::sqrt(std::log(2.0)) / (8 * 0.05 * 2 * kPi);
    std::vector<double> g8(8);
    sum = 0;
    for (int i = 0; i < 8; ++i) {
        const double m = i - 3.5;
        g8[i] = std::exp(-0.5 * m * m / (64 * f8 * f8));
        sum += g8[i];
    }
    for (auto &v : g8) v /= sum;
    EXPECT_ALL_NEAR(e.doubles(), g8, 1e-15);
    // At zero cut-off the width is unbounded and the exponent goes to 0, so the eight taps are
    // equal: 1 / 8 = 0.125 after scaling.
    ASSERT_EQ(dspc_fir(&e, 7, 0.0, 0.0), 0);
    EXPECT_ALL_NEAR(e.doubles(), std::vector<double>(8, 0.125), 1e-15);
}

// ------------------------------------------------------------ hardware filter

namespace {

// The filter as one rational transfer function: numerator F^4 and
// denominator (1 + 0.5 z^-2)^4 expanded, then the textbook recursion.
std::vector<double> hwfilt_reference(const std::vector<double> &x) {
    // Polynomial product: the coefficient lists of two filters in series combine into one list of
    // length a + b - 1.
    auto mul = [](const std::vector<double> &a, const std::vector<double> &b) {
        std::vector<double> r(a.size() + b.size() - 1, 0.0);
        for (std::size_t i = 0; i < a.size(); ++i)
            for (std::size_t j = 0; j < b.size(); ++j) r[i + j] += a[i] * b[j];
        return r;
    };
    std::vector<double> num{1}, den{1};
    // Four equal stages in series: the numerator grows to 4 * 3 + 1 = 13 coefficients and the
    // denominator to 4 * 2 + 1 = 9.
    for (int i = 0; i < 4; ++i) {
        num = mul(num, {0.25, 0.5, 0.5, 0.25});
        den = mul(den, {1, 0, 0.5});
    }
    std::vector<double> y(x.size());
    for (std::size_t n = 0; n < x.size(); ++n) {
        double acc = 0;
        for (std::size_t k = 0; k < num.size() && k <= n; ++k) acc += num[k] * x[n - k];
        // The feedback sum starts at k = 1, because den[0] is 1 and belongs to y[n] itself, which
        // is being computed.
        for (std::size_t k = 1; k < den.size() && k <= n; ++k) acc -= den[k] * y[n - k];
        y[n] = acc;
    }
    return y;
}

}  // namespace

TEST(HardwareFilter, MatchesTransferFunctionAcrossBlocks) {
    std::mt19937 rng(21);
    const auto xs = random_values(rng, 400, false);
    std::vector<double> x;
    for (auto c : xs) x.push_back(c.real());
    const auto expect = hwfilt_reference(x);
    Vec state, out;
    std::vector<double> got;
    std::size_t at = 0;
    for (int len : random_split(rng, 400, 30)) {
        Vec part;
        part.set_real(std::vector<double>(x.begin() + at, x.begin() + at + len));
        at += len;
        // out is separate from the input here and is replaced for each block; the state alone
        // carries the past, also through empty blocks.
        ASSERT_EQ(dspd_hwfilt(&part, &out, 0, &state), 0);
        auto d = out.doubles();
        got.insert(got.end(), d.begin(), d.end());
    }
    EXPECT_ALL_NEAR(got, expect, 1e-12);
    EXPECT_EQ(state->points, 12);
    // Both entry points accept mode 0 in these tests and must refuse the other modes given here.
    Vec in{1};
    EXPECT_EQ(dspd_hwfilt(&in, &out, 1, &state), -1);
    EXPECT_EQ(dspi_hwfilt(&in, 2), -1);
}

TEST(HardwareFilter, ComplexRunsPartsApartAndInternalStateContinues) {
    std::mt19937 rng(4);
    std::vector<double> re, im, inter;
    for (int i = 0; i < 64; ++i) {
        re.push_back(std::uniform_real_distribution<double>(-1, 1)(rng));
        im.push_back(std::uniform_real_distribution<double>(-1, 1)(rng));
        inter.push_back(re.back());
        inter.push_back(im.back());
    }
    Vec c, state;
    c.set_complex(inter);
    ASSERT_EQ(dspd_hwfilt(&c, &c, 0, &state), 0);
    // The coefficients are real, so a complex signal is filtered as two independent real ones and
    // each part can be checked against its own reference.
    const auto yr = hwfilt_reference(re), yi = hwfilt_reference(im);
    for (int i = 0; i < 64; ++i) {
        EXPECT_NEAR(c->data[2 * i], yr[i], 1e-12);
        EXPECT_NEAR(c->data[2 * i + 1], yi[i], 1e-12);
    }
    EXPECT_EQ(state->complex, 1);

    // The library-held state: two calls continue one signal; dsp_free_internal
    // starts from silence again.
    ASSERT_EQ(dsp_free_internal(), 0);
    Vec a, b;
    a.set_real(std::vector<double>(re.begin(), re.begin() + 30));
    b.set_real(std::vector<double>(re.begin() + 30, re.end()));
    ASSERT_EQ(dspi_hwfilt(&a, 0), 0);
    ASSERT_EQ(dspi_hwfilt(&b, 0), 0);
    // Checking the second part shows that the history was kept: its first outputs depend on the
    // last samples of a, and a restart from silence would give other values.
    EXPECT_ALL_NEAR(b.doubles(), std::vector<double>(yr.begin() + 30, yr.end()), 1e-12);
    ASSERT_EQ(dsp_free_internal(), 0);
    // The in-place call turned a into output, so the input is loaded again before the run from
    // silence.
    a.set_real(std::vector<double>(re.begin(), re.begin() + 30));
    ASSERT_EQ(dspi_hwfilt(&a, 0), 0);
    EXPECT_ALL_NEAR(a.doubles(), std::vector<double>(yr.begin(), yr.begin() + 30), 1e-12);
    ASSERT_EQ(dsp_free_internal(), 0);
}

TEST(HardwareFilter, ConstantSettlesToItself) {
    ASSERT_EQ(dsp_free_internal(), 0);
    Vec v;
    v.set_real(std::vector<double>(200, 3.5));
    ASSERT_EQ(dspi_hwfilt(&v, 0), 0);
    // The numerator coefficients of one stage add up to 1.5 and so do those of its denominator, so
    // a constant passes with gain 1. The poles have magnitude sqrt(0.5), about 0.71, which makes
    // the start-up transient negligible after 200 samples.
    EXPECT_NEAR(v->data[199], 3.5, 1e-12);
    ASSERT_EQ(dsp_free_internal(), 0);
}

TEST(HardwareFilter, LibraryHeldStateRecoversFromAFailedAllocation) {
    ASSERT_EQ(dsp_free_internal(), 0);
    Vec v;
    v.set_real(std::vector<double>(20, 2.0));
    {
        // The hooks live only inside this block, so normal storage is back before the second call.
        dsptest::FailingHooks hooks(1);  // the state's first storage call fails
        EXPECT_EQ(dspi_hwfilt(&v, 0), -1);
    }
    // The lost history is silence again; the next call filters normally.
    const std::vector<double> x(20, 2.0);
    // The input is loaded again, so the check does not depend on what the failed call left in v.
    v.set_real(x);
    ASSERT_EQ(dspi_hwfilt(&v, 0), 0);
    EXPECT_ALL_NEAR(v.doubles(), hwfilt_reference(x), 1e-12);
    ASSERT_EQ(dsp_free_internal(), 0);
}
