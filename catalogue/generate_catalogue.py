#!/usr/bin/env python3
"""Writes the product catalogue table (CatalogueTable.cpp) and the marketing names
(MarketingNames.h) from the product plan below.

The output is fully determined by this file: run it again and the sources come out
byte for byte the same. A test regenerates both into a scratch directory and compares,
so edit the plan here, never the generated sources.

    python3 catalogue/generate_catalogue.py [output directory]
    python3 catalogue/generate_catalogue.py --check [directory]

With --check nothing is written: the sources are generated into a scratch directory
and compared with those in the directory (default: next to this file); any difference
is shown and the exit status is 1.

The plan fixes, per family, which rows exist and what they report (customer,
configuration id, controller-family flag, marketing name); the model texts and
prefixes that select each row are then dealt out by a seeded shuffle. Every figure of
the finished table is checked before anything is written; a plan that breaks one stops
the run with the list of what is wrong.
"""

import difflib
import os
import re
import sys
import tempfile
from collections import Counter, defaultdict

# --------------------------------------------------------------------------- names

# (constant in ProductNames.h, text, two-letter tag used in model codes)
FAMILIES = [
    ("ProductFamilyBromwyn", "Bromwyn", "BW"),
    ("ProductFamilyKestadon", "Kestadon", "KD"),
    ("ProductFamilyLunavik", "Lunavik", "LV"),
    ("ProductFamilyTorrenby", "Torrenby", "TB"),
    ("ProductFamilyMirrowen", "Mirrowen", "MW"),
    ("ProductFamilyHallistor", "Hallistor", "HL"),
    ("ProductFamilyVessik", "Vessik", "VK"),
    ("ProductFamilyZandrel", "Zandrel", "ZD"),
    ("ProductFamilyZandrel2", "Zandrel 2", "ZE"),
    ("ProductFamilyZandrelSLC", "Zandrel SLC", "ZS"),
    ("ProductFamilyCaldwyr", "Caldwyr", "CD"),
    ("ProductFamilyTrevanne", "Trevanne", "TN"),
    ("ProductFamilyMorrathGlen", "Morrath Glen", "MG"),
    ("ProductFamilyPennickHollow", "Pennick Hollow", "PH"),
    ("ProductFamilySolverin", "Solverin", "SV"),
    ("ProductFamilyTamberVale", "Tamber Vale", "TV"),
    ("ProductFamilyGarnowe", "Garnowe", "GW"),
    ("ProductFamilyBrevarro", "Brevarro", "BV"),
    ("ProductFamilyCastowen", "Castowen", "CW"),
    ("ProductFamilyWendrik", "Wendrik", "WK"),
    ("ProductFamilyDrannow", "Drannow", "DN"),
    ("ProductFamilyDrannowRefresh", "Drannow Refresh", "DR"),
    ("ProductFamilyOskelHavenMLC", "Oskel Haven MLC", "OM"),
    ("ProductFamilyOskelHavenSLCRefresh", "Oskel Haven SLC Refresh", "OS"),
    ("ProductFamilyQuenmoor", "Quenmoor", "QM"),
    ("ProductFamilyHexleyRun", "Hexley Run", "HX"),
    ("ProductFamilyAmbrelSound", "Ambrel Sound", "AS"),
    ("ProductFamilyAmbrelSoundPlus", "Ambrel Sound Plus", "AP"),
    ("ProductFamilyPallaton", "Pallaton", "PL"),
    ("ProductFamilyValdrona", "Valdrona", "VD"),
    ("ProductFamilyKinterra", "Kinterra", "KT"),
    ("ProductFamilyKinterraHD", "Kinterra HD", "KH"),
    ("ProductFamilyKinterraM2", "Kinterra M2", "KM"),
]
FAMILY = {text: (const, tag) for const, text, tag in FAMILIES}

# Customers 1 to 7: (constant, text, letter that marks the customer's model variants)
CUSTOMERS = [
    None,
    ("CustomerHalvex", "Halvex", "H"),
    ("CustomerTrumon", "Trumon", "T"),
    ("CustomerIvara", "Ivara", "I"),
    ("CustomerNorbek", "Norbek", "N"),
    ("CustomerCessa", "Cessa", "C"),
    ("CustomerWyndor", "Wyndor", "W"),
    ("CustomerPelko", "Pelko", "P"),
]

