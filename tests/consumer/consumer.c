/*
 * Exits with 0 only if dsp_version() returns 205, otherwise 1.
 */
#include <dsp/zudivi.h>

int main(void) { return dsp_version() == 205 ? 0 : 1; }
