// "-smart" and "-identify" as a user runs them: the whole program over a simulated host
// (scan, identification, the catalogue, the drive screen, the reader, the status line),
// the SATA drive answering through the real pass-through path.

#include "frontend/FrontEndHost.h"

#include "catalogue/ProductNames.h"
#include "frontend/CommandRegistry.h"
#include "readers/CatalogueDrives.h"
#include "support/TempDirectory.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

using FrontEndTest::kBanner;
using FrontEndTest::ProgramHost;
using FrontEndTest::RunResult;
using FrontEndTest::StatusLine;
using TestSupport::Fault;
using TestSupport::OnAtaCommand;

namespace {

const std::string kDone = StatusLine("Completed successfully.");
const std::string kInvalid = StatusLine("Error: Invalid arguments provided.");

std::string ReadFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// An expected output kept beside the tests (texts with trailing blanks and hundreds of
// lines read better as files). smart_table.txt, smart_one_row.txt, identify_table.txt and
// identify.csv were checked against independent readings of the SMART row and ATA
// identify layouts and the table drawing; the temperature rows of smart_table.txt are
// worked out by hand from the raw bytes 21 11 46 48 14 01 (current byte 0, lowest byte 2,
// highest byte 3, the counter in bytes 4-5).
std::string Golden(const std::string& name)
{
    const std::string path = std::string(CORVANE_SOURCE_DIR) + "/tests/readers/golden/" + name;
    std::ifstream in(path, std::ios::binary);
    EXPECT_TRUE(in.good()) << path;
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

class ReaderRun : public ::testing::Test {
protected:
    ReaderRun()
    {
        ProgramHost& host = program_;
        host.commands = CommandMap();
        RegisterCommands(host.commands);
    }

    // Makes the SATA drive one of the catalogue's drives of the family and customer.
    void UseCatalogueDrive(const char* family, const char* customer)
    {
        const ReaderTest::CatalogueDrive drive = ReaderTest::CatalogueModel(family, customer);
        ASSERT_FALSE(drive.model.empty()) << family;
        program_.sata.SetModel(drive.model);
    }

    RunResult Run(const std::vector<std::string>& words) { return program_.Run(words); }

    // What a run that selects the drive prints before its command's output: the banner
    // and the drive information screen, as a run without a command shows them.
    std::string Screen(const std::string& selector, const std::string& value)
    {
        const RunResult plain = Run({selector, value});
        EXPECT_EQ(plain.status, 0);
        EXPECT_GE(plain.output.size(), kDone.size());
        return plain.output.substr(0, plain.output.size() - kDone.size());
    }

    ProgramHost program_;
    TestSupport::TempDirectory directory_;
};

// The SMART attributes of the golden runs: one of each kind of row.
std::vector<TestSupport::SimulatedSataDrive::SmartAttribute> GoldenAttributes()
{
    return {
        // id, flags, normalized, worst, raw, threshold
        {0x05, 0x0033, 100, 100, 0, 100},            // judged, equal: fails
        {0x09, 0x0032, 100, 100, 1234, 0},
        {0x00, 0x0000, 0, 0, 0, 0},                  // an empty entry
        {0x0C, 0x0032, 100, 100, 56, 0},
        {0xAF, 0x0033, 100, 100, 0x0003'0010'01F4, 10},
        {0xBE, 0x0022, 67, 55, 0x0114'4846'1121, 0}, // bytes 21 11 46 48 14 01
        {0xC2, 0x0022, 100, 100, 45, 0},
        {0xC6, 0x0032, 100, 100, 0, 0},              // vendor specific
        {0xE2, 0x0032, 100, 100, 2, 0},              // timed workload
        {0xE3, 0x0032, 100, 100, 3, 0},
        {0xE4, 0x0032, 100, 100, 4, 0},
        {0xE9, 0x0032, 98, 98, 0, 0},
        {0xEA, 0x0032, 100, 100, 0x0509'0001'0207, 0},
        {0xB8, 0x0032, 100, 100, 0, 99},             // judged whatever its flags
    };
}

}  // namespace

// ------------------------------------------------------------------ -smart

TEST_F(ReaderRun, SmartTableOfAFirstVendorFamilyDrive)
{
    UseCatalogueDrive(ProductFamilyA, nullptr);
    program_.sata.smartAttributes = GoldenAttributes();
    const std::string screen = Screen("-drive_index", "0");

    const RunResult run = Run({"-drive_index", "0", "-smart"});
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.output, screen + Golden("smart_table.txt") + kDone);
}

