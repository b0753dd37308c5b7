#include "commands/DriveCommands.h"

#include "frontend/CommandOption.h"
#include "frontend/CommandStub.h"
#include "frontend/QalCLI.h"

std::unique_ptr<CLIParser> DescribeSetTempThreshold()
{
    auto parser = std::make_unique<CLIParser>();
    Parameter& threshold = AddCommandOption(*parser, "-set_temp_threshold", ValueType::Numeric,
                                            "Set the drives temperature threshold value.",
                                            "-drive_index 1 -set_temp_threshold 1234");
    threshold.AddArgument("(value)", "(Required) Temperature threhold value in units Kelvin. Max "
                                     "allowed value is 65535. Value must be given as a decimal "
                                     "integer literal.");
    return parser;
}

int32_t RunSetTempThreshold(QalCLI& frontEnd, const SelectedDrives& /*drives*/)
{
    return FinishNotAvailable(frontEnd, "Temperature Threshold - Run CLI");
}
