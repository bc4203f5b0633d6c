#!/usr/bin/env bash
# Runs one libFuzzer target for real: scripts/fuzz.sh TARGET SECONDS [libFuzzer options...]
# Targets: the folders of fuzz/ (vecfile, hex, usbtmc, buckets, protocol, simfiles).
# Builds build/fuzz with clang first. The run works in build/fuzz/corpus/TARGET,
# which starts from the seeds of fuzz/TARGET/corpus; a crashing input
# lands in build/fuzz/artifacts/TARGET/. Add a minimized reproducer to the seed
# corpus only once the fault is fixed: the test command replays every seed.
set -euo pipefail
cd "$(dirname "$0")/.."
if [ $# -lt 2 ]; then
  echo "usage: $0 TARGET SECONDS [libFuzzer options...]" >&2
  exit 2
fi
target=$1 seconds=$2
shift 2
root=$(pwd)
if [ ! -f "fuzz/$target/${target}_fuzz.cpp" ]; then
  echo "$0: no fuzz target '$target' (see fuzz/)" >&2
  exit 2
fi
if [ ! -f build/fuzz/CMakeCache.txt ]; then
  CC=clang CXX=clang++ cmake -S . -B build/fuzz -DCMAKE_BUILD_TYPE=RelWithDebInfo -DRFMEAS_FUZZ=ON \
    -DRFMEAS_TESTS=OFF -DRFMEAS_TOOLS=OFF >/dev/null
fi
cmake --build build/fuzz -j "${RFMEAS_JOBS:-4}" --target "${target}_fuzz" >/dev/null
work="$root/build/fuzz/corpus/$target"
artifacts="$root/build/fuzz/artifacts/$target"
mkdir -p "$work" "$artifacts"
options=(-max_total_time="$seconds" -artifact_prefix="$artifacts/" -print_final_stats=1)
if [ -f "fuzz/$target/$target.dict" ]; then
  options+=(-dict="$root/fuzz/$target/$target.dict")
fi
export ASAN_OPTIONS=${ASAN_OPTIONS:-halt_on_error=1:detect_leaks=1}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-halt_on_error=1:print_stacktrace=1}
# The run works on a copy: libFuzzer may write into every corpus folder it is given.
cp -n "$root/fuzz/$target/corpus/"* "$work/" 2>/dev/null || true
exec "$root/build/fuzz/fuzz/${target}_fuzz" "${options[@]}" "$@" "$work"
