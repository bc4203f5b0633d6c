// The process-wide sequencer behind the exported control interface: the
// settings record and the domain (each absent before startupSA and after
// terminateSA), and the clamps applied to the host's settings.
#pragma once

#include <cstdint>

#include "core/settings.h"

namespace specproc {

class FFTSeqDomain;

namespace control {
// The process's domain and settings record, or null.
FFTSeqDomain *domain();
SweepSettings *settings();
// The usable part of the sample rate as stored: values outside (0, 100),
// NaN included, become the default 40.8.
double clampUsablePercent(double percent);
}  // namespace control

}  // namespace specproc
