#!/usr/bin/env bash
# Builds the libFuzzer targets (ASan + UBSan, the program's own library) and runs each
# for a bounded time, several at once over the cores. Any crash, sanitizer report,
# leak, hang or memory blow-up fails the run, and so does a crash on a committed seed.
#
#   tests/fuzz/run.sh                    every target, up to 30 seconds each
#   FUZZ_SECONDS=600 tests/fuzz/run.sh   the longer run
#   tests/fuzz/run.sh markup text_table  only the targets named
#
# Inputs found along the way collect in build/fuzz/work/TARGET. A failing input is saved
# under build/fuzz/findings/TARGET/; once the program is fixed it goes into
# tests/fuzz/corpus/TARGET/ so that every later run checks it again.
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
parallel=${FUZZ_JOBS:-$(nproc)}
build="$root/build/fuzz"

"$root/scripts/setup.sh"
CC=clang CXX=clang++ cmake -S "$root" -B "$build" -G Ninja \
  -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCORVANE_FUZZ=ON -DCORVANE_TESTS=OFF \
  -DCORVANE_WERROR=ON >/dev/null
cmake --build "$build" -j "$(nproc)"

if [ $# -gt 0 ]; then
  targets=("$@")
else
  targets=()
  for source in "$root"/tests/fuzz/*.cpp; do
    targets+=("$(basename "$source" .cpp)")
  done
fi

# Without FUZZ_SECONDS every target gets 30 seconds while the whole run fits in about
# four minutes of wall time over the cores found; with more targets than that allows,
# each gets its share, but never less than 10 seconds. The test command grows with every
# command family and must stay well inside CI's time on a two-core machine too.
if [ -n "${FUZZ_SECONDS:-}" ]; then
  seconds=$FUZZ_SECONDS
else
  budget=240
  seconds=$((budget * parallel / ${#targets[@]}))
  if [ "$seconds" -gt 30 ]; then seconds=30; fi
  if [ "$seconds" -lt 10 ]; then seconds=10; fi
fi

logs="$build/logs"
mkdir -p "$logs"
for target in "${targets[@]}"; do
  if [ ! -x "$build/tests/fuzz/fuzz_$target" ]; then
    echo "no fuzz target named $target" >&2
    exit 2
  fi
  rm -f "$logs/$target.rc" "$logs/$target.log"
done

run_target() {
  local target=$1 rc=0
  mkdir -p "$build/work/$target" "$build/findings/$target"
  UBSAN_OPTIONS=print_stacktrace=1 "$build/tests/fuzz/fuzz_$target" \
    -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -print_final_stats=1 \
    -artifact_prefix="$build/findings/$target/" \
    "$build/work/$target" "$root/tests/fuzz/corpus/$target" >"$logs/$target.log" 2>&1 || rc=$?
  echo "$rc" >"$logs/$target.rc"
}

echo "Fuzzing ${#targets[@]} targets for ${seconds}s each, $parallel at a time"
for target in "${targets[@]}"; do
  while [ "$(jobs -rp | wc -l)" -ge "$parallel" ]; do
    wait -n || true
  done
  run_target "$target" &
done
wait

failed=0
for target in "${targets[@]}"; do
  rc=$(cat "$logs/$target.rc" 2>/dev/null || echo missing)
  runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$logs/$target.log" | tail -n 1)
  if [ "$rc" = 0 ]; then
    echo "ok      $target (${runs:-?} inputs)"
  else
    failed=1
    echo "FAILED  $target (exit $rc); log: $logs/$target.log"
    tail -n 60 "$logs/$target.log" | sed 's/^/    /'
    ls "$build/findings/$target" 2>/dev/null | sed "s|^|    finding: $build/findings/$target/|"
  fi
done
exit "$failed"
