#!/usr/bin/env python3
"""End-to-end suite: runs the built program inside QEMU virtual machines with
real Debian kernels and emulated SATA (AHCI), NVMe and SCSI drives.

Scenarios are the TOML files in scenarios/; the machines they boot are in
rigs.toml. Every scenario runs on every prepared kernel with D_SENSE at its
default, and also with D_SENSE on where the scenario asks for it. Scenarios
of one rig, kernel and D_SENSE setting share boots, several per boot, and the
boots run in parallel.

Run tests/e2e/setup.sh first (scripts/test.sh does). A machine that cannot
run the suite makes it fail, never pass.
"""

import argparse
import concurrent.futures
import os
import re
import shlex
import shutil
import sys
import time

try:
    import tomllib
except ImportError:  # Python before 3.11
    print("e2e: FAIL: this machine cannot run the end-to-end suite: it needs Python 3.11 or newer (tomllib)")
    sys.exit(1)

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)

from harness import cases, checks, image, vm  # noqa: E402

ROOT = os.path.dirname(os.path.dirname(HERE))
DEFAULT_CACHE = os.environ.get("CORVANE_E2E_CACHE", "/var/cache/corvane-e2e")


class CannotRun(Exception):
    pass


# ---- scenarios ----------------------------------------------------------------

STEP_KEYS = {"id", "args", "command", "stdin", "timeout", "status", "status_line", "stdout_contains",
             "stdout_not_contains", "stderr_empty", "check", "note"}
SCENARIO_KEYS = {"title", "rig", "dsense", "pending", "step"}


def load_rigs(path):
    with open(path, "rb") as f:
        data = tomllib.load(f)
    rigs = {}
    for name, rig in data.get("rig", {}).items():
        rigs[name] = {
            "name": name,
            "ahci": [c["disks"] for c in rig.get("ahci", [])],
            "nvme": rig.get("nvme", []),
            "scsi_debug": rig.get("scsi_debug", ""),
        }
        for c in rigs[name]["ahci"]:
            if len(c) > 6:
                raise ValueError(f"rig {name}: an AHCI controller has six ports")
    return rigs


def load_scenarios(directory, rigs):
    scenarios = []
    for file in sorted(os.listdir(directory)):
        if not file.endswith(".toml"):
            continue
        key = file[:-5]
        with open(os.path.join(directory, file), "rb") as f:
            data = tomllib.load(f)
        where = f"scenario {file}"
        unknown = set(data) - SCENARIO_KEYS
        if unknown:
            raise ValueError(f"{where}: unknown keys {sorted(unknown)}")
        if data.get("rig") not in rigs:
            raise ValueError(f"{where}: unknown rig {data.get('rig')!r}")
        for s in data.get("dsense", ["default"]):
            if s not in ("default", "on"):
                raise ValueError(f"{where}: dsense values are \"default\" and \"on\"")
        try:
            steps = cases.expand_steps(data.get("step", []))
        except cases.CaseError as e:
            raise ValueError(f"{where}, {e}") from None
        if not steps:
            raise ValueError(f"{where}: no steps")
        ids = set()
        for n, step in enumerate(steps, start=1):
            unknown = set(step) - STEP_KEYS
            if unknown:
                raise ValueError(f"{where}, step {n}: unknown keys {sorted(unknown)}")
            if ("args" in step) == ("command" in step):
                raise ValueError(f"{where}, step {n}: give either args (the program's) or command")
            # The exit status is the program's answer; a step that does not say
            # which it wants passes a run that failed.
            if "args" in step and "status" not in step:
                raise ValueError(f"{where}, step {n}: a program step states its exit status")
            if "status" in step and (not isinstance(step["status"], int) or isinstance(step["status"], bool)):
                raise ValueError(f"{where}, step {n}: status {step['status']!r} is not a number")
            if "id" in step:
                if step["id"] in ids:
                    raise ValueError(f"{where}, step {n}: a second step with id {step['id']!r}")
                ids.add(step["id"])
            for c in step.get("check", []):
                if c.get("name") not in checks.CHECKS:
                    raise ValueError(f"{where}, step {n}: unknown check {c.get('name')!r}")
        scenarios.append({"key": key, "title": data.get("title", key), "rig": data["rig"],
                          "dsense": data.get("dsense", ["default"]), "pending": data.get("pending"),
                          "steps": steps})
    return scenarios