TEST_F(ReaderRun, SmartCsvOfAFirstVendorFamilyDrive)
{
    UseCatalogueDrive(ProductFamilyA, nullptr);
    program_.sata.smartAttributes = GoldenAttributes();
    const std::string screen = Screen("-drive_index", "0");
    const std::string file = directory_.Path() + "/smart.csv";

    const RunResult run = Run({"-drive_index", "0", "-smart", file});
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.output, screen + "Successfully saved data to: " + file + "\n" + kDone);
    EXPECT_EQ(ReadFile(file),
              "'ID','Description','Raw','Normalized','Threshold','Worst','Status','Result'\n"
              "05,Re-allocated Sector Count,0,100,100,100,51,Fail\n"
              "09,Power-On Hours Count,1234,100,0,100,50,Pass\n"
              "0C,Power Cycle Count,56,100,0,100,50,Pass\n"
              "AF,Power Loss Protection Failure,0x3001001F4,100,10,100,51,Pass\n"
              ",Last test result (microseconds),500,,,,,\n"
              ",Minutes since last test,16,,,,,\n"
              ",Total number of tests,3,,,,,\n"
              "BE,Temperature,0x11448461121,67,0,55,34,Pass\n"
              ",Current degree C,33,,,,,\n"
              ",Highest degree C,72,,,,,\n"
              ",Lowest degree C,70,,,,,\n"
              ",Over Temperature Counter,276,,,,,\n"
              "C2,Temperature - Device Internal,45 degree C (direct from PCB without offset),"
              "100,0,100,34,Pass\n"
              "C6,Vendor Specific,0x0,100,0,100,50,Pass\n"
              "E2,Timed Workload - Media Wear,2,100,0,100,50,Pass\n"
              "E3,Timed Workload - Host Read/Write Ratio,3,100,0,100,50,Pass\n"
              "E4,Timed Workload Timer,4,100,0,100,50,Pass\n"
              "E9,Media Wearout Indicator,0,98,0,98,50,Pass\n"
              "EA,Thermal Throttle Status,0x50900010207,100,0,100,50,Pass\n"
              ",Throttle status (%),7,,,,,\n"
              ",Throttling event count,258,,,,,\n"
              ",Reserved,9,,,,,\n"
              "B8,End-to-End Error Detection Count,0,100,99,100,50,Pass\n");
}

TEST_F(ReaderRun, SmartCsvOfFamiliesWithTheirOwnRules)
{
    struct Case {
        const char* family;
        const char* customer;
        std::string temperatureRows;  // the BE line and its breakdown
        bool timedWorkload;           // E2 to E4 present
    };
    // Raw bytes 21 01 46 02 14 03: three 16-bit fields, 0121h, 0246h and 0314h, every byte
    // its own and none zero.
    const std::string be = "BE,Temperature,0x31402460121,67,0,55,34,Pass\n";
    const Case cases[] = {
        {ProductFamilyS, nullptr,
         be + ",Current degree C,289,,,,,\n,Highest degree C,582,,,,,\n,Lowest degree C,788,,,,,\n",
         true},
        {ProductFamilyB, CustomerX,
         be + ",Current degree C,289,,,,,\n,Highest degree C,788,,,,,\n,Lowest degree C,582,,,,,\n",
         true},
        {ProductFamilyE, nullptr, be, false},
        {ProductFamilyF, nullptr, be, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.family);
        UseCatalogueDrive(c.family, c.customer);
        program_.sata.smartAttributes = {
            {0x0C, 0x0032, 100, 100, 56, 0},
            {0xBE, 0x0022, 67, 55, 0x0314'0246'0121, 0},
            {0xE2, 0x0032, 100, 100, 2, 0},
            {0xE3, 0x0032, 100, 100, 3, 0},
            {0xE4, 0x0032, 100, 100, 4, 0},
            {0xE9, 0x0032, 98, 98, 0, 0},
        };
        const std::string file = directory_.Path() + "/family.csv";
        const RunResult run = Run({"-drive_path", "/dev/sg0", "-smart", file});
        EXPECT_EQ(run.status, 0);
        const std::string timed = c.timedWorkload
                                      ? "E2,Timed Workload - Media Wear,2,100,0,100,50,Pass\n"
                                        "E3,Timed Workload - Host Read/Write Ratio,3,100,0,100,"
                                        "50,Pass\n"
                                        "E4,Timed Workload Timer,4,100,0,100,50,Pass\n"
                                      : "";
        EXPECT_EQ(ReadFile(file),
                  "'ID','Description','Raw','Normalized','Threshold','Worst','Status','Result'\n"
                  "0C,Power Cycle Count,56,100,0,100,50,Pass\n" +
                      c.temperatureRows + timed +
                      "E9,Media Wearout Indicator,0,98,0,98,50,Pass\n");
    }
}

