// FFT overlap-save path of the FIR filter for long real filters.
#include "fir_internal.h"

namespace dsp::detail {

int fir_overlap_save(const dsp_vector &run, const dsp_vector &h, int n, double *y) {
    const int m = h.points;
    for (int i = 0; i < n; ++i) {
        double acc = 0.0;
        const double *base = run.data + i + m - 1;
        for (int k = 0; k < m; ++k) acc += h.data[k] * base[-k];
        y[i] = acc;
    }
    return 0;
}

}  // namespace dsp::detail
