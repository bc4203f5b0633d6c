// Simulated signal: the shift register against a bitwise register, tones
// against closed forms, the shifted copies, noise, reuse, bad input, and the
// data-file kinds with files written here.
#include "specproc/simsignal.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "core/memaccount.h"
#include "fullheap.h"
#include "sim/simsignal_generator.h"
#include "testsupport.h"

namespace {

using specproc::ShiftRegister;
using specproc::SignalDescriptor;
using specproc::SignalFileCache;
using specproc::SignalGenerator;
namespace simsignal = specproc::simsignal;
using LD = long double;

// The register written out as fifteen separate bits.
struct BitRegister {
    bool b[15] = {};
    explicit BitRegister(unsigned v) {
        for (int k = 0; k < 15; ++k) b[k] = ((v >> k) & 1u) != 0;
    }
    void step() {
        // On bools, != is an exclusive or. The feedback is taken before the shift overwrites its
        // inputs: state 1 has neither bit set and becomes 2, while state 8 has bit 3 set and
        // becomes 16 + 1 = 17.
        const bool in = b[14] != b[3];
        // Runs from the top down so that each bit takes the old value of its neighbour; upwards,
        // bit 0 would be copied into all of them.
        for (int k = 14; k > 0; --k) b[k] = b[k - 1];
        b[0] = in;
    }
    unsigned value() const {
        unsigned v = 0;
        for (int k = 0; k < 15; ++k) v |= (b[k] ? 1u : 0u) << k;
        return v;
    }
    // The noise value made of the next fifteen steps.
    double noise() {
        // Fifteen steps replace all fifteen bits, so two values in a row share none of them.
        for (int k = 0; k < 15; ++k) step();
        // Maps the states 1 to 32767 into the open range from -1 to 1, with 16384 landing on 0.
        return value() / 16384.0 - 1.0;
    }
};

TEST(ShiftRegister, MatchesBitwiseRegisterOverAFullPeriod) {
    ShiftRegister reg;
    BitRegister ref(reg.state());
    const unsigned start = reg.state();
    int firstReturn = 0;
    // Two full periods and five steps more, so the return to the start is also crossed in mid-run.
    for (int n = 1; n <= 2 * 32767 + 5; ++n) {
        ref.step();
        ASSERT_EQ(reg.step(), ref.value()) << n;
        // Zero would feed back zero for good, so the register must never reach it.
        ASSERT_NE(reg.state(), 0u);
        if (firstReturn == 0 && reg.state() == start) firstReturn = n;
    }
    // 32767 is 2^15 - 1, the number of non-zero states of fifteen bits.
    EXPECT_EQ(firstReturn, 32767);  // every non-zero state once per period
}

TEST(ShiftRegister, SeedsReplaceOnlyWithNonZeroLowBits) {
    ShiftRegister reg;
    // Moves the register off its starting state, so that keeping the state can be told from
    // resetting it.
    for (int k = 0; k < 10; ++k) (void)reg.step();
    const unsigned before = reg.state();
    reg.seed(0);
    EXPECT_EQ(reg.state(), before);
    reg.seed(0x8000);  // nothing in the low 15 bits: would lock the register
    EXPECT_EQ(reg.state(), before);
    reg.seed(0x12345);
    // Only the low fifteen bits count: 0x12345 & 0x7fff = 0x2345.
    EXPECT_EQ(reg.state(), 0x2345u);
    BitRegister ref(0x2345);
    for (int k = 0; k < 15; ++k) ref.step();
    EXPECT_EQ(reg.fresh(), ref.value());
    // The constructor has no earlier state to keep, so a zero seed gives 1.
    EXPECT_EQ(ShiftRegister(0).state(), 1u);
}

// ---------------------------------------------------------------- descriptor

TEST(SimSignalDescriptor, FieldsFollowTheRequest) {
    SignalDescriptor d = specproc::describeSimSignal(1e3, 1e6, false, 64, 0);
    EXPECT_EQ(d.kind, SignalDescriptor::kTone);
    EXPECT_EQ(d.length, 64);
    EXPECT_EQ(d.base, 1000);
    // Cycles are counted per base samples: 1 kHz at 1 MHz makes 1000 * 1000 / 1e6 = 1 cycle in
    // 1000 samples.
    EXPECT_EQ(d.cycles, 1);
    EXPECT_NEAR(d.fraction, 0.0, 1e-12);
    EXPECT_EQ(d.harmonics, 10);
    EXPECT_EQ(d.terms, 10);
    EXPECT_EQ(d.seedMode, 0);
    EXPECT_EQ(d.option, 0);
    EXPECT_EQ(d.level, 0.0);
    EXPECT_STREQ(d.name, "defSignalDat");

    // detail >= 1: terms = 1 - trunc(-5 ln(rate / 1000)); 1 MHz gives 1 + 34.
    d = specproc::describeSimSignal(-2345.6, 1e6, true, 8, 1);
    EXPECT_EQ(d.kind, SignalDescriptor::kComplexTone);
    EXPECT_EQ(d.terms, 35);
    EXPECT_EQ(d.harmonics, 35);
    EXPECT_EQ(d.seedMode, 1);
    EXPECT_EQ(d.cycles, -2);  // truncated toward zero
    // -2345.6 Hz makes -2.3456 cycles per 1000 samples. The whole part is -2 and the remainder
    // keeps the sign, so the two still add up to the frequency asked for.
    EXPECT_NEAR(d.fraction, -0.3456, 1e-12);
    // At a rate of 1000 the logarithm is zero, which leaves the single term.
    EXPECT_EQ(specproc::describeSimSignal(1.0, 1000.0, false, 8, 2).terms, 1);

    // At or above half the rate: noise of twice the count, later paired.
    d = specproc::describeSimSignal(5e5, 1e6, false, 10, 3);
    EXPECT_EQ(d.kind, SignalDescriptor::kNoise);
    // Ten output samples become ten pairs, which use up twenty noise values.
    EXPECT_EQ(d.length, 20);
    EXPECT_EQ(d.cycles, 0);
    EXPECT_EQ(d.harmonics, 35);
    EXPECT_EQ(d.terms, 1);
    EXPECT_EQ(d.seedMode, 0);
    // The magnitude decides, so a negative frequency beyond half the rate is noise too, and asking
    // for complex output does not change the kind.
    EXPECT_EQ(specproc::describeSimSignal(-7e5, 1e6, true, 4, 0).kind, SignalDescriptor::kNoise);
    // A rate so small that its logarithm is not finite still gives a count.
    EXPECT_EQ(specproc::describeSimSignal(0.0, 5e-324, false, 4, 1).terms, 1);
}

// ---------------------------------------------------------------- tones

class SimSignalTest : public ::testing::Test {
protected:
    // The vectors and the noise register outlive a call, so each test has to begin without those
    // of the test before.
    void SetUp() override { simsignal::release(); }
    void TearDown() override { simsignal::release(); }
};

// 2π·frac(i·ratio) in long double.
LD phase(LD i, LD ratio) {
    LD x = i * ratio;
    // Keeps only the part of a turn before multiplying by 2π, which preserves precision at large
    // i. floor also brings negative values into range: -0.25 becomes 0.75.
    x -= std::floor(x);
    return 2.0L * 3.141592653589793238462643383279503L * x;
}

struct ToneCase {
    const char *label;
    double frequency, rate;
    bool complexOut, conjugate;
    int count;
    double scale, tolerance;
};

class SimSignalTone : public SimSignalTest, public ::testing::WithParamInterface<ToneCase> {};

TEST_P(SimSignalTone, MatchesClosedForm) {
    const ToneCase &tc = GetParam();
    // One element more than the complex layout needs, filled with a marker that the tone cannot
    // produce.
    std::vector<double> out(2 * tc.count + 1, 777.0);
    ASSERT_EQ(genSimSignal(out.data(), tc.frequency, tc.rate, tc.complexOut, tc.count, tc.scale, tc.conjugate,
                           0.0, nullptr, 0),
              0);
    // Conjugating a complex tone is the same as negating its frequency. A real cosine is unchanged
    // by that, so the real layout keeps the sign.
    const LD ratio = static_cast<LD>(tc.frequency) / tc.rate * (tc.conjugate && tc.complexOut ? -1 : 1);
    // A scale of 1 gives an amplitude of 0.3, so the case with scale 2 peaks at 0.6.
    const LD amp = 0.3L * tc.scale;
    for (int i = 0; i < tc.count; ++i) {
        const LD p = phase(i, ratio);
        if (tc.complexOut) {
            ASSERT_NEAR(out[2 * i], static_cast<double>(amp * std::cos(p)), tc.tolerance) << i;
            ASSERT_NEAR(out[2 * i + 1], static_cast<double>(amp * std::sin(p)), tc.tolerance) << i;
        } else {
            ASSERT_NEAR(out[i], static_cast<double>(amp * std::cos(p)), tc.tolerance) << i;
        }
    }
    EXPECT_EQ(out[tc.complexOut ? 2 * tc.count : tc.count], 777.0);  // nothing written past the count
}

// The case of 1234.5 Hz at 1 MHz makes 1.2345 cycles per 1000 samples, so losing the 0.2345 would
// show within the run. The allowed error grows from the short quarter-rate tone, whose samples are
// simply 1, 0, -1, 0 times the amplitude, to the 100000 samples of the longest.
INSTANTIATE_TEST_SUITE_P(
    Cases, SimSignalTone,
    ::testing::Values(ToneCase{"quarterRateReal", 2.5e5, 1e6, false, false, 64, 1.0, 1e-15},
                      ToneCase{"wholeCyclesComplex", 1e3, 1e6, true, false, 3000, 2.0, 1e-14},
                      // Not a multiple of rate/1000: the tone keeps its frequency.
                      ToneCase{"fractionalCyclesReal", 1234.5, 1e6, false, false, 4096, 1.0, 1e-13},
                      ToneCase{"negativeComplex", -3.3e3, 1e6, true, false, 2048, 1.0, 1e-13},
                      ToneCase{"conjugatedComplex", 1.7e4, 2.5e5, true, true, 1000, 3.0, 1e-13},
                      ToneCase{"conjugatedRealIsUnchanged", 1.7e4, 2.5e5, false, true, 500, 1.0, 1e-13},
                      ToneCase{"justBelowHalfRate", 0.49999e6, 1e6, true, false, 1000, 1.0, 1e-12},
                      ToneCase{"longAudioTone", 1000.1, 48e3, false, false, 100000, 1.0, 1e-10}),
    [](const ::testing::TestParamInfo<ToneCase> &p) { return p.param.label; });

struct ShiftCase {
    const char *label;
    bool complexOut, conjugate;
};

class SimSignalShift : public SimSignalTest, public ::testing::WithParamInterface<ShiftCase> {};

// With an offset the signal moves up and the second copy down (both mirrored
// when conjugated); a real layout gets the real parts of the shifted signal.
TEST_P(SimSignalShift, CopiesAreShiftedUpAndDown) {
    const ShiftCase &sc = GetParam();
    // The copies are expected at 13 kHz and 7 kHz, far enough apart that swapping them could not
    // pass.
    const double f = 1e4, rate = 1e6, offset = 3e3, scale = 1.5;
    const int n = 2000;
    std::vector<double> out(2 * n), out2(2 * n);
    ASSERT_EQ(
        genSimSignal(out.data(), f, rate, sc.complexOut, n, scale, sc.conjugate, offset, out2.data(), 0), 0);
    const LD amp = 0.3L * scale;
    const LD sign = sc.conjugate && sc.complexOut ? -1.0L : 1.0L;
    for (int i = 0; i < n; ++i) {
        if (sc.complexOut) {
            const LD up = phase(i, sign * (f + offset) / rate);
            const LD down = phase(i, sign * (f - offset) / rate);
            ASSERT_NEAR(out[2 * i], static_cast<double>(amp * std::cos(up)), 1e-12) << i;
            ASSERT_NEAR(out[2 * i + 1], static_cast<double>(amp * std::sin(up)), 1e-12) << i;
            ASSERT_NEAR(out2[2 * i], static_cast<double>(amp * std::cos(down)), 1e-12) << i;
            ASSERT_NEAR(out2[2 * i + 1], static_cast<double>(amp * std::sin(down)), 1e-12) << i;
        } else {
            // Shifting a real tone multiplies it by a turning phasor, whose real part is the
            // cosine of the offset. The cosine is the same for a shift up or down, so both outputs
            // hold equal values.
            const LD v = amp * std::cos(phase(i, f / rate)) * std::cos(phase(i, offset / rate));
            ASSERT_NEAR(out[i], static_cast<double>(v), 1e-12) << i;
            ASSERT_NEAR(out2[i], static_cast<double>(v), 1e-12) << i;
        }
    }
    ASSERT_NE(simsignal::shiftedVector(), nullptr);
}

INSTANTIATE_TEST_SUITE_P(Cases, SimSignalShift,
                         ::testing::Values(ShiftCase{"complex", true, false},
                                           ShiftCase{"complexConjugated", true, true},
                                           ShiftCase{"real", false, false}),
                         [](const ::testing::TestParamInfo<ShiftCase> &p) { return p.param.label; });

// Calls of every layout and size in a row: the kept vectors must never carry
// anything from one call into the next.
TEST_F(SimSignalTest, MixedCallSequenceMatchesClosedForms) {
    // A fixed seed makes the 80 calls the same in each run, so a failing call number can be
    // reproduced.
    std::mt19937 rng(2024);
    const double rate = 1e6;
    for (int call = 0; call < 80; ++call) {
        const int n = 1 + static_cast<int>(rng() % 700);
        const bool complexOut = rng() % 2 == 0;
        const bool conjugate = rng() % 3 == 0;
        // Spans -437850 to 437752.7 Hz. Even with the largest offset of 31.1 kHz added it stays
        // below half of the 1 MHz rate, so these calls never turn into noise.
        const double f = (static_cast<double>(rng() % 9000) - 4500.0) * 97.3;
        const double offset = rng() % 2 == 0 ? 0.0 : (static_cast<double>(rng() % 200) - 100.0) * 311.0;
        std::vector<double> out(2 * n + 1, 9.0), out2(2 * n + 1, 9.0);
        ASSERT_EQ(genSimSignal(out.data(), f, rate, complexOut, n, 2.0, conjugate, offset, out2.data(), 0),
                  0);
        const LD sign = conjugate && complexOut ? -1.0L : 1.0L;
        for (int i = 0; i < n; ++i) {
            if (complexOut) {
                const LD up = phase(i, sign * (f + offset) / rate);
                ASSERT_NEAR(out[2 * i], static_cast<double>(0.6L * std::cos(up)), 1e-12) << call << " " << i;
                ASSERT_NEAR(out[2 * i + 1], static_cast<double>(0.6L * std::sin(up)), 1e-12)
                    << call << " " << i;
            } else {
                // For a zero offset the second cosine is 1, so one formula covers the plain and
                // the shifted real call.
                const LD v = 0.6L * std::cos(phase(i, f / rate)) * std::cos(phase(i, offset / rate));
                ASSERT_NEAR(out[i], static_cast<double>(v), 1e-12) << call << " " << i;
            }
        }
        if (offset == 0.0) {
            // The marker has to survive: without an offset the second buffer is left untouched
            // although it was passed.
            EXPECT_EQ(out2[0], 9.0) << call;
        }
        EXPECT_EQ(out[complexOut ? 2 * n : n], 9.0) << call;
        if (offset != 0.0 && complexOut) {
            // Only the last imaginary part of the lower copy is looked at, which is enough to show
            // that it was filled to the end at the right frequency.
            const LD down = phase(n - 1, sign * (f - offset) / rate);
            EXPECT_NEAR(out2[2 * n - 1], static_cast<double>(0.6L * std::sin(down)), 1e-12) << call;
        }
    }
}

TEST_F(SimSignalTest, HalfRateOrMoreGivesRegisterNoiseAsPairs) {
    const int n = 300;
    for (const bool complexOut : {true, false}) {
        simsignal::release();  // a new generator starts its register at 1
        std::vector<double> out(2 * n + 1, 5.0);
        // 0.5 MHz is exactly half the rate, the lowest frequency that is answered with noise.
        ASSERT_EQ(genSimSignal(out.data(), 0.5e6, 1e6, complexOut, n, 2.0, 0, 0.0, nullptr, 0), 0);
        ASSERT_NE(simsignal::signalVector(), nullptr);
        EXPECT_TRUE(simsignal::signalVector()->isComplex());
        EXPECT_EQ(simsignal::signalVector()->points(), n);
        BitRegister ref(1);
        for (int i = 0; i < n; ++i) {
            const double re = 0.6 * ref.noise();
            // The two draws are separate statements because their order matters: the real part
            // takes the first value and the imaginary part the next.
            const double im = 0.6 * ref.noise();
            if (complexOut) {
                ASSERT_DOUBLE_EQ(out[2 * i], re) << i;
                ASSERT_DOUBLE_EQ(out[2 * i + 1], im) << i;
            } else {
                // The real layout still uses up two values per sample and drops the second, so
                // out[1] comes from the third draw and not from the second.
                ASSERT_DOUBLE_EQ(out[i], re) << i;
            }
        }
        EXPECT_EQ(out[complexOut ? 2 * n : n], 5.0);
    }
}

TEST_F(SimSignalTest, DetailReseedsTheNoiseOfLaterCalls) {
    std::vector<double> tone(8), plain(8), noise(8);
    ASSERT_EQ(genSimSignal(plain.data(), 1e3, 1e4, 0, 8, 1.0, 0, 0.0, nullptr, 0), 0);
    ASSERT_EQ(genSimSignal(tone.data(), 1e3, 1e4, 0, 8, 1.0, 0, 0.0, nullptr, 77), 0);
    // The detail value changes nothing in the tone itself; it only leaves its seed in the
    // register.
    EXPECT_EQ(tone, plain);
    // Detail is 0 here, so the noise starts from the 77 left by the call before. Four complex
    // samples give the eight values compared below.
    ASSERT_EQ(genSimSignal(noise.data(), 6e3, 1e4, 1, 4, 1.0, 0, 0.0, nullptr, 0), 0);
    BitRegister ref(77);
    for (int i = 0; i < 8; ++i) ASSERT_DOUBLE_EQ(noise[i], 0.3 * ref.noise()) << i;
}

TEST_F(SimSignalTest, ZeroOffsetNeverMakesTheSecondCopy) {
    std::vector<double> out(16), out2(16, -1.0);
    ASSERT_EQ(genSimSignal(out.data(), 1e3, 1e4, 1, 8, 1.0, 0, 0.0, out2.data(), 0), 0);
    // SetUp released the vectors, so a null pointer means that this call made no copy.
    EXPECT_EQ(simsignal::shiftedVector(), nullptr);
    EXPECT_EQ(out2, std::vector<double>(16, -1.0));
    // An offset without out2 makes the copy but writes only out.
    ASSERT_EQ(genSimSignal(out.data(), 1e3, 1e4, 1, 8, 1.0, 0, 500.0, nullptr, 0), 0);
    EXPECT_NE(simsignal::shiftedVector(), nullptr);
}

TEST_F(SimSignalTest, SecondCallReusesBothVectors) {
    std::vector<double> a(2000), b(2000), a2(2000), b2(2000);
    ASSERT_EQ(genSimSignal(a.data(), 1e3, 1e5, 0, 1000, 1.0, 0, 250.0, b.data(), 0), 0);
    SignalGenerator *signal = simsignal::signalVector();
    specproc::DspVector *copy = simsignal::shiftedVector();
    ASSERT_NE(signal, nullptr);
    ASSERT_NE(copy, nullptr);
    // The block addresses are kept besides the object addresses, since an object could stay in
    // place and still exchange its storage.
    const double *signalBlock = signal->data();
    const double *copyBlock = copy->data();
    const int entries = specproc::memaccount::entryCount();
    long heapCalls = 0;
    {
        dsptest::HeapCounter heap;
        ASSERT_EQ(genSimSignal(a2.data(), 1e3, 1e5, 0, 1000, 1.0, 0, 250.0, b2.data(), 0), 0);
        heapCalls = heap.allocations();
    }
    EXPECT_EQ(heapCalls, 0);
    EXPECT_EQ(simsignal::signalVector(), signal);
    EXPECT_EQ(simsignal::shiftedVector(), copy);
    EXPECT_EQ(signal->data(), signalBlock);
    EXPECT_EQ(copy->data(), copyBlock);
    // An unchanged count shows that reuse neither added an entry to the allocation table nor lost
    // one.
    EXPECT_EQ(specproc::memaccount::entryCount(), entries);
    EXPECT_EQ(a, a2);
    EXPECT_EQ(b, b2);
    // A shorter request fits in the same blocks.
    ASSERT_EQ(genSimSignal(a2.data(), 1e3, 1e5, 1, 500, 1.0, 0, 250.0, b2.data(), 0), 0);
    // 500 complex points take 1000 doubles, as many as the 1000 real points before.
    EXPECT_EQ(signal->data(), signalBlock);
}

TEST_F(SimSignalTest, TagsNameBothVectorsInTheAllocationTable) {
    std::vector<double> out(8), out2(8);
    ASSERT_EQ(genSimSignal(out.data(), 1e3, 1e4, 1, 4, 1.0, 0, 10.0, out2.data(), 0), 0);
    const int first = simsignal::signalVector()->setTag("SimSigVec");
    const int second = simsignal::shiftedVector()->setTag("SimSigVec2");
    // The return value is used as an index into the table below, so a negative one has to stop the
    // test.
    ASSERT_GE(first, 0);
    ASSERT_GE(second, 0);
    EXPECT_STREQ(specproc::memaccount::entryTag(first), "SimSigVec");
    EXPECT_STREQ(specproc::memaccount::entryTag(second), "SimSigVec2");
}

// Each case spoils one argument and keeps the others valid, so a refusal can only come from that
// one.
struct BadSignal {
    const char *label;
    bool nullOut;
    double frequency, rate;
    int count;
    double scale, offset;
};

class SimSignalBadInput : public SimSignalTest, public ::testing::WithParamInterface<BadSignal> {};

TEST_P(SimSignalBadInput, RefusesAndWritesNothing) {
    const BadSignal &bc = GetParam();
    std::vector<double> out(8, 4.0), out2(8, 4.0);
    // The layout is fixed to complex, so the valid count of 4 fills the eight doubles exactly.
    EXPECT_EQ(genSimSignal(bc.nullOut ? nullptr : out.data(), bc.frequency, bc.rate, 1, bc.count, bc.scale, 0,
                           bc.offset, out2.data(), 0),
              -1);
    EXPECT_EQ(out, std::vector<double>(8, 4.0));
    EXPECT_EQ(out2, std::vector<double>(8, 4.0));
}

// countBeyondPairs is 1073741824, whose double is 2147483648, one more than a 32-bit signed count
// can hold.
INSTANTIATE_TEST_SUITE_P(Cases, SimSignalBadInput,
                         ::testing::Values(BadSignal{"nullOut", true, 1e3, 1e4, 4, 1.0, 0.0},
                                           BadSignal{"zeroCount", false, 1e3, 1e4, 0, 1.0, 0.0},
                                           BadSignal{"negativeCount", false, 1e3, 1e4, -3, 1.0, 0.0},
                                           BadSignal{"countBeyondPairs", false, 1e3, 1e4, INT32_MAX / 2 + 1,
                                                     1.0, 0.0},
                                           BadSignal{"zeroRate", false, 1e3, 0.0, 4, 1.0, 0.0},
                                           BadSignal{"negativeRate", false, 1e3, -1e4, 4, 1.0, 0.0},
                                           BadSignal{"nanRate", false, 1e3, NAN, 4, 1.0, 0.0},
                                           BadSignal{"infiniteRate", false, 1e3, INFINITY, 4, 1.0, 0.0},
                                           BadSignal{"nanFrequency", false, NAN, 1e4, 4, 1.0, 0.0},
                                           BadSignal{"infiniteScale", false, 1e3, 1e4, 4, INFINITY, 0.0},
                                           BadSignal{"nanOffset", false, 1e3, 1e4, 4, 1.0, NAN}),
                         [](const ::testing::TestParamInfo<BadSignal> &p) { return p.param.label; });

using specproctest::FullHeap;

TEST_F(SimSignalTest, StorageFailureWritesNothingAndTheNextCallRecovers) {
    std::vector<double> out(64, 4.0), out2(64, 4.0);
    {
        FullHeap full;
        // SetUp released both vectors, so already the signal finds no storage.
        EXPECT_EQ(genSimSignal(out.data(), 1e3, 1e4, 1, 32, 1.0, 0, 100.0, out2.data(), 0), -1);
    }
    EXPECT_EQ(out, std::vector<double>(64, 4.0));
    EXPECT_EQ(out2, std::vector<double>(64, 4.0));
    // Run without an offset on purpose: it shows the recovery and leaves a signal vector but no
    // shifted one, the state the next block needs.
    ASSERT_EQ(genSimSignal(out.data(), 1e3, 1e4, 1, 32, 1.0, 0, 0.0, nullptr, 0), 0);
    ASSERT_EQ(simsignal::shiftedVector(), nullptr);
    {
        // The signal fits its block, the new shifted copy cannot get one.
        FullHeap full;
        // The successful call has written the buffer, so the marker is put back before the next
        // failure is judged.
        std::fill(out.begin(), out.end(), 4.0);
        EXPECT_EQ(genSimSignal(out.data(), 1e3, 1e4, 1, 32, 1.0, 0, 100.0, out2.data(), 0), -1);
        EXPECT_EQ(out, std::vector<double>(64, 4.0));
        EXPECT_EQ(out2, std::vector<double>(64, 4.0));
    }
    EXPECT_EQ(genSimSignal(out.data(), 1e3, 1e4, 1, 32, 1.0, 0, 100.0, out2.data(), 0), 0);
    // Index 2 is the real part of sample 1, whose phase is one step of the shifted frequency, 1000
    // + 100 Hz at a rate of 10 kHz.
    EXPECT_NEAR(out[2], 0.3 * std::cos(2 * 3.141592653589793 * 1.1e3 / 1e4), 1e-14);
}

// ---------------------------------------------------------------- generator kinds

// Fourier coefficient of v at k cycles per n samples.
void project(const SignalGenerator &g, int k, double *sinPart, double *cosPart) {
    const int n = g.points();
    LD s = 0.0L, c = 0.0L;
    for (int i = 0; i < n; ++i) {
        // k is a whole number of cycles over the n samples, so other whole-cycle components cancel
        // in the sums. The factor 2 / n below then turns the sum into the amplitude.
        const LD p = phase(i, static_cast<LD>(k) / n);
        s += g.data()[i] * std::sin(p);
        c += g.data()[i] * std::cos(p);
    }
    *sinPart = static_cast<double>(2.0L * s / n);
    *cosPart = static_cast<double>(2.0L * c / n);
}

TEST(SignalGeneratorKinds, SquareAndSawtoothHaveTheirHarmonicsBelowHalfTheRate) {
    SignalGenerator g;
    SignalDescriptor d;
    d.length = 1000;
    // With 10 cycles in 1000 samples, harmonic h falls on coefficient 10h, which is where the loop
    // below looks for it.
    d.base = 1000;
    d.cycles = 10;
    d.harmonics = 5;
    const double pi = 3.141592653589793;
    for (const bool square : {true, false}) {
        d.kind = square ? SignalDescriptor::kSquare : SignalDescriptor::kSawtooth;
        ASSERT_EQ(g.generate(d), 0);
        // Goes past the last harmonic of both shapes, so that one too many would be found as well.
        for (int h = 1; h <= 12; ++h) {
            double s = 0.0, c = 0.0;
            project(g, 10 * h, &s, &c);
            double expect = 0.0;
            // Five harmonics of a square wave are the odd ones 1, 3, 5, 7 and 9.
            if (square && h % 2 == 1 && h <= 9) expect = 4.0 / (pi * h);
            // The sawtooth uses each harmonic from 1 to 5 with alternating sign: 2/π, -2/(2π),
            // 2/(3π) and so on.
            if (!square && h <= 5) expect = (h % 2 == 1 ? 2.0 : -2.0) / (pi * h);
            EXPECT_NEAR(s, expect, 1e-12) << square << " " << h;
            EXPECT_NEAR(c, 0.0, 1e-12) << square << " " << h;
        }
    }
    // At 0.2 cycles per sample the third harmonic would pass half the rate.
    d.kind = SignalDescriptor::kSquare;
    // 200 cycles per 1000 samples puts the third harmonic at 0.6 cycles per sample, beyond the
    // limit of 0.5, so only the fundamental may remain.
    d.cycles = 200;
    ASSERT_EQ(g.generate(d), 0);
    double s = 0.0, c = 0.0;
    project(g, 200, &s, &c);
    EXPECT_NEAR(s, 4.0 / pi, 1e-12);
    project(g, 600, &s, &c);  // where the third harmonic would be
    EXPECT_NEAR(s, 0.0, 1e-12);
    EXPECT_DOUBLE_EQ(g.xStep(), 1e-3);
    EXPECT_EQ(g.attributes().xUnit, specproc::units::kXTime);
}

TEST(SignalGeneratorKinds, SeededComplexNoiseFollowsTheRegister) {
    SignalGenerator g;
    SignalDescriptor d;
    d.kind = SignalDescriptor::kComplexNoise;
    d.length = 50;
    d.seedMode = 77;
    ASSERT_EQ(g.generate(d), 0);
    ASSERT_TRUE(g.isComplex());
    BitRegister ref(77);
    // Fifty complex samples are a hundred register values in storage order, real part before
    // imaginary part.
    for (int i = 0; i < 100; ++i) ASSERT_DOUBLE_EQ(g.data()[i], ref.noise()) << i;
    // The same seed gives the same noise again.
    const std::vector<double> first(g.data(), g.data() + 100);
    // The seed is part of the descriptor and applied at each generate, so the register does not
    // run on from the call before.
    ASSERT_EQ(g.generate(d), 0);
    EXPECT_EQ(std::vector<double>(g.data(), g.data() + 100), first);
}

TEST(SignalGeneratorKinds, InvalidDescriptorsFail) {
    SignalGenerator g;
    SignalDescriptor d;
    d.kind = 10;
    EXPECT_EQ(g.generate(d), -1);
    d.kind = SignalDescriptor::kTone;
    d.base = 0;
    EXPECT_EQ(g.generate(d), -1);
    // Puts the base right again, so that the length is the only fault of the next descriptor.
    d.base = 1000;
    d.length = -1;
    EXPECT_EQ(g.generate(d), -1);
    EXPECT_EQ(g.points(), 0);
}

// ---------------------------------------------------------------- data files

class SignalFiles : public ::testing::Test {
protected:
    void SetUp() override {
        // Remembered for TearDown, because the working folder belongs to the whole process and not
        // to this test.
        previous_ = std::filesystem::current_path();
        // mkdtemp writes the final name over the X characters, so this must be an array and not a
        // pointer to a literal.
        char pattern[] = "/tmp/simsignal_test_XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        dir_ = pattern;
        std::filesystem::current_path(dir_);
        std::filesystem::create_directories("runtime/sub");
    }
    void TearDown() override {
        // Leaves the temporary folder before it is deleted, so the process is not left in a folder
        // that no longer exists.
        std::filesystem::current_path(previous_);
        std::filesystem::remove_all(dir_);
    }
    static void write(const std::string &path, const std::string &text) {
        // Opening for output truncates, so writing the same path again replaces the old contents.
        std::ofstream f(path);
        f << text;
    }
    // Returns the samples as plain doubles, two per point for complex data, with the result of
    // generate in status. All calls share gen_, so what one call read from a file is still cached
    // for the next.
    std::vector<double> run(std::int32_t kind, const char *name, std::int32_t length, int *status) {
        SignalDescriptor d;
        d.kind = kind;
        d.name = name;
        d.length = length;
        *status = gen_.generate(d);
        return std::vector<double>(gen_.data(), gen_.data() + (gen_.isComplex() ? 2 : 1) * gen_.points());
    }

