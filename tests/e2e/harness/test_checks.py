"""Tests of the harness's own parsing and checks, against screens rendered
here in the program's own table form (python3 -m unittest in tests/e2e)."""

import os
import sys
import unittest

sys.path.insert(0, os.path.dirname(os.path.dirname(os.path.abspath(__file__))))

from harness import cases, checks, vm  # noqa: E402

RIG = {
    "ahci": [[
        {"name": "sata0", "model": "QUORV SSD A", "serial": "S0", "firmware": "F0", "size_mib": 1},
        {"name": "sata1", "model": "ACME B", "serial": "S1", "firmware": "F1", "size_mib": 2},
    ]],
    "nvme": [{"name": "nvme0", "serial": "N0", "namespaces": [{"size_mib": 4}]}],
    "scsi_debug": "dev_size_mb=8",
}

# What the guest reports: sata1 sits on /dev/sg10, so it sorts before sg2.
FACTS = """kernel 6.1.0-test
sg sg0 type 0
sg sg0 block sda
sg sg0 identify.model QUORV SSD A
sg sg0 identify.serial S0
sg sg0 identify.firmware F0
sg sg0 identify.sectors28 2048
sg sg0 identify.sectors48 2048
sg sg0 identify.smart_enabled 1
sg sg0 identify.write_cache_enabled 1
sg sg0 identify.dipm_enabled 0
sg sg10 type 0
sg sg10 block sdb
sg sg10 identify.model ACME B
sg sg10 identify.serial S1
sg sg10 identify.firmware F1
sg sg10 identify.sectors28 4096
sg sg10 identify.sectors48 4096
sg sg2 type 0
sg sg2 block sdc
sg sg2 inquiry.product scsi_debug
sg sg2 inquiry.revision 0191
sg sg2 inquiry.serial36 20210520
nvme nvme0 serial N0
nvme nvme0 model QEMU NVMe Ctrl
nvme nvme0 firmware_rev 7.2.22
block sdc size 16384
block nvme0n1 size 8192
block nvme0n1 nsid 1
drive sata0 /dev/sg0 0
drive sata1 /dev/sg10 1
drive scsi0 /dev/sg2 2
drive nvme0n1 /dev/nvme0n1 3
"""


def framed(rows):
    """A two-column framed table with a header row, as the program draws it."""
    w0 = max(len(r[0]) for r in rows)
    w1 = max(len(r[1]) for r in rows)
    lines = [f"| {a.ljust(w0)} | {b.ljust(w1)} |" for a, b in rows]
    rule = "-" * len(lines[0])
    return "\n".join([rule, lines[0], rule] + lines[1:] + [rule])


def drive_list(facts, order=None):
    text = "\nDrive List\n\n"
    for d in order or facts.drives:
        rows = [("Drive Index:", str(d.index)), ("Drive Series:", "Quorv SSD" if d.maker_word else ""),
                ("Model Number:", d.model), ("Serial Number:", d.serial), ("Firmware:", d.firmware),
                ("Device Path:", d.path)]
        text += framed(rows) + "\n"
        if d.kind == "sata":
            text += "\n"
        elif d.kind == "scsi":
            text += "\n" + checks.SCSI_PATH_SENTENCE + "\n\n"
    return text + "\n\nCompleted successfully.\n"


class Result:
    def __init__(self, stdout="", files=None, status=0):
        self.stdout = stdout
        self.stderr = ""
        self.files = files or {}
        self.status = status


class Ctx:
    def __init__(self, facts, steps=None):
        self.facts = facts
        self.dsense = "default"
        self.steps = steps or {}

    def step(self, name):
        return self.steps[name]


