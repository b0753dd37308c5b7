#!/usr/bin/env bash
# Prepares what the end-to-end suite needs on a Debian machine:
#  - QEMU, zstd, xz and python3 from apt when they are missing;
#  - busybox-static and two Debian kernels (generic amd64 flavour of 6.1 and of
#    6.12) fetched with `apt-get download` into a cache and unpacked there with
#    `dpkg-deb -x`. Kernel packages are never installed on the host: that would
#    pull in initramfs-tools and rebuild the host's initrd.
#  - for each kernel, the uncompressed ELF image (vmlinux), so that QEMU can
#    start it through its PVH entry, which saves seconds per boot under TCG.
#
# The cache is /var/cache/corvane-e2e unless CORVANE_E2E_CACHE names another.
# A kernel package already in the cache is reused; otherwise the newest
# version that apt knows of is fetched. CORVANE_E2E_KERNELS may name the
# packages to use instead (blank separated).
set -euo pipefail

cache=${CORVANE_E2E_CACHE:-/var/cache/corvane-e2e}

fail() {
  echo "e2e setup: $*" >&2
  exit 1
}

# --- host packages -----------------------------------------------------------
declare -A wanted=([qemu-system-x86]=qemu-system-x86_64 [zstd]=zstd [xz-utils]=xz [python3]=python3
                   [gcc]=gcc [libc6-dev]=/usr/lib/x86_64-linux-gnu/libc.a)
missing=()
for p in "${!wanted[@]}"; do
  # A name is a command; a path is a file the package brings.
  case ${wanted[$p]} in
    /*) [ -e "${wanted[$p]}" ] || missing+=("$p") ;;
    *) command -v "${wanted[$p]}" >/dev/null 2>&1 || missing+=("$p") ;;
  esac
done
if [ ${#missing[@]} -gt 0 ]; then
  [ "$(id -u)" = 0 ] || fail "missing ${missing[*]} and not root to install them"
  echo "e2e setup: installing ${missing[*]}"
  export DEBIAN_FRONTEND=noninteractive
  apt-get update -qq
  apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
fi

mkdir -p "$cache" || fail "cannot create the cache directory $cache"
[ -w "$cache" ] || fail "the cache directory $cache is not writable"
cd "$cache"
# Several worktrees may set up at once; one at a time touches the cache.
exec 9>"$cache/.lock"
flock 9

# --- packages into the cache -------------------------------------------------
# The newest package whose name matches the pattern, as apt knows it.
newest_package() {
  apt-cache search --names-only "$1" | awk '{print $1}' | sort -V | tail -n 1
}

# The .deb of a package in the cache, fetched when none is there yet.
# `apt-get download` runs as root here; the _apt sandbox user cannot write
# into a root-owned cache, which apt reports as a warning only.
fetch_deb() {
  local name=$1 deb
  deb=$(ls -1 "${name}"_*.deb 2>/dev/null | sort -V | tail -n 1 || true)
  if [ -z "$deb" ]; then
    echo "e2e setup: downloading $name" >&2
    apt-get download -q "$name" >&2 || fail "apt-get download $name failed"
    deb=$(ls -1 "${name}"_*.deb 2>/dev/null | sort -V | tail -n 1 || true)
    [ -n "$deb" ] || fail "no .deb for $name after download"
  fi
  echo "$deb"
}

# A cached .deb whose name matches the pattern, else the newest from apt.
choose_kernel() {
  local pattern=$1 deb
  deb=$(ls -1 | grep -E "$pattern" | sort -V | tail -n 1 || true)
  if [ -n "$deb" ]; then
    echo "${deb%%_*}"
    return
  fi
  newest_package "^${pattern%%_*}\$"
}

unpack() {
  local deb=$1 dir=$2
  if [ ! -e "$dir/.unpacked" ]; then
    rm -rf "$dir"
    mkdir -p "$dir"
    dpkg-deb -x "$deb" "$dir" || fail "dpkg-deb -x $deb failed"
    touch "$dir/.unpacked"
  fi
}

# Writes the ELF image inside a bzImage, found as the kernel's own
# scripts/extract-vmlinux finds it: look for each compression format's magic
# and keep the first decompression that yields an ELF file.
extract_vmlinux() {
  local image=$1 out=$2 tmp="$2.tmp" magic tool pos
  for pair in '\x1f\x8b\x08:gunzip' '\xfd7zXZ\x00:unxz' '\x28\xb5\x2f\xfd:unzstd' \
              '\x5d\x00\x00\x00:unlzma' '\x02\x21\x4c\x18:unlz4' 'BZh:bunzip2'; do
    magic=${pair%%:*}
    tool=${pair##*:}
    command -v "$tool" >/dev/null 2>&1 || continue
    for pos in $(LC_ALL=C grep -aboP "$magic" "$image" 2>/dev/null | cut -d: -f1 | head -n 4); do
      tail -c +$((pos + 1)) "$image" | "$tool" -c > "$tmp" 2>/dev/null || true
      if [ "$(head -c 4 "$tmp" | od -An -tx1 | tr -d ' \n')" = 7f454c46 ]; then
        mv "$tmp" "$out"
        return 0
      fi
    done
  done
  rm -f "$tmp"
  return 1
}

# busybox for the guest's userland: unpacked, not installed.
busybox_deb=$(fetch_deb busybox-static)
unpack "$busybox_deb" busybox
[ -x busybox/bin/busybox ] || fail "busybox-static has no bin/busybox"

# The two kernels.
if [ -n "${CORVANE_E2E_KERNELS:-}" ]; then
  read -r -a kernels <<<"$CORVANE_E2E_KERNELS"
else
  kernels=("$(choose_kernel 'linux-image-6\.1\.0-[0-9]+-amd64_')"
           "$(choose_kernel 'linux-image-6\.12\.[0-9]+\+deb12-amd64_')")
fi
: > kernels.list.tmp
for k in "${kernels[@]}"; do
  [ -n "$k" ] || fail "apt knows no suitable kernel package (run apt-get update?)"
  deb=$(fetch_deb "$k")
  dir="kernels/$k"
  unpack "$deb" "$dir"
  image=$(ls -1 "$dir"/boot/vmlinuz-* 2>/dev/null | head -n 1)
  [ -n "$image" ] || fail "$deb holds no boot/vmlinuz"
  if [ ! -s "$dir/vmlinux" ]; then
    extract_vmlinux "$image" "$dir/vmlinux" || fail "no ELF image found inside $image"
  fi
  release=$(basename "$(ls -d "$dir"/lib/modules/*/ | head -n 1)")
  echo "$k $cache/$dir $release" >> kernels.list.tmp
done
mv kernels.list.tmp kernels.list
echo "e2e setup: kernels ready in $cache:"
sed 's/^/  /' kernels.list
