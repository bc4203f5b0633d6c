/* Public interface of the sensorlink library. Accepted by C and C++ compilers. */
#ifndef SENSORLINK_SENSORLINK_H
#define SENSORLINK_SENSORLINK_H

#include "sensorlink_api.h"

SENSORLINK_BEGIN_DECLS

SENSORLINK_END_DECLS

#endif