class ChecksTest(unittest.TestCase):
    def setUp(self):
        self.facts = checks.Facts(FACTS, RIG)

    def test_facts_resolve_the_rig_and_follow_the_numbering_rule(self):
        self.assertEqual(self.facts.problems, [])
        self.assertEqual([d.name for d in self.facts.drives], ["sata0", "sata1", "scsi0", "nvme0n1"])
        self.assertEqual(self.facts.drive("scsi0").serial, "20210520")
        self.assertEqual(checks.expand("{sata1.path} {drives.count}", self.facts), "/dev/sg10 4")

    def test_facts_report_an_index_against_the_rule(self):
        facts = checks.Facts(FACTS.replace("drive sata1 /dev/sg10 1", "drive sata1 /dev/sg10 2")
                             .replace("drive scsi0 /dev/sg2 2", "drive scsi0 /dev/sg2 1"), RIG)
        self.assertTrue(any("the rule gives" in p for p in facts.problems))

    def test_a_controller_whose_namespaces_refuse_scsi_is_one_drive_for_its_lowest_namespace(self):
        # The kernel named the namespaces in the order it found them: nvme0n1 is
        # namespace 2 here. The drive on /dev/nvme0 stands for namespace 1.
        rig = dict(RIG, nvme=[{"name": "nvme0", "serial": "N0",
                               "namespaces": [{"size_mib": 4}, {"size_mib": 2}]}])
        text = (FACTS.replace("block nvme0n1 size 8192\nblock nvme0n1 nsid 1\n",
                              "block nvme0n1 size 4096\nblock nvme0n1 nsid 2\n"
                              "block nvme0n2 size 8192\nblock nvme0n2 nsid 1\n")
                .replace("drive nvme0n1 /dev/nvme0n1 3", "drive nvme0n1 /dev/nvme0 3"))
        facts = checks.Facts(text, rig)
        self.assertEqual(facts.problems, [])
        self.assertEqual(facts.drive("nvme0n1").blocks, 8192)
        self.assertEqual(facts.drive("nvme0n1").path, "/dev/nvme0")
        # Per namespace, both must be there.
        facts = checks.Facts(text.replace("drive nvme0n1 /dev/nvme0 3", "drive nvme0n1 /dev/nvme0n2 3"), rig)
        self.assertEqual(facts.problems, ["drives missing in the guest: nvme0n2"])
        # A namespace whose size is not its image's.
        facts = checks.Facts(text.replace("block nvme0n2 size 8192", "block nvme0n2 size 4096"), rig)
        self.assertTrue(any("blocks for a 4 MiB image" in p for p in facts.problems))

    def test_drive_list_passes_on_the_programs_screen(self):
        result = Result(drive_list(self.facts))
        self.assertEqual(checks.check_drive_list(Ctx(self.facts), result, {}), [])

    def test_drive_list_catches_order_sentence_and_texts(self):
        d = self.facts.drives
        swapped = drive_list(self.facts, [d[0], d[2], d[1], d[3]])
        self.assertTrue(checks.check_drive_list(Ctx(self.facts), Result(swapped), {}))
        no_sentence = drive_list(self.facts).replace(checks.SCSI_PATH_SENTENCE, "")
        failures = checks.check_drive_list(Ctx(self.facts), Result(no_sentence), {})
        self.assertTrue(any("SCSI-path sentence" in f for f in failures))
        wrong_serial = drive_list(self.facts).replace("| S1 ", "| S9 ")
        self.assertTrue(checks.check_drive_list(Ctx(self.facts), Result(wrong_serial), {}))

    def test_drive_series(self):
        rig = dict(RIG, nvme=[dict(RIG["nvme"][0], series="Quorv SSD X Series")])
        facts = checks.Facts(FACTS, rig)
        # A named series must be shown exactly; a drive nobody made the maker's shows none.
        self.assertTrue(checks.check_drive_list(Ctx(facts), Result(drive_list(facts)), {}))
        rows = [("Drive Index:", "3"), ("Drive Series:", "Quorv SSD X Series"), ("Model Number:", "QEMU NVMe Ctrl"),
                ("Serial Number:", "N0"), ("Firmware:", "7.2.22"), ("Current MAX LBA:", "0x00001FFF"),
                ("Drive Status:", "Healthy")]
        screen = "\nDrive Information\n\n" + framed(rows) + "\n\n\nCompleted successfully.\n"
        self.assertEqual(checks.check_drive_info(Ctx(facts), Result(screen), {"drive": "nvme0n1"}), [])
        wrong = screen.replace("X Series", "Y Series")
        self.assertTrue(checks.check_drive_info(Ctx(facts), Result(wrong), {"drive": "nvme0n1"}))
        other = screen.replace("| 3 ", "| 1 ").replace("QEMU NVMe Ctrl", "ACME B        ").replace(
            "| N0 ", "| S1 ").replace("7.2.22", "F1    ")
        failures = checks.check_drive_info(Ctx(facts), Result(other), {"drive": "sata1"})
        self.assertTrue(any("nobody made the maker's" in f for f in failures), failures)

    def test_drive_info_of_an_ata_drive(self):
        rows = [("Drive Index:", "0"), ("Drive Series:", "Quorv SSD"), ("Model Number:", "QUORV SSD A"),
                ("Serial Number:", "S0"), ("Firmware:", "F0"), ("Current MAX LBA:", "0x00000800"),
                ("Drive Status:", "Healthy"), ("Native MAX LBA:", "0x00000800"), ("Current Percent:", "100"),
                ("SMART:", "ON"), ("DIPM:", "OFF"), ("Write Cache:", "ON"), ("Current Capacity:", "0.00 GB")]
        screen = "\nDrive Information\n\n" + framed(rows) + "\n\n\n\nCompleted successfully.\n"
        ctx = Ctx(self.facts)
        self.assertEqual(checks.check_drive_info(ctx, Result(screen), {"drive": "sata0"}), [])
        failing = screen.replace("| 100 ", "| 99  ")
        self.assertTrue(checks.check_drive_info(ctx, Result(failing), {"drive": "sata0"}))

    def test_drive_info_of_a_scsi_drive(self):
        rows = [("Drive Index:", "2"), ("Drive Series:", ""), ("Model Number:", "scsi_debug"),
                ("Serial Number:", "20210520"), ("Firmware:", "0191"), ("Current MAX LBA:", "0x00003FFF"),
                ("Drive Status:", "Healthy")]
        screen = ("\nDrive Information\n\n" + framed(rows) + "\n\n" + checks.SCSI_PATH_SENTENCE +
                  "\n\n\n\nCompleted successfully.\n")
        self.assertEqual(checks.check_drive_info(Ctx(self.facts), Result(screen), {"drive": "scsi0"}), [])

    def test_drive_list_csv(self):
        text = ("'Index','Model','Serial','Firmware','Device Path'\n0,QUORV SSD A,S0,F0,/dev/sg0\n"
                "1,ACME B,S1,F1,/dev/sg10\n2,scsi_debug,20210520,0191,/dev/sg2\n"
                "3,QEMU NVMe Ctrl,N0,7.2.22,/dev/nvme0n1\n")
        ctx = Ctx(self.facts)
        ok = Result(files={"drives.csv": text.encode()})
        self.assertEqual(checks.check_drive_list_csv(ctx, ok, {"file": "drives.csv"}), [])
        bad = Result(files={"drives.csv": text.replace("/dev/sg10", "/dev/sg1").encode()})
        self.assertTrue(checks.check_drive_list_csv(ctx, bad, {"file": "drives.csv"}))

    def test_smart_csv_against_what_the_drive_reports(self):
        reference = Result("checksum=ok\n"
                           "attribute=09 value=100 worst=100 threshold=0 flags=50 raw=1234\n"
                           "attribute=BE value=45 worst=45 threshold=50 flags=3 raw=2162722\n"
                           "attribute=C2 value=100 worst=100 threshold=0 flags=34 raw=45\n")
        text = ("'ID','Description','Raw','Normalized','Threshold','Worst','Status','Result'\n"
                "09,Power-On Hours Count,1234,100,0,100,50,Pass\n"
                "BE,Airflow Temperature,0x210022,45,50,45,3,Fail\n"
                ",Current degree C,34,,,,,\n"
                "C2,Temperature,45 degree C (direct from PCB without offset),100,0,100,34,Pass\n")
        ctx = Ctx(self.facts, {"reference": reference})
        params = {"file": "smart.csv", "reference": "reference"}
        self.assertEqual(checks.check_smart_csv(ctx, Result(files={"smart.csv": text.encode()}), params), [])
        for wrong in (text.replace(",1234,", ",1235,"), text.replace("0x210022", "2162722"),
                      text.replace(" degree C (direct from PCB without offset)", ""),
                      text.replace(",3,Fail", ",3,Pass")):
            self.assertTrue(checks.check_smart_csv(ctx, Result(files={"smart.csv": wrong.encode()}), params),
                            wrong)

    def test_endurance_reset_against_what_the_drive_did_with_subcommand_40h(self):
        serial = self.facts.drive("sata0").serial
        aborted = Result("scsi_status=02 host_status=00 driver_status=08 sense_len=22\n"
                         "offline=40 outcome=aborted sense_key=b\n")
        completed = Result("offline=40 outcome=completed sense_key=1\n")
        params = {"drive": "sata0", "reference": "offline"}
        base = {serial + "_baseSmart.csv": b"'ID'\n"}

        ctx = Ctx(self.facts, {"offline": aborted})
        self.assertEqual(checks.check_endurance_reset(ctx, Result(status=120), params), [])
        self.assertTrue(checks.check_endurance_reset(ctx, Result(status=0, files=base), params))
        self.assertTrue(checks.check_endurance_reset(ctx, Result(status=120, files=base), params))
        ctx = Ctx(self.facts, {"offline": completed})
        self.assertEqual(checks.check_endurance_reset(ctx, Result(status=0, files=base), params), [])
        self.assertTrue(checks.check_endurance_reset(ctx, Result(status=0), params))
        ctx = Ctx(self.facts, {"offline": Result("")})
        self.assertTrue(checks.check_endurance_reset(ctx, Result(status=120), params))

    def test_log(self):
        log = ("[12/14/2025 09:31:00:00] Drive Scanning - start\n"
               "[12/14/2025 09:31:00:00] GENERIC - Found /dev/sg0\n"
               "[12/14/2025 09:31:00:00] GENERIC - Found /dev/sg10\n"
               "[12/14/2025 09:31:00:00] GENERIC - Found /dev/sg2\n")
        ctx = Ctx(self.facts)
        ok = Result(files={"LOG_12-14-2025_09-31-00-00.txt": log.encode()})
        self.assertEqual(checks.check_log(ctx, ok, {}), [])
        missing = Result(files={"run.log": log.replace("Found /dev/sg2", "Found nothing").encode()})
        self.assertTrue(checks.check_log(ctx, missing, {"file": "run.log"}))
        secret = Result(files={"run.log": (log + "[12/14/2025 09:31:00:00] X - 0000: 70 61 73 73\n").encode()})
        self.assertEqual(checks.check_log(ctx, secret, {"file": "run.log", "lacks": ["pass"]}), [])
        self.assertTrue(checks.check_log(ctx, secret, {"file": "run.log", "lacks": ["70 61 73 73"]}))

    def test_helper_unchanged_against_the_earlier_reading(self):
        before = Result("checksum=0123456789abcdef\nlast10=SWAPSPACE2\n")
        params = {"reference": "before"}
        ctx = Ctx(self.facts, {"before": before})
        self.assertEqual(checks.check_helper_unchanged(ctx, Result(before.stdout), params), [])
        self.assertTrue(checks.check_helper_unchanged(ctx, Result("checksum=0000000000000000\nlast10=..........\n"), params))
        self.assertTrue(checks.check_helper_unchanged(ctx, Result(""), params))
        failed = Ctx(self.facts, {"before": Result("", status=2)})
        self.assertTrue(checks.check_helper_unchanged(failed, Result(""), params))

    def test_nvme_feature_set_against_what_the_controller_reads_afterwards(self):
        params = {"value": 1, "program": "set", "refused_status": 108, "mask": 0xFF}
        refused = Result("status=16386\n")
        held = Result("result=00000101\n")
        other = Result("result=00000002\n")

        def judge(program, after):
            return checks.check_nvme_feature_set(Ctx(self.facts, {"set": program}), after, params)

        self.assertEqual(judge(Result("Error\n", status=108), refused), [])
        self.assertTrue(judge(Result("Completed\n", status=0), refused))
        self.assertTrue(judge(Result("| Power Governor Setting | 1 (20W) |\n", status=108), refused))
        self.assertEqual(judge(Result(status=0), held), [])
        self.assertTrue(judge(Result(status=108), held))
        self.assertTrue(judge(Result(status=0), other))
        self.assertTrue(judge(Result(status=0), Result("")))

    def test_nvme_feature_of_namespace_against_the_helpers_read(self):
        ctx = Ctx(self.facts, {"ns1": Result("feature=05 result=30\n"),
                               "refused": Result("status=400B\n")})
        shown = framed([("NVMe Feature: Error Recovery", ""), ("Raw Value", "0x0000001E"),
                        ("Time Limited Error Recovery (100 ms)", "30")])
        params = {"fid": 5, "reference": "ns1"}
        self.assertEqual(checks.check_nvme_feature_of_namespace(ctx, Result(shown), params), [])
        other = shown.replace("0x0000001E", "0x0000003C").replace("| 30 ", "| 60 ")
        self.assertEqual(len(checks.check_nvme_feature_of_namespace(ctx, Result(other), params)), 2)
        self.assertTrue(checks.check_nvme_feature_of_namespace(ctx, Result(shown, status=16395), params))
        self.assertTrue(checks.check_nvme_feature_of_namespace(ctx, Result(shown), dict(params, reference="refused")))

    def test_nvme_health_writes_against_the_whole_controller(self):
        def page(units, commands):
            data = bytearray(512)
            data[48:56] = units.to_bytes(8, "little")
            data[80:88] = commands.to_bytes(8, "little")
            return Result("nsid=1\nstatus=0\ndata=" + bytes(data).hex().upper() + "\n")

        def shown(units, commands):
            return framed([("Critical Warnings", "0x00"), ("Data Units Written", "0x0%016X" % units),
                           ("Host Write Commands", "0x0%016X" % commands)])

        params = {"reference": "whole", "namespace_reference": "one"}
        ctx = Ctx(self.facts, {"whole": page(46, 44), "one": page(41, 40)})
        self.assertEqual(checks.check_nvme_health_writes(ctx, Result(shown(46, 44)), params), [])
        self.assertEqual(len(checks.check_nvme_health_writes(ctx, Result(shown(41, 40)), params)), 2)
        self.assertTrue(checks.check_nvme_health_writes(ctx, Result(shown(46, 44), status=99), params))
        self.assertTrue(checks.check_nvme_health_writes(ctx, Result(""), params))
        same = Ctx(self.facts, {"whole": page(46, 44), "one": page(46, 44)})
        self.assertTrue(checks.check_nvme_health_writes(same, Result(shown(46, 44)), params))
        refused = Ctx(self.facts, {"whole": Result("status=16395\n"), "one": page(41, 40)})
        self.assertTrue(checks.check_nvme_health_writes(refused, Result(shown(46, 44)), params))


