// Internals shared by the FIR streaming code and its FFT fast path.
#pragma once

#include "dsp/vector.h"

namespace dsp::detail {

// Real filters longer than this run by FFT when the block is long enough.
inline constexpr int kFftMinTaps = 45;

// The three scratch vectors of the FIR routines (i = 0, 1, 2).
dsp_vector &fir_design_scratch(int i);

// y[i] = sum_k h[k] run[i + M - 1 - k] for i < n, the sum taken directly;
// run holds M - 1 + n samples (the history, then the block). Real or
// complex run and taps; y is complex when either is.
void fir_direct(const dsp_vector &run, const dsp_vector &h, int n, double *y);

// The same for a real run and real taps by FFT overlap-save.
// run (real, M - 1 + n samples) and h (real) are not changed.
int fir_overlap_save(const dsp_vector &run, const dsp_vector &h, int n, double *y);

}  // namespace dsp::detail
