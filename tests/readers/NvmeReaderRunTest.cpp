// "-identify" (namespace and "-controller"), "-get_feature" and "-get_log" on the NVMe
// drive as a user runs them: the whole program over a simulated host, the controller
// answering the admin commands through the real NVMe command set and pass-through path.

#include "frontend/FrontEndHost.h"

#include "catalogue/ProductNames.h"
#include "common/TextTable.h"
#include "frontend/CommandRegistry.h"
#include "readers/CatalogueDrives.h"
#include "support/TempDirectory.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <linux/nvme_ioctl.h>
#include <optional>
#include <string>
#include <vector>

using FrontEndTest::kBanner;
using FrontEndTest::ProgramHost;
using FrontEndTest::RunResult;
using FrontEndTest::StatusLine;
using TestSupport::Bytes;
using TestSupport::NvmeCommandRecord;
using TestSupport::NvmeFault;
using TestSupport::OnNvmeOpcode;
using TestSupport::PutLe;

namespace {

const std::string kDone = StatusLine("Completed successfully.");
const std::string kInvalid = StatusLine("Error: Invalid arguments provided.");
const std::string kNotSupported = StatusLine("Error: This feature does not support this drive.");
const std::string kNotOurs = StatusLine("Error: Drive is not an Quorv SSD.");

// The drive numbers of the simulated host: the SATA drive, the SAS disk, the NVMe namespace.
const std::string kSata = "0";
const std::string kNvme = "2";

std::string ReadFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::string GoldenPath(const std::string& name)
{
    return std::string(CORVANE_SOURCE_DIR) + "/tests/readers/golden/" + name;
}

// An expected output kept beside the tests. nvme_features.txt and nvme_logs.txt are
// written by golden/derive_goldens.py from the fixtures' values and pages, by the
// field layouts of the NVMe standard and the maker's logs, the row texts and the table
// drawing, not from the program; a build
// test fails when a file and its derivation differ. The identify files were checked
// against an independent reading of the identify layouts.
std::string Golden(const std::string& name)
{
    std::ifstream in(GoldenPath(name), std::ios::binary);
    EXPECT_TRUE(in.good()) << GoldenPath(name);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// A cell's text; "" for a cell the row does not have.
std::string Cell(const TableRow* row, int64_t index)
{
    const TableCell* cell = row->GetCell(index);
    return cell != nullptr ? cell->GetText() : std::string();
}

class NvmeReaderRun : public ::testing::Test {
protected:
    NvmeReaderRun()
    {
        program_.commands = CommandMap();
        RegisterCommands(program_.commands);
        // A model of the maker's NVMe family: the drive is the maker's.
        const ReaderTest::CatalogueDrive drive =
            ReaderTest::CatalogueModel(ProductFamilyPallaton, nullptr);
        EXPECT_FALSE(drive.model.empty());
        nvme().SetModel(drive.model);
    }

    TestSupport::SimulatedNvmeController& nvme() { return program_.nvme; }

    RunResult Run(const std::vector<std::string>& words) { return program_.Run(words); }

    // The banner and the drive information screen, as a run without a command shows them.
    std::string Screen(const std::string& index)
    {
        const RunResult plain = Run({"-drive_index", index});
        EXPECT_EQ(plain.status, 0);
        EXPECT_GE(plain.output.size(), kDone.size());
        return plain.output.substr(0, plain.output.size() - kDone.size());
    }

    // What the run printed after the drive screen, the status line left out.
    std::string Between(const RunResult& run, const std::string& screen, const std::string& status)
    {
        EXPECT_EQ(run.output.compare(0, screen.size(), screen), 0) << run.output;
        EXPECT_GE(run.output.size(), screen.size() + status.size());
        EXPECT_EQ(run.output.substr(run.output.size() - status.size()), status) << run.output;
        return run.output.substr(screen.size(), run.output.size() - screen.size() - status.size());
    }

    // The admin commands of one opcode that reached the controller since `from`.
    std::vector<NvmeCommandRecord> Sent(uint8_t opcode, std::size_t from = 0) const
    {
        std::vector<NvmeCommandRecord> sent;
        for (std::size_t i = from; i < program_.nvme.commands.size(); ++i) {
            const NvmeCommandRecord& command = program_.nvme.commands[i];
            if (command.request == NVME_IOCTL_ADMIN_CMD && command.opcode == opcode) {
                sent.push_back(command);
            }
        }
        return sent;
    }

    ProgramHost program_;
    TestSupport::TempDirectory directory_;
};

}  // namespace

// ------------------------------------------------------------------ -identify

namespace {

// A controller with a value in every field the description shows, three power states
// (NPSS 2) and a fourth descriptor behind them that must not be shown.
void FillController(TestSupport::SimulatedNvmeController& nvme)
{
    Bytes& id = nvme.identifyController;
    PutLe(id, 0, 2, 0x8086);       // VID
    PutLe(id, 2, 2, 0x0A1B);       // SSVID
    id[72] = 5;                    // RAB
    id[76] = 0x02;                 // CMIC
    id[77] = 0;                    // MDTS: no limit
    PutLe(id, 256, 2, 0x8017);     // OACS: bits 15 and 4 in the reserved range
    id[258] = 3;                   // ACL
    id[259] = 7;                   // AERL
    id[260] = 0x17;                // FRMW: 3 slots, slot 1 read only, bit 4
    id[261] = 0x03;                // LPA
    id[262] = 0x3F;                // ELPE
    id[263] = 2;                   // NPSS
    id[264] = 0x01;                // AVSCC
    id[512] = 0x66;                // SQES
    id[513] = 0x44;                // CQES
    PutLe(id, 516, 4, 1);          // NN
    PutLe(id, 520, 2, 0x005F);     // ONCS
    PutLe(id, 522, 2, 0x0001);     // FUSES
    id[524] = 0x0C;                // FNA
    id[525] = 0x01;                // VWC
    PutLe(id, 526, 2, 0x00FF);     // AWUN
    PutLe(id, 528, 2, 0x0000);     // AWUPF
    id[530] = 0x00;                // NVSCC
    const struct {
        uint16_t maxPower;
        uint16_t flags;
        uint32_t entry;
        uint32_t exit;
        uint8_t rrt, rrl, rwt, rwl;
    } states[] = {
        {0x09C4, 0x0000, 0, 0, 0, 0, 0, 0},
        {0x0898, 0x0000, 5, 5, 0xE3, 1, 1, 1},
        {0x0640, 0x0003, 0x1000, 0x2000, 2, 2, 0x22, 2},
        {0x0100, 0x0003, 0xAAAA, 0xBBBB, 3, 3, 3, 3},  // beyond NPSS
    };
    for (std::size_t i = 0; i < std::size(states); ++i) {
        const std::size_t base = 2048 + 32 * i;
        PutLe(id, base, 2, states[i].maxPower);
        PutLe(id, base + 2, 2, states[i].flags);
        PutLe(id, base + 4, 4, states[i].entry);
        PutLe(id, base + 8, 4, states[i].exit);
        id[base + 12] = states[i].rrt;
        id[base + 13] = states[i].rrl;
        id[base + 14] = states[i].rwt;
        id[base + 15] = states[i].rwl;
    }
    id[3075] = 3;                  // stripe size
    std::fill(id.begin() + 3076, id.begin() + 3096, ' ');
    id[3096] = 3;                  // PCIe link speed
    id[3097] = 4;                  // link width
}

// A namespace of all 16 LBA formats, each field of bytes 0-29 set.
void FillNamespace(TestSupport::SimulatedNvmeController& nvme)
{
    Bytes& ns = nvme.namespaces[1];
    PutLe(ns, 0, 8, 0x1D1C0BEB0ull);   // NSZE: more digits than the width
    PutLe(ns, 8, 8, 0x1000);           // NCAP: padded to the width
    PutLe(ns, 16, 8, 0x800);           // NUSE
    ns[24] = 0x01;                     // NSFEAT
    ns[25] = 15;                       // NLBAF (0's based)
    ns[26] = 0x12;                     // FLBAS
    ns[27] = 0x03;                     // MC
    ns[28] = 0x1F;                     // DPC
    ns[29] = 0x09;                     // DPS: first eight bytes, type 1
    const uint32_t formats[16] = {
        0x00090000, 0x00090008, 0x00090010, 0x00090040, 0x000C0000, 0x020C0008,
        0x010C0010, 0x030C0040, 0x02090000, 0x01090008, 0x000A0000, 0x000B0000,
        0x000D0000, 0x000E0008, 0x000F0010, 0xFF10FFFF,
    };
    for (std::size_t i = 0; i < 16; ++i) PutLe(ns, 128 + 4 * i, 4, formats[i]);
}

}  // namespace

TEST_F(NvmeReaderRun, IdentifyNamespaceTableAndCsv)
{
    FillNamespace(nvme());
    const std::string screen = Screen(kNvme);

    const std::size_t before = nvme().commands.size();
    RunResult run = Run({"-drive_index", kNvme, "-identify"});
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(Between(run, screen, kDone), Golden("nvme_namespace_table.txt"));
    // The reader's own Identify: the namespace data of namespace Lun + 1.
    const std::vector<NvmeCommandRecord> identifies = Sent(0x06, before);
    ASSERT_FALSE(identifies.empty());
    EXPECT_EQ(identifies.back().cdw[10], 0u);
    EXPECT_EQ(identifies.back().nsid, 1u);
    EXPECT_EQ(identifies.back().dataLength, 4096u);

    const std::string file = directory_.Path() + "/namespace.csv";
    run = Run({"-drive_index", kNvme, "-identify", file});
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.output, screen + "Successfully saved data to: " + file + "\n" + kDone);
    const std::string csv = ReadFile(file);
    EXPECT_EQ(csv, Golden("nvme_namespace.csv"));

