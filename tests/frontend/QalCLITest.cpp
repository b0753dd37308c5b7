#include "frontend/QalCLI.h"

#include "frontend/CommandRegistry.h"
#include "frontend/FrontEndHost.h"
#include "frontend/ProgramSetup.h"

#include "support/ConsoleCapture.h"
#include "support/FakeSystem.h"
#include "support/ScopedTimeZone.h"
#include "support/TempDirectory.h"

#include "common/Logger.h"

#include <gtest/gtest.h>

#include <climits>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

using FrontEndTest::FakeCommands;
using FrontEndTest::RunAlpha;
using FrontEndTest::RunHiddenPair;
using FrontEndTest::RunOmega;
using TestSupport::ConsoleCapture;
using TestSupport::TempDirectory;

namespace {

std::vector<std::string> Names(const CLIParser& parser)
{
    std::vector<std::string> names;
    for (const Parameter* parameter : parser.GetParameters()) {
        names.push_back(parameter->GetName());
    }
    return names;
}

const std::vector<std::string> kGlobalOptions{
    "-help", "-license", "-log", "-drive_list", "-drive_index", "-drive_serial",
    "-drive_path", "-force", "-volatile", "-controller"};

class FrontEnd : public ::testing::Test {
protected:
    FrontEnd() { SetUpProgramInfo(program_, "./corvane"); }
    void TearDown() override { Logger::SetCurrent(nullptr); }

    std::unique_ptr<QalCLI> Make()
    {
        return std::make_unique<QalCLI>(settings_, commands_, program_);
    }

    // Parses the words after the program path, then hands the named global option to
    // the front end; returns what was printed.
    std::string Handle(QalCLI& frontEnd, const std::vector<std::string>& words,
                       const std::string& option, int32_t& result)
    {
        std::vector<const char*> argv{"./corvane"};
        for (const std::string& word : words) argv.push_back(word.c_str());
        ConsoleCapture console;
        frontEnd.Parse(static_cast<int>(argv.size()), argv.data());
        SelectedDrives drives;
        result = frontEnd.HandleGlobalOption(*frontEnd.FindParameter(option), drives);
        return console.Text();
    }

