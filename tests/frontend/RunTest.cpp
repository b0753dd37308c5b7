// Whole runs of the front end over a simulated host: what a user sees and the status the
// run ends with.

#include "frontend/FrontEndHost.h"

#include "support/TempDirectory.h"

#include <gtest/gtest.h>

#include <grp.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

using FrontEndTest::Calls;
using FrontEndTest::kBanner;
using FrontEndTest::ProgramHost;
using FrontEndTest::RunResult;
using FrontEndTest::StatusLine;
using TestSupport::TempDirectory;

namespace {

// Every READ NATIVE MAX command of the given code is aborted by the drive.
TestSupport::Fault AbortEvery(uint8_t command)
{
    TestSupport::Fault fault;
    fault.matches = TestSupport::OnAtaCommand(command);
    fault.count = -1;
    fault.ataError = 0x04;
    return fault;
}

const std::string kDone = StatusLine("Completed successfully.");
const std::string kInvalid = StatusLine("Error: Invalid arguments provided.");

const std::string kSataInformation =
    "\nDrive Information\n\n"
    "--------------------------------------------\n"
    "| Drive Index:      | 0                    |\n"
    "--------------------------------------------\n"
    "| Drive Series:     | Quorv SSD            |\n"
    "| Model Number:     | QUORV SSD SC2KB480G8 |\n"
    "| Serial Number:    | PHYS000000001        |\n"
    "| Firmware:         | XCV10100             |\n"
    "| Current MAX LBA:  | 0x37E436B0           |\n"
    "| Drive Status:     | Healthy              |\n"
    "| Native MAX LBA:   | 0x37E436B0           |\n"
    "| Current Percent:  | 100                  |\n"
    "| SMART:            | ON                   |\n"
    "| DIPM:             | OFF                  |\n"
    "| Write Cache:      | ON                   |\n"
    "| Current Capacity: | 480.10 GB            |\n"
    "--------------------------------------------\n\n\n\n";

class FrontEndRun : public ::testing::Test {
protected:
    ProgramHost program_;

    RunResult Run(const std::vector<std::string>& words) { return program_.Run(words); }
};

std::string AllHelp(ProgramHost& program)
{
    // The help of each visible option, from a front end of the same program.
    QalCLI frontEnd(program.settings, program.commands, program.program);
    std::string text;
    for (const Parameter* parameter : frontEnd.GetParameters()) {
        text += parameter->GetHelpText();
    }
    return text;
}

const std::string kHelpOverview =
    "\n"
    "./corvane Description                                                 \n"
    "----------------------------------------------------------------------\n"
    "Quorv Corvane is a tool to configure and interact with Quorv SSDs.    \n\n";

TEST_F(FrontEndRun, WithoutArgumentsTheBannerAndTheWholeHelpEndWithStatusZero)
{
    const RunResult run = Run({});
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.output, kBanner + kHelpOverview + AllHelp(program_) + "\n" + kDone);
    // The scan ran all the same.
    EXPECT_FALSE(program_.sata.ataCommands.empty());
}

TEST_F(FrontEndRun, HelpAndLicenceEndTheRunBeforeAnyDriveOrCommand)
{
    struct Case {
        std::vector<std::string> words;
        std::string marker;  // something only that output has
    };
    for (const Case& c : std::vector<Case>{
             {{"-omega", "-help", "omega", "-drive_index", "0"}, "./corvane -omega"},
             {{"-alpha", "-drive_index", "0", "-license"}, "| CORVANE LICENCE AGREEMENT"},
             {{"-help", "nothing-like-it", "-license"}, "No matches found for: nothing-like-it"}}) {
        const RunResult run = Run(c.words);
        EXPECT_EQ(run.status, 0) << c.marker;
        EXPECT_NE(run.output.find(c.marker), std::string::npos) << run.output;
        EXPECT_EQ(run.output.find("Drive Information"), std::string::npos) << c.marker;
        EXPECT_TRUE(Calls().empty()) << c.marker;
        EXPECT_TRUE(run.output.ends_with(kDone)) << c.marker;
    }
    // "-help" comes before "-license" in the registration order.
    const RunResult both = Run({"-license", "-help"});
    EXPECT_EQ(both.output.find("LICENCE AGREEMENT"), std::string::npos);
}

