// The vector wrapper every sample array of the sequencer lives in: shared,
// reference-counted storage of a dsp_vector with axis attributes, one-shot
// views, and the element-wise operations and transforms the sequencer uses.
#pragma once

#include <cstdint>

#include "core/namedobject.h"
#include "dsp/vector.h"

namespace specproc {

// Unit codes of the axis attributes.
namespace units {
inline constexpr std::int32_t kXTime = 0;
inline constexpr std::int32_t kXFrequency = 1;
inline constexpr std::int32_t kXOther = 10;
inline constexpr std::int32_t kYLinearVoltage = 0;
inline constexpr std::int32_t kYDb = 1;
inline constexpr std::int32_t kYDbCorrection = 2;
inline constexpr std::int32_t kYLinearPower = 3;
inline constexpr std::int32_t kYVoltageRatio = 6;
inline constexpr std::int32_t kYPowerRatio = 7;
inline constexpr std::int32_t kYRawSamples = 15;
}  // namespace units

struct AxisAttributes {
    std::int32_t xUnit = units::kXOther;
    double xStart = 0.0;
    double xStep = 1.0;  // equal to vec.delta between operations
    std::int32_t yUnit = units::kYRawSamples;
    double yOffset = 0.0;
    double yScale = 1.0;
    double carried[4] = {1.0, 0.0, 0.0, 51.0};  // passed along, not interpreted
    std::int32_t channels = 0;
};

class VectorStorage {
public:
    static constexpr std::int32_t kBorrowed = -12345;

    // Doubles that points elements take (twice as many when complex).
    static std::int64_t doublesFor(std::int64_t points, bool complex) {
        if (points < 0) points = 0;
        return complex ? 2 * points : points;
    }

    VectorStorage();
    virtual ~VectorStorage();
    VectorStorage(const VectorStorage &) = delete;
    VectorStorage &operator=(const VectorStorage &) = delete;

    // (Re)allocates for points (doubled when complex), zero-filled; keeps the
    // first `keep` doubles when keep > 0. Registers in the allocation table.
    // False (allocated 0, failure counted) when the block cannot be had.
    bool allocate(std::int64_t points, bool complex, std::int64_t keep);
    // Releases an owned block; a borrowed one is only forgotten.
    void releaseBlock();
    bool borrowed() const { return ownership == kBorrowed; }

    dsp_vector vec;
    std::int32_t ownership = 0;
    AxisAttributes attributes;
    std::int32_t refCount = 0;
};

// One operation's window onto a vector.
struct VectorSpan {
    enum Kind : std::int32_t { kNone = 0, kReal = 1, kComplex = 2, kRealParts = 3, kImagParts = 4 };
    double *first = nullptr;
    std::int32_t count = 0;
    std::int32_t kind = kNone;

    int stride() const { return kind == kReal ? 1 : 2; }
    // Doubles per element: both parts for complex spans, else one.
    int width() const { return kind == kComplex ? 2 : 1; }

    // Calls f(double&) for every selected double.
    template <typename F>
    void forEach(F f) const {
        if (first == nullptr) return;
        const std::int64_t step = stride();
        const int w = width();
        for (std::int64_t i = 0; i < count; ++i) {
            for (int j = 0; j < w; ++j) f(first[i * step + j]);
        }
    }
    // Calls f(a, b) on corresponding doubles of this span and other, of the
    // same kind; nothing for spans of different kinds.
    template <typename F>
    void forEachPair(const VectorSpan &other, F f) const {
        if (kind != other.kind || first == nullptr || other.first == nullptr) return;
        const std::int64_t n = count < other.count ? count : other.count;
        const std::int64_t step = stride();
        const int w = width();
        for (std::int64_t i = 0; i < n; ++i) {
            for (int j = 0; j < w; ++j) f(first[i * step + j], other.first[i * step + j]);
        }
    }
};

class DspVector {
public:
    static constexpr double kHuge = 1.7976931348623157e308;

