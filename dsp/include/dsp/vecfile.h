/* Vector files: binary and text forms of DSP vectors. */
#ifndef DSP_VECFILE_H
#define DSP_VECFILE_H

#include "vector.h"

DSP_BEGIN_DECLS

DSP_END_DECLS

#endif
