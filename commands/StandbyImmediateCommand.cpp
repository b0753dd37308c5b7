#include "commands/DriveCommands.h"

#include "commands/StandbyImmediate.h"
#include "devicemanagement/Drive.h"
#include "frontend/CommandOption.h"
#include "frontend/QalCLI.h"

#include <iostream>

std::unique_ptr<CLIParser> DescribeStandbyImmediate()
{
    auto parser = std::make_unique<CLIParser>();
    AddCommandOption(*parser, "-standby_immediate", ValueType::Flag,
                     "Send an ATA Standby Immediate command to the selected drive. This will "
                     "prepare the drive for a power cycle.",
                     "-drive_index 1 -standby_immediate");
    return parser;
}

int32_t RunStandbyImmediate(QalCLI& frontEnd, const SelectedDrives& drives)
{
    int32_t status = 73;
    QalCLI::Log("Standby Immediate - Run CLI", "Start");
    if (!frontEnd.IsDriveSelected() || !frontEnd.IsGiven("-standby_immediate") ||
        drives.empty()) {
        return frontEnd.Finish(status);
    }
    StandbyImmediate command(drives.front(), nullptr);
    status = command.GetStatus();
    if (status == 1) {
        std::cout << "Sending Standby Immediate..." << "\n";
        command.Execute();
        status = command.GetStatus();
    }
    return frontEnd.Finish(status);
}