    // Read back as CSV: 106 rows of three cells, the explanation with its comma included,
    // a row of empty cells, and the empty last line of the file.
    TextTable back(csv, ",");
    const TableRowList rows = back.GetRows();
    ASSERT_EQ(rows.size(), 108u);
    for (std::size_t i = 0; i < 107; ++i) EXPECT_EQ(rows[i]->GetCellCount(), 3) << i;
    EXPECT_EQ(Cell(rows[25], 2), "1 (Protection Information is enabled, Type 1)");
    EXPECT_EQ(Cell(rows[106], 1), "");
}

TEST_F(NvmeReaderRun, IdentifyControllerTableAndCsv)
{
    FillController(nvme());
    const std::string screen = Screen(kNvme);

    const std::size_t before = nvme().commands.size();
    RunResult run = Run({"-drive_index", kNvme, "-identify", "-controller"});
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(Between(run, screen, kDone), Golden("nvme_controller_table.txt"));
    const std::vector<NvmeCommandRecord> identifies = Sent(0x06, before);
    ASSERT_FALSE(identifies.empty());
    EXPECT_EQ(identifies.back().cdw[10], 1u);
    EXPECT_EQ(identifies.back().nsid, 0u);
    EXPECT_EQ(identifies.back().node, 0u);  // the controller's own node

    const std::string file = directory_.Path() + "/controller.csv";
    run = Run({"-drive_index", kNvme, "-identify", file, "-controller"});
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(ReadFile(file), Golden("nvme_controller.csv"));
}

