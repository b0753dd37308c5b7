#!/usr/bin/env bash
# Sets up, builds and runs every test: a normal build, then a build with
# AddressSanitizer and UndefinedBehaviorSanitizer in which any report fails.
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
