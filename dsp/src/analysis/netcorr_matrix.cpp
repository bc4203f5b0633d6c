// Complex arithmetic, Gauss-Jordan inversion and the matrix cache of the
// network-analyzer correction.
//
// The cache is the one piece of the library that callers on several threads
// may enter at once. Its four slots sit behind a try-enter guard: whoever
// finds the guard taken allocates or frees directly and never waits. The
// live count lets the last release of a burst of work empty the slots, so
// the library holds no matrices between calls.
#include "analysis/netcorr_matrix.h"

#include <atomic>
#include <cmath>
#include <utility>

namespace dsp::netcorr {

namespace {

double squared_norm(cx z) { return z.re * z.re + z.im * z.im; }

// Whether |a| > |b| for the scaled moduli. Squared norms decide when both
// lie well inside the range of doubles and differ by far more than the
// rounding of either modulus; otherwise the moduli are computed.
bool larger_modulus(cx a, cx b) {
    constexpr double lo = 1e-290, hi = 1e290, margin = 1e-13;
    const double na = squared_norm(a);
    const double nb = squared_norm(b);
    if (na > lo && na < hi && nb > lo && nb < hi && std::fabs(na - nb) > margin * (na > nb ? na : nb))
        return na > nb;
    return modulus(a) > modulus(b);
}

// Whether |z| >= kSingularPivot, decided from the squared norm away from
// the threshold and from the modulus near it.
bool usable_pivot(cx z) {
    constexpr double t2 = kSingularPivot * kSingularPivot;
    const double n = squared_norm(z);
    if (n > t2 * (1.0 + 1e-12) && n < 1e290) return true;
    if (n < t2 * (1.0 - 1e-12) && n > 1e-290) return false;
    return modulus(z) >= kSingularPivot;
}

// Gauss-Jordan elimination; N > 0 fixes the size at compile time so the
// loops unroll, N == 0 takes it from n.
template <int N>
bool gauss_jordan(cx *a, int n_dynamic, int *perm) {
    const int n = N > 0 ? N : n_dynamic;
    for (int i = 0; i < n; ++i) perm[i] = i;
    auto at = [=](int i, int j) -> cx & { return a[static_cast<std::size_t>(i) * n + j]; };
    for (int p = 0; p < n; ++p) {
        int pivot = p;
        for (int r = p + 1; r < n; ++r) {
            // A later row replaces the candidate only when strictly larger.
            if (larger_modulus(at(r, p), at(pivot, p))) pivot = r;
        }
        if (!usable_pivot(at(pivot, p))) return false;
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

}  // namespace

bool invert_in_place(cx *a, int n, int *perm) { return gauss_jordan<0>(a, n, perm); }

bool invert_in_place_2(cx *a) {
    int perm[2];
    return gauss_jordan<2>(a, 2, perm);
}

bool invert_in_place_3(cx *a) {
    int perm[3];
    return gauss_jordan<3>(a, 3, perm);
}

void multiply_into(const cx *a, const cx *b, cx *c, int r, int k, int c_cols) {
    for (int i = 0; i < r; ++i) {
        for (int j = 0; j < c_cols; ++j) {
            cx sum{0.0, 0.0};
            for (int t = 0; t < k; ++t)
                sum = sum +
                      a[static_cast<std::size_t>(i) * k + t] * b[static_cast<std::size_t>(t) * c_cols + j];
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
