/*
 * Checks a vector of real or interleaved complex doubles by loading known samples, running an
 * operation and comparing the result with a written table, a plain loop or a slower chain of other
 * operations. Small helpers load the samples and read them back, and a snapshot type adds the axis
 * attributes to the comparison. Two rules run through the cases: a view set with select serves one
 * operation and is then gone, and a block stays in place while the new size fits into it. Tests
 * that use the global allocation accounting compare its figures before and after the step under
 * test.
 */
#include "core/dspvector.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <cstdlib>
#include <iterator>
#include <limits>
#include <random>
#include <vector>

#include "core/memaccount.h"

namespace specproc {
namespace {

using cd = std::complex<double>;

// setSize is called without force, so a vector used before keeps a block that is large enough, and
// older samples may remain beyond the new points. It also clears a pending view, so copyIn fills
// the whole vector.
void setReal(DspVector &v, const std::vector<double> &values) {
    v.setSize(static_cast<int>(values.size()), false, false);
    v.copyIn(values.data());
}

// Writes the interleaved parts straight into the block, which is valid only because setSize has
// just made room for two doubles per element. The axis attributes are not reset and carry over
// from earlier use of the vector.
void setComplex(DspVector &v, const std::vector<cd> &values) {
    v.setSize(static_cast<int>(values.size()), true, false);
    for (std::size_t i = 0; i < values.size(); ++i) {
        v.data()[2 * i] = values[i].real();
        v.data()[2 * i + 1] = values[i].imag();
    }
}

// Reads from the start of the block by shape alone, two doubles per complex point, so a pending
// view neither limits the result nor is consumed.
std::vector<double> doubles(const DspVector &v) {
    const int n = v.points() * (v.isComplex() ? 2 : 1);
    return std::vector<double>(v.data(), v.data() + n);
}

// The size check uses ASSERT, which returns from the calling function, so the macro fits only in
// functions returning void and stops before an index could run past the shorter vector. Both
// arguments are evaluated again for each element and must therefore have no side effects. The
// do-while makes it one statement.
#define EXPECT_ALL_NEAR_VEC(a, b)                                   \
    do {                                                            \
        ASSERT_EQ((a).size(), (b).size());                          \
        for (std::size_t i_ = 0; i_ < (a).size(); ++i_)             \
            EXPECT_NEAR((a)[i_], (b)[i_], 1e-12) << "index " << i_; \
    } while (0)

// Takes two doubles for each point without looking at the kind, so the vector must be complex; on
// a real one it would read past the samples.
std::vector<cd> elements(const DspVector &v) {
    std::vector<cd> out;
    for (int i = 0; i < v.points(); ++i) out.emplace_back(v.data()[2 * i], v.data()[2 * i + 1]);
    return out;
}

// Everything a vector shows: shape, samples and attributes.
struct Contents {
    int points;
    bool complex;
    std::vector<double> values;
    AxisAttributes attrs;
};

// The samples are copied, so a snapshot stays valid while the vector is changed, resized or
// exchanged afterwards.
Contents contentsOf(const DspVector &v) { return {v.points(), v.isComplex(), doubles(v), v.attributes()}; }

// Uses EXPECT and not ASSERT, so one call reports each difference in shape, samples and attributes
// together.
void expectSameContents(const Contents &a, const Contents &b) {
    EXPECT_EQ(a.points, b.points);
    EXPECT_EQ(a.complex, b.complex);
    EXPECT_EQ(a.values, b.values);  // bit for bit (no NaN in these tables)
    EXPECT_EQ(a.attrs.xUnit, b.attrs.xUnit);
    EXPECT_EQ(a.attrs.xStart, b.attrs.xStart);
    EXPECT_EQ(a.attrs.xStep, b.attrs.xStep);
    EXPECT_EQ(a.attrs.yUnit, b.attrs.yUnit);
    EXPECT_EQ(a.attrs.yOffset, b.attrs.yOffset);
    EXPECT_EQ(a.attrs.yScale, b.attrs.yScale);
    for (int i = 0; i < 4; ++i) EXPECT_EQ(a.attrs.carried[i], b.attrs.carried[i]);
    EXPECT_EQ(a.attrs.channels, b.attrs.channels);
}

// n elements of distinct, non-round values.
void fillDistinct(DspVector &v, int n, bool cplx, double seed) {
    v.setSize(n, cplx, false);
    // Two indices i and j would give the same value only if i + j were 0.37 / 0.011 = 33.6, which
    // whole numbers cannot meet. A misplaced sample therefore shows up as a wrong value.
    for (int i = 0; i < n * (cplx ? 2 : 1); ++i) v.data()[i] = seed + 0.37 * i - 0.011 * i * i;
}

TEST(DspVectorSize, ConstructionZeroFillsWithDefaultAttributes) {
    DspVector v(5, true);
    EXPECT_EQ(v.points(), 5);
    EXPECT_TRUE(v.isComplex());
    // The allocation is counted in doubles, not in elements: five complex points take ten.
    EXPECT_EQ(v.allocated(), 10);
    EXPECT_EQ(doubles(v), std::vector<double>(10, 0.0));
    const AxisAttributes &a = v.attributes();
    EXPECT_EQ(a.xUnit, 10);
    EXPECT_EQ(a.xStart, 0.0);
    EXPECT_EQ(a.xStep, 1.0);
    EXPECT_EQ(a.yUnit, 15);
    EXPECT_EQ(a.yOffset, 0.0);
    EXPECT_EQ(a.yScale, 1.0);
    EXPECT_EQ(a.carried[0], 1.0);
    EXPECT_EQ(a.carried[3], 51.0);
    EXPECT_EQ(a.channels, 0);
}

TEST(DspVectorSize, ShrinkKeepsSamplesGrowLosesThem) {
    DspVector v;
    setReal(v, {1, 2, 3, 4});
    double *block = v.data();
    v.setSize(2, false, false);
    EXPECT_EQ(v.data(), block);
    EXPECT_EQ(doubles(v), (std::vector<double>{1, 2}));
    v.setSize(4, false, false);  // still inside the block: samples stay
    EXPECT_EQ(doubles(v), (std::vector<double>{1, 2, 3, 4}));
    // Six doubles do not fit the block of four. The new block starts at zero and the old samples
    // are not carried over; reserve is the call that can keep them.
    v.setSize(6, false, false);
    EXPECT_EQ(doubles(v), std::vector<double>(6, 0.0));
    // A negative size counts as 0 and, without force, leaves the block allocated for later use.
    v.setSize(-3, false, false);
    EXPECT_EQ(v.points(), 0);
    EXPECT_GT(v.allocated(), 0);
    v.setSize(0, false, true);  // forced: the block goes
    EXPECT_EQ(v.allocated(), 0);
}

TEST(DspVectorSize, SetSizeKeepsTheBlockExactlyWhenItFits) {
    // From a block of 12 doubles holding 5 complex (or 10 real) samples with
    // a view set: the block stays, with its samples, when the new size needs
    // at most 12 doubles and is not a forced 0; otherwise a new zero-filled
    // block (none for 0 doubles). Views are cleared either way.
    struct Case {
        bool fromComplex;
        int points;
        bool complex;
        bool force;
        bool keeps;
    } cases[] = {
        {true, 5, true, false, true},   {true, 6, true, false, true},    {true, 7, true, false, false},
        {true, 12, false, false, true}, {true, 13, false, false, false}, {true, 3, false, true, true},
        {true, 0, true, false, true},   {true, 0, false, true, false},   {true, -4, true, false, true},
        {true, -4, true, true, false},  {false, 6, true, false, true},   {false, 1, false, false, true},
        {false, 7, true, true, false},
    };
    for (const Case &k : cases) {
        SCOPED_TRACE(::testing::Message()
                     << k.fromComplex << " " << k.points << " " << k.complex << " " << k.force);
        DspVector v(12, false);
        const double *block = v.data();
        fillDistinct(v, k.fromComplex ? 5 : 10, k.fromComplex, 1.5);
        // All twelve doubles are recorded, also the two beyond the ten in use, because a kept
        // block must be left untouched as a whole. Those two are still zero from construction.
        const std::vector<double> before(v.data(), v.data() + 12);
        const int entries = memaccount::entryCount();
        const int failures = memaccount::failures();
        // A view is set before each resize so that the check below proves it is cleared whether
        // the block is kept or replaced.
        v.select(1, 2, 0);
        v.setSize(k.points, k.complex, k.force);
        // This repeats the size rule: 7 complex points need 14 doubles and exceed the block of 12,
        // while 12 real points just fit. A size of -4 becomes 0, so with force it drops the block
        // like a plain 0.
        const int points = std::max(k.points, 0);
        const int needed = k.complex ? 2 * points : points;
        EXPECT_EQ(v.points(), points);
        EXPECT_EQ(v.isComplex(), k.complex);
        EXPECT_FALSE(v.hasView());
        // Replacing or dropping the block must neither add nor remove an accounting entry: the
        // entry belongs to the vector and not to its block.
        EXPECT_EQ(memaccount::entryCount(), entries);
        EXPECT_EQ(memaccount::failures(), failures);
        if (k.keeps) {
            EXPECT_EQ(v.data(), block);
            EXPECT_EQ(v.allocated(), 12);
            EXPECT_EQ(std::vector<double>(v.data(), v.data() + 12), before);
        } else {
            EXPECT_EQ(v.allocated(), needed);
            EXPECT_EQ(doubles(v), std::vector<double>(static_cast<std::size_t>(needed), 0.0));
        }
        // resize keeps the complex flag and, inside the block, the samples.
        if (v.allocated() >= 2) {
            const std::vector<double> now(v.data(), v.data() + 2);
            v.resize(1);
            EXPECT_EQ(v.isComplex(), k.complex);
            EXPECT_EQ(std::vector<double>(v.data(), v.data() + 2), now);
        }
    }
}

TEST(DspVectorSize, ReserveKeepsOrDropsSamplesButNotShape) {
    DspVector v;
    setReal(v, {7, 8, 9});
    // Room is asked for ten complex elements, hence 20 doubles, yet the vector stays real with
    // three points. The kind given to reserve only sets how the count is converted.
    v.reserve(10, true, true);
    EXPECT_EQ(v.allocated(), 20);
    EXPECT_EQ(v.points(), 3);
    EXPECT_FALSE(v.isComplex());
    EXPECT_EQ(doubles(v), (std::vector<double>{7, 8, 9}));
    // Growing without keeping replaces the block by zeros, but the shape stays at three points.
    v.reserve(40, false, false);
    EXPECT_EQ(v.allocated(), 40);
    EXPECT_EQ(doubles(v), std::vector<double>(3, 0.0));
    v.reserve(5, false, true);  // already large enough
    EXPECT_EQ(v.allocated(), 40);
}

TEST(DspVectorView, OneShotViewAffectsExactlyOneOperation) {
    DspVector v;
    setReal(v, {1, 2, 3, 4, 5});
    v.select(1, 2, 0);
    EXPECT_EQ(v.count(), 2);
    EXPECT_EQ(v.count(), 2);  // count does not consume
    // Only elements 1 and 2 are scaled, giving 1, 20, 30, 4, 5. The next scale finds no view and
    // doubles the whole vector, which gives the values expected below.
    v.scale(10.0);
    EXPECT_EQ(v.count(), 5);
    v.scale(2.0);
    EXPECT_EQ(doubles(v), (std::vector<double>{2, 40, 60, 8, 10}));
    v.select(-1, 3, 0);  // negative offset: empty view
    EXPECT_EQ(v.count(), 0);
    // An empty view makes the operation do nothing; it must not fall back to the whole vector. It
    // is used up like other views.
    v.fill(0.0);
    EXPECT_EQ(doubles(v), (std::vector<double>{2, 40, 60, 8, 10}));
}

TEST(DspVectorView, ViewsReachPastPointsUpToTheAllocation) {
    DspVector v(8, false);
    v.setSize(3, false, false);  // 8 doubles still allocated
    // The limit is the allocation and not the three points in use: from element 2 of 8 doubles, 6
    // remain of the 10 asked for.
    v.select(2, 10, 1);
    VectorSpan s = v.takeSpan();
    EXPECT_EQ(s.count, 6);  // elements 2 … 7
    v.select(8, 1, 1);
    EXPECT_EQ(v.takeSpan().count, 0);

    DspVector c(4, true);  // 8 doubles
    struct Case {
        int offset, count, kind, expect;
    } cases[] = {{1, 10, 2, 3}, {1, 10, 3, 3}, {1, 10, 4, 3}, {3, 10, 4, 1}, {4, 1, 3, 0}, {0, 2, 0, 2}};
    for (const Case &k : cases) {
        c.select(k.offset, k.count, k.kind);
        s = c.takeSpan();
        EXPECT_EQ(s.count, k.expect) << k.offset << "/" << k.kind;
        if (s.count > 0) {
            // Kind 1 steps in doubles and the others in pairs; kind 4 starts one double later, on
            // the imaginary part. For offset 1 this gives double 1, 2 or 3.
            const int start = (k.kind == 1 ? 1 : 2) * k.offset + (k.kind == 4 ? 1 : 0);
            EXPECT_EQ(s.first, c.data() + start);
        }
    }
    // Kind 0 follows the vector's own kind, so the span of a complex vector is reported as
    // complex.
    c.select(1, 1, 0);
    EXPECT_EQ(c.takeSpan().kind, VectorSpan::kComplex);

    // Pairs over a real block of odd size: the last double is half a pair.
    DspVector r(5, false);
    setReal(r, {1, 2, 3, 4, 5});
    // Five doubles hold two whole pairs. A view from pair 1 reaches doubles 2 and 3 only, and one
    // from pair 2 would need double 5, which does not exist, so its count is 0.
    for (const Case &k : {Case{2, 10, 2, 0}, Case{1, 10, 2, 1}, Case{0, 10, 2, 2}}) {
        r.select(k.offset, k.count, k.kind);
        EXPECT_EQ(r.takeSpan().count, k.expect) << k.offset;
    }
    r.select(2, 1, 2);
    r.fill(9.0);  // nothing: no whole pair left at element 2
    EXPECT_EQ(doubles(r), (std::vector<double>{1, 2, 3, 4, 5}));
}

TEST(DspVectorView, PointAtStaysInsideTheAllocation) {
    DspVector v(4, false);
    v.setSize(2, false, false);
    // Element 3 lies beyond the two points but inside the block of four, so it has an address; the
    // limit is the allocation.
    EXPECT_EQ(v.pointAt(3), v.data() + 3);
    EXPECT_EQ(v.pointAt(4), nullptr);
    EXPECT_EQ(v.pointAt(-1), nullptr);
    v.select(2, 2, 1);
    // With a view the index is relative to its offset, so 1 means element 3. The following null
    // for index 2 shows that the view is still in force after the first call: without it, element
    // 2 would have an address.
    EXPECT_EQ(v.pointAt(1), v.data() + 3);
    EXPECT_EQ(v.pointAt(2), nullptr);
}

TEST(DspVectorView, AxisHelpers) {
    DspVector v(4, false);
    v.setXAxis(1, 100.0, 2.5);
    // 100 + 3 · 2.5 = 107.5.
    EXPECT_DOUBLE_EQ(v.xAt(3), 107.5);
    EXPECT_EQ(v.xStep(), 2.5);
    v.setYAxis(1, -3.0, 0.5);
    EXPECT_EQ(v.attributes().yUnit, 1);
    EXPECT_EQ(v.attributes().yOffset, -3.0);
    EXPECT_EQ(v.attributes().yScale, 0.5);
}

TEST(DspVectorLifetime, SharingAndCopying) {
    DspVector a;
    setReal(a, {1, 2, 3});
    a.setXAxis(1, 5.0, 0.25);
    {
        a.select(1, 1, 1);
        // With true the new vector uses the same block and the reference count rises to 2; with
        // false, as further down, it gets its own block with the same samples and attributes.
        DspVector shared(a, true);
        EXPECT_TRUE(shared.sharesStorageWith(a));
        EXPECT_EQ(a.references(), 2);
        EXPECT_EQ(a.count(), 3);       // the view was consumed
        EXPECT_EQ(shared.count(), 1);  // and copied
        // The shared vector took over the view on element 1, so only that sample is scaled, and
        // the change is visible through the other owner.
        shared.scale(10.0);
        EXPECT_EQ(doubles(a), (std::vector<double>{1, 20, 3}));
    }
    // The sharing vector has gone out of scope, which must lower the count and leave the block to
    // its remaining owner.
    EXPECT_EQ(a.references(), 1);
    DspVector copy(a, false);
    EXPECT_FALSE(copy.sharesStorageWith(a));
    EXPECT_EQ(doubles(copy), doubles(a));
    EXPECT_EQ(copy.attributes().xStart, 5.0);
    EXPECT_EQ(copy.xStep(), 0.25);
    copy.fill(0.0);
    EXPECT_EQ(doubles(a), (std::vector<double>{1, 20, 3}));
}

TEST(DspVectorLifetime, BorrowedBufferIsNeverReleasedNorMoved) {
    double buffer[6] = {1, 2, 3, 4, 5, 6};
    {
        // The third argument tells that the three points are complex, so six doubles of the caller
        // are used. The last argument selects borrowing: writes go straight into the caller's
        // array, as the doubled last value shows.
        DspVector v(buffer, 3, true, true);
        EXPECT_EQ(v.data(), buffer);
        EXPECT_EQ(v.allocated(), 6);
        v.scale(2.0);
        EXPECT_EQ(buffer[5], 12.0);
    }
    EXPECT_EQ(buffer[0], 2.0);  // still ours, untouched by the destruction
    double real[3] = {1, 2, 3};
    {
        DspVector v(real, 3, false, true);
        // Growing to complex must move the samples into a block of the
        // vector's own instead of reallocating the caller's array.
        ASSERT_EQ(v.toComplex(), 0);
        EXPECT_NE(v.data(), real);
        EXPECT_EQ(elements(v), (std::vector<cd>{{1, 0}, {2, 0}, {3, 0}}));
    }
    EXPECT_EQ(real[2], 3.0);
    double copied[2] = {4, 5};
    // Without borrowing the samples are copied, so the vector no longer depends on the lifetime of
    // the array.
    DspVector c(copied, 2, false, false);
    EXPECT_NE(c.data(), copied);
    EXPECT_EQ(doubles(c), (std::vector<double>{4, 5}));
}

TEST(DspVectorArithmetic, AssignWholeAndViews) {
    DspVector src;
    setComplex(src, {{1, 2}, {3, 4}, {5, 6}, {7, 8}});
    src.setXAxis(1, 100.0, 10.0);
    DspVector dst;
    dst.assign(src);
    EXPECT_TRUE(dst.isComplex());
    EXPECT_EQ(doubles(dst), doubles(src));
    EXPECT_EQ(dst.attributes().xStart, 100.0);

    src.select(1, 2, 3);  // real parts of elements 1 and 2
    // The target takes its kind and size from the view: two real parts make a real vector of two
    // points. The axis start moves with the offset, from 100 to 100 + 1 · 10 = 110.
    dst.assign(src);
    EXPECT_FALSE(dst.isComplex());
    EXPECT_EQ(doubles(dst), (std::vector<double>{3, 5}));
    EXPECT_EQ(dst.attributes().xStart, 110.0);

    src.select(2, 2, 2);
    dst.assign(src);
    EXPECT_EQ(elements(dst), (std::vector<cd>{{5, 6}, {7, 8}}));
    EXPECT_EQ(dst.attributes().xStart, 120.0);

    // Real values into the imaginary parts of a viewed target.
    DspVector re;
    setReal(re, {-1, -2, -3});
    DspVector target;
    setComplex(target, {{1, 1}, {2, 2}, {3, 3}});
    // A view on the target turns assign into writing in place: size and kind stay. Five elements
    // are asked for, two exist from element 1 on, and so only -1 and -2 of the three source values
    // are used.
    target.select(1, 5, 4);
    target.assign(re);
    EXPECT_EQ(elements(target), (std::vector<cd>{{1, 1}, {2, -1}, {3, -2}}));
    // A view reaching past the block copies, and sizes to, what exists.
    src.select(3, 50, 2);
    dst.assign(src);
    EXPECT_EQ(elements(dst), (std::vector<cd>{{7, 8}}));
    dst.assign(dst);  // self: nothing
    EXPECT_EQ(elements(dst), (std::vector<cd>{{7, 8}}));
}

TEST(DspVectorArithmetic, ExchangeContentsHandsOverWhatAssignWouldCopy) {
    // Real and complex, empty and not, either side larger; each side keeps
    // its tag and the accounted total stays.
    struct Case {
        int na;
        bool ca;
        int nb;
        bool cb;
    } cases[] = {{3, false, 5, true},
                 {8, true, 2, false},
                 {0, false, 4, false},
                 {6, true, 0, true},
                 {1, false, 1, true}};
    for (const Case &k : cases) {
        SCOPED_TRACE(::testing::Message() << k.na << k.ca << " " << k.nb << k.cb);
        DspVector a, b, copyA, copyB;
        fillDistinct(a, k.na, k.ca, 2.0);
        fillDistinct(b, k.nb, k.cb, -7.0);
        a.setXAxis(1, 10.0, 0.5);
        a.setYAxis(1, -2.0, 3.0);
        b.setXAxis(0, -4.0, 1e-6);
        b.setYAxis(15, 0.0, 0.25);
        b.attributes().channels = 2;
        b.attributes().carried[2] = 9.0;
        // The expected results are made by copy before the exchange, since afterwards neither
        // vector holds its old contents.
        copyA.assign(b);  // what a receives by copy
        copyB.assign(a);  // and b gets a's former contents
        const int tagA = a.setTag("ExA");
        const int tagB = b.setTag("ExB");
        // The total is taken after the copies were made, so nothing but the exchange itself can
        // alter it before the comparison.
        const std::int64_t total = memaccount::totalAllocatedDoubles();
        a.select(0, 1, 0);
        b.select(0, 1, 0);
        a.exchangeContents(b);
        expectSameContents(contentsOf(a), contentsOf(copyA));
        expectSameContents(contentsOf(b), contentsOf(copyB));
        EXPECT_FALSE(a.hasView());
        EXPECT_FALSE(b.hasView());
        // With null, setTag gives back the entry number and leaves the name alone. Contents change
        // sides while each vector keeps its entry, so the accounting still names the right owner.
        EXPECT_EQ(a.setTag(nullptr), tagA);
        EXPECT_EQ(b.setTag(nullptr), tagB);
        EXPECT_STREQ(memaccount::entryTag(tagA), "ExA");
        EXPECT_EQ(memaccount::totalAllocatedDoubles(), total);
        // Both keep working on their new blocks.
        a.setSize(k.nb + 3, k.cb, false);
        a.fill(1.0);
        EXPECT_EQ(doubles(a),
                  std::vector<double>(static_cast<std::size_t>(a.points() * (k.cb ? 2 : 1)), 1.0));
    }
    DspVector v;
    fillDistinct(v, 4, true, 1.0);
    const Contents before = contentsOf(v);
    v.exchangeContents(v);  // with itself: nothing
    expectSameContents(contentsOf(v), before);
}

TEST(DspVectorArithmetic, ElementWiseAgainstLoops) {
    const std::vector<double> a0 = {1.5, -2, 3, 0.25, 9};
    const std::vector<double> b0 = {4, 5, -6, 8, 1};
    DspVector a, b;
    setReal(a, a0);
    setReal(b, b0);
    a.add(b);
    // Exact comparison is justified because each element is the result of a single rounded
    // operation, the same on both sides.
    for (int i = 0; i < 5; ++i) EXPECT_EQ(a.data()[i], a0[i] + b0[i]);
    setReal(a, a0);
    a.subtract(b);
    for (int i = 0; i < 5; ++i) EXPECT_EQ(a.data()[i], a0[i] - b0[i]);
    setReal(a, a0);
    a.multiply(b);
    for (int i = 0; i < 5; ++i) EXPECT_EQ(a.data()[i], a0[i] * b0[i]);
    setReal(a, a0);
    a.subtractConstant(0.5);
    for (int i = 0; i < 5; ++i) EXPECT_EQ(a.data()[i], a0[i] - 0.5);
    setReal(a, a0);
    a.divideConstant(4.0);
    // Dividing by 4 and multiplying by 0.25 give identical doubles since both are powers of two,
    // so the check holds whichever way the division is done.
    for (int i = 0; i < 5; ++i) EXPECT_EQ(a.data()[i], a0[i] * 0.25);
    // Division by 0 leaves the samples as they are instead of producing infinities, and division
    // by 1 has nothing to change.
    for (double d : {0.0, 1.0}) {
        setReal(a, a0);
        a.divideConstant(d);
        EXPECT_EQ(doubles(a), a0);
    }
    // Shorter span wins; different kinds do nothing.
    setReal(a, a0);
    // The view on the second operand limits the sum to two elements, 1.5 + 4 and -2 + 5; the rest
    // of the target stays unchanged.
    b.select(0, 2, 1);
    a.add(b);
    EXPECT_EQ(doubles(a), (std::vector<double>{5.5, 3, 3, 0.25, 9}));
    DspVector c;
    setComplex(c, {{1, 1}, {2, 2}});
    setReal(a, a0);
    a.add(c);
    EXPECT_EQ(doubles(a), a0);
}

TEST(DspVectorArithmetic, FillAndCopyInByKind) {
    DspVector c;
    setComplex(c, {{1, 2}, {3, 4}, {5, 6}});
    c.select(1, 2, 3);
    // Kind 3 touches the real parts only, so the imaginary parts 4 and 6 survive. Kind 4 below
    // does the reverse.
    c.fill(9.0);
    EXPECT_EQ(elements(c), (std::vector<cd>{{1, 2}, {9, 4}, {9, 6}}));
    c.select(0, 1, 4);
    c.fill(-1.0);
    EXPECT_EQ(elements(c), (std::vector<cd>{{1, -1}, {9, 4}, {9, 6}}));
    c.fill(0.5);
    EXPECT_EQ(doubles(c), std::vector<double>(6, 0.5));
    const double in[] = {7, 8, 9, 10};
    c.select(1, 2, 0);
    // On a complex vector kind 0 takes whole elements, so two of them consume four input doubles.
    // With kind 4 the three selected parts consume three.
    c.copyIn(in);
    EXPECT_EQ(elements(c), (std::vector<cd>{{0.5, 0.5}, {7, 8}, {9, 10}}));
    c.select(0, 3, 4);
    c.copyIn(in);
    EXPECT_EQ(elements(c), (std::vector<cd>{{0.5, 7}, {7, 8}, {9, 9}}));
}

TEST(DspVectorArithmetic, MultiplyComplexAndMixed) {
    const std::vector<cd> x = {{1, 2}, {-3, 0.5}, {0, -1}};
    const std::vector<cd> y = {{2, -1}, {0.25, 4}, {3, 3}};
    DspVector a, b;
    setComplex(a, x);
    setComplex(b, y);
    a.multiply(b);
    for (int i = 0; i < 3; ++i) {
        // The first product worked out: (1 + 2j)(2 - j) = 2 - j + 4j + 2 = 4 + 3j. The comparison
        // allows a few units in the last place, as the order of the additions may differ.
        EXPECT_DOUBLE_EQ(elements(a)[i].real(), (x[i] * y[i]).real());
        EXPECT_DOUBLE_EQ(elements(a)[i].imag(), (x[i] * y[i]).imag());
    }
    DspVector r;
    setReal(r, {2, -1, 0.5});
    setComplex(a, x);
    a.multiply(r);  // complex × real scales both parts
    EXPECT_EQ(elements(a), (std::vector<cd>{{2, 4}, {3, -0.5}, {0, -0.5}}));
    // A real vector times a complex one becomes complex first.
    r.multiply(b);
    ASSERT_TRUE(r.isComplex());
    EXPECT_EQ(elements(r), (std::vector<cd>{{4, -2}, {-0.25, -4}, {1.5, 1.5}}));
    // With a view on the real target nothing happens.
    DspVector q;
    setReal(q, {1, 1});
    // A view blocks the conversion to complex that the previous case relied on, because a selected
    // part cannot change its kind alone.
    q.select(0, 2, 1);
    q.multiply(b);
    EXPECT_EQ(doubles(q), (std::vector<double>{1, 1}));
}

TEST(DspVectorConversion, ComplexToRealForms) {
    const std::vector<cd> x = {{3, 4}, {-1, 2}, {0, -2}};
    DspVector v;
    setComplex(v, x);
    v.conjugate();
    EXPECT_EQ(elements(v), (std::vector<cd>{{3, -4}, {-1, -2}, {0, 2}}));
    setComplex(v, x);
    v.toReal();
    EXPECT_FALSE(v.isComplex());
    EXPECT_EQ(doubles(v), (std::vector<double>{3, -1, 0}));
    setComplex(v, x);
    v.setYAxis(0, 0.0, 3.0);
    v.magnitude();
    EXPECT_EQ(doubles(v), (std::vector<double>{5, std::sqrt(5.0), 2}));
    // The magnitude is of the same order as the samples, so the scale stays 3. Power squares it to
    // 9 and the square root brings it back to 3, in step with the values.
    EXPECT_EQ(v.attributes().yScale, 3.0);
    // Loading new samples leaves the scale of 3 set above in place, which is why the power is
    // expected to carry 9.
    setComplex(v, x);
    v.power();
    EXPECT_EQ(doubles(v), (std::vector<double>{25, 5, 4}));
    EXPECT_EQ(v.attributes().yScale, 9.0);
    v.squareRoot();
    EXPECT_EQ(doubles(v), (std::vector<double>{5, std::sqrt(5.0), 2}));
    EXPECT_EQ(v.attributes().yScale, 3.0);
    v.power();  // real: squared
    EXPECT_DOUBLE_EQ(v.data()[1], 5.0);
    ASSERT_EQ(v.toComplex(), 0);
    EXPECT_EQ(elements(v)[0], cd(25, 0));
}

// power and swapHalves run on dsp's squared magnitude and half swap: bit
// for bit the plain formulas over random data of every parity and kind,
// with zeros, subnormals, negative and large parts among them.
TEST(DspVectorConversion, PowerAndHalfSwapEqualThePlainFormulas) {
    std::mt19937_64 rng(11);
    std::normal_distribution<double> g(0.0, 1.0);
    // The list covers both signs of zero, the smallest subnormal, a square that becomes subnormal
    // (1e-160) and parts at the limit of 1e100. Short vectors only receive the first of them, the
    // longer ones continue with random values spread over several powers of ten.
    const double specials[] = {0.0, -0.0, 4.9e-324, -2.2e-308, 1e-160, -3.5, 1e99, -1e100, 1e100};
    for (int n : {1, 2, 7, 64, 1023, 4096}) {
        for (bool cplx : {false, true}) {
            SCOPED_TRACE(testing::Message() << n << (cplx ? " complex" : " real"));
            std::vector<double> x(static_cast<std::size_t>(cplx ? 2 * n : n));
            for (std::size_t i = 0; i < x.size(); ++i)
                x[i] = i < std::size(specials) ? specials[i] : g(rng) * std::pow(10.0, g(rng));
            DspVector v;
            v.setSize(n, cplx, false);
            std::copy(x.begin(), x.end(), v.data());
            v.setYAxis(0, 0.0, 3.0);
            v.power();
            ASSERT_FALSE(v.isComplex());
            ASSERT_EQ(v.points(), n);
            EXPECT_EQ(v.attributes().yScale, 9.0);
            for (int i = 0; i < n; ++i) {
                const double e = cplx ? x[2 * i] * x[2 * i] + x[2 * i + 1] * x[2 * i + 1] : x[i] * x[i];
                ASSERT_EQ(v.data()[i], e) << i;
            }

            // power left a real vector behind, so kind and samples must be set up again before the
            // half swap is tested.
            v.setSize(n, cplx, false);
            std::copy(x.begin(), x.end(), v.data());
            v.setXAxis(1, 0.0, 2.0);
            v.swapHalves();
            const int w = cplx ? 2 : 1;
            for (int k = 0; k < n; ++k) {
                // The output starts with the upper half, whose first index is n / 2 rounded up.
                // For n = 7 element 0 comes from 4, and the order is 4, 5, 6, 0, 1, 2, 3. The axis
                // then starts at -2 · 3 = -6.
                const int from = (k + (n + 1) / 2) % n;
                for (int j = 0; j < w; ++j) ASSERT_EQ(v.data()[w * k + j], x[w * from + j]) << k;
            }
            EXPECT_EQ(v.attributes().xStart, -2.0 * (n / 2));
        }
    }
    // Outside the finite range dsp's guard applies: a part beyond 1e100 or
    // not a number gives a power of 1e100.
    DspVector v;
    setComplex(v, {{2e100, 0.0}, {0.0, std::nan("")}, {1.0, 1.0}});
    v.power();
    EXPECT_EQ(doubles(v), (std::vector<double>{1e100, 1e100, 2.0}));
}

TEST(DspVectorConversion, PowerLevelsOfEqualsSwapSelectAndPowerLevels) {
    // The one-pass levels of the centred bins against the slow route: swap
    // the halves, select the bins, copy them and take the levels in place.
    std::mt19937_64 rng(5);
    std::normal_distribution<double> g(0.0, 1.0);
    struct Case {
        int n, k;
        double yScale;
        bool db;
    };
    const Case cases[] = {{32, 31, 0.37, true},    {32, 32, 1.0, true}, {64, 5, 2.0, false},
                          {1024, 457, 0.01, true}, {7, 3, 0.0, true},   {1, 1, 0.5, true}};
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << c.n << " " << c.k << " " << c.yScale << (c.db ? " dB" : ""));
        std::vector<cd> x(static_cast<std::size_t>(c.n));
        for (cd &v : x) v = {g(rng) * 1e-3, g(rng) * 1e-3};
        // A power of zero has no logarithm, so this element must come out at the level of the
        // floor.
        x[0] = {0.0, 0.0};  // below the floor
        DspVector spectrum, slow, fast;
        setComplex(spectrum, x);
        spectrum.setYAxis(0, 0.0, c.yScale);
        // Finds where the centred run begins in the unswapped spectrum, by undoing the half swap
        // for its first bin. For n = 32 and k = 31 the swapped run starts at bin 1, which came
        // from (1 + 16) % 32 = 17. The run then wraps past the end to bin 0.
        const int start = (c.n / 2 - c.k / 2 + (c.n + 1) / 2) % c.n;
        fast.powerLevelsOf(spectrum, start, c.k, c.db, -7.0, 1e-17);

