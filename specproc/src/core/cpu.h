// What the processor offers beyond the build's baseline, asked once. The
// kernels that use it carry their own target attributes, so the rest of the
// library still runs on any processor of the target.
#pragma once

#if defined(__GNUC__) && (defined(__x86_64__) || defined(__i386__))
#define SPECPROC_X86_TARGETS 1

namespace specproc {

inline bool hasAvx2() {
    static const bool has = __builtin_cpu_supports("avx2");
    return has;
}

}  // namespace specproc
#endif
