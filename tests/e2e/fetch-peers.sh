#!/usr/bin/env bash
# Puts the peers the benchmark compares the program with (smartctl, hdparm) and
# the shared libraries they load into the e2e cache, from Debian packages:
# `apt-get download` and `dpkg-deb -x`, never installed on the host. The
# libraries are those ldd names for the binaries, each taken from the package
# that ships it. Prints the unpacked root ($cache/peers/root).
set -euo pipefail
cache=${CORVANE_E2E_CACHE:-/var/cache/corvane-e2e}
peers=$cache/peers
mkdir -p "$peers/debs" "$peers/root"
exec 9>"$cache/.lock"
flock 9
cd "$peers/debs"

fetch() {
  local name=$1
  ls "${name}"_*.deb >/dev/null 2>&1 || apt-get download -q "$name" >&2
  for deb in "${name}"_*.deb; do dpkg-deb -x "$deb" "$peers/root"; done
}

fetch smartmontools
fetch hdparm
for binary in "$peers/root/usr/sbin/smartctl" "$peers/root/sbin/hdparm"; do
  [ -x "$binary" ] || { echo "fetch-peers: $binary missing" >&2; exit 1; }
  for lib in $(ldd "$binary" | awk '/=>/ {print $3} /^\t\// {print $1}'); do
    [ -e "$peers/root$lib" ] && continue
    package=$(dpkg -S "$(readlink -f "$lib")" 2>/dev/null | head -n 1 | cut -d: -f1) ||
      package=$(dpkg -S "$lib" 2>/dev/null | head -n 1 | cut -d: -f1)
    [ -n "$package" ] || { echo "fetch-peers: no package ships $lib" >&2; exit 1; }
    fetch "$package"
  done
done
echo "$peers/root"
