#!/usr/bin/env bash
# Builds the project and runs the main job, the sa-sim spectrum-analyzer host,
# on its built-in scene (extra arguments are passed to sa-sim).
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh
cmake -S . -B build/release -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build build/release -j "$(nproc 2>/dev/null || echo 2)" --target sa-sim dspvec usblink sensorlink >/dev/null
# The plot goes under build/ unless the caller names a file.
case " $* " in
  *" --svg"*) exec build/release/host/sa-sim "$@" ;;
  *) exec build/release/host/sa-sim --svg build/sa-sim.svg "$@" ;;
esac