        DspVector copy;
        copy.assign(spectrum);
        copy.swapHalves();
        copy.select(c.n / 2 - c.k / 2, c.k, 0);
        slow.assign(copy);
        // This route needs a copy, a swap and a selection before the levels are taken; its result
        // is the reference that the direct call must match exactly.
        slow.powerLevels(c.db, -7.0, 1e-17);
        ASSERT_FALSE(fast.isComplex());
        ASSERT_EQ(fast.points(), c.k);
        EXPECT_EQ(doubles(fast), doubles(slow));
        // The scale of the spectrum is already worked into the levels, so the result must carry
        // 1.0 or it would count twice.
        EXPECT_EQ(fast.attributes().yScale, 1.0);
        EXPECT_EQ(doubles(spectrum).size(), 2 * x.size()) << "the spectrum is left alone";
    }
    // Outside the spectrum, or from itself: nothing happens.
    DspVector spectrum, v;
    setComplex(spectrum, {{1.0, 0.0}, {2.0, 0.0}});
    setReal(v, {5.0});
    // Three calls that must be refused: a start equal to the length, a run longer than the
    // spectrum, and a vector used as its own source, whose complex samples would be overwritten
    // while being read.
    v.powerLevelsOf(spectrum, 2, 1, true, 0.0, 1e-17);
    v.powerLevelsOf(spectrum, 0, 3, true, 0.0, 1e-17);
    spectrum.powerLevelsOf(spectrum, 0, 1, true, 0.0, 1e-17);
    EXPECT_EQ(doubles(v), (std::vector<double>{5.0}));
    EXPECT_TRUE(spectrum.isComplex());
}

