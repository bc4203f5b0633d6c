// The plumbing every streaming filter shares: the caller's state brought to
// the filter's history and advanced past a block, the sequence [history | x]
// read in place, and an output redirected to scratch when it is also an input.
#include <algorithm>
#include <cstdint>
#include <cstring>

#include "core/caches.h"
#include "core/storage.h"
#include "dsp/elementwise.h"
#include "filter/fir_internal.h"

namespace dsp::detail {
namespace {

// The two input scratch vectors: [0] the history followed by the head of the
// block, [1] the output when it would overwrite what the filter reads.
dsp_vector g_input_scratch[2] = {{1.0, nullptr, 0, 0, 0, 0}, {1.0, nullptr, 0, 0, 0, 0}};

bool blocks_overlap(const dsp_vector &a, const dsp_vector &b) {
    if (&a == &b) return true;
    if (a.data == nullptr || b.data == nullptr) return false;
    const std::int64_t na = std::max<std::int64_t>(needed_count(a), 1);
    const std::int64_t nb = std::max<std::int64_t>(std::max<std::int64_t>(needed_count(b), b.allocated), 1);
    return a.data < b.data + nb && b.data < a.data + na;
}

// Turns v real in place, keeping the real parts; the block keeps its size.
void make_real(dsp_vector &v) {
    if (v.complex == 0) return;
    for (int i = 0; i < v.points; ++i) v.data[i] = v.data[2 * i];
    v.complex = 0;
}

}  // namespace

dsp_vector &fir_input_scratch() { return g_input_scratch[0]; }

int release_input_scratch() {
    dsp_destroy(&g_input_scratch[0]);
    dsp_destroy(&g_input_scratch[1]);
    return release_hwfilt_state();
}

// A block the filters can read: samples present where points says so.
bool fir_readable(const dsp_vector *x) {
    return x != nullptr && x->points >= 0 && (x->points == 0 || x->data != nullptr);
}

// Brings the state to `count` samples of the input's kind: cut or
// zero-extended at its end, converted between real and complex.
int prepare_state(dsp_vector *s, int count, bool complex_kind) {
    if (s->points < 0) s->points = 0;
    if (s->points > 0 && s->data == nullptr) return -1;
    if (complex_kind && s->complex == 0) {
        if (dspi_rtoc(s) != 0) return -1;
    } else if (!complex_kind) {
        make_real(*s);
    }
    const int old = s->points;
    if (old >= count) {
        s->points = count;
        return 0;
    }
    s->points = count;
    if (dsp_realloc(s, old, s->complex) != 0) return -1;
    const int w = sample_width(*s);
    std::fill(s->data + static_cast<std::size_t>(old) * w, s->data + static_cast<std::size_t>(count) * w,
              0.0);
    return 0;
}

// The newest hist samples of [history | x] become the state.
void advance_state(dsp_vector *s, const FirInput &in) {
    if (s == nullptr || in.hist_len <= 0) return;
    const std::size_t w = in.complex_kind ? 2 : 1;
    const std::size_t hist = static_cast<std::size_t>(in.hist_len);
    const std::size_t n = static_cast<std::size_t>(in.n);
    if (n >= hist) {
        std::memcpy(s->data, in.x + (n - hist) * w, hist * w * sizeof(double));
    } else {
        std::memmove(s->data, s->data + n * w, (hist - n) * w * sizeof(double));
        if (n > 0) std::memcpy(s->data + (hist - n) * w, in.x, n * w * sizeof(double));
    }
}
Target output_target(dsp_vector *y, const dsp_vector &x, const dsp_vector *taps, const dsp_vector *state) {
    const bool shared = blocks_overlap(x, *y) || (taps != nullptr && blocks_overlap(*taps, *y)) ||
                        (state != nullptr && blocks_overlap(*state, *y));
    if (shared) return {&g_input_scratch[1], true};
    return {y, false};
}

int finish_target(const Target &t, dsp_vector *y) {
    if (!t.redirected) return 0;
    return dsp_copy(y, t.out);
}

int shape_output(dsp_vector *out, int points, double delta, bool complex_kind) {
    out->points = points;
    out->complex = complex_kind ? 1 : 0;
    out->delta = delta;
    return dsp_alloc(out);
}
void copy_input(const FirInput &in, std::int64_t from, std::int64_t count, double *dst) {
    const std::int64_t w = in.complex_kind ? 2 : 1;
    const std::int64_t hist = in.hist_len;
    const std::int64_t end = from + count;
    std::int64_t v = from;
    if (v < hist) {
        const std::int64_t c = std::min(end, hist) - v;
        if (in.hist != nullptr) {
            std::memcpy(dst, in.hist + v * w, static_cast<std::size_t>(c * w) * sizeof(double));
        } else {
            std::fill(dst, dst + c * w, 0.0);
        }
        dst += c * w;
        v += c;
    }
    if (v < end && v < hist + in.n) {
        const std::int64_t c = std::min(end, hist + in.n) - v;
        std::memcpy(dst, in.x + (v - hist) * w, static_cast<std::size_t>(c * w) * sizeof(double));
        dst += c * w;
        v += c;
    }
    if (v < end) std::fill(dst, dst + (end - v) * w, 0.0);
}
}  // namespace dsp::detail
