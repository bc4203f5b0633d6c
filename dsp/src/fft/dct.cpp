// The DCT is not built yet, so it holds no tables to release.
#include "core/caches.h"

namespace dsp::detail {

int release_dct_tables() { return 0; }

}  // namespace dsp::detail
