/* Chief header of the specproc library: the spectrum-analyzer sequencer's
 * exported control interface. Accepted by C and C++ compilers. */
#ifndef SPECPROC_SPECPROC_H
#define SPECPROC_SPECPROC_H

#include <stdint.h>

#include "specproc_api.h"
#include "buckets.h"
#include "curvefit.h"
#include "simsignal.h"

SPECPROC_BEGIN_DECLS

/* Sets the trace level of the sequencer's console output (0 = silent; 1 adds
 * settings, plans and corrections; 2 adds every frequency step and chunk
 * hand-over; 3 adds vector storage events). Any value is accepted, negative
 * ones act like 0. Returns level unchanged. */
SPECPROC_API int32_t setDebugLevelSA(int32_t level);

/* Returns the storage held by the sequencer's sample vectors, in KiB
 * (rounded to nearest), summed over the vectors of the allocation table
 * (the first 200 live storages). 0 when no vector exists. */
SPECPROC_API int32_t dumpDspVectorAllocInfo(void);

/* Probes how much memory could still be obtained, without keeping any of it.
 * maxKbytes: the largest vector worth probing for, in KiB (values <= 0 probe
 * nothing; the probe never asks for more than one vector can count, 16 GiB).
 * vectorKbytes: receives the size of the largest vector that could be made,
 * in KiB; may be null. Returns that size plus up to 8 MiB of 4 KiB blocks
 * that could be had on top of it, in KiB. */
SPECPROC_API int32_t testApproxKbytesAvailable(int32_t maxKbytes, int32_t *vectorKbytes);

SPECPROC_END_DECLS

#endif
