#!/usr/bin/env python3
"""Writes the expected texts of the NVMe feature and log tables and of the SMART
details XML forms from the test fixtures' bytes, by the field layouts and
texts of the decoders and of the table and XML writers, written out here again
and never taken from the program.

    derive_goldens.py           rewrite the files beside this script
    derive_goldens.py --check   fail when a file differs from what is derived

The fixtures (feature values, log pages, SMART attributes, the simulated drive's
serial number) are those of NvmeReaderRunTest.cpp and SmartDetailsTest.cpp; a
change there is made here too.

One rule is the program's own and not the decoders' documentation: text that
comes from the drive (the firmware revisions of log 03h) has every control
character but NUL and every cell separator replaced by "?", and every "<c:"
written as "<c\\:", so that a drive's bytes cannot add cells or colour a table.
"""

import os
import sys

HERE = os.path.dirname(os.path.abspath(__file__))


# ---- the console text table -------------------------------------------------

def trim(piece):
    """NUL characters removed anywhere, blanks removed at both ends."""
    return piece.replace("\0", "").strip(" ")


def cell_lines(text, width):
    """A cell's lines at the column's wrap width: its blank-separated words,
    each trimmed, joined by single blanks while they fit, padded to the width."""
    lines, line, first = [], "", True
    for piece in text.split(" "):
        p = trim(piece)
        if not p:
            continue
        if first:
            line, first = p, False
        elif len(line) + 1 + len(p) > width:
            lines.append(line)
            line = p
        else:
            line += " " + p
    lines.append(line)
    return [l.ljust(width) for l in lines]


def render(rows):
    """A framed, unindented table. rows: (kind, cells), kind "header" or "row";
    widths are measured on the raw texts (every byte counts)."""
    columns = max(len(cells) for _, cells in rows)
    rows = [(kind, cells + [""] * (columns - len(cells))) for kind, cells in rows]
    widths = [max(len(cells[c]) for _, cells in rows) for c in range(columns)]
    header, block, widest = [], [], 0
    for kind, cells in rows:
        lines = [cell_lines(t, w) for t, w in zip(cells, widths)]
        n = max(len(l) for l in lines)
        for k in range(n):
            pieces = [l[k] if k < len(l) else " " * w for l, w in zip(lines, widths)]
            text = "| " + " | ".join(pieces) + " |"
            widest = max(widest, len(text))
            (header if kind == "header" else block).append(text)
    rule = "-" * widest
    out = ""
    if header:
        out += rule + "\n" + "\n".join(header) + "\n"
    out += rule + "\n" + "\n".join(block) + "\n" + rule
    return out


def row(text):
    return ("row", text.split(","))


def header_row(text):
    return ("header", text.split(","))


# ---- NVMe features ------------------------------------------------------------

FEATURES = [  # id, title, fields (label, high bit, low bit, unit)
    (0x01, "Arbitration", [("Arbitration Burst", 2, 0), ("Low Priority Weight", 15, 8),
                           ("Medium Priority Weight", 23, 16), ("High Priority Weight", 31, 24)]),
    (0x02, "Power Management", [("Power State", 4, 0)]),
    (0x04, "Temperature Threshold", [("Temperature Threshold", 15, 0, " K")]),
    (0x05, "Error Recovery", [("Time Limited Error Recovery (100 ms)", 15, 0)]),
    (0x07, "Number of Queues", [("Number of IO Completion Queues Requested", 31, 16),
                                ("Number of IO Submission Queues Requested", 15, 0)]),
    (0x08, "Interrupt Coalescing", [("Aggregation Threshold", 7, 0), ("Aggregation Time", 15, 8)]),
    (0x09, "Interrupt Vector Configuration", [("Interrupt Vector", 15, 0), ("Coalescing Disable", 16, 16)]),
    (0x0A, "Write Atomicity", [("Disable Normal", 0, 0)]),
    (0x0B, "Async Event Configuration", [("SMART / Health Critical Warnings", 15, 0)]),
]