def helper_answer(status, data=None, result=None):
    """What the helper prints for an NVMe command: its status, then the data
    or completion dword 0 when the controller took it."""
    text = "nsid=1\nstatus=%d\n" % status
    if data is not None:
        text += "data=" + data.hex().upper() + "\n"
    if result is not None:
        text += "result=%08X\n" % result
    return Result(text)


def nvme_table(rows, header=None):
    """A framed table as the NVMe readers print it after the drive screen."""
    all_rows = ([header] if header else []) + rows
    w0 = max(len(r[0]) for r in all_rows)
    w1 = max(len(r[1]) for r in all_rows)
    line = lambda r: f"| {r[0].ljust(w0)} | {r[1].ljust(w1)} |"  # noqa: E731
    rule = "-" * (w0 + w1 + 7)
    text = [rule] + ([line(header), rule] if header else []) + [line(r) for r in rows] + [rule]
    return "| Drive Status: | Healthy |\n" + "\n".join(text) + "\n\nCompleted successfully.\n"


class NvmeChecksTest(unittest.TestCase):
    """Each NVMe check passes the run that shows what the controller answered the
    helper, and fails a wrong table, a missing table and a wrong exit status."""

    def setUp(self):
        self.facts = checks.Facts(FACTS, RIG)

    def judge(self, check, helper, run, params):
        return check(Ctx(self.facts, {"reference": helper}), run, dict(params, reference="reference"))

    def assert_judged(self, check, params, helper, good, wrong_tables):
        self.assertEqual(self.judge(check, helper, Result(good), params), [])
        for wrong in wrong_tables:
            self.assertTrue(self.judge(check, helper, Result(wrong), params), wrong)
        missing = good[:good.index("-")] + "\nCompleted successfully.\n"
        self.assertTrue(self.judge(check, helper, Result(missing), params), "no table")
        self.assertTrue(self.judge(check, helper, Result(good, status=99), params), "exit status 99")

    def test_refusals(self):
        # The controller refused the helper's command: the program must end with the raw
        # status (a code beyond 255 exits with 254), say so, and print no table.
        refused = helper_answer(16386)
        said = "\nUnknown error: 16386\n"
        for check, params in ((checks.check_nvme_feature, {"fid": 194}), (checks.check_nvme_log, {"lid": 196})):
            self.assertEqual(self.judge(check, refused, Result(said, status=254), params), [])
            self.assertTrue(self.judge(check, refused, Result(said, status=2), params), "the low byte")
            self.assertTrue(self.judge(check, refused, Result(said, status=0), params))
            self.assertTrue(self.judge(check, refused, Result(said, status=99), params))
            self.assertTrue(self.judge(check, refused, Result("\nCompleted successfully.\n", status=254), params))
            table = nvme_table([("Native Max LBA", "0x5")], ("NVMe Feature: Native Max LBA", ""))
            self.assertTrue(self.judge(check, refused, Result(table + said, status=254), params))
            # A helper that could not tell leaves nothing to judge by.
            self.assertTrue(self.judge(check, Result(""), Result(said, status=254), params))

    def test_feature_fields(self):
        helper = helper_answer(0, result=0x12345678)
        good = nvme_table([("Raw Value", "0x12345678"), ("Arbitration Burst", "0"), ("Low Priority Weight", "86"),
                           ("Medium Priority Weight", "52"), ("High Priority Weight", "18")],
                          ("NVMe Feature: Arbitration", ""))
        self.assert_judged(checks.check_nvme_feature, {"fid": 1}, helper, good,
                           [good.replace("| 86 ", "| 87 "), good.replace("0x12345678", "0x12345679")])
        helper = helper_answer(0, result=0x0010015D)
        good = nvme_table([("Raw Value", "0x0010015D"), ("Temperature Threshold", "349 K")],
                          ("NVMe Feature: Temperature Threshold", ""))
        self.assert_judged(checks.check_nvme_feature, {"fid": 4}, helper, good, [good.replace("349 K", "349  ")])

    def test_vendor_features(self):
        helper = helper_answer(0, result=5)
        good = nvme_table([("Native Max LBA", "0x5")], ("NVMe Feature: Native Max LBA", ""))
        self.assert_judged(checks.check_nvme_feature, {"fid": 194}, helper, good, [good.replace("0x5", "0x6")])
        helper = helper_answer(0, result=0x102)
        good = nvme_table([("Power Governor Setting", "2 (15W)")], ("NVMe Feature: Power Governor", ""))
        self.assert_judged(checks.check_nvme_feature, {"fid": 198}, helper, good,
                           [good.replace("2 (15W)", "1 (20W)"), good.replace("2 (15W)", "2 (25W)")])

    def test_error_log(self):
        data = bytearray(128)
        data[64:72] = (5).to_bytes(8, "little")      # the second entry
        helper = helper_answer(0, bytes(data))
        good = nvme_table([("Error Info Log Entry", "2"), ("Error Count Identifier", "5"), ("", "")])
        self.assert_judged(checks.check_nvme_log, {"lid": 1}, helper, good,
                           [good.replace("| 2 ", "| 1 "), good.replace("| 5 ", "| 6 ")])
        empty = nvme_table([("No error logs found on selected drive.", "")])
        self.assertEqual(self.judge(checks.check_nvme_log, helper_answer(0, bytes(128)), Result(empty),
                                    {"lid": 1}), [])

    def health_log(self):
        data = bytearray(512)
        data[0] = 0x1A
        data[1:3] = (323).to_bytes(2, "little")
        data[3], data[4], data[5] = 100, 10, 3
        data[32:48] = (0x1234).to_bytes(16, "little")
        data[48:64] = ((1 << 64) + 0x1234).to_bytes(16, "little")
        data[128:144] = ((1 << 128) - 1).to_bytes(16, "little")
        rows = [("Critical Warnings", "0x1A")]
        rows += list(zip([w.replace("    ", " ") for w in checks.HEALTH_WARNINGS], ["0", "2", "0", "8", "16"]))
        rows += [("Temperature (Kelvin)", "323"),
                 ("Normalized percentage of remaining spare capacity available", "100"),
                 ("Available Spare Threshold Percentage", "10"), ("Percentage Used", "3")]
        counters = {"Data Units Read": "0x00000000000001234", "Data Units Written": "0x10000000000001234",
                    "Power On Hours": "0x" + "F" * 32}
        rows += [(label, counters.get(label, "0x00000000000000000")) for label, _ in checks.HEALTH_COUNTERS]
        return bytes(data), nvme_table(rows)

    def test_health_log_counters_are_compared_as_numbers(self):
        data, good = self.health_log()
        helper = helper_answer(0, data)
        self.assert_judged(checks.check_nvme_log, {"lid": 2}, helper, good, [
            good.replace("0x10000000000001234", "0x00000000000001234"),   # the high half lost
            good.replace("0x" + "F" * 32, "0x" + "F" * 31 + "E"),
            good.replace("| 16 ", "| 1  "),                                  # a warning bit row
            good.replace("| Media Errors ", "| Media Error  "),
        ])
        # The same numbers with other leading zeros are the same numbers.
        self.assertEqual(self.judge(checks.check_nvme_log, helper, Result(
            good.replace("0x00000000000001234", "0x1234             ")), {"lid": 2}), [])

    def test_endurance_and_temperature_statistics(self):
        em = bytearray(512)
        em[0:2] = (1).to_bytes(2, "little")
        em[2] = 1
        em[4:8] = (1825).to_bytes(4, "little")
        em[8:12] = (3000).to_bytes(4, "little")
        em[12:16] = (0xFFFFFFFF).to_bytes(4, "little")
        em[16:24] = b"\xff" * 8                     # not shown
        good = nvme_table([("Version", "1"), ("Enabled Bit", "1"), ("Endurance Throttle Active Bit", "0"),
                           ("Target Total Drive Life Days", "1825"), ("Total NAND Cycle Limit", "3000"),
                           ("Total Power On Hours while EM is enabled", "4294967295")],
                          ("Endurance Manager Statistics", "Values"))
        self.assert_judged(checks.check_nvme_log, {"lid": 196}, helper_answer(0, bytes(em)), good,
                           [good.replace("| 1825 ", "| 1824 "), good.replace("4294967295", "65535     ")])
        temp = bytearray(512)
        temp[0:8] = (35).to_bytes(8, "little")
        temp[8:16] = (99).to_bytes(8, "little")     # not shown
        temp[24:32] = (0x4B).to_bytes(8, "little")
        temp[32:40] = (18).to_bytes(8, "little")
        temp[80:88] = (70).to_bytes(8, "little")
        temp[96:104] = b"\xff" * 8
        good = nvme_table([("Current Temperature", "35"), ("Highest Temperature", "75"), ("Lowest Temperature", "18"),
                           ("Maximum operating temperature", "70"),
                           ("Minimum operating temperature", "18446744073709551615")],
                          ("Temperature Statistics", "Values"))
        self.assert_judged(checks.check_nvme_log, {"lid": 197}, helper_answer(0, bytes(temp)), good,
                           [good.replace("| 75 ", "| 99 "), good.replace("18446744073709551615", "255                 ")])

    def test_smart_attributes_log(self):
        data = bytearray(512)
        data[0:12] = bytes([0xAB, 0x00, 0x00, 0x64, 0x00, 0x0A, 0, 0, 0, 0, 0, 0])
        data[12:24] = bytes([0xAB, 0x01, 0xFF, 0x07, 0xFF, 1, 2, 3, 4, 5, 6, 0xFF])
        data[36:48] = bytes([0x09, 0, 0, 0x63, 0, 1, 0, 0, 0, 0, 0, 0])   # after the record of id 0
        rows = [("AB", "Program Fail Count", "100", "0xA"), ("1AB", "Unknown", "7", "0x60504030201")]

        def table(rows):
            header = ("ID", "Description", "Normalized", "Raw")
            widths = [max(len(r[i]) for r in rows + [header]) for i in range(4)]
            line = lambda r: "| " + " | ".join(c.ljust(w) for c, w in zip(r, widths)) + " |"  # noqa: E731
            rule = "-" * len(line(header))
            return ("| Drive Status: | Healthy |\n" + "\n".join([rule, line(header), rule] + [line(r) for r in rows]
                                                                  + [rule]) + "\n\nCompleted successfully.\n")
        good = table(rows)
        self.assert_judged(checks.check_nvme_log, {"lid": 202}, helper_answer(0, bytes(data)), good, [
            table(rows[:1]),
            table(rows + [("9", "Power-On Hours Count", "99", "0x1")]),
            table([rows[0], ("1AB", "Unknown", "7", "0x605040302")]),
            table([rows[0], ("AB", "Unknown", "7", "0x60504030201")]),
        ])


