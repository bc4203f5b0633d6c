/*
 * Checks the FFT and DFT entry points and the kernel sets beneath them against a long-double
 * O(N^2) DFT, closed forms, stored reference numbers or a second route to the same result. The
 * shared scaling rule is that a forward transform divides by n and an inverse does not, while the
 * raw kernels leave the division to their caller. FftPath tests force one kernel path in SetUp and
 * give the choice back in TearDown, because the forced path outlasts the test object. Tables and
 * chirps stay cached between calls, so tests that count or fail storage calls first empty the
 * cache or warm it up. Inputs come from seeded generators, which lets two routes start from equal
 * data.
 */
#include "dsp/fft.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <complex>
#include <cstdint>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "core/caches.h"
#include "dsp/elementwise.h"
#include "dsp/window.h"
#include "fft/fft_kernels.h"
#include "testsupport.h"

using dsptest::Vec;
namespace fk = dsp::detail::fft;

namespace {

using cld = std::complex<long double>;

// The obvious O(N^2) DFT in long double, with the package's scaling.
std::vector<cld> slow_dft(const std::vector<cld> &x, bool inverse) {
    const std::size_t n = x.size();
    std::vector<cld> out(n);
    const long double pi = 3.141592653589793238462643383279502884L;
    // The n roots of unity are computed once, so the double loop below needs no further sines or
    // cosines. The sign of the sine is the only difference between the two directions' tables.
    std::vector<cld> root(n);
    for (std::size_t i = 0; i < n; ++i) {
        const long double a = 2 * pi * static_cast<long double>(i) / n;
        root[i] = cld(std::cos(a), inverse ? std::sin(a) : -std::sin(a));
    }
    for (std::size_t k = 0; k < n; ++k) {
        cld acc = 0;
        // The exponent is reduced in integers before the lookup, so no large angle ever reaches
        // cos or sin. With n = 8, i = 3 and k = 5 the product 15 becomes root 7.
        for (std::size_t i = 0; i < n; ++i) acc += x[i] * root[(i * k) % n];
        // The forward direction carries the whole factor 1/n, so forward followed by inverse gives
        // the input back without further scaling. Callers that compare with unscaled kernels
        // multiply it out again.
        out[k] = inverse ? acc : acc / static_cast<long double>(n);
    }
    return out;
}

// Equal n and seed give equal samples, so a test can call this twice or copy the result and still
// compare like with like. Callers derive the seed from the length, which gives the lengths of a
// loop different data.
std::vector<double> random_doubles(std::size_t n, unsigned seed) {
    std::mt19937 gen(seed);
    std::uniform_real_distribution<double> dist(-1.0, 1.0);
    std::vector<double> r(n);
    for (auto &x : r) x = dist(gen);
    return r;
}

std::vector<cld> as_complex(const std::vector<double> &interleaved) {
    // A point takes two doubles, real part first. An odd trailing double would be dropped by the
    // division.
    std::vector<cld> r(interleaved.size() / 2);
    for (std::size_t i = 0; i < r.size(); ++i) r[i] = cld(interleaved[2 * i], interleaved[2 * i + 1]);
    return r;
}

std::vector<cld> real_as_complex(const std::vector<double> &x) {
    std::vector<cld> r(x.size());
    for (std::size_t i = 0; i < x.size(); ++i) r[i] = cld(x[i], 0);
    return r;
}

// Takes the first count points, which may be fewer than x holds: real transforms pass n/2 + 1 to
// cut the half spectrum out of a full one. count must not exceed x.size(), as nothing checks it.
// Rounding to double happens here, after the long-double sums are finished.
std::vector<double> interleave(const std::vector<cld> &x, std::size_t count) {
    std::vector<double> r(2 * count);
    for (std::size_t i = 0; i < count; ++i) {
        r[2 * i] = static_cast<double>(x[i].real());
        r[2 * i + 1] = static_cast<double>(x[i].imag());
    }
    return r;
}

// Subtracting 1 flips the lowest set bit and the zeros below it, so the AND is zero only when a
// single bit was set: 16 & 15 = 0, but 12 & 11 = 8. Testing n > 0 first rejects 0, for which the
// AND would also be zero. 1 counts as a power of two.
bool is_pow2(int n) { return n > 0 && (n & (n - 1)) == 0; }

// The names also become part of the test names through the generator below, and GoogleTest accepts
// only letters, digits and underscores there. A new path needs its own case, since the fallback
// "?" is not a valid test name.
const char *path_name(fk::Path p) {
    switch (p) {
        case fk::Path::Scalar:
            return "Scalar";
        case fk::Path::Sse2:
            return "Sse2";
        case fk::Path::Avx2:
            return "Avx2";
        case fk::Path::Avx512:
            return "Avx512";
    }
    return "?";
}

// Every test of this suite runs once per kernel path the CPU supports.
class FftPath : public ::testing::TestWithParam<fk::Path> {
protected:
    void SetUp() override {
        // A skip in SetUp keeps the test body from running, so the bodies may rely on the kernels
        // of GetParam() being supported.
        if (!fk::path_supported(GetParam())) {
#if defined(__x86_64__) || defined(__i386__)
            GTEST_SKIP() << path_name(GetParam()) << " kernels need an instruction set this CPU lacks";
#else
            GTEST_SKIP() << path_name(GetParam()) << " kernels are x86 SIMD code, not built for this target";
#endif
        }
        ASSERT_TRUE(fk::force_path(GetParam()));
    }
    // GoogleTest calls this after a failed or skipped test too. Without it a forced path would
    // carry over into the plain TEST cases, which expect the automatic choice.
    void TearDown() override { fk::auto_path(); }
};

INSTANTIATE_TEST_SUITE_P(
    Paths, FftPath, ::testing::Values(fk::Path::Scalar, fk::Path::Sse2, fk::Path::Avx2, fk::Path::Avx512),
    [](const ::testing::TestParamInfo<fk::Path> &p) { return std::string(path_name(p.param)); });

// Powers of two are mixed with 1000 and 3000, so both the power-of-two and the arbitrary-length
// code get long inputs. The loops that read this list stop at 4096 because slow_dft is quadratic:
// 4096 points cost about 17 million products, 65536 would cost over 4 billion.
const int kLargeLengths[] = {256, 1000, 1024, 3000, 4096, 65536};

}  // namespace

// ------------------------------------------------------------------ against the O(N^2) DFT

TEST_P(FftPath, ComplexDftMatchesSlowDftForEveryLength) {
    std::vector<int> lengths;
    for (int n = 1; n <= 70; ++n) lengths.push_back(n);
    for (int n : kLargeLengths)
        if (n <= 4096) lengths.push_back(n);
    for (int n : lengths) {
        for (int inverse = 0; inverse < 2; ++inverse) {
            const auto input = random_doubles(2 * n, 100 + n);
            const auto expected = interleave(slow_dft(as_complex(input), inverse != 0), n);
            Vec v;
            v.set_complex(input);
            // A spacing other than 1 makes the check of the resulting delta below meaningful.
            v->delta = 0.5;
            ASSERT_EQ(dspi_dft(&v, inverse), 0) << "n=" << n;
            ASSERT_EQ(v->points, n);
            ASSERT_NE(v->complex, 0);
            // A sum of n random terms grows like sqrt(n), and the forward division by n turns that
            // into 1 / sqrt(n). The tolerance follows the size of the result: for n = 1024 it is
            // about 1.6e-15 forward and 6.4e-13 inverse.
            const double scale = inverse ? std::sqrt(double(n)) : 1.0 / std::sqrt(double(n));
            EXPECT_ALL_NEAR(v.doubles(), expected, 2e-14 * scale + 1e-15)
                << "n=" << n << " inverse=" << inverse;
            // The sample spacing becomes the bin spacing 1 / (n * delta). With delta 0.5, n = 8
            // gives 0.25 and a single point gives 2.0.
            EXPECT_DOUBLE_EQ(v->delta, n > 1 ? 1.0 / (n * 0.5) : 2.0);
            if (is_pow2(n)) {
                // Power-of-two lengths go through dspi_fft as well, on a fresh vector because
                // dspi_dft has overwritten v in place.
                Vec f;
                f.set_complex(input);
                ASSERT_EQ(dspi_fft(&f, inverse), 0);
                EXPECT_ALL_NEAR(f.doubles(), expected, 2e-14 * scale + 1e-15) << "fft n=" << n;
            }
        }
    }
}

TEST_P(FftPath, LargeTransformsMatchSlowDftOnSampledBins) {
    // Full O(N^2) is too slow for 65536; check a spread of bins.
    const int n = 65536;
    const auto input = random_doubles(2 * n, 7);
    const auto x = as_complex(input);
    Vec v;
    v.set_complex(input);
    ASSERT_EQ(dspi_fft(&v, 0), 0);
    const long double pi = 3.141592653589793238462643383279502884L;
    // The bins include both ends and the quarter and half points, 16384 and 32768, together with
    // some of their direct neighbours, where a wrong index or twiddle sign would show up.
    for (int k : {0, 1, 2, 3, 100, 4097, 16384, 32767, 32768, 49153, 65535}) {
        cld acc = 0;
        for (int i = 0; i < n; ++i) {
            // The product needs 64 bits: 65535 * 65535 is about 4.29e9, beyond a 32-bit int.
            // Reducing it modulo n keeps the angle within one turn, where the long-double cosine
            // is accurate.
            const long double a = 2 * pi * static_cast<long double>((static_cast<long long>(i) * k) % n) / n;
            acc += x[i] * cld(std::cos(a), -std::sin(a));
        }
        acc /= n;
        EXPECT_NEAR(v->data[2 * k], static_cast<double>(acc.real()), 1e-15) << k;
        EXPECT_NEAR(v->data[2 * k + 1], static_cast<double>(acc.imag()), 1e-15) << k;
    }
}