TEST_F(FrontEndRun, HelpKeywordSearchesNamesAndDescriptions)
{
    const RunResult run = Run({"-help", "OMEGA"});
    EXPECT_EQ(run.status, 0);
    QalCLI frontEnd(program_.settings, program_.commands, program_.program);
    EXPECT_EQ(run.output, kBanner + kHelpOverview +
                              frontEnd.FindParameter("-omega")->GetHelpText() + "\n" + kDone);
}

class FrontEndLogRun : public FrontEndRun {
protected:
    void SetUp() override { ASSERT_TRUE(dir_.Made()); }

    TempDirectory dir_;
    TestSupport::WorkingDirectory inDir_{dir_.Path()};
};

TEST_F(FrontEndLogRun, LogAloneWritesTheDefaultLogAndShowsTheHelp)
{
    const RunResult run = Run({"-log"});
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.output, kBanner + kHelpOverview + AllHelp(program_) + "\n" + kDone);
    const std::string log = TempDirectory::Contents(dir_ / "LOG_01-05-2015_07-08-09-00.txt");
    EXPECT_NE(log.find("[01/05/2015 07:08:09:00] Drive Scanning - Device 0\n"), std::string::npos)
        << log;
    EXPECT_NE(log.find("[01/05/2015 07:08:09:00] Drive Scanning - Serial Number = PHYS000000001\n"),
              std::string::npos)
        << log;
}

TEST_F(FrontEndLogRun, LogWithAFileNameAndNothingElseIsInvalid)
{
    const RunResult run = Run({"-log", "run.log"});
    EXPECT_EQ(run.status, 73);
    EXPECT_EQ(run.output, kBanner + kInvalid);
    EXPECT_NE(TempDirectory::Contents(dir_ / "run.log").find("Drive Scanning - Device 2"),
              std::string::npos);
    EXPECT_FALSE(std::filesystem::exists(dir_ / "LOG_01-05-2015_07-08-09-00.txt"));
}

TEST_F(FrontEndLogRun, CommandsLogUnderTheirOwnTagsInTheNamedLog)
{
    const RunResult run = Run({"-log", "run.log", "-drive_index", "0"});
    EXPECT_EQ(run.status, 0);
    const std::string log = TempDirectory::Contents(dir_ / "run.log");
    EXPECT_NE(log.find("] PHYS000000001 - Get Max Address - Initialized with status: 1.\n"),
              std::string::npos)
        << log;
}

// A log the user asked for and that cannot be written ends the run before the scan: no
// drive gets a command, and the run does not end as though it had been logged.
TEST_F(FrontEndLogRun, ALogThatCannotBeWrittenEndsTheRunBeforeTheScan)
{
    const std::string failed = kBanner + StatusLine("Error: Failed to write file.");
    std::filesystem::create_directory(dir_ / "folder");
    for (const std::string& target :
         {dir_ / "folder", std::string("/dev/full"), dir_ / "missing/run.log",
          std::string(300, 'n') + ".log"}) {
        const std::size_t sent = program_.sata.commands.size() + program_.sas.commands.size() +
                                 program_.nvme.commands.size();
        const RunResult run = Run({"-log", target, "-drive_index", "0", "-alpha", "-force"});
        EXPECT_EQ(run.status, 122) << target;
        EXPECT_EQ(run.output, failed) << target;
        EXPECT_TRUE(Calls().empty()) << target;
        EXPECT_EQ(program_.sata.commands.size() + program_.sas.commands.size() +
                      program_.nvme.commands.size(),
                  sent)
            << target;
    }
    EXPECT_FALSE(std::filesystem::exists(dir_ / "missing"));

    // The default name in a working directory the user may not write to. Root writes
    // anywhere, so the run is made in a child that gives up root first.
    std::filesystem::permissions(dir_.Path(), std::filesystem::perms::owner_all |
                                                  std::filesystem::perms::group_read |
                                                  std::filesystem::perms::group_exec |
                                                  std::filesystem::perms::others_read |
                                                  std::filesystem::perms::others_exec);
    EXPECT_EXIT(
        {
            if (::geteuid() == 0 && (::setgroups(0, nullptr) != 0 ||
                                     ::setresgid(65534, 65534, 65534) != 0 ||
                                     ::setresuid(65534, 65534, 65534) != 0)) {
                std::_Exit(90);
            }
            const RunResult run = Run({"-log", "-drive_index", "0", "-alpha"});
            const bool untouched = program_.sata.commands.empty() && Calls().empty();
            std::_Exit(run.status == 122 && run.output == failed && untouched ? 0 : 91);
        },
        ::testing::ExitedWithCode(0), "");
    EXPECT_FALSE(std::filesystem::exists(dir_ / "LOG_01-05-2015_07-08-09-00.txt"));
}

