// The SCT PHY options and SCT Write Same as a user runs them: the whole program over the
// simulated host, the SATA drive (a catalogue drive of the family under test) answering
// SCT through the real pass-through path. The tests look at the command sectors the drive
// received, the sectors it wrote and the console.

#include "frontend/FrontEndHost.h"

#include "catalogue/ProductNames.h"
#include "commands/DriveCommands.h"
#include "devicemanagement/Drive.h"
#include "devicemanagement/PropertyDescriptors.h"
#include "frontend/CLIParser.h"
#include "frontend/CommandRegistry.h"
#include "readers/CatalogueDrives.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <sstream>
#include <string>
#include <vector>

using FrontEndTest::ProgramHost;
using FrontEndTest::RunResult;
using FrontEndTest::StatusLine;
using TestSupport::Bytes;

namespace {

// A 512-byte sector that begins with these bytes.
Bytes Sector(std::vector<uint8_t> head)
{
    head.resize(512, 0);
    return head;
}

class SctCommandRun : public ::testing::Test {
protected:
    SctCommandRun()
    {
        program_.commands = CommandMap();
        RegisterCommands(program_.commands);
        FreshDrive();
    }

    // A drive of the first vendor-SCT family with 1000 sectors, nothing of an earlier run
    // left on it; its release counts its SCT saves, so the check asks the drive.
    void FreshDrive()
    {
        program_.sata = TestSupport::SimulatedSataDrive();
        UseFamily(ProductFamilyA);
        program_.sata.SetFirmware("XCV10300");
        program_.sata.SetCapacity(1000);
    }

    void UseFamily(const char* family)
    {
        const ReaderTest::CatalogueDrive drive = ReaderTest::CatalogueModel(family, nullptr);
        ASSERT_FALSE(drive.model.empty()) << family;
        program_.sata.SetModel(drive.model);
    }

    // A run on the SATA drive with this standard input; `output` keeps what follows the
    // drive screen.
    RunResult Run(std::vector<std::string> words, const std::string& input = "")
    {
        std::istringstream in(input);
        ScopedConsoleInput guard(in);
        words.insert(words.begin(), {"-drive_index", "0"});
        program_.sata.sctCommands.clear();
        RunResult run = program_.Run(words);
        const std::size_t at = run.output.find("\n\n\n", run.output.find("Drive Information"));
        EXPECT_NE(at, std::string::npos);
        const std::size_t end = run.output.find_first_not_of('\n', at);
        if (end != std::string::npos) run.output = run.output.substr(end);
        return run;
    }

    // The action and function code of every SCT request the drive received.
    std::vector<std::pair<uint16_t, uint16_t>> Requests() const
    {
        std::vector<std::pair<uint16_t, uint16_t>> codes;
        for (const auto& command : program_.sata.sctCommands) codes.emplace_back(command.action(), command.function());
        return codes;
    }