def guest_word(word, rig):
    """A step word for the guest's shell: drive paths and indexes are known
    only in the guest (variables set by /init); model, serial and firmware
    texts of SATA disks and NVMe controllers come from the rig."""
    host_known = {}
    for c in rig["ahci"]:
        for d in c:
            host_known[d["name"]] = d
    for c in rig["nvme"]:
        for n in range(1, len(c["namespaces"]) + 1):
            host_known[f"{c['name']}n{n}"] = {"serial": c["serial"]}
    out = []
    pos = 0
    for m in checks.TEMPLATE.finditer(word):
        out.append(shell_dq(word[pos:m.start()]))
        name, attribute = m.group(1), m.group(2)
        if (name, attribute) == ("drives", "count"):
            out.append("${E2E_drives_count}")
        elif attribute in ("path", "index", "block") or (attribute == "serial" and name.startswith("scsi")):
            # The scsi_debug disks' serials are what their INQUIRY data says in this boot.
            out.append("${E2E_%s_%s}" % (name, attribute))
        elif name in host_known and attribute in host_known[name]:
            out.append(shell_dq(str(host_known[name][attribute])))
        else:
            raise ValueError(f"{{{name}.{attribute}}} cannot be used in a command")
        pos = m.end()
    out.append(shell_dq(word[pos:]))
    return '"' + "".join(out) + '"'


def shell_dq(text):
    return re.sub(r'([\\"$`])', r"\\\1", text)


# ---- planning -----------------------------------------------------------------

class Run:
    """One scenario on one kernel with one D_SENSE setting."""

    def __init__(self, scenario, kernel, dsense):
        self.scenario = scenario
        self.kernel = kernel
        self.dsense = dsense
        self.boot = None
        self.step_ids = []
        self.failures = []

    @property
    def label(self):
        return f"{self.scenario['key']} [{self.kernel['release']}, D_SENSE {self.dsense}]"


def pack(group, per_boot, steps_per_boot):
    """Splits the runs of one rig, kernel and D_SENSE setting into boots: at
    most per_boot scenarios and, unless one scenario alone has more, at most
    steps_per_boot steps in a boot, so that the boots take similar times."""
    chunks = []
    for run in group:
        steps = len(run.scenario["steps"])
        if chunks and len(chunks[-1]) < per_boot and \
                sum(len(r.scenario["steps"]) for r in chunks[-1]) + steps <= steps_per_boot:
            chunks[-1].append(run)
        else:
            chunks.append([run])
    return chunks


def plan(scenarios, kernels, rigs, workdir, per_boot, steps_per_boot):
    runs, boots = [], []
    groups = {}
    for s in scenarios:
        for k in kernels:
            for d in s["dsense"]:
                run = Run(s, k, d)
                runs.append(run)
                groups.setdefault((s["rig"], k["release"], d), []).append(run)
    for (rig, release, dsense), group in groups.items():
        for number, chunk in enumerate(pack(group, per_boot, steps_per_boot), start=1):
            name = f"{rig}-{release}-{dsense}-{number}"
            boot = vm.Boot(name, rigs[rig], chunk[0].kernel, dsense, [r.scenario for r in chunk],
                           os.path.join(workdir, "boots", name))
            for run in chunk:
                run.boot = boot
                for n, step in enumerate(run.scenario["steps"], start=1):
                    step_id = f"{run.scenario['key']}.{n}"
                    words = step["args"] if "args" in step else step["command"]
                    command = (["corvane"] if "args" in step else []) + [guest_word(w, rigs[rig]) for w in words]
                    boot.steps.append((step_id, run.scenario, n, {**step, "command": command}))
                    run.step_ids.append(step_id)
            boots.append(boot)
    return runs, boots


