/*
 * Checks a chunk that takes acquisitions together with a 40-byte header from the host, and the
 * pool that hands two such chunks back and forth. hostHeader() builds the header bytes, deposit()
 * takes them with the A and B samples, and the tests then read back the header fields, the sample
 * vectors and their storage. Step numbers and frequencies go in through setStep(), while
 * prepareAxes() follows deposit() because the channel count comes from the header. The pool hands
 * out nothing until resetAll() has run.
 */
#include "pipeline/acqchunk.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <vector>

#include "core/memaccount.h"

namespace specproc {
namespace {

// Builds the host's 40 bytes by hand, little-endian.
std::vector<unsigned char> hostHeader(const std::int32_t words[6], double offsetA, double offsetB) {
    std::vector<unsigned char> bytes(40, 0);
    for (int w = 0; w < 6; ++w) {
        // Going through an unsigned word keeps the shifts free of sign questions: -1 becomes
        // 0xffffffff and yields four bytes of 0xff.
        const std::uint32_t u = static_cast<std::uint32_t>(words[w]);
        for (int b = 0; b < 4; ++b) bytes[4 * w + b] = static_cast<unsigned char>(u >> (8 * b));
    }
    for (int k = 0; k < 2; ++k) {
        std::uint64_t u;
        const double d = k == 0 ? offsetA : offsetB;
        // Copies the bit pattern of the double, not its converted value. The two offsets start at
        // byte 24, behind six words of 4 bytes, and end at 24 + 2 * 8 = 40.
        std::memcpy(&u, &d, 8);
        for (int b = 0; b < 8; ++b) bytes[24 + 8 * k + b] = static_cast<unsigned char>(u >> (8 * b));
    }
    return bytes;
}

TEST(AcqHeader, HostBytesMapOntoTheFields) {
    const std::int32_t words[6] = {3, 1, 0, -1, 1, 0x7abbccdd};
    const auto bytes = hostHeader(words, 10.7e6, -2.5e3);
    AcqChunk chunk("T", 0);
    const double a[2] = {1, 2};
    const double b[2] = {3, 4};
    ASSERT_TRUE(chunk.deposit(a, bytes.data(), b, 2, false));
    const AcqHeader &h = chunk.header();
    EXPECT_EQ(h.ifPathIndex, 3);
    EXPECT_EQ(h.channelPairFlag, 1);
    EXPECT_EQ(h.ifCurveReversed, 0);
    EXPECT_EQ(h.sidebandInverted, -1);
    EXPECT_EQ(h.hasSecond, 1);
    EXPECT_EQ(h.reserved, 0x7abbccdd);
    EXPECT_EQ(h.ifOffsetA, 10.7e6);
    EXPECT_EQ(h.ifOffsetB, -2.5e3);
    EXPECT_EQ(chunk.acquisitions(), 2);
}

TEST(AcqChunk, ReservesTagsAndKeepsItsBlocksWhenFilled) {
    const int before = memaccount::entryCount();
    AcqChunk chunk("AcqChunkA", 64);
    // For 64 points A reserves 256 values and B 128. The complex deposit below needs 2 * 64 = 128
    // in each, so both fit without growing.
    EXPECT_EQ(chunk.samplesA().allocated(), 4 * 64);
    EXPECT_EQ(chunk.samplesB().allocated(), 2 * 64);
    EXPECT_EQ(chunk.samplesA().points(), 0);
    const int ia = chunk.samplesA().setTag(nullptr);
    const int ib = chunk.samplesB().setTag(nullptr);
    ASSERT_GE(ia, 0);
    EXPECT_STREQ(memaccount::entryTag(ia), "AcqChunkA A");
    EXPECT_STREQ(memaccount::entryTag(ib), "AcqChunkA B");
    EXPECT_LE(memaccount::entryCount(), before + 2);

    std::vector<double> a(128), b(128);
    // Opposite signs in A and B let the comparison at the end notice if the two blocks were mixed
    // up.
    for (int i = 0; i < 128; ++i) {
        a[i] = i;
        b[i] = -i;
    }
    const std::int32_t words[6] = {0, 0, 0, 0, 1, 0};
    const auto h = hostHeader(words, 0, 0);
    const double *blockA = chunk.samplesA().data();
    const double *blockB = chunk.samplesB().data();
    ASSERT_TRUE(chunk.deposit(a.data(), h.data(), b.data(), 64, true));
    EXPECT_EQ(chunk.samplesA().data(), blockA);  // no allocation per acquisition
    EXPECT_EQ(chunk.samplesB().data(), blockB);
    EXPECT_TRUE(chunk.samplesA().isComplex());
    EXPECT_EQ(std::vector<double>(blockA, blockA + 128), a);
    EXPECT_EQ(std::vector<double>(blockB, blockB + 128), b);
}

TEST(AcqChunk, SingleAcquisitionNeverReadsB) {
    AcqChunk chunk(nullptr, 0);
    EXPECT_EQ(chunk.samplesA().allocated(), 0);  // nothing reserved
    const std::int32_t words[6] = {0, 0, 0, 0, 0, 0};
    const auto h = hostHeader(words, 0, 0);
    const double a[3] = {5, 6, 7};
    ASSERT_TRUE(chunk.deposit(a, h.data(), nullptr, 3, false));
    EXPECT_EQ(chunk.samplesA().points(), 3);  // grew on demand
    EXPECT_EQ(chunk.samplesA().data()[2], 7.0);
    EXPECT_EQ(chunk.samplesB().points(), 0);
    EXPECT_EQ(chunk.acquisitions(), 1);
    // Missing A samples or a missing header make deposit() fail, whereas the missing B above was
    // accepted because hasSecond is 0.
    EXPECT_FALSE(chunk.deposit(nullptr, h.data(), nullptr, 3, false));
    EXPECT_FALSE(chunk.deposit(a, nullptr, nullptr, 3, false));
}

TEST(AcqChunk, StepsAndAxes) {
    AcqChunk chunk("C", 4);
    chunk.setStep(3, 1.5e9, -1, 7.0);
    EXPECT_EQ(chunk.stepIndexA(), 3);
    EXPECT_EQ(chunk.frequencyA(), 1.5e9);
    EXPECT_EQ(chunk.stepIndexB(), -1);
    EXPECT_EQ(chunk.frequencyB(), 7.0);
    // Any non-zero flag has to give two channels, negative values included, so a test for exactly
    // 1 would fail on -9.
    for (std::int32_t flag : {0, 1, -9}) {
        const std::int32_t words[6] = {0, flag, 0, 0, 0, 0};
        const auto h = hostHeader(words, 0, 0);
        const double a[8] = {};
        chunk.deposit(a, h.data(), nullptr, 4, true);
        // Spoils the Y axis of A first, so that the values checked below must have been written by
        // prepareAxes().
        chunk.samplesA().setYAxis(1, 2.0, 3.0);
        chunk.prepareAxes(2.5e6);
        for (DspVector *v : {&chunk.samplesA(), &chunk.samplesB()}) {
            const AxisAttributes &x = v->attributes();
            EXPECT_EQ(x.yUnit, 15);
            EXPECT_EQ(x.yOffset, 0.0);
            EXPECT_EQ(x.yScale, 1.0);
            EXPECT_EQ(x.xUnit, 0);
            EXPECT_EQ(x.xStart, 0.0);
            // The X step is the sample interval, 1 / 2.5e6 = 4e-7 s.
            EXPECT_EQ(x.xStep, 4e-7);
            EXPECT_EQ(x.channels, flag != 0 ? 2 : 1);
        }
    }
}

TEST(AcqChunkRecycler, AlternatesBetweenItsTwoChunks) {
    AcqChunkRecycler pool(16);
    EXPECT_EQ(pool.take(), nullptr);  // nothing before the first reset
    pool.resetAll();
    AcqChunk *a = pool.take();
    AcqChunk *b = pool.take();
    EXPECT_EQ(a, &pool.chunkA());
    EXPECT_EQ(b, &pool.chunkB());
    EXPECT_STREQ(a->chunkName(), "AcqChunkA");
    EXPECT_EQ(pool.take(), nullptr);
    // A sweep's hand-over: process A while B fills, then A fills again.
    a = pool.giveBack(a);
    EXPECT_EQ(a, nullptr);
    EXPECT_EQ(pool.take(), &pool.chunkA());
    EXPECT_EQ(pool.take(), nullptr);
    pool.giveBack(b);
    EXPECT_EQ(pool.take(), &pool.chunkB());
    // Giving back twice or a foreign chunk changes nothing.
    pool.giveBack(&pool.chunkA());
    EXPECT_EQ(pool.giveBack(&pool.chunkA()), nullptr);
    AcqChunk foreign("X", 0);
    EXPECT_EQ(pool.giveBack(&foreign), nullptr);
    EXPECT_EQ(pool.giveBack(nullptr), nullptr);
    EXPECT_TRUE(pool.isFree(&pool.chunkA()));
    EXPECT_FALSE(pool.isFree(&pool.chunkB()));
    EXPECT_EQ(pool.take(), &pool.chunkA());
    EXPECT_EQ(pool.take(), nullptr);
    // Both chunks are out at this point; the reset makes them available again without a
    // giveBack().
    pool.resetAll();
    EXPECT_EQ(pool.take(), &pool.chunkA());
    EXPECT_EQ(pool.take(), &pool.chunkB());
}

}  // namespace
}  // namespace specproc
