#!/usr/bin/env python3
"""The program against the tools a user would run instead, on the same drives.

    python3 tests/e2e/bench.py [--binary build/test/corvane] [--rounds 10] [--sizes 1,8,24]

For each size it boots the end-to-end guest with that many SATA disks and one
NVMe controller and runs, in the same boot, interleaved over the rounds (the
two sides of a pair alternate which goes first):

    -drive_list                 against  smartctl --scan-open
    -drive_list                 against  smartctl -i of every device smartctl --scan names
    -drive_index 0 -smart       against  smartctl -A /dev/sda
    -drive_index 0 -identify    against  hdparm -I /dev/sda
    -help                       against  smartctl -V

and prints the minimum, median and maximum of each pair's ratio (program time
over peer time), then the per-drive cost of -drive_list from a straight-line
fit over the sizes: as a share of the program's own fixed cost, against each
peer's per-drive cost, and how straight the line is. Only ratios: the machines
are shared and noisy, absolute times mean nothing here.

The peers come from Debian packages unpacked into the e2e cache
(tests/e2e/fetch-peers.sh) and live only inside the guest. Not part of
scripts/test.sh.
"""

import argparse
import os
import shutil
import statistics
import subprocess
import sys
import time

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(os.path.dirname(HERE))
sys.path.insert(0, HERE)

from harness import image, vm  # noqa: E402
from run import DEFAULT_CACHE, read_kernels  # noqa: E402

PAIRS = [
    ("drive_list/scan-open", ["corvane", "-drive_list"], ["smartctl", "--scan-open"]),
    ("drive_list/-i loop", ["corvane", "-drive_list"],
     ["sh", "-c", "for d in $(smartctl --scan | cut -d' ' -f1); do smartctl -i $d; done"]),
    ("smart/smartctl -A", ["corvane", "-drive_index", "0", "-smart"], ["smartctl", "-A", "/dev/sda"]),
    ("identify/hdparm -I", ["corvane", "-drive_index", "0", "-identify"], ["hdparm", "-I", "/dev/sda"]),
    ("help/smartctl -V", ["corvane", "-help"], ["smartctl", "-V"]),
]


def rig_of(sata):
    disks = [{"name": f"sata{i}", "model": f"BENCH SSD {i:02d}", "serial": f"BENCH{i:015d}",
              "firmware": "B001", "size_mib": 64} for i in range(sata)]
    return {"ahci": [disks[i:i + 6] for i in range(0, sata, 6)],
            "nvme": [{"name": "nvme0", "serial": "BENCHNVME000000001", "namespaces": [{"size_mib": 64}]}],
            "scsi_debug": ""}


def quote(word):
    return "'" + word.replace("'", "'\\''") + "'"


def guest_script(rounds):
    """The guest's timing loop: one line "ROUND PAIR SIDE NS STATUS" per run,
    after one unmeasured warm-up run of every command."""
    lines = []
    for program, peer in ((p[1], p[2]) for p in PAIRS):
        lines.append("bench-timer " + " ".join(quote(w) for w in program) + " > /dev/null")
        lines.append("bench-timer " + " ".join(quote(w) for w in peer) + " > /dev/null")
    for r in range(rounds):
        for i, (_, program, peer) in enumerate(PAIRS):
            sides = [("program", program), ("peer", peer)]
            if (r + i) % 2:
                sides.reverse()
            for side, words in sides:
                lines.append(f"printf '%s %s %s ' {r} {i} {side}; bench-timer "
                             + " ".join(quote(w) for w in words))
    return "\n".join(lines) + "\n"


