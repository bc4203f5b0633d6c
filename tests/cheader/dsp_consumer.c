/* Compiled as C99: the chief header must be plain C. */
#include <dsp/zudivi.h>

int main(void) {
    dsp_vector v;
    dsp_init(&v);
    v.points = 4;
    if (dsp_alloc(&v) != 0) return 1;
    dsp_destroy(&v);
    return dsp_version() == 205 ? 0 : 1;
}
