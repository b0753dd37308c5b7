#include "commands/DriveCommands.h"

#include "frontend/CommandOption.h"
#include "frontend/CommandStub.h"
#include "frontend/QalCLI.h"

std::unique_ptr<CLIParser> DescribeStandbyImmediate()
{
    auto parser = std::make_unique<CLIParser>();
    AddCommandOption(*parser, "-standby_immediate", ValueType::Flag,
                     "Send an ATA Standby Immediate command to the selected drive. This will "
                     "prepare the drive for a power cycle.",
                     "-drive_index 1 -standby_immediate");
    return parser;
}

int32_t RunStandbyImmediate(QalCLI& frontEnd, const SelectedDrives& /*drives*/)
{
    return FinishNotAvailable(frontEnd, "Standby Immediate - Run CLI");
}