// NPSS counts from zero, and the data holds 32 descriptors whatever NPSS says.
TEST_F(NvmeReaderRun, IdentifyControllerShowsTheValidPowerStatesOnly)
{
    const struct {
        uint8_t npss;
        std::size_t blocks;
        const char* last;
    } cases[] = {
        {0, 1, "2048-2079~Power State 0 Descriptor~"},
        {4, 5, "2176-2207~Power State 4 Descriptor~"},
        {31, 32, "3040-3071~Power State 31 Descriptor~"},
        {32, 32, "3040-3071~Power State 31 Descriptor~"},
        {255, 32, "3040-3071~Power State 31 Descriptor~"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.npss));
        nvme().identifyController[263] = c.npss;
        const std::string file = directory_.Path() + "/states.csv";
        ASSERT_EQ(Run({"-drive_index", kNvme, "-identify", file, "-controller"}).status, 0);
        TextTable table(ReadFile(file), ",");
        std::vector<std::string> headers;
        for (const TableRow* row : table.GetRows()) {
            const std::string description = Cell(row, 1);
            if (description.rfind("Power State ", 0) == 0) {
                headers.push_back(Cell(row, 0) + "~" + description + "~");
            }
        }
        ASSERT_EQ(headers.size(), c.blocks);
        EXPECT_EQ(headers.back(), c.last);
        // The vendor fields still follow the last block.
        EXPECT_NE(ReadFile(file).find("\n3075,Stripe Size,"), std::string::npos);
    }
}

// The controller's texts are the drive's bytes: they keep their blanks, lose their NUL
// bytes (as the ATA texts do) and can neither add cells or rows nor colour the table.
TEST_F(NvmeReaderRun, ControllerTextsCannotShiftOrBreakTheTable)
{
    Bytes& id = nvme().identifyController;
    const std::string serial("SN~1,2\n3\0\0 ", 12);
    std::fill(id.begin() + 4, id.begin() + 24, ' ');
    std::copy(serial.begin(), serial.end(), id.begin() + 4);
    const std::string failure("\0 <c:RED>~bad\0 ", 15);
    std::fill(id.begin() + 3076, id.begin() + 3096, 0);
    std::copy(failure.begin(), failure.end(), id.begin() + 3076);

    const std::string file = directory_.Path() + "/texts.csv";
    ASSERT_EQ(Run({"-drive_index", kNvme, "-identify", file, "-controller"}).status, 0);
    const std::string csv = ReadFile(file);
    EXPECT_NE(csv.find("\n4-23,Serial Number,\"SN?1,2?3 " + std::string(8, ' ') + "\",\n"),
              std::string::npos)
        << csv;
    EXPECT_NE(csv.find("\n3076-3095,Standardized Failure Mode String,<c\\:RED>?bad,\n"),
              std::string::npos)
        << csv;
    TextTable back(csv, ",");
    for (const TableRow* row : back.GetRows()) {
        EXPECT_LE(row->GetCellCount(), 4) << Cell(row, 1);
    }

    const RunResult run = Run({"-drive_index", kNvme, "-identify", "-controller"});
    ASSERT_EQ(run.status, 0);
    EXPECT_NE(run.output.find("  <c\\:RED>?bad"), std::string::npos);
    EXPECT_EQ(run.output.find("SN~"), std::string::npos);

    // A failure-mode text of blanks and NUL bytes says the drive is healthy.
    std::fill(id.begin() + 3076, id.begin() + 3096, 0);
    id[3080] = ' ';
    ASSERT_EQ(Run({"-drive_index", kNvme, "-identify", file, "-controller"}).status, 0);
    EXPECT_NE(ReadFile(file).find("\n3076-3095,Standardized Failure Mode String,Healthy,\n"),
              std::string::npos);
}

