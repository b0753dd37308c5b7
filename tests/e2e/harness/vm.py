"""One boot of the guest under QEMU: drives, command line, and the records
that come back over the extra serial ports."""

import os
import re
import shlex
import signal
import subprocess
import time

from harness import checks

MIB = 1024 * 1024


class Boot:
    """A boot of one rig on one kernel with one D_SENSE setting, running the
    steps of one or more scenarios."""

    def __init__(self, name, rig, kernel, dsense, scenarios, workdir):
        self.name = name
        self.rig = rig
        self.kernel = kernel
        self.dsense = dsense
        self.scenarios = scenarios
        self.workdir = workdir
        self.steps = []          # (step id, scenario, step index, step)
        self.records = {}        # step id -> {"stdout", "stderr", "status", "files"}
        self.setup = {}          # setup records: "facts", "dsense"
        self.done = False
        self.error = None
        self.seconds = 0.0
        self.timeout = 0


def qemu_drive_args(rig, workdir):
    """QEMU arguments for the rig's drives, creating their sparse images."""
    args = []
    for c, controller in enumerate(rig["ahci"]):
        args += ["-device", f"ahci,id=ahci{c}"]
        for port, disk in enumerate(controller):
            image = os.path.join(workdir, f"{disk['name']}.img")
            with open(image, "wb") as f:
                f.truncate(disk["size_mib"] * MIB)
            drive = f"d_{disk['name']}"
            args += ["-drive", f"if=none,id={drive},file={image},format=raw,cache=unsafe"]
            props = [f"drive={drive}", f"bus=ahci{c}.{port}", f"model={disk['model']}",
                     f"serial={disk['serial']}", f"ver={disk['firmware']}", "rotation_rate=1"]
            args += ["-device", "ide-hd," + ",".join(p.replace(",", ",,") for p in props)]
    for c, controller in enumerate(rig["nvme"]):
        args += ["-device", f"nvme,id=nvme{c},serial={controller['serial']}"]
        for n, ns in enumerate(controller["namespaces"], start=1):
            image = os.path.join(workdir, f"{controller['name']}n{n}.img")
            with open(image, "wb") as f:
                f.truncate(ns["size_mib"] * MIB)
            drive = f"d_{controller['name']}n{n}"
            args += ["-drive", f"if=none,id={drive},file={image},format=raw,cache=unsafe",
                     "-device", f"nvme-ns,drive={drive},bus=nvme{c},nsid={n}"]
    return args


def job_conf(boot):
    """The settings /init reads before it runs the steps."""
    rig = boot.rig
    sata = sum(len(c) for c in rig["ahci"])
    namespaces = sum(len(c["namespaces"]) for c in rig["nvme"])
    return "\n".join([
        f"E2E_SATA={sata}",
        f"E2E_NVME_NAMESPACES={namespaces}",
        f"E2E_SCSI_DEBUG={shlex.quote(rig.get('scsi_debug', ''))}",
        f"E2E_SCSI_DEBUG_DISKS={checks.scsi_debug_disks(rig)}",
        f"E2E_DSENSE={boot.dsense}",
        "",
    ])


RECORD = re.compile(rb"@@E2E (\S+) (\S+) (\S+) (\d+)@@\n")


def parse_records(data):
    """Records of one serial port file: (step, kind, name, bytes)."""
    out = []
    pos = 0
    while True:
        m = RECORD.search(data, pos)
        if not m:
            break
        length = int(m.group(4))
        start = m.end()
        body = data[start:start + length]
        if len(body) < length:
            break  # cut off: the guest stopped mid-record
        out.append((m.group(1).decode(), m.group(2).decode(), m.group(3).decode(), body))
        pos = start + length
    return out


def run_boot(boot, *, qemu, base_image, job_image, timeout, memory=1024):
    """Boots the guest and collects its records into boot.records."""
    os.makedirs(boot.workdir, exist_ok=True)
    initrd = os.path.join(boot.workdir, "initrd.cpio")
    with open(initrd, "wb") as out:
        for part in (base_image, job_image):
            with open(part, "rb") as f:
                while True:
                    chunk = f.read(1 << 20)
                    if not chunk:
                        break
                    out.write(chunk)
    ports = {n: os.path.join(boot.workdir, f"ttyS{n}.log") for n in range(4)}
    for p in ports.values():
        if os.path.exists(p):
            os.remove(p)
    args = [qemu, "-nodefaults", "-machine", "pc,accel=tcg", "-cpu", "max", "-smp", "1",
            "-m", str(memory), "-display", "none", "-no-reboot",
            "-kernel", boot.kernel["vmlinux"], "-initrd", initrd,
            "-append", "console=ttyS0 panic=-1 rdinit=/init"]
    for n in range(4):
        args += ["-chardev", f"file,id=s{n},path={ports[n]}", "-serial", f"chardev:s{n}"]
    args += qemu_drive_args(boot.rig, boot.workdir)
    with open(os.path.join(boot.workdir, "qemu.cmd"), "w") as f:
        f.write(" ".join(shlex.quote(a) for a in args) + "\n")

    started = time.monotonic()
    with open(os.path.join(boot.workdir, "qemu.log"), "wb") as log:
        proc = subprocess.Popen(args, stdout=log, stderr=subprocess.STDOUT, stdin=subprocess.DEVNULL,
                                start_new_session=True)
        try:
            rc = proc.wait(timeout=timeout)
        except subprocess.TimeoutExpired:
            os.killpg(proc.pid, signal.SIGKILL)
            proc.wait()
            rc = None
    boot.seconds = time.monotonic() - started
    boot.timeout = timeout

    def read(n):
        try:
            with open(ports[n], "rb") as f:
                return f.read()
        except FileNotFoundError:
            return b""

    for step, kind, name, body in parse_records(read(3)):
        if step == "-":
            if kind == "done":
                boot.done = True
            else:
                boot.setup[name] = body.decode(errors="replace")
            continue
        rec = boot.records.setdefault(step, {"files": {}})
        if kind == "status":
            rec["status"] = int(body.decode().strip() or "-1")
        elif kind == "file":
            rec["files"][name] = body
    for port, kind in ((1, "stdout"), (2, "stderr")):
        for step, _, _, body in parse_records(read(port)):
            boot.records.setdefault(step, {"files": {}})[kind] = body.decode(errors="replace")

    if rc is None:
        boot.error = f"the VM did not finish within {timeout} s"
    elif not boot.done:
        with open(os.path.join(boot.workdir, "qemu.log"), errors="replace") as f:
            qemu_out = f.read().strip()
        boot.error = f"the VM stopped before the job ended (QEMU exit status {rc})" + \
            (f": {qemu_out}" if qemu_out else "")


def console_tail(boot, lines=25):
    try:
        with open(os.path.join(boot.workdir, "ttyS0.log"), "rb") as f:
            text = f.read().decode(errors="replace")
    except FileNotFoundError:
        return ""
    return "\n".join(text.replace("\r", "").splitlines()[-lines:])
