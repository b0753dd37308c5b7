#include "commands/DriveCommands.h"

#include "commands/sct/SCTCommands.h"
#include "devicemanagement/Drive.h"
#include "frontend/CommandOption.h"
#include "frontend/QalCLI.h"

#include <iostream>

std::unique_ptr<CLIParser> DescribePowerGovernorBurst()
{
    auto parser = std::make_unique<CLIParser>();
    AddCommandOption(*parser, "-pg_burst", ValueType::Flag,
                     "Display the selected drive's power governor burst power setting. Value is "
                     "returned in miliwatts.",
                     "-drive_index 1 -pg_burst");
    return parser;
}

int32_t RunPowerGovernorBurst(QalCLI& frontEnd, const SelectedDrives& drives)
{
    int32_t status = 73;
    QalCLI::Log("Power Governor Burst Power - Run CLI", "Start");
    if (!frontEnd.IsDriveSelected() || !frontEnd.IsGiven("-pg_burst") || drives.empty()) {
        return frontEnd.Finish(status);
    }
    SCT_Power_Governor_Burst_Power query(drives.front(), nullptr);
    status = query.GetStatus();
    if (status == 1) {
        query.Execute();
        status = query.GetStatus();
    }
    if (status == 0) {
        std::cout << "Power governor burst power = " << query.GetStatusWord() << " Milliwatts"
                  << "\n";
    }
    return frontEnd.Finish(status);
}
