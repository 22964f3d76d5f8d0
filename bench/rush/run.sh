#!/usr/bin/env bash
# The lunch-rush benchmark in one command: builds what it needs in build-release/ (or
# PIM_BENCH_BUILD; a folder it has to configure gets PIM_BENCH_TYPE, Release unless set) and runs
# bench.py on a private Xvfb display. Arguments go to bench.py, e.g. `--runs 3` (the figures of
# the README) or `--lone 3 --rush-seconds 60` for a short look.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
build=${PIM_BENCH_BUILD:-$root/build-release}
"$root/scripts/deps.sh" test
command -v espeak-ng >/dev/null || { echo "bench-rush needs espeak-ng (apt-get install espeak-ng)" >&2; exit 2; }
[ -f "$build/CMakeCache.txt" ] ||
  cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE="${PIM_BENCH_TYPE:-Release}" >/dev/null
echo "build: $build ($(sed -n 's/^CMAKE_BUILD_TYPE:[A-Z]*=//p' "$build/CMakeCache.txt"))"
cmake --build "$build" --target pim-collect pim-merchantd pim_recording_tts
cd "$build"
exec env QT_PLUGIN_PATH="$build/plugins" PIM_COLLECT="$build/src/pim-collect" \
  PIM_MERCHANTD="$build/server/pim-merchantd" PIM_E2E_ARTIFACTS="$build/bench-rush-artifacts" LANG=C.UTF-8 \
  "$root/tests/support/with-xvfb.sh" python3 -u "$here/bench.py" "$@"
