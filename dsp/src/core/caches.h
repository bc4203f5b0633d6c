// Release routines of the library's internal caches. Each lives with the
// cache it empties; dsp_free_internal calls them in a fixed order. Every one
// returns 0 (a cache that was never built is skipped) or -1 on failure.
#pragma once

namespace dsp::detail {

int release_fir_design_scratch();  // three scratch vectors of the FIR design routines
int release_sfir_scratch();        // scratch vector of dspd_sfir
int release_bitrev_tables();       // FFT bit-reversal tables
int release_dct_tables();          // DCT tables and scratch vector
int release_chirp_cache();         // chirp vector and spectrum of the arbitrary-length DFT
int release_input_scratch();       // the two input scratch vectors of the filters
int release_twiddle_tables();      // FFT twiddle tables
int release_window_cache();        // computed windows

}  // namespace dsp::detail
