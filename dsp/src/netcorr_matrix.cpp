// Complex arithmetic, Gauss-Jordan inversion and the matrix cache of the
// network-analyzer correction.
//
// The cache is the one piece of the library that callers on several threads
// may enter at once. Its four slots sit behind a try-enter guard: whoever
// finds the guard taken allocates or frees directly and never waits. The
// live count lets the last release of a burst of work empty the slots, so
// the library holds no matrices between calls.
#include "netcorr_matrix.h"

#include <atomic>
#include <cmath>
#include <limits>
#include <new>
#include <utility>

namespace dsp::netcorr {

cx divide(cx a, cx b) {
    constexpr double nan = std::numeric_limits<double>::quiet_NaN();
    const double x = b.re;
    const double y = b.im;
    if (std::isnan(x) || std::isnan(y) || (x == 0.0 && y == 0.0)) return {nan, nan};
    double t, den, re, im;
    if (std::fabs(y) >= std::fabs(x)) {
        t = x / y;
        den = t * x + y;
        re = a.re * t + a.im;
        im = a.im * t - a.re;
    } else {
        t = y / x;
        den = t * y + x;
        re = a.re + a.im * t;
        im = a.im - a.re * t;
    }
    if (std::isnan(den) || den == 0.0) return {nan, nan};
    return {re / den, im / den};
}

double modulus(cx z) {
    double a = std::fabs(z.re);
    double b = std::fabs(z.im);
    if (std::isinf(a) || std::isinf(b)) return std::numeric_limits<double>::infinity();
    if (std::isnan(a) || std::isnan(b)) return std::numeric_limits<double>::quiet_NaN();
    if (a < b) std::swap(a, b);
    if (a == 0.0) return 0.0;
    const double r = b / a;
    return a * std::sqrt(1.0 + r * r);
}

bool invert_in_place(cx *a, int n, int *perm) {
    for (int i = 0; i < n; ++i) perm[i] = i;
    auto at = [a, n](int i, int j) -> cx & { return a[static_cast<std::size_t>(i) * n + j]; };
    for (int p = 0; p < n; ++p) {
        int pivot = p;
        double largest = modulus(at(p, p));
        for (int r = p + 1; r < n; ++r) {
            const double m = modulus(at(r, p));
            if (m > largest) {
                largest = m;
                pivot = r;
            }
        }
        if (!(largest >= kSingularPivot)) return false;
        if (pivot != p) {
            for (int j = 0; j < n; ++j) std::swap(at(p, j), at(pivot, j));
            std::swap(perm[p], perm[pivot]);
        }
        const cx q = divide({1.0, 0.0}, at(p, p));
        at(p, p) = {1.0, 0.0};
        for (int j = 0; j < n; ++j) at(p, j) = at(p, j) * q;
        for (int i = 0; i < n; ++i) {
            if (i == p) continue;
            const cx f = at(i, p);
            at(i, p) = {0.0, 0.0};
            for (int j = 0; j < n; ++j) at(i, j) = at(i, j) - f * at(p, j);
        }
    }
    // Undo the row interchanges as column interchanges.
    for (int i = 0; i < n; ++i) {
        if (perm[i] == i) continue;
        int b = i + 1;
        while (b < n && perm[b] != i) ++b;
        if (b == n) continue;  // cannot happen for a permutation
        for (int r = 0; r < n; ++r) std::swap(at(r, i), at(r, b));
        std::swap(perm[i], perm[b]);
    }
    return true;
}

void multiply_into(const cx *a, const cx *b, cx *c, int r, int k, int c_cols) {
    for (int i = 0; i < r; ++i) {
        for (int j = 0; j < c_cols; ++j) {
            cx sum{0.0, 0.0};
            for (int t = 0; t < k; ++t)
                sum = sum + a[static_cast<std::size_t>(i) * k + t] * b[static_cast<std::size_t>(t) * c_cols + j];
            c[static_cast<std::size_t>(i) * c_cols + j] = sum;
        }
    }
}

namespace {

constexpr int kSlots = 4;

std::atomic<int> g_live{0};
std::atomic_flag g_busy = ATOMIC_FLAG_INIT;
ComplexMatrix *g_slots[kSlots] = {};  // only touched while holding g_busy

bool try_enter() { return !g_busy.test_and_set(std::memory_order_acquire); }
void leave() { g_busy.clear(std::memory_order_release); }

ComplexMatrix *allocate(int rows, int cols) {
    auto *m = new ComplexMatrix{{}, rows, cols, 1};
    try {
        m->elements.assign(static_cast<std::size_t>(rows) * static_cast<std::size_t>(cols), cx{0.0, 0.0});
    } catch (...) {
        delete m;
        throw;
    }
    return m;
}

ComplexMatrix *counted_allocate(int rows, int cols) {
    try {
        return allocate(rows, cols);
    } catch (...) {
        g_live.fetch_sub(1, std::memory_order_acq_rel);
        throw;
    }
}

ComplexMatrix *obtain_matrix(int rows, int cols) {
    g_live.fetch_add(1, std::memory_order_acq_rel);
    if (try_enter()) {
        ComplexMatrix *found = nullptr;
        for (auto &slot : g_slots) {
            if (slot != nullptr && slot->rows == rows && slot->cols == cols) {
                found = slot;
                slot = nullptr;
                break;
            }
        }
        leave();
        if (found != nullptr) {
            found->shares = 1;
            return found;
        }
    }
    return counted_allocate(rows, cols);
}

void release_matrix(ComplexMatrix *m) {
    if (g_live.fetch_sub(1, std::memory_order_acq_rel) == 1) {
        // Last live matrix: drop everything cached. When the guard is taken
        // the slots are left for a later last release to empty.
        ComplexMatrix *cached[kSlots] = {};
        if (try_enter()) {
            for (int s = 0; s < kSlots; ++s) std::swap(cached[s], g_slots[s]);
            leave();
        }
        for (auto *c : cached) delete c;
        delete m;
        return;
    }
    if (!try_enter()) {
        delete m;
        return;
    }
    // Into slot 0, pushing occupied slots on until an empty one takes the
    // last; whatever falls out of slot 3 is freed.
    ComplexMatrix *carry = m;
    for (auto &slot : g_slots) {
        std::swap(carry, slot);
        if (carry == nullptr) break;
    }
    leave();
    delete carry;
}

}  // namespace

Matrix Matrix::obtain(int rows, int cols) { return Matrix(obtain_matrix(rows, cols)); }

Matrix Matrix::fresh(int rows, int cols) {
    g_live.fetch_add(1, std::memory_order_acq_rel);
    return Matrix(counted_allocate(rows, cols));
}

Matrix::Matrix(const Matrix &other) noexcept : m_(other.m_) {
    if (m_ != nullptr) ++m_->shares;
}

Matrix &Matrix::operator=(Matrix other) noexcept {
    std::swap(m_, other.m_);
    return *this;
}

Matrix::~Matrix() {
    if (m_ != nullptr && --m_->shares == 0) release_matrix(m_);
}

cx *Matrix::writable() {
    if (m_->shares > 1) {
        Matrix copy = obtain(m_->rows, m_->cols);
        copy.m_->elements = m_->elements;  // same size: no allocation
        std::swap(m_, copy.m_);            // the shared one loses this reference
    }
    return m_->elements.data();
}

Matrix product(const Matrix &a, const Matrix &b) {
    Matrix p = Matrix::obtain(a.rows(), b.cols());
    multiply_into(a.data(), b.data(), p.writable(), a.rows(), a.cols(), b.cols());
    return p;
}

int live_matrices() { return g_live.load(std::memory_order_acquire); }

void cached_shapes(int rows[4], int cols[4]) {
    for (int s = 0; s < kSlots; ++s) {
        const ComplexMatrix *m = g_slots[s];
        rows[s] = m != nullptr ? m->rows : 0;
        cols[s] = m != nullptr ? m->cols : 0;
    }
}

}  // namespace dsp::netcorr