TEST_P(FftPath, RealTransformsGiveTheHalfSpectrum) {
    std::vector<int> lengths;
    for (int n = 1; n <= 70; ++n) lengths.push_back(n);
    for (int n : kLargeLengths)
        if (n <= 4096) lengths.push_back(n);
    for (int n : lengths) {
        const auto input = random_doubles(n, 300 + n);
        // The reference is the full complex spectrum of the real samples. Its upper half mirrors
        // the lower one as conjugates, so comparing the first n/2 + 1 bins covers everything the
        // real transform has to deliver.
        const auto full = slow_dft(real_as_complex(input), false);
        Vec v;
        v.set_real(input);
        v->delta = 0.25;
        ASSERT_EQ(dspi_rdft(&v), 0) << n;
        // A single sample is its own spectrum, so the vector is not turned into a complex one and
        // the checks on the half spectrum below do not apply.
        if (n == 1) {  // a single real point stays real
            EXPECT_EQ(v->complex, 0);
            EXPECT_EQ(v->data[0], input[0]);
            continue;
        }
        // Integer division serves both parities: n = 8 gives 5 bins and n = 7 gives 4.
        ASSERT_EQ(v->points, n / 2 + 1) << n;
        ASSERT_NE(v->complex, 0);
        EXPECT_ALL_NEAR(v.doubles(), interleave(full, n / 2 + 1), 2e-14 / std::sqrt(double(n)) + 1e-16)
            << "n=" << n;
        EXPECT_EQ(v->data[1], 0.0) << n;  // bin 0 is real
        // Bin n/2 exists only for even lengths. Its imaginary part has to be exactly zero, not
        // merely small; for n = 8 it is the double at index 9.
        if (n % 2 == 0) {
            EXPECT_EQ(v->data[2 * (n / 2) + 1], 0.0) << n;
        }
        // This is 1 / (n * delta) with delta 0.25: 16 samples give a bin spacing of 0.25.
        EXPECT_DOUBLE_EQ(v->delta, 4.0 / n);
        if (is_pow2(n)) {
            EXPECT_GE(v->allocated, 2 * n);  // room for n complex points
        }
    }
}

TEST_P(FftPath, LongRealTransformsMatchTheComplexFft) {
    for (int n : {8192, 16384, 65536}) {
        const auto input = random_doubles(n, 500 + n);
        // Both vectors start from the same real samples; dspi_fft accepts real input and makes it
        // complex. That gives a reference for lengths where slow_dft would take too long.
        Vec r, c;
        r.set_real(input);
        c.set_real(input);
        ASSERT_EQ(dspi_rfft(&r), 0);
        ASSERT_EQ(dspi_fft(&c, 0), 0);
        ASSERT_EQ(r->points, n / 2 + 1);
        // The complex result has n bins, so only its first n/2 + 1 are compared. For n = 8192 that
        // is 4097 bins, or 8194 doubles.
        EXPECT_TRUE(dsptest::AllNear(r->data, c->data, 2 * static_cast<std::size_t>(n / 2 + 1), 1e-16)) << n;
    }
}

// ------------------------------------------------------------------ invariants

TEST_P(FftPath, ParsevalHolds) {
    // Since the forward transform divides by n, the spectrum's energy is the signal's divided by
    // n, and multiplying by n restores equality. Four ones have energy 4 and the spectrum {1, 0,
    // 0, 0}, so 1 * 4 = 4. The bound is relative to the energy because that grows with n.
    for (int n : {8, 64, 1000, 1024, 3000, 16384}) {
        const auto input = random_doubles(2 * n, 11 + n);
        long double energy = 0;
        for (double x : input) energy += static_cast<long double>(x) * x;
        Vec v;
        v.set_complex(input);
        ASSERT_EQ(dspi_dft(&v, 0), 0);
        long double spec = 0;
        for (double x : v.doubles()) spec += static_cast<long double>(x) * x;
        EXPECT_NEAR(static_cast<double>(spec * n), static_cast<double>(energy),
                    1e-12 * static_cast<double>(energy))
            << n;
    }
}

TEST_P(FftPath, RoundTripsRestoreTheInput) {
    for (int n : {1, 2, 3, 4, 5, 6, 7, 8, 12, 16, 100, 128, 1000, 1024, 4096}) {
        const auto input = random_doubles(2 * n, 21 + n);
        Vec v;
        v.set_complex(input);
        v->delta = 0.001;
        ASSERT_EQ(dspi_dft(&v, 0), 0);
        ASSERT_EQ(dspi_dft(&v, 1), 0);
        EXPECT_ALL_NEAR(v.doubles(), input, 1e-14) << "dft n=" << n;
        // Both directions replace delta by 1 / (n * delta), so two transforms of the same length
        // cancel out. For n = 1000 the spacing goes from 0.001 to 1 and back.
        EXPECT_NEAR(v->delta, 0.001, 1e-18);

        const auto real = random_doubles(n, 31 + n);
        Vec r;
        r.set_real(real);
        r->delta = 0.001;
        ASSERT_EQ(dspi_rdft(&r), 0);
        // The half spectrum alone does not tell the length: 4 and 5 samples both give 3 bins. The
        // flag settles it, with 0 for 2 * (3 - 1) = 4 points and 1 for 2 * 3 - 1 = 5.
        ASSERT_EQ(dspi_irdft(&r, n % 2), 0);
        EXPECT_EQ(r->complex, 0);
        ASSERT_EQ(r->points, n == 1 ? 1 : n) << n;
        EXPECT_ALL_NEAR(r.doubles(), real, 1e-14) << "rdft n=" << n;
        if (n > 1) {
            EXPECT_NEAR(r->delta, 0.001, 1e-18) << n;
        }

        // dspi_rfft and its inverse take powers of two only, so the other lengths end with the
        // dspi_rdft pair above.
        if (is_pow2(n) && n > 1) {
            Vec p;
            p.set_real(real);
            ASSERT_EQ(dspi_rfft(&p), 0);
            ASSERT_EQ(dspi_irfft(&p), 0);
            ASSERT_EQ(p->points, n);
            EXPECT_EQ(p->complex, 0);
            EXPECT_ALL_NEAR(p.doubles(), real, 1e-14) << "rfft n=" << n;
        }
    }
}

TEST_P(FftPath, InverseRealFftEqualsTheFullReconstruction) {
    // Any half spectrum, even with imaginary parts in bins 0 and N/2: the
    // result is that of mirroring, a complex inverse FFT and the real parts.
    for (int n : {2, 4, 8, 16, 32, 64, 256, 2048}) {
        const auto half = random_doubles(2 * (n / 2 + 1), 700 + n);
        Vec fast, full;
        fast.set_complex(half);
        full.set_complex(half);
        fast->delta = full->delta = 0.125;
        ASSERT_EQ(dspi_irfft(&fast), 0) << n;
        // The slow route first mirrors the n/2 + 1 bins to n. The flag 0 says the length is even,
        // so 5 bins become 8. Its inverse FFT then leaves the signal in the real parts, which are
        // picked out below.
        ASSERT_EQ(dspi_orecon(&full, 0), 0);
        ASSERT_EQ(dspi_fft(&full, 1), 0);
        ASSERT_EQ(fast->points, n);
        EXPECT_EQ(fast->complex, 0);
        // Equality is exact here: both routes must derive the new spacing from the same length n,
        // not from the n/2 + 1 stored bins.
        EXPECT_EQ(fast->delta, full->delta);
        std::vector<double> re(n);
        for (int i = 0; i < n; ++i) re[i] = full->data[2 * i];
        EXPECT_ALL_NEAR(fast.doubles(), re, 1e-15 * n) << n;  // sums of n unit terms
    }
    Vec bad;
    bad.set_complex(random_doubles(2 * 6, 1));  // 2 * (6 - 1) = 10
    EXPECT_EQ(dspi_irfft(&bad), -1);
}

// The network under test wants its input in bit-reversed order and delivers natural order.
// Permuting first with dspi_bitrev and then running fk::dit must therefore match dspi_fft on the
// unpermuted input. The call goes through the dispatch, so it runs on the path forced by SetUp.
TEST_P(FftPath, TransposedNetworkTakesBitReversedInput) {
    for (int n : {4, 8, 16, 32, 64, 128, 1024, 8192}) {
        for (int inverse = 0; inverse < 2; ++inverse) {
            const auto input = random_doubles(2 * n, 900 + n);
            Vec expected, y;
            expected.set_complex(input);
            ASSERT_EQ(dspi_fft(&expected, inverse), 0);
            y.set_complex(input);
            ASSERT_EQ(dspi_bitrev(&y), 0);
            const fk::Twiddles *t = fk::twiddles_for(static_cast<std::size_t>(n));
            ASSERT_NE(t, nullptr);
            fk::dit(y->data, *t, inverse != 0);
            if (!inverse) {
                for (int i = 0; i < 2 * n; ++i) y->data[i] /= n;  // the kernel does not scale
            }
            EXPECT_ALL_NEAR(y.doubles(), expected.doubles(), 1e-14 * std::sqrt(double(n)))
                << n << " " << inverse;
        }
    }
}

TEST_P(FftPath, KernelPathsAgreeToRounding) {
    for (int n : {4, 8, 16, 32, 512, 2048, 32768}) {
        const auto input = random_doubles(2 * n, 41 + n);
        Vec mine;
        mine.set_complex(input);
        ASSERT_EQ(dspi_fft(&mine, 1), 0);
        // The path is switched in the middle of the test to get the scalar reference from the same
        // public call. It has to be forced back before the next round, or later lengths would
        // compare scalar with scalar. If an assertion leaves the loop early, TearDown still resets
        // the choice.
        ASSERT_TRUE(fk::force_path(fk::Path::Scalar));
        Vec scalar;
        scalar.set_complex(input);
        ASSERT_EQ(dspi_fft(&scalar, 1), 0);
        ASSERT_TRUE(fk::force_path(GetParam()));
        // These are inverse transforms, which are not divided by n, so values and rounding errors
        // grow with sqrt(n) and the tolerance grows with them.
        EXPECT_ALL_NEAR(mine.doubles(), scalar.doubles(), 1e-12 * std::sqrt(double(n))) << n;
    }
}