TEST(DspVectorConversion, PowerLevelsOfWrapsAsTheRotatedCopy) {
    // Every start, so that the wrap splits the run at each place and lane,
    // with values that take the log's slow route, against powerLevels of
    // the same elements copied out in order.
    const double inf = std::numeric_limits<double>::infinity();
    const double nan = std::numeric_limits<double>::quiet_NaN();
    std::mt19937_64 rng(9);
    std::normal_distribution<double> g(0.0, 1e-3);
    struct Case {
        int n;
        double yScale, floor;
        bool db;
    };
    const Case cases[] = {{32, 1.0, 1e-17, true},
                          {33, 0.37, 1e-17, true},
                          {70, 1e-20, 0.0, true},
                          {9, 2.0, 4.9e-324, true},
                          {13, 0.5, 1e-17, false}};
    for (const Case &c : cases) {
        std::vector<cd> x(static_cast<std::size_t>(c.n));
        for (cd &v : x) v = {g(rng), g(rng)};
        x[1] = {0.0, 0.0};
        x[4] = {1e-162, 0.0};  // a subnormal power
        // The special values sit at fixed indices while the start moves, so over the loop they
        // meet different positions within a run, including the wrap. Index 20 exists only in the
        // longer spectra.
        x[6] = {1e200, 0.0};   // an infinite one
        x[7] = {nan, 1.0};
        if (c.n > 20) x[20] = {-inf, 0.0};
        DspVector spectrum;
        setComplex(spectrum, x);
        spectrum.setYAxis(0, 0.0, c.yScale);
        for (int start = 0; start < c.n; ++start) {
            for (const int k : {1, 3, 4, 5, c.n - 1, c.n}) {
                if (k < 1) continue;
                SCOPED_TRACE(testing::Message() << c.n << " " << start << " " << k);
                std::vector<cd> run;
                // The modulo builds the run in the order the wrap should deliver it, so
                // powerLevels sees plain consecutive elements.
                for (int i = 0; i < k; ++i) run.push_back(x[static_cast<std::size_t>((start + i) % c.n)]);
                DspVector slow, fast;
                setComplex(slow, run);
                slow.setYAxis(0, 0.0, c.yScale);
                slow.powerLevels(c.db, -7.0, c.floor);
                fast.powerLevelsOf(spectrum, start, k, c.db, -7.0, c.floor);
                const std::vector<double> want = doubles(slow), got = doubles(fast);
                ASSERT_EQ(got.size(), want.size());
                // A NaN never equals itself, so it is matched by kind. The sign bit is compared as
                // well because 0.0 == -0.0 would hide a difference.
                for (std::size_t i = 0; i < got.size(); ++i)
                    ASSERT_TRUE(std::isnan(got[i])
                                    ? std::isnan(want[i])
                                    : got[i] == want[i] && std::signbit(got[i]) == std::signbit(want[i]))
                        << i << ": " << got[i] << " " << want[i];
            }
        }
    }
}