# Completion dword 0 of each feature in NvmeReaderRunTest's TheElevenFeatures, in its order.
FEATURE_VALUES = [(0x01, 0x12345678), (0x02, 0x000000E3), (0x04, 0x0010015D), (0x05, 0xFFFF0064),
                  (0x07, 0x001F001F), (0x08, 0x00000A05), (0x09, 0x00010000), (0x0A, 0xFFFFFFFE),
                  (0x0B, 0x0000811F), (0xC2, 0x00000005), (0xC6, 0x00000102)]


def feature_table(fid, dword0):
    if fid == 0xC2:
        return render([header_row("NVMe Feature: Native Max LBA"), row("Native Max LBA,0x%X" % dword0)])
    if fid == 0xC6:
        setting = dword0 & 0xFF
        text = {0: "25W", 1: "20W", 2: "15W"}.get(setting, "Unknown")
        return render([header_row("NVMe Feature: Power Governor"),
                       row(f"Power Governor Setting,{setting} ({text})")])
    title, fields = next((t, f) for i, t, f in FEATURES if i == fid)
    rows = [header_row("NVMe Feature: " + title), row("Raw Value,0x%08X" % dword0)]
    for label, high, low, *unit in fields:
        value = (dword0 >> low) & ((1 << (high - low + 1)) - 1)
        rows.append(row(f"{label},{value}{unit[0] if unit else ''}"))
    return render(rows)


def nvme_features():
    return "".join(feature_table(fid, value) + "\n" for fid, value in FEATURE_VALUES)


# ---- NVMe logs ------------------------------------------------------------------

def le(data, offset, width):
    return int.from_bytes(data[offset:offset + width], "little")


def put(data, offset, width, value):
    data[offset:offset + width] = value.to_bytes(width, "little")


def page(size, fields):
    """A log page of zeros with the given little-endian fields: (offset, width, value)."""
    log = bytearray(size)
    for offset, width, value in fields:
        put(log, offset, width, value)
    return bytes(log)


ALL_ONES = 0xFFFFFFFFFFFFFFFF


def error_log_page():
    # Entry 1 empty; entry 2: count, queue, command id, status (phase tag included), byte
    # 3 and bit FDh (only bits 2:0 count), LBA, namespace, vendor log; the last entry.
    return page(64 * 64, [(64, 8, 5), (72, 2, 0), (74, 2, 0x1234), (76, 2, 0x4005), (78, 1, 0x03),
                          (79, 1, 0xFD), (80, 8, 0x1000), (88, 4, 1), (92, 1, 0xC0), (64 * 63, 8, ALL_ONES)])


def health_log_page():
    return page(512, [(0, 1, 0x1A), (1, 2, 0x0143), (3, 1, 100), (4, 1, 10), (5, 1, 3), (32, 8, 0x1234),
                      (48, 8, 0x1234), (56, 8, 1), (128, 8, ALL_ONES), (136, 8, ALL_ONES), (176, 8, 7)])


def firmware_slot_page():
    log = bytearray(page(512, [(0, 1, 0x21)]))
    log[8:16] = b"1.0".ljust(8, b" ")        # a revision padded with blanks
    log[16:24] = b"SIM,~<c:"
    return bytes(log)


def endurance_page():
    return page(512, [(0, 2, 1), (2, 1, 1), (3, 1, 0), (4, 4, 1825), (8, 4, 3000), (12, 4, 0xFFFFFFFF),
                      (16, 8, ALL_ONES)])


def temperature_page():
    return page(512, [(0, 8, 35), (8, 8, 99), (24, 8, 0x4B), (32, 8, 18), (80, 8, 70), (96, 8, ALL_ONES)])