// The kernel sets called directly, not through the dispatch: every set the
// CPU supports (the scalar and SSE2 ones on any x86) against the long-double
// DFT, whichever set the machine would choose.
TEST_P(FftPath, KernelSetTransformsMatchSlowDft) {
    const fk::Kernels *k = fk::kernels_for(GetParam());
    ASSERT_NE(k, nullptr);
    for (int n : {4, 8, 16, 32, 64, 128, 2048}) {
        const auto un = static_cast<std::size_t>(n);
        const fk::Twiddles *t = fk::twiddles_for(un);
        const fk::Bitrev *b = fk::bitrev_for(un);
        ASSERT_NE(t, nullptr);
        ASSERT_NE(b, nullptr);
        for (int inverse = 0; inverse < 2; ++inverse) {
            const auto input = random_doubles(2 * un, 300 + n);
            auto expected = interleave(slow_dft(as_complex(input), inverse != 0), un);
            if (!inverse)
                for (auto &v : expected) v *= n;  // the kernels do not scale
            // On a 64-byte boundary and 16 bytes off it: the vector sets
            // order their passes by the alignment of the data.
            std::vector<double> buffer(2 * un + 16);
            // Number of doubles to the next 64-byte boundary; the outer remainder turns a full 64
            // into 0 for a buffer already on one. An address 16 bytes past a boundary gives 48 / 8
            // = 6. The skip is at most 7 and the offset at most 2, which fits the 16 spare
            // doubles.
            const std::size_t skip = (64 - reinterpret_cast<std::uintptr_t>(buffer.data()) % 64) % 64 / 8;
            for (std::size_t off : {0, 2}) {
                double *x = buffer.data() + skip + off;
                // The kernels work in place, so each offset starts again from a fresh copy of the
                // input.
                std::copy(input.begin(), input.end(), x);
                // dif takes natural order and leaves its result bit-reversed, so the permutation
                // has to follow before the comparison with the naturally ordered reference.
                k->dif(x, *t, inverse != 0);
                k->bitrev(x, *b, 2, 1.0);
                EXPECT_ALL_NEAR(std::vector<double>(x, x + 2 * un), expected, 2e-14 * std::sqrt(double(n)))
                    << k->name << " n=" << n << " inverse=" << inverse << " offset=" << off;
            }
        }
    }
}

// The straight-line short transforms of every set, called directly: natural
// order and scaled, on and off a 32-byte boundary; lengths beyond the set's
// small_max (where its table-driven network measured faster) and any other
// lengths are refused and left untouched.
TEST_P(FftPath, KernelSetSmallTransformsMatchSlowDft) {
    const fk::Kernels *k = fk::kernels_for(GetParam());
    ASSERT_NE(k, nullptr);
    EXPECT_GE(k->small_max, 16u) << k->name;  // every set takes the shortest sweep records
    for (int n : {4, 8, 16, 32, 64}) {
        const auto un = static_cast<std::size_t>(n);
        for (int inverse = 0; inverse < 2; ++inverse) {
            // The factor is handed to the kernel, which applies it in either direction. Neither
            // direction implies a division of its own.
            for (double scale : {1.0, 1.0 / n}) {
                const auto input = random_doubles(2 * un, 500 + n);
                auto expected = interleave(slow_dft(as_complex(input), inverse != 0), un);
                // f converts the reference to what the kernel returns. For n = 8, forward with
                // scale 1 needs 8, forward with scale 1/8 needs 1, and inverse with scale 1/8
                // needs 1/8.
                const double f = (inverse ? 1.0 : double(n)) * scale;  // slow_dft divides forward by n
                for (auto &v : expected) v *= f;
                std::vector<double> buffer(2 * un + 16);
                const std::size_t skip = (64 - reinterpret_cast<std::uintptr_t>(buffer.data()) % 64) % 64 / 8;
                for (std::size_t off : {0, 2}) {
                    double *x = buffer.data() + skip + off;
                    std::copy(input.begin(), input.end(), x);
                    // The return value tells whether the length was handled. A caller has to look
                    // at it, because a refusal leaves the data as it was and another route must do
                    // the work.
                    const bool taken = k->small(x, un, inverse != 0, scale);
                    ASSERT_EQ(taken, un <= k->small_max) << k->name << " n=" << n;
                    // The entry by length is there exactly for the lengths
                    // small takes, and gives its bits.
                    const fk::SmallFn entry =
                        (inverse ? k->small_by_log2.inv : k->small_by_log2.fwd)[std::countr_zero(un)];
                    // The table is indexed by log2 of the length, which for a power of two is its
                    // number of trailing zero bits: 16 points use entry 4. A null entry and a
                    // refusal by small must go together, so a caller may test either.
                    ASSERT_EQ(entry != nullptr, taken) << k->name << " n=" << n;
                    if (!taken) {
                        EXPECT_TRUE(std::equal(input.begin(), input.end(), x)) << k->name << " n=" << n;
                        continue;
                    }
                    auto y = input;
                    // y lies wherever the vector allocated it, while x sits at a chosen offset.
                    // The results must still be equal without tolerance.
                    entry(y.data(), scale);
                    EXPECT_TRUE(std::equal(y.begin(), y.end(), x))
                        << k->name << " n=" << n << " inverse=" << inverse;
                    EXPECT_ALL_NEAR(std::vector<double>(x, x + 2 * un), expected,
                                    2e-14 * std::sqrt(double(n)) * f)
                        << k->name << " n=" << n << " inverse=" << inverse << " scale=" << scale
                        << " offset=" << off;
                }
            }
        }
    }
    // 1 and 2 are shorter than the shortest straight-line transform, and 128 is longer than the
    // longest that a set may offer.
    for (int n : {1, 2, 128}) {
        const auto input = random_doubles(2 * static_cast<std::size_t>(n), 600 + n);
        auto x = input;
        EXPECT_FALSE(k->small(x.data(), static_cast<std::size_t>(n), false, 1.0)) << k->name << " n=" << n;
        EXPECT_EQ(x, input);
    }
}

// The straight-line real transforms of every set (transform and split in one
// kernel), called directly: against the long-double DFT of the samples and
// against the set's two-step path (small transform of n/2, then split_real).
// They exist for n = 8 ... 64 where the set takes n/2 in straight lines.
TEST_P(FftPath, KernelSetSmallRealTransformsMatchTheTwoStepPath) {
    const fk::Kernels *k = fk::kernels_for(GetParam());
    ASSERT_NE(k, nullptr);
    for (int l = 2; l <= 6; ++l) {  // n = 4 ... 64, the end of the table
        const int n = 1 << l;
        const auto un = static_cast<std::size_t>(n);
        const fk::SmallFn whole = k->small_by_log2.real[l];
        // n = 4 must have no entry even though its half length 2 is below small_max. Above that
        // the half length decides: with a small_max of 16, n = 32 has an entry (16 <= 16) and n =
        // 64 has none (32 > 16).
        ASSERT_EQ(whole != nullptr, n >= 8 && un / 2 <= k->small_max) << k->name << " n=" << n;
        if (whole == nullptr) continue;
        const auto input = random_doubles(un, 900 + n);
        const auto expected = interleave(slow_dft(real_as_complex(input), false), un / 2 + 1);
        auto mine = input, two_step = input;
        // The half spectrum takes two doubles more than the samples: 8 samples become 5 bins, or
        // 10 doubles. Both kernels write in place, so the room has to be there before they run.
        mine.resize(un + 2);
        two_step.resize(un + 2);
        whole(mine.data(), 1.0 / n);
        // The n real samples are read as n/2 complex points, with even samples as real and odd
        // ones as imaginary parts. The factor is still 1 / n, not 2 / n, because it belongs to the
        // real transform of n samples that split_real completes.
        ASSERT_TRUE(k->small(two_step.data(), un / 2, false, 1.0 / n));
        // The split needs the table of the full real length n, although the transform before it
        // had n/2 points.
        const fk::Twiddles *t = fk::twiddles_for(un);
        ASSERT_NE(t, nullptr);
        k->split_real(two_step.data(), un, *t);
        EXPECT_ALL_NEAR(mine, expected, 2e-14 / std::sqrt(double(n)) + 1e-16) << k->name << " n=" << n;
        EXPECT_ALL_NEAR(mine, two_step, 1e-15) << k->name << " n=" << n;
        EXPECT_EQ(mine[1], 0.0) << k->name << " n=" << n;  // bins 0 and n/2 are real
        EXPECT_EQ(mine[un + 1], 0.0) << k->name << " n=" << n;
    }
}

// The real-FFT post-pass and its inverse of every set against the scalar set:
// merge_real undoes split_real up to the factor 2.
TEST_P(FftPath, RealSplitAndMergeMatchTheScalarSet) {
    const fk::Kernels *k = fk::kernels_for(GetParam());
    const fk::Kernels *ref = fk::kernels_for(fk::Path::Scalar);
    ASSERT_NE(k, nullptr);
    ASSERT_NE(ref, nullptr);
    for (int n : {4, 8, 16, 32, 64, 128, 1024, 8192}) {
        const auto un = static_cast<std::size_t>(n);
        const fk::Twiddles *t = fk::twiddles_for(un);
        ASSERT_NE(t, nullptr);
        // n/2 packed points plus room for bin n/2.
        const auto packed = random_doubles(un + 2, 700 + n);
        // The two copies hold the same values even in the two spare doubles, so the comparison
        // over all n + 2 doubles is valid.
        auto mine = packed, theirs = packed;
        k->split_real(mine.data(), un, *t);
        ref->split_real(theirs.data(), un, *t);
        EXPECT_ALL_NEAR(mine, theirs, 1e-15 * n) << k->name << " split n=" << n;

        // Both merges start from the scalar split, so a difference here comes from merge_real and
        // not from rounding in the split of the set under test.
        auto merged = theirs, merged_ref = theirs;
        k->merge_real(merged.data(), un, *t);
        ref->merge_real(merged_ref.data(), un, *t);
        EXPECT_ALL_NEAR(merged, merged_ref, 1e-15 * n) << k->name << " merge n=" << n;
        // Merging a split gives the packed points doubled. Only the first n doubles are signal;
        // the last two were room for bin n/2, so merged is cut to n before the comparison.
        std::vector<double> twice(packed.begin(), packed.begin() + static_cast<std::ptrdiff_t>(un));
        for (auto &v : twice) v *= 2;
        merged.resize(un);
        EXPECT_ALL_NEAR(merged, twice, 1e-14) << k->name << " merge(split) n=" << n;
    }
}