TEST(DspVectorConversion, DecibelsAgainstTheFormula) {
    const std::vector<double> x = {1.0, 100.0, 1e-30, 0.0, -5.0, 2.0};
    DspVector v;
    setReal(v, x);
    const double floor = 1e-20;
    // The arguments are factor, base, offset and floor. 1e-30, 0 and -5 are raised to the floor of
    // 1e-20 and give 10 · (-20) + 3 = -197 dB; the largest sample gives 10 · 2 + 3 = 23 dB, which
    // is also the return value.
    const double top = v.toDb(10.0, 10.0, 3.0, floor);
    double expectMax = -1.7976931348623157e308;
    for (std::size_t i = 0; i < x.size(); ++i) {
        const double e = 10.0 / std::log(10.0) * std::log(std::max(x[i], floor)) + 3.0;
        EXPECT_NEAR(v.data()[i], e, 1e-12);
        expectMax = std::max(expectMax, e);
    }
    EXPECT_NEAR(top, 23.0, 1e-12);
    EXPECT_EQ(top, expectMax);
    // Round trip on values above the floor (offset removed first).
    setReal(v, {1.0, 100.0, 0.5});
    v.toDb(20.0, 10.0, 0.0, 1e-300);
    // The inverse raises the base to value / factor: 100 becomes 40 dB, and 10 to the power 40 /
    // 20 is 100 again. It takes no offset, so an offset used in toDb has to be removed beforehand.
    v.fromDb(20.0, 10.0);
    EXPECT_NEAR(v.data()[1], 100.0, 1e-12);
    EXPECT_NEAR(v.data()[2], 0.5, 1e-15);
    setReal(v, {2.0});
    v.fromDb(0.0, 3.0);  // factor 0 is taken as 1
    // With the factor taken as 1 the result is 3 to the power 2 = 9, and a division by zero is
    // avoided.
    EXPECT_DOUBLE_EQ(v.data()[0], 9.0);
    DspVector empty;
    // Without elements the running maximum keeps its starting value, the lowest finite double, so
    // a caller can recognise an empty input.
    EXPECT_EQ(empty.toDb(10, 10, 0, 1e-20), -1.7976931348623157e308);
}