TEST_F(NvmeReaderRun, IdentifyFailuresOfTheNvmeDrive)
{
    const std::string failed = StatusLine("Error: Identify device command failed.");
    struct Case {
        const char* name;
        bool controller;
        std::optional<int> status;
        int ioctlErrno;
    };
    const Case cases[] = {
        {"namespace refused", false, 0x4002, 0},
        {"namespace driver error", false, std::nullopt, 5},
        {"controller refused", true, 0x4002, 0},
        {"controller driver error", true, std::nullopt, 5},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::string> words{"-drive_index", kNvme, "-identify"};
        if (c.controller) words.push_back("-controller");
        const uint32_t cns = c.controller ? 1 : 0;
        // The Identify commands of a run up to the drive screen pass; every later one of
        // the data structure the reader reads fails.
        nvme().commands.clear();
        const std::string screen = Screen(kNvme);
        std::size_t passing = 0;
        for (const NvmeCommandRecord& command : Sent(0x06)) passing += command.cdw[10] == cns;
        NvmeFault fault;
        fault.count = -1;
        fault.matches = [cns, passing, seen = std::size_t{0}](const NvmeCommandRecord& command) mutable {
            return command.opcode == 0x06 && command.cdw[10] == cns && ++seen > passing;
        };
        fault.status = c.status;
        fault.ioctlErrno = c.ioctlErrno;
        nvme().AddFault(fault);
        nvme().commands.clear();
        const RunResult run = Run(words);
        EXPECT_EQ(run.status, 20);
        EXPECT_EQ(run.output, screen + failed);
        nvme().ClearFaults();
    }
}

// ------------------------------------------------------------------ -get_feature

TEST_F(NvmeReaderRun, TheElevenFeatures)
{
    // Each feature's table, in the order of the cases, one after the other. The expected
    // tables are derived from these values by golden/derive_goldens.py.
    const std::string screen = Screen(kNvme);
    std::string tables;
    // The namespace id each goes out with: 0 for a controller feature, the drive's
    // namespace (1) for Error Recovery; the maker's features are read with 0.
    const struct {
        const char* id;
        uint8_t fid;
        uint32_t dword0;
        uint32_t nsid;
    } cases[] = {
        {"1", 0x01, 0x12345678, 0},
        {"2", 0x02, 0x000000E3, 0},
        {"004", 0x04, 0x0010015D, 0},
        {"5", 0x05, 0xFFFF0064, 1},
        {"7", 0x07, 0x001F001F, 0},
        {"8", 0x08, 0x00000A05, 0},
        {"9", 0x09, 0x00010000, 0},
        {"10", 0x0A, 0xFFFFFFFE, 0},
        {"11", 0x0B, 0x0000811F, 0},
        {"194", 0xC2, 0x00000005, 0},
        {"198", 0xC6, 0x00000102, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.id);
        nvme().features[c.fid].current = c.dword0;
        const std::size_t before = nvme().commands.size();
        const RunResult run = Run({"-drive_index", kNvme, "-get_feature", c.id});
        EXPECT_EQ(run.status, 0);
        tables += Between(run, screen, kDone);
        const std::vector<NvmeCommandRecord> sent = Sent(0x0A, before);
        ASSERT_EQ(sent.size(), 1u);
        EXPECT_EQ(sent[0].cdw[10], c.fid);  // Select 0: the current value
        EXPECT_EQ(sent[0].cdw[11], 0u);
        EXPECT_EQ(sent[0].nsid, c.nsid);
        EXPECT_EQ(sent[0].dataLength, 0u);
    }
    EXPECT_EQ(tables, Golden("nvme_features.txt"));
}

