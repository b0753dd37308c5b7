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

// An expected output kept beside the tests.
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