// The AVX-512 set widens the AVX2 set's passes lane for lane with the same
// FMA products, so on storage on a cache line (as the library allocates it)
// the two give the same bits; machines that switch between them keep their
// results.
TEST(FftKernelSets, Avx512GivesTheBitsOfAvx2OnAlignedData) {
    const fk::Kernels *wide = fk::kernels_for(fk::Path::Avx512);
    const fk::Kernels *ref = fk::kernels_for(fk::Path::Avx2);
    // A null set means the CPU lacks it. This test is not part of FftPath, so it has to make the
    // check itself.
    if (wide == nullptr || ref == nullptr) GTEST_SKIP() << "needs a CPU with AVX2 and AVX-512";
    struct Case {
        const char *pass;
        int n;
    };
    // The lengths 1, 7 and 1001 for cmul do not fill whole registers. A 512-bit register holds 4
    // complex points, so 7 leaves 3 over and 1001 leaves 1, which the two sets must finish with
    // equal results.
    const Case cases[] = {{"dif", 16},     {"dif", 128},  {"dif", 256},  {"dif", 4096},   {"dit", 64},
                          {"dit", 128},    {"dit", 2048}, {"split", 16}, {"split", 32},   {"split", 64},
                          {"split", 4096}, {"merge", 16}, {"merge", 32}, {"merge", 1024}, {"cmul", 1},
                          {"cmul", 7},     {"cmul", 1001}};
    for (const Case &c : cases) {
        const auto un = static_cast<std::size_t>(c.n);
        const std::string pass = c.pass;
        // cmul does not read the table. The 4 merely names a valid power of two, so that the null
        // check below holds for lengths such as 7 as well.
        const fk::Twiddles *t = fk::twiddles_for(pass == "cmul" ? 4 : un);  // cmul takes any length
        ASSERT_NE(t, nullptr);
        for (int inverse = 0; inverse < 2; ++inverse) {
            const auto input = random_doubles(2 * un + 2, 800 + c.n);
            const auto w = random_doubles(2 * un, 900 + c.n);
            // The 8 extra doubles leave room to move the start up to a 64-byte boundary, which
            // takes at most 7.
            std::vector<double> a(2 * un + 2 + 8), b(a.size());
            const auto at_line = [](std::vector<double> &v) {
                return v.data() + (64 - reinterpret_cast<std::uintptr_t>(v.data()) % 64) % 64 / 8;
            };
            double *x = at_line(a), *y = at_line(b);
            std::copy(input.begin(), input.end(), x);
            std::copy(input.begin(), input.end(), y);
            // split and merge work on a real length n and touch n/2 + 1 bins, so n + 2 doubles are
            // compared. The other passes cover n complex points: for n = 16 that is 18 against 32
            // doubles.
            const std::size_t doubles = pass == "split" || pass == "merge" ? un + 2 : 2 * un;
            for (const fk::Kernels *k : {wide, ref}) {
                double *d = k == wide ? x : y;
                if (pass == "dif") k->dif(d, *t, inverse != 0);
                if (pass == "dit") k->dit(d, *t, inverse != 0);
                if (pass == "split") k->split_real(d, un, *t);
                if (pass == "merge") k->merge_real(d, un, *t);
                if (pass == "cmul") k->cmul(d, w.data(), un);
            }
            // Values are compared with ==, so no rounding difference is tolerated. +0.0 and -0.0
            // count as equal in this comparison.
            EXPECT_TRUE(std::equal(x, x + doubles, y)) << c.pass << " n=" << c.n << " inverse=" << inverse;
        }
    }
}

// The order of preference is AVX-512, AVX2, SSE2, scalar. Forcing the scalar set in between shows
// that auto_path really chooses again, and the second call also leaves the automatic choice in
// place for later tests.
TEST(FftDispatch, AutomaticChoiceIsTheBestSupportedSet) {
    fk::auto_path();
    const fk::Path best = fk::path_supported(fk::Path::Avx512) ? fk::Path::Avx512
                          : fk::path_supported(fk::Path::Avx2) ? fk::Path::Avx2
                          : fk::path_supported(fk::Path::Sse2) ? fk::Path::Sse2
                                                               : fk::Path::Scalar;
    EXPECT_EQ(fk::current_path(), best);
    ASSERT_TRUE(fk::force_path(fk::Path::Scalar));
    EXPECT_EQ(fk::current_path(), fk::Path::Scalar);
    fk::auto_path();
    EXPECT_EQ(fk::current_path(), best);
#if defined(__x86_64__)
    EXPECT_TRUE(fk::path_supported(fk::Path::Sse2));  // the baseline of every x86-64 CPU
#endif
}

// ------------------------------------------------------------------ closed forms and worked cases

TEST(FftClosedForm, WorkedCasesOfSmallLengths) {
    // A constant signal puts its mean into bin 0 and nothing elsewhere. The inverse then returns
    // the ones, now as complex points with zero imaginary parts.
    Vec v{1, 1, 1, 1};
    ASSERT_EQ(dspi_fft(&v, 0), 0);
    EXPECT_NE(v->complex, 0);
    EXPECT_ALL_NEAR(v.doubles(), (std::vector<double>{1, 0, 0, 0, 0, 0, 0, 0}), 1e-16);
    ASSERT_EQ(dspi_fft(&v, 1), 0);
    EXPECT_ALL_NEAR(v.doubles(), (std::vector<double>{1, 0, 1, 0, 1, 0, 1, 0}), 1e-16);

    const double x0 = 0.3, x1 = -1.7, x2 = 2.5, x3 = 4.25;
    Vec r{x0, x1, x2, x3};
    ASSERT_EQ(dspi_rfft(&r), 0);
    ASSERT_EQ(r->points, 3);
    // For four points the twiddles are 1, -j, -1 and j, so bin 1 is ((x0 - x2) + j (x3 - x1)) / 4.
    // With these numbers that is -0.55 + 1.4875j, while bin 0 is 5.35 / 4 = 1.3375 and bin 2 is
    // 0.0625.
    EXPECT_ALL_NEAR(r.doubles(),
                    (std::vector<double>{(x0 + x1 + x2 + x3) / 4, 0, (x0 - x2) / 4, (x3 - x1) / 4,
                                         (x0 - x1 + x2 - x3) / 4, 0}),
                    1e-15);

    Vec two{3, 5};
    ASSERT_EQ(dspi_fft(&two, 0), 0);
    // (3 + 5) / 2 = 4 and (3 - 5) / 2 = -1 have exact doubles, so the tolerance is zero.
    EXPECT_ALL_NEAR(two.doubles(), (std::vector<double>{4, 0, -1, 0}), 0);
    // Two points are halved before they are summed: no overflow near the
    // largest double.
    Vec huge{1.5e308, 1.0e308};
    // The plain sum 2.5e308 would exceed the largest double, about 1.8e308, while the halves
    // 0.75e308 and 0.5e308 add up to 1.25e308.
    ASSERT_EQ(dspi_fft(&huge, 0), 0);
    EXPECT_ALL_NEAR(huge.doubles(), (std::vector<double>{1.25e308, 0, 0.25e308, 0}), 1e293);
    Vec rtwo{3, 5};
    ASSERT_EQ(dspi_rfft(&rtwo), 0);
    EXPECT_ALL_NEAR(rtwo.doubles(), (std::vector<double>{4, 0, -1, 0}), 0);

    Vec d{0.0};
    d->delta = 0.001;
    v.set_complex(std::vector<double>(2048, 0.0));
    v->delta = 0.001;
    ASSERT_EQ(dspi_fft(&v, 0), 0);
    // 2048 doubles are 1024 complex points, so the new spacing is 1 / (1024 * 0.001) = 0.9765625.
    EXPECT_DOUBLE_EQ(v->delta, 0.9765625);
}

TEST(FftClosedForm, CosineAndExponentialLandInTheirBins) {
    const int n = 1024;
    std::vector<double> c(2 * n);
    for (int i = 0; i < n; ++i) {
        // Cosine and sine together form e^{+j a}, a single positive frequency. All of it lands in
        // bin 37 with value 1, and the mirror bin 987 stays empty, unlike for a real cosine.
        const double a = 2 * M_PI * 37.0 * i / n;
        c[2 * i] = std::cos(a);
        c[2 * i + 1] = std::sin(a);
    }
    Vec v;
    v.set_complex(c);
    ASSERT_EQ(dspi_fft(&v, 0), 0);
    for (int k = 0; k < n; ++k) {
        EXPECT_NEAR(v->data[2 * k], k == 37 ? 1.0 : 0.0, 1e-14) << k;
        EXPECT_NEAR(v->data[2 * k + 1], 0.0, 1e-14) << k;
    }
    // Inverse of a delta at bin k is e^{+j 2 pi n k / N}.
    std::vector<double> spike(2 * n, 0.0);
    spike[2 * 5] = 1.0;
    v.set_complex(spike);
    ASSERT_EQ(dspi_fft(&v, 1), 0);
    for (int i = 0; i < n; ++i) {
        EXPECT_NEAR(v->data[2 * i], std::cos(2 * M_PI * 5 * i / n), 1e-14);
        EXPECT_NEAR(v->data[2 * i + 1], std::sin(2 * M_PI * 5 * i / n), 1e-14);
    }
}