def write_job(boot, job_image, step_timeout):
    conf = vm.job_conf(boot)
    lines = []
    for step_id, _, _, step in boot.steps:
        stdin = step.get("stdin", "")
        lines.append(" ".join(["step", step_id, str(step.get("timeout", step_timeout)), shlex.quote(stdin)] +
                              step["command"]))
    script = "\n".join(lines) + "\n"
    drives = []
    for c in boot.rig["ahci"]:
        drives += [f"{d['name']} {d['serial']}" for d in c]
    drives += [f"{c['name']} {c['serial']}" for c in boot.rig["nvme"]]
    image.build_job_image(job_image, conf, script, "\n".join(drives) + "\n")


# ---- evaluation ---------------------------------------------------------------

class StepResult:
    def __init__(self, record):
        self.status = record.get("status")
        self.stdout = record.get("stdout", "")
        self.stderr = record.get("stderr", "")
        self.files = record.get("files", {})


class Context:
    def __init__(self, facts, dsense, results, names):
        self.facts = facts
        self.dsense = dsense
        self._results = results
        self._names = names

    def step(self, name):
        return self._results[self._names[name]]


def describe_step(n, step, facts):
    words = []
    for word in step.get("args", step.get("command")):
        try:
            words.append(checks.expand(word, facts))
        except KeyError:
            words.append(word)
    return f"step {n} ({' '.join(shlex.quote(w) for w in words)})"


def evaluate(run):
    boot = run.boot
    facts = checks.Facts(boot.setup.get("facts", ""), boot.rig)
    if boot.dsense == "on":
        for line in boot.setup.get("dsense", "").splitlines():
            if not line.endswith(" ok"):
                run.failures.append("setting D_SENSE failed: " + line)
        if not boot.setup.get("dsense", "").strip():
            run.failures.append("D_SENSE was to be set, but the guest set it on no drive")
    run.failures += ["guest facts: " + p for p in facts.problems]
    results, names = {}, {}
    for n, (step_id, step) in enumerate(zip(run.step_ids, run.scenario["steps"]), start=1):
        record = boot.records.get(step_id)
        where = describe_step(n, step, facts)
        if record is None or "status" not in record:
            run.failures.append(f"{where}: no result came back from the guest")
            break
        result = StepResult(record)
        results[step_id] = result
        if "id" in step:
            names[step["id"]] = step_id
        ctx = Context(facts, boot.dsense, results, names)
        problems = []
        try:
            want = step.get("status")
            if want is not None and result.status != want:
                problems.append(f"exit status {result.status}, want {want}")
            is_program = "args" in step
            if step.get("status_line", is_program and want in checks.STATUS_TEXTS):
                text = checks.STATUS_TEXTS[want]
                if not checks.squash(result.stdout).endswith(checks.squash(text)):
                    problems.append(f"the output does not end with the status line {text!r}")
            if step.get("stderr_empty", is_program) and result.stderr.strip():
                problems.append(f"standard error is not empty: {result.stderr.strip()[:300]!r}")
            for text in step.get("stdout_contains", []):
                text = checks.expand(text, facts)
                if text not in result.stdout:
                    problems.append(f"the output lacks {text!r}")
            for text in step.get("stdout_not_contains", []):
                text = checks.expand(text, facts)
                if text in result.stdout:
                    problems.append(f"the output holds {text!r}")
            for c in step.get("check", []):
                params = {k: v for k, v in c.items() if k != "name"}
                problems += [f"{c['name']}: {p}" for p in checks.CHECKS[c["name"]](ctx, result, params)]
        except KeyError as e:
            problems.append(f"unknown drive or step {e}")
        if problems:
            run.failures += [f"{where}: {p}" for p in problems]
            excerpt = result.stdout.strip()[-1500:]
            if excerpt:
                run.failures.append("  output (end):\n" + "\n".join("    " + l for l in excerpt.splitlines()))
            if result.stderr.strip():
                run.failures.append("  standard error:\n" + "\n".join(
                    "    " + l for l in result.stderr.strip()[-800:].splitlines()))


def print_findings(findings):
    for f in findings:
        for line in f.splitlines():
            print("        " + line)


# ---- main -------------------------------------------------------------------------