TEST(DspVectorConversion, FrequencyShiftAgainstPhasorLoop) {
    DspVector v;
    setReal(v, {1, 2, -1, 0.5, 3, -2, 4});
    const double c = 0.123;
    // The shift is given in cycles per sample, so element i turns by 0.123 · i turns and element 0
    // stays as it was. The turned samples need an imaginary part, hence the change from real to
    // complex.
    ASSERT_EQ(v.frequencyShift(c), 0);
    ASSERT_TRUE(v.isComplex());
    const double x[] = {1, 2, -1, 0.5, 3, -2, 4};
    for (int i = 0; i < 7; ++i) {
        const cd e = x[i] * std::polar(1.0, 2 * M_PI * c * i);
        EXPECT_NEAR(elements(v)[i].real(), e.real(), 1e-12);
        EXPECT_NEAR(elements(v)[i].imag(), e.imag(), 1e-12);
    }
}

TEST(DspVectorConversion, SwapHalves) {
    DspVector v;
    setReal(v, {0, 1, 2, 3, 4});
    v.setXAxis(1, 0.0, 2.0);
    v.swapHalves();
    EXPECT_EQ(doubles(v), (std::vector<double>{3, 4, 0, 1, 2}));
    EXPECT_EQ(v.attributes().xStart, -4.0);
    // For an odd length a second swap does not restore the samples: 3, 4, 0, 1, 2 becomes 1, 2, 3,
    // 4, 0. Only the axis start returns to 0, which is why the round trip of the samples is tested
    // for even lengths alone.
    v.swapHalves();
    EXPECT_EQ(v.attributes().xStart, 0.0);

    for (int n : {1, 2, 6, 9}) {
        std::vector<cd> x;
        for (int i = 0; i < n; ++i) x.emplace_back(i, -i);
        setComplex(v, x);
        v.swapHalves();
        for (int k = 0; k < n; ++k) EXPECT_EQ(elements(v)[k], x[(k + (n + 1) / 2) % n]) << n;
        if (n % 2 == 0) {
            v.swapHalves();
            EXPECT_EQ(elements(v), x);
            EXPECT_EQ(v.attributes().xStart, 0.0);
        }
    }
}