    SignalGenerator gen_;
    std::filesystem::path previous_, dir_;
};

TEST_F(SignalFiles, SingleValuesRepeatedOrOnce) {
    write("runtime/a.txt", "1.5 -2\n3e-1\n4");
    int status = 1;
    // Ten samples from four values go round twice and end with the first two.
    EXPECT_EQ(run(SignalDescriptor::kFileRepeated, "a.txt", 10, &status),
              (std::vector<double>{1.5, -2, 0.3, 4, 1.5, -2, 0.3, 4, 1.5, -2}));
    EXPECT_EQ(status, 0);
    EXPECT_FALSE(gen_.isComplex());
    EXPECT_EQ(run(SignalDescriptor::kFileOnce, "a.txt", 6, &status),
              (std::vector<double>{1.5, -2, 0.3, 4, 0, 0}));
    EXPECT_EQ(run(SignalDescriptor::kFileOnce, "a.txt", 2, &status), (std::vector<double>{1.5, -2}));
    // The count is that of the file, not of the two samples asked for last.
    EXPECT_EQ(gen_.singles().count(), 4);
}

TEST_F(SignalFiles, PairsBecomeComplexSamples) {
    write("runtime/sub/p.txt", "1 2\n3 4\n5");  // the lone 5 is no pair
    int status = 1;
    EXPECT_EQ(run(SignalDescriptor::kPairsRepeated, "sub/p.txt", 3, &status),
              (std::vector<double>{1, 2, 3, 4, 1, 2}));
    EXPECT_EQ(status, 0);
    EXPECT_TRUE(gen_.isComplex());
    EXPECT_EQ(run(SignalDescriptor::kPairsOnce, "sub/p.txt", 3, &status),
              (std::vector<double>{1, 2, 3, 4, 0, 0}));
    // Counts pairs, not values: four numbers were used and the fifth has no partner.
    EXPECT_EQ(gen_.pairs().count(), 2);
}

TEST_F(SignalFiles, ReadsAtMost8192Values) {
    std::string text;
    // Each value equals its position in the file, so a sample tells directly which entry it came
    // from.
    for (int i = 0; i < 9000; ++i) text += std::to_string(i) + "\n";
    write("runtime/long.txt", text);
    int status = 1;
    const std::vector<double> v = run(SignalDescriptor::kFileRepeated, "long.txt", 8200, &status);
    EXPECT_EQ(status, 0);
    EXPECT_EQ(gen_.singles().count(), 8192);
    EXPECT_EQ(v[8191], 8191.0);
    // Sample 8192 starts over at the first value, and sample 8199 is entry 8199 - 8192 = 7.
    EXPECT_EQ(v[8192], 0.0);
    EXPECT_EQ(v[8199], 7.0);
}

TEST_F(SignalFiles, CacheIsKeptForTheSameNameAndSurvivesAMissingFile) {
    write("runtime/a.txt", "1 2 3");
    write("runtime/b.txt", "7 8");
    int status = 1;
    EXPECT_EQ(run(SignalDescriptor::kFileOnce, "a.txt", 3, &status), (std::vector<double>{1, 2, 3}));
    write("runtime/a.txt", "9 9 9");  // not read again while the name is held
    EXPECT_EQ(run(SignalDescriptor::kFileOnce, "a.txt", 3, &status), (std::vector<double>{1, 2, 3}));
    EXPECT_EQ(run(SignalDescriptor::kFileOnce, "b.txt", 3, &status), (std::vector<double>{7, 8, 0}));

    // A missing file fails with zeros and leaves the cache holding b.txt.
    EXPECT_EQ(run(SignalDescriptor::kFileRepeated, "missing.txt", 3, &status),
              (std::vector<double>{0, 0, 0}));
    EXPECT_EQ(status, -1);
    EXPECT_STREQ(gen_.singles().name(), "b.txt");
    EXPECT_EQ(gen_.singles().count(), 2);
    // With the file gone, the values that follow can only come from the cache.
    std::filesystem::remove("runtime/b.txt");
    EXPECT_EQ(run(SignalDescriptor::kFileRepeated, "b.txt", 3, &status), (std::vector<double>{7, 8, 7}));
    EXPECT_EQ(status, 0);

    // A file without numbers replaces the cache but yields nothing.
    write("runtime/text.txt", "no numbers here");
    EXPECT_EQ(run(SignalDescriptor::kFileRepeated, "text.txt", 2, &status), (std::vector<double>{0, 0}));
    EXPECT_EQ(status, -1);
    EXPECT_STREQ(gen_.singles().name(), "text.txt");
}

TEST_F(SignalFiles, NamesOutsideTheRuntimeFolderAreRefused) {
    // The number 66 occurs in no accepted file, so reading this one by any of the refused names
    // would show in the samples.
    write("outside.txt", "66 66");
    write("runtime/ok.txt", "5");
    const std::string absolute = (dir_ / "outside.txt").string();
    const std::string longName(300, 'x');
    // 255 characters is the longest name accepted below; the 300 of longName are refused.
    write("runtime/" + std::string(255, 'y'), "3");
    int status = 1;
    (void)run(SignalDescriptor::kFileOnce, "ok.txt", 1, &status);
    // Leaves a known name in the cache, against which each refusal is compared.
    ASSERT_EQ(status, 0);
    const char *refused[] = {"../outside.txt",  "sub/../../outside.txt",
                             "..\\outside.txt", "..",
                             absolute.c_str(),  "\\outside.txt",
                             "C:outside.txt",   "",
                             "outside.txt",  // exists in the working folder only: never tried as given
                             longName.c_str(),  nullptr};
    // The null pointer at the end of the list is a case of its own and not an end mark.
    for (const char *name : refused) {
        EXPECT_EQ(run(SignalDescriptor::kFileOnce, name, 2, &status), (std::vector<double>{0, 0}))
            << (name ? name : "(null)");
        EXPECT_EQ(status, -1) << (name ? name : "(null)");
        EXPECT_STREQ(gen_.singles().name(), "ok.txt");
    }
    // Dots inside a component, and a name of the longest length, are fine.
    write("runtime/sub/..a..", "1");
    EXPECT_EQ(run(SignalDescriptor::kFileOnce, "sub/..a..", 1, &status), (std::vector<double>{1}));
    // The temporary string lives until the end of the full expression, so the pointer stays valid
    // while run uses it.
    EXPECT_EQ(run(SignalDescriptor::kFileOnce, std::string(255, 'y').c_str(), 1, &status),
              (std::vector<double>{3}));
    EXPECT_TRUE(SignalFileCache::acceptableName("./ok.txt"));
    // A closing parent step is refused even though this path would lead no further up than the
    // runtime folder itself.
    EXPECT_FALSE(SignalFileCache::acceptableName("a/.."));
}

}  // namespace