TEST_F(NvmeReaderRun, FeatureAndLogStatuses)
{
    const std::string screen = Screen(kNvme);
    const std::string sataScreen = Screen(kSata);
    const struct {
        const char* option;
        const char* value;
        std::string screen;
        int32_t status;
        std::string line;
    } cases[] = {
        // Ids the readers do not decode, a value past 255 among them: it is not the id
        // of its low byte (4294967297 would be 1, 258 would be 2).
        {"-get_feature", "3", screen, 201, StatusLine("Error: Invalid feature ID given.")},
        {"-get_feature", "0", screen, 201, StatusLine("Error: Invalid feature ID given.")},
        {"-get_feature", "199", screen, 201, StatusLine("Error: Invalid feature ID given.")},
        {"-get_feature", "257", screen, 201, StatusLine("Error: Invalid feature ID given.")},
        {"-get_feature", "4294967297", screen, 201, StatusLine("Error: Invalid feature ID given.")},
        {"-get_feature", "99999999999999999999999", screen, 201,
         StatusLine("Error: Invalid feature ID given.")},
        {"-get_log", "0", screen, 202, StatusLine("Error: Invalid log ID given.")},
        {"-get_log", "192", screen, 202, StatusLine("Error: Invalid log ID given.")},
        {"-get_log", "255", screen, 202, StatusLine("Error: Invalid log ID given.")},
        {"-get_log", "258", screen, 202, StatusLine("Error: Invalid log ID given.")},
        {"-get_log", "4294967298", screen, 202, StatusLine("Error: Invalid log ID given.")},
        // Only the digits 0-9.
        {"-get_feature", "0x04", screen, 73, kInvalid},
        {"-get_feature", "+4", screen, 73, kInvalid},
        {"-get_feature", "4a", screen, 73, kInvalid},
        {"-get_log", "0x02", screen, 73, kInvalid},
        {"-get_log", "2b", screen, 73, kInvalid},
        // The SATA drive is the maker's, but has no NVMe command set.
        {"-get_feature", "4", sataScreen, 118, kNotSupported},
        {"-get_log", "2", sataScreen, 118, kNotSupported},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.option) + " " + c.value);
        const bool sata = c.status == 118;
        const std::size_t before = nvme().commands.size();
        const RunResult run = Run({"-drive_index", sata ? kSata : kNvme, c.option, c.value});
        EXPECT_EQ(run.status, c.status);
        EXPECT_EQ(run.output, c.screen + c.line);
        EXPECT_TRUE(Sent(0x0A, before).empty());
        EXPECT_TRUE(Sent(0x02, before).empty());
    }

    // Without a drive selector nothing runs.
    for (const char* option : {"-get_feature", "-get_log"}) {
        const RunResult run = Run({option, "2"});
        EXPECT_EQ(run.status, 73);
        EXPECT_EQ(run.output, kBanner + kInvalid);
    }

    // The drive refuses: no table, the raw NVMe status.
    NvmeFault refused;
    refused.matches = OnNvmeOpcode(0x0A);
    refused.status = 0x4002;
    nvme().AddFault(refused);
    RunResult run = Run({"-drive_index", kNvme, "-get_feature", "198"});
    EXPECT_EQ(run.status, 0x4002);
    EXPECT_EQ(run.output, screen + StatusLine("Unknown error: 16386"));
    NvmeFault noLog;
    noLog.matches = TestSupport::OnNvmeLogPage(0xCA);
    noLog.status = 0x4109;
    nvme().AddFault(noLog);
    run = Run({"-drive_index", kNvme, "-get_log", "202"});
    EXPECT_EQ(run.status, 0x4109);
    EXPECT_EQ(run.output, screen + StatusLine("Unknown error: 16649"));

    // A drive that is not the maker's, though an NVMe drive.
    nvme().SetModel("OTHER VENDOR NVME SSD");
    const std::string otherScreen = Screen(kNvme);
    const std::size_t before = nvme().commands.size();
    for (const char* option : {"-get_feature", "-get_log"}) {
        run = Run({"-drive_index", kNvme, option, "2"});
        EXPECT_EQ(run.status, 45);
        EXPECT_EQ(run.output, otherScreen + kNotOurs);
    }
    EXPECT_TRUE(Sent(0x0A, before).empty());
    EXPECT_TRUE(Sent(0x02, before).empty());
}

// ------------------------------------------------------------------ -get_log

