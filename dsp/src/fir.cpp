// FIR design, filtering and decimation, with their scratch vectors.
#include "caches.h"

namespace dsp::detail {

int release_fir_design_scratch() { return 0; }
int release_sfir_scratch() { return 0; }
int release_input_scratch() { return 0; }

}  // namespace dsp::detail
