#include "frontend/QalCLI.h"

#include "common/Logger.h"
#include "common/Markup.h"
#include "common/Strings.h"
#include "common/TextTable.h"
#include "common/TimeStamp.h"
#include "devicemanagement/DriveScanner.h"
#include "frontend/Notices.h"

#include <algorithm>
#include <iostream>

namespace {

const std::string kRule(76, '=');

bool IsUnregistered(const ProgramInfo& program, const std::string& name)
{
    const TextList& names = program.unregisteredOptions;
    return std::find(names.begin(), names.end(), name) != names.end();
}

}  // namespace

QalCLI::QalCLI(const ScanOptions& settings, const CommandMap& commands, const ProgramInfo& program)
    : settings_(settings.Clone()), commands_(commands), program_(std::make_unique<ProgramInfo>(program))
{
    SetProgramPath(program_->programPath);
    scanner_ = std::make_unique<DeviceManagement::DriveScanner>();
    RegisterGlobalOptions();
    RegisterCommandOptions();
}

QalCLI::~QalCLI()
{
    // The scanner goes first, with its adapters and drives, while they can still log.
    scanner_.reset();
    Logger::SetCurrent(nullptr);
}

Parameter& QalCLI::AddGlobalOption(const std::string& name, int32_t valueType, int32_t category,
                                   const std::string& description, const std::string& example)
{
    ownedParameters_.push_back(
        std::make_unique<Parameter>(name, valueType, category, description, example));
    Parameter& parameter = *ownedParameters_.back();
    parameter.SetProgramPath(GetProgramPath());
    AddParameter(&parameter);
    return parameter;
}

void QalCLI::RegisterGlobalOptions()
{
    using namespace ParameterCategory;

    Parameter& help = AddGlobalOption(
        "-help", ValueType::Optional, Global,
        "Display the help string and exit.All other arguments will be ignored.", "-help");
    help.AddArgument("[keyword]",
                     "(Optional) Perform a keyword search on each feature name and feature "
                     "description. Put quotes around the keyword when wanting to include spaces.");
    help.AddExample("-help drive_index");

    AddGlobalOption("-license", ValueType::Flag, Global, "Display the tool's software license.",
                    "-license");

    Parameter& log = AddGlobalOption(
        "-log", ValueType::Optional, Global,
        "Saves a debug log of the execution steps the tool took to run the selected "
        "functionality. By default the log is saved to a file with the name in the following "
        "format: 'LOG_{date}_{time}.txt'",
        "-log");
    log.AddArgument("[filename]",
                    "(Optional) Save the log file using the given name instead of the default.");
    log.AddExample("-log myLog.txt");

    Parameter& list = AddGlobalOption(
        "-drive_list", ValueType::Optional, Global,
        "Display a list of attached drives to the screen. All other arguments besides -help "
        "will be ignored. For each detected drive, the drive's index, model string, serial "
        "number, firmware revision, and device path will be displayed.",
        "-drive_list");
    list.AddArgument("[filename]",
                     "(Optional) Save the drive list information to the given file. File will be "
                     "in CSV format.");
    list.AddExample("-drive_list drive_list_output.txt");

    Parameter& index = AddGlobalOption(
        "-drive_index", ValueType::Numeric, DriveSelector,
        "Use to select a specific drive to interact with. Drive selection is made by index "
        "value. You must specify a drive for most features to work. If no other parameters are "
        "specified then basic information of the selected drive will be displayed.",
        "-drive_index 1");
    index.AddArgument("(index_num)",
                      "(Required) A valid drive index number. See the output of -drive_list for "
                      "the index value of each attached drive.");

    if (settings_->partitionScan) {
        Parameter& letter = AddGlobalOption(
            "-drive_letter", ValueType::Single, DriveSelector,
            "Use to select a specific drive to interact with. Drive selection is made by drive "
            "letter. You must specify a drive for most features to work.If no other parameters "
            "are specified then basic information of the selected drive will be displayed.",
            "-drive_letter C");
        letter.AddArgument("(partition_string)",
                           "(Required) A valid drive partition string. See the output of "
                           "-drive_list for the partition string of each attached drive.");
    }

    Parameter& serial = AddGlobalOption(
        "-drive_serial", ValueType::Single, DriveSelector,
        "Use to select a specific drive to interact with. Drive selection is made by drive "
        "serial number. You must specify a drive for most features to work.If no other "
        "parameters are specified then basic information of the selected drive will be "
        "displayed.",
        "-drive_serial KRTM516203418LB");
    serial.AddArgument("(serial_num)",
                       "(Required) A valid serial number of an attached drive. See the output of "
                       "-drive_list for the serial number of each attached drive.");

    Parameter& path = AddGlobalOption(
        "-drive_path", ValueType::Single, DriveSelector,
        "Use to select a specific drive to interact with. Drive selection is made by drive's "
        "path. You must specify a drive for most features to work. If no other parameters are "
        "specified then basic information of the selected drive will be displayed.",
        "-drive_path \\\\.\\PHYSICALDRIVE2");
    path.AddArgument("(path)",
                     "(Required) A valid drive path of an attached drive. See the output of "
                     "-drive_list for the drive path of each attached drive.");

    if (!IsUnregistered(*program_, "-force")) {
        AddGlobalOption("-force", ValueType::Flag, Modifier, "Use to bypass all the user prompts.",
                        "-drive_index 1 -[Feature_with_prompt] -force");
    }
    if (!IsUnregistered(*program_, "-volatile")) {
        AddGlobalOption("-volatile", ValueType::Flag, Modifier,
                        "Set the volatile option flag for SCT Feature Control. Setting this flag "
                        "will make the changes last only until the next power cycle.",
                        "-drive_index 1 -wc_state 2 -volatile");
    }
    if (!IsUnregistered(*program_, "-controller") && settings_->nvmeAdapters) {
        AddGlobalOption("-controller", ValueType::Flag, Modifier,
                        "Use to parse NVMe identify controller data. Must be used with -identify "
                        "option; it is ignored with all other options. Selected drive must "
                        "support NVMe commands",
                        "-drive_index 2 -identify -controller");
    }
}