TEST_F(FrontEndRun, ParseErrorsAreReportedAndEndWithStatus73)
{
    struct Case {
        std::vector<std::string> words;
        std::string errors;
    };
    for (const Case& c : std::vector<Case>{
             {{"-bogus"}, "ERROR: Given parameter not supported: -bogus\n"},
             // Only the partition scan registers it.
             {{"-drive_letter", "C"},
              "ERROR: Given parameter not supported: -drive_letter\n"
              "ERROR: Given parameter not supported: C\n"},
             {{"-drive_index", "abc", "-alpha"}, "ERROR: Value is not numeric type: abc\n"},
             {{"-alpha", "-drive_serial"}, "ERROR: Parameter is not a bool type. -drive_serial\n"},
             {{"-license", "yes"}, "ERROR: Provided a value to a bool type argument: -license\n"},
             {{"-drive_path", "/dev/sg0", "/dev/sg1", "-omega"},
              "ERROR: Value already added for given paramter: -drive_path\n"}}) {
        const RunResult run = Run(c.words);
        EXPECT_EQ(run.status, 73) << c.errors;
        EXPECT_EQ(run.output, kBanner + c.errors + kInvalid);
        EXPECT_TRUE(Calls().empty()) << c.errors;
    }
}

TEST_F(FrontEndRun, ASelectorThatFindsNothingEndsWithItsOwnStatus)
{
    struct Case {
        std::vector<std::string> words;
        int32_t status;
        std::string text;
    };
    const std::string index = "Error: Given drive index is invalid. Drive could not be found.";
    for (const Case& c : std::vector<Case>{
             {{"-drive_index", "7"}, 87, index},
             {{"-drive_index", "2147483647"}, 87, index},
             {{"-drive_serial", "NOPE"}, 115,
              "Error: Given drive serial is invalid. Drive could not be found."},
             {{"-drive_path", "/dev/sg9"}, 203,
              "Error: Given drive path is invalid. Drive could not be found."},
             // An empty name (an unset variable in a script) must not pick the SAS disk,
             // which reports no serial number.
             {{"-drive_serial", ""}, 115,
              "Error: Given drive serial is invalid. Drive could not be found."},
             {{"-drive_path", ""}, 203,
              "Error: Given drive path is invalid. Drive could not be found."},
             // A serial names a drive only whole: not its start, nor a part inside it.
             {{"-drive_serial", "PHYS00000000"}, 115,
              "Error: Given drive serial is invalid. Drive could not be found."},
             {{"-drive_serial", "HYS00000000"}, 115,
              "Error: Given drive serial is invalid. Drive could not be found."},
             // The index selector runs first whatever the command line's order, and a
             // selector that fails ends the run even when another found its drive.
             {{"-drive_serial", "PHYS000000001", "-drive_index", "9"}, 87, index},
             {{"-drive_path", "/dev/sg0", "-drive_serial", "NOPE"}, 115,
              "Error: Given drive serial is invalid. Drive could not be found."}}) {
        std::vector<std::string> words = c.words;
        words.push_back("-alpha");
        words.push_back("-force");
        const RunResult run = Run(words);
        EXPECT_EQ(run.status, c.status) << c.words[1];
        EXPECT_EQ(run.output, kBanner + StatusLine(c.text)) << c.words[1];
        EXPECT_TRUE(Calls().empty()) << c.words[1];
    }
}

