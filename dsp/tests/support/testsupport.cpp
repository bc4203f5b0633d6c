/*
 * Fills library vectors from plain doubles, compares arrays for the tests, and steps into memory
 * handling at two levels so that storage can be made to fail and be counted. FailingHooks installs
 * three storage hooks through the library's own setters, while HeapCounter arms the counting in
 * the malloc wrappers and the global operator new and delete. Both keep their state at namespace
 * scope rather than in the object, so one instance of each should live at a time. The wrappers
 * stay in place for the whole program and pass calls straight on while no counter is armed.
 */
#include "testsupport.h"

#include <atomic>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <new>
#include <sstream>

namespace dsptest {

void Vec::set_real(const std::vector<double> &values) {
    v.points = static_cast<int>(values.size());
    v.complex = 0;
    // points and complex must be set before this call, since they give the size of the storage. A
    // failed assertion leaves this method alone; the calling test runs on.
    ASSERT_EQ(dsp_alloc(&v), 0);
    if (!values.empty()) std::memcpy(v.data, values.data(), values.size() * sizeof(double));
}

void Vec::set_complex(const std::vector<double> &interleaved) {
    // Two doubles make one point, so the count must be even: 6 doubles give 3 points.
    v.points = static_cast<int>(interleaved.size() / 2);
    v.complex = 1;
    ASSERT_EQ(dsp_alloc(&v), 0);
    if (!interleaved.empty()) std::memcpy(v.data, interleaved.data(), interleaved.size() * sizeof(double));
}

std::vector<double> Vec::doubles() const {
    const std::size_t n = static_cast<std::size_t>(v.points) * (v.complex ? 2 : 1);
    return std::vector<double>(v.data, v.data + n);
}

::testing::AssertionResult AllNear(const double *actual, const double *expected, std::size_t n, double tol) {
    for (std::size_t i = 0; i < n; ++i) {
        const double a = actual[i];
        const double e = expected[i];
        // Equal infinities differ by NaN, so they land here as bad and are let through by the a ==
        // e test below.
        const bool bad = std::isnan(a) || std::isnan(e) || !(std::fabs(a - e) <= tol);
        if (bad && !(a == e)) {
            std::ostringstream s;
            s.precision(17);
            s << "first difference at index " << i << ": actual " << a << ", expected " << e << " (tolerance "
              << tol << ")";
            return ::testing::AssertionFailure() << s.str();
        }
    }
    return ::testing::AssertionSuccess();
}

::testing::AssertionResult AllNear(const std::vector<double> &actual, const std::vector<double> &expected,
                                   double tol) {
    if (actual.size() != expected.size())
        return ::testing::AssertionFailure()
               << "sizes differ: " << actual.size() << " vs " << expected.size();
    return AllNear(actual.data(), expected.data(), actual.size(), tol);
}

namespace {

int g_fail_at = 0;
int g_calls = 0;
int g_live = 0;

// Failure is reported by a null data pointer with status 0. With g_fail_at 2 the first call gives
// storage, and the second and all later ones do not.
int failing_alloc(dsp_vector *v) {
    if (v->allocated > 0) {
        std::free(v->data);
        --g_live;
    }
    v->data = nullptr;
    if (++g_calls >= g_fail_at) return 0;
    const std::size_t n = static_cast<std::size_t>(v->points) * (v->complex ? 2 : 1);
    // At least one double is requested, because malloc(0) may return null and an empty vector
    // would then look like a failure.
    v->data = static_cast<double *>(std::malloc((n ? n : 1) * sizeof(double)));
    if (v->data) ++g_live;
    return 0;
}

int failing_realloc(dsp_vector *v, int, int) {
    if (++g_calls >= g_fail_at) {
        // Unlike std::realloc, a failure here releases the old block, so the samples read so far
        // are gone.
        if (v->allocated > 0) {
            std::free(v->data);
            --g_live;
        }
        v->data = nullptr;
        return 0;
    }
    const std::size_t n = static_cast<std::size_t>(v->points) * (v->complex ? 2 : 1);
    // Without owned storage, realloc gets null and acts as malloc; that is the one case that adds
    // a live block.
    const bool fresh = v->allocated <= 0;
    void *p = std::realloc(fresh ? nullptr : v->data, (n ? n : 1) * sizeof(double));
    if (p != nullptr && fresh) ++g_live;
    v->data = static_cast<double *>(p);
    return 0;
}

int counting_free(dsp_vector *v) {
    std::free(v->data);
    --g_live;
    return 0;
}

}  // namespace

FailingHooks::FailingHooks(int fail_at) {
    g_fail_at = fail_at;
    g_calls = 0;
    g_live = 0;
    dsp_lib_alloc(failing_alloc, nullptr);
    dsp_lib_realloc(failing_realloc, nullptr);
    dsp_lib_free(counting_free, nullptr);
}

FailingHooks::~FailingHooks() {
    dsp_lib_alloc(nullptr, nullptr);
    dsp_lib_realloc(nullptr, nullptr);
    dsp_lib_free(nullptr, nullptr);
}

int FailingHooks::calls() const { return g_calls; }
int FailingHooks::live_blocks() const { return g_live; }

namespace heap {
std::atomic<bool> armed{false};
std::atomic<long> allocs{0};
std::atomic<long> frees{0};
std::atomic<long> fail_at{0};

// Counts one allocation; false when it is the one to fail.
bool count_allocation() {
    if (!armed) return true;
    // The local copy keeps this call's own number even if other threads count meanwhile. Numbers
    // start at 1, so a fail_at of 0 never matches.
    const long n = ++allocs;
    return n != fail_at;
}
}  // namespace heap

HeapCounter::HeapCounter(long fail_at) {
    heap::allocs = 0;
    heap::frees = 0;
    heap::fail_at = fail_at;
    // Armed last, so that the first counted call already sees zeroed counts and the new fail_at.
    heap::armed = true;
}
HeapCounter::~HeapCounter() {
    heap::armed = false;
    heap::fail_at = 0;
}
long HeapCounter::allocations() const { return heap::allocs; }
long HeapCounter::frees() const { return heap::frees; }

}  // namespace dsptest