def peer_files(root):
    """(guest path, host file) of the peers and every library their packages put
    under the unpacked root."""
    files = [("/usr/sbin/smartctl", os.path.join(root, "usr/sbin/smartctl")),
             ("/sbin/hdparm", os.path.join(root, "sbin/hdparm"))]
    for libdir in ("lib/x86_64-linux-gnu", "usr/lib/x86_64-linux-gnu", "lib64"):
        base = os.path.join(root, libdir)
        if not os.path.isdir(base):
            continue
        for name in sorted(os.listdir(base)):
            path = os.path.join(base, name)
            if ".so" in name and os.path.isfile(path):
                files.append(("/" + libdir + "/" + name, os.path.realpath(path)))
    return files


def build_job(path, rig, rounds, timer, peers_root):
    cpio = image.Cpio(path)
    sata = sum(len(c) for c in rig["ahci"])
    cpio.data("/e2e/job.conf", f"E2E_SATA={sata}\nE2E_NVME_NAMESPACES=1\nE2E_SCSI_DEBUG=''\nE2E_DSENSE=default\n".encode())
    cpio.data("/e2e/bench.sh", guest_script(rounds).encode(), 0o755)
    cpio.data("/e2e/job.sh", b"step bench 7200 '' sh /e2e/bench.sh\n")
    drives = [f"{d['name']} {d['serial']}" for c in rig["ahci"] for d in c] + ["nvme0 BENCHNVME000000001"]
    cpio.data("/e2e/drives.conf", ("\n".join(drives) + "\n").encode())
    cpio.file_from("/usr/bin/bench-timer", timer, 0o755)
    for guest, host in peer_files(peers_root):
        cpio.file_from(guest, host, 0o755)
    cpio.close()


def build_timer(out):
    source = os.path.join(HERE, "bench", "bench-timer.c")
    cc = shutil.which("gcc") or shutil.which("cc")
    subprocess.run([cc, "-static", "-O2", "-Wall", "-Werror", "-o", out, source], check=True)
    return out


