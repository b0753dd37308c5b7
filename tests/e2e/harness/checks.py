"""What a step's result must show.

Every expectation here is computed from what the test set up (the rig's
model, serial and firmware texts, image sizes) or what the guest's drives
report through the helper and sysfs, never copied from the program's output.
Fixed texts (status texts, screen labels, the SCSI-path sentence) are the
program's own texts.

A check returns a list of failure messages; an empty list is a pass.
"""

import csv
import io
import re

# Status texts of the codes the scenarios meet.
STATUS_TEXTS = {
    0: "Completed successfully.",
    3: "The tool cannot communicate with the selected Quorv SSD. Consider changing to another "
       "storage driver compatible with your system and try the tool again.",
    4: "Error: Could not communicate with drive.",
    17: "Error: Security Set Password command failed. Reboot your system and try again. If error "
        "persists, consider using a DOS-based tool for Secure Erase.",
    20: "Error: Identify device command failed.",
    22: "Error: SMART read thresholds command failed.",
    23: "Error: SMART read data command failed.",
    73: "Error: Invalid arguments provided.",
    81: "Canceled.",
    87: "Error: Given drive index is invalid. Drive could not be found.",
    112: "Error: Failed to read the saved SMART data. Did you reset the SMART attributes?",
    113: "Error: Selected SSD Generation does not support Endurance Analyzer.",
    114: "Error: Failed to start Endurance Analyzer. Invalid SSD Generation. Quorv Drannow SSD "
         "must have firmware version 02M0 or newer.",
    115: "Error: Given drive serial is invalid. Drive could not be found.",
    118: "Error: This feature does not support this drive.",
    120: "Error: Failed to issue SMART execute offline immediate command.",
    122: "Error: Failed to write file.",
    203: "Error: Given drive path is invalid. Drive could not be found.",
}

SCSI_PATH_SENTENCE = "Unable to communicate with the drive. Only basic information was queried."
RULE = re.compile(r"^-{3,}$")
ROW = re.compile(r"^\| (.*?) \| (.*) \|$")


def squash(text):
    return " ".join(text.split())


# ---- facts ------------------------------------------------------------------

def scsi_debug_disks(rig):
    """How many disks the rig's scsi_debug parameters make: every host has
    num_tgts targets of max_luns logical units each (1 of each by default)."""
    words = rig.get("scsi_debug", "")
    if not words:
        return 0
    params = dict(w.split("=", 1) for w in words.split() if "=" in w)
    count = 1
    for key in ("add_host", "num_tgts", "max_luns"):
        count *= int(params.get(key, "1"))
    return count


class Drive:
    def __init__(self, name, kind, path, index):
        self.name = name
        self.kind = kind            # "sata", "nvme" or "scsi"
        self.path = path
        self.index = index
        self.model = ""
        self.serial = ""
        self.firmware = ""
        self.blocks = 0             # capacity in 512-byte blocks
        self.sectors28 = None
        self.sectors48 = None
        self.smart_enabled = None
        self.write_cache_enabled = None
        self.dipm_enabled = None
        self.series = None          # the Drive Series the rig expects, if it names one

    @property
    def maker_word(self):
        return "quorv" in self.model.lower()


