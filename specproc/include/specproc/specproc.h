/* Chief header of the specproc library: the spectrum-analyzer sequencer's
 * exported control interface. Accepted by C and C++ compilers. */
#ifndef SPECPROC_SPECPROC_H
#define SPECPROC_SPECPROC_H

#include "specproc_api.h"

SPECPROC_BEGIN_DECLS

SPECPROC_END_DECLS

#endif