    TestSupport::ScopedTimeZone utc_{"UTC"};
    TestSupport::FakeSystem host_;
    ScanOptions settings_ = MakeProgramScanOptions();
    ProgramInfo program_;
    CommandMap commands_ = FakeCommands();
};

TEST_F(FrontEnd, RegistersTheGlobalOptionsThenEachCommandInMapOrder)
{
    std::unique_ptr<QalCLI> frontEnd = Make();
    std::vector<std::string> expected = kGlobalOptions;
    for (const char* name : {"-alpha", "-enable_secret", "-disable_secret", "-omega"}) {
        expected.push_back(name);
    }
    EXPECT_EQ(Names(*frontEnd), expected);

    struct Expectation {
        const char* name;
        int32_t type;
        int32_t category;
    };
    for (const Expectation& e : std::vector<Expectation>{
             {"-help", ValueType::Optional, ParameterCategory::Global},
             {"-license", ValueType::Flag, ParameterCategory::Global},
             {"-log", ValueType::Optional, ParameterCategory::Global},
             {"-drive_list", ValueType::Optional, ParameterCategory::Global},
             {"-drive_index", ValueType::Numeric, ParameterCategory::DriveSelector},
             {"-drive_serial", ValueType::Single, ParameterCategory::DriveSelector},
             {"-drive_path", ValueType::Single, ParameterCategory::DriveSelector},
             {"-force", ValueType::Flag, ParameterCategory::Modifier},
             {"-volatile", ValueType::Flag, ParameterCategory::Modifier},
             {"-controller", ValueType::Flag, ParameterCategory::Modifier}}) {
        const Parameter* parameter = frontEnd->FindParameter(e.name);
        ASSERT_NE(parameter, nullptr) << e.name;
        EXPECT_EQ(parameter->GetValueType(), e.type) << e.name;
        EXPECT_EQ(parameter->GetCategory(), e.category) << e.name;
        EXPECT_EQ(parameter->GetProgramPath(), "./corvane") << e.name;
        EXPECT_EQ(frontEnd->FindRunFunction(parameter), nullptr) << e.name;
    }

    // Adopted options carry the program path and their command's run function.
    EXPECT_EQ(frontEnd->FindParameter("-alpha")->GetProgramPath(), "./corvane");
    EXPECT_EQ(frontEnd->FindRunFunction(frontEnd->FindParameter("-alpha")), &RunAlpha);
    EXPECT_EQ(frontEnd->FindRunFunction(frontEnd->FindParameter("-disable_secret")),
              &RunHiddenPair);
    EXPECT_EQ(frontEnd->FindRunFunction(frontEnd->FindParameter("-omega")), &RunOmega);
}

TEST_F(FrontEnd, TheProgramsOwnCommandsFollowTheGlobalOptionsInCommandOrder)
{
    commands_ = CommandMap();
    RegisterCommands(commands_);
    std::unique_ptr<QalCLI> frontEnd = Make();
    std::vector<std::string> expected = kGlobalOptions;
    for (const char* name :
         {"-self_test", "-endurance_analyzer", "-firmware_update", "-format", "-read_gpl",
          "-set_phy_config", "-enable_ncq_support", "-disable_ncq_support", "-set_phy_speed",
          "-physical_sector_size", "-pg_average", "-pg_burst", "-enable_ssc", "-disable_ssc",
          "-write_same", "-secure_erase", "-enable_dipm", "-disable_dipm", "-set_temp_threshold",
          "-enable_wc", "-disable_wc", "-max_address", "-standby_immediate", "-get_feature",
          "-identify", "-get_log", "-phy_counters", "-error_recovery_control",
          "-pli_test_time_interval", "-pg_mode", "-temp_logging_interval",
          "-wc_reordering_state", "-wc_state", "-read_phy_settings", "-em_status", "-hda_temp",
          "-smart"}) {
        expected.push_back(name);
    }
    EXPECT_EQ(Names(*frontEnd), expected);
    for (const Parameter* parameter : frontEnd->GetParameters()) {
        const bool command = parameter->GetCategory() == ParameterCategory::Command;
        EXPECT_EQ(frontEnd->FindRunFunction(parameter) != nullptr, command) << parameter->GetName();
        EXPECT_EQ(parameter->GetProgramPath(), "./corvane") << parameter->GetName();
    }
}

TEST_F(FrontEnd, ScanSettingsAndTheUnregisteredListShapeTheOptions)
{
    settings_.partitionScan = true;
    settings_.nvmeAdapters = false;
    program_.unregisteredOptions = {"-volatile", "-Force"};
    commands_ = CommandMap();
    std::unique_ptr<QalCLI> frontEnd = Make();
    // "-Force" is not "-force": the list is compared by exact text.
    EXPECT_EQ(Names(*frontEnd),
              (std::vector<std::string>{"-help", "-license", "-log", "-drive_list", "-drive_index",
                                        "-drive_letter", "-drive_serial", "-drive_path",
                                        "-force"}));
    EXPECT_EQ(frontEnd->FindParameter("-drive_letter")->GetValueType(), ValueType::Single);
}

TEST_F(FrontEnd, BannerShowsNameVersionRightsAndTheDistributionNotice)
{
    const std::string rule(76, '=');
    struct Case {
        int32_t kind;
        std::string notice;  // empty: no notice line at all
    };
    program_.recipient = "Example Labs";
    for (const Case& c : std::vector<Case>{
             {2, "Free for use with Quorv drives. See -license for the terms.\n"},
             {1, "Confidential. Provided to Example Labs only; do not redistribute.\n"},
             {0, "Internal build. Not for distribution.\n"},
             {3, ""},
             {-1, ""}}) {
        program_.distributionKind = c.kind;
        std::unique_ptr<QalCLI> frontEnd = Make();
        ConsoleCapture console;
        frontEnd->PrintBanner();
        EXPECT_EQ(console.Text(), rule + "\nQuorv(R) Corvane\n2.1.0\n"
                                         "Copyright (C) Quorv. All rights reserved.\n" +
                                      c.notice + rule + "\n")
            << "kind " << c.kind;
    }
}

const std::string kHelpOverview =
    "\n"
    "./corvane Description                                                 \n"
    "----------------------------------------------------------------------\n"
    "Quorv Corvane is a tool to configure and interact with Quorv SSDs.    \n\n";

TEST_F(FrontEnd, HelpWithoutKeywordShowsEveryVisibleOptionInListOrder)
{
    std::unique_ptr<QalCLI> frontEnd = Make();
    int32_t result = -1;
    const std::string text = Handle(*frontEnd, {"-help"}, "-help", result);
    EXPECT_EQ(result, 0);

    std::string options;
    for (const std::string& name : kGlobalOptions) {
        options += frontEnd->FindParameter(name)->GetHelpText();
    }
    options += frontEnd->FindParameter("-alpha")->GetHelpText();
    options += frontEnd->FindParameter("-omega")->GetHelpText();
    EXPECT_EQ(text, kHelpOverview + options + "\n");
    // The hidden pair really has nothing to show.
    EXPECT_EQ(frontEnd->FindParameter("-enable_secret")->GetHelpText(), "");
}

TEST_F(FrontEnd, HelpKeywordMatchesNamesAndDescriptionLinesIgnoringCase)
{
    std::unique_ptr<QalCLI> frontEnd = Make();
    struct Case {
        const char* keyword;
        std::vector<std::string> matches;
    };
    // "-drive_index" by name; "-alpha" by its description. Examples ("-force" and
    // "-volatile" show "-drive_index 1 ...") and argument lines are not searched.
    for (const Case& c : std::vector<Case>{
             {"DRIVE_INDEX", {"-drive_index", "-alpha"}},
             {"omega", {"-omega"}},
             {"bypass all", {"-force"}},
             {"[file]", {}},
             {"zzz", {}}}) {
        int32_t result = -1;
        const std::string text = Handle(*frontEnd, {"-help", c.keyword}, "-help", result);
        EXPECT_EQ(result, 0);
        std::string expected;
        for (const std::string& name : c.matches) {
            expected += frontEnd->FindParameter(name)->GetHelpText();
        }
        if (expected.empty()) expected = std::string("No matches found for: ") + c.keyword;
        EXPECT_EQ(text, kHelpOverview + expected + "\n") << c.keyword;
    }
}

std::vector<std::string> FramedLines(const std::string& text)
{
    std::vector<std::string> lines;
    std::string::size_type start = 0;
    for (std::string::size_type end; (end = text.find('\n', start)) != std::string::npos;
         start = end + 1) {
        lines.push_back(text.substr(start, end - start));
    }
    return lines;
}

TEST_F(FrontEnd, LicenceIsAFramedTableOfTheNoticesAndTheAgreement)
{
    std::unique_ptr<QalCLI> frontEnd = Make();
    int32_t result = -1;
    const std::string text = Handle(*frontEnd, {"-license"}, "-license", result);
    EXPECT_EQ(result, 0);

    const std::vector<std::string> lines = FramedLines(text);
    const std::string rule(79, '-');
    auto row = [](const std::string& cell) {
        return "| " + cell + std::string(75 - cell.size(), ' ') + " |";
    };
    // Frame, four notice lines and a blank, 46 agreement lines, the empty piece after the
    // agreement's last line break, frame, then the blank line of the two line breaks.
    ASSERT_EQ(lines.size(), 1u + 5u + 46u + 1u + 1u + 1u);
    EXPECT_EQ(lines[0], rule);
    EXPECT_EQ(lines[1], row("Quorv(R) Corvane 2.1.0"));
    EXPECT_EQ(lines[2], row("Copyright (C) Quorv. All rights reserved."));
    EXPECT_EQ(lines[3], row("Use of this software is subject to the licence agreement below."));
    EXPECT_EQ(lines[4], row("Quorv and Corvane are trademarks of Quorv."));
    EXPECT_EQ(lines[5], row(""));
    EXPECT_EQ(lines[6], row("CORVANE LICENCE AGREEMENT"));
    EXPECT_EQ(lines[51], row("Questions about this agreement: https://www.quorv.com/support"));
    EXPECT_EQ(lines[52], row(""));
    EXPECT_EQ(lines[53], rule);
    EXPECT_EQ(lines[54], "");
}

TEST_F(FrontEnd, AnotherLicenceKindShowsTheUndefinedText)
{
    program_.licenceTextKind = 0;
    std::unique_ptr<QalCLI> frontEnd = Make();
    int32_t result = -1;
    const std::string text = Handle(*frontEnd, {"-license"}, "-license", result);
    EXPECT_EQ(result, 0);
    EXPECT_NE(text.find("| UNDEFINED LICENSE!!!"), std::string::npos);
    EXPECT_EQ(text.find("CORVANE LICENCE AGREEMENT"), std::string::npos);
}

class FrontEndLog : public FrontEnd {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir_.Made());
        host_.SetNow(TestSupport::UtcTime(2015, 1, 5, 7, 8, 9));
        previous_ = std::filesystem::current_path();
        std::filesystem::current_path(dir_.Path());
    }
    void TearDown() override
    {
        FrontEnd::TearDown();
        std::filesystem::current_path(previous_);
    }

    TempDirectory dir_;
    std::filesystem::path previous_;
};

