/* Compiled as C99: the header must be plain C. */
#include <sensorlink/sensorlink.h>

int main(void) { return 0; }
