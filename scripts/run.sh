#!/usr/bin/env bash
# Builds the project and runs the main job on its built-in default.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh
cmake -S . -B build/release -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build build/release -j "$(nproc 2>/dev/null || echo 2)" --target dspvec >/dev/null
exec build/release/dsp/tools/dspvec "$@"
