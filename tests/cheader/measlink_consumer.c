/* Compiled as C99: the header must be plain C. */
#include <measlink/measlink.h>

int main(void) { return 0; }