namespace {

Bytes ErrorLog()
{
    Bytes log(64 * 64, 0);
    // Entry 1 is empty; entry 2 holds an error.
    PutLe(log, 64 + 0, 8, 5);          // error count
    PutLe(log, 64 + 8, 2, 0);          // submission queue
    PutLe(log, 64 + 10, 2, 0x1234);    // command id
    PutLe(log, 64 + 12, 2, 0x4005);    // status field, phase tag included
    log[64 + 14] = 0x03;               // byte in the command
    log[64 + 15] = 0xFD;               // bit: only bits 2:0 count
    PutLe(log, 64 + 16, 8, 0x1000);    // LBA
    PutLe(log, 64 + 24, 4, 1);         // namespace
    log[64 + 28] = 0xC0;               // vendor specific log page
    PutLe(log, 64 * 63, 8, 0xFFFFFFFFFFFFFFFFull);  // the last entry the controller keeps
    return log;
}

Bytes HealthLog()
{
    Bytes log(512, 0);
    log[0] = 0x1A;
    PutLe(log, 1, 2, 0x0143);
    log[3] = 100;
    log[4] = 10;
    log[5] = 3;
    PutLe(log, 32, 8, 0x1234);                                  // data units read
    PutLe(log, 48, 8, 0x1234);                                  // data units written
    PutLe(log, 56, 8, 1);                                       //   plus 2^64
    PutLe(log, 128, 8, 0xFFFFFFFFFFFFFFFFull);                  // power on hours
    PutLe(log, 136, 8, 0xFFFFFFFFFFFFFFFFull);
    PutLe(log, 176, 8, 7);                                      // error entries
    return log;
}

Bytes FirmwareSlots()
{
    Bytes log(512, 0);
    log[0] = 0x21;
    TestSupport::PutPaddedText(log, 8, 8, "1.0");
    TestSupport::PutPaddedText(log, 16, 8, "SIM,~<c:");
    return log;
}

Bytes EnduranceStatistics()
{
    Bytes log(512, 0);
    PutLe(log, 0, 2, 1);
    log[2] = 1;
    log[3] = 0;
    PutLe(log, 4, 4, 1825);
    PutLe(log, 8, 4, 3000);
    PutLe(log, 12, 4, 0xFFFFFFFF);
    PutLe(log, 16, 8, 0xFFFFFFFFFFFFFFFFull);  // not shown
    return log;
}

Bytes TemperatureStatistics()
{
    Bytes log(512, 0);
    PutLe(log, 0, 8, 35);
    PutLe(log, 8, 8, 99);   // not shown
    PutLe(log, 24, 8, 0x4B);
    PutLe(log, 32, 8, 18);
    PutLe(log, 80, 8, 70);
    PutLe(log, 96, 8, 0xFFFFFFFFFFFFFFFFull);
    return log;
}

Bytes SmartAttributes()
{
    Bytes log(512, 0);
    const Bytes records[] = {
        {0x05, 0x00, 0x00, 0x64, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00},  // a small id
        {0xAB, 0x00, 0x00, 0x64, 0x00, 0x0A, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00},
        {0xAB, 0x01, 0xFF, 0x07, 0xFF, 0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0xFF},  // two-byte id
        {0x0E, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00},  // not in the table
        {0x00, 0x00, 0x00, 0x63, 0x00, 0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00},  // the end
        {0x09, 0x00, 0x00, 0x63, 0x00, 0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00},  // after it
    };
    std::size_t at = 0;
    for (const Bytes& record : records) {
        std::copy(record.begin(), record.end(), log.begin() + static_cast<std::ptrdiff_t>(at));
        at += record.size();
    }
    return log;
}

}  // namespace

// Each log read with entries and without: the tables one after the other, and what the
// controller was asked for. The expected tables are derived from these pages by
// golden/derive_goldens.py, which holds the same pages byte for byte. The three standard
// logs describe the whole controller (namespace id FFFFFFFFh); the maker's go to the
// drive's namespace (1).
TEST_F(NvmeReaderRun, TheSixLogs)
{
    constexpr uint32_t kWhole = 0xFFFFFFFF;
    const struct {
        const char* id;
        uint8_t lid;
        Bytes page;
        uint32_t dwords;
        uint32_t nsid;
    } cases[] = {
        {"1", 0x01, ErrorLog(), 1024, kWhole},  // 64 entries: Error Log Page Entries 63, 0's based
        {"1", 0x01, Bytes(64 * 64, 0), 1024, kWhole},
        {"2", 0x02, HealthLog(), 128, kWhole},
        {"2", 0x02, Bytes(512, 0), 128, kWhole},
        {"3", 0x03, FirmwareSlots(), 128, kWhole},
        {"3", 0x03, Bytes(512, 0), 128, kWhole},
        {"196", 0xC4, EnduranceStatistics(), 128, 1},
        {"196", 0xC4, Bytes(512, 0), 128, 1},
        {"197", 0xC5, TemperatureStatistics(), 128, 1},
        {"197", 0xC5, Bytes(512, 0), 128, 1},
        {"202", 0xCA, SmartAttributes(), 128, 1},
        {"202", 0xCA, Bytes(512, 0), 128, 1},
    };
    const std::string screen = Screen(kNvme);
    std::string tables;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.id);
        nvme().logPages[c.lid] = c.page;
        const std::size_t before = nvme().commands.size();
        const RunResult run = Run({"-drive_index", kNvme, "-get_log", c.id});
        EXPECT_EQ(run.status, 0);
        tables += Between(run, screen, kDone);
        const std::vector<NvmeCommandRecord> sent = Sent(0x02, before);
        ASSERT_EQ(sent.size(), 1u);
        EXPECT_EQ(sent[0].cdw[10], c.lid | (c.dwords - 1) << 16);
        EXPECT_EQ(sent[0].dataLength, c.dwords * 4);
        EXPECT_EQ(sent[0].nsid, c.nsid);
    }
    EXPECT_EQ(tables, Golden("nvme_logs.txt"));
}

