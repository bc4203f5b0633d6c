#include "dsp/vector.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "core/caches.h"
#include "core/tolerance.h"
#include "dsp/elementwise.h"
#include "testsupport.h"

using dsptest::Vec;

namespace {

void expect_cleared(const dsp_vector &v) {
    EXPECT_EQ(v.delta, 1.0);
    EXPECT_EQ(v.data, nullptr);
    EXPECT_EQ(v.allocated, 0);
    EXPECT_EQ(v.points, 0);
    EXPECT_EQ(v.complex, 0);
    EXPECT_EQ(v.reserved, 0);
}

std::vector<double> ramp(int n, double first = 0.0) {
    std::vector<double> r(n);
    for (int i = 0; i < n; ++i) r[i] = first + i;
    return r;
}

}  // namespace

TEST(VectorRecord, LayoutIsTheSpecifiedOrder) {
    EXPECT_EQ(offsetof(dsp_vector, delta), 0u);
    EXPECT_EQ(offsetof(dsp_vector, data), 8u);
    EXPECT_EQ(offsetof(dsp_vector, allocated), 8u + sizeof(double *));
    EXPECT_EQ(offsetof(dsp_vector, points), 12u + sizeof(double *));
    EXPECT_EQ(offsetof(dsp_vector, complex), 16u + sizeof(double *));
    EXPECT_EQ(offsetof(dsp_vector, reserved), 20u + sizeof(double *));
    EXPECT_EQ(dsp_version(), 205);
    EXPECT_EQ(dsp_lib_init(), 0);
}

TEST(VectorRecord, InitClearsGarbageAndDestroyKeepsBorrowedBlock) {
    dsp_vector v;
    std::memset(&v, 0x5a, sizeof v);
    EXPECT_EQ(dsp_init(&v), 0);
    expect_cleared(v);

    double caller[4] = {1, 2, 3, 4};
    v.data = caller;
    v.points = 4;
    v.delta = 0.5;
    EXPECT_EQ(dsp_destroy(&v), 0);
    expect_cleared(v);
    EXPECT_EQ(caller[3], 4.0);  // the caller's block is untouched (ASan would flag a free)
}

TEST(VectorStorage, AllocOfEmptyVectorGetsNoBlock) {
    Vec v;
    EXPECT_EQ(dsp_alloc(&v), 0);
    EXPECT_EQ(v->data, nullptr);
    EXPECT_EQ(v->allocated, 0);
}

TEST(VectorStorage, AllocKeepsBlockThatIsLargeEnough) {
    Vec v;
    v.set_real(ramp(8));
    double *before = v->data;
    v->points = 4;
    v->complex = 1;  // needs exactly 8
    EXPECT_EQ(dsp_alloc(&v), 0);
    EXPECT_EQ(v->data, before);
    EXPECT_EQ(v->allocated, 8);
    EXPECT_EQ(v->data[7], 7.0);
}

TEST(VectorStorage, AllocOnBorrowedVectorMakesOwnBlock) {
    double caller[3] = {1, 2, 3};
    dsp_vector v;
    dsp_init(&v);
    v.data = caller;
    v.points = 6;
    EXPECT_EQ(dsp_alloc(&v), 0);
    EXPECT_NE(v.data, caller);
    EXPECT_EQ(v.allocated, 6);
    EXPECT_EQ(caller[0], 1.0);
    dsp_destroy(&v);
}

TEST(VectorStorage, ReallocOnBorrowedVectorCopiesTheOldSamples) {
    double caller[3] = {1, 2, 3};
    dsp_vector v;
    dsp_init(&v);
    v.data = caller;
    v.points = 3;
    v.complex = 1;  // grows to 6 doubles, keeps the 3 old ones
    EXPECT_EQ(dsp_realloc(&v, 3, 0), 0);
    ASSERT_NE(v.data, caller);
    EXPECT_EQ(v.allocated, 6);
    EXPECT_EQ(v.data[0], 1.0);
    EXPECT_EQ(v.data[2], 3.0);
    dsp_destroy(&v);
}

TEST(VectorStorage, ReallocGrowsAndKeepsSamples) {
    Vec v;
    v.set_real(ramp(5, 1.0));
    v->points = 1000;
    EXPECT_EQ(dsp_realloc(&v, 5, 0), 0);
    EXPECT_EQ(v->allocated, 1000);
    for (int i = 0; i < 5; ++i) EXPECT_EQ(v->data[i], i + 1.0);
}

