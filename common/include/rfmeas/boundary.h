// The boundary of a C export: no C++ exception may reach a C host, which
// cannot catch it. Every export runs its body through guarded(), which turns
// any exception into the export's documented failure result. Nothing here
// allocates; the try block costs nothing until something is thrown.
#pragma once

#include <utility>

namespace rfmeas {

// body(), or fallback after cleanup() when it throws; cleanup releases what
// the interrupted body had made (an exception of its own is swallowed too).
template <typename Result, typename Body, typename Cleanup>
Result guarded(Result fallback, Body &&body, Cleanup &&cleanup) noexcept {
    try {
        return std::forward<Body>(body)();
    } catch (...) {
        try {
            std::forward<Cleanup>(cleanup)();
        } catch (...) {
        }
        return fallback;
    }
}

// body(), or fallback when it throws.
template <typename Result, typename Body>
Result guarded(Result fallback, Body &&body) noexcept {
    return guarded(fallback, std::forward<Body>(body), [] {});
}

// For exports without a result: an exception only ends the body.
template <typename Body>
void guarded(Body &&body) noexcept {
    (void)guarded(0, [&body] {
        std::forward<Body>(body)();
        return 0;
    });
}

}  // namespace rfmeas