class Facts:
    """What the guest reported about itself before the steps ran, and the
    rig's drives resolved to this boot's nodes and indexes."""

    def __init__(self, text, rig):
        self.lines = text.splitlines()
        self.kernel = ""
        self.sg = {}        # sg name -> {key: value}
        self.nvme = {}      # controller -> {key: value}
        self.block = {}     # block name -> {key: value}
        self.drives = []    # in index order
        self.problems = []
        resolved = []
        for line in self.lines:
            parts = line.split(" ", 3)
            if parts[0] == "kernel" and len(parts) > 1:
                self.kernel = line.split(" ", 1)[1]
            elif parts[0] == "sg" and len(parts) >= 3:
                self.sg.setdefault(parts[1], {})[parts[2]] = parts[3].strip() if len(parts) > 3 else ""
            elif parts[0] == "nvme" and len(parts) >= 3:
                self.nvme.setdefault(parts[1], {})[parts[2]] = parts[3].strip() if len(parts) > 3 else ""
            elif parts[0] == "block" and len(parts) >= 4:
                self.block.setdefault(parts[1], {})[parts[2]] = parts[3].strip()
            elif parts[0] == "drive" and len(parts) >= 4:
                resolved.append((parts[1], parts[2], int(parts[3])))
        self._build(resolved, rig)

    def _build(self, resolved, rig):
        sata = {d["name"]: d for c in rig["ahci"] for d in c}
        controllers = {c["name"]: c for c in rig["nvme"]}
        for name, path, index in resolved:
            node = path.rsplit("/", 1)[1]
            if path.startswith("/dev/sg"):
                info = self.sg.get(node, {})
                kind = "sata" if name in sata else "scsi"
                d = Drive(name, kind, path, index)
                block = info.get("block", "")
                d.blocks = int(self.block.get(block, {}).get("size", "0") or 0)
                if kind == "sata":
                    disk = sata[name]
                    d.model, d.serial, d.firmware = disk["model"], disk["serial"], disk["firmware"]
                    d.series = disk.get("series")
                    for key in ("model", "serial", "firmware"):
                        reported = info.get("identify." + key, "")
                        if reported != getattr(d, key):
                            self.problems.append(
                                f"{name} ({path}) reports {key} {reported!r} instead of {getattr(d, key)!r}")
                    d.sectors28 = int(info.get("identify.sectors28", "0") or 0)
                    d.sectors48 = int(info.get("identify.sectors48", "0") or 0)
                    d.smart_enabled = info.get("identify.smart_enabled") == "1"
                    d.write_cache_enabled = info.get("identify.write_cache_enabled") == "1"
                    d.dipm_enabled = info.get("identify.dipm_enabled") == "1"
                    if d.sectors48 * 512 != disk["size_mib"] * 1024 * 1024:
                        self.problems.append(f"{name} reports {d.sectors48} sectors for a "
                                             f"{disk['size_mib']} MiB image")
                else:
                    d.model = info.get("inquiry.product", "")
                    d.firmware = info.get("inquiry.revision", "")
                    d.serial = info.get("inquiry.serial36", "")
            else:
                # A namespace node (/dev/nvme0n1) or, for a controller none of whose
                # namespaces answers SCSI commands, the controller node (/dev/nvme0)
                # standing for its lowest namespace. The name tells the namespace id.
                kind = "nvme"
                d = Drive(name, kind, path, index)
                controller_node = re.sub(r"n\d+$", "", node)
                info = self.nvme.get(controller_node, {})
                controller = controllers.get(re.sub(r"n\d+$", "", name))
                d.model = info.get("model", "").strip()
                d.firmware = info.get("firmware_rev", "").strip()
                d.serial = info.get("serial", "").strip()
                if controller:
                    d.series = controller.get("series")
                if controller and d.serial != controller["serial"]:
                    self.problems.append(f"{name} reports serial {d.serial!r} instead of {controller['serial']!r}")
                nsid = name.rsplit("n", 1)[1]
                blocks = [b for b, v in self.block.items()
                          if re.fullmatch(re.escape(controller_node) + r"n\d+", b) and v.get("nsid") == nsid]
                if len(blocks) != 1:
                    self.problems.append(f"{name}: {len(blocks)} block devices of {controller_node} "
                                         f"hold namespace {nsid}")
                else:
                    d.blocks = int(self.block[blocks[0]].get("size", "0") or 0)
                    if controller:
                        size_mib = controller["namespaces"][int(nsid) - 1]["size_mib"]
                        if d.blocks * 512 != size_mib * 1024 * 1024:
                            self.problems.append(f"{name} has {d.blocks} blocks for a {size_mib} MiB image")
            self.drives.append(d)
        self.drives.sort(key=lambda d: d.index)
        # The numbering rule, computed here too: SCSI generic disks first in the
        # text order of their paths, then the NVMe namespaces by controller.
        generic = sorted((d for d in self.drives if d.path.startswith("/dev/sg")), key=lambda d: d.path)
        nvme = sorted((d for d in self.drives if not d.path.startswith("/dev/sg")),
                      key=lambda d: (re.sub(r"n\d+$", "", d.path), d.path))
        for expected, d in enumerate(generic + nvme):
            if d.index != expected:
                self.problems.append(f"the guest numbered {d.path} {d.index}, the rule gives {expected}")
        # Every namespace, or one drive per controller whose namespaces refuse SCSI
        # commands (the guest records how many answered).
        wanted = set(sata)
        for c, ctl in controllers.items():
            kept = [d for d in self.drives if re.sub(r"n\d+$", "", d.name) == c]
            if any(d.path.rsplit("/", 1)[1] == re.sub(r"n\d+$", "", d.path.rsplit("/", 1)[1])
                   for d in kept):
                wanted.add(f"{c}n1")
            else:
                wanted |= {f"{c}n{i + 1}" for i in range(len(ctl["namespaces"]))}
        wanted |= {f"scsi{i}" for i in range(scsi_debug_disks(rig))}
        missing = wanted - {d.name for d in self.drives}
        if missing:
            self.problems.append("drives missing in the guest: " + ", ".join(sorted(missing)))

    def drive(self, name):
        for d in self.drives:
            if d.name == name:
                return d
        raise KeyError(name)

    def value(self, name, attribute):
        if name == "drives" and attribute == "count":
            return str(len(self.drives))
        d = self.drive(name)
        if attribute not in ("path", "index", "model", "serial", "firmware"):
            raise KeyError(f"{name}.{attribute}")
        return str(getattr(d, attribute))


TEMPLATE = re.compile(r"\{([A-Za-z0-9_]+)\.([a-z_]+)\}")


def expand(text, facts):
    return TEMPLATE.sub(lambda m: facts.value(m.group(1), m.group(2)), text)


# ---- screens ----------------------------------------------------------------

class Table:
    def __init__(self):
        self.rows = []          # (label, value)
        self.after = []         # non-table lines up to the next table

    def get(self, label):
        for l, v in self.rows:
            if l == label:
                return v
        return None

    def labels(self):
        return [l for l, _ in self.rows]


def parse_screen(stdout, title):
    """The tables of a drive screen, each with the text that follows it."""
    lines = stdout.replace("\r", "").split("\n")
    try:
        start = next(i for i, l in enumerate(lines) if l.strip() == title)
    except StopIteration:
        return None
    tables = []
    i = start + 1
    while i < len(lines):
        line = lines[i]
        if RULE.match(line) and i + 1 < len(lines) and lines[i + 1].startswith("| Drive Index:"):
            table = Table()
            rules = 1
            i += 1
            while i < len(lines) and rules < 3:
                m = ROW.match(lines[i])
                if m:
                    table.rows.append((m.group(1).rstrip(), m.group(2).rstrip()))
                elif RULE.match(lines[i]):
                    rules += 1
                i += 1
            tables.append(table)
            continue
        if tables and line.strip():
            tables[-1].after.append(line.strip())
        i += 1
    return tables


