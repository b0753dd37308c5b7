#include "commands/DriveCommands.h"

#include "frontend/CommandOption.h"
#include "frontend/CommandStub.h"
#include "frontend/QalCLI.h"

std::unique_ptr<CLIParser> DescribeSSC()
{
    auto parser = std::make_unique<CLIParser>();
    AddCommandOption(*parser, "-enable_ssc", ValueType::Flag,
                     "Enable the drive's spread spectrum clocking (SSC) feature. Word 129, bit 1 "
                     "of Identify Device data will report 1 when SSC is enabled. For the setting "
                     "to take effect the drive will need to be power cycled.",
                     "-drive_index 1 -enable_ssc");
    AddCommandOption(*parser, "-disable_ssc", ValueType::Flag,
                     "Disable the drive's spread spectrum clocking feature. Word 129, bit 1 of "
                     "Identify Device data will report 0 when SSC is disabled. For the setting to "
                     "take effect the drive will need to be power cycled.",
                     "-drive_index 1 -disable_ssc");
    return parser;
}

int32_t RunSSC(QalCLI& frontEnd, const SelectedDrives& /*drives*/)
{
    return FinishNotAvailable(frontEnd, "SCT SSC - Run CLI");
}