// Numeric options accept words such as "." or "1.2.3", and "" is a value word too. Read
// leniently they would select drive 0 (or 1), and a forced destructive command would act
// on a drive nobody named.
TEST_F(FrontEndRun, OnlyAPlainDecimalIndexThatFitsSelectsADrive)
{
    const std::string notFound =
        StatusLine("Error: Given drive index is invalid. Drive could not be found.");
    for (const char* index : {"", ".", "1.2.3", "0.0", "1.", "4294967296", "4294967297",
                              "2147483648", "18446744073709551616", "99999999999999999999999"}) {
        const RunResult run = Run({"-drive_index", index, "-alpha", "-force"});
        EXPECT_EQ(run.status, 87) << "'" << index << "'";
        EXPECT_EQ(run.output, kBanner + notFound) << "'" << index << "'";
        EXPECT_TRUE(Calls().empty()) << "'" << index << "'";
    }

    // Leading zeros are still a plain decimal number.
    const RunResult run = Run({"-drive_index", "0002", "-omega"});
    EXPECT_EQ(run.status, 7);
    ASSERT_EQ(Calls().size(), 1u);
    EXPECT_EQ(Calls()[0].serials, std::vector<std::string>{"SIMNVME0000000001"});
}

TEST_F(FrontEndRun, SelectorsThatNameOneDriveSelectIt)
{
    // Given path, serial, index; handled index, serial, path. Serial and path match
    // ignoring case, and the same drive may come more than once.
    const RunResult run = Run({"-drive_path", "/DEV/SG0", "-drive_serial", "phys000000001",
                               "-drive_index", "0", "-omega"});
    EXPECT_EQ(run.status, 7);
    ASSERT_EQ(Calls().size(), 1u);
    EXPECT_EQ(Calls()[0].serials,
              (std::vector<std::string>{"PHYS000000001", "PHYS000000001", "PHYS000000001"}));
    // The screen shows the first selected drive only.
    const std::size_t screen = run.output.find("Drive Information");
    ASSERT_NE(screen, std::string::npos);
    EXPECT_NE(run.output.find("| Drive Index:      | 0"), std::string::npos) << run.output;
    EXPECT_EQ(run.output.find("Drive Information", screen + 1), std::string::npos);

    // A selector given again with a value that names the same drive.
    for (const std::vector<std::string>& words :
         {std::vector<std::string>{"-drive_index", "0", "-drive_index", "0"},
          std::vector<std::string>{"-drive_index", "0", "-drive_index", "00"},
          std::vector<std::string>{"-drive_serial", "PHYS000000001", "-drive_serial",
                                   "phys000000001"},
          std::vector<std::string>{"-drive_path", "/dev/sg0", "-drive_index", "0",
                                   "-drive_path", "/dev/sg0"}}) {
        Calls().clear();
        std::vector<std::string> command = words;
        command.push_back("-alpha");
        EXPECT_EQ(Run(command).status, 5) << words[1] << " " << words[3];
        ASSERT_EQ(Calls().size(), 1u);
        EXPECT_EQ(Calls()[0].serials.front(), "PHYS000000001");
    }
}

// Commands sent to each simulated device so far.
struct Sent {
    std::size_t sata, sas, nvme;
    bool operator==(const Sent&) const = default;
};
Sent CommandsSent(const ProgramHost& program)
{
    return {program.sata.commands.size(), program.sas.commands.size(),
            program.nvme.commands.size()};
}
Sent operator-(const Sent& a, const Sent& b)
{
    return {a.sata - b.sata, a.sas - b.sas, a.nvme - b.nvme};
}

