// Element-wise operations on one vector in place.
#include "dsp/elementwise.h"

#include <cstddef>

extern "C" {

DSP_API int dspi_rtoc(dsp_vector *v) {
    if (v == nullptr || v->points < 0) return -1;
    if (v->complex != 0) return 0;
    const int n = v->points;
    v->complex = 1;
    if (dsp_realloc(v, n, 0) != 0) return -1;
    // Spread from the end backwards so no value is overwritten before it is read.
    double *d = v->data;
    for (std::ptrdiff_t i = n - 1; i >= 0; --i) {
        d[2 * i + 1] = 0.0;
        d[2 * i] = d[i];
    }
    return 0;
}

}  // extern "C"
