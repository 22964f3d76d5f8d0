#!/usr/bin/env bash
# The test command: installs what is missing, builds the normal and the sanitizer build, and
# runs every test (GUI tests headless; those that need a real X server start their own Xvfb).
# Usage: scripts/test.sh [--normal-only]
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
jobs=$(nproc)

"$root/scripts/deps.sh" test

build() { # dir, extra cmake args...
  local dir=$1; shift
  cmake -S "$root" -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=Debug -DPIM_WERROR=ON "$@" >/dev/null
  cmake --build "$dir" -j "$jobs"
}

run_suite() { # dir, label
  echo "=== $2 ==="
  (cd "$1" && ctest --output-on-failure -j "$jobs")
}

build "$root/build"
run_suite "$root/build" "tests (normal build)"

if [ "${1:-}" != "--normal-only" ]; then
  build "$root/build-asan" -DPIM_SANITIZE=ON -DPIM_BUILD_BENCH=OFF
  run_suite "$root/build-asan" "tests (ASan+UBSan build)"
  "$root/fuzz/run.sh" --short
fi