TEST_F(ReaderRun, SmartWithoutAttributesSavesTheHeaderAlone)
{
    program_.sata.smartAttributes.clear();
    const std::string file = directory_.Path() + "/empty.csv";
    const RunResult run = Run({"-drive_index", "0", "-smart", file});
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(ReadFile(file),
              "'ID','Description','Raw','Normalized','Threshold','Worst','Status','Result'\n\n");
}

TEST_F(ReaderRun, SmartFailuresEndWithTheirStatusAndPrintNothingElse)
{
    const std::string screen = Screen("-drive_index", "0");
    struct Case {
        const char* name;
        uint8_t feature;
        bool shortTransfer;
        std::string status;
        int32_t code;
    };
    const Case cases[] = {
        {"data aborted", 0xD0, false, "Error: SMART read data command failed.", 23},
        {"data short", 0xD0, true, "Error: SMART read data command failed.", 23},
        {"thresholds aborted", 0xD1, false, "Error: SMART read thresholds command failed.", 22},
        {"thresholds short", 0xD1, true, "Error: SMART read thresholds command failed.", 22},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Fault fault;
        fault.matches = OnAtaCommand(0xB0, c.feature);
        if (c.shortTransfer) {
            fault.shortTransferBy = 100;
        } else {
            fault.ataError = 0x04;
        }
        program_.sata.AddFault(fault);
        const std::string file = directory_.Path() + "/failed.csv";
        const RunResult run = Run({"-drive_index", "0", "-smart", file});
        EXPECT_EQ(run.status, c.code);
        EXPECT_EQ(run.output, screen + StatusLine(c.status));
        EXPECT_FALSE(std::filesystem::exists(file));
    }
}

// Real drives carry values in their vendor words. Word 141 = 0001h is no error text: the
// drive is healthy and its commands run (a non-empty text would refuse them).
TEST_F(ReaderRun, AVendorWordWithoutTextLeavesTheDriveHealthyAndItsCommandsRunning)
{
    program_.sata.identify[141] = 0x0001;
    const std::string screen = Screen("-drive_index", "0");
    EXPECT_NE(screen.find("| Drive Status:     | Healthy "), std::string::npos) << screen;

    const RunResult run = Run({"-drive_index", "0", "-smart"});
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.output.substr(run.output.size() - kDone.size()), kDone);
}

TEST_F(ReaderRun, SmartArgumentsAndDrivesItRefuses)
{
    const std::string screen = Screen("-drive_index", "0");
    // Two file names: the error line, no drive command.
    const std::size_t before = program_.sata.ataCommands.size();
    RunResult run = Run({"-drive_index", "0", "-smart", "a.csv", "b.csv"});
    EXPECT_EQ(run.status, 73);
    EXPECT_EQ(run.output, screen +
                              "Error: Too many arguments given for -smart. See -help for proper "
                              "usage.\n" +
                              kInvalid);
    for (std::size_t i = before; i < program_.sata.ataCommands.size(); ++i) {
        EXPECT_NE(program_.sata.ataCommands[i].command, 0xB0);
    }

    // No drive selector: only the status line.
    run = Run({"-smart"});
    EXPECT_EQ(run.status, 73);
    EXPECT_EQ(run.output, kBanner + kInvalid);

    // An NVMe drive is ready, but has no ATA SMART to read.
    run = Run({"-drive_index", "2", "-smart"});
    EXPECT_EQ(run.status, 23);
    EXPECT_EQ(run.output.substr(run.output.size() - 78),
              StatusLine("Error: SMART read data command failed."));
}

TEST_F(ReaderRun, SmartWithAnEmptyFileNamePrintsTheTable)
{
    program_.sata.smartAttributes = {{0x09, 0x0032, 100, 100, 1234, 0}};
    const std::string screen = Screen("-drive_index", "0");
    const RunResult run = Run({"-drive_index", "0", "-smart", ""});
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.output, screen + Golden("smart_one_row.txt") + kDone);
}

// ------------------------------------------------------------------ -identify