TEST(FftClosedForm, TwiddleTableHoldsTheThreeMultiplicationTriples) {
    const std::size_t n = 4096;
    const fk::Twiddles *t = fk::twiddles_for(n);
    ASSERT_NE(t, nullptr);
    // The recurrence drifts by a few ulps between its reseeds every 256 steps.
    for (std::size_t k = 0; k < n / 4; ++k) {
        for (int w = 1; w <= 3; w += 2) {
            const long double a = 2 * 3.141592653589793238462643383279502884L * (w * k) / n;
            const double c = static_cast<double>(std::cos(a)), s = static_cast<double>(std::sin(a));
            // Six doubles belong to one k: the triple for angle k first, then the one for 3k. For
            // k = 2 and w = 3 the entry starts at 12 + 3 = 15.
            const double *e = t->triples + 6 * k + (w == 3 ? 3 : 0);
            EXPECT_NEAR(e[0], c, 2e-15) << k;
            EXPECT_NEAR(e[1], -(c + s), 4e-15) << k;
            EXPECT_NEAR(e[2], s - c, 4e-15) << k;
        }
    }
    // k = n/8 is an angle of 45 degrees, where sine and cosine are equal. The middle entry must be
    // exactly minus the square root of 2 and the last exactly 0, with no drift from the
    // recurrence.
    const double *e = t->triples + 6 * (n / 8);
    EXPECT_EQ(e[0], 0.7071067811865476);
    EXPECT_EQ(e[1], -1.4142135623730951);
    EXPECT_EQ(e[2], 0.0);
}

// The level tables of every sub-length m = 16 ... n, doubled ({c, c} and
// {-s, -s}) and packed ((c, -s) in groups of four), against the closed form;
// the packed copy holds the very doubles of the doubled one.
TEST(FftClosedForm, LevelTablesHoldTheTwiddlesOfEverySubLength) {
    const std::size_t n = 1024;
    const fk::Twiddles *t = fk::twiddles_for(n);
    ASSERT_NE(t, nullptr);
    // l is log2 of the sub-length, so it runs from 4 (m = 16) to 10 (m = 1024). A level holds m/4
    // angles for each of the two twiddle factors.
    for (int l = 4; (std::size_t{1} << l) <= n; ++l) {
        const std::size_t m = std::size_t{1} << l, q = m / 4;
        const fk::LevelTable lt(*t, m, l);
        const double *packed = fk::packed_level(*t, l);
        for (std::size_t k = 0; k < q; ++k) {
            for (int w = 1; w <= 3; w += 2) {
                const long double a = 2 * 3.141592653589793238462643383279502884L * (w * k) / m;
                const double c = static_cast<double>(std::cos(a)), s = static_cast<double>(std::sin(a));
                const double *cs = w == 1 ? lt.c1 : lt.c3, *sn = w == 1 ? lt.s1 : lt.s3;
                // Each value is stored twice in a row, so one load gives a factor for both the
                // real and the imaginary part of a point. The sine is stored negated, which is the
                // sign of the forward transform.
                EXPECT_NEAR(cs[2 * k], c, 2e-15) << m << " " << k;
                EXPECT_EQ(cs[2 * k + 1], cs[2 * k]) << m << " " << k;
                EXPECT_NEAR(sn[2 * k], -s, 2e-15) << m << " " << k;
                EXPECT_EQ(sn[2 * k + 1], sn[2 * k]) << m << " " << k;
                // A group covers four values of k in 16 doubles: four (c, -s) pairs for angle k,
                // then four for 3k. For k = 5 and w = 3 the pair starts at 16 + 8 + 2 = 26.
                const double *p = packed + 16 * (k / 4) + (w == 3 ? 8 : 0) + 2 * (k % 4);
                EXPECT_EQ(p[0], cs[2 * k]) << m << " " << k;
                EXPECT_EQ(p[1], sn[2 * k]) << m << " " << k;
            }
        }
        EXPECT_EQ(reinterpret_cast<std::uintptr_t>(packed) % 64, 0u) << m;  // whole-register loads
    }
}

// ------------------------------------------------------------------ bit reversal and reconstruction

TEST(FftBitrev, PermutesByReversedIndexBits) {
    // Starts at n = 1, where the permutation has nothing to move, and goes up to n = 2048.
    for (int bits = 0; bits <= 11; ++bits) {
        const int n = 1 << bits;
        // Bit b moves to position bits - 1 - b. With 3 bits, index 1 (001) becomes 4 (100) and
        // index 3 (011) becomes 6 (110), while 5 (101) stays where it is.
        auto rev = [bits](int i) {
            int r = 0;
            for (int b = 0; b < bits; ++b) r |= ((i >> b) & 1) << (bits - 1 - b);
            return r;
        };
        std::vector<double> real(n), cplx(2 * n), er(n), ec(2 * n), es(2 * n);
        for (int i = 0; i < n; ++i) {
            // The values differ from index to index, and real and imaginary parts differ as well,
            // so an element left in the wrong place or a swapped pair cannot go unnoticed.
            real[i] = i + 0.5;
            cplx[2 * i] = i;
            cplx[2 * i + 1] = -i - 0.25;
        }
        for (int i = 0; i < n; ++i) {
            er[rev(i)] = real[i];
            ec[2 * rev(i)] = cplx[2 * i];
            ec[2 * rev(i) + 1] = cplx[2 * i + 1];
            es[2 * rev(i)] = cplx[2 * i] / n;
            es[2 * rev(i) + 1] = cplx[2 * i + 1] / n;
        }
        Vec r, c, s;
        r.set_real(real);
        c.set_complex(cplx);
        s.set_complex(cplx);
        ASSERT_EQ(dspi_bitrev(&r), 0);
        ASSERT_EQ(dspi_bitrev(&c), 0);
        ASSERT_EQ(dspi_bitrev_scale(&s), 0);
        // The permutation only moves values, so the tolerance is zero. The scaled variant below
        // rounds and gets a small one.
        EXPECT_ALL_NEAR(r.doubles(), er, 0) << n;
        EXPECT_ALL_NEAR(c.doubles(), ec, 0) << n;
        EXPECT_ALL_NEAR(s.doubles(), es, 1e-16 * n) << n;  // fixed points scaled too
    }
    Vec empty;
    EXPECT_EQ(dspi_bitrev(&empty), -1);
    Vec six{1, 2, 3, 4, 5, 6};
    EXPECT_EQ(dspi_bitrev_scale(&six), -1);
}

TEST(FftRecon, MirrorsTheHalfSpectrum) {
    Vec two;
    two.set_complex({1, 0, 2, 0});
    // Two bins of an even length describe 2 * (2 - 1) = 2 points. Both are their own mirror
    // images, so nothing is appended.
    ASSERT_EQ(dspi_orecon(&two, 0), 0);
    EXPECT_EQ(two->points, 2);

    Vec three;
    three.set_complex({1, 0, 2, 3, 4, 0});
    // Three bins become four: bin 3 is the conjugate of bin 1, so 2 + 3j appears again as 2 - 3j.
    // Bin 2 is the middle of an even length and is not repeated.
    ASSERT_EQ(dspi_orecon(&three, 0), 0);
    EXPECT_EQ(three->points, 4);
    EXPECT_ALL_NEAR(three.doubles(), (std::vector<double>{1, 0, 2, 3, 4, 0, 2, -3}), 0);

    Vec odd;
    odd.set_complex({1, 0, 2, 3, 4, 5});
    // With the odd flag there is no middle bin, so both bins after bin 0 are mirrored in reverse
    // order: 2 * 3 - 1 = 5 points.
    ASSERT_EQ(dspi_orecon(&odd, 1), 0);
    EXPECT_EQ(odd->points, 5);
    EXPECT_ALL_NEAR(odd.doubles(), (std::vector<double>{1, 0, 2, 3, 4, 5, 4, -5, 2, -3}), 0);

    Vec real{1, 2, 3};
    // Real values are mirrored without a sign change, and the last one, as the middle bin, is not
    // repeated.
    ASSERT_EQ(dspi_recon(&real), 0);
    EXPECT_ALL_NEAR(real.doubles(), (std::vector<double>{1, 2, 3, 2}), 0);

    Vec one;
    one.set_complex({7, 0});
    ASSERT_EQ(dspi_orecon(&one, 1), 0);
    EXPECT_EQ(one->points, 1);
}

// ------------------------------------------------------------------ failures and edge lengths