// A slot revision keeps its NUL bytes for the column's width, but they vanish when the
// table is drawn: they must not join "<c" and ":" into a colour tag there.
TEST_F(NvmeReaderRun, NulBytesOfASlotRevisionCannotMakeAColourTag)
{
    Bytes log(512, 0);
    const char revision[] = {'<', 'c', '\0', ':', 'R', 'E', 'D', '>'};
    std::copy(std::begin(revision), std::end(revision), log.begin() + 8);
    TestSupport::PutPaddedText(log, 16, 8, "</c>");
    nvme().logPages[0x03] = log;
    const RunResult run = Run({"-drive_index", kNvme, "-get_log", "3"});
    EXPECT_EQ(run.status, 0);
    EXPECT_NE(run.output.find("| <c\\:RED> "), std::string::npos) << run.output;
    EXPECT_NE(run.output.find("| </c>     "), std::string::npos) << run.output;
}

// Error Log Page Entries counts from zero: the reader asks for one entry more than the
// field says, never for a count of 0, and never for more than one command can carry.
TEST_F(NvmeReaderRun, TheErrorLogIsSizedFromTheControllersEntries)
{
    for (const auto& c : {std::pair<uint8_t, uint32_t>{0, 16}, {1, 32}, {63, 1024}, {255, 4096}}) {
        SCOPED_TRACE(static_cast<int>(c.first));
        nvme().identifyController[262] = c.first;
        nvme().logPages[0x01] = Bytes(64 * (c.first + 1u), 0);
        nvme().logPages[0x01][64 * c.first] = 1;  // the last entry holds an error
        const std::size_t before = nvme().commands.size();
        const RunResult run = Run({"-drive_index", kNvme, "-get_log", "1"});
        EXPECT_EQ(run.status, 0);
        const std::vector<NvmeCommandRecord> sent = Sent(0x02, before);
        ASSERT_EQ(sent.size(), 1u);
        EXPECT_EQ(sent[0].cdw[10] >> 16, c.second - 1);
        EXPECT_EQ(sent[0].cdw[11], 0u);  // NUMDU
        EXPECT_EQ(sent[0].dataLength, c.second * 4);
        EXPECT_NE(run.output.find("| Error Info Log Entry" ), std::string::npos);
        EXPECT_NE(run.output.find("| " + std::to_string(c.first + 1u) + " "), std::string::npos);
    }
}

// A log of SMART attribute records from end to end: every whole record is shown, nothing
// past the 512 bytes is read.
TEST_F(NvmeReaderRun, AFullSmartAttributesLog)
{
    Bytes log(512, 0xFF);
    for (std::size_t at = 0; at + 12 <= 512; at += 12) {
        log[at] = 0xAB;
        log[at + 1] = 0;
    }
    nvme().logPages[0xCA] = log;
    const std::string file = directory_.Path() + "/run.log";
    const RunResult run = Run({"-log", file, "-drive_index", kNvme, "-get_log", "202"});
    EXPECT_EQ(run.status, 0);
    std::size_t rows = 0;
    for (std::size_t at = run.output.find("| AB "); at != std::string::npos;
         at = run.output.find("| AB ", at + 1)) {
        ++rows;
    }
    EXPECT_EQ(rows, 42u);
    EXPECT_NE(run.output.find("0xFFFFFFFFFFFF"), std::string::npos);
    EXPECT_NE(ReadFile(file).find("NVMe SMART Attributes Parser - Offset went beyond buffer length."),
              std::string::npos);
}

// ------------------------------------------------------------------ scopes

