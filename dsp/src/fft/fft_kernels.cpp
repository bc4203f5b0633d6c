// Chooses the FFT kernel set: once, at the first transform, the best set the
// CPU supports (tests and benchmarks may force another), and forwards every
// kernel call to it. The sets themselves live in fft_kernels_<set>.cpp.
#include "fft/fft_kernels.h"

#include <atomic>
#include <cstddef>

#include "fft/fft_kernels_sets.h"

namespace dsp::detail::fft {
namespace {

#if defined(DSP_FFT_X86_KERNELS)
bool cpu_has(Path p) {
    __builtin_cpu_init();
    switch (p) {
        case Path::Scalar:
            return true;
        case Path::Sse2:
            return __builtin_cpu_supports("sse2");
        case Path::Avx2:
            return __builtin_cpu_supports("avx2") && __builtin_cpu_supports("fma");
        case Path::Avx512:
            return __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512dq") &&
                   __builtin_cpu_supports("avx512vl") && __builtin_cpu_supports("fma");
    }
    return false;
}
#endif

const Kernels *best_kernels() {
    for (Path p : {Path::Avx512, Path::Avx2, Path::Sse2})
        if (const Kernels *k = kernels_for(p)) return k;
    return &scalar_kernels();
}

const Kernels &active() { return active_kernels(); }

}  // namespace

// Chosen on first use, so that loading the library runs no code. Threads
// that race on the first transform all store the same set.
std::atomic<const Kernels *> g_kernels{nullptr};

const Kernels &choose_kernels() {
    const Kernels *k = best_kernels();
    g_kernels.store(k, std::memory_order_release);
    return *k;
}

const Kernels *kernels_for(Path p) {
    switch (p) {
        case Path::Scalar:
            return &scalar_kernels();
#if defined(DSP_FFT_X86_KERNELS)
        case Path::Sse2:
            return cpu_has(p) ? &sse2_kernels() : nullptr;
        case Path::Avx2:
            return cpu_has(p) ? &avx2_kernels() : nullptr;
        case Path::Avx512:
            return cpu_has(p) ? &avx512_kernels() : nullptr;
#endif
        default:
            return nullptr;
    }
}

bool path_supported(Path p) { return kernels_for(p) != nullptr; }

bool force_path(Path p) {
    const Kernels *k = kernels_for(p);
    if (k == nullptr) return false;
    g_kernels.store(k, std::memory_order_release);
    return true;
}

void auto_path() { g_kernels.store(nullptr, std::memory_order_release); }

Path current_path() {
    const Kernels *k = &active();
    for (Path p : {Path::Avx512, Path::Avx2, Path::Sse2})
        if (k == kernels_for(p)) return p;
    return Path::Scalar;
}

void dif(double *x, const Twiddles &t, bool inverse) { active().dif(x, t, inverse); }

void dit(double *x, const Twiddles &t, bool inverse) { active().dit(x, t, inverse); }

void bitrev_apply(double *x, const Bitrev &b, int width, double scale) {
    active().bitrev(x, b, width, scale);
}

void split_real(double *d, std::size_t n, const Twiddles &t) { active().split_real(d, n, t); }

void merge_real(double *d, std::size_t n, const Twiddles &t) { active().merge_real(d, n, t); }

void cmul(double *y, const double *w, std::size_t n) { active().cmul(y, w, n); }

}  // namespace dsp::detail::fft