def hex8(n):
    return "0x" + format(n, "X").rjust(8, "0")


def expect_equal(failures, what, got, want):
    if got != want:
        failures.append(f"{what}: got {got!r}, want {want!r}")


def check_drive_table(failures, table, d, screen):
    where = f"{screen} table of {d.name} ({d.path})"
    expect_equal(failures, where + ", Drive Index", table.get("Drive Index:"), str(d.index))
    expect_equal(failures, where + ", Model Number", table.get("Model Number:"), d.model)
    expect_equal(failures, where + ", Serial Number", table.get("Serial Number:"), d.serial)
    expect_equal(failures, where + ", Firmware", table.get("Firmware:"), d.firmware)
    series = table.get("Drive Series:")
    if series is None:
        failures.append(where + ": no Drive Series row")
    elif d.series is not None:
        expect_equal(failures, where + ", Drive Series (by the serial's product code)", series, d.series)
    elif d.maker_word and not series:
        failures.append(where + ": the model holds the maker's word but the Drive Series is empty")
    elif not d.maker_word and series:
        failures.append(where + f": the Drive Series of a drive nobody made the maker's is {series!r}")
    sentence = any(SCSI_PATH_SENTENCE in a for a in table.after)
    if d.kind == "scsi" and not sentence:
        failures.append(where + ": the SCSI-path sentence does not follow the table")
    if d.kind != "scsi" and sentence:
        failures.append(where + ": the SCSI-path sentence follows the table of a drive reached "
                        + ("through ATA pass-through" if d.kind == "sata" else "through NVMe"))


def check_drive_list(ctx, result, params):
    failures = []
    tables = parse_screen(result.stdout, "Drive List")
    if tables is None:
        return ["no \"Drive List\" screen in the output"]
    facts = ctx.facts
    if len(tables) != len(facts.drives):
        failures.append(f"{len(tables)} drive tables, {len(facts.drives)} drives in the guest")
    for table, d in zip(tables, facts.drives):
        check_drive_table(failures, table, d, "Drive List")
        expect_equal(failures, f"Drive List table of {d.name}, Device Path", table.get("Device Path:"), d.path)
        expect_equal(failures, f"Drive List table of {d.name}, rows", table.labels(),
                     ["Drive Index:", "Drive Series:", "Model Number:", "Serial Number:", "Firmware:",
                      "Device Path:"])
    return failures


def check_drive_info(ctx, result, params):
    failures = []
    d = ctx.facts.drive(params["drive"])
    tables = parse_screen(result.stdout, "Drive Information")
    if tables is None:
        return ["no \"Drive Information\" screen in the output"]
    if len(tables) != 1:
        return [f"{len(tables)} tables on the Drive Information screen, want 1"]
    table = tables[0]
    check_drive_table(failures, table, d, "Drive Information")
    if table.get("Device Path:") is not None:
        failures.append("the Drive Information screen shows a Device Path row")
    expect_equal(failures, "Drive Status", table.get("Drive Status:"), "Healthy")
    if d.kind == "sata":
        # ATA: the current maximum is the number of user-addressable sectors,
        # the native maximum READ NATIVE MAX ADDRESS's last LBA plus one.
        current = d.sectors28 if d.sectors28 != 0x0FFFFFFF else d.sectors48
        expect_equal(failures, "Current MAX LBA", table.get("Current MAX LBA:"), hex8(current))
        expect_equal(failures, "Native MAX LBA", table.get("Native MAX LBA:"), hex8(d.sectors48))
        percent = int(current / d.sectors48 * 100 + 0.5)
        expect_equal(failures, "Current Percent", table.get("Current Percent:"), str(percent))
        for label, flag in (("SMART:", d.smart_enabled), ("DIPM:", d.dipm_enabled),
                            ("Write Cache:", d.write_cache_enabled)):
            expect_equal(failures, label[:-1], table.get(label), "ON" if flag else "OFF")
        expect_equal(failures, "Current Capacity", table.get("Current Capacity:"),
                     f"{current * 512 / 1e9:.2f} GB")
    else:
        # NVMe and SCSI: the last LBA.
        expect_equal(failures, "Current MAX LBA", table.get("Current MAX LBA:"), hex8(d.blocks - 1))
        expect_equal(failures, "rows", table.labels(),
                     ["Drive Index:", "Drive Series:", "Model Number:", "Serial Number:", "Firmware:",
                      "Current MAX LBA:", "Drive Status:"])
    return failures


def check_drive_list_csv(ctx, result, params):
    name = params.get("file", "drives.csv")
    data = result.files.get(name)
    if data is None:
        return [f"no file {name} (files: {', '.join(sorted(result.files)) or 'none'})"]
    text = data.decode(errors="replace")
    want = ["'Index','Model','Serial','Firmware','Device Path'"]
    want += [f"{d.index},{d.model},{d.serial},{d.firmware},{d.path}" for d in ctx.facts.drives]
    failures = []
    if not text.endswith("\n") or text.endswith("\n\n"):
        failures.append("the file does not end with exactly one line break")
    got = text[:-1].split("\n") if text.endswith("\n") else text.split("\n")
    for i in range(max(len(got), len(want))):
        g = got[i] if i < len(got) else None
        w = want[i] if i < len(want) else None
        if g != w:
            failures.append(f"line {i + 1}: got {g!r}, want {w!r}")
    return failures


LOG_LINE = re.compile(r"^\[(\d{2})/(\d{2})/(\d{4}) (\d{2}):(\d{2}):(\d{2}):00\] (.+?) - (.*)$")
LOG_NAME = re.compile(r"^LOG_\d{2}-\d{2}-\d{4}_\d{2}-\d{2}-\d{2}-00\.txt$")


