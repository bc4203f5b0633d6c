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

// Turns v real in place, keeping the real parts; the block keeps its size.
void make_real(dsp_vector &v) {
    if (v.complex == 0) return;
    for (int i = 0; i < v.points; ++i) v.data[i] = v.data[2 * i];
    v.complex = 0;
}

}  // namespace

dsp_vector &fir_input_scratch() { return g_input_scratch[0]; }
dsp_vector &fir_output_scratch() { return g_input_scratch[1]; }

int release_input_scratch() {
    dsp_destroy(&g_input_scratch[0]);
    dsp_destroy(&g_input_scratch[1]);
    return release_hwfilt_state();
}

// Brings the state to `count` samples of the input's kind: cut or
// zero-extended at its end, converted between real and complex.
int reshape_state(dsp_vector *s, int count, bool complex_kind) {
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

void copy_input(const FirInput &in, std::int64_t from, std::int64_t count, double *dst) {
    const std::int64_t w = in.complex_kind ? 2 : 1;
    const std::int64_t hist = in.hist_len;
    const std::int64_t end = from + count;
    std::int64_t v = from;
    if (v < hist) {
        const std::int64_t c = std::min(end, hist) - v;
        if (in.hist != nullptr) {
            copy_doubles(dst, in.hist + v * w, static_cast<std::size_t>(c * w));
        } else {
            std::fill(dst, dst + c * w, 0.0);
        }
        dst += c * w;
        v += c;
    }
    if (v < end && v < hist + in.n) {
        const std::int64_t c = std::min(end, hist + in.n) - v;
        copy_doubles(dst, in.x + (v - hist) * w, static_cast<std::size_t>(c * w));
        dst += c * w;
        v += c;
    }
    if (v < end) std::fill(dst, dst + (end - v) * w, 0.0);
}
}  // namespace dsp::detail
