// The model of the instrument's hardware filter (kind 0): a cascade of four
// recursive stages run per channel, with 12 samples of state.
#include <cstddef>

#include "dsp/fir.h"
#include "filter/fir_internal.h"

namespace dsp::detail {
namespace {

// State of the hardware filter when the caller passes none.
dsp_vector g_hwfilt_state = {1.0, nullptr, 0, 0, 0, 0};

}  // namespace

int release_hwfilt_state() { return dsp_destroy(&g_hwfilt_state); }

}  // namespace dsp::detail

using namespace dsp::detail;

extern "C" {

DSP_API int dspd_hwfilt(const dsp_vector *x, dsp_vector *y, int kind, dsp_vector *s) {
    if (kind != 0) return -1;
    if (!fir_readable(x) || y == nullptr) return -1;
    dsp_vector *state = s != nullptr ? s : &g_hwfilt_state;
    // A failed growth leaves the library's own state claiming samples without
    // storage; its history is lost, so it starts from silence again.
    if (s == nullptr && state->data == nullptr) state->points = 0;
    const bool xc = x->complex != 0;
    const int n = x->points;
    if (prepare_state(state, 12, xc) != 0) return -1;
    const Target t = output_target(y, *x, nullptr, state);
    if (shape_output(t.out, n, x->delta, xc) != 0) return -1;
    const int w = xc ? 2 : 1;
    for (int c = 0; c < w; ++c) {
        // One channel at a time; complex samples run real and imaginary parts apart.
        double st[12];
        for (int j = 0; j < 12; ++j) st[j] = state->data[j * w + c];
        double t1 = st[0], t2 = st[1], t3 = st[2];
        double a1 = st[3], a2 = st[4], a3 = st[5];
        double b1 = st[6], b2 = st[7], b3 = st[8];
        double c1 = st[9], c2 = st[10], c3 = st[11];
        const double *in = x->data;
        double *out = t.out->data;
        for (int i = 0; i < n; ++i) {
            const std::size_t at = static_cast<std::size_t>(i) * w + c;
            const double tn = in[at] - 0.5 * t2;
            const double an = (tn + 2.0 * t1 + 2.0 * t2 + t3) / 4.0 - 0.5 * a2;
            const double bn = (an + 2.0 * a1 + 2.0 * a2 + a3) / 4.0 - 0.5 * b2;
            const double cn = (bn + 2.0 * b1 + 2.0 * b2 + b3) / 4.0 - 0.5 * c2;
            out[at] = (cn + 2.0 * c1 + 2.0 * c2 + c3) / 4.0;
            t3 = t2;
            t2 = t1;
            t1 = tn;
            a3 = a2;
            a2 = a1;
            a1 = an;
            b3 = b2;
            b2 = b1;
            b1 = bn;
            c3 = c2;
            c2 = c1;
            c1 = cn;
        }
        const double ns[12] = {t1, t2, t3, a1, a2, a3, b1, b2, b3, c1, c2, c3};
        for (int j = 0; j < 12; ++j) state->data[j * w + c] = ns[j];
    }
    return finish_target(t, y);
}

DSP_API int dspi_hwfilt(dsp_vector *v, int kind) { return dspd_hwfilt(v, v, kind, nullptr); }

}  // extern "C"