def smart_attribute_page():
    log = bytearray(512)
    records = [
        [0x05, 0x00, 0x00, 0x64, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00],
        [0xAB, 0x00, 0x00, 0x64, 0x00, 0x0A, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00],
        [0xAB, 0x01, 0xFF, 0x07, 0xFF, 0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0xFF],
        [0x0E, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00],
        [0x00, 0x00, 0x00, 0x63, 0x00, 0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00],
        [0x09, 0x00, 0x00, 0x63, 0x00, 0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00],
    ]
    for i, r in enumerate(records):
        log[12 * i:12 * i + 12] = bytes(r)
    return bytes(log)


def drive_text(raw, separators):
    """Drive bytes made safe for a cell (see the module's text); NULs stay."""
    out = ""
    for ch in raw.decode("latin-1"):
        out += "?" if ch != "\0" and (ord(ch) < 32 or ord(ch) == 127 or ch in separators) else ch
    return out.replace("<c:", "<c\\:")


def counter128(data, offset):
    return format(le(data, offset + 8, 8), "X") + format(le(data, offset, 8), "016X")


# The entries of the SMART attribute name table that the fixture's CAh log could meet;
# the table is keyed by two-digit upper-case texts.
SMART_NAMES = {"05": "Re-allocated Sector Count", "AB": "Program Fail Count"}


