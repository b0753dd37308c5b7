// "-endurance_analyzer" as a user runs it: the whole program over a simulated host, in a
// fresh working directory, the SATA drive answering through the real pass-through path;
// and the analyzer's readiness checks on a drive object.

#include "commands/EnduranceAnalyzer.h"

#include "catalogue/ProductNames.h"
#include "devicemanagement/PropertyDescriptors.h"
#include "frontend/CommandRegistry.h"
#include "frontend/FrontEndHost.h"
#include "readers/CatalogueDrives.h"
#include "support/FakeSystem.h"
#include "support/SimulatedSataDrive.h"
#include "support/TempDirectory.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

using FrontEndTest::ProgramHost;
using FrontEndTest::RunResult;
using FrontEndTest::StatusLine;
using TestSupport::Fault;
using TestSupport::OnAtaCommand;
using TestSupport::SimulatedSataDrive;
using TestSupport::TempDirectory;
namespace P = DeviceManagement::Properties;

namespace {

const std::string kDone = StatusLine("Completed successfully.");

// A status text the front end wraps at 77 columns, given line by line.
std::string StatusLines(const std::vector<std::string>& lines)
{
    std::string text;
    for (const std::string& line : lines) text += StatusLine(line);
    return text;
}

const std::string kNoBaseFile = StatusLines(
    {"Error: Failed to read the saved SMART data. Did you reset the SMART", "attributes?"});
const std::string kNoWear = StatusLines(
    {"Note: Workload did not induce any wear on the drive. Expected life",
     "calculation is invalid. Ensure that workloads run for an hour or more for",
     "valid calculations."});

// The analyzer's table of the five values as the console shows it: framed, the columns
// as wide as their headers (every value here is shorter than "Raw Value").
std::string AttributeTable(uint64_t hours, uint64_t writes, uint64_t wear, uint64_t reads,
                           uint64_t minutes)
{
    const std::string rule(58, '-');
    auto row = [](std::string id, std::string label, std::string value) {
        id.resize(15, ' ');
        label.resize(24, ' ');
        value.resize(9, ' ');
        return "| " + id + " | " + label + " | " + value + " |\n";
    };
    return rule + "\n" + row("SMART Attribute", "Description", "Raw Value") + rule + "\n" +
           row("09", "Power On Hours", std::to_string(hours)) +
           row("E1", "Host Writes", std::to_string(writes)) +
           row("E2", "Workload Media Wear", std::to_string(wear)) +
           row("E3", "Workload Host Read/Write", std::to_string(reads)) +
           row("E4", "Workload Time", std::to_string(minutes)) + rule;
}

const std::string kResetDone =
    "SMART attributes reset. Unplug the drive and run 1+ hour workload on the drive.\n";

// What the drive reports before the reset run (id, flags, normalized, worst, raw,
// threshold).
std::vector<SimulatedSataDrive::SmartAttribute> DriveBeforeReset()
{
    return {
        {0x09, 0x0032, 100, 100, 1000, 0},
        {0x0C, 0x0032, 100, 100, 12, 0},
        {0xE1, 0x0032, 100, 100, 5000, 0},
        {0xE2, 0x0032, 100, 100, 77, 0},
        {0xE3, 0x0032, 100, 100, 55, 0},
        {0xE4, 0x0032, 100, 100, 33, 0},
        {0xE9, 0x0032, 99, 99, 0, 0},
    };
}

const std::string kCsvHeader =
    "'ID','Description','Raw','Normalized','Threshold','Worst','Status','Result'\n";

// The base file the reset run leaves for the drive above: the restarted E2h to E4h hold
// FFFFh.
const std::string kBaseFile = kCsvHeader +
                              "09,Power-On Hours Count,1000,100,0,100,50,Pass\n"
                              "0C,Power Cycle Count,12,100,0,100,50,Pass\n"
                              "E1,Host Writes,5000,100,0,100,50,Pass\n"
                              "E2,Timed Workload - Media Wear,65535,100,0,100,50,Pass\n"
                              "E3,Timed Workload - Host Read/Write Ratio,65535,100,0,100,50,Pass\n"
                              "E4,Timed Workload Timer,65535,100,0,100,50,Pass\n"
                              "E9,Media Wearout Indicator,0,99,0,99,50,Pass\n";

constexpr uint16_t kExecuteOffline = 0xB0D4;
constexpr uint16_t kReadData = 0xB0D0;
constexpr uint16_t kReadThresholds = 0xB0D1;
constexpr uint16_t kReadDma = 0xC800;
constexpr uint16_t kStandby = 0xE000;

class EnduranceRun : public ::testing::Test {
protected:
    EnduranceRun()
    {
        program_.commands = CommandMap();
        RegisterCommands(program_.commands);
    }

