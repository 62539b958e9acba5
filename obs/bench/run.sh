#!/usr/bin/env bash
# Builds and runs the OBS filter benchmark (the headless OBS under Xvfb) on
# one core (core 0 unless given): each filter's own time on 1280x720 BGRA
# frames against the session API on the same frames.
# Usage: obs/bench/run.sh [build-dir] [core]
set -euo pipefail
cd "$(dirname "$0")/../.."
build=${1:-build}
core=${2:-0}
cmake --build "$build" --target quexal_obs_bench quexal_obs >/dev/null
taskset -c "$core" "$build/quexal_obs_bench"