// With format and erase on the way, a run must not guess which drive was meant: two
// selectors that name different drives, or one selector given again with a value that
// names another drive (or none), select nothing, whatever the command.
TEST_F(FrontEndRun, SelectorsThatNameDifferentDrivesSelectNothing)
{
    Sent before = CommandsSent(program_);
    Run({"-license"});
    const Sent scan = CommandsSent(program_) - before;

    for (const std::vector<std::string>& words : std::vector<std::vector<std::string>>{
             {"-drive_index", "0", "-drive_path", "/dev/sg1"},
             {"-drive_index", "2", "-drive_serial", "PHYS000000001"},
             {"-drive_serial", "SIMNVME0000000001", "-drive_path", "/dev/sg0"},
             {"-drive_path", "/dev/sg0", "-drive_index", "0", "-drive_serial",
              "SIMNVME0000000001"},
             {"-drive_index", "0", "-drive_index", "1"},
             {"-drive_index", "0", "-drive_index", "9"},
             {"-drive_index", "9", "-drive_index", "0"},
             {"-drive_serial", "PHYS000000001", "-drive_serial", "SIMNVME0000000001"},
             {"-drive_path", "/dev/sg0", "-drive_path", "/dev/nvme0"},
             {"-drive_path", "/dev/sg0", "-drive_path", "/dev/sg0", "-drive_path", "/dev/sg1"}}) {
        std::vector<std::string> command = words;
        command.push_back("-alpha");
        command.push_back("-force");
        before = CommandsSent(program_);
        const RunResult run = Run(command);
        std::string given;
        for (const std::string& word : words) given += word + " ";
        EXPECT_EQ(run.status, 73) << given;
        EXPECT_EQ(run.output, kBanner + kInvalid) << given;
        EXPECT_TRUE(Calls().empty()) << given;
        EXPECT_TRUE(CommandsSent(program_) - before == scan) << given << "sent more than the scan";
    }
    // Without a command, no Drive Information screen either.
    EXPECT_EQ(Run({"-drive_index", "0", "-drive_index", "1"}).output, kBanner + kInvalid);
}

// SCSI disks take their serial number from INQUIRY bytes 36-43, which disks of one model
// share: a serial that two drives report names neither.
TEST_F(FrontEndRun, ASerialThatTwoDrivesReportSelectsNothing)
{
    program_.sata.SetSerial("SHARED01");
    program_.sas.vendorSpecific = "SHARED01";
    Sent before = CommandsSent(program_);
    Run({"-license"});
    const Sent scan = CommandsSent(program_) - before;

    before = CommandsSent(program_);
    const RunResult run = Run({"-drive_serial", "shared01", "-alpha", "-force"});
    EXPECT_EQ(run.status, 115);
    EXPECT_EQ(run.output,
              kBanner + StatusLine("Error: Given drive serial is invalid. Drive could not be found."));
    EXPECT_TRUE(Calls().empty());
    EXPECT_TRUE(CommandsSent(program_) - before == scan);

    // Each of them is still reached by index or path.
    EXPECT_EQ(Run({"-drive_path", "/dev/sg1", "-alpha"}).status, 5);
    ASSERT_EQ(Calls().size(), 1u);
    EXPECT_EQ(Calls()[0].serials, std::vector<std::string>{"SHARED01"});
}

TEST_F(FrontEndRun, OnlyTheFirstCommandInMapOrderRuns)
{
    const RunResult run = Run({"-omega", "-enable_secret", "-alpha", "-drive_index", "0"});
    EXPECT_EQ(run.status, 5);
    ASSERT_EQ(Calls().size(), 1u);
    EXPECT_EQ(Calls()[0].option, "-alpha");
    EXPECT_EQ(Calls()[0].serials, std::vector<std::string>{"PHYS000000001"});
    // The Drive Information screen comes before the command's own status line.
    EXPECT_EQ(run.output, kBanner + kSataInformation + StatusLine("Unknown error: 5"));

    const RunResult pair = Run({"-omega", "-disable_secret"});
    EXPECT_EQ(pair.status, 6);
    ASSERT_EQ(Calls().size(), 2u);
    EXPECT_EQ(Calls()[1].option, "-disable_secret");
}

