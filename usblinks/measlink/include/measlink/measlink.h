/* Public interface of the measlink library. Accepted by C and C++ compilers. */
#ifndef MEASLINK_MEASLINK_H
#define MEASLINK_MEASLINK_H

#include "measlink_api.h"

MEASLINK_BEGIN_DECLS

MEASLINK_END_DECLS

#endif
