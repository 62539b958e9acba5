#!/usr/bin/env bash
# Builds and runs the frei0r plugin benchmark on one core (core 0 unless
# given): quexal_lens at 1280x720 in process and in ffmpeg, against the
# session API on the same frames.
# Usage: frei0r/bench/run.sh [build-dir] [core]
set -euo pipefail
cd "$(dirname "$0")/../.."
build=${1:-build}
core=${2:-0}
cmake --build "$build" --target quexal_frei0r_bench quexal_frei0r_lens >/dev/null
taskset -c "$core" "$build/quexal_frei0r_bench"