def check_log(ctx, result, params):
    name = params.get("file")
    if name is None:
        names = [n for n in result.files if LOG_NAME.match(n)]
        if len(names) != 1:
            return [f"want one log file named LOG_<date>_<time>.txt, files are: "
                    f"{', '.join(sorted(result.files)) or 'none'}"]
        name = names[0]
    data = result.files.get(name)
    if data is None:
        return [f"no log file {name} (files: {', '.join(sorted(result.files)) or 'none'})"]
    lines = data.decode(errors="replace").splitlines()
    failures = []
    if not lines or not LOG_LINE.match(lines[0]):
        failures.append(f"the log does not start with a time-stamped line: {lines[:1]}")
    stamped = [m for m in (LOG_LINE.match(l) for l in lines) if m]
    for m in stamped:
        month, day = int(m.group(1)), int(m.group(2))
        if not (1 <= month <= 12 and 1 <= day <= 31):
            failures.append(f"a log line has the date {m.group(1)}/{m.group(2)}/{m.group(3)}")
            break
    text = data.decode(errors="replace")
    for secret in params.get("lacks", []):
        if secret in text:
            failures.append(f"the log holds {secret!r}")
    if params.get("scan", True):
        # The scan logs every SCSI generic disk it takes.
        for d in ctx.facts.drives:
            if d.path.startswith("/dev/sg") and not any(
                    m.group(7) == "GENERIC" and m.group(8) == "Found " + d.path for m in stamped):
                failures.append(f"no \"GENERIC - Found {d.path}\" line in the log")
    return failures


def read_table_csv(data):
    return list(csv.reader(io.StringIO(data.decode(errors="replace")), quotechar="\x00"))


def parse_helper(text):
    """key=value lines of the helper, one dict per line."""
    out = []
    for line in text.splitlines():
        fields = dict(f.split("=", 1) for f in line.split() if "=" in f)
        if fields:
            out.append(fields)
    return out


def check_smart_csv(ctx, result, params):
    name = params.get("file", "smart.csv")
    data = result.files.get(name)
    if data is None:
        return [f"no file {name}"]
    reference = ctx.step(params["reference"])
    attributes = [f for f in parse_helper(reference.stdout) if "attribute" in f]
    if not attributes:
        return ["the helper read no SMART attributes: " + reference.stdout + reference.stderr]
    rows = read_table_csv(data)
    failures = []
    expect_equal(failures, "header", rows[0] if rows else None,
                 ["'ID'", "'Description'", "'Raw'", "'Normalized'", "'Threshold'", "'Worst'", "'Status'",
                  "'Result'"])
    by_id = {r[0]: r for r in rows[1:] if r and r[0]}
    expect_equal(failures, "attribute ids", sorted(by_id), sorted(a["attribute"] for a in attributes))
    for a in attributes:
        row = by_id.get(a["attribute"])
        if not row or len(row) < 8:
            continue
        what = f"attribute {a['attribute']}"
        expect_equal(failures, what + " normalized", row[3], a["value"])
        expect_equal(failures, what + " threshold", row[4], a["threshold"])
        expect_equal(failures, what + " worst", row[5], a["worst"])
        expect_equal(failures, what + " status (flags)", row[6], a["flags"])
        # The raw value: the attribute's six raw bytes, in hexadecimal for the
        # attributes that carry packed fields (and the vendor-specific ones), in
        # decimal otherwise; the temperature with its unit.
        raw = row[2]
        if a["attribute"] == "C2":
            suffix = " degree C (direct from PCB without offset)"
            if not raw.endswith(suffix):
                failures.append(f"{what} raw: {raw!r} lacks {suffix!r}")
            raw = raw[:-len(suffix)] if raw.endswith(suffix) else raw
        if a["attribute"] in ("AF", "BE", "EA") and not raw.startswith("0x"):
            failures.append(f"{what} raw: {raw!r} is not hexadecimal")
        try:
            value = int(raw[2:], 16) if raw.startswith("0x") else int(raw, 10)
        except ValueError:
            value = None
        expect_equal(failures, what + " raw", value, int(a["raw"]))
        judged = int(a["flags"]) & 1 or a["attribute"] == "B8"
        want_result = "Pass" if not judged or int(a["value"]) > int(a["threshold"]) else "Fail"
        expect_equal(failures, what + " result", row[7], want_result)
    return failures


def check_smart_console(ctx, result, params):
    reference = ctx.step(params["reference"])
    ids = [f["attribute"] for f in parse_helper(reference.stdout) if "attribute" in f]
    failures = []
    lines = result.stdout.splitlines()
    header = [i for i, l in enumerate(lines) if l.split()[:3] == ["ID", "Description", "Raw"]]
    if not header:
        return ["no SMART table header (ID, Description, Raw ...) in the output"]
    shown = [l.split()[0] for l in lines[header[0] + 2:] if l.strip() and re.match(r"^[0-9A-F]{2} ", l)]
    expect_equal(failures, "attribute ids in the table", shown, ids)
    return failures