    void SetUp() override
    {
        ASSERT_TRUE(directory_.Made());
        previous_ = std::filesystem::current_path();
        std::filesystem::current_path(directory_.Path());
        UseCatalogueDrive(ProductFamilyA, nullptr);
        sata().timedWorkloadReset = true;
        sata().smartAttributes = DriveBeforeReset();
    }
    void TearDown() override { std::filesystem::current_path(previous_); }

    SimulatedSataDrive& sata() { return program_.sata; }

    void UseCatalogueDrive(const char* family, const char* customer)
    {
        const ReaderTest::CatalogueDrive drive = ReaderTest::CatalogueModel(family, customer);
        ASSERT_FALSE(drive.model.empty()) << family;
        sata().SetModel(drive.model);
    }

    // One run of the analyzer on the SATA drive. A run that only selects the drive goes
    // first: `screen` gets what it prints ahead of its status line (the banner and the
    // drive screen, which the analyzer's run prints first too), and `sent` gets the ATA
    // commands (command << 8 | feature) that the analyzer's run sends beyond it.
    RunResult Analyze(const std::vector<std::string>& values)
    {
        std::size_t first = sata().ataCommands.size();
        const RunResult plain = program_.Run({"-drive_index", "0"});
        EXPECT_EQ(plain.status, 0);
        screen = plain.output.substr(0, plain.output.size() - kDone.size());
        const std::size_t screenCommands = sata().ataCommands.size() - first;

        std::vector<std::string> words{"-drive_index", "0", "-endurance_analyzer"};
        words.insert(words.end(), values.begin(), values.end());
        first = sata().ataCommands.size();
        RunResult run = program_.Run(words);
        sent.clear();
        for (std::size_t i = first + screenCommands; i < sata().ataCommands.size(); ++i) {
            const auto& command = sata().ataCommands[i];
            // Leaving out the NOP with which the path checks that the drive still answers.
            if (command.command == 0x00) continue;
            sent.push_back(static_cast<uint16_t>(command.command << 8 | (command.feature & 0xFF)));
        }
        return run;
    }

    void PutBaseFile(const std::string& text) { TempDirectory::Put(kBaseName, text); }

    // The serial number of the simulated drive, and so the base file's name.
    const std::string kBaseName = "PHYS000000001_baseSmart.csv";

    ProgramHost program_;
    TempDirectory directory_;
    std::filesystem::path previous_;
    std::string screen;
    std::vector<uint16_t> sent;
};

}  // namespace