TEST(VectorStorage, StorageNeverShrinks) {
    Vec v;
    v.set_real(ramp(100));
    v->points = 3;
    EXPECT_EQ(dsp_alloc(&v), 0);
    EXPECT_EQ(dsp_realloc(&v, 100, 0), 0);
    EXPECT_EQ(v->allocated, 100);
}

TEST(VectorStorage, NegativePointsAndNullAreRefused) {
    Vec v;
    v->points = -1;
    EXPECT_EQ(dsp_alloc(&v), -1);
    EXPECT_EQ(dsp_realloc(&v, 0, 0), -1);
    v->points = 0;
    EXPECT_EQ(dsp_alloc(nullptr), -1);
    EXPECT_EQ(dsp_realloc(nullptr, 0, 0), -1);
    EXPECT_EQ(dsp_init(nullptr), -1);
    EXPECT_EQ(dsp_destroy(nullptr), -1);
}

TEST(VectorStorage, SizeBeyondTheCountFailsLikeAFailedAllocation) {
    Vec v;
    v.set_real({1.0});
    v->points = 0x40000000;  // complex needs 2^31 doubles: more than `allocated` can count
    v->complex = 1;
    EXPECT_EQ(dsp_alloc(&v), -1);
    EXPECT_EQ(v->data, nullptr);
    EXPECT_EQ(v->allocated, 0);
    EXPECT_EQ(v->points, 0x40000000);
    v->points = 0;
    v->complex = 0;
}

// A failing hook leaves data null and allocated 0 with the asked-for shape,
// and nothing leaks.
namespace {

int g_hook_frees = 0;

int counting_free(dsp_vector *v) {
    ++g_hook_frees;
    std::free(v->data);
    return 0;
}

}  // namespace

TEST(VectorStorage, HeapGrowthReleasesWithFreeAndOnlyDestroyUsesTheFreeHook) {
    // Without an alloc hook the block that dsp_alloc replaces goes back to
    // the heap directly; the free hook is for dsp_destroy.
    dsp_free_hook before = nullptr;
    dsp_lib_free(counting_free, &before);
    g_hook_frees = 0;
    {
        Vec v{1, 2};
        v->points = 50;
        ASSERT_EQ(dsp_alloc(&v), 0);
        EXPECT_EQ(g_hook_frees, 0);
        v->points = 500;
        ASSERT_EQ(dsp_realloc(&v, 50, 0), 0);
        EXPECT_EQ(g_hook_frees, 0);
    }
    EXPECT_EQ(g_hook_frees, 1);  // the destroy at the end of the scope
    dsp_lib_free(before, nullptr);
}

TEST(VectorStorage, FailedAllocationLeavesTheSpecifiedState) {
    for (int fail_at = 1; fail_at <= 3; ++fail_at) {
        dsptest::FailingHooks hooks(fail_at);
        dsp_vector v;
        dsp_init(&v);
        int result = 0;
        for (int step = 1; step <= 3 && result == 0; ++step) {
            v.points = 10 * step;
            v.complex = step == 3;
            result = (step == 2) ? dsp_realloc(&v, 10, 0) : dsp_alloc(&v);
            if (step < fail_at) {
                EXPECT_EQ(result, 0);
            }
        }
        EXPECT_EQ(result, -1) << "fail_at " << fail_at;
        EXPECT_EQ(v.data, nullptr);
        EXPECT_EQ(v.allocated, 0);
        EXPECT_EQ(v.points, 10 * fail_at);
        dsp_destroy(&v);
        EXPECT_EQ(hooks.live_blocks(), 0);
    }
}