# Marketing names: key -> (constant, text). "Quorv SSD" lives in ProductNames.h.
MARKETING = {
    "QSSD": ("GenericMarketingName", "Quorv SSD"),
    "Z1": ("MarketingZ1Series", "Quorv SSD Z1 Series"),
    "Z2": ("MarketingZ2Series", "Quorv SSD Z2 Series"),
    "Z1SLC": ("MarketingZ1SLCSeries", "Quorv SSD Z1 SLC Series"),
    "V8": ("MarketingV8Series", "Quorv SSD V8 Series"),
    "D40": ("MarketingD40Series", "Quorv SSD D40 Series"),
    "D45": ("MarketingD45Series", "Quorv SSD D45 Series"),
    "H7": ("MarketingH7Series", "Quorv SSD H7 Series"),
    "T5": ("MarketingT5Series", "Quorv SSD T5 Series"),
    "M3": ("MarketingM3Series", "Quorv SSD M3 Series"),
    "C9": ("MarketingC9Series", "Quorv SSD C9 Series"),
    "R600": ("MarketingR600Series", "Quorv SSD R600 Series"),
    "W100": ("MarketingW100Series", "Quorv SSD W100 Series"),
    "L800": ("MarketingL800Series", "Quorv SSD L800 Series"),
    "S500": ("MarketingS500Series", "Quorv SSD S500 Series"),
    "B900": ("MarketingB900Series", "Quorv SSD B900 Series"),
    "P3": ("MarketingP3Series", "Quorv SSD P3 Series"),
    "Q700": ("MarketingQ700Series", "Quorv SSD Q700 Series"),
    "K5": ("MarketingK5Series", "Quorv SSD K5 Series"),
    "A2": ("MarketingA2Series", "Quorv SSD A2 Series"),
    "K5HD": ("MarketingK5HD", "Quorv SSD K5 HD"),
    "K5MOD": ("MarketingK5Module", "Quorv SSD K5 Module"),
    "A2PLUS": ("MarketingA2Plus", "Quorv SSD A2 Plus"),
    "Q700SEC": ("MarketingQ700Secure", "Quorv SSD Q700 Secure"),
}

# --------------------------------------------------------------------------- rows


class Row:
    def __init__(self, family, marketing, customer=None, lsi=False, config=None):
        self.family = family          # family text
        self.marketing = marketing    # key of MARKETING
        self.customer = customer      # 1..7 or None
        self.lsi = lsi
        self.config = config          # five digits or None
        self.texts = []               # model texts
        self.model_prefixes = []
        self.serial_prefixes = []
        self.firmware_prefix = None
        self.shape = None

    def outputs(self):
        return (self.family, self.marketing, self.customer, self.config, self.lsi)


def plain(family, specs, lsi=False):
    """Rows of a family without configuration ids: (customer, marketing) pairs."""
    return [Row(family, m, c, lsi) for c, m in specs]


class ConfigIds:
    """Five-digit configuration ids, handed out in a fixed, scattered order."""

    def __init__(self):
        self.value = 31207

    def next(self):
        self.value = (self.value * 7 + 4099) % 90000 + 10000
        return "%05d" % self.value


CONFIG_IDS = ConfigIds()

# A configuration names one build of a model; the same build sold under the maker's
# name and to customers shares the id, so a group is one family's rows for different
# customers. Rows are listed customers first, the maker's own row last.
GROUP_KINDS = {
    5: [6, 4, 2, 1, None],
    4: [6, 4, 2, None],
    3: [6, 4, None],
    2: [6, None],
}


def config_family(family, plan):
    """plan: list of (kind, marketing); kind is a group size or ("single", customer)."""
    rows = []
    for kind, marketing in plan:
        config = CONFIG_IDS.next()
        customers = [kind[1]] if isinstance(kind, tuple) else GROUP_KINDS[kind]
        for customer in customers:
            rows.append(Row(family, marketing, customer, True, config))
    return rows


def repeat(count, kind, marketing):
    return [(kind, marketing)] * count


