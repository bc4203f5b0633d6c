// FFT and DFT family (tables are cached per length until dsp_free_internal).
#include "caches.h"

namespace dsp::detail {

int release_bitrev_tables() { return 0; }
int release_chirp_cache() { return 0; }
int release_twiddle_tables() { return 0; }

}  // namespace dsp::detail