    ProgramHost program_;
};

using Codes = std::vector<std::pair<uint16_t, uint16_t>>;

// ------------------------------------------------------------------------------ PHY commands

TEST_F(SctCommandRun, PhySpeedSendsItsCodeThenComInit)
{
    const RunResult run = Run({"-set_phy_speed", "6.0"});
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(Requests(), (Codes{{0xC004, 2}, {0xC100, 0}}));
    EXPECT_EQ(run.output, "Successfully set drive's PHY Speed to 6.0\nPlease power cycle the drive.\n" +
                              StatusLine("Completed successfully."));
}

TEST_F(SctCommandRun, PhySpeedTakesOnlyItsFiveTexts)
{
    for (const std::vector<std::string>& values :
         {std::vector<std::string>{"3.00"}, {"1.5", "3"}, {}, {"1,5"}, {""}}) {
        std::vector<std::string> words{"-set_phy_speed"};
        words.insert(words.end(), values.begin(), values.end());
        const RunResult run = Run(words);
        EXPECT_EQ(run.status, 157) << words.size();
        EXPECT_TRUE(Requests().empty());
    }
    for (const auto& [text, code] : std::vector<std::pair<std::string, uint16_t>>{
             {"1.5", 0}, {"3", 1}, {"3.0", 1}, {"6", 2}}) {
        EXPECT_EQ(Run({"-set_phy_speed", text}).status, 0) << text;
        ASSERT_FALSE(Requests().empty()) << text;
        EXPECT_EQ(Requests().front(), std::make_pair(uint16_t{0xC004}, code)) << text;
    }
}

TEST_F(SctCommandRun, FailedPhySpeedChangeSaysSoAndSendsNoComInit)
{
    program_.sata.vendorSctActions.erase(0xC004);
    const RunResult run = Run({"-set_phy_speed", "3"});
    EXPECT_EQ(run.status, 116);
    EXPECT_EQ(Requests(), (Codes{{0xC004, 1}}));
    EXPECT_TRUE(run.output.starts_with("Failed to set drive's PHY speed to 3\n")) << run.output;
}

TEST_F(SctCommandRun, RefusedComInitLeavesTheChangeDone)
{
    program_.sata.vendorSctActions.erase(0xC100);
    const RunResult run = Run({"-set_phy_speed", "1.5"});
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(Requests(), (Codes{{0xC004, 0}, {0xC100, 0}}));
}

TEST_F(SctCommandRun, PhyConfigCustomValuesFillTheSector)
{
    const RunResult run = Run({"-set_phy_config", "6", "FF", "7", "0", "0", "10", "3"});
    EXPECT_EQ(run.status, 0) << run.output;
    ASSERT_EQ(Requests(), (Codes{{0xC002, 6}, {0xC100, 0}}));
    EXPECT_EQ(program_.sata.sctCommands[0].keyPage,
              Sector({0x02, 0xC0, 0x06, 0x00, 0xFF, 0, 0x07, 0, 0, 0, 0, 0, 0x10, 0, 0x03, 0}));
    EXPECT_TRUE(run.output.starts_with("Successfully set drive's PHY Config to 6\n")) << run.output;
}

TEST_F(SctCommandRun, PhyConfigRefusesBadValuesBeforeSending)
{
    struct Case {
        std::vector<std::string> values;
        int32_t status;
        std::string output;
    };
    const std::vector<Case> cases{
        {{}, 183, ""},
        {{"3"}, 183, ""},
        {{"65536"}, 183, ""},
        {{""}, 183, ""},       // no number is not configuration 0
        {{"x"}, 183, ""},
        {{"6", "100", "0", "0", "0", "0", "0"}, 197, ""},  // even positions at most FFh
        {{"6", "0", "8", "0", "0", "0", "0"}, 197, ""},    // odd positions at most 7
        {{"6", "G", "0", "0", "0", "0", "0"}, 197, "Invalid parameter value given: G\n"},
        {{"6", "", "0", "0", "0", "0", "0"}, 197, "Invalid parameter value given: \n"},
        {{"6", "1", "2", "3"}, 197, ""},                   // the object refuses the count
        {{"6", "1", "2", "3", "4", "5", "6", "7"}, 197, ""},
    };
    for (const Case& c : cases) {
        std::vector<std::string> words{"-set_phy_config"};
        words.insert(words.end(), c.values.begin(), c.values.end());
        const RunResult run = Run(words);
        EXPECT_EQ(run.status, c.status) << ::testing::PrintToString(c.values);
        EXPECT_TRUE(Requests().empty());
        EXPECT_TRUE(run.output.starts_with(c.output)) << run.output;
    }
}

TEST_F(SctCommandRun, PhyConfigIgnoresValuesAfterABuiltInProfile)
{
    EXPECT_EQ(Run({"-set_phy_config", "1", "A", "B"}).status, 0);
    ASSERT_FALSE(program_.sata.sctCommands.empty());
    EXPECT_EQ(program_.sata.sctCommands.front().keyPage, Sector({0x02, 0xC0, 0x01, 0x00}));
}

TEST_F(SctCommandRun, NoSavesLeftCancelsThePhyChange)
{
    program_.sata.sctSavesRemaining = 0;
    const RunResult run = Run({"-set_phy_config", "0"});
    EXPECT_EQ(run.status, 81);
    EXPECT_TRUE(Requests().empty());
    EXPECT_TRUE(run.output.starts_with(
        "Warning: The number of SCT saves remaining has reached 0. Settings will NOT persist over "
        "power-cycle!\nCanceling SCT command since there are no SCT saves remaining and it "
        "requires a power-cycle.\n"))
        << run.output;
}

TEST_F(SctCommandRun, SscByFamily)
{
    // The two vendor-SCT families: the saves check, C003h, then COMINIT.
    RunResult run = Run({"-disable_ssc"});
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(Requests(), (Codes{{0xC003, 0}, {0xC100, 0}}));
    EXPECT_TRUE(run.output.starts_with("Disable SSC succeeded.\nPower cycle the drive for changes to take effect.\n"));

    // ProductFamilyS from FirmwarePrefixS on: its own action, no saves check, no COMINIT.
    UseFamily(ProductFamilyS);
    program_.sata.sctSavesRemaining = 0;
    program_.sata.SetFirmware(std::string(FirmwarePrefixS) + "10");
    run = Run({"-enable_ssc"});
    EXPECT_EQ(run.status, 0) << run.output;
    EXPECT_EQ(Requests(), (Codes{{0xC60E, 1}}));

    // Older ProductFamilyS releases, and other families, are refused without a request.
    program_.sata.SetFirmware("5B9");
    EXPECT_EQ(Run({"-enable_ssc"}).status, 118);
    program_.sata.SetFirmware("5");
    EXPECT_EQ(Run({"-enable_ssc"}).status, 118);
    UseFamily(ProductFamilyC);
    run = Run({"-enable_ssc"});
    EXPECT_EQ(run.status, 118);
    EXPECT_TRUE(Requests().empty());
    EXPECT_EQ(run.output, StatusLine("Error: This feature does not support this drive."));
}

TEST_F(SctCommandRun, PhyCommandsNeedASelectedDrive)
{
    for (const char* option : {"-set_phy_speed", "-set_phy_config", "-enable_ssc", "-write_same"}) {
        const RunResult run = program_.Run({option, "1"});
        EXPECT_EQ(run.status, 73) << option;
        EXPECT_TRUE(program_.sata.sctCommands.empty()) << option;
    }
}

// ----------------------------------------------------------------------------- Write Same

class WriteSameRun : public SctCommandRun {
protected:
    // What the drive holds at an LBA: the first four bytes of the sector, 0 when unwritten.
    uint32_t Word(uint64_t lba) const
    {
        const Bytes sector = program_.sata.ReadImage(lba, 1);
        return static_cast<uint32_t>(TestSupport::GetLe(sector, 0, 4));
    }
    // The LBAs the drive wrote, in order.
    std::vector<uint64_t> Written() const
    {
        std::vector<uint64_t> lbas;
        for (const auto& [lba, sector] : program_.sata.image) lbas.push_back(lba);
        return lbas;
    }
    static std::vector<uint64_t> Range(uint64_t first, uint64_t count)
    {
        std::vector<uint64_t> lbas;
        for (uint64_t i = 0; i < count; ++i) lbas.push_back(first + i);
        return lbas;
    }
};

TEST_F(WriteSameRun, ConfirmedRequestFillsTheRange)
{
    const RunResult run = Run({"-write_same", "5", "5", "0x0000ABAB"}, "y\n");
    EXPECT_EQ(run.status, 0) << run.output;
    ASSERT_EQ(program_.sata.sctCommands.size(), 1u);
    EXPECT_EQ(program_.sata.sctCommands[0].keyPage,
              Sector({2, 0, 1, 0, 5, 0, 0, 0, 0, 0, 0, 0, 5, 0, 0, 0, 0, 0, 0, 0, 0xAB, 0xAB, 0, 0}));
    EXPECT_EQ(Written(), Range(5, 5));
    EXPECT_EQ(Word(5), 0x0000ABABu);
    // Done at the first status read: no progress text, only the line end.
    EXPECT_NE(run.output.find("Proceed with the command? (Y|N): \n" + StatusLine("Completed successfully.")),
              std::string::npos)
        << run.output;
}

TEST_F(WriteSameRun, ProgressLineAndPolls)
{
    program_.sata.writeSameSectorsPerPoll = 1;
    const RunResult run = Run({"-write_same", "0", "6", "1234", "-force"});
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(Word(0), 0x1234u);
    const std::string clear = "\r" + std::string(38, ' ') + "\r";
    const std::string text = "Writing pattern to the drive ";
    EXPECT_NE(run.output.find(clear + text + ". . . . " + clear + text + ". \n"), std::string::npos)
        << run.output;
    EXPECT_EQ(program_.host.sleeps.size(), 5u);
}

// A drive that stops at LBA 13 of 10-17 and reports it, with its request completed
// (0000h) or, after leaving the running state, still under way (FFFFh): the rest of the
// range goes again from there.
TEST_F(WriteSameRun, StoppedRequestResumesInsideTheRange)
{
    for (const bool stillRunning : {false, true}) {
        SCOPED_TRACE(stillRunning ? "FFFFh" : "0000h");
        FreshDrive();
        program_.sata.writeSameSectorsPerPoll = 2;
        program_.sata.writeSameStopAt = 13;
        if (stillRunning) {
            program_.sata.editSctStatus = [](Bytes& page) {
                if (page[10] != 0x05 && TestSupport::GetLe(page, 40, 8) == 13) TestSupport::PutLe(page, 14, 2, 0xFFFF);
            };
        }
        const RunResult run = Run({"-write_same", "10", "8", "77", "-force"});
        EXPECT_EQ(run.status, 0) << run.output;
        ASSERT_EQ(program_.sata.writeSameJobs.size(), 2u);
        EXPECT_EQ(program_.sata.writeSameJobs[1].lba, 13u);
        EXPECT_EQ(program_.sata.writeSameJobs[1].count, 5u);
        EXPECT_EQ(Written(), Range(10, 8));
    }
}

TEST_F(WriteSameRun, DriveErrorFails)
{
    program_.sata.writeSameSectorsPerPoll = 1;
    program_.sata.writeSameError = 0x0009;
    const RunResult run = Run({"-write_same", "0", "4", "1", "-force"});
    EXPECT_EQ(run.status, 167);
    EXPECT_EQ(program_.sata.writeSameJobs.size(), 1u);
    // The drive ended the request itself.
    EXPECT_EQ(run.output.find("may still be writing"), std::string::npos) << run.output;
}

TEST_F(WriteSameRun, StalledRequestEndsAfterTheBound)
{
    program_.sata.writeSameStalls = true;
    const RunResult run = Run({"-write_same", "0", "4", "1", "-force"});
    EXPECT_EQ(run.status, 167);
    EXPECT_EQ(program_.host.sleeps.size(), static_cast<std::size_t>(120));
}

// A drive whose status still says FFFFh ("still running") while nothing tells where to go
// on from: the range is not done. The drive is asked again until the stall bound gives up,
// and the user learns that the request may still be running in the drive.
TEST_F(WriteSameRun, StillRunningWithoutAUsableLbaIsNeverCompletion)
{
    const std::string mayStillWrite =
        "The drive may still be writing the pattern to the range; no abort was sent.\n";
    struct Case {
        const char* title;
        uint8_t deviceState;
        uint64_t lba;
    };
    // The request covers LBAs 10 to 13.
    const Case cases[] = {
        {"stopped, LBA all ones", 0x00, ~uint64_t{0}},
        {"stopped, LBA at the end of the range", 0x00, 14},
        {"stopped, LBA where the pass began", 0x00, 10},
        {"stopped, LBA before the range", 0x00, 3},
        {"running, LBA all ones", 0x05, ~uint64_t{0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.title);
        FreshDrive();
        program_.host.sleeps.clear();
        program_.sata.writeSameStalls = true;
        program_.sata.editSctStatus = [c](Bytes& page) {
            page[10] = c.deviceState;
            TestSupport::PutLe(page, 14, 2, 0xFFFF);
            TestSupport::PutLe(page, 40, 8, c.lba);
        };
        const RunResult run = Run({"-write_same", "10", "4", "1", "-force"});
        EXPECT_EQ(run.status, 167);
        EXPECT_EQ(run.output.find("Completed successfully."), std::string::npos) << run.output;
        EXPECT_NE(run.output.find("\n" + mayStillWrite), std::string::npos) << run.output;
        EXPECT_TRUE(Written().empty());
        // One request, polled until the bound: the drive never said where to go on from.
        EXPECT_EQ(program_.sata.writeSameJobs.size(), 1u);
        EXPECT_EQ(program_.host.sleeps.size(), static_cast<std::size_t>(120));
    }
}

TEST_F(WriteSameRun, UnreadableStatusIsAFailureNotCompletion)
{
    TestSupport::Fault fault;
    fault.matches = TestSupport::OnAtaCommand(0xB0, 0xD5);
    fault.ataError = 0x04;
    program_.sata.AddFault(fault);
    const RunResult run = Run({"-write_same", "0", "4", "1", "-force"});
    EXPECT_EQ(run.status, 167);
    // The drive took the request and nothing has said it ended.
    EXPECT_NE(run.output.find("The drive may still be writing the pattern"), std::string::npos) << run.output;
}

TEST_F(WriteSameRun, RefusedWriteLogFails)
{
    program_.sata.SetIdentifyBit(206, 2, false);  // no Write Same
    const RunResult run = Run({"-write_same", "0", "4", "1", "-force"});
    EXPECT_EQ(run.status, 167);
    EXPECT_TRUE(Written().empty());
    // Nothing was taken, so nothing can still be running.
    EXPECT_EQ(run.output.find("may still be writing"), std::string::npos) << run.output;
}

TEST_F(WriteSameRun, ValuesAreCheckedBeforeAnythingIsBuilt)
{
    // The drive holds 1000 sectors.
    struct Case {
        std::vector<std::string> values;
        int32_t status;
    };
    const std::vector<Case> cases{
        {{"0", "5"}, 166},
        {{"0", "5", "1", "2"}, 166},
        {{"abc", "5", "1"}, 170},
        {{"abc", "5", "zz"}, 173},
        {{"", "5", "1"}, 170},
        {{".", "5", "1"}, 170},
        {{"1.5", "5", "1"}, 170},
        {{"1e3", "5", "1"}, 170},
        {{"0", "", "1"}, 170},
        {{"18446744073709551616", "1", "1"}, 170},
        {{"1000", "1", "1"}, 171},
        {{"990", "11", "1"}, 172},
        {{"999", "0", "1"}, 172},                       // nothing left to fill
        {{"1", "18446744073709551615", "1"}, 172},      // would wrap past the check
        {{"0", "5", ""}, 173},
        {{"0", "5", "0x"}, 173},
        {{"0", "5", "1.5"}, 173},
    };
    for (const Case& c : cases) {
        std::vector<std::string> words{"-write_same"};
        words.insert(words.end(), c.values.begin(), c.values.end());
        words.push_back("-force");
        const RunResult run = Run(words);
        EXPECT_EQ(run.status, c.status) << ::testing::PrintToString(c.values);
        EXPECT_TRUE(program_.sata.sctCommands.empty());
    }
}

TEST_F(WriteSameRun, EdgesOfTheRangeAndCountZero)
{
    EXPECT_EQ(Run({"-write_same", "999", "1", "1", "-force"}).status, 0);
    EXPECT_EQ(Run({"-write_same", "990", "10", "1", "-force"}).status, 0);
    EXPECT_EQ(Run({"-write_same", "10", "0", "1", "-force"}).status, 0);
    ASSERT_EQ(program_.sata.writeSameJobs.size(), 3u);
    EXPECT_EQ(program_.sata.writeSameJobs.back().count, 989u);
    // A long hexadecimal pattern keeps its low 32 bits.
    EXPECT_EQ(Run({"-write_same", "0", "1", "0x123456789A", "-force"}).status, 0);
    ASSERT_EQ(program_.sata.writeSameJobs.size(), 4u);
    EXPECT_EQ(program_.sata.writeSameJobs.back().pattern, 0x3456789Au);
}

TEST_F(WriteSameRun, AnythingButYesSendsNothing)
{
    for (const char* answer : {"n\n", "\n", "", "N\n", "no\n"}) {
        const RunResult run = Run({"-write_same", "0", "4", "1"}, answer);
        EXPECT_EQ(run.status, 81) << answer;
        EXPECT_TRUE(program_.sata.sctCommands.empty()) << answer;
    }
    EXPECT_TRUE(Written().empty());
    EXPECT_EQ(Run({"-write_same", "0", "4", "1"}, "Y\n").status, 0);
}

// Only the RAID library's scan makes a drive a RAID member; this run function gets the
// drives with that mark already on them and is otherwise the command's own.
int32_t RunWriteSameOnRaidMember(QalCLI& frontEnd, const SelectedDrives& drives)
{
    for (DeviceManagement::Drive* drive : drives) {
        drive->SetProperty(DeviceManagement::Properties::RAIDMember, true);
    }
    return RunWriteSame(frontEnd, drives);
}

TEST_F(WriteSameRun, ARaidMemberIsWarnedAsOneAndWrittenOnlyAfterYes)
{
    program_.commands.Set(CommandSlot::WriteSame, DescribeWriteSame, RunWriteSameOnRaidMember);
    // The prompt as PromptYesNo wraps it: lines of at most 70 columns, padded to 70.
    auto line = [](const std::string& text) { return text + std::string(70 - text.size(), ' ') + "\n"; };
    const std::string prompt = line("WARNING! You have selected to issue SCT Write Same command to the") +
                               line("selected drive!") +
                               line("WARNING! Tool has detected that the drive is a RAID member!") +
                               "Proceed with the command? (Y|N): ";

    const RunResult no = Run({"-write_same", "0", "4", "1"}, "n\n");
    EXPECT_EQ(no.status, 81);
    EXPECT_EQ(no.output, prompt + StatusLine("Canceled."));
    EXPECT_TRUE(program_.sata.sctCommands.empty());
    EXPECT_TRUE(Written().empty());

    // A confirmed member is written; the status is the write's, not 255.
    const RunResult yes = Run({"-write_same", "0", "4", "1"}, "y\n");
    EXPECT_EQ(yes.status, 0) << yes.output;
    EXPECT_EQ(yes.output.substr(0, prompt.size()), prompt);
    EXPECT_EQ(Written(), Range(0, 4));
}

TEST_F(WriteSameRun, OtherFamiliesAreRefusedWithoutAPrompt)
{
    UseFamily(ProductFamilyC);
    const RunResult run = Run({"-write_same", "0", "4", "1"}, "y\n");
    EXPECT_EQ(run.status, 118);
    EXPECT_EQ(run.output.find("Proceed"), std::string::npos);
    EXPECT_TRUE(program_.sata.sctCommands.empty());
}

TEST_F(WriteSameRun, NoCapacityMeansNoRangeAndNoWrite)
{
    program_.sata.SetCapacity(0);
    const RunResult run = Run({"-write_same", "0", "1", "1", "-force"});
    EXPECT_EQ(run.status, 171);
    EXPECT_TRUE(program_.sata.sctCommands.empty());
}

}  // namespace