TEST_F(FrontEndRun, WithoutASelectorTheCommandGetsEveryDriveAndNoScreen)
{
    const RunResult run = Run({"-omega"});
    EXPECT_EQ(run.status, 7);
    EXPECT_EQ(run.output, kBanner + StatusLine("Unknown error: 7"));
    ASSERT_EQ(Calls().size(), 1u);
    EXPECT_EQ(Calls()[0].serials,
              (std::vector<std::string>{"PHYS000000001", "", "SIMNVME0000000001"}));
}

TEST_F(FrontEndRun, AModifierAloneIsNoCommand)
{
    EXPECT_EQ(Run({"-force"}).status, 73);
    EXPECT_EQ(Run({"-controller", "-volatile"}).output, kBanner + kInvalid);
}

const std::string kDriveList =
    "\nDrive List\n\n"
    "-----------------------------------------\n"
    "| Drive Index:   | 0                    |\n"
    "-----------------------------------------\n"
    "| Drive Series:  | Quorv SSD            |\n"
    "| Model Number:  | QUORV SSD SC2KB480G8 |\n"
    "| Serial Number: | PHYS000000001        |\n"
    "| Firmware:      | XCV10100             |\n"
    "| Device Path:   | /dev/sg0             |\n"
    "-----------------------------------------\n\n"
    "-------------------------------------\n"
    "| Drive Index:   | 1                |\n"
    "-------------------------------------\n"
    "| Drive Series:  |                  |\n"
    "| Model Number:  | SIMULATED SAS SS |\n"
    "| Serial Number: |                  |\n"
    "| Firmware:      | S100             |\n"
    "| Device Path:   | /dev/sg1         |\n"
    "-------------------------------------\n"
    "\nUnable to communicate with the drive. Only basic information was queried.\n\n"
    "-------------------------------------------\n"
    "| Drive Index:   | 2                      |\n"
    "-------------------------------------------\n"
    "| Drive Series:  |                        |\n"
    "| Model Number:  | SIMULATED NVME SSD 1TB |\n"
    "| Serial Number: | SIMNVME0000000001      |\n"
    "| Firmware:      | SIM10001               |\n"
    "| Device Path:   | /dev/nvme0             |\n"
    "-------------------------------------------\n\n\n";

TEST_F(FrontEndLogRun, DriveListShowsEveryDriveAndSavesItsCsvWhenNamed)
{
    RunResult run = Run({"-drive_list"});
    const std::size_t scanCommands = program_.sata.ataCommands.size();
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.output, kBanner + kDriveList + kDone);
    EXPECT_TRUE(dir_.IsEmpty());

    // Selectors and commands given with it are not acted on, and the list asks the
    // drives nothing beyond the scan.
    const std::size_t before = program_.sata.ataCommands.size();
    run = Run({"-drive_list", "drives.csv", "-drive_index", "0", "-alpha"});
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.output, kBanner + kDriveList + kDone);
    EXPECT_TRUE(Calls().empty());
    EXPECT_EQ(program_.sata.ataCommands.size() - before, scanCommands);
    EXPECT_EQ(TempDirectory::Contents(dir_ / "drives.csv"),
              "'Index','Model','Serial','Firmware','Device Path'\n"
              "0,QUORV SSD SC2KB480G8,PHYS000000001,XCV10100,/dev/sg0\n"
              "1,SIMULATED SAS SS,,S100,/dev/sg1\n"
              "2,SIMULATED NVME SSD 1TB,SIMNVME0000000001,SIM10001,/dev/nvme0\n");

    // Two names save nothing.
    std::filesystem::remove(dir_ / "drives.csv");
    run = Run({"-drive_list", "a.csv", "b.csv"});
    EXPECT_EQ(run.status, 0);
    EXPECT_TRUE(dir_.IsEmpty());

    // A file that cannot be written: the list is still shown, but the run does not end
    // as a success.
    run = Run({"-drive_list", "missing/drives.csv"});
    EXPECT_EQ(run.status, 122);
    EXPECT_EQ(run.output,
              kBanner + kDriveList + StatusLine("Error: Failed to write file."));
    EXPECT_TRUE(dir_.IsEmpty());
}

