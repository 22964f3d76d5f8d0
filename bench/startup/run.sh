#!/usr/bin/env bash
# The start-up and idle benchmark in one command: builds what it needs in build/ (or
# PIM_BENCH_BUILD) and runs bench.py on a private Xvfb display (the start-up runs themselves use
# the offscreen platform). Prints the figures and their ratios to the floor.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
build=${PIM_BENCH_BUILD:-$root/build}
"$root/scripts/deps.sh" test
[ -f "$build/CMakeCache.txt" ] || cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Debug >/dev/null
cmake --build "$build" --target bench-startup