TEST(DspVectorConversion, ZeroPadSwappedEqualsPaddingThenSwapping) {
    // Short and long records, odd and even lengths, a wrapped head held on
    // the stack or too long for it, and both fallbacks; the
    // block is grown in advance or not.
    for (bool cplx : {false, true}) {
        for (int n : {1, 2, 7, 8, 9, 32, 33, 64, 1024, 4096}) {
            // Records of at least n points are included on purpose: they are not shortened or
            // padded, only their halves are swapped, so both routes keep the record's own length.
            for (int m : {0, 1, 2, 3, 5, n / 3, n / 2, (2 * n) / 3, n - 2, n - 1, n, n + 3}) {
                // n - 2 is negative for n = 1.
                if (m < 0) continue;
                for (bool grown : {false, true}) {
                    SCOPED_TRACE(::testing::Message() << cplx << " n " << n << " m " << m << " " << grown);
                    DspVector a, b;
                    for (DspVector *v : {&a, &b}) {
                        // With the room reserved first, the padding has to move the samples inside
                        // the same block; otherwise it has to get a larger one. The contents must
                        // not depend on which happens.
                        if (grown) v->reserve(n + 4, cplx, false);
                        if (cplx) {
                            std::vector<cd> x;
                            for (int i = 0; i < m; ++i) x.emplace_back(i + 1, -0.5 * i);
                            setComplex(*v, x);
                        } else {
                            std::vector<double> x;
                            for (int i = 0; i < m; ++i) x.push_back(i + 1);
                            setReal(*v, x);
                        }
                        v->setXAxis(1, 0.0, 0.5);
                    }
                    ASSERT_EQ(a.zeroPad(n, 0), 0);
                    a.swapHalves();
                    ASSERT_EQ(b.zeroPadSwapped(n), 0);
                    EXPECT_EQ(b.points(), a.points());
                    EXPECT_EQ(b.isComplex(), cplx);
                    EXPECT_EQ(doubles(b), doubles(a));
                    EXPECT_EQ(b.attributes().xStart, a.attributes().xStart);
                }
            }
        }
    }
}

