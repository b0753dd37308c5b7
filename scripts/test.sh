#!/usr/bin/env bash
# Sets up, builds and runs every test: first the README's first command as a user runs
# it (a release build with the default compiler, then "-help"), then a normal build,
# then a build with AddressSanitizer and UndefinedBehaviorSanitizer in which any report
# fails, then every fuzz target for a bounded time, then the end-to-end suite, which
# runs the normal build's program inside QEMU virtual machines on real Linux kernels
# with emulated drives.
#
# Everything is sized by the cores this process may use (nproc, so "taskset -c 0,1"
# counts as two): the build jobs, the fuzz targets run side by side and their time, and
# the virtual machines booted at once.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
jobs=$(nproc)
"$root/scripts/setup.sh"

echo "== README's first command: ./scripts/run.sh -help"
# The same checkout and the same script a new user starts with: a warning of the
# distribution's compiler must not stop it, and the help must come out.
help_log="$root/build/run-help.log"
mkdir -p "$root/build"
help_status=0
"$root/scripts/run.sh" -help >"$help_log" 2>&1 || help_status=$?
if [ "$help_status" -ne 0 ] || ! grep -q -- '-drive_index' "$help_log" ||
   ! tail -n 1 "$help_log" | grep -q '^Completed successfully\.'; then
  echo "run.sh -help: FAIL (exit status $help_status); its output ends with:"
  tail -n 40 "$help_log" | sed 's/^/    /'
  exit 1
fi
echo "run.sh -help: ok"

echo "== normal build"
cmake -S "$root" -B "$root/build/test" -G Ninja -DCMAKE_BUILD_TYPE=Debug -DCORVANE_WERROR=ON
cmake --build "$root/build/test" -j "$jobs"
ctest --test-dir "$root/build/test" -j "$jobs" --output-on-failure

echo "== sanitizer build (ASan + UBSan)"
CC=clang CXX=clang++ cmake -S "$root" -B "$root/build/sanitize" -G Ninja \
  -DCMAKE_BUILD_TYPE=Debug -DCORVANE_SANITIZE=ON -DCORVANE_WERROR=ON
cmake --build "$root/build/sanitize" -j "$jobs"
ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
  ctest --test-dir "$root/build/sanitize" -j "$jobs" --output-on-failure

echo "== fuzzing (libFuzzer, ASan + UBSan; time per target sized by the cores)"
"$root/tests/fuzz/run.sh"

echo "== end-to-end suite (QEMU, emulated drives; $jobs machines at a time)"
if ! "$root/tests/e2e/setup.sh"; then
  echo "e2e: FAIL: this machine cannot be set up for the end-to-end suite (see above)"
  exit 1
fi
(cd "$root/tests/e2e" && python3 -m unittest -q harness.test_checks)
python3 "$root/tests/e2e/run.py" --binary "$root/build/test/corvane" --work "$root/build/e2e" \
  --jobs "$jobs"