TEST_F(FrontEndLog, ANamedLogIsAppendedToAndClosedWithTheFrontEnd)
{
    TempDirectory::Put(dir_ / "mine.txt", "earlier\n");
    {
        std::unique_ptr<QalCLI> frontEnd = Make();
        int32_t result = -1;
        Handle(*frontEnd, {"-log", "mine.txt"}, "-log", result);
        EXPECT_EQ(result, 1);
        QalCLI::Log("Drive Scanning", "Device 0");
    }
    // Logging stops with the front end.
    QalCLI::Log("Drive Scanning", "after");
    EXPECT_EQ(TempDirectory::Contents(dir_ / "mine.txt"),
              "earlier\n[01/05/2015 07:08:09:00] Drive Scanning - Device 0\n");
    EXPECT_FALSE(std::filesystem::exists(dir_ / "LOG_01-05-2015_07-08-09-00.txt"));
}

TEST_F(FrontEnd, StatusLineShowsTheCodesTextWrappedAndReturnsTheCode)
{
    std::unique_ptr<QalCLI> frontEnd = Make();
    struct Case {
        int32_t code;
        std::string line;
    };
    const std::string pad77 = std::string(77, ' ');
    auto padded = [&](const std::string& text) { return text + pad77.substr(text.size()); };
    for (const Case& c : std::vector<Case>{
             {0, padded("Completed successfully.") + "\n"},
             {73, padded("Error: Invalid arguments provided.") + "\n"},
             {16386, padded("Unknown error: 16386") + "\n"},
             {-22, padded("Unknown error: -22") + "\n"},
             {3, "The tool cannot communicate with the selected Quorv SSD. Consider changing to\n" +
                     padded("another storage driver compatible with your system and try the tool "
                            "again.") +
                     "\n"}}) {
        ConsoleCapture console;
        EXPECT_EQ(frontEnd->Finish(c.code), c.code);
        EXPECT_EQ(console.Text(), c.line) << c.code;
    }
}

TEST_F(FrontEnd, WithoutAStatusTextFunctionTheLineShowsTheSignedCode)
{
    program_.statusText = nullptr;
    std::unique_ptr<QalCLI> frontEnd = Make();
    EXPECT_EQ(frontEnd->GetStatusText(-5), "Status: -5");
    EXPECT_EQ(frontEnd->GetStatusText(18), "Status: 18");
}

TEST(ExitStatus, CodesThatFitAreTheirOwnStatusAndAllOthersAre254)
{
    struct Case {
        int32_t code;
        int status;
    };
    // 256 and 512 would reach the shell as 0 if only the low eight bits were kept; 0x4002
    // (a raw NVMe status) as 2, "canceled".
    for (const Case& c : std::vector<Case>{{0, 0},
                                           {1, 1},
                                           {73, 73},
                                           {254, 254},
                                           {255, 255},
                                           {256, 254},
                                           {512, 254},
                                           {0x4002, 254},
                                           {-1, 254},
                                           {-22, 254},
                                           {INT32_MIN, 254},
                                           {INT32_MAX, 254}}) {
        EXPECT_EQ(ToExitStatus(c.code), c.status) << c.code;
    }
}

}  // namespace