TEST_F(ReaderRun, IdentifyTableAndCsvOfTheSataDrive)
{
    const std::string screen = Screen("-drive_index", "0");
    RunResult run = Run({"-drive_index", "0", "-identify"});
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.output, screen + Golden("identify_table.txt") + kDone);

    const std::string file = directory_.Path() + "/identify.csv";
    run = Run({"-drive_index", "0", "-identify", file});
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.output, screen + "Successfully saved data to: " + file + "\n" + kDone);
    EXPECT_EQ(ReadFile(file), Golden("identify.csv"));
}

TEST_F(ReaderRun, IdentifyFailuresAndDrivesWithoutADescription)
{
    // The identify commands of a run up to the drive screen pass; the next two (the
    // reader's identification of the drive and its own read) are aborted.
    const std::size_t before = program_.sata.ataCommands.size();
    const std::string screen = Screen("-drive_index", "0");
    int passing = 0;
    for (std::size_t i = before; i < program_.sata.ataCommands.size(); ++i) {
        passing += program_.sata.ataCommands[i].command == 0xEC ? 1 : 0;
    }
    ASSERT_GT(passing, 0);
    Fault fault;
    fault.matches = [passing, seen = 0](const TestSupport::ScsiCommandRecord& record) mutable {
        return OnAtaCommand(0xEC)(record) && ++seen > passing;
    };
    fault.count = 2;
    fault.ataError = 0x04;
    program_.sata.AddFault(fault);
    RunResult run = Run({"-drive_index", "0", "-identify"});
    EXPECT_EQ(run.status, 20);
    EXPECT_EQ(run.output, screen + StatusLine("Error: Identify device command failed."));

    const std::string notSupported = StatusLine("Error: This feature does not support this drive.");
    for (const std::vector<std::string>& words :
         {std::vector<std::string>{"-drive_index", "1", "-identify"},
          std::vector<std::string>{"-drive_index", "0", "-identify", "-controller"}}) {
        run = Run(words);
        EXPECT_EQ(run.status, 118) << words[1];
        EXPECT_EQ(run.output.substr(run.output.size() - notSupported.size()), notSupported);
    }

    run = Run({"-drive_index", "0", "-identify", "a", "b"});
    EXPECT_EQ(run.status, 73);
    EXPECT_EQ(run.output, screen +
                              "Error: Too many arguments given for -identify. See -help for "
                              "proper usage.\n" +
                              kInvalid);
    run = Run({"-identify"});
    EXPECT_EQ(run.status, 73);
    EXPECT_EQ(run.output, kBanner + kInvalid);
}

TEST_F(ReaderRun, DriveTextsCannotShiftOrBreakTheIdentifyTableOrItsFile)
{
    // "~" and the line break never get past the identification's character filter;
    // the comma, the quote and the colour tag do, and must still stay in their cells.
    program_.sata.SetSerial("SN~1,2\n3");
    program_.sata.SetFirmware("F\"W");
    program_.sata.SetModel("MODEL <c:RED>Y</c>");
    const std::string screen = Screen("-drive_index", "0");

    RunResult run = Run({"-drive_index", "0", "-identify"});
    ASSERT_EQ(run.status, 0);
    const std::string table =
        run.output.substr(screen.size(), run.output.size() - screen.size() - kDone.size());
    const std::string ordinary = Golden("identify_table.txt");
    EXPECT_EQ(std::count(table.begin(), table.end(), '\n'),
              std::count(ordinary.begin(), ordinary.end(), '\n'));
    EXPECT_NE(table.find("  SN 1,2 3  "), std::string::npos);
    EXPECT_NE(table.find("  MODEL <c\\:RED>Y</c>  "), std::string::npos);

    const std::string file = directory_.Path() + "/identify.csv";
    run = Run({"-drive_index", "0", "-identify", file});
    ASSERT_EQ(run.status, 0);
    const std::string csv = ReadFile(file);
    EXPECT_NE(csv.find("\n10-19,Serial Number,\"SN 1,2 3\"\n"), std::string::npos);
    EXPECT_NE(csv.find("\n23-26,Firmware Version,\"F\"\"W\"\n"), std::string::npos);
    EXPECT_NE(csv.find("\n27-46,Model Number,MODEL <c\\:RED>Y</c>\n"), std::string::npos);

    // Read back as the program reads its CSV files: the same rows and cells.
    TextTable back(csv, ",");
    const TableRowList rows = back.GetRows();
    ASSERT_EQ(rows.size(), 404u);  // 403 and the empty last line of the file
    for (std::size_t i = 0; i < 403; ++i) EXPECT_EQ(rows[i]->GetCellCount(), 3) << i;
    for (const TableRow* row : rows) {
        const std::string word = row->GetCell(0)->GetText();
        if (word == "10-19") {
            EXPECT_EQ(row->GetCell(2)->GetText(), "SN 1,2 3");
        } else if (word == "23-26") {
            EXPECT_EQ(row->GetCell(2)->GetText(), "F\"W");
        }
    }
}