def check_identify_csv(ctx, result, params):
    name = params.get("file", "identify.csv")
    data = result.files.get(name)
    if data is None:
        return [f"no file {name}"]
    d = ctx.facts.drive(params["drive"])
    rows = read_table_csv(data)
    failures = []
    expect_equal(failures, "header", rows[0] if rows else None, ["'Word'", "'Description'", "'Hex Value'"])
    fields = {r[0]: r[2] if len(r) > 2 else None for r in rows[1:] if r and r[0]}
    expect_equal(failures, "words 10-19 (serial)", fields.get("10-19"), d.serial)
    expect_equal(failures, "words 23-26 (firmware)", fields.get("23-26"), d.firmware)
    expect_equal(failures, "words 27-46 (model)", fields.get("27-46"), d.model)
    expect_equal(failures, "words 60-61", fields.get("60-61"), format(d.sectors28, "08X"))
    expect_equal(failures, "words 100-103", fields.get("100-103"), format(d.sectors48, "016X"))
    expect_equal(failures, "word 217 (rotation rate)", fields.get("217"), "0001")
    return failures


def check_endurance_reset(ctx, result, params):
    """The reset run against what the drive did with SMART EXECUTE OFF-LINE
    IMMEDIATE subcommand 40h when the helper sent it: a drive that aborts it
    ends the run with 120 and leaves no base file (named after its serial)."""
    d = ctx.facts.drive(params["drive"])
    fields = {}
    for f in parse_helper(ctx.step(params["reference"]).stdout):
        fields.update(f)
    outcome = fields.get("outcome")
    base = d.serial + "_baseSmart.csv"
    failures = []
    if outcome == "aborted":
        expect_equal(failures, "exit status of a drive that aborts subcommand 40h", result.status, 120)
        left = sorted(n for n in result.files if n.endswith("_baseSmart.csv"))
        if left:
            failures.append(f"base files left behind: {', '.join(left)}")
    elif outcome == "completed":
        expect_equal(failures, "exit status of a drive that takes subcommand 40h", result.status, 0)
        if base not in result.files:
            failures.append(f"no base file {base} (files: {', '.join(sorted(result.files)) or 'none'})")
    else:
        failures.append(f"the helper could not tell what the drive did with subcommand 40h: {fields}")
    return failures


def check_no_file(ctx, result, params):
    """A command that failed left no file of the name behind."""
    name = params["file"]
    if name in result.files:
        return [f"the step left a file {name} ({len(result.files[name])} bytes)"]
    return []


def check_helper_unchanged(ctx, result, params):
    """A helper reading (a checksum, say) equal to the one an earlier step took (the
    step `reference`): what the helper read is still on the drive. A reading that
    gave no key=value line at all proves nothing and fails."""
    before = ctx.step(params["reference"])
    failures = []
    if not parse_helper(before.stdout) or before.status != 0:
        failures.append(f"the earlier reading failed: {before.stdout.strip()!r}")
    if result.stdout != before.stdout:
        failures.append(f"the drive changed: {before.stdout.strip()!r} before, {result.stdout.strip()!r} now")
    return failures


def check_sense_format(ctx, result, params):
    fields = {}
    for f in parse_helper(result.stdout):
        fields.update(f)
    want = "72" if ctx.dsense == "on" else "70"
    failures = []
    expect_equal(failures, f"sense format with D_SENSE {ctx.dsense}", fields.get("format"), want)
    expect_equal(failures, "sense key (aborted command)", fields.get("sense_key"), "b")
    return failures


def check_guest_inventory(ctx, result, params):
    """The guest's own view: every rig drive found where the numbering rule
    puts it (problems found while resolving are reported by the runner)."""
    facts = ctx.facts
    failures = []
    sg_disks = sorted(n for n, info in facts.sg.items() if info.get("type") == "0")
    listed = result.stdout.split()
    expect_equal(failures, "the discovery pipeline's sg nodes", listed,
                 sorted("/dev/" + n for n in sg_disks))
    return failures


def check_shared_serial(ctx, result, params):
    """The premise of a step: the drives named report one serial number (read
    by the helper), so that selecting by it is ambiguous."""
    serials = {name: ctx.facts.drive(name).serial for name in params["drives"]}
    if len(set(serials.values())) != 1 or not next(iter(serials.values())):
        return [f"the drives do not share one serial number: {serials}"]
    return []


def check_program_starts(ctx, result, params):
    failures = []
    if result.status in (124, 126, 127) or result.status >= 128:
        failures.append(f"the program did not run to its end (exit status {result.status})")
    for text in ("error while loading shared libraries", "not found", "Segmentation"):
        if text in result.stderr:
            failures.append(f"standard error says {text!r}: {result.stderr.strip()[:300]}")
    return failures


# ---- NVMe readers -------------------------------------------------------------

def helper_bytes(reference):
    """The status and data bytes of an nvme-identify or nvme-log helper step."""
    status, data, result = None, b"", None
    for line in reference.stdout.splitlines():
        if line.startswith("status="):
            status = int(line.split()[0][7:])
        elif line.startswith("data="):
            data = bytes.fromhex(line[5:].strip())
        elif line.startswith("result="):
            result = int(line[7:].strip(), 16)
    return status, data, result


def le(data, offset, width):
    return int.from_bytes(data[offset:offset + width], "little")


def nvme_text(data, offset, length):
    """A text field as the NVMe tables show it: the bytes with their NUL bytes
    left out, blanks kept."""
    return data[offset:offset + length].replace(b"\0", b"").decode("latin-1")


def read_nvme_csv(data):
    rows = list(csv.reader(io.StringIO(data.decode("latin-1"))))
    return {r[0]: r for r in rows[1:] if r and r[0]}


def framed_rows(stdout):
    """Cells of the rows of the framed table a reader printed ("| a | b |"),
    blanks trimmed; the drive screen's table in front of it is left out."""
    rows = []
    lines = stdout.splitlines()
    screen_end = max((i for i, l in enumerate(lines) if l.startswith("| Drive Status:")), default=-1)
    for line in lines[screen_end + 1:]:
        if line.startswith("|") and line.endswith("|"):
            rows.append([c.strip() for c in line[1:-1].split("|")])
    return rows


