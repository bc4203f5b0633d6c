#!/usr/bin/env bash
# Fails when a tracked C or C++ file differs from the project's .clang-format.
set -euo pipefail
cd "$(dirname "$0")/.."
git ls-files -z '*.c' '*.h' '*.cpp' '*.hpp' '*.cc' | xargs -0 -r clang-format --dry-run --Werror
