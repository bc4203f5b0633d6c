// The kernel sets of the FFT, one per instruction set, each defined in its
// own file (fft_kernels_<set>.cpp) compiled with that set's flags. Only the
// dispatch in fft_kernels.cpp picks one, after checking the CPU.
#pragma once

#include "fft/fft_kernels.h"

namespace dsp::detail::fft {

const Kernels &scalar_kernels();
#if defined(DSP_FFT_X86_KERNELS)
const Kernels &sse2_kernels();
const Kernels &avx2_kernels();
const Kernels &avx512_kernels();
#endif

}  // namespace dsp::detail::fft
