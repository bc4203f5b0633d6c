/* Generators: vectors filled with computed or random contents. */
#ifndef DSP_GENERATORS_H
#define DSP_GENERATORS_H

#include "vector.h"

DSP_BEGIN_DECLS

DSP_END_DECLS

#endif