TEST_F(EnduranceRun, ResetThenWorkloadThenAnalysis)
{
    // The reset run: the drive restarts its timed workload, its table is shown and saved,
    // and it goes to standby.
    RunResult run = Analyze({"reset"});
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.output, screen + "Resetting SMART attributes...\n" +
                              AttributeTable(1000, 5000, 65535, 65535, 65535) + "\n" +
                              kResetDone + kDone);
    EXPECT_EQ(sent, (std::vector<uint16_t>{kExecuteOffline, kReadData, kReadDma, kReadData,
                                           kReadThresholds, kStandby}));
    const auto reset = std::find_if(sata().ataCommands.begin(), sata().ataCommands.end(),
                                    [](const auto& c) { return c.command == 0xB0 &&
                                                               c.feature == 0xD4; });
    ASSERT_NE(reset, sata().ataCommands.end());
    EXPECT_EQ(reset->lba, 0xC24F40u) << "subcommand 40h with the SMART signature";
    EXPECT_EQ(reset->count, 0u);
    EXPECT_EQ(reset->protocol, 3) << "non-data";
    EXPECT_EQ(sata().offlineSubcommands, std::vector<uint8_t>{0x40});
    EXPECT_EQ(sata().powerMode, SimulatedSataDrive::PowerMode::Standby);
    EXPECT_EQ(TempDirectory::Contents(kBaseName), kBaseFile);

    // An hour's workload elsewhere: 2 more power-on hours, 64 more host writes, and the
    // timed workload's own figures: 120 minutes that wore 20/1024 % of the media.
    sata().SetSmartAttribute({0x09, 0x0032, 100, 100, 1002, 0});
    sata().SetSmartAttribute({0xE1, 0x0032, 100, 100, 5064, 0});
    sata().SetSmartAttribute({0xE2, 0x0032, 100, 100, 20, 0});
    sata().SetSmartAttribute({0xE3, 0x0032, 100, 100, 40, 0});
    sata().SetSmartAttribute({0xE4, 0x0032, 100, 100, 120, 0});

    // 120 minutes at 20/1024 % wear: 100 % lasts 120 x 100 x 1024 / 20 = 614400 minutes,
    // which is 614400 / 525948.766 = 1.168 years.
    run = Analyze({});
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.output, screen + "SMART Data before user workload\n" +
                              AttributeTable(1000, 5000, 65535, 65535, 65535) + "\n" +
                              "SMART Data after user workload\n" +
                              AttributeTable(1002, 5064, 20, 40, 120) +
                              "\nWorkload Power On Hours: 2"
                              "\nWorkload Host Writes: 64"
                              "\nExpected Life Span: 1.17\n" +
                              kDone);
    EXPECT_EQ(sent, (std::vector<uint16_t>{kReadDma, kReadData, kReadThresholds}))
        << "the analysis only reads";
    EXPECT_EQ(TempDirectory::Contents(kBaseName), kBaseFile) << "the base file stays";
}

TEST_F(EnduranceRun, TheValueIsResetInAnyCaseOrNothing)
{
    RunResult run = Analyze({"ReSeT", "ignored"});
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(TempDirectory::Contents(kBaseName), kBaseFile);

    for (const char* value : {"restart", "reset1"}) {
        SCOPED_TRACE(value);
        run = Analyze({value});
        EXPECT_EQ(run.status, 73);
        EXPECT_EQ(run.output, screen + StatusLine("Error: Invalid arguments provided."));
        EXPECT_TRUE(sent.empty());
    }

    // Without a drive selector nothing runs.
    run = program_.Run({"-endurance_analyzer", "reset"});
    EXPECT_EQ(run.status, 73);
}