TEST(FftFailures, LengthsAndShapes) {
    Vec empty;
    EXPECT_EQ(dspi_fft(&empty, 0), -1);
    EXPECT_EQ(dspi_rfft(&empty), -1);
    EXPECT_EQ(dspi_fft(nullptr, 0), -1);

    // Samples claimed without storage behind them.
    dsp_vector missing{1.0, nullptr, 0, 8, 1, 0};
    EXPECT_EQ(dspi_fft(&missing, 0), -1);
    EXPECT_EQ(dspi_dft(&missing, 0), -1);
    EXPECT_EQ(dspi_bitrev(&missing), -1);
    // The real transforms refuse complex input as well. Clearing the flag makes sure that the
    // missing storage is what they report here.
    missing.complex = 0;
    EXPECT_EQ(dspi_rfft(&missing), -1);
    EXPECT_EQ(dspi_rdft(&missing), -1);
    EXPECT_EQ(missing.data, nullptr);

    Vec one{4.0};
    one->delta = 0.5;
    // One point is a valid power-of-two length. A real one stays real and keeps its value, but
    // delta still becomes 1 / (1 * 0.5) = 2.
    ASSERT_EQ(dspi_fft(&one, 0), 0);
    EXPECT_EQ(one->complex, 0);
    EXPECT_EQ(one->data[0], 4.0);
    EXPECT_EQ(one->delta, 2.0);

    Vec six{1, 2, 3, 4, 5, 6};
    EXPECT_EQ(dspi_fft(&six, 0), -1);
    EXPECT_EQ(dspi_rfft(&six), -1);
    // The refused calls must have left the vector usable, since the same one is now transformed by
    // dspi_dft, which takes any positive length.
    EXPECT_EQ(dspi_dft(&six, 0), 0);

    Vec c;
    // Four points are a valid length, so the refusals below are due to the complex input alone.
    c.set_complex({1, 0, 2, 0, 3, 0, 4, 0});
    EXPECT_EQ(dspi_rfft(&c), -1);
    EXPECT_EQ(dspi_rdft(&c), -1);

    Vec zero_delta{1, 2, 3, 4};
    zero_delta->delta = 0.0;
    ASSERT_EQ(dspi_fft(&zero_delta, 0), 0);
    // 1 / (n * 0) has no finite value, so DSP_HUGE stands in for it. The transform itself still
    // succeeds.
    EXPECT_EQ(zero_delta->delta, DSP_HUGE);
    Vec dft_zero{1, 2, 3};
    dft_zero->delta = 0.0;
    ASSERT_EQ(dspi_dft(&dft_zero, 0), 0);
    EXPECT_EQ(dft_zero->delta, DSP_HUGE);

    Vec single{9.0};
    single->delta = 4.0;
    ASSERT_EQ(dspi_dft(&single, 0), 0);
    EXPECT_EQ(single->data[0], 9.0);
    EXPECT_EQ(single->delta, 0.25);

    Vec five{1, 2, 3, 4, 5};
    ASSERT_EQ(dspi_rdft(&five), 0);
    EXPECT_EQ(five->points, 3);
    Vec five_again;
    // The inverse works in place, so the spectrum is copied first in order to invert it once for
    // each parity.
    ASSERT_EQ(dsp_copy(&five_again, &five), 0);
    ASSERT_EQ(dspi_irdft(&five, 1), 0);
    EXPECT_EQ(five->points, 5);
    EXPECT_ALL_NEAR(five.doubles(), (std::vector<double>{1, 2, 3, 4, 5}), 1e-14);
    // The same 3 bins read as an even length give 2 * (3 - 1) = 4 points. These are not the first
    // four samples, so only the count is checked.
    ASSERT_EQ(dspi_irdft(&five_again, 0), 0);
    EXPECT_EQ(five_again->points, 4);
}

TEST(FftFailures, FailingStorageIsReportedAndLeaksNothing) {
    {
        dsptest::FailingHooks hooks(1);
        Vec v;
        v->points = 8;  // real, borrowed nothing: first storage call fails
        EXPECT_EQ(dspi_fft(&v, 0), -1);
        EXPECT_EQ(dspi_rfft(&v), -1);
    }
    // The chirp vectors come through the hooks: fail each of the storage
    // calls of a chirp-z DFT in turn.
    const auto input = random_doubles(2 * 12, 3);
    for (int fail_at = 1; fail_at <= 3; ++fail_at) {
        // The cache has to be empty before the hooks go in. With chirps left over from an earlier
        // call, dspi_dft would need no storage and the planned failure would not occur.
        ASSERT_EQ(dsp_free_internal(), 0);
        dsptest::FailingHooks hooks(fail_at);
        {
            Vec v;
            v->points = 12;
            v->complex = 1;
            if (dsp_alloc(&v) != 0) continue;  // the vector itself took the failing call
            std::memcpy(v->data, input.data(), input.size() * sizeof(double));
            EXPECT_EQ(dspi_dft(&v, 0), -1) << fail_at;
        }
        // The cached chirps are released while the hooks that supplied them are still installed,
        // so the count of live blocks can come back to zero.
        ASSERT_EQ(dsp_free_internal(), 0);
        EXPECT_EQ(hooks.live_blocks(), 0) << fail_at;
    }
    // After the failures the cache builds normally.
    Vec ok;
    ok.set_complex(input);
    // The failed attempts must not leave a half-built chirp behind that this call would take for a
    // valid one.
    ASSERT_EQ(dspi_dft(&ok, 0), 0);
    EXPECT_ALL_NEAR(ok.doubles(), interleave(slow_dft(as_complex(input), false), 12), 1e-15);
}

// ------------------------------------------------------------------ caches

TEST(FftCache, ChirpIsConvertedWhenOnlyTheDirectionChanges) {
    // 12 is not a power of two, so dspi_dft takes the chirp route. The three calls share the
    // length but go forward, inverse and forward, so the cached chirp is turned round twice. The
    // last result must still match the first.
    const auto input = random_doubles(2 * 12, 5);
    Vec a, b, c;
    a.set_complex(input);
    ASSERT_EQ(dspi_dft(&a, 0), 0);
    const auto first = a.doubles();
    b.set_complex(input);
    ASSERT_EQ(dspi_dft(&b, 1), 0);
    EXPECT_ALL_NEAR(b.doubles(), interleave(slow_dft(as_complex(input), true), 12), 1e-14);
    c.set_complex(input);
    ASSERT_EQ(dspi_dft(&c, 0), 0);
    EXPECT_ALL_NEAR(c.doubles(), first, 1e-16);
    EXPECT_ALL_NEAR(first, interleave(slow_dft(as_complex(input), false), 12), 1e-15);
}

TEST(FftCache, ResultsAreIdenticalAfterFreeInternal) {
    const auto input = random_doubles(2 * 3000, 9);
    auto run = [&](int n, int which) {
        Vec v;
        if (which == 1)
            v.set_real(std::vector<double>(input.begin(), input.begin() + n));
        else
            v.set_complex(std::vector<double>(input.begin(), input.begin() + 2 * n));
        // which selects the routine: 0 the complex FFT, 1 the real FFT, 2 the inverse DFT. 3000
        // points send the last one through the chirp code.
        const int r = which == 0 ? dspi_fft(&v, 0) : which == 1 ? dspi_rfft(&v) : dspi_dft(&v, 1);
        EXPECT_EQ(r, 0);
        return v.doubles();
    };
    const auto f = run(1024, 0), r = run(2048, 1), d = run(3000, 2);
    ASSERT_EQ(dsp_free_internal(), 0);
    // Comparison is exact, so tables built a second time must hold the very same values as the
    // first ones.
    EXPECT_EQ(run(1024, 0), f);
    EXPECT_EQ(run(2048, 1), r);
    EXPECT_EQ(run(3000, 2), d);
    EXPECT_EQ(dsp_free_internal(), 0);
    EXPECT_EQ(dsp_free_internal(), 0);  // nothing left to release
}

TEST(FftCache, TransformsWithTheirTablesDoNotTouchTheHeap) {
    const auto input = random_doubles(2 * 4096, 13);
    Vec c, r, d;
    c.set_complex(input);
    r.set_real(std::vector<double>(input.begin(), input.begin() + 4096));
    d.set_complex(std::vector<double>(input.begin(), input.begin() + 2 * 1000));
    // First calls build the tables and size the vectors.
    ASSERT_EQ(dspi_fft(&c, 0), 0);
    ASSERT_EQ(dspi_rfft(&r), 0);
    ASSERT_EQ(dspi_dft(&d, 0), 0);
    // The loop below alternates directions, so the inverse is run here as well to get its part of
    // the work done before counting starts.
    ASSERT_EQ(dspi_dft(&d, 1), 0);
    std::vector<double> buffer(input.begin(), input.begin() + 2 * 1024);
    ASSERT_EQ(cf_dspi_fft(buffer.data(), 1024, 1, 0), 0);
    Vec record, spectrum;
    record.set_real(std::vector<double>(input.begin(), input.begin() + 1000));
    // Running both high-level calls here sizes spectrum and builds what they need. The same vector
    // is reused inside the loop so that it does not have to grow again.
    ASSERT_EQ(dsph_fft(&record, &spectrum, 0, 1.0, DSP_WINDOW_HANN, 0), 0);
    ASSERT_EQ(dsph_dft(&record, &spectrum, DSP_WINDOW_HANN, 0), 0);
    {
        dsptest::HeapCounter heap;
        for (int i = 0; i < 5; ++i) {
            EXPECT_EQ(dspi_fft(&c, i & 1), 0);
            // The transform changed r into a half spectrum, so it is declared a real record again
            // by hand. The values no longer matter, since the loop checks return codes and heap
            // traffic only.
            r->points = 4096;
            r->complex = 0;
            EXPECT_EQ(dspi_rfft(&r), 0);
            EXPECT_EQ(dspi_irfft(&r), 0);
            EXPECT_EQ(dspi_dft(&d, i & 1), 0);
            EXPECT_EQ(cf_dspi_fft(buffer.data(), 1024, 1, i & 1), 0);
            EXPECT_EQ(dsph_fft(&record, &spectrum, 0, 1.0, DSP_WINDOW_HANN, 0), 0);
            EXPECT_EQ(dsph_dft(&record, &spectrum, DSP_WINDOW_HANN, 0), 0);
        }
        EXPECT_EQ(heap.allocations(), 0);
        EXPECT_EQ(heap.frees(), 0);
    }
}

// ------------------------------------------------------------------ caller arrays

TEST(FftCallerArray, ComplexArrayIsTransformedInPlace) {
    const auto input = random_doubles(2 * 64, 17);
    std::vector<double> array = input;
    ASSERT_EQ(cf_dspi_fft(array.data(), 64, 1, 0), 0);
    Vec v;
    v.set_complex(input);
    ASSERT_EQ(dspi_fft(&v, 0), 0);
    // The array and the vector route must agree exactly, so the wrapper may add no arithmetic of
    // its own.
    EXPECT_ALL_NEAR(array, v.doubles(), 0);
    ASSERT_EQ(cf_dspi_fft(array.data(), 64, 1, 1), 0);
    EXPECT_ALL_NEAR(array, input, 1e-15);

    // 48 is not a power of two, and this entry point refuses such lengths just as dspi_fft does.
    EXPECT_EQ(cf_dspi_fft(array.data(), 48, 1, 0), -1);
    EXPECT_EQ(cf_dspi_fft(nullptr, 64, 1, 0), -1);
}

