#include "commands/DriveCommands.h"

#include "frontend/CommandOption.h"
#include "frontend/CommandStub.h"
#include "frontend/QalCLI.h"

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

int32_t RunEnduranceAnalyzer(QalCLI& frontEnd, const SelectedDrives& /*drives*/)
{
    return FinishNotAvailable(frontEnd, "Endurance Analyzer - Run CLI");
}