TEST_F(EnduranceRun, NoWearMeasuredEndsWith205)
{
    struct Case {
        const char* name;
        uint64_t wear, reads, minutes;
        std::string after;
    };
    const Case cases[] = {
        // The workload wore nothing the drive could count.
        {"no wear", 0, 40, 120, AttributeTable(1002, 5064, 0, 40, 120)},
        // Run for less than the drive's first hour: E2h to E4h still hold FFFFh, and a
        // life span computed from those would be a made-up 0.19 years.
        {"under an hour", 0xFFFF, 0xFFFF, 0xFFFF,
         AttributeTable(1002, 5064, 65535, 65535, 65535)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PutBaseFile(kBaseFile);
        sata().SetSmartAttribute({0x09, 0x0032, 100, 100, 1002, 0});
        sata().SetSmartAttribute({0xE1, 0x0032, 100, 100, 5064, 0});
        sata().SetSmartAttribute({0xE2, 0x0032, 100, 100, c.wear, 0});
        sata().SetSmartAttribute({0xE3, 0x0032, 100, 100, c.reads, 0});
        sata().SetSmartAttribute({0xE4, 0x0032, 100, 100, c.minutes, 0});
        const RunResult run = Analyze({});
        EXPECT_EQ(run.status, 205);
        EXPECT_EQ(run.output, screen + "SMART Data before user workload\n" +
                                  AttributeTable(1000, 5000, 65535, 65535, 65535) + "\n" +
                                  "SMART Data after user workload\n" + c.after +
                                  "\nWorkload Power On Hours: 2"
                                  "\nWorkload Host Writes: 64"
                                  "\nExpected Life Span: 0.00\n" +
                                  kNoWear);
    }
}

TEST_F(EnduranceRun, BaseFilesThatCannotBeUsedEndWith112AndShowNoFigures)
{
    auto replace = [](std::string text, const std::string& from, const std::string& to) {
        const std::size_t at = text.find(from);
        EXPECT_NE(at, std::string::npos) << from;
        return text.replace(at, from.size(), to);
    };
    const std::string e1 = "E1,Host Writes,5000,100,0,100,50,Pass\n";
    struct Case {
        const char* name;
        std::function<void(const std::string& path)> make;  // null: no file at all
    };
    const Case cases[] = {
        {"missing", nullptr},
        {"empty", [](const std::string& p) { TempDirectory::Put(p, ""); }},
        {"header only", [](const std::string& p) { TempDirectory::Put(p, kCsvHeader); }},
        {"cut in the middle of a number",
         [](const std::string& p) { TempDirectory::Put(p, kBaseFile.substr(0, kBaseFile.size() - 20)); }},
        {"E3 line removed",
         [&](const std::string& p) {
             TempDirectory::Put(
                 p, replace(kBaseFile,
                            "E3,Timed Workload - Host Read/Write Ratio,65535,100,0,100,50,Pass\n",
                            ""));
         }},
        {"no header line",
         [&](const std::string& p) { TempDirectory::Put(p, replace(kBaseFile, kCsvHeader, "")); }},
        {"another table's header",
         [&](const std::string& p) {
             TempDirectory::Put(p, replace(kBaseFile, kCsvHeader, "'Word','Description','Hex Value'\n"));
         }},
        {"raw value with text after the number",
         [&](const std::string& p) {
             TempDirectory::Put(p, replace(kBaseFile, e1, "E1,Host Writes,5000abc,100,0,100,50,Pass\n"));
         }},
        {"negative raw value",
         [&](const std::string& p) {
             TempDirectory::Put(p, replace(kBaseFile, e1, "E1,Host Writes,-5,100,0,100,50,Pass\n"));
         }},
        {"raw value beyond 48 bits",
         [&](const std::string& p) {
             TempDirectory::Put(
                 p, replace(kBaseFile, e1, "E1,Host Writes,0x1000000000000,100,0,100,50,Pass\n"));
         }},
        {"empty raw field",
         [&](const std::string& p) { TempDirectory::Put(p, replace(kBaseFile, e1, "E1,Host Writes\n")); }},
        {"binary garbage",
         [](const std::string& p) { TempDirectory::Put(p, std::string("\x00\xFF'\n,,\n\x01", 8)); }},
        {"a directory", [](const std::string& p) { std::filesystem::create_directory(p); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::filesystem::remove_all(kBaseName);
        if (c.make) c.make(kBaseName);
        const RunResult run = Analyze({});
        EXPECT_EQ(run.status, 112);
        EXPECT_EQ(run.output, screen + kNoBaseFile);
        EXPECT_TRUE(sent.empty()) << "the drive is not read for a file that cannot be used";
    }
}

TEST_F(EnduranceRun, BaseFileWithHexadecimalOrLongValuesIsRead)
{
    // E1 in hexadecimal, as an edited file may hold it, and a power-on count above 32 bits:
    // the workload is the whole difference.
    std::string text = kBaseFile;
    text.replace(text.find("5000,"), 5, "0x1388,");
    text.replace(text.find("1000,"), 5, "4294967395,");  // 2^32 + 99
    PutBaseFile(text);
    sata().SetSmartAttribute({0x09, 0x0032, 100, 100, 4294967396, 0});
    sata().SetSmartAttribute({0xE1, 0x0032, 100, 100, 5064, 0});
    sata().SetSmartAttribute({0xE2, 0x0032, 100, 100, 512, 0});
    sata().SetSmartAttribute({0xE3, 0x0032, 100, 100, 40, 0});
    sata().SetSmartAttribute({0xE4, 0x0032, 100, 100, 600, 0});
    const RunResult run = Analyze({});
    EXPECT_EQ(run.status, 0);
    // 100 x 600 / 0.5 / 525948.766 = 0.228 years.
    EXPECT_NE(run.output.find("| 09              | Power On Hours           | 4294967396 |"),
              std::string::npos)
        << run.output;
    EXPECT_NE(run.output.find("\nWorkload Power On Hours: 1"
                              "\nWorkload Host Writes: 64"
                              "\nExpected Life Span: 0.23\n"),
              std::string::npos)
        << run.output;
}

TEST_F(EnduranceRun, CountersBelowTheBaseFileEndWith112)
{
    struct Case {
        const char* name;
        uint64_t hours, writes;
    };
    // The file's 1000 hours and 5000 writes against a drive that shows fewer: a file of
    // another drive, or counters reset since. A 32-bit difference would claim a workload
    // of 4294967286 hours.
    const Case cases[] = {
        {"power-on hours", 990, 5064},
        {"one hour less", 999, 5064},
        {"host writes", 1002, 4999},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PutBaseFile(kBaseFile);
        sata().SetSmartAttribute({0x09, 0x0032, 100, 100, c.hours, 0});
        sata().SetSmartAttribute({0xE1, 0x0032, 100, 100, c.writes, 0});
        sata().SetSmartAttribute({0xE2, 0x0032, 100, 100, 20, 0});
        const RunResult run = Analyze({});
        EXPECT_EQ(run.status, 112);
        EXPECT_EQ(run.output, screen + "SMART Data before user workload\n" +
                                  AttributeTable(1000, 5000, 65535, 65535, 65535) + "\n" +
                                  kNoBaseFile);
    }
}

TEST_F(EnduranceRun, DriveThatCannotBeReadEndsWith23)
{
    PutBaseFile(kBaseFile);
    Fault fault;
    fault.matches = OnAtaCommand(0xB0, 0xD0);
    fault.ataError = 0x04;
    sata().AddFault(fault);
    RunResult run = Analyze({});
    EXPECT_EQ(run.status, 23);
    EXPECT_EQ(run.output, screen + "SMART Data before user workload\n" +
                              AttributeTable(1000, 5000, 65535, 65535, 65535) + "\n" +
                              StatusLine("Error: SMART read data command failed."));

    // A drive without the timed-workload attributes cannot be analysed either.
    sata().smartAttributes = {{0x09, 0x0032, 100, 100, 1002, 0}, {0xE1, 0x0032, 100, 100, 5064, 0}};
    run = Analyze({});
    EXPECT_EQ(run.status, 23);
}

TEST_F(EnduranceRun, ResetFailures)
{
    const std::string resetting = "Resetting SMART attributes...\n";

    // QEMU's disks and drives without the vendor routine abort subcommand 40h: nothing
    // more is sent and no base file is left.
    sata().timedWorkloadReset = false;
    RunResult run = Analyze({"reset"});
    EXPECT_EQ(run.status, 120);
    EXPECT_EQ(run.output, screen + resetting +
                              StatusLine("Error: Failed to issue SMART execute offline "
                                         "immediate command."));
    EXPECT_EQ(sent, std::vector<uint16_t>{kExecuteOffline});
    EXPECT_TRUE(directory_.IsEmpty());
    sata().timedWorkloadReset = true;

    // The drive's table lacks E3h: 113, nothing saved, no standby.
    sata().smartAttributes.erase(sata().smartAttributes.begin() + 4);
    run = Analyze({"reset"});
    EXPECT_EQ(run.status, 113);
    EXPECT_EQ(run.output, screen + resetting +
                              StatusLine("Error: Selected SSD Generation does not support "
                                         "Endurance Analyzer."));
    EXPECT_TRUE(directory_.IsEmpty());
    sata().smartAttributes = DriveBeforeReset();

    // The table cannot be read: the SMART reader's status.
    Fault readFault;
    readFault.matches = OnAtaCommand(0xB0, 0xD1);
    readFault.ataError = 0x04;
    sata().AddFault(readFault);
    run = Analyze({"reset"});
    EXPECT_EQ(run.status, 22);
    EXPECT_TRUE(directory_.IsEmpty());

    // The base file cannot be written (a directory has its name, or a FIFO nobody reads,
    // which must not hold the run): 121 at once, no standby.
    for (const bool fifo : {false, true}) {
        SCOPED_TRACE(fifo ? "FIFO" : "directory");
        if (fifo) {
            ASSERT_EQ(::mkfifo(kBaseName.c_str(), 0600), 0);
        } else {
            std::filesystem::create_directory(kBaseName);
        }
        run = Analyze({"reset"});
        EXPECT_EQ(run.status, 121);
        EXPECT_EQ(run.output, screen + resetting +
                                  StatusLine("Error: Failed to save SMART attributes file for "
                                             "Endurance Analyzer."));
        ASSERT_FALSE(sent.empty());
        EXPECT_EQ(sent.back(), kReadThresholds);
        std::filesystem::remove(kBaseName);
    }

    // The drive refuses STANDBY IMMEDIATE: 86, the base file stays written.
    Fault standbyFault;
    standbyFault.matches = OnAtaCommand(0xE0);
    standbyFault.ataError = 0x04;
    sata().AddFault(standbyFault);
    run = Analyze({"reset"});
    EXPECT_EQ(run.status, 86);
    EXPECT_EQ(run.output,
              screen + resetting + StatusLine("Error: ATA Stand By Immediate command failed."));
    EXPECT_EQ(TempDirectory::Contents(kBaseName), kBaseFile);
}

TEST_F(EnduranceRun, ExcludedFamiliesAndOldDrannowFirmwareSendNothing)
{
    struct Case {
        const char* family;
        const char* firmware;
        int32_t status;
    };
    const std::string excluded =
        StatusLine("Error: Selected SSD Generation does not support Endurance Analyzer.");
    const Case cases[] = {
        {ProductFamilyE, "XCV10100", 113},
        {ProductFamilyF, "XCV10100", 113},
        {ProductFamilyVessik, "XCV10100", 113},
        {ProductFamilyG, "XCV10100", 113},
        {ProductFamilyDrannow, "XCV102L9", 114},
        {ProductFamilyDrannow, "XCV", 114},
        {ProductFamilyDrannow, "XCV102M0", 0},
        {ProductFamilyDrannow, "XCV102N0", 0},
        {ProductFamilyDrannowRefresh, "XCV102L9", 0},  // only the family itself has the rule
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.family) + " " + c.firmware);
        std::filesystem::remove_all(kBaseName);
        UseCatalogueDrive(c.family, nullptr);
        sata().SetFirmware(c.firmware);
        const std::size_t before = sata().offlineSubcommands.size();
        const RunResult run = Analyze({"reset"});
        EXPECT_EQ(run.status, c.status);
        if (c.status == 113) {
            EXPECT_EQ(run.output.substr(run.output.size() - excluded.size()), excluded);
        }
        if (c.status != 0) {
            EXPECT_TRUE(sent.empty());
            EXPECT_EQ(sata().offlineSubcommands.size(), before);
            EXPECT_FALSE(std::filesystem::exists(kBaseName));
        }
    }
}

TEST_F(EnduranceRun, SerialNumbersMakeOnePlainFileNameInTheWorkingDirectory)
{
    // The serial names the file, but never a path: "../" and the blank are written as
    // %2E, %2F and %20 so that the file lands here, under a name that is not hidden.
    sata().SetSerial("../QV 01");
    RunResult run = Analyze({"reset"});
    EXPECT_EQ(run.status, 0);
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(directory_.Path())) {
        names.push_back(entry.path().filename().string());
    }
    EXPECT_EQ(names, std::vector<std::string>{"%2E.%2FQV%2001_baseSmart.csv"});
    EXPECT_FALSE(std::filesystem::exists(std::filesystem::path(directory_.Path()).parent_path() /
                                         "QV 01_baseSmart.csv"));

    // The analysis finds the same file again.
    sata().SetSmartAttribute({0xE2, 0x0032, 100, 100, 20, 0});
    sata().SetSmartAttribute({0xE3, 0x0032, 100, 100, 40, 0});
    sata().SetSmartAttribute({0xE4, 0x0032, 100, 100, 120, 0});
    run = Analyze({});
    EXPECT_EQ(run.status, 0);
}

