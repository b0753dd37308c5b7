#include "commands/DriveCommands.h"

#include "frontend/CommandOption.h"
#include "frontend/CommandStub.h"
#include "frontend/QalCLI.h"

std::unique_ptr<CLIParser> DescribeMaxAddress()
{
    auto parser = std::make_unique<CLIParser>();
    Parameter& maximum = AddCommandOption(
        *parser, "-max_address", ValueType::Optional,
        "Set the drive's maximum LBA value. THIS FEATURE WILL FORMAT THE DRIVE BEFORE CHANGING "
        "THE MAX LBA! The Tool will prompt prior to formatting the drive. The max LBA can be set "
        "based on different metrics: value, percent, capacity, and native. Use this function if "
        "you wish to over provision your drive.",
        "-drive_index 1 -max_address native");
    // The empty lines keep a blank row between the metrics in the help.
    for (const char* line :
         {"(Required) Specify how you want to determine the max LBA value. Supported metric "
          "values are:",
          "value; Must specify (value) argument. This represents a specific LBA value.", "",
          "percent; Must specify (value) argument. This represents a percentage of overall drive "
          "capacity. Given value must be between 1-100",
          "",
          "capacity; Must specify (value) argument. This represents the size in GB to set . Must "
          "be a decimal integer literal.",
          "",
          "native; (value) argument is not required. This will reset the selected drive back to "
          "it's native max."}) {
        maximum.AddArgument("(metric)", line);
    }
    maximum.AddArgument("(value)", "(Required) The value is required for all metrics except "
                                   "native.");
    maximum.AddExample("-drive_index 1 -max_address capacity 50");
    maximum.AddExample("-drive_index 1 -max_address percent 25");
    maximum.AddExample("-drive_index 1 -max_address value 12345");
    maximum.AddExample("-drive_index 1 -max_address native");
    return parser;
}

int32_t RunMaxAddress(QalCLI& frontEnd, const SelectedDrives& /*drives*/)
{
    return FinishNotAvailable(frontEnd, "Set Max Address - Run CLI");
}