TEST(VectorHooks, InstallersReturnThePreviousHook) {
    auto my_alloc = [](dsp_vector *v) -> int {
        if (v->allocated > 0) std::free(v->data);
        v->data = static_cast<double *>(std::malloc(sizeof(double) * (v->points * (v->complex ? 2 : 1))));
        v->reserved = 77;  // marks that the hook ran
        return 12345;      // ignored
    };
    dsp_alloc_hook old = reinterpret_cast<dsp_alloc_hook>(1);
    EXPECT_EQ(dsp_lib_alloc(+my_alloc, &old), 0);
    EXPECT_EQ(old, nullptr);
    Vec v;
    v->points = 4;
    EXPECT_EQ(dsp_alloc(&v), 0);
    EXPECT_EQ(v->reserved, 77);
    EXPECT_EQ(v->allocated, 4);
    EXPECT_EQ(dsp_lib_alloc(nullptr, &old), 0);
    EXPECT_EQ(old, +my_alloc);

    dsp_realloc_hook old_r = nullptr;
    dsp_free_hook old_f = nullptr;
    EXPECT_EQ(dsp_lib_realloc(nullptr, &old_r), 0);
    EXPECT_EQ(dsp_lib_free(nullptr, &old_f), 0);
    EXPECT_EQ(old_r, nullptr);
    EXPECT_EQ(old_f, nullptr);
}

struct SubvecCase {
    int start, count, expect_first, expect_points;
};

class Subvec : public ::testing::TestWithParam<SubvecCase> {};

TEST_P(Subvec, ClampsStartAndCount) {
    const SubvecCase c = GetParam();
    Vec v, w;
    v.set_real(ramp(10));
    v->delta = 0.25;
    ASSERT_EQ(dspu_subvec(&v, &w, c.start, c.count), 0);
    EXPECT_EQ(w->points, c.expect_points);
    EXPECT_EQ(w->delta, 0.25);
    for (int i = 0; i < w->points; ++i) EXPECT_EQ(w->data[i], c.expect_first + i);
}

INSTANTIATE_TEST_SUITE_P(Table, Subvec,
                         ::testing::Values(SubvecCase{5, 100, 5, 5}, SubvecCase{12, 3, 0, 0},
                                           SubvecCase{-4, 3, 0, 3}, SubvecCase{2, -1, 0, 0},
                                           SubvecCase{0, 10, 0, 10}, SubvecCase{9, 1, 9, 1}));

TEST(VectorCopy, SubvecInPlaceMovesTheRunToTheFront) {
    Vec v;
    v.set_complex({0, 10, 1, 11, 2, 12, 3, 13, 4, 14, 5, 15, 6, 16, 7, 17});
    ASSERT_EQ(dspu_subvec(&v, &v, 3, 4), 0);
    EXPECT_EQ(v->points, 4);
    EXPECT_EQ(v->complex, 1);
    EXPECT_ALL_NEAR(v.doubles(), (std::vector<double>{3, 13, 4, 14, 5, 15, 6, 16}), 0.0);
}

TEST(VectorCopy, SubvecInPlaceOnBorrowedVectorReadsTheCallersBlock) {
    double caller[5] = {1, 2, 3, 4, 5};
    dsp_vector v;
    dsp_init(&v);
    v.data = caller;
    v.points = 5;
    ASSERT_EQ(dspu_subvec(&v, &v, 2, 3), 0);
    ASSERT_NE(v.data, caller);
    EXPECT_ALL_NEAR(std::vector<double>(v.data, v.data + 3), (std::vector<double>{3, 4, 5}), 0.0);
    EXPECT_EQ(caller[0], 1.0);
    dsp_destroy(&v);
}

TEST(VectorCopy, SubvecFromAViewIntoTheDestinationsOwnBlock) {
    // src borrows dst's block two samples in; the run overlaps its target.
    Vec dst;
    dst.set_real(ramp(10));
    dsp_vector src;
    dsp_init(&src);
    src.data = dst->data + 2;
    src.points = 6;
    ASSERT_EQ(dspu_subvec(&src, &dst, 1, 5), 0);
    EXPECT_EQ(dst.doubles(), (std::vector<double>{3, 4, 5, 6, 7}));
    EXPECT_EQ(dst->allocated, 10);
}

TEST(VectorCopy, CopyAndCopyAtMost) {
    Vec v, w, x;
    v.set_complex({1, 2, 3, 4, 5, 6});
    v->delta = 3.0;
    ASSERT_EQ(dsp_copy(&w, &v), 0);
    EXPECT_EQ(w->points, 3);
    EXPECT_EQ(w->complex, 1);
    EXPECT_EQ(w->delta, 3.0);
    EXPECT_ALL_NEAR(w.doubles(), v.doubles(), 0.0);
    ASSERT_EQ(dsp_copy_at_most(&x, &v, 2), 0);
    EXPECT_ALL_NEAR(x.doubles(), (std::vector<double>{1, 2, 3, 4}), 0.0);
    EXPECT_EQ(dsp_copy(nullptr, &v), -1);
    EXPECT_EQ(dsp_copy(&w, nullptr), -1);
}

