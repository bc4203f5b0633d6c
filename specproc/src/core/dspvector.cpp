// Vector wrappers: shared, reference-counted storage, the hand-over to dsp,
// size and one-shot views.
#include "core/dspvector.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <utility>

#include "core/memaccount.h"

namespace specproc {

namespace ma = memaccount;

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
    const std::int64_t needed = VectorStorage::doublesFor(points, complex);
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
    const View view = other.view_;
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
            const std::int64_t n = VectorStorage::doublesFor(src.points, cplx);
            if (n > 0 && src.data != nullptr)
                std::memcpy(storage_->vec.data, src.data, static_cast<std::size_t>(n) * sizeof(double));
        } else {
            storage_->vec.complex = cplx ? 1 : 0;
        }
        storage_->attributes = other.storage_->attributes;
        storage_->vec.delta = storage_->attributes.xStep;
    }
    if (other.view_.once) other.clearView();
    view_ = view;
}

DspVector::DspVector(double *buffer, std::int32_t points, bool complex, bool borrow)
    : name_("DspVector", 0), storage_(new VectorStorage) {
    storage_->refCount = 1;
    if (points < 0) points = 0;
    const std::int64_t n = VectorStorage::doublesFor(points, complex);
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
    if (v.data == nullptr && VectorStorage::doublesFor(v.points, v.complex != 0) > 0) {
        // The block could not grow: the samples are lost.
        v.points = 0;
        v.allocated = 0;
        storage_->ownership = 0;
        ma::countFailure();
        name_.tracef(tracing::kStorage, "storage lost in a dsp call (status %d)", status);
    } else if (status != 0) {
        // dsp could not get its tables or scratch: the samples were not processed.
        ma::countFailure();
        name_.tracef(tracing::kStorage, "dsp call failed (status %d)", status);
    }
    storage_->attributes.xStep = v.delta;
}

// ---------------------------------------------------------------- size and view

void DspVector::regrow(std::int32_t points, bool complex, bool force) {
    if (points < 0) points = 0;
    dsp_vector &v = storage_->vec;
    v.complex = complex ? 1 : 0;
    const std::int64_t needed = VectorStorage::doublesFor(points, complex);
    if (v.allocated < needed || (needed == 0 && force)) {
        const bool ok = storage_->allocate(points, complex, 0);
        v.points = ok ? points : 0;
        if (!ok) name_.tracef(tracing::kStorage, "cannot grow to %d points", points);
    } else {
        v.points = points;
    }
    clearView();
}

void DspVector::reserve(std::int32_t points, bool complex, bool keep) {
    const std::int64_t needed = VectorStorage::doublesFor(points, complex);
    dsp_vector &v = storage_->vec;
    if (v.allocated >= needed) return;
    const std::int64_t held = keep ? VectorStorage::doublesFor(v.points, v.complex != 0) : 0;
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
    view_ = View{kind, offset, count, true};
}

void DspVector::exchangeContents(DspVector &other) {
    clearView();
    other.clearView();
    if (other.storage_ == storage_) return;
    // The table entries stay with the storages and read `allocated` from them,
    // so the accounted total does not change.
    std::swap(storage_->vec, other.storage_->vec);
    std::swap(storage_->ownership, other.storage_->ownership);
    std::swap(storage_->attributes, other.storage_->attributes);
}

double *DspVector::pointAt(std::int32_t i) {
    const std::int64_t index = static_cast<std::int64_t>(i) + view_.offset;
    const dsp_vector &v = storage_->vec;
    if (index < 0 || index >= v.allocated || v.data == nullptr) return nullptr;
    return v.data + index;
}

double DspVector::xAt(std::int32_t i) const {
    return i * storage_->attributes.xStep + storage_->attributes.xStart;
}

int DspVector::setTag(const char *tag) { return ma::setEntryTag(storage_, tag); }

VectorSpan DspVector::viewSpan() const {
    const dsp_vector &v = storage_->vec;
    VectorSpan s;
    s.kind = view_.kind;
    const std::int64_t stride = s.stride();
    const std::int64_t start = stride * view_.offset + (view_.kind == VectorSpan::kImagParts ? 1 : 0);
    if (v.data == nullptr || start >= v.allocated) {
        s.first = v.data;
        s.count = 0;
        return s;
    }
    s.first = v.data + start;
    std::int64_t cnt = view_.count;
    // Whole elements that fit in the block: the last double of element i is
    // start + stride·i + width - 1.
    const std::int64_t room = v.allocated - start;
    // (room may be shorter than one element: a pair view on an odd real block.)
    const std::int64_t fit = room >= s.width() ? (room - s.width()) / stride + 1 : 0;
    if (cnt > fit) cnt = fit < 0 ? 0 : fit;
    s.count = static_cast<std::int32_t>(cnt);
    return s;
}

}  // namespace specproc
