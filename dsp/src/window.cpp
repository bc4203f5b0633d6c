// Spectral windows and the cache of computed windows.
#include "caches.h"

namespace dsp::detail {

int release_window_cache() { return 0; }

}  // namespace dsp::detail