// Library objects are linked into the test executables with malloc and
// friends wrapped (-Wl,--wrap), so their heap calls can be counted. The
// wrappers stay visible: a shared library in the link whose references are
// unversioned (the sanitizers' allocator) counts as referring to them.
#define DSPTEST_WRAPPER __attribute__((visibility("default")))
extern "C" {
void *__real_malloc(std::size_t);
void *__real_calloc(std::size_t, std::size_t);
void *__real_realloc(void *, std::size_t);
void __real_free(void *);

DSPTEST_WRAPPER void *__wrap_malloc(std::size_t n) {
    if (!dsptest::heap::count_allocation()) return nullptr;
    return __real_malloc(n);
}
DSPTEST_WRAPPER void *__wrap_calloc(std::size_t n, std::size_t s) {
    if (!dsptest::heap::count_allocation()) return nullptr;
    return __real_calloc(n, s);
}
DSPTEST_WRAPPER void *__wrap_realloc(void *p, std::size_t n) {
    // A refused call leaves p untouched and still owned by the caller, as a failing realloc does.
    if (!dsptest::heap::count_allocation()) return nullptr;
    return __real_realloc(p, n);
}
DSPTEST_WRAPPER void __wrap_free(void *p) {
    // Freeing null is not counted, which keeps the frees comparable with the allocations.
    if (dsptest::heap::armed && p != nullptr) ++dsptest::heap::frees;
    __real_free(p);
}
}

void *operator new(std::size_t n) {
    if (!dsptest::heap::count_allocation()) throw std::bad_alloc();
    // The real allocator, so that one new counts once.
    if (void *p = __real_malloc(n ? n : 1)) return p;
    throw std::bad_alloc();
}
void *operator new[](std::size_t n) { return operator new(n); }
// The nothrow forms too: counted alike, and paired with the deletes below.
void *operator new(std::size_t n, const std::nothrow_t &) noexcept {
    if (!dsptest::heap::count_allocation()) return nullptr;
    return __real_malloc(n ? n : 1);
}
void *operator new[](std::size_t n, const std::nothrow_t &t) noexcept { return operator new(n, t); }
void operator delete(void *p) noexcept {
    if (dsptest::heap::armed && p != nullptr) ++dsptest::heap::frees;
    __real_free(p);
}
void operator delete[](void *p) noexcept { operator delete(p); }
void operator delete(void *p, std::size_t) noexcept { operator delete(p); }
void operator delete[](void *p, std::size_t) noexcept { operator delete(p); }
void operator delete(void *p, const std::nothrow_t &) noexcept { operator delete(p); }
void operator delete[](void *p, const std::nothrow_t &) noexcept { operator delete(p); }