TEST_F(FrontEndRun, DriveInformationOfAnAtaDriveReadsTheNativeMaximumFromTheDrive)
{
    program_.sata.ataCommands.clear();
    const RunResult run = Run({"-drive_index", "0"});
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.output, kBanner + kSataInformation + kDone);

    // After the scan's commands: READ NATIVE MAX ADDRESS EXT in its 48-bit form, and
    // nothing after it (no 28-bit read, no READ DMA).
    const auto& commands = program_.sata.ataCommands;
    ASSERT_FALSE(commands.empty());
    const auto& native = commands.back();
    EXPECT_EQ(native.command, 0x27);
    EXPECT_TRUE(native.sixteenByte);
    EXPECT_TRUE(native.extend);
    EXPECT_EQ(native.device & 0x40, 0x40);
    EXPECT_EQ(native.expectedBytes, 0u);
    for (const auto& command : commands) {
        EXPECT_NE(command.command, 0xF8);
    }
}

const std::string kSasInformation =
    "\nDrive Information\n\n"
    "---------------------------------------\n"
    "| Drive Index:     | 1                |\n"
    "---------------------------------------\n"
    "| Drive Series:    |                  |\n"
    "| Model Number:    | SIMULATED SAS SS |\n"
    "| Serial Number:   |                  |\n"
    "| Firmware:        | S100             |\n"
    "| Current MAX LBA: | 0x5D26CEAF       |\n"
    "| Drive Status:    | Healthy          |\n"
    "---------------------------------------\n"
    "\nUnable to communicate with the drive. Only basic information was queried.\n\n\n\n";

const std::string kNvmeInformation =
    "\nDrive Information\n\n"
    "---------------------------------------------\n"
    "| Drive Index:     | 2                      |\n"
    "---------------------------------------------\n"
    "| Drive Series:    |                        |\n"
    "| Model Number:    | SIMULATED NVME SSD 1TB |\n"
    "| Serial Number:   | SIMNVME0000000001      |\n"
    "| Firmware:        | SIM10001               |\n"
    "| Current MAX LBA: | 0x74706DAF             |\n"
    "| Drive Status:    | Healthy                |\n"
    "---------------------------------------------\n\n\n";

TEST_F(FrontEndRun, DriveInformationOfPlainScsiAndNvmeDrivesShowsTheBasicRows)
{
    RunResult run = Run({"-drive_list"});
    const std::size_t sasCommands = program_.sas.commands.size();
    run = Run({"-drive_path", "/dev/sg1"});
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.output, kBanner + kSasInformation + kDone);
    // The screen itself sends nothing to a drive off the ATA path: twice the scan's
    // requests, no more.
    EXPECT_EQ(program_.sas.commands.size(), 2 * sasCommands);

    run = Run({"-drive_serial", "SIMNVME0000000001"});
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.output, kBanner + kNvmeInformation + kDone);
}

// A disk whose capacity cannot be read (offline, no permission, a transport error) has no
// maximum address: the screen leaves the row out instead of showing all ones as a value.
TEST_F(FrontEndRun, DriveInformationLeavesOutAMaximumAddressThatWasNotRead)
{
    TestSupport::Fault offline;
    offline.matches = TestSupport::OnOpcode(0x25);  // READ CAPACITY (10)
    offline.count = -1;
    offline.scsiSense = std::array<uint8_t, 3>{0x02, 0x04, 0x02};  // NOT READY
    program_.sas.AddFault(offline);
    const RunResult run = Run({"-drive_path", "/dev/sg1"});
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.output,
              kBanner + "\nDrive Information\n\n" +
    "-------------------------------------\n"
    "| Drive Index:   | 1                |\n"
    "-------------------------------------\n"
    "| Drive Series:  |                  |\n"
    "| Model Number:  | SIMULATED SAS SS |\n"
    "| Serial Number: |                  |\n"
    "| Firmware:      | S100             |\n"
    "| Drive Status:  | Healthy          |\n"
    "-------------------------------------\n"
    "\nUnable to communicate with the drive. Only basic information was queried.\n\n\n\n" +
                  kDone);
}