TEST(VectorAppend, ComplexOntoRealTurnsDestinationComplex) {
    Vec dst, src;
    dst.set_real({1, 2});
    dst->delta = 7.0;
    src.set_complex({3, 4});
    src->delta = 9.0;
    ASSERT_EQ(dsp_append(&dst, &src), 0);
    EXPECT_EQ(dst->complex, 1);
    EXPECT_EQ(dst->points, 3);
    EXPECT_EQ(dst->delta, 7.0);
    EXPECT_ALL_NEAR(dst.doubles(), (std::vector<double>{1, 0, 2, 0, 3, 4}), 0.0);
}

TEST(VectorAppend, RealOntoComplexGetsZeroImaginaryParts) {
    Vec dst, src;
    dst.set_complex({1, 2});
    src.set_real({5, 6});
    ASSERT_EQ(dsp_append(&dst, &src), 0);
    EXPECT_ALL_NEAR(dst.doubles(), (std::vector<double>{1, 2, 5, 0, 6, 0}), 0.0);
}

TEST(VectorAppend, VectorOntoItselfAndRealOntoReal) {
    Vec v;
    v.set_real({1, 2, 3});
    ASSERT_EQ(dsp_append(&v, &v), 0);
    EXPECT_ALL_NEAR(v.doubles(), (std::vector<double>{1, 2, 3, 1, 2, 3}), 0.0);
    EXPECT_EQ(dsp_append(&v, nullptr), -1);
}

namespace {

// A realloc hook that always moves the block and leaves the old one filled
// with NaN (released only at the end of the test), so that a read through a
// stale pointer shows in the values.
std::vector<double *> g_moved_from;

int moving_realloc(dsp_vector *v, int old_points, int old_complex) {
    const std::size_t needed = static_cast<std::size_t>(v->points) * (v->complex ? 2 : 1);
    const std::size_t old_count = static_cast<std::size_t>(old_points) * (old_complex ? 2 : 1);
    double *block = static_cast<double *>(std::malloc(needed * sizeof(double)));
    if (v->data != nullptr) {
        std::memcpy(block, v->data, std::min(old_count, needed) * sizeof(double));
        for (int k = 0; k < v->allocated; ++k) v->data[k] = NAN;
        g_moved_from.push_back(v->data);
    }
    v->data = block;
    return 0;
}

}  // namespace

TEST(VectorAppend, ViewIntoTheDestinationsBlockIsReadAfterItMoved) {
    dsp_realloc_hook before = nullptr;
    dsp_lib_realloc(moving_realloc, &before);
    {
        Vec dst;
        dst.set_real({1, 2, 3, 4});
        dsp_vector view;  // borrows samples 1 and 2 of dst
        dsp_init(&view);
        view.data = dst->data + 1;
        view.points = 2;
        ASSERT_EQ(dsp_append(&dst, &view), 0);
        EXPECT_ALL_NEAR(dst.doubles(), (std::vector<double>{1, 2, 3, 4, 2, 3}), 0.0);
        ASSERT_EQ(dsp_append(&dst, &dst), 0);
        EXPECT_ALL_NEAR(dst.doubles(), (std::vector<double>{1, 2, 3, 4, 2, 3, 1, 2, 3, 4, 2, 3}), 0.0);
    }
    dsp_lib_realloc(before, nullptr);
    for (double *p : g_moved_from) std::free(p);
    g_moved_from.clear();
}

TEST(VectorAppend, FailedGrowthReturnsMinusOne) {
    Vec dst, src;
    dst.set_real({1});
    src.set_real({2, 3});
    dsptest::FailingHooks hooks(1);
    EXPECT_EQ(dsp_append(&dst, &src), -1);
    EXPECT_EQ(dst->data, nullptr);
    EXPECT_EQ(dst->allocated, 0);
}

struct CmpCase {
    const char *name;
    std::vector<double> a;
    bool a_complex;
    std::vector<double> b;
    bool b_complex;
    double delta_a;
    int expect;
};

