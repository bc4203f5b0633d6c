#!/usr/bin/env bash
# clang-tidy over every C and C++ source of the project with the checks of
# .clang-tidy, in parallel over a clang compilation database (build/lint,
# configured with the benchmarks and fuzz targets so that they are checked
# too). Any finding fails.
set -euo pipefail
cd "$(dirname "$0")/.."
jobs=${RFMEAS_JOBS:-$(nproc 2>/dev/null || echo 2)}
CC=clang CXX=clang++ cmake -S . -B build/lint -DCMAKE_EXPORT_COMPILE_COMMANDS=ON -DCMAKE_BUILD_TYPE=Debug \
  -DRFMEAS_BENCH=ON -DRFMEAS_FUZZ=ON >/dev/null
root=$(pwd)
# Sources of the project only (not GoogleTest's or generated ones); headers of
# the project are checked through them.
files="^$root/(dsp|specproc|usblinks|host|bench|fuzz|tests|common)/"
headers="^$root/(dsp|specproc|usblinks|host|bench|fuzz|tests|common)/.*\.(h|hpp)$"
log=build/lint/clang-tidy.log
if ! run-clang-tidy -p build/lint -j "$jobs" -quiet -header-filter="$headers" "$files" >"$log" 2>&1; then
  grep -E "(warning|error):" "$log" | sort -u >&2 || cat "$log" >&2
  echo "clang-tidy: findings above (full output in $log)" >&2
  exit 1
fi
echo "clang-tidy: no findings"