def read_kernels(cache, only):
    listing = os.path.join(cache, "kernels.list")
    if not os.path.exists(listing):
        raise CannotRun(f"no kernels prepared ({listing} is missing; run tests/e2e/setup.sh)")
    kernels = []
    with open(listing) as f:
        for line in f:
            if not line.strip():
                continue
            package, directory, release = line.split()
            vmlinux = os.path.join(directory, "vmlinux")
            if not os.path.exists(vmlinux):
                raise CannotRun(f"{vmlinux} is missing; run tests/e2e/setup.sh")
            if only and not any(release.startswith(o) and not release[len(o):len(o) + 1].isdigit()
                                for o in only):
                continue
            kernels.append({"package": package, "dir": directory, "release": release, "vmlinux": vmlinux})
    if not kernels:
        raise CannotRun("no kernel selected")
    return kernels


def usable_cores():
    """The cores this process may run on (so "taskset -c 0,1" counts two): each guest
    keeps one busy, and more guests than cores only slow every boot down."""
    try:
        return max(1, len(os.sched_getaffinity(0)))
    except (AttributeError, OSError):
        return os.cpu_count() or 2


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--binary", default=os.path.join(ROOT, "build", "test", "corvane"),
                        help="the program to test (default: build/test/corvane)")
    parser.add_argument("--cache", default=DEFAULT_CACHE, help="where setup.sh put the kernels and busybox")
    parser.add_argument("--work", default=os.path.join(ROOT, "build", "e2e"), help="working directory")
    parser.add_argument("--jobs", type=int, default=int(os.environ.get("CORVANE_E2E_JOBS", usable_cores())),
                        help="virtual machines at a time (default: the cores this process may use)")
    parser.add_argument("--per-boot", type=int, default=4, help="scenarios per boot at most")
    parser.add_argument("--steps-per-boot", type=int, default=8,
                        help="steps per boot at most, unless one scenario has more")
    parser.add_argument("--kernel", action="append",
                        help="run only on kernels whose release starts with this version (6.1, 6.12)")
    parser.add_argument("--pending", action="store_true",
                        help="also run the pending scenarios (their results do not count)")
    parser.add_argument("--keep", action="store_true", help="keep every boot's directory")
    parser.add_argument("--verbose", action="store_true", help="also show the findings of pending scenarios")
    parser.add_argument("--step-timeout", type=int, default=60, help="seconds per step in the guest")
    parser.add_argument("--busybox-tools", action="store_true",
                        help="give the guest busybox's ls and grep instead of GNU's")
    parser.add_argument("scenario", nargs="*", help="run only these scenarios (file names without .toml)")
    args = parser.parse_args()

    started = time.monotonic()
    try:
        rigs = load_rigs(os.path.join(HERE, "rigs.toml"))
        scenarios = load_scenarios(os.path.join(HERE, "scenarios"), rigs)
    except (ValueError, tomllib.TOMLDecodeError) as e:
        print(f"e2e: FAIL: bad scenario or rig: {e}")
        return 1
    if args.scenario:
        unknown = set(args.scenario) - {s["key"] for s in scenarios}
        if unknown:
            print(f"e2e: FAIL: no such scenario: {', '.join(sorted(unknown))}")
            return 1
        scenarios = [s for s in scenarios if s["key"] in args.scenario]

    pending = [s for s in scenarios if s["pending"]]
    active = [s for s in scenarios if not s["pending"] or args.pending]

    try:
        qemu = shutil.which("qemu-system-x86_64")
        if not qemu:
            raise CannotRun("qemu-system-x86_64 is not installed")
        if not os.path.exists(args.binary):
            raise CannotRun(f"the program {args.binary} has not been built")
        busybox = os.path.join(args.cache, "busybox", "bin", "busybox")
        if not os.path.exists(busybox):
            raise CannotRun(f"{busybox} is missing; run tests/e2e/setup.sh")
        kernels = read_kernels(args.cache, args.kernel)
        os.makedirs(args.work, exist_ok=True)
        helper = image.build_helper(os.path.join(args.work, "e2e-helper"))
        bases = {}
        for k in kernels:
            modules_dir = os.path.join(args.work, "modules", k["release"])
            shutil.rmtree(modules_dir, ignore_errors=True)
            order = image.prepare_modules(k["dir"], modules_dir)
            tools = "-busybox" if args.busybox_tools else ""
            base = os.path.join(args.work, f"base-{k['release']}{tools}.cpio")
            image.build_base_image(base, busybox=busybox, modules_dir=modules_dir, module_order=order,
                                   program=args.binary, helper=helper, gnu_tools=not args.busybox_tools)
            bases[k["release"]] = base
    except (CannotRun, image.ImageError, OSError) as e:
        print(f"e2e: FAIL: this machine cannot run the end-to-end suite: {e}")
        return 1

    runs, boots = plan(active, kernels, rigs, args.work, max(1, args.per_boot),
                        max(1, args.steps_per_boot))
    shutil.rmtree(os.path.join(args.work, "boots"), ignore_errors=True)
    print(f"e2e: {len(active)} scenarios on {len(kernels)} kernels "
          f"({', '.join(k['release'] for k in kernels)}): {len(runs)} runs in {len(boots)} boots, "
          f"{min(args.jobs, len(boots))} at a time", flush=True)

    def execute(boot):
        os.makedirs(boot.workdir, exist_ok=True)
        job = os.path.join(boot.workdir, "job.cpio")
        write_job(boot, job, args.step_timeout)
        timeout = 90 + 25 * len(boot.steps)
        vm.run_boot(boot, qemu=qemu, base_image=bases[boot.kernel["release"]], job_image=job, timeout=timeout)
        return boot

    with concurrent.futures.ThreadPoolExecutor(max_workers=max(1, args.jobs)) as pool:
        # The longest boots first (a run of the program scans every drive of its
        # rig), so that none of them starts last.
        def cost(boot):
            drives = sum(len(c) for c in boot.rig["ahci"]) + sum(len(c["namespaces"]) for c in boot.rig["nvme"])
            return 20 + len(boot.steps) * (1 + drives)
        for boot in pool.map(execute, sorted(boots, key=cost, reverse=True)):
            pass

    counts = {"passed": 0, "failed": 0}
    for run in runs:
        evaluate(run)
        if run.boot.error:
            run.failures.insert(0, f"boot {run.boot.name}: {run.boot.error}")
        is_pending = bool(run.scenario["pending"])
        if run.failures:
            if is_pending:
                print(f"PENDING {run.label}: runs, not yet passing ({len(run.failures)} findings)")
                if args.verbose:
                    print_findings(run.failures)
                continue
            counts["failed"] += 1
            print(f"FAIL    {run.label}: {run.scenario['title']}")
            print_findings(run.failures)
            if run.boot.error:
                tail = vm.console_tail(run.boot)
                if tail:
                    print("        console (end):\n" + "\n".join("          " + l for l in tail.splitlines()))
        elif is_pending:
            print(f"PENDING {run.label}: passes now; remove its pending mark")
        else:
            counts["passed"] += 1
            print(f"PASS    {run.label}")
    for s in pending:
        if not args.pending:
            print(f"PENDING {s['key']}: {s['pending']}")

    for boot in boots:
        failed = any(r.failures and not r.scenario["pending"] for r in runs if r.boot is boot)
        if not args.keep:
            if failed:
                for f in os.listdir(boot.workdir):
                    if f.endswith(".img") or f.endswith(".cpio"):
                        os.remove(os.path.join(boot.workdir, f))
            else:
                shutil.rmtree(boot.workdir, ignore_errors=True)
    slowest = max(boots, key=lambda b: b.seconds) if boots else None
    print(f"e2e: boots took {sum(b.seconds for b in boots):.0f} s in all, the slowest "
          f"{slowest.seconds:.0f} s ({slowest.name}); wall time {time.monotonic() - started:.0f} s"
          if slowest else "e2e: no boots")
    print(f"e2e: {counts['passed']} passed, {counts['failed']} failed, {len(pending)} pending")
    if counts["passed"] == 0 and counts["failed"] == 0:
        print("e2e: FAIL: nothing ran")
        return 1
    if counts["failed"]:
        print(f"e2e: logs of the failed boots are in {os.path.join(args.work, 'boots')}")
    return 1 if counts["failed"] else 0


if __name__ == "__main__":
    sys.exit(main())
