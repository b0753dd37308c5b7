#!/usr/bin/env bash
# Installs what building and testing Corvane needs on a Debian machine, when it is missing.
set -euo pipefail
packages=(g++ clang cmake ninja-build libboost-dev libgtest-dev libgmock-dev libclang-rt-14-dev python3)
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  echo "Installing: ${missing[*]}"
  export DEBIAN_FRONTEND=noninteractive
  apt-get update -qq
  apt-get install -y -qq "${missing[@]}"
fi
