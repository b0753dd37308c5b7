#!/usr/bin/env bash
# Sets up, builds and runs every test: a normal build, then a build with
# AddressSanitizer and UndefinedBehaviorSanitizer in which any report fails,
# then every fuzz target for a bounded time, then the end-to-end suite, which
# runs the normal build's program inside QEMU virtual machines on real Linux
# kernels with emulated drives.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
jobs=$(nproc)
"$root/scripts/setup.sh"

echo "== normal build"
cmake -S "$root" -B "$root/build/test" -G Ninja -DCMAKE_BUILD_TYPE=Debug
cmake --build "$root/build/test" -j "$jobs"
ctest --test-dir "$root/build/test" -j "$jobs" --output-on-failure

echo "== sanitizer build (ASan + UBSan)"
CC=clang CXX=clang++ cmake -S "$root" -B "$root/build/sanitize" -G Ninja \
  -DCMAKE_BUILD_TYPE=Debug -DCORVANE_SANITIZE=ON
cmake --build "$root/build/sanitize" -j "$jobs"
ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
  ctest --test-dir "$root/build/sanitize" -j "$jobs" --output-on-failure

echo "== fuzzing (libFuzzer, ASan + UBSan; FUZZ_SECONDS per target, default 30)"
"$root/tests/fuzz/run.sh"

echo "== end-to-end suite (QEMU, emulated drives)"
if ! "$root/tests/e2e/setup.sh"; then
  echo "e2e: FAIL: this machine cannot be set up for the end-to-end suite (see above)"
  exit 1
fi
(cd "$root/tests/e2e" && python3 -m unittest -q harness.test_checks)
python3 "$root/tests/e2e/run.py" --binary "$root/build/test/corvane" --work "$root/build/e2e"