def exit_status(code):
    """The process exit status of a status code: a code beyond 0-255 (a raw
    NVMe status) exits with 254, never with its low byte, which could be 0."""
    return code if 0 <= code <= 255 else 254


def check_nvme_status(failures, result, status):
    """What the program's run must show for the controller's answer to the
    helper's same command: status 0, an exit status of 0 (the caller compares
    the table); any other status, that raw status as the program's status,
    its text in the status line and no table. Returns whether the controller
    took the command."""
    if status is None:
        failures.append("the helper's step holds no status")
        return False
    if status < 0:
        failures.append(f"the helper's command did not reach the controller (status {status})")
        return False
    if status == 0:
        expect_equal(failures, "exit status of a command the controller took", result.status, 0)
        return True
    expect_equal(failures, f"exit status of a command the controller answered with status {status}",
                 result.status, exit_status(status))
    text = STATUS_TEXTS.get(status, f"Unknown error: {status}")
    if text not in result.stdout:
        failures.append(f"the drive answered status {status}, the output lacks {text!r}")
    if framed_rows(result.stdout):
        failures.append("a refused command printed a table")
    return False


def check_nvme_identify_controller(ctx, result, params):
    status, data, _ = helper_bytes(ctx.step(params["reference"]))
    if status != 0 or len(data) != 4096:
        return [f"the helper read no controller data (status {status})"]
    failures = []
    expect_equal(failures, "exit status of a command the controller took", result.status, 0)
    name = params.get("file", "controller.csv")
    if name not in result.files:
        return failures + [f"no file {name}"]
    fields = read_nvme_csv(result.files[name])
    want = {
        "0-1": "0x%04X" % le(data, 0, 2),
        "2-3": "0x%04X" % le(data, 2, 2),
        "4-23": nvme_text(data, 4, 20),
        "24-63": nvme_text(data, 24, 40),
        "64-71": nvme_text(data, 64, 8),
        "72": "0x%02X" % data[72],
        "256-257": "0x%X" % le(data, 256, 2),
        "262": "0x%X" % data[262],
        "263": "0x%X" % data[263],
        "516-519": "0x%X" % le(data, 516, 4),
        "520-521": "0x%X" % le(data, 520, 2),
    }
    for offset, value in want.items():
        row = fields.get(offset)
        expect_equal(failures, f"byte {offset}", row[2] if row and len(row) > 2 else None, value)
    blocks = sorted(k for k, r in fields.items() if len(r) > 1 and r[1].startswith("Power State "))
    states = min(data[263], 31) + 1
    expect_equal(failures, "power-state blocks", len(blocks), states)
    rows = list(csv.reader(io.StringIO(result.files[name].decode("latin-1"))))
    for i in range(states):
        base = 2048 + 32 * i
        at = next((n for n, r in enumerate(rows) if r and r[0] == f"{base}-{base + 31}"), None)
        if at is None:
            failures.append(f"no block for power state {i}")
            continue
        expect_equal(failures, f"power state {i} maximum power", rows[at + 12][3] if len(rows[at + 12]) > 3 else None,
                     "0x%X" % le(data, base, 2))
    return failures


def check_nvme_identify_namespace(ctx, result, params):
    status, data, _ = helper_bytes(ctx.step(params["reference"]))
    if status != 0 or len(data) != 4096:
        return [f"the helper read no namespace data (status {status})"]
    failures = []
    expect_equal(failures, "exit status of a command the controller took", result.status, 0)
    name = params.get("file", "namespace.csv")
    if name not in result.files:
        return failures + [f"no file {name}"]
    fields = read_nvme_csv(result.files[name])
    want = {
        "0-7": "0x%08X" % le(data, 0, 8),
        "8-15": "0x%08X" % le(data, 8, 8),
        "16-23": "0x%08X" % le(data, 16, 8),
        "24": "0x%X" % data[24],
        "25": "%X" % data[25],
        "26": "%X" % data[26],
        "27": "%X" % data[27],
        "28": "%X" % data[28],
        "29": "%X" % data[29],
    }
    for i in range(16):
        start = 128 + 4 * i
        want[f"{start + 3}-{start}"] = "0x%X" % le(data, start, 4)
    for offset, value in want.items():
        row = fields.get(offset)
        expect_equal(failures, f"byte {offset}", row[2] if row and len(row) > 2 else None, value)
    return failures


FEATURE_FIELDS = {
    1: [("Arbitration Burst", 2, 0), ("Low Priority Weight", 15, 8), ("Medium Priority Weight", 23, 16),
        ("High Priority Weight", 31, 24)],
    2: [("Power State", 4, 0)],
    4: [("Temperature Threshold", 15, 0)],
    5: [("Time Limited Error Recovery (100 ms)", 15, 0)],
    7: [("Number of IO Completion Queues Requested", 31, 16), ("Number of IO Submission Queues Requested", 15, 0)],
    8: [("Aggregation Threshold", 7, 0), ("Aggregation Time", 15, 8)],
    9: [("Interrupt Vector", 15, 0), ("Coalescing Disable", 16, 16)],
    10: [("Disable Normal", 0, 0)],
    11: [("SMART / Health Critical Warnings", 15, 0)],
}