TEST(DspVectorConversion, WindowPadSwappedEqualsMultiplyThenPadding) {
    // The slow composition: multiply, then zeroPadSwapped, or swapHalves for
    // records as long as the target. Records shorter, as long and longer than
    // the target, odd and even, of every length up to a few vectors (so the
    // moves end in whole, half and quarter vectors); a wrapped head that lands
    // on samples or clears them; windows as long as the record, longer and
    // shorter; views on either side; a block grown in advance or not, or one
    // left holding a longer record where the zeros go.
    struct Window {
        int extra;  // window length - record length
        bool view;  // a one-shot view on the window
    };
    for (bool cplx : {false, true}) {
        for (int n : {1, 2, 7, 8, 9, 32, 33, 64, 65, 1024, 4096}) {
            std::vector<int> lengths;
            for (int m = 0; m <= 17; ++m) lengths.push_back(m);
            for (int m : {n / 3, n / 2, (2 * n) / 3, (5 * n) / 6, n - 1, n, n + 3}) lengths.push_back(m);
            for (int m : lengths) {
                for (const Window &win :
                     {Window{0, false}, Window{4, false}, Window{-1, false}, Window{0, true}}) {
                    // 1: block grown first, 2: a view on the record, 3: a longer record before
                    for (int mode : {0, 1, 2, 3}) {
                        SCOPED_TRACE(::testing::Message() << cplx << " n " << n << " m " << m << " window "
                                                          << win.extra << win.view << " mode " << mode);
                        DspVector a, b, w;
                        std::vector<double> factors;
                        // The factors run from -0.25 to 0.75, so the signs of samples change as
                        // well. The lower limit of 0 covers an empty record with a window one
                        // shorter.
                        for (int i = 0; i < std::max(m + win.extra, 0); ++i)
                            factors.push_back(0.25 + 0.5 * std::sin(0.7 * i + 0.1));
                        setReal(w, factors);
                        for (DspVector *v : {&a, &b}) {
                            if (mode == 1) v->reserve(n + 4, cplx, false);
                            // A longer record is written first and stays in the block behind the
                            // shorter one. The padding must overwrite it with zeros and cannot
                            // rely on the memory being clear.
                            if (mode == 3) fillDistinct(*v, n + 4, cplx, -3.5);
                            fillDistinct(*v, m, cplx, 1.25);
                            v->setXAxis(1, 0.0, 0.5);
                            v->setYAxis(1, 0.0, 2.0);
                        }
                        // Views last for one operation, so they have to be set again before the
                        // second route; after multiply the window's view is already used up. The
                        // view left on the reference at that point does not matter, as the
                        // snapshot reads by shape only.
                        const auto views = [&] {
                            if (mode == 2) {
                                a.select(1, m / 2, 0);
                                b.select(1, m / 2, 0);
                            }
                            if (win.view) w.select(0, m / 2, 1);
                        };
                        views();
                        a.multiply(w);
                        int expected = 0;
                        // A record that already fills the target has nothing to pad, so the
                        // reference only swaps its halves, and the combined call must then return
                        // 0.
                        if (a.points() >= n) {
                            a.swapHalves();
                        } else {
                            expected = a.zeroPadSwapped(n);
                        }
                        views();
                        EXPECT_EQ(b.windowPadSwapped(w, n), expected);
                        // Comparing full snapshots also proves that the combined call leaves the
                        // same axis start and scale as the separate operations.
                        expectSameContents(contentsOf(b), contentsOf(a));
                        EXPECT_FALSE(b.hasView());
                        EXPECT_EQ(doubles(w), factors);  // the window is left alone
                    }
                }
            }
        }
    }
}

TEST(DspVectorConversion, ZeroPadCentres) {
    DspVector v;
    setComplex(v, {{1, 2}, {3, 4}, {5, 6}});
    ASSERT_EQ(v.zeroPad(8, 0), 0);
    // Five zeros are needed for 3 points in 8. Half of them, rounded down to 2, goes before the
    // samples and the remaining 3 after. For 4 points in 7 the split is 1 and 2.
    EXPECT_EQ(elements(v), (std::vector<cd>{{0, 0}, {0, 0}, {1, 2}, {3, 4}, {5, 6}, {0, 0}, {0, 0}, {0, 0}}));
    setReal(v, {1, 2, 3, 4});
    // Here the block is large enough, so the samples shift one place to the right within it.
    // Source and destination overlap, and copying in the wrong direction would repeat the first
    // sample.
    v.reserve(16, false, true);
    ASSERT_EQ(v.zeroPad(7, 0), 0);
    EXPECT_EQ(doubles(v), (std::vector<double>{0, 1, 2, 3, 4, 0, 0}));
    v.zeroPad(3, 0);  // not longer: nothing
    EXPECT_EQ(v.points(), 7);
    v.zeroPad(9, 5);  // unknown mode: nothing
    EXPECT_EQ(v.points(), 7);
}

TEST(DspVectorConversion, ZeroPadAppendsInMode2) {
    DspVector v;
    setComplex(v, {{1, 2}, {3, 4}});
    v.setXAxis(0, 0.0, 0.5);
    ASSERT_EQ(v.zeroPad(4, 2), 0);
    // Mode 2 leaves the samples at the front and puts the zeros behind them, so the sample
    // positions and the step of the axis stay valid.
    EXPECT_EQ(elements(v), (std::vector<cd>{{1, 2}, {3, 4}, {0, 0}, {0, 0}}));
    EXPECT_EQ(v.xStep(), 0.5);
    double buffer[2] = {5, 6};
    DspVector borrowed(buffer, 2, false, true);
    borrowed.setXAxis(0, 0.0, 1.0);
    ASSERT_EQ(borrowed.zeroPad(5, 2), 0);
    EXPECT_NE(borrowed.data(), buffer);  // grown into storage of its own
    EXPECT_EQ(doubles(borrowed), (std::vector<double>{5, 6, 0, 0, 0}));
    EXPECT_EQ(buffer[1], 6.0);
}

TEST(DspVectorArithmetic, DivideElementWise) {
    DspVector a, b;
    setComplex(a, {{1, 2}, {3, -4}, {5, 0}});
    setComplex(b, {{2, 0}, {0, 1}, {1, 1}});
    ASSERT_EQ(a.divide(b), 0);
    const std::vector<cd> q = {cd(1, 2) / cd(2, 0), cd(3, -4) / cd(0, 1), cd(5, 0) / cd(1, 1)};
    for (int i = 0; i < 3; ++i) {
        EXPECT_NEAR(elements(a)[i].real(), q[i].real(), 1e-15);
        EXPECT_NEAR(elements(a)[i].imag(), q[i].imag(), 1e-15);
    }
    DspVector r, d;
    setReal(r, {6, -1, 0, 2});
    setReal(d, {3, 4, 0, 0});
    ASSERT_EQ(r.divide(d), 0);
    // Real division has its own rule for a zero divisor: 0 / 0 gives 0 and 2 / 0 gives 1e100, so
    // no NaN or infinity enters later steps.
    EXPECT_EQ(doubles(r), (std::vector<double>{2, -0.25, 0, 1e100}));
    // Dividing a vector by itself reads and writes the same block, so each divisor must be read
    // before its place is overwritten.
    ASSERT_EQ(r.divide(r), 0);  // by itself
    EXPECT_EQ(r.data()[0], 1.0);
}