// With native maximum 199 (200 sectors) the current size is shown as a share of it,
// rounded half up; a current maximum beyond the native size is no share at all.
TEST_F(FrontEndRun, CurrentPercentIsTheShareOfTheNativeSize)
{
    struct Case {
        uint64_t sectors;
        std::vector<std::string> rows;  // each cell's text and the blank after it
    };
    const std::string failed = "| Native MAX LBA:   | Failed to read native max. |\n";
    for (const Case& c : std::vector<Case>{
             {200, {"| Native MAX LBA:   | 0x000000C8 ", "| Current Percent:  | 100 "}},
             {199, {"| Native MAX LBA:   | 0x000000C8 ", "| Current Percent:  | 100 "}},
             {100, {"| Native MAX LBA:   | 0x000000C8 ", "| Current Percent:  | 50 "}},
             {201, {failed}},
             {1000000, {failed}}}) {
        program_.sata.SetCapacity(c.sectors);
        program_.sata.nativeMaxLba = 199;
        const RunResult run = Run({"-drive_index", "0"});
        EXPECT_EQ(run.status, 0);
        for (const std::string& row : c.rows) {
            EXPECT_NE(run.output.find(row), std::string::npos) << c.sectors << "\n" << run.output;
        }
        if (c.rows.size() == 1) {
            EXPECT_EQ(run.output.find("Current Percent"), std::string::npos) << c.sectors;
        }
    }
}

TEST_F(FrontEndRun, TheNativeMaximumFallsBackToThe28BitCommand)
{
    // A drive without 48-bit addressing refuses the EXT command; IDENTIFY DEVICE says why.
    program_.sata.SetIdentifyBit(83, 10, false);
    program_.sata.SetCapacity(0xABCDF0);
    const RunResult run = Run({"-drive_index", "0"});
    EXPECT_EQ(run.status, 0);
    EXPECT_NE(run.output.find("| Native MAX LBA:   | 0x00ABCDF0 "), std::string::npos)
        << run.output;
    EXPECT_NE(run.output.find("| Current Percent:  | 100 "), std::string::npos) << run.output;
    const std::vector<uint8_t> codes = program_.AtaCommandCodes();
    ASSERT_GE(codes.size(), 3u);
    EXPECT_EQ(codes[codes.size() - 3], 0x27);
    EXPECT_EQ(codes[codes.size() - 2], 0xEC);
    EXPECT_EQ(codes.back(), 0xF8);
}

TEST_F(FrontEndRun, AFailedNativeMaximumShowsTheFailureRowAndReadsTheFirstSector)
{
    program_.sata.AddFault(AbortEvery(0x27));
    program_.sata.AddFault(AbortEvery(0xF8));
    const RunResult run = Run({"-drive_index", "0"});
    EXPECT_EQ(run.status, 0);
    EXPECT_NE(run.output.find("| Native MAX LBA:   | Failed to read native max. |\n"
                              "| SMART:            | ON                         |\n"),
              std::string::npos)
        << run.output;
    EXPECT_EQ(run.output.find("Current Percent"), std::string::npos);

    // READ NATIVE MAX ADDRESS EXT, IDENTIFY DEVICE (the drive has 48-bit addressing, so
    // no 28-bit read follows), then (after the connection test) one sector of READ DMA at
    // LBA 0 into a buffer as large as that sector.
    const auto& commands = program_.sata.ataCommands;
    std::size_t native = commands.size();
    for (std::size_t i = 0; i < commands.size(); ++i) {
        if (commands[i].command == 0x27) native = i;
    }
    ASSERT_LT(native + 2, commands.size());
    EXPECT_EQ(commands[native + 1].command, 0xEC);
    for (std::size_t i = native; i < commands.size(); ++i) EXPECT_NE(commands[i].command, 0xF8);
    const auto& read = commands.back();
    EXPECT_EQ(read.command, 0xC8);
    EXPECT_EQ(read.lba, 0u);
    EXPECT_EQ(read.count, 1u);
    EXPECT_FALSE(read.transferFailed);
}

}  // namespace