TEST(FftCallerArray, RealArrayIsLeftUnchangedWithoutLeaks) {
    const auto input = random_doubles(64, 19);
    std::vector<double> array = input;
    {
        dsptest::FailingHooks hooks(1000);  // never fails; counts live blocks
        // A half spectrum of 64 samples takes 2 * 33 = 66 doubles, more than the array holds. The
        // call succeeds but delivers nothing into the array: it takes storage through the hooks,
        // gives it back, and leaves the samples as they were.
        EXPECT_EQ(cf_dspi_fft(array.data(), 64, 0, 0), 0);
        EXPECT_EQ(hooks.live_blocks(), 0);
        EXPECT_GE(hooks.calls(), 1);
    }
    EXPECT_EQ(array, input);
}

// ------------------------------------------------------------------ high-level transforms

namespace {

// cycles counts whole periods over the record of n samples, so an integer value falls exactly on
// that bin of an n-point transform and leaks nowhere.
std::vector<double> cosine(int n, double amplitude, double cycles) {
    std::vector<double> x(n);
    for (int i = 0; i < n; ++i) x[i] = amplitude * std::cos(2 * M_PI * cycles * i / n);
    return x;
}

double magnitude(const dsp_vector &v, int k) { return std::hypot(v.data[2 * k], v.data[2 * k + 1]); }

}  // namespace

TEST(FftSpectrum, CosineReadsItsAmplitudeOneAndTwoSided) {
    Vec in;
    in.set_real(cosine(1024, 2.0, 100));
    Vec out;
    ASSERT_EQ(dsph_fft(&in, &out, 0, 1.0, 0, 0), 0);
    ASSERT_EQ(out->points, 513);
    // One-sided scaling folds the bin at -100 into the one at +100, so the bin reads the full
    // amplitude 2.
    EXPECT_NEAR(magnitude(out.v, 100), 2.0, 1e-12);
    EXPECT_NEAR(magnitude(out.v, 99), 0.0, 1e-12);

    ASSERT_EQ(dsph_fft(&in, &out, 0, 1.0, 0, DSPH_TWO_SIDED), 0);
    ASSERT_EQ(out->points, 1024);
    // The two-sided layout puts frequency 0 in the middle, at index 512. The cosine is then split
    // between both sides, with half its amplitude in each.
    EXPECT_NEAR(magnitude(out.v, 512 - 100), 1.0, 1e-12);
    EXPECT_NEAR(magnitude(out.v, 512 + 100), 1.0, 1e-12);
    EXPECT_NEAR(magnitude(out.v, 512), 0.0, 1e-12);

    // The same through the arbitrary-length DFT of a 1000-point record with
    // a unit-mean Hann window: the peak bin still reads the amplitude.
    Vec rec;
    rec.set_real(cosine(1000, 2.0, 100));
    ASSERT_EQ(dsph_dft(&rec, &out, DSP_WINDOW_HANN, 0), 0);
    ASSERT_EQ(out->points, 501);
    EXPECT_NEAR(magnitude(out.v, 100), 2.0, 1e-12);
    EXPECT_NEAR(magnitude(out.v, 101), 1.0, 1e-12);  // Hann: half the peak in the neighbours

    // Unscaled: plain sums, N A / 2 in the bin of a cosine.
    ASSERT_EQ(dsph_fft(&in, &out, 0, 1.0, 0, DSPH_UNSCALED | DSPH_NO_WINDOW), 0);
    // 1024 samples of amplitude 2 sum to 1024 * 2 / 2 = 1024. The tolerance is wider because the
    // values are larger by the same factor.
    EXPECT_NEAR(magnitude(out.v, 100), 1024.0, 1e-9);
}

TEST(FftSpectrum, PaddingScalesToTheUsedSamples) {
    // 600 samples in a 1024-point transform: zeros appended, samples scaled
    // by M / used so a full-scale bin still reads the amplitude.
    Vec in;
    in.set_real(cosine(600, 3.0, 75));  // 75 cycles in 600 samples = bin 128 of 1024
    Vec out;
    // The requested 1000 is rounded up to 1024. The 600 samples sum to 900 in bin 128, which
    // one-sided scaling turns into 2 * 900 / 1024 = 1.758, and the factor 1024 / 600 brings it
    // back to 3.
    ASSERT_EQ(dsph_fft(&in, &out, 1000, 1.0, 0, 0), 0);
    ASSERT_EQ(out->points, 513);
    EXPECT_NEAR(magnitude(out.v, 128), 3.0, 1e-12);
    // The bin spacing follows the padded length 1024, not the 600 samples.
    EXPECT_EQ(out->delta, 1.0 / 1024);
    // A fraction uses only that share of the record.
    ASSERT_EQ(dsph_fft(&in, &out, 1024, 0.5, 0, 0), 0);
    // The tone has 75 / 600 = 0.125 cycles per sample, which is bin 128 of 1024 however many
    // samples are used. The scaling follows the smaller number, so the amplitude stays 3.
    EXPECT_NEAR(magnitude(out.v, 128), 3.0, 1e-12);
}

TEST(FftSpectrum, WindowOverAFractionalRecordMatchesNumpy) {
    // 1024-point transform, fraction 0.7: a Hann window of length 716.8 over
    // the first 717 samples, centred and padded in the middle. Reference
    // values from numpy: w[j] = 1 + cos(2 pi (j - 358) / 716.8) scaled to
    // unit mean, X[k] = (2 / 717) sum_j x[j] w[j] e^{-j 2 pi k (j - 358) / 1024}.
    std::vector<double> x(1000);
    for (int i = 0; i < 1000; ++i) x[i] = std::sin(0.37 * i) + 0.25 * std::cos(0.011 * i * i);
    Vec in, out, back;
    in.set_real(x);
    ASSERT_EQ(dsph_fft(&in, &out, 1000, 0.7, DSP_WINDOW_HANN, 0), 0);
    ASSERT_EQ(out->points, 513);
    // The picked bins include both ends, 0 and 512, whose imaginary parts are zero for a real
    // record, and their neighbours, where a wrong centring of the record would change the phase.
    const struct {
        int k;
        double re, im;
    } bins[] = {{0, -0.0022427658239138563, 0.0},
                {1, -0.00678669642644645, -0.01134509726183208},
                {60, 0.486047324806928, -0.8349271978473889},
                {511, 0.007073529090659759, 0.011101056479186874},
                {512, 0.002549363899497591, 0.0}};
    for (const auto &b : bins) {
        EXPECT_NEAR(out->data[2 * b.k], b.re, 1e-14) << b.k;
        EXPECT_NEAR(out->data[2 * b.k + 1], b.im, 1e-14) << b.k;
    }
    // The inverse with the same fraction cuts the middle out again and gives
    // the windowed record of 717 samples (x[j] w[j], numpy).
    ASSERT_EQ(dsph_fft(&out, &back, 0, 0.7, DSP_WINDOW_HANN, DSPH_INVERSE), 0);
    ASSERT_EQ(back->points, 717);
    const struct {
        int j;
        double v;
    } samples[] = {{0, 1.5371436436448878e-06},
                   {1, 4.606522778001663e-05},
                   {358, 0.6233778578948379},
                   {500, 0.3099112898424193},
                   {716, 3.724523831449071e-06}};
    // Sample 358 is the centre, where the window is about 2. At the ends, 358 samples away, it is
    // about 6.1e-6, so x[0] = 0.25 becomes about 1.5e-6.
    for (const auto &s : samples) EXPECT_NEAR(back->data[s.j], s.v, 1e-14) << s.j;
}

// One forward and inverse pair of calls. The two flag sets are separate because the inverse
// sometimes has to be told what the forward call took from its input; the tests add DSPH_INVERSE
// themselves. length goes to the forward call only, with 0 for the record's own length.
struct RoundTrip {
    const char *name;
    int n;
    bool complex_input;
    int window;
    int forward_flags;
    int inverse_flags;
    // The inverse cuts the record out of the padded transform: a length of 40 with 48 samples
    // gives 64 points, and 0.75 * 64 = 48 gives the record back.
    double inverse_fraction;  // for the padded case
    int length;
};

class FftSpectrumRoundTrip : public ::testing::TestWithParam<RoundTrip> {};

// Cases with a window kind either switch the window off in the forward call or use DSPH_RAW, since
// a window applied there would remain in the result. Complex records give a two-sided spectrum
// without asking, but their inverse needs DSPH_TWO_SIDED. The names become test names, so they
// must be unique and use letters, digits and underscores.
const RoundTrip kRoundTrips[] = {
    {"plain", 64, false, 0, 0, 0, 1.0, 0},
    {"two_sided", 64, false, 0, DSPH_TWO_SIDED, DSPH_TWO_SIDED, 1.0, 0},
    {"unscaled", 64, false, 0, DSPH_UNSCALED, DSPH_UNSCALED, 1.0, 0},
    {"unscaled_two_sided", 64, false, 0, DSPH_UNSCALED | DSPH_TWO_SIDED, DSPH_UNSCALED | DSPH_TWO_SIDED, 1.0,
     0},
    {"centered", 64, false, 0, DSPH_CENTERED, DSPH_CENTERED, 1.0, 0},
    {"centered_two_sided", 64, false, 0, DSPH_CENTERED | DSPH_TWO_SIDED, DSPH_CENTERED | DSPH_TWO_SIDED, 1.0,
     0},
    {"no_window_rotated", 64, false, 2, DSPH_NO_WINDOW, 0, 1.0, 0},
    {"no_window_unscaled", 64, false, 3, DSPH_NO_WINDOW | DSPH_UNSCALED, DSPH_UNSCALED, 1.0, 0},
    {"raw", 64, false, 0, DSPH_RAW, DSPH_RAW, 1.0, 0},
    {"raw_windowed_kind_ignored", 64, false, 2, DSPH_RAW, DSPH_RAW, 1.0, 0},
    {"complex_forced_two_sided", 64, true, 0, 0, DSPH_TWO_SIDED, 1.0, 0},
    {"complex_unscaled", 64, true, 0, DSPH_UNSCALED, DSPH_UNSCALED | DSPH_TWO_SIDED, 1.0, 0},
    {"padded", 48, false, 0, 0, 0, 0.75, 40},
    {"padded_two_sided", 48, false, 0, DSPH_TWO_SIDED, DSPH_TWO_SIDED, 0.75, 40},
};