namespace {

// What a peer tool reads straight from the controller (as nvme-cli does): one admin
// command through the pass-through, with the namespace id it chooses.
struct AdminRead {
    int status = -1;
    uint32_t result = 0;
    Bytes data;
};

AdminRead ReadDirectly(TestSupport::SimulatedNvmeController& nvme, uint8_t opcode, uint32_t nsid,
                       uint32_t cdw10, uint32_t bytes)
{
    AdminRead read;
    read.data.assign(bytes, 0);
    nvme_admin_cmd command{};
    command.opcode = opcode;
    command.nsid = nsid;
    command.cdw10 = cdw10;
    command.addr = reinterpret_cast<uintptr_t>(read.data.data());
    command.data_len = bytes;
    int error = 0;
    read.status = nvme.Ioctl(NVME_IOCTL_ADMIN_CMD, &command, &error);
    read.result = command.result;
    return read;
}

AdminRead HealthLogOf(TestSupport::SimulatedNvmeController& nvme, uint32_t nsid)
{
    return ReadDirectly(nvme, 0x02, nsid, 0x02 | 127u << 16, 512);
}

// The value cell of the table row whose first cell is `label`; "" without such a row.
std::string Shown(const std::string& output, const std::string& label)
{
    const std::size_t row = output.find("| " + label + " ");
    if (row == std::string::npos) return "";
    const std::size_t from = output.find('|', row + 2) + 1;
    const std::size_t to = output.find('|', from);
    std::string cell = output.substr(from, to - from);
    cell.erase(0, cell.find_first_not_of(' '));
    cell.erase(cell.find_last_not_of(' ') + 1);
    return cell;
}

// A 128-bit counter of a log page as the tables show it.
std::string Counter(const Bytes& page, std::size_t offset)
{
    char text[40];
    std::snprintf(text, sizeof text, "0x%llX%016llX",
                  static_cast<unsigned long long>(TestSupport::GetLe(page, offset + 8, 8)),
                  static_cast<unsigned long long>(TestSupport::GetLe(page, offset, 8)));
    return text;
}

}  // namespace

// A controller with two namespaces, the drive standing for the first: each reader shows
// what its feature's or log's scope covers, as a peer tool reads it. Error Recovery is
// the namespace's own (0 is refused for it); the SMART / health counters are the whole
// controller's (namespace id FFFFFFFFh); the temperature threshold is the controller's,
// set with namespace id 0 (a namespace's id is refused for it).
TEST_F(NvmeReaderRun, WithTwoNamespacesEachReaderShowsWhatItsScopeCovers)
{
    nvme().AddNamespace(2, 1000000);
    nvme().features[0x05].current = 7;
    nvme().features[0x05].namespaceCurrent = {{1, 100}, {2, 50}};
    // Written since power-on: 40500 and 4500 units of 512 bytes, in 40 and 4 commands.
    nvme().namespaceWrites[1] = {40500, 40};
    nvme().namespaceWrites[2] = {4500, 4};

    // Error Recovery of namespace 1, not the other's nor a default.
    const AdminRead recovery = ReadDirectly(nvme(), 0x0A, 1, 0x05, 0);
    ASSERT_EQ(recovery.status, 0);
    ASSERT_NE(recovery.result, ReadDirectly(nvme(), 0x0A, 2, 0x05, 0).result);
    RunResult run = Run({"-drive_index", kNvme, "-get_feature", "5"});
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(Shown(run.output, "Time Limited Error Recovery (100 ms)"),
              std::to_string(recovery.result & 0xFFFF));

    // The whole controller's counters, which are not namespace 1's.
    const AdminRead whole = HealthLogOf(nvme(), 0xFFFFFFFF);
    const AdminRead first = HealthLogOf(nvme(), 1);
    ASSERT_EQ(whole.status, 0);
    ASSERT_NE(Counter(whole.data, 48), Counter(first.data, 48));
    ASSERT_NE(Counter(whole.data, 80), Counter(first.data, 80));
    run = Run({"-drive_index", kNvme, "-get_log", "2"});
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(Shown(run.output, "Data Units Written"), Counter(whole.data, 48));
    EXPECT_EQ(Shown(run.output, "Host Write Commands"), Counter(whole.data, 80));

    // The controller's temperature threshold: set, then read back by both.
    run = Run({"-drive_index", kNvme, "-set_temp_threshold", "350"});
    EXPECT_EQ(run.status, 0);
    const AdminRead threshold = ReadDirectly(nvme(), 0x0A, 0, 0x04, 0);
    ASSERT_EQ(threshold.status, 0);
    EXPECT_EQ(threshold.result & 0xFFFF, 350u);
    run = Run({"-drive_index", kNvme, "-get_feature", "4"});
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(Shown(run.output, "Temperature Threshold"), "350 K");
}