def build_rows():
    fam = []
    fam += plain("Bromwyn", [(None, "QSSD"), (4, "QSSD")])
    fam += plain("Kestadon", [(None, "QSSD"), (6, "QSSD")])
    fam += plain("Mirrowen", [(None, "QSSD"), (2, "QSSD"), (7, "QSSD")])
    fam += plain("Vessik", [(None, "V8"), (None, "QSSD"), (2, "V8")])
    lunavik = config_family("Lunavik",
                            repeat(6, 5, "L800") + repeat(8, 4, "L800") + repeat(3, 4, "QSSD")
                            + [(3, "QSSD"), (2, "L800")])
    # The build that was given a second id: both rows list the same model, so only the
    # first of them is ever reached (see the checks on rows 49 and 54).
    lunavik.insert(43, Row("Lunavik", "L800", 6, True, CONFIG_IDS.next()))
    fam += lunavik
    fam += plain("Zandrel", [(None, "Z1"), (None, "QSSD"), (4, "Z1")])
    fam += plain("Zandrel 2", [(None, "Z2"), (6, "Z2")])
    fam += plain("Zandrel SLC", [(None, "Z1SLC"), (2, "Z1SLC"), (6, "Z1SLC")])
    fam += plain("Wendrik", [(None, "QSSD"), (None, "W100"), (6, "W100"), (4, "W100"), (1, "W100")],
                 lsi=True)
    fam += config_family("Torrenby",
                         repeat(5, 5, "R600") + repeat(2, 5, "QSSD") + repeat(8, 4, "R600")
                         + repeat(2, 4, "QSSD") + [(3, "R600"), (("single", 4), "R600"),
                                                    (("single", 2), "R600")])
    fam += plain("Morrath Glen", [(None, "M3"), (4, "M3")])
    fam += plain("Pennick Hollow", [(None, "QSSD"), (5, "QSSD"), (2, "QSSD")])
    fam += plain("Tamber Vale", [(None, "T5"), (6, "T5"), (1, "QSSD")])
    fam += plain("Castowen", [(None, "C9"), (2, "C9")])
    fam += plain("Ambrel Sound", [(None, "A2")])
    fam += config_family("Solverin",
                         repeat(4, 5, "S500") + repeat(2, 5, "QSSD") + repeat(9, 4, "S500")
                         + repeat(2, 4, "QSSD") + [(2, "S500")])
    fam += plain("Hallistor", [(None, "QSSD")])
    fam += plain("Drannow", [(None, "D40"), (None, "QSSD"), (4, "D40")])
    fam += plain("Drannow Refresh", [(None, "D45"), (6, "D45")])
    fam += plain("Oskel Haven MLC", [(None, "QSSD"), (1, "QSSD")])
    fam += plain("Ambrel Sound Plus", [(None, "A2PLUS"), (3, "A2PLUS")])
    fam += plain("Caldwyr", [(4, "QSSD")])
    fam += plain("Oskel Haven SLC Refresh", [(None, "QSSD")])
    fam += plain("Trevanne", [(None, "QSSD")])
    fam += plain("Hexley Run", [(None, "H7"), (2, "H7"), (4, "H7")])
    fam += plain("Garnowe", [(None, "QSSD")], lsi=True)
    fam += plain("Brevarro", [(None, "QSSD"), (None, "B900"), (6, "B900"), (4, "B900"), (2, "B900")],
                 lsi=True)
    fam += plain("Valdrona", [(None, "QSSD"), (6, "QSSD"), (4, "QSSD"), (2, "QSSD")], lsi=True)
    fam += plain("Pallaton", [(None, "P3"), (None, "QSSD"), (5, "P3"), (7, "P3"), (6, "P3")])
    fam += plain("Kinterra", [(None, "K5"), (None, "QSSD"), (5, "K5"), (1, "K5"), (2, "K5"), (4, "K5")])
    fam += plain("Kinterra HD", [(None, "K5HD"), (5, "K5HD"), (6, "K5HD")])
    fam += plain("Kinterra M2", [(None, "K5MOD"), (7, "K5MOD"), (1, "K5MOD"), (2, "K5MOD")])
    fam += config_family("Quenmoor",
                         repeat(4, 5, "Q700") + repeat(2, 5, "Q700SEC") + repeat(6, 4, "Q700")
                         + repeat(2, 4, "Q700SEC") + repeat(2, 4, "QSSD")
                         + [(("single", 4), "Q700"), (("single", 6), "Q700SEC")])
    return fam


# --------------------------------------------------------------------------- tests

class Lcg:
    """A small fixed generator, so the shuffle never depends on Python's own."""

    def __init__(self, seed):
        self.state = seed

    def below(self, n):
        self.state = (self.state * 6364136223846793005 + 1442695040888963407) % (1 << 64)
        return (self.state >> 33) % n

    def shuffle(self, items):
        for i in range(len(items) - 1, 0, -1):
            j = self.below(i + 1)
            items[i], items[j] = items[j], items[i]


