#!/usr/bin/env bash
# The test command: installs what is missing, builds the normal and the sanitizer build, and
# runs every test (GUI tests headless; those that need a real X server start their own Xvfb).
# Usage: scripts/test.sh [--normal-only]
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
jobs=$(nproc)
# Most tests wait far longer than they compute (timers, Xvfb, the real programs' event loops, the
# service's deadlines): the Debug suite took 61 s of CPU in 873 s of test time. Three tests per
# core keep the cores busy; the longest end-to-end runs start first (their COST).
test_jobs=$((jobs * 3))

"$root/scripts/deps.sh" test

build() { # dir, extra cmake args...
  local dir=$1; shift
  cmake -S "$root" -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=Debug -DPIM_WERROR=ON "$@" >/dev/null
  cmake --build "$dir" -j "$jobs"
}

run_suite() { # dir, label, extra ctest args...
  local dir=$1 label=$2; shift 2
  echo "=== $label ==="
  (cd "$dir" && ctest --output-on-failure -j "$test_jobs" "$@")
}

# The benchmarks are built where they are run (bench/startup/run.sh, build-release/), not here.
build "$root/build" -DPIM_BUILD_BENCH=OFF

# The normal suite mostly waits, so the sanitizer build compiles meanwhile, at a lower priority
# than the tests; its output is shown once it is done.
full=1
[ "${1:-}" = "--normal-only" ] && full=0
asan_log=$root/build-asan/build.log
asan_pid=
if [ "$full" = 1 ]; then
  mkdir -p "$root/build-asan"
  nice -n 10 bash -c 'cmake -S "$1" -B "$2" -G Ninja -DCMAKE_BUILD_TYPE=Debug -DPIM_WERROR=ON \
      -DPIM_SANITIZE=ON -DPIM_BUILD_BENCH=OFF >/dev/null && cmake --build "$2" -j "$3"' \
    asan-build "$root" "$root/build-asan" "$jobs" >"$asan_log" 2>&1 &
  asan_pid=$!
  # Never leave it running behind a failed step.
  trap '[ -z "$asan_pid" ] || wait "$asan_pid" 2>/dev/null || true' EXIT
fi

run_suite "$root/build" "tests (normal build)"

# The portable platform layer (Qt alone, what other systems build on), proven here too: only its
# own tests, in a build of their own.
cmake -S "$root" -B "$root/build-portable" -G Ninja -DCMAKE_BUILD_TYPE=Debug -DPIM_WERROR=ON \
  -DPIM_PLATFORM=portable -DPIM_BUILD_BENCH=OFF >/dev/null
cmake --build "$root/build-portable" -j "$jobs" --target pim_platform_tests
run_suite "$root/build-portable" "platform tests (portable build)" -R '^tst_(instanceguard|stopsignals|workfolder|autostart|speechdprobe)$'

if [ "$full" = 1 ]; then
  echo "=== sanitizer build ==="
  asan_status=0
  wait "$asan_pid" || asan_status=$?
  asan_pid=
  tail -n 40 "$asan_log"
  [ "$asan_status" = 0 ] || { echo "sanitizer build failed (log: $asan_log)" >&2; exit 1; }
  # The checks over the sources and the package give the same answer in every build. The run with
  # the real speech-dispatcher stays in the normal build: libspeechd reads the daemon's list of
  # some thousand voices with a strstr per line, and ASan's strstr measures the whole rest of the
  # reply each time, so the engine's constructor alone outlasts the test's minute (seen in gdb).
  # The recording engine's tests cover the speech object under the sanitizers.
  run_suite "$root/build-asan" "tests (ASan+UBSan build)" \
    -E '^tst_(format|layers|layers_catch|package|e2e_speechd)$'
  "$root/fuzz/run.sh" --short
fi
