#include "frontend/CommandRegistry.h"

#include "commands/DriveCommands.h"
#include "frontend/CLIParser.h"
#include "frontend/ProgramSetup.h"
#include "frontend/QalCLI.h"
#include "readers/ReaderCommands.h"

#include "support/ConsoleCapture.h"
#include "support/FakeSystem.h"

#include "common/Logger.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <set>
#include <string>
#include <utility>
#include <vector>

using TestSupport::ConsoleCapture;

namespace {

// What a describe function returns, with its parameters owned for the test's lifetime:
// the describing parser only lists them, as the front end adopts them in a real run.
struct Described {
    explicit Described(DescribeFunction describe)
    {
        std::unique_ptr<CLIParser> parser = describe();
        for (Parameter* parameter : parser->GetParameters()) {
            parameter->SetProgramPath("corvane");
            owned.emplace_back(parameter);
        }
    }
    const Parameter& operator[](std::size_t index) const { return *owned.at(index); }
    std::vector<std::unique_ptr<Parameter>> owned;
};

// The command options in command order: the order of the help and the priority when
// several are given.
const std::vector<std::string> kCommandOptions{
    "-self_test", "-endurance_analyzer", "-firmware_update", "-format", "-read_gpl",
    "-set_phy_config", "-enable_ncq_support", "-disable_ncq_support", "-set_phy_speed",
    "-physical_sector_size", "-pg_average", "-pg_burst", "-enable_ssc", "-disable_ssc",
    "-write_same", "-secure_erase", "-enable_dipm", "-disable_dipm", "-set_temp_threshold",
    "-enable_wc", "-disable_wc", "-max_address", "-standby_immediate", "-get_feature",
    "-identify", "-get_log", "-phy_counters", "-error_recovery_control",
    "-pli_test_time_interval", "-pg_mode", "-temp_logging_interval", "-wc_reordering_state",
    "-wc_state", "-read_phy_settings", "-em_status", "-hda_temp", "-smart"};

std::vector<std::string> CommandOptionNames(const CommandMap& commands)
{
    std::vector<std::string> names;
    for (const CommandEntry& entry : commands.GetEntries()) {
        Described described(entry.describe);
        for (const auto& parameter : described.owned) {
            names.push_back(parameter->GetName());
        }
    }
    return names;
}

TEST(CommandRegistry, ThirtyThreeEntriesGiveThirtySevenOptionsInCommandOrder)
{
    CommandMap commands;
    RegisterCommands(commands);
    ASSERT_EQ(commands.Size(), 33u);

    int32_t expectedSlot = 1;
    std::set<DescribeFunction> describes;
    std::set<RunFunction> runs;
    for (const CommandEntry& entry : commands.GetEntries()) {
        EXPECT_EQ(static_cast<int32_t>(entry.slot), expectedSlot++);
        ASSERT_NE(entry.describe, nullptr);
        ASSERT_NE(entry.run, nullptr);
        EXPECT_EQ(commands.Find(entry.describe), entry.run);
        describes.insert(entry.describe);
        runs.insert(entry.run);
    }
    // No command was registered twice or handed another command's run function.
    EXPECT_EQ(describes.size(), 33u);
    EXPECT_EQ(runs.size(), 33u);

    const std::vector<std::string> names = CommandOptionNames(commands);
    EXPECT_EQ(names, kCommandOptions);
    EXPECT_EQ(std::set<std::string>(names.begin(), names.end()).size(), 37u);
}

TEST(CommandRegistry, RoutinesRunInAnyOrderGiveTheSameMap)
{
    using Routine = void (*)(CommandMap&);
    std::vector<Routine> routines{
        RegisterSelfTest, RegisterEnduranceAnalyzer, RegisterFirmwareUpdate, RegisterFormat,
        RegisterReadGPL, RegisterSetPhyConfig, RegisterNCQSupport, RegisterSetPhySpeed,
        RegisterPhysicalSectorSize, RegisterPowerGovernorAverage, RegisterPowerGovernorBurst,
        RegisterSSC, RegisterWriteSame, RegisterSecureErase, RegisterDIPM,
        RegisterSetTempThreshold, RegisterWriteCache, RegisterMaxAddress,
        RegisterStandbyImmediate, RegisterGetFeature, RegisterIdentify, RegisterGetLog,
        RegisterPhyCounters, RegisterErrorRecoveryControl, RegisterPLITestTimeInterval,
        RegisterPowerGovernorMode, RegisterTempLoggingInterval,
        RegisterWriteCacheReorderingState, RegisterWriteCacheState, RegisterReadPhySettings,
        RegisterEMStatus, RegisterHDATemperature, RegisterSmart};
    std::reverse(routines.begin(), routines.end());
    std::rotate(routines.begin(), routines.begin() + 11, routines.end());

    CommandMap shuffled;
    for (Routine routine : routines) {
        routine(shuffled);
    }
    CommandMap reference;
    RegisterCommands(reference);

    const std::vector<CommandEntry> got = shuffled.GetEntries();
    const std::vector<CommandEntry> want = reference.GetEntries();
    ASSERT_EQ(got.size(), want.size());
    for (std::size_t i = 0; i < got.size(); ++i) {
        EXPECT_EQ(got[i].slot, want[i].slot) << i;
        EXPECT_EQ(got[i].describe, want[i].describe) << i;
        EXPECT_EQ(got[i].run, want[i].run) << i;
    }
}

// The shape of every option: what the parser takes and how much help it has.
struct OptionShape {
    const char* name;
    int32_t valueType;
    bool hidden;
    std::size_t descriptionLines;
    std::vector<std::pair<const char*, std::size_t>> arguments;  // name, number of lines
    std::size_t examples;
};

const std::vector<OptionShape> kShapes{
    {"-self_test", ValueType::Single, false, 1, {{"(test type)", 1}}, 1},
    {"-endurance_analyzer", ValueType::Optional, false, 5, {{"[reset]", 1}}, 2},
    {"-firmware_update", ValueType::Optional, false, 2, {{"(filename)", 1}}, 2},
    {"-format", ValueType::Optional, false, 2,
     {{"[SES]", 4}, {"[PI]", 5}, {"[LBAF]", 1}, {"[PIL]", 3}, {"[MS]", 3}}, 2},
    {"-read_gpl", ValueType::Optional, false, 1,
     {{"(filename)", 1}, {"[log address]", 1}, {"[page #]", 1}, {"[sectors]", 1}}, 1},
    {"-set_phy_config", ValueType::Optional, false, 1, {{"(config)", 4}}, 1},
    {"-enable_ncq_support", ValueType::Flag, true, 1, {}, 1},
    {"-disable_ncq_support", ValueType::Flag, true, 1, {}, 1},
    {"-set_phy_speed", ValueType::Optional, false, 1, {{"(speed)", 1}}, 1},
    {"-physical_sector_size", ValueType::Optional, false, 1, {{"[state]", 3}}, 1},
    {"-pg_average", ValueType::Flag, false, 1, {}, 1},
    {"-pg_burst", ValueType::Flag, false, 1, {}, 1},
    {"-enable_ssc", ValueType::Flag, false, 1, {}, 1},
    {"-disable_ssc", ValueType::Flag, false, 1, {}, 1},
    {"-write_same", ValueType::Optional, false, 1, {{"(LBA)", 1}, {"(count)", 1}, {"(pattern)", 1}},
     1},
    {"-secure_erase", ValueType::Flag, false, 2, {}, 1},
    {"-enable_dipm", ValueType::Flag, false, 1, {}, 1},
    {"-disable_dipm", ValueType::Flag, false, 1, {}, 1},
    {"-set_temp_threshold", ValueType::Numeric, false, 1, {{"(value)", 1}}, 1},
    {"-enable_wc", ValueType::Flag, false, 1, {}, 1},
    {"-disable_wc", ValueType::Flag, false, 1, {}, 1},
    {"-max_address", ValueType::Optional, false, 1, {{"(metric)", 8}, {"(value)", 1}}, 5},
    {"-standby_immediate", ValueType::Flag, false, 1, {}, 1},
    {"-get_feature", ValueType::Single, false, 1, {{"(fid)", 12}}, 1},
    {"-identify", ValueType::Optional, false, 1, {{"[filename]", 1}}, 1},
    {"-get_log", ValueType::Single, false, 1, {{"(log id)", 7}}, 1},
    {"-phy_counters", ValueType::Flag, false, 1, {}, 1},
    {"-error_recovery_control", ValueType::Optional, false, 1, {{"[timer]", 1}, {"[value]", 1}},
     3},
    {"-pli_test_time_interval", ValueType::Optional, false, 1, {{"[test_time_interval]", 8}}, 3},
    {"-pg_mode", ValueType::Optional, false, 1, {{"[mode]", 10}}, 2},
    {"-temp_logging_interval", ValueType::Optional, false, 1, {{"[time]", 2}}, 3},
    {"-wc_reordering_state", ValueType::Optional, false, 1, {{"[enable OR disable]", 1}}, 3},
    {"-wc_state", ValueType::Optional, false, 1, {{"[state]", 4}}, 3},
    {"-read_phy_settings", ValueType::Flag, false, 1, {}, 1},
    {"-em_status", ValueType::Flag, false, 1, {}, 1},
    {"-hda_temp", ValueType::Flag, false, 1, {}, 1},
    {"-smart", ValueType::Optional, false, 1, {{"[filename]", 1}}, 2},
};

TEST(CommandDescriptions, EveryOptionHasItsShape)
{
    CommandMap commands;
    RegisterCommands(commands);
    std::vector<Described> described;
    std::vector<const Parameter*> parameters;
    for (const CommandEntry& entry : commands.GetEntries()) {
        described.emplace_back(entry.describe);
        for (const auto& parameter : described.back().owned) {
            parameters.push_back(parameter.get());
        }
    }
    ASSERT_EQ(parameters.size(), kShapes.size());

    for (std::size_t i = 0; i < kShapes.size(); ++i) {
        const OptionShape& shape = kShapes[i];
        const Parameter& parameter = *parameters[i];
        SCOPED_TRACE(shape.name);
        EXPECT_EQ(parameter.GetName(), shape.name);
        EXPECT_EQ(parameter.GetValueType(), shape.valueType);
        EXPECT_EQ(parameter.GetCategory(), ParameterCategory::Command);
        EXPECT_EQ(parameter.IsHidden(), shape.hidden);
        EXPECT_FALSE(parameter.IsGiven());
        EXPECT_TRUE(parameter.GetValues().empty());
        EXPECT_EQ(parameter.GetDescriptionLines().size(), shape.descriptionLines);
        EXPECT_EQ(parameter.GetExamples().size(), shape.examples);

        std::vector<std::pair<std::string, std::size_t>> arguments;
        for (const Argument& argument : parameter.GetArguments()) {
            arguments.emplace_back(argument.GetName(), argument.GetLines().size());
        }
        std::vector<std::pair<std::string, std::size_t>> expected;
        for (const auto& [name, lines] : shape.arguments) {
            expected.emplace_back(name, lines);
        }
        EXPECT_EQ(arguments, expected);

        // Every shown example selects drive 1 and names its own option; the hidden pair
        // and the firmware update's leading row have none.
        for (const std::string& example : parameter.GetExamples()) {
            if (example.empty() &&
                (shape.hidden || (std::string(shape.name) == "-firmware_update" &&
                                  &example == &parameter.GetExamples().front()))) {
                continue;
            }
            EXPECT_EQ(example.rfind("-drive_index 1 " + parameter.GetName(), 0), 0u) << example;
        }
    }
}

// Texts whose odd spacing or spelling is part of the released option text. The help
// folds runs of blanks, so these are checked where they are stored.
TEST(CommandDescriptions, TextsKeepTheirSpacingAndSpelling)
{
    struct Case {
        DescribeFunction describe;
        std::string text;
    };
    const std::vector<Case> cases{
        {DescribeSmart, "(Optional)  Save the SMART data to the given file. Data is saved in CSV "
                        "format."},
        {DescribeReadGPL, "(Optional)  Address of the GPL to read. Value must be a decimal integer "
                          "literal. Default = 0."},
        {DescribeReadGPL, "-drive_index 1 -read_gpl supporttedGPL.bin 0 0 1"},
        {DescribePLITestTimeInterval,
         "Display the selected drive's PLI test time interval,  and option flag."},
        {DescribeTempLoggingInterval,
         "Display the selected drive's temperature logging interval time,  and option flag."},
        {DescribeGetFeature, "Dispaly the given NVMe feature ID data to the screen."},
        {DescribeGetLog, "1   - Error Information"},
        {DescribeGetLog, "3   - Firmware Slot Information"},
        {DescribePowerGovernorMode, "0 - "},
        {DescribeSetTempThreshold,
         "(Required) Temperature threhold value in units Kelvin. Max allowed value is 65535. "
         "Value must be given as a decimal integer literal."},
        {DescribePowerGovernorAverage, "Display the selected drive's power governor average "
                                       "power setting. Value is returned in miliwatts."},
        {DescribeMaxAddress, "capacity; Must specify (value) argument. This represents the size "
                             "in GB to set . Must be a decimal integer literal."},
        {DescribeFormat, "0 = No Secure Erase{ NVMe: Default } / Standard Secure Erase{ ATA: "
                         "Default }"},
    };
    for (const Case& c : cases) {
        Described described(c.describe);
        bool found = false;
        for (const auto& parameter : described.owned) {
            std::vector<std::string> texts(parameter->GetDescriptionLines().begin(),
                                           parameter->GetDescriptionLines().end());
            texts.insert(texts.end(), parameter->GetExamples().begin(),
                         parameter->GetExamples().end());
            for (const Argument& argument : parameter->GetArguments()) {
                texts.insert(texts.end(), argument.GetLines().begin(), argument.GetLines().end());
            }
            found = found || std::find(texts.begin(), texts.end(), c.text) != texts.end();
        }
        EXPECT_TRUE(found) << c.text;
    }
}

// ------------------------------------------------------------------ golden help texts

std::string Pad(const std::string& text, std::size_t width)
{
    return text.size() >= width ? text : text + std::string(width - text.size(), ' ');
}

// A line of a one-column help table (Description, Example): indent, cell padded to 75.
std::string Wide(const std::string& text)
{
    return "    " + Pad(text, 75) + "\n";
}

const std::string kWideRule = "   " + std::string(76, '-') + "\n";
const std::string kArgumentRule = "   " + std::string(74, '-') + "\n";

// A line of the Arguments table whose name column is nameWidth wide.
std::string ArgumentLine(std::size_t nameWidth, const std::string& name, const std::string& dash,
                         const std::string& line)
{
    return "    " + Pad(name, nameWidth) + "  " + Pad(dash, 1) + "  " + Pad(line, 68 - nameWidth) +
           "\n";
}

std::string HelpOf(DescribeFunction describe)
{
    Described described(describe);
    std::string text;
    for (const auto& parameter : described.owned) {
        text += parameter->GetHelpText();
    }
    return text;
}

TEST(CommandHelp, GoldenTexts)
{
    auto arg = [](const std::string& name, const std::string& dash, const std::string& line) {
        return ArgumentLine(9, name, dash, line);
    };
    const std::string argBlank = ArgumentLine(9, "", "", "");

    struct Case {
        const char* what;
        DescribeFunction describe;
        std::string expected;
    };
    const std::vector<Case> cases{
        {"several arguments and examples", DescribeErrorRecoveryControl,
         "-error_recovery_control [timer] [value]\n\n" + Wide("Description") + kWideRule +
             Wide("Display the selected drive's current error read and write recovery timers.") +
             "\n" + arg("Arguments", "", "") + kArgumentRule +
             arg("[timer]", "-", "(Optional) Display the selected drive's current error") +
             arg("", "", "recovery time value for the specified timer. Supported") +
             arg("", "", "values are: read_timer and write_timer.") + argBlank +
             arg("[value]", "-", "(Optional) Write the given value to the selected drive's") +
             arg("", "", "error recovery timer. Must specify a [timer]. Value must be") +
             arg("", "", "a decimal integer literal and is in 100ms units.") + argBlank + "\n" +
             Wide("Example") + kWideRule +
             Wide("corvane -drive_index 1 -error_recovery_control") +
             Wide("corvane -drive_index 1 -error_recovery_control read_timer") +
             Wide("corvane -drive_index 1 -error_recovery_control write_timer 5") + "\n"},
        {"enable/disable pair, enable first", DescribeSSC,
         "-enable_ssc\n\n" + Wide("Description") + kWideRule +
             Wide("Enable the drive's spread spectrum clocking (SSC) feature. Word 129, bit 1") +
             Wide("of Identify Device data will report 1 when SSC is enabled. For the setting") +
             Wide("to take effect the drive will need to be power cycled.") + "\n" +
             Wide("Example") + kWideRule + Wide("corvane -drive_index 1 -enable_ssc") + "\n" +
             "-disable_ssc\n\n" + Wide("Description") + kWideRule +
             Wide("Disable the drive's spread spectrum clocking feature. Word 129, bit 1 of") +
             Wide("Identify Device data will report 0 when SSC is disabled. For the setting to") +
             Wide("take effect the drive will need to be power cycled.") + "\n" +
             Wide("Example") + kWideRule + Wide("corvane -drive_index 1 -disable_ssc") + "\n"},
        {"hidden pair shows nothing", DescribeNCQSupport, ""},
        {"numeric values", DescribeSetTempThreshold,
         "-set_temp_threshold (value)\n\n" + Wide("Description") + kWideRule +
             Wide("Set the drives temperature threshold value.") + "\n" +
             arg("Arguments", "", "") + kArgumentRule +
             arg("(value)", "-", "(Required) Temperature threhold value in units Kelvin. Max") +
             arg("", "", "allowed value is 65535. Value must be given as a decimal") +
             arg("", "", "integer literal.") + argBlank + "\n" + Wide("Example") + kWideRule +
             Wide("corvane -drive_index 1 -set_temp_threshold 1234") + "\n"},
        {"empty first description row and example", DescribeFirmwareUpdate,
         "-firmware_update (filename)\n\n" + Wide("Description") + kWideRule + Wide("") +
             Wide("Update the firmware of the selected drive. The Tool will prompt prior to") +
             Wide("issuing the firmware update.") + "\n" +
             ArgumentLine(12, "Arguments", "", "") + kArgumentRule +
             ArgumentLine(12, "(filename)", "-",
                          "(Required) Firmware binary file to update the drive") +
             ArgumentLine(12, "", "", "with.") + ArgumentLine(12, "", "", "") + "\n" +
             Wide("Example") + kWideRule + Wide("corvane") +
             Wide("corvane -drive_index 1 -firmware_update firmwareBinaryFile.bin") + "\n"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(HelpOf(c.describe), c.expected) << c.what;
    }
}

// ------------------------------------------------------------------ in the front end

class CommandsInFrontEnd : public ::testing::Test {
protected:
    CommandsInFrontEnd()
    {
        SetUpProgramInfo(program_, "corvane");
        RegisterCommands(commands_);
        frontEnd_ = std::make_unique<QalCLI>(settings_, commands_, program_);
    }
    void TearDown() override { Logger::SetCurrent(nullptr); }

    TestSupport::FakeSystem host_;
    ScanOptions settings_ = MakeProgramScanOptions();
    ProgramInfo program_;
    CommandMap commands_;
    std::unique_ptr<QalCLI> frontEnd_;
};

TEST_F(CommandsInFrontEnd, CommandOptionsFollowTheGlobalOptionsInCommandOrder)
{
    std::vector<std::string> commandNames;
    for (const Parameter* parameter : frontEnd_->GetParameters()) {
        if (parameter->GetCategory() == ParameterCategory::Command) {
            commandNames.push_back(parameter->GetName());
            EXPECT_EQ(parameter->GetProgramPath(), "corvane") << parameter->GetName();
        } else {
            // No global option comes after the first command option.
            EXPECT_TRUE(commandNames.empty()) << parameter->GetName();
        }
    }
    EXPECT_EQ(commandNames, kCommandOptions);

    // Both options of a pair run the pair's one run function.
    for (const auto& [first, second] : std::vector<std::pair<const char*, const char*>>{
             {"-enable_ncq_support", "-disable_ncq_support"},
             {"-enable_ssc", "-disable_ssc"},
             {"-enable_dipm", "-disable_dipm"},
             {"-enable_wc", "-disable_wc"}}) {
        const RunFunction run = frontEnd_->FindRunFunction(frontEnd_->FindParameter(first));
        EXPECT_NE(run, nullptr) << first;
        EXPECT_EQ(frontEnd_->FindRunFunction(frontEnd_->FindParameter(second)), run) << second;
    }
}

TEST_F(CommandsInFrontEnd, HiddenNcqSwitchesStillParse)
{
    const char* argv[] = {"corvane", "-drive_index", "0", "-disable_ncq_support"};
    ConsoleCapture console;
    frontEnd_->Parse(4, argv);
    EXPECT_EQ(console.Text(), "");
    EXPECT_TRUE(frontEnd_->IsGiven("-disable_ncq_support"));
    EXPECT_FALSE(frontEnd_->IsGiven("-enable_ncq_support"));
}

// Keeps every log line written while it is current.
class RecordingLogger : public Logger {
public:
    explicit RecordingLogger(std::vector<std::pair<std::string, std::string>>& lines)
        : lines_(lines)
    {
    }
    void Write(const std::string& tag, const std::string& text) override
    {
        lines_.emplace_back(tag, text);
    }

private:
    std::vector<std::pair<std::string, std::string>>& lines_;
};

// With no drive and no value every command ends in failure with one status line, after
// logging its start under its own tag ("-read_gpl" logs none).
TEST_F(CommandsInFrontEnd, EveryRunFunctionFailsWithoutADriveAndLogsItsStart)
{
    const std::vector<std::pair<const char*, const char*>> tags{
        {"-self_test", "Drive Self Test - Run CLI"},
        {"-endurance_analyzer", "Endurance Analyzer - Run CLI"},
        {"-firmware_update", "Firmware Update - Run CLI"},
        {"-format", "Format - Run CLI"},
        {"-read_gpl", ""},
        {"-set_phy_config", "Set PHY Config - Run CLI"},
        {"-enable_ncq_support", "NCQ_Supported - Run CLI"},
        {"-set_phy_speed", "Set PHY Speed - Run CLI"},
        {"-physical_sector_size", "Physical_Sector_Size - Run CLI"},
        {"-pg_average", "Power Governor Average Power - Run CLI"},
        {"-pg_burst", "Power Governor Burst Power - Run CLI"},
        {"-enable_ssc", "SCT SSC - Run CLI"},
        {"-write_same", "SCT Write Same - Run CLI"},
        {"-secure_erase", "Secure Erase - Run CLI"},
        {"-enable_dipm", "DIPM - Run CLI"},
        {"-set_temp_threshold", "Temperature Threshold - Run CLI"},
        {"-enable_wc", "Write Cache - Run CLI"},
        {"-max_address", "Set Max Address - Run CLI"},
        {"-standby_immediate", "Standby Immediate - Run CLI"},
        {"-get_feature", "NVMe Get Feature - Run CLI"},
        {"-identify", "Identify Parser - Run CLI"},
        {"-get_log", "NVMe Log Parser - Run CLI"},
        {"-phy_counters", "PHY Counters - Run CLI"},
        {"-error_recovery_control", "SCT Error Recovery - Run CLI"},
        {"-pli_test_time_interval", "PLI Cap Test Time Interval Parser - Run CLI"},
        {"-pg_mode", "Power Governor Mode Parser - Run CLI"},
        {"-temp_logging_interval", "Temperature Logging Interval Parser - Run CLI"},
        {"-wc_reordering_state", "Write Cache Reordering State Parser - Run CLI"},
        {"-wc_state", "Write Cache State Parser - Run CLI"},
        {"-read_phy_settings", "Custom Phy Settings - Run CLI"},
        {"-em_status", "Endurance Manager Status - Run CLI"},
        {"-hda_temp", "HDA Temperature - Run CLI"},
        {"-smart", "Smart Parser - Run CLI"}};
    ASSERT_EQ(tags.size(), commands_.Size());

    for (const auto& [option, tag] : tags) {
        SCOPED_TRACE(option);
        const RunFunction run = frontEnd_->FindRunFunction(frontEnd_->FindParameter(option));
        ASSERT_NE(run, nullptr);

        std::vector<std::pair<std::string, std::string>> lines;
        Logger::SetCurrent(std::make_unique<RecordingLogger>(lines));
        ConsoleCapture console;
        const SelectedDrives none;
        const int32_t status = run(*frontEnd_, none);
        Logger::SetCurrent(nullptr);

        EXPECT_NE(status, 0);
        EXPECT_EQ(console.Text(), QalCLI::WrapLine(frontEnd_->GetStatusText(status)) + "\n");
        std::vector<std::pair<std::string, std::string>> expected;
        if (std::string(tag).size() > 0) {
            expected.emplace_back(tag, "Start");
        }
        EXPECT_EQ(lines, expected);
    }
}

}  // namespace

// "-volatile" sends option flags 0, which a drive keeps only until its next power cycle:
// the help of the option and of every setting that honours it must say so, never the
// opposite.
TEST_F(CommandsInFrontEnd, VolatileIsHelpedAsLastingUntilThePowerCycle)
{
    for (const char* name : {"-volatile", "-pli_test_time_interval", "-temp_logging_interval",
                             "-wc_reordering_state", "-wc_state"}) {
        SCOPED_TRACE(name);
        const Parameter* parameter = frontEnd_->FindParameter(name);
        ASSERT_NE(parameter, nullptr);
        // The help wraps its lines: read it as one text.
        std::string help = parameter->GetHelpText();
        std::string words;
        for (std::size_t at = 0; at < help.size();) {
            const std::size_t end = help.find_first_of(" \n|", at);
            const std::string word = help.substr(at, end == std::string::npos ? end : end - at);
            if (!word.empty() && word.find_first_not_of('-') != std::string::npos) {
                words += word + " ";
            }
            if (end == std::string::npos) break;
            at = end + 1;
        }
        EXPECT_NE(words.find("until the next power cycle."), std::string::npos) << words;
        EXPECT_EQ(words.find("persist"), std::string::npos) << words;
    }
}
