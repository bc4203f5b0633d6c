// Internals shared by the FIR modules: the streaming plumbing (fir_stream.cpp)
// used by the filters (fir.cpp), decimation (fir_deci.cpp) and the hardware
// filter model (fir_hwfilt.cpp), and the two inner paths of dspd_fir (direct
// sum in fir.cpp, FFT overlap-save in fir_fft.cpp).
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "dsp/vector.h"

namespace dsp::detail {

// The three scratch vectors of the FFT path (i = 0, 1, 2).
dsp_vector &fir_design_scratch(int i);

// The input scratch: the history followed by the head of a block.
dsp_vector &fir_input_scratch();

// Releases the hardware filter's own state (the one used when the caller
// passes none); part of release_input_scratch.
int release_hwfilt_state();

// A block the filters can read: samples present where points says so.
inline bool fir_readable(const dsp_vector *x) {
    return x != nullptr && x->points >= 0 && (x->points == 0 || x->data != nullptr);
}

// Brings the state to `count` samples of the input's kind: cut or
// zero-extended at its end, converted between real and complex.
int reshape_state(dsp_vector *s, int count, bool complex_kind);
// The same, with the usual case (the state the previous block left) inline.
inline int prepare_state(dsp_vector *s, int count, bool complex_kind) {
    if (s->points == count && (s->complex != 0) == complex_kind && s->data != nullptr) return 0;
    return reshape_state(s, count, complex_kind);
}

// Where the result goes: y itself, or the output scratch when y's block is
// also the input's (or the taps' or state's), so that nothing is overwritten
// before it is read.
struct Target {
    dsp_vector *out;
    bool redirected;
};
dsp_vector &fir_output_scratch();

// Doubles a vector's samples take, at least 1 so that an empty vector with a
// block still has an address to compare.
inline std::int64_t sample_span(const dsp_vector &v) {
    const std::int64_t points = v.points > 0 ? v.points : 0;
    return std::max<std::int64_t>(v.complex != 0 ? 2 * points : points, 1);
}

inline Target output_target(dsp_vector *y, const dsp_vector &x, const dsp_vector *taps,
                            const dsp_vector *state) {
    if (y == &x || y == taps || y == state) return {&fir_output_scratch(), true};
    if (y->data == nullptr) return {y, false};
    // y's whole block counts: shaping the output may fill all of it.
    const double *lo = y->data;
    const double *hi = lo + std::max<std::int64_t>(sample_span(*y), y->allocated);
    const auto meets = [&](const dsp_vector *v) {
        return v != nullptr && v->data != nullptr && v->data < hi && lo < v->data + sample_span(*v);
    };
    if (meets(&x) || meets(taps) || meets(state)) return {&fir_output_scratch(), true};
    return {y, false};
}
// Copies a redirected result to y.
inline int finish_target(const Target &t, dsp_vector *y) { return t.redirected ? dsp_copy(y, t.out) : 0; }
// Sizes the output block for `points` samples of the given kind; a block
// already large enough is kept without a call.
inline int shape_output(dsp_vector *out, int points, double delta, bool complex_kind) {
    out->points = points;
    out->complex = complex_kind ? 1 : 0;
    out->delta = delta;
    const std::int64_t needed = (complex_kind ? 2 : 1) * static_cast<std::int64_t>(points);
    return points >= 0 && needed <= out->allocated ? 0 : dsp_alloc(out);
}

// One block of a streaming filter: the sequence [history | x], read in
// place. Samples are doubles, or interleaved pairs when complex_kind.
struct FirInput {
    const double *hist;  // hist_len samples before x, oldest first; null for zeros
    const double *x;     // the block, n samples
    int hist_len;        // taps - 1
    int n;
    bool complex_kind;
};

// Copies samples [from, from + count) of [history | x], zeros past its end.
void copy_input(const FirInput &in, std::int64_t from, std::int64_t count, double *dst);

// Copies count doubles; a short run is copied inline, as the filters' state
// and history edges mostly are, rather than through a library call.
inline void copy_doubles(double *dst, const double *src, std::size_t count) {
    if (count <= 16) {
        for (std::size_t i = 0; i < count; ++i) dst[i] = src[i];
    } else {
        std::memcpy(dst, src, count * sizeof(double));
    }
}

// The newest hist samples of [history | x] become the state (none when s is null).
inline void advance_state(dsp_vector *s, const FirInput &in) {
    if (s == nullptr || in.hist_len <= 0) return;
    const std::size_t w = in.complex_kind ? 2 : 1;
    const std::size_t hist = static_cast<std::size_t>(in.hist_len);
    const std::size_t n = static_cast<std::size_t>(in.n);
    if (n >= hist) {
        copy_doubles(s->data, in.x + (n - hist) * w, hist * w);
    } else {
        std::memmove(s->data, s->data + n * w, (hist - n) * w * sizeof(double));
        if (n > 0) copy_doubles(s->data + (hist - n) * w, in.x, n * w);
    }
}

// y[i] = sum_k h[k] s[i + M - 1 - k] for i < n over s = [history | x], the
// sum taken directly. Real or complex input and taps; y is complex when
// either is. Uses the input scratch for the first M - 1 outputs.
int fir_direct(const FirInput &in, const dsp_vector &h, double *y);

// The same by FFT overlap-save: the real FFT for real input and taps, the
// complex FFT otherwise.
int fir_overlap_save(const FirInput &in, const dsp_vector &h, double *y);

// Whether overlap-save is expected to be faster than the direct sum for a
// block of n samples through m taps, by the measured cost of each path.
bool fir_prefers_fft(int m, int n, bool complex_input, bool complex_taps);
// The kind of machine whose measured costs that choice uses.
const char *fir_path_costs_machine();

}  // namespace dsp::detail