// ------------------------------------------------------------------ the log

namespace {

// The texts of the log lines that mention one of the words, time stamps left out.
std::vector<std::string> LogLines(const std::string& log, const std::vector<std::string>& words)
{
    std::vector<std::string> lines;
    std::size_t start = 0;
    while (start < log.size()) {
        std::size_t end = log.find('\n', start);
        if (end == std::string::npos) end = log.size();
        const std::string line = log.substr(start, end - start);
        const std::size_t stamp = line.find("] ");
        const bool wanted = std::any_of(words.begin(), words.end(), [&](const std::string& word) {
            return line.find(word) != std::string::npos;
        });
        if (wanted && stamp != std::string::npos) {
            lines.push_back(line.substr(stamp + 2));
        }
        start = end + 1;
    }
    return lines;
}

}  // namespace

TEST_F(ReaderRun, ReadersLogTheirStepsUnderTheirOwnTags)
{
    const std::string log = directory_.Path() + "/run.log";
    const std::string smartFile = directory_.Path() + "/smart.csv";
    ASSERT_EQ(Run({"-log", log, "-drive_index", "0", "-smart", smartFile}).status, 0);
    EXPECT_EQ(LogLines(ReadFile(log), {"Smart Parser"}),
              (std::vector<std::string>{
                  "Smart Parser - Run CLI - Start",
                  "PHYS000000001 - Smart Parser - Initialized with status: 1.",
                  "PHYS000000001 - Smart Parser - Executing...",
                  "PHYS000000001 - Smart Parser - Drive connection successful.",
                  "PHYS000000001 - Smart Parser - SMART Read Data successful.",
                  "PHYS000000001 - Smart Parser - SMART Read Threshold successful.",
                  "PHYS000000001 - Smart Parser - Parsing.",
                  "PHYS000000001 - Smart Parser - Passed.",
                  "PHYS000000001 - Smart Parser - Saving SMART to: " + smartFile,
              }));

    const std::string identifyLog = directory_.Path() + "/identify.log";
    const std::string identifyFile = directory_.Path() + "/identify.csv";
    ASSERT_EQ(Run({"-log", identifyLog, "-drive_index", "0", "-identify", identifyFile}).status, 0);
    EXPECT_EQ(LogLines(ReadFile(identifyLog), {"Identify Parser", "Parse Identify"}),
              (std::vector<std::string>{
                  "Identify Parser - Run CLI - Start",
                  "PHYS000000001 - Parse Identify ATA - Initialized with status: 1.",
                  "PHYS000000001(1) - Identify Parser - Initialized with status: 1.",
                  "PHYS000000001(1) - Identify Parser - Executing...",
                  "PHYS000000001(1) - Identify Parser - Drive connection successful.",
                  "PHYS000000001(1) - Identify Parser - IDENTIFY DEVICE successful. Parsing.",
                  "PHYS000000001(1) - Identify Parser - Passed.",
                  "Identify Parser - Run CLI - Saving Identify Device data to: " + identifyFile,
              }));

    // A failed read says so.
    Fault fault;
    fault.matches = OnAtaCommand(0xB0, 0xD0);
    fault.ataError = 0x04;
    program_.sata.AddFault(fault);
    const std::string failedLog = directory_.Path() + "/failed.log";
    ASSERT_EQ(Run({"-log", failedLog, "-drive_index", "0", "-smart"}).status, 23);
    const std::vector<std::string> failed = LogLines(ReadFile(failedLog), {"Smart Parser"});
    ASSERT_FALSE(failed.empty());
    EXPECT_EQ(failed.back(), "PHYS000000001 - Smart Parser - SMART Read Data failed.");
}

// The data was read, but the file that was asked for is not there: the run must not end
// as a success.
TEST_F(ReaderRun, AFailedSaveEndsWithTheWriteFailure)
{
    const std::string screen = Screen("-drive_index", "0");
    const std::string file = directory_.Path() + "/missing/directory/data.csv";
    for (const char* option : {"-smart", "-identify"}) {
        const RunResult run = Run({"-drive_index", "0", option, file});
        EXPECT_EQ(run.status, 122) << option;
        EXPECT_EQ(run.output, screen + "Failed to save data to: " + file + "\n" +
                                  StatusLine("Error: Failed to write file."))
            << option;
    }
}
