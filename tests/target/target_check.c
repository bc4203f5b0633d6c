/* Runs on the target (under an emulator when cross-compiled): the FPSCR
 * access and a few numerics whose code differs by architecture. */
#include <dsp/zudivi.h>
#include <math.h>
#include <stdio.h>

static int failures = 0;

static void check(int ok, const char *what) {
    if (!ok) {
        printf("FAILED: %s\n", what);
        ++failures;
    }
}

int main(void) {
    /* RunFast sets flush-to-zero and default NaN, and clearing restores. */
    const uint32_t before = get_fpscr();
    const uint32_t fast = set_runfast(1);
    check((fast & 0x03000000u) == 0x03000000u, "set_runfast(1) sets FZ and DN");
    check((get_fpscr() & 0x03000000u) == 0x03000000u, "get_fpscr reads RunFast back");
#if defined(__arm__) && defined(__VFP_FP__) && !defined(__SOFTFP__)
    {
        volatile double tiny = 1e-300;
        volatile double product = tiny * 1e-10; /* subnormal without FZ */
        check(product == 0.0, "flush-to-zero is in effect on the real register");
    }
#endif
    set_runfast(0);
    check((get_fpscr() & 0x03000000u) == 0, "set_runfast(0) clears FZ and DN");
    const uint32_t now = get_fpscr();
    check(set_fpscr(before) == now, "set_fpscr returns the value before the write");
    check(get_fpscr() == before, "set_fpscr restores the value");
    check(testASM(0, 1) == (1 | 0x38), "testASM");

    /* A forward FFT of a 8-point cosine: bins 1 and 7 hold 0.5 each. */
    dsp_vector v;
    dsp_init(&v);
    v.points = 8;
    v.complex = 1;
    if (dsp_alloc(&v) != 0) return 2;
    for (int i = 0; i < 8; ++i) {
        v.data[2 * i] = cos(2.0 * 3.141592653589793 * i / 8.0);
        v.data[2 * i + 1] = 0.0;
    }
    check(dspi_fft(&v, 0) == 0, "dspi_fft succeeds");
    for (int k = 0; k < 8; ++k) {
        const double want = (k == 1 || k == 7) ? 0.5 : 0.0;
        if (fabs(v.data[2 * k] - want) > 1e-15 || fabs(v.data[2 * k + 1]) > 1e-15) {
            check(0, "dspi_fft of a cosine");
            break;
        }
    }
    dsp_destroy(&v);

    if (failures == 0) printf("target checks passed\n");
    return failures == 0 ? 0 : 1;
}
