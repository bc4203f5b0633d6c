/* Network-analyzer error correction: one-port and two-port. */
#ifndef DSP_NETCORR_H
#define DSP_NETCORR_H

#include "vector.h"

DSP_BEGIN_DECLS

DSP_END_DECLS

#endif