void QalCLI::RegisterCommandOptions()
{
    for (const CommandEntry& entry : commands_.GetEntries()) {
        if (entry.describe == nullptr) {
            continue;
        }
        std::unique_ptr<CLIParser> described = entry.describe();
        if (described == nullptr) {
            continue;
        }
        // The describing parser lists its parameters without owning them; from here on
        // the front end keeps them for the whole run.
        for (Parameter* parameter : described->GetParameters()) {
            parameter->SetProgramPath(GetProgramPath());
            ownedParameters_.emplace_back(parameter);
            runFunctions_[parameter] = entry.run;
            AddParameter(parameter);
        }
    }
}

RunFunction QalCLI::FindRunFunction(const Parameter* parameter) const
{
    const auto found = runFunctions_.find(parameter);
    return found == runFunctions_.end() ? nullptr : found->second;
}

void QalCLI::Log(const std::string& tag, const std::string& text)
{
    Logger::Log(tag, text);
}

void QalCLI::PrintBanner() const
{
    std::ostream& out = std::cout;
    out << kRule << "\n";
    WriteMarkup(out, program_->displayName) << "\n";
    WriteMarkup(out, program_->version) << "\n";
    out << RightsNoticeOneLine() << "\n";
    const std::string distribution =
        DistributionNotice(program_->distributionKind, program_->recipient);
    if (!distribution.empty()) {
        out << distribution << "\n";
    }
    out << kRule << "\n";
}

void QalCLI::PrintHelp()
{
    std::ostream& out = std::cout;

    TextTable overview;
    overview.SetColumnWidth(0, 70);
    overview.AddHeaderRow(GetProgramPath() + " Description", ",");
    overview.AddRow(program_->description, ";");
    out << "\n";
    WriteMarkup(out, overview.Render(false, false));
    out << "\n\n";

    const Parameter* help = FindParameter("-help");
    const std::string keyword = help == nullptr ? std::string() : help->GetValue();

    std::string text;
    for (const Parameter* parameter : GetParameters()) {
        bool matches = ContainsNoCase(parameter->GetName(), keyword);
        if (!matches) {
            for (const std::string& line : parameter->GetDescriptionLines()) {
                if (ContainsNoCase(line, keyword)) {
                    matches = true;
                    break;
                }
            }
        }
        if (matches) {
            text += parameter->GetHelpText();
        }
    }
    if (text.empty()) {
        text = "No matches found for: " + keyword;
    }
    WriteMarkup(out, text) << "\n";
}

void QalCLI::PrintLicence() const
{
    std::string text = program_->displayName + " " + program_->version + "\n" +
                       RightsNoticeTwoLines() + TrademarkLine() + "\n\n";
    if (program_->licenceTextKind == 1) {
        text += LicenceAgreement();
    } else {
        text += "UNDEFINED LICENSE!!!\n";
    }

    TextList lines;
    SplitString(text, lines, "\n");
    TextTable table;
    table.SetColumnWidth(0, 75);
    for (const std::string& line : lines) {
        table.AddRow(line, "~");
    }
    WriteMarkup(std::cout, table.Render(false, true)) << "\n\n";
}

bool QalCLI::OpenLog()
{
    const Parameter* log = FindParameter("-log");
    std::string path = log == nullptr ? std::string() : log->GetValue();
    if (path.empty()) {
        path = "LOG_" + GetTimestamp(1) + ".txt";
    }
    // A line that cannot be written is lost without a word, so the file is opened here,
    // once, while the run can still refuse it.
    auto logger = std::make_unique<Logger>(path, false);
    if (!logger->IsOpen()) {
        return false;
    }
    Logger::SetCurrent(std::move(logger));
    return true;
}

std::string QalCLI::GetStatusText(int32_t statusCode) const
{
    if (program_->statusText) {
        return program_->statusText(statusCode);
    }
    return "Status: " + ToSignedDecimalString(statusCode);
}

std::string QalCLI::WrapLine(const std::string& text)
{
    TextTable table;
    table.SetColumnWidth(0, 77);
    table.AddRow(text, "~");
    return table.Render(false, false);
}

int32_t QalCLI::Finish(int32_t statusCode) const
{
    const char* colour = statusCode == 0 || statusCode == 18 ? "LIGHTGREEN" : "LIGHTRED";
    const std::string marked =
        std::string("<c:") + colour + ">" + GetStatusText(statusCode) + "</c>";
    WriteMarkup(std::cout, WrapLine(marked)) << "\n";
    return statusCode;
}

int ToExitStatus(int32_t statusCode)
{
    if (statusCode >= 0 && statusCode <= 255) {
        return statusCode;
    }
    return 254;
}
