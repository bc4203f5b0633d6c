// Vector wrappers with shared storage, one-shot views and the element-wise
// operations of the sequencer.
#include "core/dspvector.h"

#include <algorithm>
#include <cmath>
#include <complex>
#include <cstring>
#include <utility>

#include "core/memaccount.h"
#include "dsp/binary.h"
#include "dsp/elementwise.h"
#include "dsp/fft.h"

namespace specproc {

namespace ma = memaccount;

namespace {

constexpr double kTwoPi = 6.283185307179586;

std::int64_t neededDoubles(std::int64_t points, bool complex) {
    if (points < 0) points = 0;
    return complex ? 2 * points : points;
}

}  // namespace

// ---------------------------------------------------------------- storage

VectorStorage::VectorStorage() { dsp_init(&vec); }

VectorStorage::~VectorStorage() {
    ma::unregisterStorage(this);
    releaseBlock();
}

void VectorStorage::releaseBlock() {
    if (!borrowed() && vec.data != nullptr) ma::releaseBlock(vec.data);
    vec.data = nullptr;
    vec.allocated = 0;
    ownership = 0;
}

bool VectorStorage::allocate(std::int64_t points, bool complex, std::int64_t keep) {
    if (keep <= 0) releaseBlock();
    const std::int64_t needed = neededDoubles(points, complex);
    double *block = nullptr;
    if (needed > 0 && needed <= INT32_MAX) {
        block = static_cast<double *>(ma::allocateBlock(static_cast<std::size_t>(needed), sizeof(double)));
    }
    if (keep > 0 && vec.data != nullptr) {
        if (block != nullptr) {
            std::int64_t n = std::min<std::int64_t>(keep, needed);
            if (vec.allocated > 0) n = std::min<std::int64_t>(n, vec.allocated);
            std::memcpy(block, vec.data, static_cast<std::size_t>(n) * sizeof(double));
        }
        // The old block goes even when the new one could not be had.
        releaseBlock();
    }
    const bool ok = needed == 0 || block != nullptr;
    vec.allocated = ok ? static_cast<std::int32_t>(needed) : 0;
    vec.data = block;
    ownership = 0;
    (void)ma::registerStorage(this);
    if (!ok) ma::countFailure();
    return ok;
}

// ---------------------------------------------------------------- wrapper

DspVector::DspVector(std::int32_t points, bool complex) : name_("DspVector", 0), storage_(new VectorStorage) {
    storage_->refCount = 1;
    if (points < 0) points = 0;
    const bool ok = storage_->allocate(points, complex, 0);
    storage_->vec.points = ok ? points : 0;
    storage_->vec.complex = complex ? 1 : 0;
}

DspVector::DspVector(DspVector &other, bool share) : name_("DspVector", 0), storage_(nullptr) {
    const std::int32_t kind = other.viewKind_;
    const std::int32_t offset = other.viewOffset_;
    const std::int32_t cnt = other.viewCount_;
    const bool once = other.viewOnce_;
    if (share) {
        storage_ = other.storage_;
        ++storage_->refCount;
    } else {
        storage_ = new VectorStorage;
        storage_->refCount = 1;
        const dsp_vector &src = other.storage_->vec;
        const bool cplx = src.complex != 0;
        if (storage_->allocate(src.points, cplx, 0)) {
            storage_->vec.points = src.points;
            storage_->vec.complex = cplx ? 1 : 0;
            const std::int64_t n = neededDoubles(src.points, cplx);
            if (n > 0 && src.data != nullptr)
                std::memcpy(storage_->vec.data, src.data, static_cast<std::size_t>(n) * sizeof(double));
        } else {
            storage_->vec.complex = cplx ? 1 : 0;
        }
        storage_->attributes = other.storage_->attributes;
        storage_->vec.delta = storage_->attributes.xStep;
    }
    if (other.viewOnce_) other.clearView();
    viewKind_ = kind;
    viewOffset_ = offset;
    viewCount_ = cnt;
    viewOnce_ = once;
}

DspVector::DspVector(double *buffer, std::int32_t points, bool complex, bool borrow)
    : name_("DspVector", 0), storage_(new VectorStorage) {
    storage_->refCount = 1;
    if (points < 0) points = 0;
    const std::int64_t n = neededDoubles(points, complex);
    if (borrow) {
        storage_->vec.data = buffer;
        storage_->vec.allocated = buffer != nullptr ? static_cast<std::int32_t>(n) : 0;
        storage_->vec.points = buffer != nullptr ? points : 0;
        storage_->vec.complex = complex ? 1 : 0;
        storage_->vec.delta = 0.0;
        storage_->ownership = VectorStorage::kBorrowed;
    } else {
        if (storage_->allocate(points, complex, 0)) {
            storage_->vec.points = points;
            if (n > 0 && buffer != nullptr)
                std::memcpy(storage_->vec.data, buffer, static_cast<std::size_t>(n) * sizeof(double));
        }
        storage_->vec.complex = complex ? 1 : 0;
    }
}

DspVector::~DspVector() { dropStorage(); }

void DspVector::dropStorage() {
    if (storage_ == nullptr) return;
    if (--storage_->refCount <= 0) delete storage_;
    storage_ = nullptr;
}

DspVector::DspCallState DspVector::beforeDsp() {
    dsp_vector &v = storage_->vec;
    v.delta = storage_->attributes.xStep;
    const DspCallState state{storage_->borrowed(), v.allocated, v.data};
    if (state.borrowed) v.allocated = 0;  // dsp's mark of a block it must not free
    return state;
}

void DspVector::afterDsp(const DspCallState &state, int status) {
    dsp_vector &v = storage_->vec;
    if (state.borrowed) {
        if (v.data == state.block && v.allocated == 0) {
            v.allocated = state.borrowedCount;
        } else {
            // dsp moved the samples into a block of its own: now ours to free.
            storage_->ownership = 0;
            if (v.data != nullptr) (void)ma::registerStorage(storage_);
        }
    }
    if (v.data == nullptr && neededDoubles(v.points, v.complex != 0) > 0) {
        // The block could not grow: the samples are lost.
        v.points = 0;
        v.allocated = 0;
        storage_->ownership = 0;
        ma::countFailure();
        name_.tracef(tracing::kStorage, "storage lost in a dsp call (status %d)", status);
    }
    storage_->attributes.xStep = v.delta;
}

// ---------------------------------------------------------------- size and view

void DspVector::setSize(std::int32_t points, bool complex, bool force) {
    if (points < 0) points = 0;
    dsp_vector &v = storage_->vec;
    v.complex = complex ? 1 : 0;
    const std::int64_t needed = neededDoubles(points, complex);
    if (v.allocated < needed || (needed == 0 && force)) {
        const bool ok = storage_->allocate(points, complex, 0);
        v.points = ok ? points : 0;
        if (!ok) name_.tracef(tracing::kStorage, "cannot grow to %d points", points);
    } else {
        v.points = points;
    }
    clearView();
}

void DspVector::resize(std::int32_t points) { setSize(points, isComplex(), false); }

void DspVector::reserve(std::int32_t points, bool complex, bool keep) {
    const std::int64_t needed = neededDoubles(points, complex);
    dsp_vector &v = storage_->vec;
    if (v.allocated >= needed) return;
    const std::int64_t held = keep ? neededDoubles(v.points, v.complex != 0) : 0;
    const std::int32_t pts = v.points;
    const std::int32_t cplx = v.complex;
    (void)storage_->allocate(points, complex, held);
    v.points = pts;
    v.complex = cplx;
    if (v.allocated == 0 && needed > 0) v.points = 0;
}

void DspVector::select(std::int32_t offset, std::int32_t count, std::int32_t kind) {
    if (kind <= 0 || kind > VectorSpan::kImagParts)
        kind = isComplex() ? VectorSpan::kComplex : VectorSpan::kReal;
    if (offset < 0 || count < 0) {
        offset = 0;
        count = 0;
    }
    viewKind_ = kind;
    viewOffset_ = offset;
    viewCount_ = count;
    viewOnce_ = true;
}

void DspVector::clearView() {
    viewKind_ = 0;
    viewOffset_ = 0;
    viewCount_ = 0;
    viewOnce_ = false;
}

std::int32_t DspVector::count() const { return viewKind_ != 0 ? viewCount_ : points(); }

double *DspVector::pointAt(std::int32_t i) {
    const std::int64_t index = static_cast<std::int64_t>(i) + viewOffset_;
    const dsp_vector &v = storage_->vec;
    if (index < 0 || index >= v.allocated || v.data == nullptr) return nullptr;
    return v.data + index;
}

double DspVector::xAt(std::int32_t i) const {
    return i * storage_->attributes.xStep + storage_->attributes.xStart;
}

void DspVector::setXAxis(std::int32_t unit, double start, double step) {
    AxisAttributes &a = storage_->attributes;
    a.xUnit = unit;
    a.xStart = start;
    a.xStep = step;
    storage_->vec.delta = step;
}

void DspVector::setYAxis(std::int32_t unit, double offset, double scale) {
    AxisAttributes &a = storage_->attributes;
    a.yUnit = unit;
    a.yOffset = offset;
    a.yScale = scale;
}

int DspVector::setTag(const char *tag) { return ma::setEntryTag(storage_, tag); }

VectorSpan DspVector::peekSpan() const {
    const dsp_vector &v = storage_->vec;
    VectorSpan s;
    if (viewKind_ == 0) {
        s.first = v.data;
        s.count = v.data != nullptr ? v.points : 0;
        s.kind = v.complex != 0 ? VectorSpan::kComplex : VectorSpan::kReal;
        return s;
    }
    s.kind = viewKind_;
    const std::int64_t stride = s.stride();
    const std::int64_t start = stride * viewOffset_ + (viewKind_ == VectorSpan::kImagParts ? 1 : 0);
    if (v.data == nullptr || start >= v.allocated) {
        s.first = v.data;
        s.count = 0;
        return s;
    }
    s.first = v.data + start;
    std::int64_t cnt = viewCount_;
    // Whole elements that fit in the block: the last double of element i is
    // start + stride·i + width - 1.
    const std::int64_t room = v.allocated - start;
    // (room may be shorter than one element: a pair view on an odd real block.)
    const std::int64_t fit = room >= s.width() ? (room - s.width()) / stride + 1 : 0;
    if (cnt > fit) cnt = fit < 0 ? 0 : fit;
    s.count = static_cast<std::int32_t>(cnt);
    return s;
}

VectorSpan DspVector::takeSpan() {
    const VectorSpan s = peekSpan();
    if (viewOnce_) clearView();
    return s;
}

// ---------------------------------------------------------------- arithmetic

namespace {

// Calls f(double&) for every selected double of the span.
template <typename F>
void forEachDouble(const VectorSpan &s, F f) {
    if (s.first == nullptr) return;
    const std::int64_t stride = s.stride();
    const int w = s.width();
    for (std::int64_t i = 0; i < s.count; ++i) {
        for (int j = 0; j < w; ++j) f(s.first[i * stride + j]);
    }
}

// Calls f(a, b) on corresponding doubles of two spans of the same kind.
template <typename F>
void forEachPair(const VectorSpan &a, const VectorSpan &b, F f) {
    if (a.kind != b.kind || a.first == nullptr || b.first == nullptr) return;
    const std::int64_t n = std::min(a.count, b.count);
    const std::int64_t stride = a.stride();
    const int w = a.width();
    for (std::int64_t i = 0; i < n; ++i) {
        for (int j = 0; j < w; ++j) f(a.first[i * stride + j], b.first[i * stride + j]);
    }
}

bool realValued(const VectorSpan &s) { return s.kind != VectorSpan::kComplex; }

}  // namespace

void DspVector::assign(DspVector &other) {
    if (&other == this) return;
    if (viewKind_ == 0) {
        // A view of real or imaginary parts yields real values, so the copy
        // is real too (a complex target would receive nothing).
        const bool cplx = other.viewKind_ == 0 ? other.isComplex() : other.viewKind_ == VectorSpan::kComplex;
        const AxisAttributes attrs = other.attributes();
        const double start =
            other.viewKind_ != 0 ? attrs.xStart + other.viewOffset_ * attrs.xStep : attrs.xStart;
        // Sized to what the copy will fill: a view may ask for more elements
        // than the source's block holds.
        const std::int32_t n = other.viewKind_ != 0 ? other.peekSpan().count : other.points();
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
    forEachDouble(takeSpan(), [value](double &d) { d = value; });
}

void DspVector::add(DspVector &other) {
    const VectorSpan a = takeSpan();
    const VectorSpan b = other.takeSpan();
    forEachPair(a, b, [](double &x, double y) { x += y; });
}

void DspVector::subtract(DspVector &other) {
    const VectorSpan a = takeSpan();
    const VectorSpan b = other.takeSpan();
    forEachPair(a, b, [](double &x, double y) { x -= y; });
}

void DspVector::subtractConstant(double value) {
    const double addend = -value;
    forEachDouble(takeSpan(), [addend](double &d) { d += addend; });
}

void DspVector::scale(double value) {
    forEachDouble(takeSpan(), [value](double &d) { d *= value; });
}

void DspVector::divideConstant(double value) {
    if (value == 0.0 || value == 1.0) {
        (void)takeSpan();
        return;
    }
    scale(1.0 / value);
}

void DspVector::multiply(DspVector &other) {
    if (!isComplex() && other.isComplex() && viewKind_ == 0) (void)toComplex();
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
    forEachDouble(s, [values, &k](double &d) { d = values[k++]; });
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
    dsp_vector &v = storage_->vec;
    if (v.complex != 0) {
        for (std::int64_t i = 0; i < v.points; ++i) {
            const double re = v.data[2 * i], im = v.data[2 * i + 1];
            v.data[i] = re * re + im * im;
        }
        v.complex = 0;
    } else {
        for (std::int64_t i = 0; i < v.points; ++i) v.data[i] *= v.data[i];
    }
    storage_->attributes.yScale *= storage_->attributes.yScale;
}

void DspVector::squareRoot() {
    clearView();
    dsp_vector &v = storage_->vec;
    if (v.complex != 0) return;
    for (std::int64_t i = 0; i < v.points; ++i) v.data[i] = std::sqrt(v.data[i]);
    storage_->attributes.yScale = std::sqrt(storage_->attributes.yScale);
}

double DspVector::toDb(double factor, double base, double offset, double floor) {
    clearView();
    dsp_vector &v = storage_->vec;
    const std::int64_t n = v.data != nullptr ? neededDoubles(v.points, v.complex != 0) : 0;
    const double k = factor / std::log(base);
    double largest = -kHuge;
    for (std::int64_t i = 0; i < n; ++i) {
        const double r = k * std::log(std::max(v.data[i], floor)) + offset;
        v.data[i] = r;
        if (r > largest) largest = r;
    }
    return largest;
}

void DspVector::fromDb(double factor, double base) {
    clearView();
    if (factor == 0.0) factor = 1.0;
    dsp_vector &v = storage_->vec;
    const std::int64_t n = v.data != nullptr ? neededDoubles(v.points, v.complex != 0) : 0;
    for (std::int64_t i = 0; i < n; ++i) v.data[i] = std::pow(base, v.data[i] / factor);
}

int DspVector::frequencyShift(double cyclesPerSample) {
    if (!isComplex()) {
        const int status = toComplex();
        if (status != 0) return status;
    }
    clearView();
    dsp_vector &v = storage_->vec;
    const double step = kTwoPi * cyclesPerSample;
    double phi = 0.0;
    for (std::int64_t i = 0; i < v.points; ++i, phi += step) {
        const double c = std::cos(phi), s = std::sin(phi);
        const double re = v.data[2 * i], im = v.data[2 * i + 1];
        v.data[2 * i] = re * c - im * s;
        v.data[2 * i + 1] = re * s + im * c;
    }
    return 0;
}

void DspVector::swapHalves() {
    clearView();
    dsp_vector &v = storage_->vec;
    const std::int64_t n = v.points;
    AxisAttributes &a = storage_->attributes;
    if (n > 1 && v.data != nullptr) {
        // Left rotation by ceil(n/2), in place: for even n an exchange of
        // the two halves as one block swap (the usual FFT lengths), else a
        // rotation of whole elements.
        const std::int64_t w = v.complex != 0 ? 2 : 1;
        const std::int64_t k = (n + 1) / 2;
        double *d = v.data;
        if (n % 2 == 0) {
            std::swap_ranges(d, d + k * w, d + k * w);
        } else if (w == 2) {
            auto *c = reinterpret_cast<std::complex<double> *>(d);
            std::rotate(c, c + k, c + n);
        } else {
            std::rotate(d, d + k, d + n);
        }
    }
    a.xStart = a.xStart == 0.0 ? -static_cast<double>(n / 2) * a.xStep : 0.0;
}

int DspVector::zeroPad(std::int32_t length, int mode) {
    clearView();
    dsp_vector &v = storage_->vec;
    if (v.points >= length) return 0;
    if (mode == 0) {
        const bool cplx = v.complex != 0;
        const std::int32_t old = v.points;
        reserve(length, cplx, true);
        if (v.allocated < neededDoubles(length, cplx)) {
            v.points = 0;
            return -1;
        }
        const int w = cplx ? 2 : 1;
        const std::int64_t front = (static_cast<std::int64_t>(length) - old) / 2;
        double *d = v.data;
        std::memmove(d + front * w, d, static_cast<std::size_t>(old) * w * sizeof(double));
        std::fill(d, d + front * w, 0.0);
        std::fill(d + (front + old) * w, d + static_cast<std::int64_t>(length) * w, 0.0);
        v.points = length;
        return 0;
    }
    if (mode == 2) return callDsp([length](dsp_vector *r) { return dspi_zpad(r, length); });
    return 0;
}

int DspVector::zeroPadSwapped(std::int32_t length) {
    clearView();
    dsp_vector &v = storage_->vec;
    const std::int64_t m = v.points, n = length;
    if (m >= n || m <= 0) {
        const int status = zeroPad(length, 0);
        if (status == 0) swapHalves();
        return status;
    }
    // Sample i lands at (front + i - ceil(n/2)) mod n: the first s samples
    // wrap to the end, the rest start the vector, zeros fill the middle.
    const std::int64_t front = (n - m) / 2;
    const std::int64_t s = (n + 1) / 2 - front;
    const bool cplx = v.complex != 0;
    const std::int64_t w = cplx ? 2 : 1;
    // A wrapped head that would overwrite samples not yet moved goes through
    // a small buffer on the stack; a long one takes the two-step route.
    constexpr std::int64_t kHeld = 1024;
    const bool overlaps = n - s < m;
    if (overlaps && s * w > kHeld) {
        const int status = zeroPad(length, 0);
        if (status == 0) swapHalves();
        return status;
    }
    reserve(length, cplx, true);
    if (v.allocated < neededDoubles(length, cplx)) {
        v.points = 0;
        return -1;
    }
    double *d = v.data;
    const std::size_t headBytes = static_cast<std::size_t>(s * w) * sizeof(double);
    if (overlaps) {
        double held[kHeld];
        std::memcpy(held, d, headBytes);
        std::memmove(d, d + s * w, static_cast<std::size_t>((m - s) * w) * sizeof(double));
        std::memcpy(d + (n - s) * w, held, headBytes);
    } else {
        std::memcpy(d + (n - s) * w, d, headBytes);
        std::memmove(d, d + s * w, static_cast<std::size_t>((m - s) * w) * sizeof(double));
    }
    std::fill(d + (m - s) * w, d + (n - s) * w, 0.0);
    v.points = length;
    AxisAttributes &a = storage_->attributes;
    a.xStart = a.xStart == 0.0 ? -static_cast<double>(n / 2) * a.xStep : 0.0;
    return 0;
}

// ---------------------------------------------------------------- transforms

int DspVector::forwardTransform() {
    clearView();
    int status;
    if (isComplex()) {
        status = callDsp([](dsp_vector *v) { return dspi_dft(v, 0); });
    } else {
        status = callDsp([](dsp_vector *v) { return dspi_rdft(v); });
        if (status == 0) status = callDsp([](dsp_vector *v) { return dspi_orecon(v, 0); });
    }
    AxisAttributes &a = storage_->attributes;
    a.xStart = 0.0;
    a.xUnit = a.xUnit == units::kXTime ? units::kXFrequency : units::kXOther;
    return status;
}

int DspVector::realTransform(int keepLast) {
    clearView();
    if (isComplex()) return 0;
    const int status = callDsp([](dsp_vector *v) { return dspi_rdft(v); });
    if (keepLast == 0 && storage_->vec.points > 0) --storage_->vec.points;
    return status;
}

int DspVector::inverseTransform() {
    clearView();
    return callDsp([](dsp_vector *v) { return dspi_dft(v, 1); });
}

int DspVector::inverseRealTransform(int enable) {
    clearView();
    if (!isComplex() || enable == 0) return 0;
    return callDsp([](dsp_vector *v) { return dspi_irdft(v, 0); });
}

// ---------------------------------------------------------------- statistics

DspVector::Extremes DspVector::extremes(bool absolute) {
    Extremes e{kHuge, -kHuge, -1, -1};
    const VectorSpan s = takeSpan();
    if (s.first == nullptr) return e;
    const std::int64_t stride = s.stride();
    auto consider = [&e](double x, std::int32_t i) {
        if (x < e.min) {
            e.min = x;
            e.minIndex = i;
        }
        if (x > e.max) {
            e.max = x;
            e.maxIndex = i;
        }
    };
    for (std::int32_t i = 0; i < s.count; ++i) {
        const double *p = s.first + i * stride;
        if (s.kind == VectorSpan::kComplex) {
            if (absolute) {
                consider(p[0] * p[0] + p[1] * p[1], i);
            } else {
                consider(p[0], i);
                consider(p[1], i);
            }
        } else {
            consider(absolute && p[0] < 0.0 ? -p[0] : p[0], i);
        }
    }
    if (absolute && s.kind == VectorSpan::kComplex) {
        if (e.minIndex >= 0) e.min = std::sqrt(e.min);
        if (e.maxIndex >= 0) e.max = std::sqrt(e.max);
    }
    return e;
}

void DspVector::minMax(double *minOut, double *maxOut) {
    const Extremes e = extremes(false);
    if (minOut != nullptr) *minOut = e.min;
    if (maxOut != nullptr) *maxOut = e.max;
}

double DspVector::maxValue(std::int32_t *indexOut) {
    const Extremes e = extremes(false);
    if (indexOut != nullptr) *indexOut = e.maxIndex;
    return e.max;
}

double DspVector::minValue(std::int32_t *indexOut) {
    const Extremes e = extremes(false);
    if (indexOut != nullptr) *indexOut = e.minIndex;
    return e.min;
}

double DspVector::maxAbs(std::int32_t *indexOut) {
    const Extremes e = extremes(true);
    if (indexOut != nullptr) *indexOut = e.maxIndex;
    return e.max;
}

double DspVector::mean() {
    const VectorSpan s = takeSpan();
    const std::int64_t n = static_cast<std::int64_t>(s.count) * s.width();
    if (n == 0 || s.first == nullptr) return 0.0;
    double sum = 0.0;
    forEachDouble(s, [&sum](double &d) { sum += d; });
    return sum / static_cast<double>(n);
}

}  // namespace specproc