    explicit DspVector(std::int32_t points = 0, bool complex = false);
    DspVector(DspVector &other, bool share);
    DspVector(double *buffer, std::int32_t points, bool complex, bool borrow);
    virtual ~DspVector();
    DspVector(const DspVector &) = delete;
    DspVector &operator=(const DspVector &) = delete;

    // Transforms (every one clears a one-shot view and keeps delta = xStep).
    virtual int forwardTransform();
    virtual int realTransform(int keepLast);
    virtual int inverseTransform();
    virtual int inverseRealTransform(int enable);

    // Size and view. setSize and resize are inline for the case that needs
    // no new block: a few stores, nothing counted or registered.
    void setSize(std::int32_t points, bool complex, bool force);
    void resize(std::int32_t points);
    void reserve(std::int32_t points, bool complex, bool keep);
    void select(std::int32_t offset, std::int32_t count, std::int32_t kind);
    void clearView() { view_ = View{}; }
    std::int32_t count() const { return view_.kind != 0 ? view_.count : points(); }
    std::int32_t points() const { return storage_->vec.points; }
    std::int32_t allocated() const { return storage_->vec.allocated; }
    bool isComplex() const { return storage_->vec.complex != 0; }
    bool hasView() const { return view_.kind != 0; }
    double *data() { return storage_->vec.data; }
    const double *data() const { return storage_->vec.data; }
    double *pointAt(std::int32_t i);
    double xAt(std::int32_t i) const;
    void setXAxis(std::int32_t unit, double start, double step) {
        AxisAttributes &a = storage_->attributes;
        a.xUnit = unit;
        a.xStart = start;
        a.xStep = step;
        storage_->vec.delta = step;
    }
    void setYAxis(std::int32_t unit, double offset, double scale) {
        AxisAttributes &a = storage_->attributes;
        a.yUnit = unit;
        a.yOffset = offset;
        a.yScale = scale;
    }
    double xStep() const { return storage_->attributes.xStep; }
    AxisAttributes &attributes() { return storage_->attributes; }
    const AxisAttributes &attributes() const { return storage_->attributes; }
    int setTag(const char *tag);
    // Runs call(dsp_vector *) on the record (clearing a one-shot view) with
    // delta and xStep kept in step; a borrowed block is shown to dsp as
    // borrowed, so dsp never frees or reallocates the caller's array.
    template <typename Call>
    int applyDsp(Call call) {
        clearView();
        return callDsp(call);
    }
    bool sharesStorageWith(const DspVector &other) const { return storage_ == other.storage_; }
    std::int32_t references() const { return storage_->refCount; }

    // Arithmetic and conversions.
    void assign(DspVector &other);
    void fill(double value);
    void add(DspVector &other);
    void subtract(DspVector &other);
    void subtractConstant(double value);
    void scale(double value);
    void divideConstant(double value);
    void multiply(DspVector &other);
    int divide(DspVector &other);
    void copyIn(const double *values);
    int toComplex();
    void toReal();
    void conjugate();
    void magnitude();
    void power();
    // power, divideConstant(yScale) and, when db, toDb(10, 10, offset,
    // floor) with the same arithmetic, leaving yScale 1.
    void powerLevels(bool db, double offset, double floor);
    // This vector (real, count points) becomes powerLevels of the count
    // complex elements of spectrum from element first on, wrapping past its
    // end, with spectrum's attributes; one pass, no copy of the spectrum.
    // Nothing happens unless spectrum is another complex vector that holds
    // first and count; when the storage cannot grow to count points the
    // vector is left empty (with the attributes taken all the same).
    void powerLevelsOf(const DspVector &spectrum, std::int32_t first, std::int32_t count, bool db,
                       double offset, double floor);
    void squareRoot();
    double toDb(double factor, double base, double offset, double floor);
    void fromDb(double factor, double base);
    int frequencyShift(double cyclesPerSample);
    void swapHalves();
    int zeroPad(std::int32_t length, int mode);
    // zeroPad(length, 0) followed by swapHalves, without moving every element
    // twice. 0, or -1 (no points left) when the block cannot grow.
    int zeroPadSwapped(std::int32_t length);
    // multiply(window) followed by zeroPadSwapped(length) (swapHalves when
    // the vector holds length points or more), with the same products and
    // zeros, in one pass that writes each windowed sample to its padded and
    // rotated place. Returns what zeroPadSwapped returns (0 after swapHalves).
    int windowPadSwapped(DspVector &window, std::int32_t length);
    // Exchanges samples, size, complex flag and attributes with other: the
    // blocks change hands, no sample is copied. This vector then holds what
    // assign(other) would have copied (neither having a view), and other this
    // vector's former contents. Each keeps its allocation entry and tag; both
    // views are cleared.
    void exchangeContents(DspVector &other);