class NvmeIdentifyChecksTest(unittest.TestCase):
    """The identify checks read the saved file against the helper's 4096 bytes."""

    def setUp(self):
        self.facts = checks.Facts(FACTS, RIG)

    def judge(self, check, data, run, name):
        helper = helper_answer(0, data)
        return check(Ctx(self.facts, {"reference": helper}), run, {"reference": "reference", "file": name})

    def assert_judged(self, check, data, name, text, wrong):
        good = Result(files={name: text.encode()})
        self.assertEqual(self.judge(check, data, good, name), [])
        self.assertTrue(self.judge(check, data, Result(files={name: wrong.encode()}), name), "a wrong value")
        self.assertTrue(self.judge(check, data, Result(), name), "no file")
        self.assertTrue(self.judge(check, data, Result(files={name: text.encode()}, status=99), name), "status 99")

    def test_namespace(self):
        data = bytearray(4096)
        data[0:8] = (0x80000).to_bytes(8, "little")
        data[8:16] = (0x80000).to_bytes(8, "little")
        data[16:24] = (0x1000).to_bytes(8, "little")
        data[25] = 1
        data[128:132] = (0x00090000).to_bytes(4, "little")
        lines = ["'Byte','Description','Value'", "0-7,Namespace Size,0x00080000", "8-15,Namespace Capacity,0x00080000",
                 "16-23,Namespace Utilization,0x00001000", "24,Namespace Features,0x0", "25,Number of LBA Formats,1",
                 "26,Formatted LBA Size,0", "27,Metadata Capabilities,0", "28,End-to-end Data Protection,0",
                 "29,Data Protection Type Settings,0"]
        for i in range(16):
            start = 128 + 4 * i
            lines.append(f"{start + 3}-{start},LBA Format {i},0x%X" % int.from_bytes(data[start:start + 4], "little"))
        text = "\n".join(lines) + "\n"
        self.assert_judged(checks.check_nvme_identify_namespace, bytes(data), "namespace.csv", text,
                           text.replace("0x00001000", "0x00001001"))

    def test_controller(self):
        data = bytearray(4096)
        data[0:2] = (0x1B36).to_bytes(2, "little")
        data[4:24] = b"N0".ljust(20, b" ")
        data[24:64] = b"QEMU NVMe Ctrl".ljust(40, b" ")
        data[64:72] = b"7.2.22".ljust(8, b" ")
        data[263] = 0                               # one power state
        data[2048:2050] = (0x9C4).to_bytes(2, "little")
        lines = ["'Byte','Description','Value'", "0-1,PCI Vendor ID,0x1B36", "2-3,PCI Subsystem Vendor ID,0x0000",
                 "4-23,Serial Number,N0" + " " * 18, "24-63,Model Number,QEMU NVMe Ctrl" + " " * 26,
                 "64-71,Firmware Revision,7.2.22  ", "72,Recommended Arbitration Burst,0x00",
                 "256-257,Optional Admin Command Support,0x0", "262,Error Log Page Entries,0x0",
                 "263,Number of Power States Support,0x0", "516-519,Number of Namespaces,0x0",
                 "520-521,Optional NVM Command Support,0x0", "2048-2079,Power State 0 Descriptor,"]
        lines += [",,field %d," % i for i in range(11)] + [",,Maximum Power,0x9C4"]
        text = "\n".join(lines) + "\n"
        self.assert_judged(checks.check_nvme_identify_controller, bytes(data), "controller.csv", text,
                           text.replace("Maximum Power,0x9C4", "Maximum Power,0x9C5"))