INSTANTIATE_TEST_SUITE_P(Flags, FftSpectrumRoundTrip, ::testing::ValuesIn(kRoundTrips),
                         [](const ::testing::TestParamInfo<RoundTrip> &p) {
                             return std::string(p.param.name);
                         });

// Forward then inverse with the matching flags gives the record back (times
// the window, which the inverse does not divide out).
TEST_P(FftSpectrumRoundTrip, FftRestoresTheRecord) {
    const RoundTrip &c = GetParam();
    const auto x = random_doubles(c.complex_input ? 2 * c.n : c.n, 50 + c.n);
    Vec in, spec, back;
    if (c.complex_input)
        in.set_complex(x);
    else
        in.set_real(x);
    in->delta = 1e-3;
    ASSERT_EQ(dsph_fft(&in, &spec, c.length, 1.0, c.window, c.forward_flags), 0);
    ASSERT_EQ(dsph_fft(&spec, &back, 0, c.inverse_fraction, c.window, c.inverse_flags | DSPH_INVERSE), 0);
    ASSERT_EQ(back->points, c.n);
    // delta goes through two reciprocals with the transform length, also in the padded cases, and
    // must come back as the original spacing.
    EXPECT_NEAR(back->delta, 1e-3, 1e-15);
    std::vector<double> got = back.doubles();
    if (back->complex != 0 && !c.complex_input) {
        // A two-sided inverse of a real record leaves (near) zero imaginary parts.
        std::vector<double> re(c.n);
        for (int i = 0; i < c.n; ++i) {
            re[i] = got[2 * i];
            EXPECT_NEAR(got[2 * i + 1], 0.0, 1e-14);
        }
        got = re;
    }
    EXPECT_ALL_NEAR(got, x, 1e-13);
}

TEST_P(FftSpectrumRoundTrip, DftRestoresTheRecord) {
    const RoundTrip &c = GetParam();    // the DFT takes no length: padded cases run unpadded
    for (int n : {c.n - 4, c.n - 3}) {  // even and odd lengths that are not powers of two
        const auto x = random_doubles(c.complex_input ? 2 * n : n, 60 + n);
        Vec in, spec, back;
        if (c.complex_input)
            in.set_complex(x);
        else
            in.set_real(x);
        ASSERT_EQ(dsph_dft(&in, &spec, c.window, c.forward_flags), 0);
        // A one-sided spectrum of 60 or 61 samples has 31 bins in both cases, so the inverse needs
        // the flag to return 61 points instead of 60.
        const int odd = (n % 2 != 0) ? DSPH_ODD : 0;
        ASSERT_EQ(dsph_dft(&spec, &back, c.window, c.inverse_flags | DSPH_INVERSE | odd), 0);
        ASSERT_EQ(back->points, n) << n;
        std::vector<double> got = back.doubles();
        if (back->complex != 0 && !c.complex_input) {
            std::vector<double> re(n);
            for (int i = 0; i < n; ++i) re[i] = got[2 * i];
            got = re;
        }
        EXPECT_ALL_NEAR(got, x, 1e-13) << n;
    }
}

TEST(FftSpectrum, WindowedRoundTripLeavesTheWindowApplied) {
    const int n = 64;
    const auto x = random_doubles(n, 71);
    Vec in, spec, back, w;
    in.set_real(x);
    ASSERT_EQ(dsph_fft(&in, &spec, 0, 1.0, DSP_WINDOW_HANN, 0), 0);
    ASSERT_EQ(dsph_fft(&spec, &back, 0, 1.0, DSP_WINDOW_HANN, DSPH_INVERSE), 0);
    // Windowing a vector of ones yields the window itself, which gives the expected product
    // without a second formula for the Hann window.
    w.set_real(std::vector<double>(n, 1.0));
    ASSERT_EQ(dspi_window(&w, DSP_WINDOW_HANN, DSP_WFLAG_NATURAL), 0);
    std::vector<double> expected(n);
    for (int i = 0; i < n; ++i) expected[i] = x[i] * w->data[i];
    EXPECT_ALL_NEAR(back.doubles(), expected, 1e-13);
}

TEST(FftSpectrum, FullInputTakesATwoSidedSpectrumWithOneSidedAmplitude) {
    const int n = 32;
    const auto x = random_doubles(n, 81);
    Vec in, spec, back;
    in.set_real(x);
    ASSERT_EQ(dsph_fft(&in, &spec, 0, 1.0, 0, DSPH_TWO_SIDED), 0);
    ASSERT_EQ(dspi_scale(&spec, 2.0), 0);  // one-sided amplitude, two-sided layout
    ASSERT_EQ(dsph_fft(&spec, &back, 0, 1.0, 0, DSPH_INVERSE | DSPH_FULL_INPUT), 0);
    ASSERT_EQ(back->points, n);
    // The output is complex here, so sample i lies at index 2 * i. The real parts are what must
    // match the record.
    for (int i = 0; i < n; ++i) EXPECT_NEAR(back->data[2 * i], x[i], 1e-14);
}

TEST(FftSpectrum, KindsWithoutALengthStillWindow) {
    Vec in;
    in.set_real(cosine(256, 1.0, 32));
    Vec out;
    ASSERT_EQ(dsph_fft(&in, &out, 0, 1.0, DSP_WINDOW_KAISER70, 0), 0);
    // 32 cycles in 256 samples fall exactly on bin 32, so without a window bin 33 would be zero.
    // The value above 0.1 there shows that the window was applied although the call names no
    // parameter for it.
    EXPECT_NEAR(magnitude(out.v, 32), 1.0, 1e-5);  // the image at -32 leaks a little
    EXPECT_GT(magnitude(out.v, 33), 0.1);          // the window's main lobe spreads it
}

TEST(FftSpectrum, FailuresAreReported) {
    Vec in{1, 2, 3, 4}, out;
    EXPECT_EQ(dsph_fft(nullptr, &out, 0, 1.0, 0, 0), -1);
    EXPECT_EQ(dsph_fft(&in, nullptr, 0, 1.0, 0, 0), -1);
    EXPECT_EQ(dsph_dft(nullptr, &out, 0, 0), -1);
    EXPECT_EQ(dsph_dft(&in, nullptr, 0, 0), -1);
    EXPECT_EQ(dsph_fft(&in, &out, 0, 1.0, 99, 0), -1);  // unknown window kind
    // Samples claimed without storage behind them are refused, not read.
    dsp_vector missing{1.0, nullptr, 0, 8, 0, 0};
    EXPECT_EQ(dsph_fft(&missing, &out, 0, 1.0, 0, 0), -1);
    EXPECT_EQ(dsph_fft(&missing, &out, 0, 1.0, 0, DSPH_INVERSE), -1);
    EXPECT_EQ(dsph_dft(&missing, &out, 0, 0), -1);
    EXPECT_EQ(dsph_dft(&missing, &out, 0, DSPH_INVERSE), -1);
    {
        Vec a;  // owns nothing, so its first growth goes through the failing hook
        dsptest::FailingHooks hooks(1);
        EXPECT_EQ(dsph_fft(&in, &a, 0, 1.0, 0, 0), -1);
        EXPECT_EQ(dsph_dft(&in, &a, 0, DSPH_RAW), -1);
    }
}

TEST(FftSpectrum, CallerArraysGetTheResult) {
    const int n = 64;
    const auto x = random_doubles(2 * n, 91);
    // The fill value makes an element that was not written stand out in the exact comparison
    // below.
    std::vector<double> out(2 * n, -7.0);
    ASSERT_EQ(cf_dsph_fft(x.data(), out.data(), n, 1, 1.0, 0, 0), 0);
    Vec in, expected;
    in.set_complex(x);
    ASSERT_EQ(dsph_fft(&in, &expected, 0, 1.0, 0, 0), 0);
    EXPECT_ALL_NEAR(out, expected.doubles(), 0);

    // A real record: the first n doubles of the half spectrum.
    std::vector<double> rout(n, -7.0);
    // The half spectrum of 64 real samples has 66 doubles, but the caller's array holds 64, so bin
    // 32 does not fit and is left out. The comparison stops at n doubles for the same reason.
    ASSERT_EQ(cf_dsph_fft(x.data(), rout.data(), n, 0, 1.0, 0, 0), 0);
    in.set_real(std::vector<double>(x.begin(), x.begin() + n));
    ASSERT_EQ(dsph_fft(&in, &expected, 0, 1.0, 0, 0), 0);
    EXPECT_TRUE(dsptest::AllNear(rout.data(), expected->data, n, 0));

    std::vector<double> untouched(n, -7.0);
    EXPECT_EQ(cf_dsph_fft(x.data(), untouched.data(), n, 0, 1.0, 99, 0), -1);
    // A failing call must not write to the caller's array, not even in part.
    EXPECT_EQ(untouched, std::vector<double>(n, -7.0));
    EXPECT_EQ(cf_dsph_fft(nullptr, untouched.data(), n, 0, 1.0, 0, 0), -1);
}
