"""Tests of the harness's own parsing and checks, against screens rendered
here in the program's own table form (python3 -m unittest in tests/e2e)."""

import os
import sys
import unittest

sys.path.insert(0, os.path.dirname(os.path.dirname(os.path.abspath(__file__))))

from harness import checks, vm  # noqa: E402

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

    def test_same_reading(self):
        ctx = Ctx(self.facts, {"before": Result("sum=0123456789abcdef\n")})
        params = {"reference": "before"}
        self.assertEqual(checks.check_same_reading(ctx, Result("sum=0123456789abcdef\n"), params), [])
        self.assertTrue(checks.check_same_reading(ctx, Result("sum=0123456789abcdee\n"), params))
        self.assertTrue(checks.check_same_reading(ctx, Result(""), params))
        ctx = Ctx(self.facts, {"before": Result("")})
        self.assertTrue(checks.check_same_reading(ctx, Result(""), params))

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


class RecordsTest(unittest.TestCase):
    def test_records_carry_any_bytes(self):
        body = b"line\n@@E2E fake 1 2 3@@\n\x00\xff"
        data = b"noise@@E2E s.1 stdout - %d@@\n" % len(body) + body + b"\n@@E2E s.1 status - 1@@\n0\n"
        self.assertEqual(vm.parse_records(data), [("s.1", "stdout", "-", body), ("s.1", "status", "-", b"0")])

    def test_a_record_cut_off_is_dropped(self):
        self.assertEqual(vm.parse_records(b"@@E2E s.1 stdout - 10@@\nabc"), [])


if __name__ == "__main__":
    unittest.main()
