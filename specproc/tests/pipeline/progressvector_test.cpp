#include "pipeline/progressvector.h"

#include <gtest/gtest.h>

#include <algorithm>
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

TEST(ProgressVector, AppendAllAgainstThePointRule) {
    // Each stored value: 0 above the range's top (when a range is set), 0
    // when not at least its bottom (NaN included), else the value.
    const double inf = HUGE_VAL;
    const std::vector<double> values = {-500.0, -500.1, 499.9, 500.0,  500.1, -inf,
                                        inf,    NAN,    -0.0,  -73.25, 0.0,   12.0};
    struct Range {
        double low, high;
    };
    for (const Range r : {Range{0.0, 0.0}, Range{-500.0, 500.0}, Range{-100.0, 0.0}}) {
        SCOPED_TRACE(testing::Message() << r.low << " " << r.high);
        const bool ranged = r.low != 0.0 || r.high != 0.0;
        auto rule = [&](double v) { return (ranged && v > r.high) || !(v >= r.low) ? 0.0 : v; };
        DspVector src(static_cast<std::int32_t>(values.size()), false);
        src.copyIn(values.data());
        ProgressVector p(100, false);
        p.setRange(r.low, r.high);
        ASSERT_EQ(p.appendAll(src), 1);
        src.select(3, 4, 0);  // a view appends its points only
        ASSERT_EQ(p.appendAll(src), 1);
        ASSERT_EQ(p.written(), static_cast<std::int32_t>(values.size()) + 4);
        for (std::size_t i = 0; i < 4; ++i) EXPECT_EQ(p.data()[values.size() + i], rule(values[3 + i])) << i;
        for (std::size_t i = 0; i < values.size(); ++i) EXPECT_EQ(p.data()[i], rule(values[i])) << i;
    }
}

TEST(ProgressVector, BulkCopiesMatchThePointRuleAtEveryLengthAndStart) {
    // The vectorised passes against one value at a time, for lengths and
    // starts that leave every possible tail.
    const double inf = HUGE_VAL;
    const double pool[] = {-80.5, 3.25, NAN, -0.0, 499.9, 500.1, -inf, inf, 1e-310, -1e300, 12.0, -500.0};
    const auto poolSize = static_cast<std::int32_t>(sizeof pool / sizeof pool[0]);
    for (const double high : {0.0, 500.0}) {
        const double low = high != 0.0 ? -500.0 : 0.0;
        auto rule = [&](double v) { return (high != 0.0 && v > high) || !(v >= low) ? 0.0 : v; };
        for (std::int32_t start = 0; start < 5; ++start) {
            for (std::int32_t n = 0; n <= 21; ++n) {
                SCOPED_TRACE(testing::Message() << high << " " << start << " " << n);
                std::vector<double> values(static_cast<std::size_t>(n));
                for (std::int32_t i = 0; i < n; ++i) values[i] = pool[(i * 5 + start) % poolSize] * (1 + i);
                ProgressVector p(start + n, false);
                p.setRange(low, high);
                for (std::int32_t i = 0; i < start; ++i) ASSERT_EQ(p.append(1.5), 1);
                std::vector<float> out(static_cast<std::size_t>(start + n), -7.0f);
                ASSERT_EQ(p.readNew(out.data()), start);
                DspVector src(n, false);
                if (n > 0) src.copyIn(values.data());
                ASSERT_EQ(p.appendAll(src), 1);
                ASSERT_EQ(p.readNew(out.data()), n);
                for (std::int32_t i = 0; i < n; ++i) {
                    const double stored = rule(values[i]);
                    EXPECT_EQ(std::signbit(p.data()[start + i]), std::signbit(stored)) << i;
                    EXPECT_EQ(p.data()[start + i], stored) << i;
                    EXPECT_EQ(out[start + i], static_cast<float>(stored)) << i;
                }
            }
        }
    }
}