    // Statistics over the span.
    void minMax(double *minOut, double *maxOut);
    double maxValue(std::int32_t *indexOut);
    double minValue(std::int32_t *indexOut);
    double maxAbs(std::int32_t *indexOut);
    double mean();

    const NamedObject &name() const { return name_; }

    // Builds the span of the view (or the whole vector) and consumes the view.
    VectorSpan takeSpan() {
        const VectorSpan s = peekSpan();
        if (view_.once) clearView();
        return s;
    }
    // Span without consuming the view.
    VectorSpan peekSpan() const {
        if (view_.kind != 0) return viewSpan();
        const dsp_vector &v = storage_->vec;
        return VectorSpan{v.data, v.data != nullptr ? v.points : 0,
                          v.complex != 0 ? VectorSpan::kComplex : VectorSpan::kReal};
    }

protected:
    NamedObject &nameObject() { return name_; }

private:
    struct Extremes {
        double min, max;
        std::int32_t minIndex, maxIndex;
    };
    Extremes extremes(bool absolute);
    struct DspCallState {
        bool borrowed;
        std::int32_t borrowedCount;
        double *block;
    };
    DspCallState beforeDsp();
    void afterDsp(const DspCallState &state, int status);
    template <typename Call>
    int callDsp(Call call) {
        VectorStorage &s = *storage_;
        if (!s.borrowed()) {
            // An owned block that dsp processed and kept: only delta to bring back.
            s.vec.delta = s.attributes.xStep;
            const int status = call(&s.vec);
            if (status == 0 && s.vec.data != nullptr) {
                s.attributes.xStep = s.vec.delta;
                return 0;
            }
            afterDsp(DspCallState{false, 0, nullptr}, status);
            return status;
        }
        const DspCallState state = beforeDsp();
        const int status = call(&storage_->vec);
        afterDsp(state, status);
        return status;
    }
    // setSize when the block must be (re)allocated.
    void regrow(std::int32_t points, bool complex, bool force);
    // peekSpan of a view: cut to the whole elements inside the block.
    VectorSpan viewSpan() const;
    void dropStorage();

    // A one-shot view (kind 0: none).
    struct View {
        std::int32_t kind = 0;
        std::int32_t offset = 0;
        std::int32_t count = 0;
        bool once = false;
    };

    NamedObject name_;
    VectorStorage *storage_;
    View view_;
};

inline void DspVector::setSize(std::int32_t points, bool complex, bool force) {
    dsp_vector &v = storage_->vec;
    const std::int64_t needed = complex ? 2 * static_cast<std::int64_t>(points) : points;
    // points 0 with force releases the block; negative points are taken as 0.
    if (points > 0 ? needed <= v.allocated : points == 0 && !force) {
        v.complex = complex ? 1 : 0;
        v.points = points;
        clearView();
        return;
    }
    regrow(points, complex, force);
}

inline void DspVector::resize(std::int32_t points) { setSize(points, isComplex(), false); }

}  // namespace specproc