FORM_FACTORS = [("S2", "2.5IN"), ("M8", "M.2 2280"), ("U2", "U.2"), ("E1", "E1.S"),
                ("A4", "HHHL AIC"), ("S1", "1.8IN"), ("MS", "MSATA"), ("M1", "M.2 22110")]
CAPACITIES = [120, 240, 400, 480, 800, 960, 1600, 1920, 3200, 3840, 7680]
REVISIONS = "ABCDEFGHJKLMNPRSTUVWXYZ"
# Old generations name their models in shorter (or longer) codes.
LEGACY_FAMILIES = {"Bromwyn", "Kestadon", "Mirrowen", "Vessik", "Zandrel", "Zandrel 2",
                   "Zandrel SLC", "Morrath Glen", "Tamber Vale", "Castowen", "Drannow",
                   "Drannow Refresh", "Oskel Haven MLC", "Ambrel Sound", "Ambrel Sound Plus",
                   "Hexley Run"}
LEGACY_CODES = 38
LEGACY_LENGTHS = [8, 10, 12, 15, 9, 11]
GENERATION = {"Lunavik": "7", "Torrenby": "5", "Solverin": "6", "Quenmoor": "8", "Wendrik": "3",
              "Brevarro": "4", "Valdrona": "4", "Pallaton": "2", "Kinterra": "9",
              "Kinterra HD": "9", "Kinterra M2": "9"}
INTERFACE = {"Lunavik": "N", "Torrenby": "A", "Quenmoor": "N", "Solverin": "S"}