def check_nvme_feature(ctx, result, params):
    fid = int(params["fid"])
    status, _, value = helper_bytes(ctx.step(params["reference"]))
    failures = []
    if not check_nvme_status(failures, result, status):
        return failures
    if value is None:
        return ["the helper's Get Features gave no value"]
    rows = {r[0]: r[1] for r in framed_rows(result.stdout) if len(r) >= 2}
    if fid == 0xC2:
        expect_equal(failures, "Native Max LBA", rows.get("Native Max LBA"), "0x%X" % value)
    elif fid == 0xC6:
        setting = value & 0xFF
        text = {0: "25W", 1: "20W", 2: "15W"}.get(setting, "Unknown")
        expect_equal(failures, "Power Governor Setting", rows.get("Power Governor Setting"), f"{setting} ({text})")
    else:
        expect_equal(failures, "Raw Value", rows.get("Raw Value"), "0x%08X" % value)
        for label, high, low in FEATURE_FIELDS[fid]:
            field = (value >> low) & ((1 << (high - low + 1)) - 1)
            want = f"{field} K" if fid == 4 else str(field)
            expect_equal(failures, label, rows.get(label), want)
    return failures


def check_nvme_feature_set(ctx, result, params):
    """A Set Features of the program (the step `program`), judged by the helper's
    Get Features of the same feature afterwards (this step): a controller that
    cannot read the feature has refused the setting (the program's status for a
    failed Set Features, no table); one that can must now hold the value."""
    value = int(params["value"])
    program = ctx.step(params["program"])
    status, _, current = helper_bytes(result)
    failures = []
    if status is None and current is None:
        return ["the helper's Get Features gave neither a status nor a value"]
    if status not in (None, 0):
        expect_equal(failures, "exit status of a refused setting", program.status, int(params["refused_status"]))
        if framed_rows(program.stdout):
            failures.append("a refused setting printed a table")
        return failures
    expect_equal(failures, "exit status", program.status, 0)
    expect_equal(failures, "value the controller holds", current & int(params.get("mask", 0xFFFFFFFF)), value)
    return failures


def hex_number(text):
    """The number a "0x" cell shows; None for anything else."""
    if text is None or not re.fullmatch(r"0x[0-9A-F]+", text):
        return None
    return int(text[2:], 16)


# The SMART / Health log's 128-bit counters: label and offset.
HEALTH_COUNTERS = (("Data Units Read", 32), ("Data Units Written", 48), ("Host Read Commands", 64),
                   ("Host Write Commands", 80), ("Controller Busy Time", 96), ("Power Cycles", 112),
                   ("Power On Hours", 128), ("Unsafe Shutdowns", 144), ("Media Errors", 160),
                   ("Number of Error Info Log Entries", 176))
HEALTH_WARNINGS = ("-    Available Spare Space has fallen below the threshold",
                   "-    Temperature has exceeded a critical threshold",
                   "-    Device reliablity has degraded",
                   "-    Meda is in a read-only mode",
                   "-    Volatile memory backup device has failed")

# The maker's logs of fixed fields: label, offset, width (little-endian, decimal).
VENDOR_LOG_FIELDS = {
    0xC4: ("Endurance Manager Statistics", [
        ("Version", 0, 2), ("Enabled Bit", 2, 1), ("Endurance Throttle Active Bit", 3, 1),
        ("Target Total Drive Life Days", 4, 4), ("Total NAND Cycle Limit", 8, 4),
        ("Total Power On Hours while EM is enabled", 12, 4)]),
    0xC5: ("Temperature Statistics", [
        ("Current Temperature", 0, 8), ("Highest Temperature", 24, 8), ("Lowest Temperature", 32, 8),
        ("Maximum operating temperature", 80, 8), ("Minimum operating temperature", 96, 8)]),
}


def smart_attribute_records(data):
    """The CAh log's 12-byte records up to the first of id 0: id (16 bits, hex
    without leading zeros), normalized value (byte 3, decimal), raw value
    (bytes 5-10, "0x" and hex without leading zeros)."""
    records = []
    offset = 0
    while offset + 12 <= len(data) and le(data, offset, 2) != 0:
        records.append(["%X" % le(data, offset, 2), str(data[offset + 3]), "0x%X" % le(data, offset + 5, 6)])
        offset += 12
    return records