class CasesTest(unittest.TestCase):
    def test_a_step_with_cases_is_one_step_per_case(self):
        steps = cases.expand_steps([
            {"args": ["-x"], "status": 0},
            {"cases": [{"options": ["-a", "1"], "status": 5}, {"options": ["-b"], "status": 6}],
             "args": ["-drive_index", "{sata0.index}", "{case.options}"], "status": "{case.status}",
             "stdout_contains": ["status {case.status}"]},
        ])
        self.assertEqual(steps, [
            {"args": ["-x"], "status": 0},
            {"args": ["-drive_index", "{sata0.index}", "-a", "1"], "status": 5, "stdout_contains": ["status 5"]},
            {"args": ["-drive_index", "{sata0.index}", "-b"], "status": 6, "stdout_contains": ["status 6"]},
        ])

    def test_a_run_of_steps_repeats_per_case(self):
        steps = cases.expand_steps([{
            "cases": [{"fid": 1, "status": 0}, {"fid": 194, "status": 2}],
            "steps": [{"id": "f{case.fid}", "command": ["e2e-helper", "nvme-feature", "{case.fid}"], "status": 0},
                      {"args": ["-get_feature", "{case.fid}"], "status": "{case.status}",
                       "check": [{"name": "nvme_feature", "fid": "{case.fid}", "reference": "f{case.fid}"}]}],
        }])
        self.assertEqual([s.get("id") for s in steps], ["f1", None, "f194", None])
        self.assertEqual(steps[3], {"args": ["-get_feature", "194"], "status": 2,
                                    "check": [{"name": "nvme_feature", "fid": 194, "reference": "f194"}]})

    def test_mistakes_are_refused(self):
        for step in (
            {"cases": [{"status": 1}], "args": ["{case.option}"], "status": "{case.status}"},    # no such value
            {"cases": [{"option": "-a", "stauts": 1}], "args": ["{case.option}"], "status": 1},  # a key unused
            {"cases": [], "args": ["-a"], "status": 1},
            {"cases": [{"o": "-a"}], "steps": [{"args": ["{case.o}"]}], "status": 1},
            {"steps": [{"args": ["-a"]}]},
        ):
            with self.assertRaises(cases.CaseError, msg=step):
                cases.expand_steps([step])

    def test_the_scenarios_state_every_program_steps_status(self):
        import run  # noqa: E402
        import tempfile
        rigs = run.load_rigs(os.path.join(os.path.dirname(os.path.dirname(os.path.abspath(__file__))), "rigs.toml"))
        rig = next(iter(rigs))
        with tempfile.TemporaryDirectory() as d:
            def load(text):
                with open(os.path.join(d, "s.toml"), "w") as f:
                    f.write(f'rig = "{rig}"\n' + text)
                return run.load_scenarios(d, rigs)
            self.assertEqual(len(load('[[step]]\nargs = ["-help"]\nstatus = 0\n')[0]["steps"]), 1)
            for text in ('[[step]]\nargs = ["-help"]\n',
                         '[[step]]\ncases = [ { a = "-x" } ]\nargs = ["{case.a}"]\n',
                         '[[step]]\ncases = [ { a = "-x", s = 0 }, { a = "-y" } ]\nargs = ["{case.a}"]\n'
                         'status = "{case.s}"\n',
                         '[[step]]\nargs = ["-help"]\nstatus = "0"\n',
                         '[[step]]\nid = "a"\ncommand = ["true"]\n[[step]]\nid = "a"\ncommand = ["true"]\n'):
                with self.assertRaises(ValueError, msg=text):
                    load(text)
        # Every scenario of the suite loads under these rules.
        self.assertTrue(run.load_scenarios(os.path.join(os.path.dirname(os.path.dirname(
            os.path.abspath(__file__))), "scenarios"), rigs))


class RecordsTest(unittest.TestCase):
    def test_records_carry_any_bytes(self):
        body = b"line\n@@E2E fake 1 2 3@@\n\x00\xff"
        data = b"noise@@E2E s.1 stdout - %d@@\n" % len(body) + body + b"\n@@E2E s.1 status - 1@@\n0\n"
        self.assertEqual(vm.parse_records(data), [("s.1", "stdout", "-", body), ("s.1", "status", "-", b"0")])

    def test_a_record_cut_off_is_dropped(self):
        self.assertEqual(vm.parse_records(b"@@E2E s.1 stdout - 10@@\nabc"), [])


if __name__ == "__main__":
    unittest.main()
