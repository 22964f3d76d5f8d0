#!/usr/bin/env bash
# Builds the libFuzzer targets (clang, ASan+UBSan) in build-fuzz and runs them.
#   fuzz/run.sh --short                  every target briefly (about 30 s in all); the test command uses this
#   fuzz/run.sh --long SECONDS [NAME..]  every target (or the named ones) for SECONDS each
#   fuzz/run.sh --replay                 only the seed and regression inputs, once each
# Fails on any finding; a crashing input is left in build-fuzz/fuzz-artifacts/<name>/.
# Seeds and regression inputs live in fuzz/corpus/<name>/ (name = target without "fuzz_");
# inputs found during a run go to build-fuzz/fuzz-work/<name>/ and never into the repository.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
root=$(dirname "$here")
build=${PIM_FUZZ_BUILD:-$root/build-fuzz}

usage() { sed -n '2,8p' "$0" >&2; exit 2; }
mode=${1:-}; [ -n "$mode" ] || usage; shift
case "$mode" in
  --short) seconds=0 ;;
  --long) [ $# -ge 1 ] || usage; seconds=$1; shift ;;
  --replay) seconds=-1 ;;
  *) usage ;;
esac

# -O1: the coverage hooks on Qt's inlined byte-array accessors make -O0 several times slower.
if [ ! -f "$build/CMakeCache.txt" ]; then
  CC=clang CXX=clang++ cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Debug \
    -DCMAKE_CXX_FLAGS_DEBUG="-g -O1" -DPIM_FUZZ=ON -DPIM_BUILD_TESTS=OFF -DPIM_BUILD_BENCH=OFF >/dev/null
fi
cmake --build "$build" --target fuzz -j "$(nproc)"

mapfile -t targets < <(find "$build/fuzz" -maxdepth 1 -type f -name 'fuzz_*' -perm -u+x -printf '%f\n' | sort)
if [ $# -gt 0 ]; then targets=("$@"); fi
[ ${#targets[@]} -gt 0 ] || { echo "fuzz: no targets built" >&2; exit 1; }
if [ "$seconds" = 0 ]; then
  seconds=$(( 30 / ${#targets[@]} )); [ "$seconds" -ge 4 ] || seconds=4
fi

export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=0}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}
export LSAN_OPTIONS=${LSAN_OPTIONS:-suppressions=$here/lsan.supp:print_suppressions=0}

failed=()
for target in "${targets[@]}"; do
  target=${target#fuzz_}; exe="$build/fuzz/fuzz_$target"
  seeds="$here/corpus/$target"; work="$build/fuzz-work/$target"; art="$build/fuzz-artifacts/$target"
  mkdir -p "$seeds" "$work" "$art"
  log="$build/fuzz-artifacts/$target.log"
  # The cipher sees a few dozen bytes in the program; longer inputs only slow the search down.
  case "$target" in aes) max_len=512 ;; *) max_len=8192 ;; esac
  if [ "$seconds" -lt 0 ]; then
    args=(-runs=0 "$seeds")
  else
    args=(-max_total_time="$seconds" -max_len="$max_len" -timeout=10 -rss_limit_mb=2048 -print_final_stats=1 "$work" "$seeds")
  fi
  if [ "$seconds" -lt 0 ]; then echo "=== fuzz_$target (replay) ==="; else echo "=== fuzz_$target (${seconds}s) ==="; fi
  if "$exe" -artifact_prefix="$art/" "${args[@]}" >"$log" 2>&1; then
    execs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -n1)
    if [ -n "$execs" ]; then
      echo "fuzz_$target: ok, $execs executions ($(ls "$work" | wc -l) inputs in the working corpus)"
    else
      echo "fuzz_$target: ok, $(ls "$seeds" | wc -l) seed and regression inputs"
    fi
  else
    echo "fuzz_$target: FINDING (log: $log, inputs: $art)" >&2
    grep -E 'ERROR|runtime error|SUMMARY|Test unit written' "$log" | head -n 20 >&2 || true
    failed+=("$target")
  fi
done
if [ ${#failed[@]} -gt 0 ]; then
  echo "fuzz: findings in: ${failed[*]}" >&2
  exit 1
fi
