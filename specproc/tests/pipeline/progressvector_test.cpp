#include "pipeline/progressvector.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "core/memaccount.h"

namespace specproc {
namespace {

TEST(ProgressVector, StartsEmptyAndKeepsItsOwnName) {
    ProgressVector p(8, false);
    EXPECT_EQ(p.written(), 0);
    EXPECT_EQ(p.unread(), 0);
    EXPECT_EQ(p.low(), 0.0);
    EXPECT_EQ(p.high(), 0.0);
    EXPECT_STREQ(p.name().tag(), "DspVector");  // the rename has no effect
}

TEST(ProgressVector, AppendRespectsCapacityAndRange) {
    ProgressVector p(4, false);
    p.setRange(-10.0, 10.0);
    const double nan = std::numeric_limits<double>::quiet_NaN();
    EXPECT_EQ(p.append(5.0), 1);
    EXPECT_EQ(p.append(11.0), 1);   // above high: 0.0
    EXPECT_EQ(p.append(-10.0), 1);  // the low end is accepted
    EXPECT_EQ(p.append(nan), 1);    // not at least low: 0.0
    EXPECT_EQ(p.append(1.0), 0);    // full
    EXPECT_EQ(p.written(), 4);
    EXPECT_EQ(std::vector<double>(p.data(), p.data() + 4), (std::vector<double>{5, 0, -10, 0}));

    ProgressVector unranged(3, false);
    EXPECT_EQ(unranged.append(-4.0), 1);  // no range: stored as it is
    EXPECT_EQ(unranged.data()[0], -4.0);
    unranged.select(0, 1, 1);  // capacity is the view's count
    EXPECT_EQ(unranged.append(1.0), 0);

    ProgressVector complex(3, true);
    EXPECT_EQ(complex.append(1.0), 0);
}

TEST(ProgressVector, AppendAllStoresWhatFits) {
    ProgressVector p(5, false);
    DspVector src(3, false);
    const double values[] = {1.0, -2.0, 3.0};
    src.copyIn(values);
    EXPECT_EQ(p.appendAll(src), 1);
    // Without a range negative values become 0.0.
    EXPECT_EQ(std::vector<double>(p.data(), p.data() + 3), (std::vector<double>{1, 0, 3}));
    EXPECT_EQ(p.appendAll(src), 0);  // only two more fit
    EXPECT_EQ(p.written(), 5);
    EXPECT_EQ(p.data()[4], 0.0);
    EXPECT_EQ(p.data()[3], 1.0);

    ProgressVector ranged(4, false);
    ranged.setRange(-1.5, 2.0);
    EXPECT_EQ(ranged.appendAll(src), 1);
    EXPECT_EQ(std::vector<double>(ranged.data(), ranged.data() + 3), (std::vector<double>{1, 0, 0}));

    DspVector complexSrc(2, true);
    EXPECT_EQ(ranged.appendAll(complexSrc), 0);
    EXPECT_EQ(ranged.written(), 3);
}

TEST(ProgressVector, IncrementalReading) {
    ProgressVector p(6, false);
    for (double v : {1.25, 2.5, 3.75}) p.append(v);
    std::vector<float> out(6, -1.0f);
    EXPECT_EQ(p.readNew(out.data()), 3);
    EXPECT_EQ(out, (std::vector<float>{1.25f, 2.5f, 3.75f, -1, -1, -1}));
    std::fill(out.begin(), out.end(), -1.0f);
    EXPECT_EQ(p.readNew(out.data()), 0);
    EXPECT_EQ(out, std::vector<float>(6, -1.0f));
    p.append(0.1);
    EXPECT_EQ(p.unread(), 1);
    EXPECT_EQ(p.readNew(out.data()), 1);
    EXPECT_EQ(out[3], 0.1f);  // at its own index
    EXPECT_EQ(out[0], -1.0f);
    p.reset();
    EXPECT_EQ(p.written(), 0);
    EXPECT_EQ(p.unread(), 0);
}

TEST(ProgressVector, BoundedReadLeavesTheRestUnread) {
    ProgressVector p(8, false);
    for (int i = 0; i < 6; ++i) p.append(i + 0.5);
    std::vector<double> out(8, -1.0);
    EXPECT_EQ(p.readNewBounded(out.data(), 4), 4);
    EXPECT_EQ(out, (std::vector<double>{0.5, 1.5, 2.5, 3.5, -1, -1, -1, -1}));
    EXPECT_EQ(p.unread(), 2);
    EXPECT_EQ(p.readNewBounded(out.data(), 4), 0);
    EXPECT_EQ(p.readNewBounded(out.data(), 8), 2);
    EXPECT_EQ(out[5], 5.5);
    EXPECT_EQ(p.unread(), 0);
}

TEST(ProgressVector, PointsLostWithTheStorageAreNotRead) {
    ProgressVector p(4, false);
    for (double v : {1.0, 2.0, 3.0}) p.append(v);
    const memaccount::BlockAllocator previous =
        memaccount::setBlockAllocator([](std::size_t, std::size_t) -> void* { return nullptr; });
    p.resize(100);  // cannot grow: the block and its points are gone
    memaccount::setBlockAllocator(previous);
    ASSERT_EQ(p.data(), nullptr);
    std::vector<float> out(4, -1.0f);
    EXPECT_EQ(p.readNew(out.data()), 0);
    EXPECT_EQ(out, std::vector<float>(4, -1.0f));
    std::vector<double> outd(4, -1.0);
    EXPECT_EQ(p.readNewBounded(outd.data(), 4), 0);
    p.reset();
    p.resize(4);
    EXPECT_EQ(p.append(5.0), 1);
    EXPECT_EQ(p.readNew(out.data()), 1);
    EXPECT_EQ(out[0], 5.0f);
}

}  // namespace
}  // namespace specproc