TEST(EnduranceBaseFileName, OrdinarySerialsAsTheyAreOthersEscaped)
{
    const struct {
        std::string serial;
        std::string name;
    } cases[] = {
        {"PHYS000000001", "PHYS000000001_baseSmart.csv"},
        {"WD-WCC4N_1.2", "WD-WCC4N_1.2_baseSmart.csv"},
        {"AB/CD", "AB%2FCD_baseSmart.csv"},
        {"..", "%2E._baseSmart.csv"},
        {".hidden", "%2Ehidden_baseSmart.csv"},
        {"A B\tC\x7F", "A%20B%09C%7F_baseSmart.csv"},
        {"100%", "100%25_baseSmart.csv"},  // the escape itself, so no two serials meet
        {"\xC3\xA9", "%C3%A9_baseSmart.csv"},
        {"a\\b:c", "a%5Cb%3Ac_baseSmart.csv"},
        {"", "_baseSmart.csv"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(EnduranceBaseFileName(c.serial), c.name) << c.serial;
    }
}

// ------------------------------------------------------------------ readiness checks

TEST(EnduranceReadiness, ChecksInOrder)
{
    using DeviceManagement::Drive;
    struct Case {
        const char* name;
        std::function<void(Drive&, SimulatedSataDrive&)> setUp;
        int32_t status;
    };
    auto product = [](const char* family, const char* firmware) {
        return [=](Drive& d, SimulatedSataDrive&) {
            d.SetProperty(P::Product, std::string(family));
            d.SetProperty(P::Firmware, std::string(firmware));
        };
    };
    const Case cases[] = {
        {"ready", [](Drive&, SimulatedSataDrive&) {}, 1},
        {"RAID volume", [](Drive& d, SimulatedSataDrive&) { d.SetProperty(P::RAID, true); }, 97},
        {"not the maker's", [](Drive& d, SimulatedSataDrive&) { d.SetProperty(P::Quorv, false); },
         45},
        {"RAID member", [](Drive& d, SimulatedSataDrive&) { d.SetProperty(P::RAIDMember, true); },
         255},
        {"RAID member of another maker",
         [](Drive& d, SimulatedSataDrive&) {
             d.SetProperty(P::RAIDMember, true);
             d.SetProperty(P::Quorv, false);
         },
         45},
        {"no ATA command set", [](Drive& d, SimulatedSataDrive&) { d.RemoveAllCommandSets(); }, 3},
        {"device fault",
         [](Drive&, SimulatedSataDrive& s) {
             Fault fault;
             fault.deviceFault = true;
             fault.ataError = 0x04;
             fault.count = -1;
             s.AddFault(fault);
         },
         188},
        {"excluded family", product(ProductFamilyE, "XCV10100"), 113},
        {"family beginning with an excluded one", product(ProductFamilyF, "XCV10100"), 113},
        {"old Drannow firmware", product(ProductFamilyDrannow, "XCV102L9"), 114},
        {"short Drannow firmware", product(ProductFamilyDrannow, "XCV1"), 114},
        {"current Drannow firmware", product(ProductFamilyDrannow, "XCV102M0"), 1},
        {"error string",
         [](Drive& d, SimulatedSataDrive&) { d.SetProperty(P::ErrorString, std::string("X")); },
         252},
        {"excluded family with an error string",
         [&](Drive& d, SimulatedSataDrive& s) {
             product(ProductFamilyG, "XCV10100")(d, s);
             d.SetProperty(P::ErrorString, std::string("X"));
         },
         113},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TestSupport::FakeSystem host;
        SimulatedSataDrive sim;
        host.AddNode("/dev/sg0", &sim);
        Drive target;
        target.SetProperty(P::DevicePath, std::string("/dev/sg0"));
        ASSERT_TRUE(target.Connect());
        target.SetProperty(P::Quorv, true);
        target.SetProperty(P::Product, std::string(ProductFamilyA));
        sim.timedWorkloadReset = true;
        c.setUp(target, sim);
        const std::size_t before = sim.ataCommands.size();
        EnduranceAnalyzer analyzer(&target, nullptr);
        EXPECT_EQ(analyzer.GetStatus(), c.status);
        for (std::size_t i = before; i < sim.ataCommands.size(); ++i) {
            EXPECT_NE(sim.ataCommands[i].command, 0xB0) << "the checks send no SMART command";
        }
    }

    DeviceManagement::Drive unconnected;
    EXPECT_EQ(EnduranceAnalyzer(&unconnected, nullptr).GetStatus(), 4);
    EXPECT_EQ(EnduranceAnalyzer(nullptr, nullptr).GetStatus(), 4);
}
