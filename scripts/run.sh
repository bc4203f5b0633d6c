#!/usr/bin/env bash
# Builds the project and runs the main job, the sa-sim spectrum-analyzer host,
# on its built-in scene (extra arguments are passed to sa-sim). File names in
# the arguments are the caller's, relative to where it was run.
#
# The build has a folder of its own, build/run (libraries, tools, man pages;
# no tests), complete enough for `cmake --install build/run`. Only sa-sim's
# output reaches standard output. RFMEAS_RUN_BUILD names another folder;
# RFMEAS_RUN_PREBUILT=1 runs what it holds without installing or building.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${RFMEAS_RUN_BUILD:-$root/build/run}
if [ "${RFMEAS_RUN_PREBUILT:-0}" != 1 ]; then
  "$root/scripts/install-deps.sh" >&2
  cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Release -DRFMEAS_TESTS=OFF >/dev/null
  cmake --build "$build" -j "$(nproc 2>/dev/null || echo 2)" >/dev/null
fi
# The plot goes under build/ unless the caller names a file.
case " $* " in
  *" --svg"*) exec "$build/host/sa-sim" "$@" ;;
  *) exec "$build/host/sa-sim" --svg "$root/build/sa-sim.svg" "$@" ;;
esac
