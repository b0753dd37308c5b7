#!/usr/bin/env bash
# Sets up, builds and runs Corvane with the arguments given: scripts/run.sh -drive_list
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/setup.sh" >&2
cmake -S "$root" -B "$root/build/release" -G Ninja -DCMAKE_BUILD_TYPE=Release -DCORVANE_TESTS=OFF >&2
cmake --build "$root/build/release" --target corvane >&2
exec "$root/build/release/corvane" "$@"