def log_table(lid, data):
    rows = []
    if lid == 1:
        for i in range(len(data) // 64):
            e = data[64 * i:64 * i + 64]
            if le(e, 0, 8) == 0:
                continue
            rows += [row(f"Error Info Log Entry,{i + 1}"), row(f"Error Count Identifier,{le(e, 0, 8)}"),
                     row(f"Submission Queue ID,{le(e, 8, 2)}"), row(f"Command ID,{le(e, 10, 2)}"),
                     row(f"Status Field,{le(e, 12, 2)}"), row("Parameter Error Location:,"),
                     row(f"- Byte in command that contained the error,{e[14]}"),
                     row(f"- Bit in command that contained the error,{e[15] & 7}"),
                     row("LBA,%X" % le(e, 16, 8)), row(f"Namespace,{le(e, 24, 4)}"),
                     row(f"Vendor Specific Log Page,{e[28]}"), row("")]
        if not rows:
            rows = [row("No error logs found on selected drive.")]
    elif lid == 2:
        rows = [row("Critical Warnings,0x%02X" % data[0])]
        for bit, text in enumerate(["Available Spare Space has fallen below the threshold",
                                    "Temperature has exceeded a critical threshold",
                                    "Device reliablity has degraded", "Meda is in a read-only mode",
                                    "Volatile memory backup device has failed"]):
            rows.append(row(f"-    {text},{data[0] & (1 << bit)}"))
        rows += [row(f"Temperature (Kelvin),{le(data, 1, 2)}"),
                 row(f"Normalized percentage of remaining spare capacity available,{data[3]}"),
                 row(f"Available Spare Threshold Percentage,{data[4]}"), row(f"Percentage Used,{data[5]}")]
        for label, offset in (("Data Units Read", 32), ("Data Units Written", 48), ("Host Read Commands", 64),
                              ("Host Write Commands", 80), ("Controller Busy Time", 96), ("Power Cycles", 112),
                              ("Power On Hours", 128), ("Unsafe Shutdowns", 144), ("Media Errors", 160),
                              ("Number of Error Info Log Entries", 176)):
            rows.append(row(f"{label},0x{counter128(data, offset)}"))
    elif lid == 3:
        rows = [row(f"Active Firmware Info: active firmware slot,{data[0]}")]
        for slot in range(1, 8):
            # Added as a list of cells: the revision is one cell whatever it holds.
            rows.append(("row", [f"Firmware Rev Slot {slot}", drive_text(data[8 * slot:8 * slot + 8], ",")]))
    elif lid == 0xC4:
        rows = [header_row("Endurance Manager Statistics,Values"), row(f"Version,{le(data, 0, 2)}"),
                row(f"Enabled Bit,{data[2]}"), row(f"Endurance Throttle Active Bit,{data[3]}"),
                row(f"Target Total Drive Life Days,{le(data, 4, 4)}"), row(f"Total NAND Cycle Limit,{le(data, 8, 4)}"),
                row(f"Total Power On Hours while EM is enabled,{le(data, 12, 4)}")]
    elif lid == 0xC5:
        rows = [header_row("Temperature Statistics,Values")]
        for label, offset in (("Current Temperature", 0), ("Highest Temperature", 24), ("Lowest Temperature", 32),
                              ("Maximum operating temperature", 80), ("Minimum operating temperature", 96)):
            rows.append(row(f"{label},{le(data, offset, 8)}"))
    elif lid == 0xCA:
        rows = [header_row("ID,Description,Normalized,Raw")]
        offset = 0
        while offset + 12 <= len(data) and le(data, offset, 2) != 0:
            ident = "%X" % le(data, offset, 2)
            # The name is looked up by the id text as shown: id 5 is "5", not "05".
            name = SMART_NAMES.get(ident, "Unknown")
            rows.append(row(f"{ident},{name},{data[offset + 3]},0x{le(data, offset + 5, 6):X}"))
            offset += 12
    return render(rows)


def nvme_logs():
    pages = [(1, error_log_page()), (1, bytes(64 * 64)), (2, health_log_page()), (2, bytes(512)),
             (3, firmware_slot_page()), (3, bytes(512)), (0xC4, endurance_page()), (0xC4, bytes(512)),
             (0xC5, temperature_page()), (0xC5, bytes(512)), (0xCA, smart_attribute_page()), (0xCA, bytes(512))]
    return "".join(log_table(lid, data) + "\n" for lid, data in pages)


# ---- SMART details ------------------------------------------------------------------

SERIAL = "SIM0000000001"   # the simulated SATA drive's serial number
# SmartDetailsTest's attributes: id, flags, normalized, worst, raw, threshold (a
# family whose temperature breakdown is three 16-bit fields).
SMART_ATTRIBUTES = [(0x05, 0x0033, 10, 9, 3, 10), (0x09, 0x0032, 100, 100, 1 << 40, 0),
                    (0xBE, 0xFFFF, 67, 55, 0x0314_0246_0121, 0)]
ATTRIBUTE_NAMES = {"05": "Re-allocated Sector Count", "09": "Power-On Hours Count", "BE": "Temperature"}


def smart_rows():
    """Each attribute: its cells and its breakdown (label, value)."""
    out = []
    for ident, flags, normalized, worst, raw, threshold in SMART_ATTRIBUTES:
        text = "%02X" % ident
        raw_text = "0x%X" % raw if text in ("AF", "BE", "EA") else str(raw)
        judged = flags & 1 or text == "B8"
        action = "Fail" if judged and not normalized > threshold else "Pass"
        breakdown = []
        if text == "BE":
            breakdown = [("Current degree C", raw & 0xFFFF), ("Highest degree C", (raw >> 16) & 0xFFFF),
                         ("Lowest degree C", (raw >> 32) & 0xFFFF)]
        out.append({"id": text, "description": ATTRIBUTE_NAMES[text], "raw_text": raw_text, "raw": raw,
                    "value": normalized, "threshold": threshold, "worst": worst, "status": flags,
                    "pass": action, "breakdown": breakdown})
    return out


def xml_escape(text):
    return text.replace("&", "&amp;").replace("<", "&lt;").replace(">", "&gt;").replace('"', "&quot;")


class Element:
    def __init__(self, name, attributes=None, text="", children=None):
        self.name, self.attributes, self.text = name, attributes or {}, text
        self.children = children or []

    def lines(self, depth=0):
        pad = "  " * depth
        attrs = "".join(f' {k}="{xml_escape(v)}"' for k, v in sorted(self.attributes.items()))
        if not self.children and not self.text:
            return [f"{pad}<{self.name}{attrs}/>"]
        if not self.children:
            return [f"{pad}<{self.name}{attrs}>{xml_escape(self.text)}</{self.name}>"]
        return ([f"{pad}<{self.name}{attrs}>"] + [l for c in self.children for l in c.lines(depth + 1)]
                + [f"{pad}</{self.name}>"])


def xml(root):
    return '<?xml version="1.0" encoding="utf-8"?>\n' + "\n".join(root.lines()) + "\n"


def smart_attributes_tree():
    attributes = []
    for a in smart_rows():
        children = [Element(k, text=str(a[key])) for k, key in
                    (("id", "id"), ("description", "description"), ("raw", "raw_text"), ("value", "value"),
                     ("threshold", "threshold"), ("worst", "worst"), ("status", "status"), ("pass", "pass"))]
        if a["breakdown"]:
            children.append(Element("breakdown", children=[
                Element("field", children=[Element("description", text=label), Element("value", text=str(v))])
                for label, v in a["breakdown"]]))
        attributes.append(Element("attribute", children=children))
    return xml(Element("smart_attributes", children=attributes))


def attribute_object(a, row_index):
    key = f"{SERIAL}.{a['id']}" if a else ""
    properties = [
        ({"name": "Name", "type": "string"}, key),
        ({"name": "DeviceID", "type": "string", "key": "True"}, key),
        ({"name": "ID", "displayName": "ID", "type": "string", "column": "0"}, a["id"] if a else ""),
        ({"name": "Description", "displayName": "Description", "type": "string", "column": "1"},
         a["description"] if a else ""),
        ({"name": "Raw", "displayName": "Raw", "type": "uint64", "column": "2"}, str(a["raw"]) if a else ""),
        ({"name": "Normalized", "displayName": "Normalized", "type": "uint8", "column": "3"},
         str(a["value"]) if a else ""),
        ({"name": "Threshold", "displayName": "Threshold", "type": "uint8", "column": "4"},
         str(a["threshold"]) if a else ""),
        ({"name": "Worst", "type": "uint8"}, str(a["worst"]) if a else ""),
        ({"name": "Status", "type": "uint16"}, str(a["status"] & 0xFFFF) if a else ""),
        ({"name": "Action", "displayName": "Action", "type": "string", "column": "5"}, a["pass"] if a else ""),
    ]
    return Element("Object", {"name": "SMART Attribute", "cimClass": "SMARTAttribute", "row": str(row_index)},
                   children=[Element("Property", attrs, text) for attrs, text in properties])


def details_list(attributes):
    objects = [attribute_object(a, i) for i, a in enumerate(attributes)] or [attribute_object(None, 0)]
    return Element("List", {"name": "SMARTDetails", "displayName": "SMART Details", "type": "table",
                            "direction": "o", "cimClass": "SMARTAttribute"}, children=objects)


def smart_details_list():
    return xml(Element("Message", {"cimClass": "SMARTAttribute"}, children=[details_list(smart_rows())]))


def smart_details_description():
    subject = Element("Subject", {"name": "SMART Details", "description": "blah blah blah SMART",
                                  "cimClass": "SMARTAttribute"},
                      children=[Element("Object", {"name": "drive", "required": "False", "direction": "i"}),
                                details_list([])])
    return xml(Element("Message", children=[subject]))


FILES = {
    "nvme_features.txt": nvme_features,
    "nvme_logs.txt": nvme_logs,
    "smart_attributes_tree.xml": smart_attributes_tree,
    "smart_details_list.xml": smart_details_list,
    "smart_details_description.xml": smart_details_description,
}


def main():
    check = "--check" in sys.argv[1:]
    differ = []
    for name, derive in FILES.items():
        path = os.path.join(HERE, name)
        text = derive()
        with open(path, "rb") as f:
            current = f.read().decode("latin-1")
        if current != text:
            differ.append(name)
            if not check:
                with open(path, "wb") as f:
                    f.write(text.encode("latin-1"))
    for name in differ:
        print(("differs from its derivation: " if check else "rewritten: ") + name)
    return 1 if check and differ else 0


if __name__ == "__main__":
    sys.exit(main())
