// The wrapper's arithmetic and element-wise conversions (power, magnitude,
// dB and back).
#include <algorithm>
#include <cmath>
#include <cstring>

#include "core/dspvector.h"
#include "core/fastlog.h"
#include "dsp/binary.h"
#include "dsp/elementwise.h"

namespace specproc {

namespace {

bool realValued(const VectorSpan &s) { return s.kind != VectorSpan::kComplex; }

}  // namespace

void DspVector::assign(DspVector &other) {
    if (&other == this) return;
    if (view_.kind == 0) {
        // A view of real or imaginary parts yields real values, so the copy
        // is real too (a complex target would receive nothing).
        const bool cplx =
            other.view_.kind == 0 ? other.isComplex() : other.view_.kind == VectorSpan::kComplex;
        const AxisAttributes attrs = other.attributes();
        const double start =
            other.view_.kind != 0 ? attrs.xStart + other.view_.offset * attrs.xStep : attrs.xStart;
        // Sized to what the copy will fill: a view may ask for more elements
        // than the source's block holds.
        const std::int32_t n = other.view_.kind != 0 ? other.peekSpan().count : other.points();
        setSize(n, cplx, false);
        storage_->attributes = attrs;
        storage_->attributes.xStart = start;
        storage_->vec.delta = attrs.xStep;
    }
    const VectorSpan dst = takeSpan();
    const VectorSpan src = other.takeSpan();
    if (dst.first == nullptr || src.first == nullptr) return;
    const std::int64_t n = std::min(dst.count, src.count);
    if (dst.kind == src.kind) {
        if (dst.kind == VectorSpan::kReal || dst.kind == VectorSpan::kComplex) {
            std::memmove(dst.first, src.first, static_cast<std::size_t>(n * dst.width()) * sizeof(double));
        } else {
            for (std::int64_t i = 0; i < n; ++i) dst.first[2 * i] = src.first[2 * i];
        }
    } else if (src.kind == VectorSpan::kReal &&
               (dst.kind == VectorSpan::kRealParts || dst.kind == VectorSpan::kImagParts)) {
        for (std::int64_t i = 0; i < n; ++i) dst.first[2 * i] = src.first[i];
    } else if (dst.kind == VectorSpan::kReal &&
               (src.kind == VectorSpan::kRealParts || src.kind == VectorSpan::kImagParts)) {
        for (std::int64_t i = 0; i < n; ++i) dst.first[i] = src.first[2 * i];
    }
}

void DspVector::fill(double value) {
    takeSpan().forEach([value](double &d) { d = value; });
}

void DspVector::add(DspVector &other) {
    const VectorSpan a = takeSpan();
    const VectorSpan b = other.takeSpan();
    a.forEachPair(b, [](double &x, double y) { x += y; });
}

void DspVector::subtract(DspVector &other) {
    const VectorSpan a = takeSpan();
    const VectorSpan b = other.takeSpan();
    a.forEachPair(b, [](double &x, double y) { x -= y; });
}

void DspVector::subtractConstant(double value) {
    const double addend = -value;
    takeSpan().forEach([addend](double &d) { d += addend; });
}

void DspVector::scale(double value) {
    takeSpan().forEach([value](double &d) { d *= value; });
}

void DspVector::divideConstant(double value) {
    if (value == 0.0 || value == 1.0) {
        (void)takeSpan();
        return;
    }
    scale(1.0 / value);
}

void DspVector::multiply(DspVector &other) {
    if (!isComplex() && other.isComplex() && view_.kind == 0) (void)toComplex();
    const VectorSpan a = takeSpan();
    const VectorSpan b = other.takeSpan();
    if (a.first == nullptr || b.first == nullptr) return;
    const std::int64_t n = std::min(a.count, b.count);
    const std::int64_t sa = a.stride();
    const std::int64_t sb = b.stride();
    if (a.kind == VectorSpan::kComplex && b.kind == VectorSpan::kComplex) {
        for (std::int64_t i = 0; i < n; ++i) {
            const double re = a.first[2 * i], im = a.first[2 * i + 1];
            const double bre = b.first[2 * i], bim = b.first[2 * i + 1];
            a.first[2 * i] = re * bre - im * bim;
            a.first[2 * i + 1] = re * bim + im * bre;
        }
    } else if (a.kind == VectorSpan::kComplex && b.kind == VectorSpan::kReal) {
        // The window case: contiguous real factors, a loop the compiler can
        // vectorise.
        double *__restrict x = a.first;
        const double *__restrict f = b.first;
        for (std::int64_t i = 0; i < n; ++i) {
            x[2 * i] *= f[i];
            x[2 * i + 1] *= f[i];
        }
    } else if (a.kind == VectorSpan::kComplex && realValued(b)) {
        for (std::int64_t i = 0; i < n; ++i) {
            a.first[2 * i] *= b.first[i * sb];
            a.first[2 * i + 1] *= b.first[i * sb];
        }
    } else if (realValued(a) && realValued(b)) {
        for (std::int64_t i = 0; i < n; ++i) a.first[i * sa] *= b.first[i * sb];
    }
}

int DspVector::divide(DspVector &other) {
    clearView();
    other.clearView();
    dsp_vector &divisor = other.storage_->vec;
    divisor.delta = other.storage_->attributes.xStep;
    if (&other == this || other.storage_ == storage_) {
        return callDsp([](dsp_vector *r) { return dspb_div(r, r, r); });
    }
    return callDsp([&divisor](dsp_vector *r) { return dspb_div(r, &divisor, r); });
}

void DspVector::copyIn(const double *values) {
    const VectorSpan s = takeSpan();
    if (values == nullptr || s.first == nullptr) return;
    if (s.kind == VectorSpan::kReal || s.kind == VectorSpan::kComplex) {
        // Contiguous: one block copy.
        std::memmove(s.first, values, static_cast<std::size_t>(s.count) * s.width() * sizeof(double));
        return;
    }
    std::int64_t k = 0;
    s.forEach([values, &k](double &d) { d = values[k++]; });
}

int DspVector::toComplex() {
    clearView();
    return callDsp([](dsp_vector *v) { return dspi_rtoc(v); });
}

void DspVector::toReal() {
    clearView();
    dsp_vector &v = storage_->vec;
    if (v.complex == 0) return;
    for (std::int64_t i = 0; i < v.points; ++i) v.data[i] = v.data[2 * i];
    v.complex = 0;
}

void DspVector::conjugate() {
    clearView();
    dsp_vector &v = storage_->vec;
    if (v.complex == 0) return;
    for (std::int64_t i = 0; i < v.points; ++i) v.data[2 * i + 1] *= -1.0;
}

void DspVector::magnitude() {
    clearView();
    dsp_vector &v = storage_->vec;
    if (v.complex == 0) return;
    for (std::int64_t i = 0; i < v.points; ++i) {
        const double re = v.data[2 * i], im = v.data[2 * i + 1];
        v.data[i] = std::sqrt(re * re + im * im);
    }
    v.complex = 0;
}

void DspVector::power() {
    clearView();
    (void)callDsp([](dsp_vector *v) { return dspi_magsq(v); });
    storage_->attributes.yScale *= storage_->attributes.yScale;
}

// One pass rather than the three operations: measured about 25% faster (bench/specproc).
void DspVector::powerLevels(bool db, double offset, double floor) {
    clearView();
    AxisAttributes &a = storage_->attributes;
    const double gain = a.yScale * a.yScale;
    const bool scaled = !(gain == 0.0 || gain == 1.0);
    const double inverse = scaled ? 1.0 / gain : 1.0;
    dsp_vector &v = storage_->vec;
    const std::int32_t n = v.points;
    double *d = v.data;
    if (d != nullptr && n > 0) {
        const bool cplx = v.complex != 0;
        for (std::int32_t i = 0; i < n; ++i) {
            double p;
            if (cplx) {
                const double re = d[2 * i], im = d[2 * i + 1];
                p = re * re + im * im;
            } else {
                p = d[i] * d[i];
            }
            if (scaled) p *= inverse;
            d[i] = db ? std::max(p, floor) : p;
        }
        // The logarithms in a second pass, where they vectorise.
        if (db) scaledLogs(d, d, n, 10.0 / std::log(10.0), offset);
        if (cplx) setSize(n, false, false);
    } else {
        power();
    }
    a.yScale = 1.0;
}

namespace {

// |x|² of n complex values over the gain (when scaled), floored for dB.
void powersOf(const double *__restrict x, double *__restrict out, std::int32_t n, bool scaled, double inverse,
              bool db, double floor) {
    for (std::int32_t i = 0; i < n; ++i) {
        double p = x[2 * i] * x[2 * i] + x[2 * i + 1] * x[2 * i + 1];
        if (scaled) p *= inverse;
        out[i] = db ? std::max(p, floor) : p;
    }
}

}  // namespace

void DspVector::powerLevelsOf(const DspVector &spectrum, std::int32_t first, std::int32_t count, bool db,
                              double offset, double floor) {
    const dsp_vector &s = spectrum.storage_->vec;
    if (s.complex == 0 || s.data == nullptr || first < 0 || count <= 0 || first >= s.points ||
        count > s.points || &spectrum == this || spectrum.storage_ == storage_)
        return;
    clearView();
    AxisAttributes &a = storage_->attributes;
    a = spectrum.storage_->attributes;
    setSize(count, false, false);
    if (points() != count) {
        a.yScale = 1.0;
        return;
    }
    const double gain = a.yScale * a.yScale;
    const bool scaled = !(gain == 0.0 || gain == 1.0);
    const double inverse = scaled ? 1.0 / gain : 1.0;
    double *d = storage_->vec.data;
    const std::int32_t head = std::min(count, s.points - first);
    powersOf(s.data + 2 * static_cast<std::size_t>(first), d, head, scaled, inverse, db, floor);
    powersOf(s.data, d + head, count - head, scaled, inverse, db, floor);
    if (db) scaledLogs(d, d, count, 10.0 / std::log(10.0), offset);
    a.yScale = 1.0;
}

void DspVector::squareRoot() {
    clearView();
    dsp_vector &v = storage_->vec;
    if (v.complex != 0) return;
    for (std::int64_t i = 0; i < v.points; ++i) v.data[i] = std::sqrt(v.data[i]);
    storage_->attributes.yScale = std::sqrt(storage_->attributes.yScale);
}

// Kept rather than dspi_db: that floors at DBL_MIN, rounds log10 differently and measured 1.5x slower.
double DspVector::toDb(double factor, double base, double offset, double floor) {
    clearView();
    dsp_vector &v = storage_->vec;
    const std::int64_t n = v.data != nullptr ? VectorStorage::doublesFor(v.points, v.complex != 0) : 0;
    const double k = factor / std::log(base);
    double largest = -kHuge;
    double *d = v.data;
    // In blocks, so that the logarithms vectorise and the counts stay in range.
    constexpr std::int64_t kBlock = 1 << 20;
    for (std::int64_t start = 0; start < n; start += kBlock) {
        const auto count = static_cast<std::int32_t>(std::min(kBlock, n - start));
        double *b = d + start;
        for (std::int32_t i = 0; i < count; ++i) b[i] = std::max(b[i], floor);
        scaledLogs(b, b, count, k, offset);
        for (std::int32_t i = 0; i < count; ++i)
            if (b[i] > largest) largest = b[i];
    }
    return largest;
}

// Kept rather than dspi_exp10: exp(x·ln 10) rounds differently from pow and guards at 1e100.
void DspVector::fromDb(double factor, double base) {
    clearView();
    if (factor == 0.0) factor = 1.0;
    dsp_vector &v = storage_->vec;
    const std::int64_t n = v.data != nullptr ? VectorStorage::doublesFor(v.points, v.complex != 0) : 0;
    for (std::int64_t i = 0; i < n; ++i) v.data[i] = std::pow(base, v.data[i] / factor);
}

}  // namespace specproc
