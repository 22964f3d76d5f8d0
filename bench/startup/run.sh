#!/usr/bin/env bash
# The start-up and idle benchmark in one command: builds what it needs in build-release/ (or
# PIM_BENCH_BUILD; a folder it has to configure gets PIM_BENCH_TYPE, Release unless set) and runs
# bench.py on a private Xvfb display (the start-up runs themselves use the offscreen platform).
# Prints the build's type, then the figures and their ratios to the floor.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
build=${PIM_BENCH_BUILD:-$root/build-release}
"$root/scripts/deps.sh" test
if [ -f "$build/CMakeCache.txt" ]; then
  # scripts/test.sh builds build/ without the benchmarks.
  cmake -S "$root" -B "$build" -DPIM_BUILD_BENCH=ON >/dev/null
else
  cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE="${PIM_BENCH_TYPE:-Release}" >/dev/null
fi
# Figures are only comparable within one build type: say which one these come from.
echo "build: $build ($(sed -n 's/^CMAKE_BUILD_TYPE:[A-Z]*=//p' "$build/CMakeCache.txt"))"
cmake --build "$build" --target bench-startup
