// The floating-point status and control register. On 32-bit ARM with a VFP
// unit it is the real per-thread register; elsewhere a per-thread word with
// the same bit layout stands in, so callers can save and restore it alike.
#include <cstdint>

#include "dsp/vfp.h"

namespace {

constexpr std::uint32_t kRunFastBits = 0x03000000u;  // flush-to-zero | default-NaN

#if defined(__arm__) && defined(__VFP_FP__) && !defined(__SOFTFP__)
std::uint32_t read_fpscr() {
    std::uint32_t value;
    __asm__ volatile("vmrs %0, fpscr" : "=r"(value));
    return value;
}
void write_fpscr(std::uint32_t value) { __asm__ volatile("vmsr fpscr, %0" : : "r"(value) : "memory"); }
#else
thread_local std::uint32_t g_emulated_fpscr = 0;
std::uint32_t read_fpscr() { return g_emulated_fpscr; }
void write_fpscr(std::uint32_t value) { g_emulated_fpscr = value; }
#endif

}  // namespace

extern "C" {

DSP_API uint32_t get_fpscr(void) { return read_fpscr(); }

DSP_API uint32_t set_fpscr(uint32_t value) {
    const std::uint32_t previous = read_fpscr();
    write_fpscr(value);
    return previous;
}

DSP_API uint32_t set_runfast(int on) {
    std::uint32_t value = read_fpscr();
    value = on != 0 ? (value | kRunFastBits) : (value & ~kRunFastBits);
    write_fpscr(value);
    return read_fpscr();
}

DSP_API int testASM(int a, int b) {
    (void)a;
    return b | 0x38;
}

}  // extern "C"