def fit(points):
    """Least-squares line through (x, y): intercept, slope."""
    xs = [p[0] for p in points]
    ys = [p[1] for p in points]
    mx, my = statistics.fmean(xs), statistics.fmean(ys)
    sxx = sum((x - mx) ** 2 for x in xs)
    slope = sum((x - mx) * (y - my) for x, y in points) / sxx if sxx else 0.0
    return my - slope * mx, slope


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--binary", default=os.path.join(ROOT, "build", "test", "corvane"))
    parser.add_argument("--cache", default=DEFAULT_CACHE)
    parser.add_argument("--work", default=os.path.join(ROOT, "build", "bench"))
    parser.add_argument("--kernel", default="6.1", help="kernel release prefix (default 6.1)")
    parser.add_argument("--rounds", type=int, default=10)
    parser.add_argument("--sizes", default="1,8,24", help="SATA disks per boot, comma separated")
    parser.add_argument("--jobs", type=int, default=1, help="boots at a time (default 1: quieter)")
    args = parser.parse_args()
    sizes = [int(s) for s in args.sizes.split(",")]

    qemu = shutil.which("qemu-system-x86_64")
    if not qemu or not os.path.exists(args.binary):
        print("bench: needs qemu-system-x86_64 and a built program")
        return 1
    peers_root = subprocess.run([os.path.join(HERE, "fetch-peers.sh")], check=True, capture_output=True,
                                text=True, env=dict(os.environ, CORVANE_E2E_CACHE=args.cache)).stdout.strip()
    kernel = read_kernels(args.cache, [args.kernel])[0]
    os.makedirs(args.work, exist_ok=True)
    helper = image.build_helper(os.path.join(args.work, "e2e-helper"))
    timer = build_timer(os.path.join(args.work, "bench-timer"))
    modules_dir = os.path.join(args.work, "modules", kernel["release"])
    shutil.rmtree(modules_dir, ignore_errors=True)
    order = image.prepare_modules(kernel["dir"], modules_dir)
    base = os.path.join(args.work, f"base-{kernel['release']}.cpio")
    image.build_base_image(base, busybox=os.path.join(args.cache, "busybox", "bin", "busybox"),
                           modules_dir=modules_dir, module_order=order, program=args.binary, helper=helper)

    def run(size):
        rig = rig_of(size)
        boot = vm.Boot(f"bench-{size}", rig, kernel, "default", [], os.path.join(args.work, f"boot-{size}"))
        shutil.rmtree(boot.workdir, ignore_errors=True)
        os.makedirs(boot.workdir)
        job = os.path.join(boot.workdir, "job.cpio")
        build_job(job, rig, args.rounds, timer, peers_root)
        vm.run_boot(boot, qemu=qemu, base_image=base, job_image=job, timeout=7200)
        return size, boot

    started = time.monotonic()
    import concurrent.futures
    with concurrent.futures.ThreadPoolExecutor(max_workers=max(1, args.jobs)) as pool:
        boots = dict(pool.map(run, sizes))

    print(f"bench: kernel {kernel['release']}, {args.rounds} rounds, ratio = program time / peer time")
    medians = {}  # (size, pair, side) -> median seconds, for the fit only
    failed = False
    for size in sizes:
        boot = boots[size]
        text = boot.records.get("bench", {}).get("stdout", "")
        samples = {}
        for line in text.splitlines():
            parts = line.split()
            if len(parts) != 5:
                continue
            r, i, side, ns, status = int(parts[0]), int(parts[1]), parts[2], int(parts[3]), int(parts[4])
            samples.setdefault((i, r), {})[side] = (ns, status)
        if boot.error or not samples:
            print(f"{size:3d} SATA + NVMe: no results ({boot.error or 'nothing measured'}); see {boot.workdir}")
            failed = True
            continue
        print(f"{size:3d} SATA + NVMe:")
        for i, (label, program, peer) in enumerate(PAIRS):
            ratios, statuses = [], set()
            for r in range(args.rounds):
                pair = samples.get((i, r), {})
                if "program" in pair and "peer" in pair:
                    ratios.append(pair["program"][0] / pair["peer"][0])
                    statuses.add((pair["program"][1], pair["peer"][1]))
            if not ratios:
                print(f"    {label:22s} no samples")
                failed = True
                continue
            for side in ("program", "peer"):
                times = [samples[(i, r)][side][0] for r in range(args.rounds) if side in samples.get((i, r), {})]
                medians[(size, i, side)] = statistics.median(times)
            note = "" if statuses == {(0, 0)} else f"  (exit statuses program/peer: {sorted(statuses)})"
            print(f"    {label:22s} min {min(ratios):6.2f}  median {statistics.median(ratios):6.2f}  "
                  f"max {max(ratios):6.2f}{note}")

    if len([s for s in sizes if (s, 0, "program") in medians]) >= 2:
        print("per-drive cost of -drive_list (straight line over the sizes' medians):")
        for i in (0, 1):
            label = PAIRS[i][0]
            fitted = {}
            for side in ("program", "peer"):
                points = [(s, medians[(s, i, side)]) for s in sizes if (s, i, side) in medians]
                fitted[side] = fit(points)
            a, b = fitted["program"]
            pa, pb = fitted["peer"]
            print(f"    {label:22s} program per drive / program fixed cost {b / a:6.3f}; "
                  f"program per drive / peer per drive {b / pb if pb else float('inf'):6.2f}")
        points = sorted((s, medians[(s, 0, "program")]) for s in sizes if (s, 0, "program") in medians)
        if len(points) >= 3:
            slopes = [(points[k + 1][1] - points[k][1]) / (points[k + 1][0] - points[k][0])
                      for k in range(len(points) - 1)]
            if slopes[0] > 0:
                print(f"    linearity: per-drive cost {points[-2][0]}->{points[-1][0]} over "
                      f"{points[0][0]}->{points[1][0]}: {slopes[-1] / slopes[0]:.2f} (1 = a straight line)")
    print(f"bench: wall time {time.monotonic() - started:.0f} s")
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
