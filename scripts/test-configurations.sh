#!/usr/bin/env bash
# Builds and tests the tree in the configurations a Release build does not
# cover:
#   build-debug     Debug (-O0, nothing inlined): library, tests, benchmarks,
#                   GStreamer plugin, Python module; the suite runs (the
#                   soak, whose timing wants an optimised build, aside)
#   build-portable  -DQUEXAL_SIMD=OFF: the portable rows alone, as a build
#                   for another processor has them; the whole suite runs
# Usage: scripts/test-configurations.sh [debug] [portable]
set -euo pipefail
cd "$(dirname "$0")/.."
jobs=$(nproc)
stages=("$@")
[ ${#stages[@]} -gt 0 ] || stages=(debug portable)

for stage in "${stages[@]}"; do
  case "$stage" in
    debug)
      echo "== Debug build: the whole tree at -O0"
      cmake -S . -B build-debug -DCMAKE_BUILD_TYPE=Debug >/dev/null
      cmake --build build-debug -j"$jobs"
      ctest --test-dir build-debug -j"$jobs" --output-on-failure --no-tests=error -LE soak
      ;;
    portable)
      echo "== Portable rows only (-DQUEXAL_SIMD=OFF)"
      cmake -S . -B build-portable -DCMAKE_BUILD_TYPE=Release -DQUEXAL_SIMD=OFF \
            -DQUEXAL_BUILD_BENCH=OFF >/dev/null
      cmake --build build-portable -j"$jobs"
      ctest --test-dir build-portable -j"$jobs" --output-on-failure --no-tests=error
      ;;
    *) echo "unknown stage: $stage" >&2; exit 2 ;;
  esac
done
