#!/usr/bin/env bash
# The long soak: builds the program, the service and the recording engine in build-e2e if
# needed, then runs tests/e2e/soak.py on a private Xvfb display.
#   tests/e2e/soak.sh --minutes 5
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
build=${PIM_E2E_BUILD:-$root/build-e2e}
minutes=5
while [ $# -gt 0 ]; do
  case "$1" in
    --minutes) minutes=$2; shift 2 ;;
    *) echo "usage: $0 [--minutes N]" >&2; exit 2 ;;
  esac
done
"$root/scripts/deps.sh" test
[ -f "$build/CMakeCache.txt" ] || cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Debug -DPIM_BUILD_BENCH=OFF >/dev/null
cmake --build "$build" --target pim-collect pim-merchantd pim_recording_tts -j "$(nproc)"
export QT_PLUGIN_PATH="$build/plugins"
export PIM_COLLECT="$build/src/pim-collect" PIM_MERCHANTD="$build/server/pim-merchantd"
export PIM_E2E_ARTIFACTS="$build/e2e-artifacts" PIM_TTS_SPEAK_MS=200 LANG=C.UTF-8
exec "$root/tests/support/with-xvfb.sh" python3 "$here/soak.py" --seconds $((minutes * 60))