// X[k] = (1/N) sum x[n] e^{-j 2 pi n k / N}
std::vector<cd> slowDft(const std::vector<cd> &x, int sign) {
    const int n = static_cast<int>(x.size());
    std::vector<cd> out(n);
    for (int k = 0; k < n; ++k) {
        // The direct double sum takes n² steps but shares no method with the fast transform, which
        // makes it an independent reference for the short lengths used here. Only the forward
        // direction, sign -1, is divided by n.
        for (int i = 0; i < n; ++i) out[k] += x[i] * std::polar(1.0, sign * 2 * M_PI * i * k / n);
        if (sign < 0) out[k] /= n;
    }
    return out;
}

TEST(DspVectorTransform, ForwardAndInverseAgainstTheSlowDft) {
    // 8 is a power of two and 12 is not, so both kinds of length are covered.
    for (int n : {8, 12}) {
        std::vector<cd> x;
        for (int i = 0; i < n; ++i) x.emplace_back(std::sin(0.7 * i) + 0.1 * i, std::cos(1.3 * i));
        DspVector v;
        setComplex(v, x);
        v.setXAxis(0, 5.0, 1e-3);
        // The transform needs the whole record, so a pending view is dropped and does not restrict
        // it to two samples; the comparison below covers all n bins.
        v.select(0, 2, 0);
        ASSERT_EQ(v.forwardTransform(), 0);
        EXPECT_FALSE(v.hasView());
        const std::vector<cd> e = slowDft(x, -1);
        for (int k = 0; k < n; ++k) EXPECT_NEAR(std::abs(elements(v)[k] - e[k]), 0.0, 1e-12) << n << " " << k;
        // The bin spacing is the inverse of the record's duration: for 8 samples of 1 ms it is 1 /
        // 0.008 = 125 per unit of time.
        EXPECT_DOUBLE_EQ(v.xStep(), 1.0 / (n * 1e-3));  // delta and xStep in step
        EXPECT_EQ(v.attributes().xStart, 0.0);
        EXPECT_EQ(v.attributes().xUnit, 1);  // time became frequency
        ASSERT_EQ(v.inverseTransform(), 0);
        for (int k = 0; k < n; ++k) EXPECT_NEAR(std::abs(elements(v)[k] - x[k]), 0.0, 1e-12);
        // The inverse derives the step by the same rule, and 1 / (8 · 125) leads back to 1e-3. No
        // factor is needed for the samples, because the division by n was done on the way forward.
        EXPECT_NEAR(v.xStep(), 1e-3, 1e-18);
        v.forwardTransform();
        EXPECT_EQ(v.attributes().xUnit, 10);  // only a time axis turns into frequency
    }
}

TEST(DspVectorTransform, RealVectorsGiveTheFullSpectrum) {
    const std::vector<double> x = {1, -2, 0.5, 3, 0, 1.5, -1, 2};
    std::vector<cd> xc(x.begin(), x.end());
    const std::vector<cd> e = slowDft(xc, -1);
    DspVector v;
    setReal(v, x);
    ASSERT_EQ(v.forwardTransform(), 0);
    ASSERT_TRUE(v.isComplex());
    ASSERT_EQ(v.points(), 8);
    for (int k = 0; k < 8; ++k) EXPECT_NEAR(std::abs(elements(v)[k] - e[k]), 0.0, 1e-12) << k;

    DspVector half;
    setReal(half, x);
    // A real record has a spectrum whose upper half mirrors the lower, so 8 samples need only bins
    // 0 to 4. With 1 the last of these is kept, which the inverse uses to get back to 2 · (5 - 1)
    // = 8 samples; with 0 it is dropped.
    ASSERT_EQ(half.realTransform(1), 0);
    EXPECT_EQ(half.points(), 5);  // bins 0 … N/2
    for (int k = 0; k < 5; ++k) EXPECT_NEAR(std::abs(elements(half)[k] - e[k]), 0.0, 1e-12) << k;
    ASSERT_EQ(half.inverseRealTransform(1), 0);
    ASSERT_FALSE(half.isComplex());
    EXPECT_ALL_NEAR_VEC(doubles(half), x);
    setReal(half, x);
    half.realTransform(0);
    EXPECT_EQ(half.points(), 4);  // the last bin dropped
    DspVector c;
    setComplex(c, {{1, 1}});
    EXPECT_EQ(c.realTransform(0), 0);  // complex: left alone
    EXPECT_EQ(c.points(), 1);
}

TEST(DspVectorStatistics, ExtremesReportFirstOccurrence) {
    DspVector v;
    setReal(v, {2, 1, 1, 3, 3});
    double lo = 0, hi = 0;
    v.minMax(&lo, &hi);
    EXPECT_EQ(lo, 1);
    EXPECT_EQ(hi, 3);
    int index = -5;
    EXPECT_EQ(v.minValue(&index), 1);
    // The value 1 occurs at 1 and 2 and the value 3 at 3 and 4; the lower index has to be reported
    // each time.
    EXPECT_EQ(index, 1);
    EXPECT_EQ(v.maxValue(&index), 3);
    EXPECT_EQ(index, 3);
    EXPECT_EQ(v.maxValue(nullptr), 3);

    setReal(v, {2, -7, 7, 1});
    // The magnitude 7 comes first from the negative sample, and the result is returned without its
    // sign.
    EXPECT_EQ(v.maxAbs(&index), 7);
    EXPECT_EQ(index, 1);
    EXPECT_DOUBLE_EQ(v.mean(), 0.75);
    v.select(2, 2, 1);
    EXPECT_EQ(v.maxAbs(&index), 7);
    // The index counts from the start of the view, so element 2 of the vector is reported as 0.
    EXPECT_EQ(index, 0);

    DspVector c;
    setComplex(c, {{1, 9}, {-10, 0}, {3, 4}, {0, -10}});
    // Extremes run over real and imaginary parts alike, while the index names the complex element.
    // The 9 is the imaginary part of element 0, and -10 is found first in the real part of element
    // 1, before the one in element 3.
    EXPECT_EQ(c.maxValue(&index), 9);
    EXPECT_EQ(index, 0);
    EXPECT_EQ(c.minValue(&index), -10);
    EXPECT_EQ(index, 1);
    EXPECT_EQ(c.maxAbs(&index), 10);
    EXPECT_EQ(index, 1);
    // The mean also treats the parts as separate numbers, -3 / 8 here. With a view on the
    // imaginary parts the divisor is the four selected values.
    EXPECT_DOUBLE_EQ(c.mean(), (1 + 9 - 10 + 3 + 4 - 10) / 8.0);
    c.select(0, 4, 4);
    EXPECT_DOUBLE_EQ(c.mean(), (9 + 0 + 4 - 10) / 4.0);

    DspVector empty;
    // With nothing to compare, the limits keep their starting values, so the minimum is above the
    // maximum. The mean is 0 and not the result of a division by zero.
    empty.minMax(&lo, &hi);
    EXPECT_EQ(lo, 1.7976931348623157e308);
    EXPECT_EQ(hi, -1.7976931348623157e308);
    EXPECT_EQ(empty.mean(), 0.0);
}

}  // namespace
}  // namespace specproc