def check_nvme_log(ctx, result, params):
    lid = int(params["lid"])
    status, data, _ = helper_bytes(ctx.step(params["reference"]))
    failures = []
    if not check_nvme_status(failures, result, status):
        return failures
    rows = framed_rows(result.stdout)
    cells = {r[0]: r[1] for r in rows if len(r) >= 2}
    if lid == 1:
        entries = [i for i in range(len(data) // 64) if le(data, 64 * i, 8) != 0]
        shown = [r[1] for r in rows if len(r) >= 2 and r[0] == "Error Info Log Entry"]
        expect_equal(failures, "error entries shown", shown, [str(i + 1) for i in entries])
        counts = [r[1] for r in rows if len(r) >= 2 and r[0] == "Error Count Identifier"]
        expect_equal(failures, "error counts", counts, [str(le(data, 64 * i, 8)) for i in entries])
        if not entries and not any(r and r[0] == "No error logs found on selected drive." for r in rows):
            failures.append("a log without errors does not say so")
    elif lid == 2:
        expect_equal(failures, "Critical Warnings", cells.get("Critical Warnings"), "0x%02X" % data[0])
        for bit, label in enumerate(HEALTH_WARNINGS):
            expect_equal(failures, label.lstrip("- "), cells.get(label.replace("    ", " ")),
                         str(data[0] & (1 << bit)))
        expect_equal(failures, "Temperature", cells.get("Temperature (Kelvin)"), str(le(data, 1, 2)))
        expect_equal(failures, "Available Spare", cells.get(
            "Normalized percentage of remaining spare capacity available"), str(data[3]))
        expect_equal(failures, "Spare threshold", cells.get("Available Spare Threshold Percentage"), str(data[4]))
        expect_equal(failures, "Percentage Used", cells.get("Percentage Used"), str(data[5]))
        for label, offset in HEALTH_COUNTERS:
            # Compared as numbers: the 128 bits, whatever digits the program chose.
            expect_equal(failures, label, hex_number(cells.get(label)), le(data, offset, 16))
    elif lid == 3:
        expect_equal(failures, "active firmware info", cells.get("Active Firmware Info: active firmware slot"),
                     str(data[0]))
        for slot in range(1, 8):
            # Trailing blanks are lost in the frame's padding.
            expect_equal(failures, f"slot {slot}", cells.get(f"Firmware Rev Slot {slot}"),
                         nvme_text(data, 8 * slot, 8).strip())
    elif lid in VENDOR_LOG_FIELDS:
        title, fields = VENDOR_LOG_FIELDS[lid]
        expect_equal(failures, "header row", cells.get(title), "Values")
        for label, offset, width in fields:
            expect_equal(failures, label, cells.get(label), str(le(data, offset, width)))
    elif lid == 0xCA:
        table = [r for r in rows if len(r) == 4]
        expect_equal(failures, "header row", table[0] if table else None, ["ID", "Description", "Normalized", "Raw"])
        shown = [[r[0], r[2], r[3]] for r in table[1:]]
        expect_equal(failures, "attributes (id, normalized, raw)", shown, smart_attribute_records(data))
        nameless = [r[0] for r in table[1:] if not r[1]]
        if nameless:
            failures.append(f"attributes without a name: {nameless}")
    else:
        failures.append(f"no check for log {lid}")
    return failures


def helper_feature(reference):
    """The status and value of an `nvme-feature DEV FID NSID` helper step: its
    "feature=FF result=N" line (N decimal), or "status=XXXX" (hexadecimal) when
    the controller refused the command."""
    status, value = None, None
    for line in reference.stdout.splitlines():
        if line.startswith("status="):
            status = int(line[7:].strip(), 16)
        elif line.startswith("feature=") and " result=" in line:
            status, value = 0, int(line.split(" result=")[1].strip())
    return status, value


def check_nvme_feature_of_namespace(ctx, result, params):
    """"-get_feature" of a feature read by the helper with the namespace id its
    scope needs (the step `reference`, `nvme-feature DEV FID NSID`): the program
    must succeed and show the value the controller gave the helper."""
    fid = int(params["fid"])
    status, value = helper_feature(ctx.step(params["reference"]))
    failures = []
    if status != 0 or value is None:
        return [f"the helper could not read feature {fid} (status {status})"]
    expect_equal(failures, "exit status", result.status, 0)
    rows = {r[0]: r[1] for r in framed_rows(result.stdout) if len(r) >= 2}
    expect_equal(failures, "Raw Value", rows.get("Raw Value"), "0x%08X" % value)
    for label, high, low in FEATURE_FIELDS[fid]:
        field = (value >> low) & ((1 << (high - low + 1)) - 1)
        expect_equal(failures, label, rows.get(label), f"{field} K" if fid == 4 else str(field))
    return failures


def check_nvme_health_writes(ctx, result, params):
    """"-get_log 2" against the SMART / health log the helper read for the whole
    controller (the step `reference`, namespace id FFFFFFFFh): the program shows
    its Data Units Written and Host Write Commands. The helper's read of one
    namespace (the step `namespace_reference`) must differ from it, or the writes
    did not set the two apart and the check would prove nothing."""
    status, whole, _ = helper_bytes(ctx.step(params["reference"]))
    one_status, one, _ = helper_bytes(ctx.step(params["namespace_reference"]))
    if status != 0 or len(whole) < 512 or one_status != 0 or len(one) < 512:
        return [f"the helper read no health logs (status {status} and {one_status})"]
    failures = []
    if le(whole, 80, 16) == le(one, 80, 16):
        failures.append("the whole controller's Host Write Commands equal one namespace's")
    expect_equal(failures, "exit status", result.status, 0)
    cells = {r[0]: r[1] for r in framed_rows(result.stdout) if len(r) >= 2}
    for label, offset in (("Data Units Written", 48), ("Host Write Commands", 80)):
        expect_equal(failures, label, hex_number(cells.get(label)), le(whole, offset, 16))
    return failures


CHECKS = {
    "no_file": check_no_file,
    "helper_unchanged": check_helper_unchanged,
    "drive_list": check_drive_list,
    "drive_info": check_drive_info,
    "drive_list_csv": check_drive_list_csv,
    "log": check_log,
    "smart_csv": check_smart_csv,
    "smart_console": check_smart_console,
    "identify_csv": check_identify_csv,
    "sense_format": check_sense_format,
    "endurance_reset": check_endurance_reset,
    "guest_inventory": check_guest_inventory,
    "program_starts": check_program_starts,
    "shared_serial": check_shared_serial,
    "nvme_identify_controller": check_nvme_identify_controller,
    "nvme_identify_namespace": check_nvme_identify_namespace,
    "nvme_feature": check_nvme_feature,
    "nvme_feature_set": check_nvme_feature_set,
    "nvme_log": check_nvme_log,
    "nvme_feature_of_namespace": check_nvme_feature_of_namespace,
    "nvme_health_writes": check_nvme_health_writes,
}
