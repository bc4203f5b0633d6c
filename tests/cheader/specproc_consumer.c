/* Compiled as C99: the header must be plain C. */
#include <specproc/specproc.h>

int main(void) { return 0; }