class Cmp : public ::testing::TestWithParam<CmpCase> {};

TEST_P(Cmp, FirstDifferenceDecides) {
    const CmpCase &c = GetParam();
    Vec a, b;
    if (c.a_complex) {
        a.set_complex(c.a);
    } else {
        a.set_real(c.a);
    }
    if (c.b_complex) {
        b.set_complex(c.b);
    } else {
        b.set_real(c.b);
    }
    a->delta = c.delta_a;
    int result = 99;
    ASSERT_EQ(dsp_cmp(&a, &b, 0.01, &result), 0);
    EXPECT_EQ(result, c.expect) << c.name;
}

INSTANTIATE_TEST_SUITE_P(
    Table, Cmp,
    ::testing::Values(CmpCase{"equal within tolerance", {1, 2, 3}, false, {1.005, 2, 2.995}, false, 1.0, 0},
                      CmpCase{"a larger", {1, 2.5, 0}, false, {1, 2, 9}, false, 1.0, 1},
                      CmpCase{"b larger", {1, 2, 9}, false, {1, 2.5, 0}, false, 1.0, -1},
                      CmpCase{"delta decides first", {0, 0}, false, {5, 5}, false, 2.0, 1},
                      CmpCase{"delta smaller", {9, 9}, false, {0, 0}, false, 0.5, -1},
                      CmpCase{"complex walk order", {1, 2, 3, 4}, true, {1, 2, 3.5, 0}, true, 1.0, -1},
                      CmpCase{"real vs complex imag", {1, 2}, false, {1, 0.5, 2, 0}, true, 1.0, -1},
                      CmpCase{"complex vs real imag", {1, 0.5, 2, 0}, true, {1, 2}, false, 1.0, 1},
                      CmpCase{"real parts first", {1, 2}, false, {0.5, 9, 2, 0}, true, 1.0, 1},
                      CmpCase{"NaN delta", {1}, false, {1}, false, NAN, -1}),
    [](const ::testing::TestParamInfo<CmpCase> &param_info) {
        std::string n = param_info.param.name;
        for (char &ch : n)
            if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
        return n;
    });

TEST(VectorCmp, UnequalPointsLeavesResultUnwritten) {
    Vec a, b;
    a.set_real({1, 2});
    b.set_real({1});
    int result = 42;
    EXPECT_EQ(dsp_cmp(&a, &b, 0.0, &result), -1);
    EXPECT_EQ(result, 42);
    EXPECT_EQ(dsp_cmp(&a, &a, 0.0, nullptr), -1);
}

TEST(FreeInternal, SucceedsWhenNoCacheWasBuiltAndWhenRepeated) {
    EXPECT_EQ(dsp_free_internal(), 0);
    EXPECT_EQ(dsp_free_internal(), 0);
}

TEST(TolerantRounding, AbsorbsProductErrors) {
    using namespace dsp::detail;
    EXPECT_EQ(tolerant_ceil(0.1 * 3 * 10), 3);  // 3.0000000000000004
    EXPECT_EQ(tolerant_floor(0.7 * 10 / 7 * 7), 7);
    EXPECT_EQ(tolerant_floor(2.9999999999999996), 3);
    EXPECT_EQ(tolerant_ceil(3.1), 4);
    EXPECT_EQ(tolerant_floor(3.9), 3);
    EXPECT_EQ(tolerant_ceil(0.0), 0);
    EXPECT_EQ(tolerant_ceil(0.3), 1);
    EXPECT_EQ(tolerant_floor(0.3), 0);
    EXPECT_EQ(tolerant_ceil(-5.0), 0);
    EXPECT_EQ(tolerant_floor(NAN), 0);
    EXPECT_EQ(tolerant_ceil(1e12), 2147483647);
    EXPECT_EQ(tolerant_floor(2147483647.0), 2147483647);
    EXPECT_TRUE(tolerant_equal(1.0, 1.0 + 4e-16));
    EXPECT_FALSE(tolerant_equal(1.0, 1.0 + 1e-14));
    EXPECT_TRUE(tolerant_equal(0.0, 1e-310));
    EXPECT_FALSE(tolerant_equal(0.0, 1e-300));
    EXPECT_TRUE(tolerant_equal(-2.0, -2.0000000000000004));
}
