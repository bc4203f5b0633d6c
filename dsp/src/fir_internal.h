// Internals shared by the FIR streaming code and its FFT fast path.
#pragma once

#include <cstdint>

#include "dsp/vector.h"

namespace dsp::detail {

// Filters longer than this run by FFT when the block is long enough.
inline constexpr int kFftMinTaps = 45;

// The three scratch vectors of the FIR routines (i = 0, 1, 2).
dsp_vector &fir_design_scratch(int i);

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

// y[i] = sum_k h[k] s[i + M - 1 - k] for i < n over s = [history | x], the
// sum taken directly. Real or complex input and taps; y is complex when
// either is. Uses the input scratch for the first M - 1 outputs.
int fir_direct(const FirInput &in, const dsp_vector &h, double *y);

// The same by FFT overlap-save: the real FFT for real input and taps, the
// complex FFT otherwise.
int fir_overlap_save(const FirInput &in, const dsp_vector &h, double *y);

}  // namespace dsp::detail
