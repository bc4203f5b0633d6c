#!/usr/bin/env bash
# The test command: formatting, the whole suite optimised (with the benchmarks'
# smoke runs), under ASan + UBSan, the threaded parts under TSan, the whole
# suite cross-built for armhf under qemu-arm, the fuzz targets' corpora, and
# clang-tidy. RFMEAS_JOBS sets the parallelism (default: every core).
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh
jobs=${RFMEAS_JOBS:-$(nproc 2>/dev/null || echo 2)}

# Formatting drift fails first, before any build time is spent.
scripts/check-format.sh
# The live view's browser checks need their npm packages (run by ctest below);
# here a missing browser or package fails them instead of skipping them.
scripts/browser-deps.sh
export RFMEAS_BROWSER_REQUIRED=1

run_suite() {
  local dir=$1; shift
  cmake -S . -B "$dir" -DRFMEAS_WERROR=ON "$@"
  cmake --build "$dir" -j "$jobs"
  ctest --test-dir "$dir" --output-on-failure -j "$jobs" --timeout 600
}

# The optimised build also builds the benchmarks and smoke-runs each (label bench).
run_suite build/release -DCMAKE_BUILD_TYPE=Release -DRFMEAS_BENCH=ON
# The live view (and so its browser checks) is optional in a build; not here.
ctest --test-dir build/release -N -L browser | grep -q 'Total Tests: [1-9]' ||
  { echo "test.sh: the browser checks were not built (websocketpp, asio or nlohmann-json missing?)" >&2; exit 1; }
ASAN_OPTIONS=halt_on_error=1:detect_leaks=1 \
UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1 \
  run_suite build/asan -DCMAKE_BUILD_TYPE=Debug -DRFMEAS_SANITIZE=ON
# Tests that run several threads at once (their suites are named *Threaded*)
# run once more under ThreadSanitizer (the host's settings slot and frame mailbox too).
cmake -S . -B build/tsan -DRFMEAS_WERROR=ON -DCMAKE_BUILD_TYPE=Debug -DRFMEAS_TSAN=ON
cmake --build build/tsan -j "$jobs"
TSAN_OPTIONS=halt_on_error=1 ctest --test-dir build/tsan --output-on-failure -j "$jobs" --timeout 600 \
  -R Threaded --no-tests=ignore
# The whole suite again, cross-built for the instrument's 32-bit ARM with VFP
# and run under qemu-arm (the toolchain file sets CTest's emulator).
cmake -S . -B build/arm --toolchain cmake/toolchains/arm-linux-gnueabihf.cmake -DRFMEAS_WERROR=ON \
  -DCMAKE_BUILD_TYPE=Release
cmake --build build/arm -j "$jobs"
ctest --test-dir build/arm --output-on-failure -j "$jobs" --timeout 600
# The fuzz targets build with clang and replay their seed corpora (no long runs).
CC=clang CXX=clang++ cmake -S . -B build/fuzz -DRFMEAS_WERROR=ON -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DRFMEAS_FUZZ=ON -DRFMEAS_TESTS=OFF -DRFMEAS_TOOLS=OFF
cmake --build build/fuzz -j "$jobs"
ctest --test-dir build/fuzz --output-on-failure -j "$jobs" -L fuzz
# clang-tidy with the project's checks; any finding fails.
scripts/lint.sh
echo "all test suites passed"
