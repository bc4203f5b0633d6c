// Complex arithmetic and matrices of the network-analyzer correction: Smith's
// division, the scaled modulus, Gauss-Jordan inversion, the product, and the
// process-wide cache of released matrices.
#pragma once

#include <cmath>
#include <cstddef>
#include <limits>
#include <utility>
#include <vector>

namespace dsp::netcorr {

struct cx {
    double re;
    double im;
};

inline cx operator+(cx a, cx b) { return {a.re + b.re, a.im + b.im}; }
inline cx operator-(cx a, cx b) { return {a.re - b.re, a.im - b.im}; }
inline cx operator-(cx a) { return {-a.re, -a.im}; }
inline cx operator*(cx a, cx b) { return {a.re * b.re - a.im * b.im, a.re * b.im + a.im * b.re}; }

// a / b by Smith's method. A divisor with a NaN part, a zero divisor, and a
// zero or NaN scaled denominator give NaN in both parts (never infinity).
inline cx divide(cx a, cx b) {
    constexpr double nan = std::numeric_limits<double>::quiet_NaN();
    const double x = b.re;
    const double y = b.im;
    if (std::isnan(x) || std::isnan(y) || (x == 0.0 && y == 0.0)) return {nan, nan};
    // Both branches of Smith's method as selects: the choice depends on the
    // data and mispredicts about half the time.
    const bool y_larger = std::fabs(y) >= std::fabs(x);
    const double small = y_larger ? x : y;
    const double large = y_larger ? y : x;
    const double t = small / large;
    const double den = t * small + large;
    const double re = y_larger ? a.re * t + a.im : a.re + a.im * t;
    const double im = y_larger ? a.im * t - a.re : a.im - a.re * t;
    if (std::isnan(den) || den == 0.0) return {nan, nan};
    return {re / den, im / den};
}

// |z| with scaling (no overflow or underflow for finite parts); +inf when a
// part is infinite, otherwise NaN when a part is NaN.
inline double modulus(cx z) {
    double a = std::fabs(z.re);
    double b = std::fabs(z.im);
    if (std::isinf(a) || std::isinf(b)) return std::numeric_limits<double>::infinity();
    if (std::isnan(a) || std::isnan(b)) return std::numeric_limits<double>::quiet_NaN();
    if (a < b) std::swap(a, b);
    if (a == 0.0) return 0.0;
    const double r = b / a;
    return a * std::sqrt(1.0 + r * r);
}

// Pivots below this modulus (10000 double epsilons) make a matrix singular.
constexpr double kSingularPivot = 2.220446049250313e-12;

// Inverts the row-major n x n array in place by Gauss-Jordan elimination with
// row pivoting (ties go to the upper row). perm is scratch for n ints. On a
// singular matrix returns false with the array partly reduced.
bool invert_in_place(cx *a, int n, int *perm);
// The same elimination unrolled for the 2 x 2 and 3 x 3 systems of the
// correction loops; results are identical to invert_in_place.
bool invert_in_place_2(cx *a);
bool invert_in_place_3(cx *a);

// c = a (r x k) times b (k x c_cols), all row-major; c must not alias a or b.
void multiply_into(const cx *a, const cx *b, cx *c, int r, int k, int c_cols);

// A matrix with shared, copy-on-write storage.
struct ComplexMatrix {
    std::vector<cx> elements;
    int rows;
    int cols;
    int shares;
};

// Handle of one reference to a ComplexMatrix. When the last reference goes
// the matrix returns to the cache (or is freed); writing through a handle
// whose matrix is shared first gives the handle a private copy.
class Matrix {
public:
    // From the cache when it holds one of this shape (element values are
    // left over: write all before reading), else freshly zeroed. Throws
    // std::bad_alloc when storage cannot be had.
    static Matrix obtain(int rows, int cols);
    // Always freshly allocated and zeroed, counted live like the others.
    static Matrix fresh(int rows, int cols);

    Matrix() = default;
    Matrix(const Matrix &other) noexcept;
    Matrix(Matrix &&other) noexcept : m_(other.m_) { other.m_ = nullptr; }
    Matrix &operator=(Matrix other) noexcept;
    ~Matrix();

    int rows() const { return m_->rows; }
    int cols() const { return m_->cols; }
    int shares() const { return m_->shares; }
    const cx *data() const { return m_->elements.data(); }
    const cx &operator()(int i, int j) const {
        return m_->elements[static_cast<std::size_t>(i) * m_->cols + j];
    }
    // Storage for writing; makes the handle's matrix private first.
    cx *writable();
    cx &at(int i, int j) { return writable()[static_cast<std::size_t>(i) * m_->cols + j]; }
    const ComplexMatrix *identity() const { return m_; }

private:
    explicit Matrix(ComplexMatrix *m) : m_(m) {}
    ComplexMatrix *m_ = nullptr;
};

// Product as a matrix newly obtained from the cache.
Matrix product(const Matrix &a, const Matrix &b);

// Matrices obtained and not yet released (for tests).
int live_matrices();
// Shapes held by the cache slots, slot 0 first; rows 0 marks an empty slot
// (for tests; meaningful only while no other thread uses the cache).
void cached_shapes(int rows[4], int cols[4]);

}  // namespace dsp::netcorr
