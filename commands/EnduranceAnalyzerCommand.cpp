#include "commands/DriveCommands.h"

#include "commands/EnduranceAnalyzer.h"
#include "common/Markup.h"
#include "devicemanagement/Drive.h"
#include "frontend/CommandOption.h"
#include "frontend/QalCLI.h"

#include <cctype>
#include <iostream>

std::unique_ptr<CLIParser> DescribeEnduranceAnalyzer()
{
    auto parser = std::make_unique<CLIParser>();
    Parameter& analyzer = AddCommandOption(
        *parser, "-endurance_analyzer", ValueType::Optional,
        "Run the endurance analyzer calculation to determine drives life expectancy. Follow "
        "these steps to run the Endurance Analyzer:",
        "-drive_index 1 -endurance_analyzer reset");
    analyzer.AddDescriptionLine("Step 1: Reset SMART Attributes using [reset] option.");
    analyzer.AddDescriptionLine("Step 2: Remove the SSD and install in test system.");
    analyzer.AddDescriptionLine("Step 3: Apply minimum 60 - minute workload to SSD.");
    analyzer.AddDescriptionLine(
        "Step 4: Reinstall SSD in original system. Compute endurance using -endurance_analyzer.");
    analyzer.AddArgument("[reset]", "(Optional) Specify 'reset' to reset the necessary SMART "
                                    "attributes to run a new Endurance Analyzer calculation.");
    analyzer.AddExample("-drive_index 1 -endurance_analyzer");
    return parser;
}

int32_t RunEnduranceAnalyzer(QalCLI& frontEnd, const SelectedDrives& drives)
{
    int32_t status = 73;
    QalCLI::Log("Endurance Analyzer - Run CLI", "Start");
    if (!frontEnd.IsDriveSelected() || !frontEnd.IsGiven("-endurance_analyzer") ||
        drives.empty()) {
        return frontEnd.Finish(status);
    }

    std::string value = frontEnd.GetValue("-endurance_analyzer");
    for (char& c : value) {
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    }

    EnduranceAnalyzer analyzer(drives.front(), nullptr);
    status = analyzer.GetStatus();
    if (status != 1) {
        return frontEnd.Finish(status);
    }
    if (value == "reset") {
        std::cout << "Resetting SMART attributes..." << "\n";
        status = analyzer.ResetAttributes();
        if (status == 0) {
            WriteMarkup(std::cout, analyzer.GetAttributeTable(0)) << "\n";
            std::cout << "SMART attributes reset. Unplug the drive and run 1+ hour workload on "
                         "the drive."
                      << "\n";
        }
    } else if (value.empty()) {
        if (analyzer.ReadAttributes(true) != 0) {
            status = 112;
        } else {
            std::cout << "SMART Data before user workload" << "\n";
            WriteMarkup(std::cout, analyzer.GetAttributeTable(1)) << "\n";
            analyzer.Execute();
            status = analyzer.GetStatus();
            if (status == 0 || status == 205) {
                std::cout << "SMART Data after user workload" << "\n";
                WriteMarkup(std::cout, analyzer.GetAttributeTable(0)) << "\n";
            }
        }
    } else {
        status = 73;
    }
    return frontEnd.Finish(status);
}
