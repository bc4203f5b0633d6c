// Decimation: every factor-th sample, the phase carried across blocks.
#include <cstdint>

#include "core/storage.h"
#include "dsp/fir.h"
#include "filter/fir_internal.h"

using namespace dsp::detail;

extern "C" {

// s carries one number between calls: how many samples of the next block to pass over before
// taking one. With factor unchanged, a signal cut into blocks yields the same samples as one long
// call.
DSP_API int dspd_deci(const dsp_vector *x, dsp_vector *y, int factor, dsp_vector *s) {
    if (!fir_readable(x) || y == nullptr) return -1;
    if (s != nullptr && s->points > 0 && s->data == nullptr) return -1;
    if (factor <= 0) factor = 1;
    const int n = x->points;
    const int w = sample_width(*x);
    std::int64_t b = 0;
    if (s != nullptr && s->points > 0) {
        // Adding 0.5 rounds to the nearest integer. Negative values and NaN leave b at 0; huge
        // ones are capped, as casting them would be undefined.
        const double v = s->data[0] + 0.5;
        if (v >= 1.0) b = v >= 9.2e18 ? INT64_MAX / 2 : static_cast<std::int64_t>(v);
    }
    int count = 0;
    std::int64_t next;
    if (b < n) {
        // With n = 10, factor = 4 and b = 1, samples 1, 5 and 9 are taken: count = 12 / 4 = 3 and
        // next = 4 - 0 - 1 = 3, sample 13 overall.
        count = static_cast<int>((n - b + factor - 1) / factor);
        next = factor - ((static_cast<std::int64_t>(n) + factor - b - 1) % factor) - 1;
    } else {
        // Nothing is taken from this block, so the wait shrinks by its length.
        next = b - n;
    }
    const Target t = output_target(y, *x, nullptr, s);
    const double delta = static_cast<double>(factor) * x->delta;
    if (shape_output(t.out, count, delta, w == 2) != 0) return -1;
    for (int i = 0; i < count; ++i) {
        const std::size_t from = (static_cast<std::size_t>(b) + static_cast<std::size_t>(i) * factor) * w;
        for (int c = 0; c < w; ++c) t.out->data[static_cast<std::size_t>(i) * w + c] = x->data[from + c];
    }
    if (finish_target(t, y) != 0) return -1;
    if (s != nullptr) {
        if (s->points < 1) {
            const int old = s->points < 0 ? 0 : s->points;
            s->points = 1;
            if (dsp_realloc(s, old, s->complex) != 0) return -1;
            if (s->complex != 0) s->data[1] = 0.0;
        }
        s->data[0] = static_cast<double>(next);
    }
    return 0;
}
}  // extern "C"