TEST(ProgressVector, AppendAllFollowsEachNewRange) {
    // One trace whose range is set, changed and cleared between appends:
    // every append obeys the range in force at the time.
    const double inf = HUGE_VAL;
    const std::vector<double> values = {-3.0, -1.0, 0.5, 2.0, 7.5, 120.0, inf, -0.0};
    struct Range {
        double low, high;
    };
    const Range ranges[] = {{-1.0, 2.0}, {0.0, 0.0}, {-100.0, 0.0}, {0.0, 0.0}, {0.0, 100.0}, {-inf, inf}};
    DspVector src(static_cast<std::int32_t>(values.size()), false);
    src.copyIn(values.data());
    ProgressVector p(100, false);
    std::vector<double> expected;
    for (const Range r : ranges) {
        p.setRange(r.low, r.high);
        ASSERT_EQ(p.appendAll(src), 1);
        const bool ranged = r.low != 0.0 || r.high != 0.0;
        for (const double v : values) expected.push_back((ranged && v > r.high) || !(v >= r.low) ? 0.0 : v);
    }
    ASSERT_EQ(p.written(), static_cast<std::int32_t>(expected.size()));
    for (std::size_t i = 0; i < expected.size(); ++i) {
        EXPECT_EQ(p.data()[i], expected[i]) << i;
        EXPECT_EQ(std::signbit(p.data()[i]), std::signbit(expected[i])) << i;
    }
}

TEST(ProgressVector, AppendAllWithAndWithoutViewsMatchesPointByPoint) {
    // Views on the trace (its capacity) and on the source (its points) in
    // every combination, against append of the point rule one value at a time.
    const std::vector<double> values = {4.0, -1.0, 2.5, 0.0, 9.0, -7.0, 3.0, 1.0, 6.0, -2.0, 8.0};
    const auto n = static_cast<std::int32_t>(values.size());
    struct Case {
        std::int32_t traceView;   // capacity through a view, -1: none
        std::int32_t sourceFrom;  // view of the source from here to the end, -1: none
        std::int32_t written;     // points appended beforehand
    };
    for (const Case c : {Case{-1, -1, 0}, Case{-1, -1, 5}, Case{-1, 2, 3}, Case{6, -1, 1}, Case{9, 4, 2},
                         Case{3, -1, 3}, Case{-1, 11, 0}, Case{20, 0, 12}}) {
        SCOPED_TRACE(testing::Message() << c.traceView << " " << c.sourceFrom << " " << c.written);
        ProgressVector p(16, false);
        std::vector<double> expected;
        for (std::int32_t i = 0; i < c.written; ++i) {
            ASSERT_EQ(p.append(0.5 + i), 1);
            expected.push_back(0.5 + i);
        }
        // A view beyond the block is cut to it.
        const std::int32_t capacity = c.traceView >= 0 ? std::min(c.traceView, 16) : 16;
        const std::int32_t first = c.sourceFrom >= 0 ? c.sourceFrom : 0;
        for (std::int32_t i = first; i < n && static_cast<std::int32_t>(expected.size()) < capacity; ++i)
            expected.push_back(values[i] >= 0.0 ? values[i] : 0.0);
        const bool fits = c.written + (n - first) <= capacity;
        DspVector src(n, false);
        src.copyIn(values.data());
        if (c.traceView >= 0) p.select(0, c.traceView, 1);
        if (c.sourceFrom >= 0) src.select(c.sourceFrom, n - c.sourceFrom, 1);
        EXPECT_EQ(p.appendAll(src), fits ? 1 : 0);
        ASSERT_EQ(p.written(), static_cast<std::int32_t>(expected.size()));
        for (std::size_t i = 0; i < expected.size(); ++i) EXPECT_EQ(p.data()[i], expected[i]) << i;
        EXPECT_FALSE(src.hasView());  // the source's one-shot view is used up
    }
}

TEST(ProgressVector, AppendingItselfCopiesInOrder) {
    // Source and destination overlap: each value is read after the ones
    // before it were stored, as one value at a time would.
    ProgressVector p(10, false);
    for (double v : {1.0, -2.0, 3.0, 4.0}) p.append(v);
    EXPECT_EQ(p.appendAll(p), 0);  // its 10 points do not fit behind the 4 written
    EXPECT_EQ(std::vector<double>(p.data(), p.data() + 10),
              (std::vector<double>{1, -2, 3, 4, 1, 0, 3, 4, 1, 0}));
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