class Codes:
    def __init__(self):
        self.count = defaultdict(int)
        self.legacy_left = LEGACY_CODES
        self.legacy_made = 0

    def parts(self, family):
        n = self.count[family]
        self.count[family] += 1
        ff = FORM_FACTORS[(n * 3 + len(family)) % len(FORM_FACTORS)]
        cap = CAPACITIES[(n * 5 + 2) % len(CAPACITIES)]
        return n, ff, cap

    def code(self, row):
        """A model code for a row: the customer's letter ends it when the row has one."""
        family = row.family
        tag = FAMILY[family][1]
        n, ff, cap = self.parts(family)
        letter = CUSTOMERS[row.customer][2] if row.customer else ""
        if family in LEGACY_FAMILIES and self.legacy_left > 0:
            length = LEGACY_LENGTHS[self.legacy_made % len(LEGACY_LENGTHS)]
            self.legacy_left -= 1
            self.legacy_made += 1
            stem = "%s%02d%s%04d%sSQX7R" % (tag, n % 100, REVISIONS[n // 100], cap, ff[0])
            return stem[:length - len(letter)] + letter, ff, cap
        gen = GENERATION.get(family, "1")
        iface = INTERFACE.get(family, "S")
        code = "%s%s%04d%s%s%s%02d" % (tag, gen, cap, ff[0], iface, REVISIONS[n // 100], n % 100)
        return code + letter, ff, cap


def assign_tests(rows):
    at = {i + 1: row for i, row in enumerate(rows)}
    codes = Codes()

    def find(family, customer, marketing=None, skip=()):
        for pos, row in at.items():
            if (row.family == family and row.customer == customer and row.shape is None
                    and (marketing is None or row.marketing == marketing) and pos not in skip):
                return row
        raise SystemExit("no free row for %s/%s/%s" % (family, customer, marketing))

    # Rows whose tests are fixed by position.
    at[152].shape = ("F1", 2)
    at[152].firmware_prefix = "XQ"
    at[164].shape = ("MP", 6)
    at[263].shape = ("MP", 12)
    serial = {271: "7JKLMNPRTUVWXY", 281: "8JKLMN", 283: "9JKL", 287: "6JKLMNPRT"}
    for pos, letters in serial.items():
        at[pos].shape = ("SP", 0)
        at[pos].serial_prefixes = [letters[0] + c for c in letters[1:]]
    at[49].shape = ("F1", 7)
    at[54].shape = ("SHARED", 1)

    # Rows that list something other than the maker's model codes.
    for family in ["Vessik", "Zandrel", "Drannow", "Pallaton", "Kinterra"]:
        find(family, None, "QSSD").shape = ("F4F5", 2)
    find("Hexley Run", None, "H7").shape = ("F4", 1)
    find("Lunavik", 2).shape = ("F6", 12)
    find("Torrenby", 4, skip=(164,)).shape = ("F6", 12)
    find("Quenmoor", 6).shape = ("F6", 11)
    find("Solverin", 1).shape = ("F7", 4)
    find("Quenmoor", 2).shape = ("F8", 9)
    find("Mirrowen", None, "QSSD").shape = ("F9", 1)
    find("Valdrona", None, "QSSD").shape = ("F9", 1)

    pool = ([("F1F2", 2)] * 20 + [("F1F3", 2)] * 11 + [("F2", 1)] * 50 + [("F3", 1)] * 25
            + [("F1", 1)] * 210
            + [("F1", 32)] + [("F1", 12)] * 8 + [("F1", 7)] * 31 + [("F1", 6)] * 8)
    free = [row for pos, row in sorted(at.items()) if row.shape is None]
    if len(free) != len(pool):
        raise SystemExit("%d rows left for %d shapes" % (len(free), len(pool)))
    Lcg(20251).shuffle(pool)
    for row, shape in zip(free, pool):
        row.shape = shape

    part_numbers = PartNumbers()
    for pos, row in sorted(at.items()):
        kind, count = row.shape
        if kind == "F1":
            row.texts = ["QUORV " + codes.code(row)[0] for _ in range(count)]
        elif kind == "SHARED":
            row.texts = [at[49].texts[3]]
        elif kind in ("F1F2", "F2"):
            if kind == "F1F2":
                row.texts.append("QUORV " + codes.code(row)[0])
            code, ff, cap = codes.code(row)
            row.texts.append("QUORV %s %s %dGB" % (code, ff[1], cap))
        elif kind in ("F1F3", "F3"):
            if kind == "F1F3":
                row.texts.append("QUORV " + codes.code(row)[0])
            row.texts.append("QUORV %s SED" % codes.code(row)[0])
        elif kind in ("F4", "F4F5"):
            row.texts.append("QUORV " + row.family.upper())
            if kind == "F4F5":
                row.texts.append("QUORV " + row.family.upper() + " BOOTLOADER")
        elif kind == "F6":
            row.texts = part_numbers.customer_parts(row.customer, count)
        elif kind == "F7":
            row.texts = ["%dQ%s%03dX%s%s" % (7, CUSTOMERS[row.customer][2], 410 + 7 * i,
                                             "RB", "%07d" % (5013 + 211 * i)) for i in range(count)]
        elif kind == "F8":
            row.texts = ["%s%05d-%07dNVA%s" % (FAMILY[row.family][1], 61020 + 3 * i, 4800160 + 160 * i,
                                               "B" if i % 2 else "") for i in range(count)]
        elif kind == "F9":
            row.texts = ["PROTOTYPE {%s%d%s}" % (FAMILY[row.family][1], 4 + pos % 5, "E0A")]
        elif kind == "MP":
            row.model_prefixes = [codes.code(row)[0] for _ in range(count)]
        elif kind == "SP":
            pass
        else:
            raise SystemExit("unknown shape " + kind)
    if codes.legacy_left:
        raise SystemExit("only %d legacy codes placed" % (LEGACY_CODES - codes.legacy_left))


class PartNumbers:
    """Customers' own part numbers: two capitals, four digits, five capitals, and for
    the customer's later revisions a digit and a capital more."""

    def __init__(self):
        self.serial = 0

    def customer_parts(self, customer, count):
        name = CUSTOMERS[customer][1].upper()
        texts = []
        for i in range(count):
            self.serial += 1
            letters = "".join(REVISIONS[(self.serial * k + i) % len(REVISIONS)] for k in (3, 5, 7, 11, 13))
            text = "%s%04d%s" % (name[:2], 2200 + 37 * self.serial, letters)
            if self.serial % 9 == 4:
                text += "%d%s" % (self.serial % 10, REVISIONS[self.serial % len(REVISIONS)])
            texts.append(text)
        return texts


# --------------------------------------------------------------------------- checks

FORMS = [
    ("maker word and model code", 643, 292),
    ("model code, form factor and capacity", 70, 70),
    ("model code and SED", 36, 36),
    ("maker word and family name", 6, 6),
    ("maker word, family name and BOOTLOADER", 5, 5),
    ("customer part number", 35, 3),
    ("customer model code", 4, 1),
    ("hyphenated code", 9, 1),
    ("word and braced code", 2, 2),
]
CODE = r"[A-Z0-9]{8,15}"


def classify(text, row):
    family = row.family.upper()
    if text == "QUORV " + family:
        return 3, None
    if text == "QUORV " + family + " BOOTLOADER":
        return 4, None
    m = re.fullmatch(r"QUORV (%s)" % CODE, text)
    if m:
        return 0, m.group(1)
    m = re.fullmatch(r"QUORV (%s) [A-Z0-9.]+( [A-Z0-9.]+)? [0-9]+GB" % CODE, text)
    if m:
        return 1, m.group(1)
    m = re.fullmatch(r"QUORV (%s) SED" % CODE, text)
    if m:
        return 2, m.group(1)
    if re.fullmatch(r"[A-Z]{2}[0-9]{4}[A-Z]{5}([0-9][A-Z])?", text):
        return 5, None
    if re.fullmatch(r"[A-Z0-9]{16}", text) and "QUORV" not in text:
        return 6, None
    if re.fullmatch(r"[A-Z0-9-]{18,19}", text) and text.count("-") == 1:
        return 7, None
    if re.fullmatch(r"[A-Z]+ \{[A-Z0-9]+\}", text):
        return 8, None
    return None, None


def check(rows):
    """Every figure that the table must meet; returns the list of failures."""
    bad = []

    def expect(ok, what):
        if not ok:
            bad.append(what)

    expect(len(rows) == 386, "row count %d" % len(rows))
    pos = {i + 1: r for i, r in enumerate(rows)}

    kinds = Counter()
    for p, r in pos.items():
        k = (bool(r.texts), bool(r.model_prefixes), bool(r.serial_prefixes), bool(r.firmware_prefix))
        kinds[k] += 1
        expect(any(k), "row %d has no test" % p)
        expect(len(set(r.texts)) == len(r.texts), "row %d repeats a text" % p)
    expect(kinds[(True, False, False, False)] == 379, "model-text rows %d" % kinds[(True, False, False, False)])
    expect(kinds[(False, True, False, False)] == 2, "model-prefix rows")
    expect(kinds[(False, False, True, False)] == 4, "serial-prefix rows")
    expect(kinds[(True, False, False, True)] == 1, "model-text and firmware rows")
    expect([p for p, r in pos.items() if r.model_prefixes] == [164, 263], "model-prefix positions")
    expect([len(pos[p].model_prefixes) for p in (164, 263)] == [6, 12], "model-prefix counts")
    expect([p for p, r in pos.items() if r.serial_prefixes] == [271, 281, 283, 287], "serial positions")
    expect([len(pos[p].serial_prefixes) for p in (271, 281, 283, 287)] == [13, 5, 3, 8], "serial counts")
    expect([p for p, r in pos.items() if r.firmware_prefix] == [152], "firmware position")
    expect(len(pos[152].texts) == 2, "row 152 texts")

    text_rows = [r for r in rows if r.texts]
    expect(len(text_rows) == 380, "rows with texts")
    expect(sum(1 for r in text_rows if len(r.texts) == 1) == 289, "single-text rows %d" %
           sum(1 for r in text_rows if len(r.texts) == 1))
    expect(max(len(r.texts) for r in text_rows) == 32, "largest row")
    where = defaultdict(list)
    for p, r in pos.items():
        for t in r.texts:
            where[t].append(p)
    expect(len(where) == 810, "different texts %d" % len(where))
    twice = {t: ps for t, ps in where.items() if len(ps) > 1}
    expect(list(twice.values()) == [[49, 54]], "texts in two rows %r" % twice)
    expect(pos[54].texts == list(twice)[:1] and not pos[54].model_prefixes, "row 54 tests")
    a, b = pos[49].outputs(), pos[54].outputs()
    expect(a[:3] == b[:3] and a[4] == b[4] and a[3] != b[3] and a[3] and b[3], "rows 49 and 54 outputs")

    mps = [t for r in rows for t in r.model_prefixes]
    sps = [t for r in rows for t in r.serial_prefixes]
    expect(len(mps) == 18 and len(set(mps)) == 18, "model prefixes")
    expect(all(re.fullmatch(r"[A-Z0-9]{14}", t) for t in mps), "model prefix form")
    expect(len(sps) == 29 and len(set(sps)) == 29, "serial prefixes")
    expect(all(re.fullmatch(r"[A-Z0-9]{2}", t) for t in sps), "serial prefix form")
    expect(re.fullmatch(r"[A-Z]{2}", pos[152].firmware_prefix or "") is not None, "firmware prefix form")
    for m in mps:
        expect(not any(t.startswith(m) for t in where), "model prefix %s begins a text" % m)
    allp = mps + sps + [pos[152].firmware_prefix]
    for i, x in enumerate(allp):
        for j, y in enumerate(allp):
            expect(i == j or not y.startswith(x), "prefix %s begins %s" % (x, y))

    for t in list(where) + allp:
        expect(re.fullmatch(r"[A-Z0-9.{}-]+( [A-Z0-9.{}-]+)*", t) is not None and len(t) >= 2,
               "text form %r" % t)

    forms = [[0, set()] for _ in FORMS]
    codes = []
    for p, r in pos.items():
        for t in r.texts:
            f, code = classify(t, r)
            if f is None:
                bad.append("row %d: text %r has no form" % (p, t))
                continue
            forms[f][1].add(p)
            if not (p == 54):
                forms[f][0] += 1
                if code:
                    codes.append(code)
        if "QUORV " + r.family.upper() + " BOOTLOADER" in r.texts:
            expect("QUORV " + r.family.upper() in r.texts, "row %d bootloader alone" % p)
    for (name, texts, nrows), (got_texts, got_rows) in zip(FORMS, forms):
        expect((got_texts, len(got_rows)) == (texts, nrows),
               "%s: %d texts in %d rows" % (name, got_texts, len(got_rows)))
    expect(len(codes) == 749 and sum(1 for c in codes if len(c) in (13, 14)) == 711,
           "code lengths %d/%d" % (sum(1 for c in codes if len(c) in (13, 14)), len(codes)))
    longer = sum(1 for r in rows for t in r.texts if re.fullmatch(r"[A-Z]{2}[0-9]{4}[A-Z]{5}[0-9][A-Z]", t))
    expect(longer == 4, "part numbers with a revision %d" % longer)

    families = [r.family for r in rows]
    runs = [f for i, f in enumerate(families) if i == 0 or families[i - 1] != f]
    expect(sorted(runs) == sorted(FAMILY), "family runs")
    per_family = defaultdict(list)
    for r in rows:
        per_family[r.family].append(r)
    only_serial = [f for f, rs in per_family.items() if len(rs) == 1 and rs[0].serial_prefixes]
    expect(len(only_serial) == 4, "serial-only families")

    names = Counter(r.marketing for r in rows)
    expect(len(names) == 24 and set(names) == set(MARKETING), "marketing names %d" % len(names))
    expect(names["QSSD"] == 88, "generic name rows %d" % names["QSSD"])
    texts = [MARKETING[k][1] for k in names]
    expect(sum(1 for t in texts if t.endswith(" Series")) == 19, "Series names")
    expect(all(t == "Quorv SSD" or t.startswith("Quorv SSD ") for t in texts), "marketing form")

    customers = Counter(r.customer for r in rows if r.customer)
    expect(sum(customers.values()) == 280, "customer rows %d" % sum(customers.values()))
    expect([customers[i] for i in range(1, 8)] == [30, 78, 1, 81, 4, 83, 3],
           "customer counts %r" % [customers[i] for i in range(1, 8)])

    configs = defaultdict(list)
    for r in rows:
        if r.config:
            configs[r.config].append(r)
            expect(re.fullmatch(r"[0-9]{5}", r.config) is not None, "config form")
    expect(sum(len(v) for v in configs.values()) == 308, "config rows")
    expect(len(configs) == 76, "config values %d" % len(configs))
    shared = [v for v in configs.values() if len(v) > 1]
    expect(len(shared) == 71 and all(len(v) <= 5 for v in shared), "shared config values")
    for v in shared:
        expect(len({r.family for r in v}) == 1 and len({r.customer for r in v}) == len(v),
               "config %s rows" % v[0].config)

    lsi_families = {f for f, rs in per_family.items() if all(r.lsi for r in rs)}
    plain_families = {f for f, rs in per_family.items() if not any(r.lsi for r in rs)}
    expect(sum(r.lsi for r in rows) == 323, "flag rows")
    expect(len(lsi_families) == 8 and len(plain_families) == 25, "flag families")
    expect(all(r.lsi for r in rows if r.config), "config without flag")
    expect(len({r.family for r in rows if r.config}) == 4, "config families")

    combos = Counter((bool(r.customer), bool(r.config), r.lsi) for r in rows)
    expect(combos == Counter({(True, True, True): 237, (False, True, True): 71, (True, False, False): 34,
                              (False, False, False): 29, (True, False, True): 9, (False, False, True): 6}),
           "output combinations %r" % combos)
    expect(len({r.outputs() for r in rows}) == 386, "rows with equal outputs")
    return bad


# --------------------------------------------------------------------------- output

HEADER = """\
// Generated by catalogue/generate_catalogue.py; edit the generator, not this file.
"""


def c_string(text):
    return '"' + text.replace("\\", "\\\\").replace('"', '\\"') + '"'


def write_marketing_header():
    out = [HEADER, "#pragma once\n",
           "// The marketing names of the product series (the generic name is in ProductNames.h).\n\n",
           '#include "catalogue/ProductNames.h"\n\n']
    for key, (const, text) in MARKETING.items():
        if key != "QSSD":
            out.append("inline constexpr char %s[] = %s;\n" % (const, c_string(text)))
    return "".join(out)


def write_table(rows):
    out = [HEADER, "// The product catalogue: rows in match order; the first row that fits decides.\n\n",
           '#include "catalogue/ProductCatalogue.h"\n\n',
           '#include "catalogue/MarketingNames.h"\n',
           '#include "catalogue/ProductNames.h"\n\n',
           "namespace {\n\n"]
    for pos, r in enumerate(rows, 1):
        for name, items in (("Models", r.texts), ("ModelPrefixes", r.model_prefixes),
                            ("SerialPrefixes", r.serial_prefixes)):
            if items:
                out.append("constexpr const char* k%s%03d[] = {\n" % (name, pos))
                for t in items:
                    out.append("    %s,\n" % c_string(t))
                out.append("};\n")
    out.append("\nconstexpr CatalogueRow kRows[] = {\n")
    for pos, r in enumerate(rows, 1):
        def span(name, items):
            return "k%s%03d" % (name, pos) if items else "{}"
        fields = [
            span("Models", r.texts),
            span("ModelPrefixes", r.model_prefixes),
            span("SerialPrefixes", r.serial_prefixes),
            c_string(r.firmware_prefix) if r.firmware_prefix else "nullptr",
            FAMILY[r.family][0],
            MARKETING[r.marketing][0],
            CUSTOMERS[r.customer][0] if r.customer else "nullptr",
            c_string(r.config) if r.config else "nullptr",
            "true" if r.lsi else "false",
        ]
        out.append("    /* %3d */ {%s},\n" % (pos, ", ".join(fields)))
    out.append("};\n\n} // namespace\n\n")
    out.append("std::span<const CatalogueRow> GetProductCatalogue()\n{\n    return kRows;\n}\n")
    return "".join(out)


GENERATED = ("CatalogueTable.cpp", "MarketingNames.h")


def generate(target):
    rows = build_rows()
    assign_tests(rows)
    bad = check(rows)
    if bad:
        sys.stderr.write("the catalogue plan breaks %d figure(s):\n  %s\n" % (len(bad), "\n  ".join(bad)))
        return False
    sources = {"CatalogueTable.cpp": write_table(rows), "MarketingNames.h": write_marketing_header()}
    for name in GENERATED:
        with open(os.path.join(target, name), "w", encoding="ascii", newline="\n") as f:
            f.write(sources[name])
    return True


def compare(directory):
    with tempfile.TemporaryDirectory() as scratch:
        if not generate(scratch):
            return 1
        status = 0
        for name in GENERATED:
            with open(os.path.join(scratch, name), encoding="ascii") as f:
                fresh = f.read().splitlines(keepends=True)
            try:
                with open(os.path.join(directory, name), encoding="ascii") as f:
                    kept = f.read().splitlines(keepends=True)
            except OSError as error:
                sys.stderr.write("%s: %s\n" % (name, error))
                status = 1
                continue
            if fresh != kept:
                sys.stderr.write("%s differs from what the generator makes; regenerate it:\n" % name)
                sys.stderr.writelines(difflib.unified_diff(kept, fresh, "kept/" + name, "generated/" + name))
                status = 1
        return status


def main(arguments):
    here = os.path.dirname(os.path.abspath(__file__))
    if arguments[:1] == ["--check"]:
        return compare(arguments[1] if len(arguments) > 1 else here)
    return 0 if generate(arguments[0] if arguments else here) else 1


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
