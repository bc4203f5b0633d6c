// Shared helpers of the dsp tests: owned vectors, NaN-aware comparisons,
// failing storage hooks and heap-call counting.
#pragma once

#include <gtest/gtest.h>

#include <cstddef>
#include <initializer_list>
#include <vector>

#include "dsp/vector.h"

namespace dsptest {

// A dsp_vector that is initialised on construction and destroyed with the scope.
struct Vec {
    dsp_vector v;
    Vec() { dsp_init(&v); }
    explicit Vec(std::initializer_list<double> real) : Vec() { set_real(real); }
    Vec(const Vec &) = delete;
    Vec &operator=(const Vec &) = delete;
    ~Vec() { dsp_destroy(&v); }

    dsp_vector *operator&() { return &v; }
    dsp_vector *get() { return &v; }
    dsp_vector *operator->() { return &v; }

    void set_real(const std::vector<double> &values);
    // values holds interleaved (re, im) pairs.
    void set_complex(const std::vector<double> &interleaved);
    std::vector<double> doubles() const;  // the needed count of doubles
};

// Fails on NaN in either array and names the first index that differs.
::testing::AssertionResult AllNear(const double *actual, const double *expected, std::size_t n, double tol);
::testing::AssertionResult AllNear(const std::vector<double> &actual, const std::vector<double> &expected,
                                   double tol);

#define EXPECT_ALL_NEAR(actual, expected, tol) EXPECT_TRUE(::dsptest::AllNear(actual, expected, tol))

// Storage hooks that fail from the k-th storage call on (k counts from 1,
// alloc and realloc calls together); the hooks are removed on destruction.
class FailingHooks {
public:
    explicit FailingHooks(int fail_at);
    ~FailingHooks();
    FailingHooks(const FailingHooks &) = delete;
    FailingHooks &operator=(const FailingHooks &) = delete;
    int calls() const;
    int live_blocks() const;  // blocks made by the hooks and not yet freed
};

// Counts heap calls (malloc/calloc/realloc/free made by library code linked
// into the test, and every operator new/delete) while armed. With fail_at > 0
// the allocation of that number (counted from 1) fails: operator new throws
// std::bad_alloc, malloc, calloc and realloc give null.
class HeapCounter {
public:
    explicit HeapCounter(long fail_at = 0);  // arms the counter from zero
    ~HeapCounter();                          // disarms it
    HeapCounter(const HeapCounter &) = delete;
    HeapCounter &operator=(const HeapCounter &) = delete;
    long allocations() const;  // malloc, calloc, realloc, operator new
    long frees() const;
};

}  // namespace dsptest
