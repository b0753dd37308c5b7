#include "commands/DriveCommands.h"

#include "commands/sct/SCTCommands.h"
#include "devicemanagement/Drive.h"
#include "frontend/CommandOption.h"
#include "frontend/QalCLI.h"

#include <iostream>

std::unique_ptr<CLIParser> DescribePowerGovernorAverage()
{
    auto parser = std::make_unique<CLIParser>();
    AddCommandOption(*parser, "-pg_average", ValueType::Flag,
                     "Display the selected drive's power governor average power setting. Value "
                     "is returned in miliwatts.",
                     "-drive_index 1 -pg_average");
    return parser;
}

int32_t RunPowerGovernorAverage(QalCLI& frontEnd, const SelectedDrives& drives)
{
    int32_t status = 73;
    QalCLI::Log("Power Governor Average Power - Run CLI", "Start");
    if (!frontEnd.IsDriveSelected() || !frontEnd.IsGiven("-pg_average") || drives.empty()) {
        return frontEnd.Finish(status);
    }
    SCT_Power_Governor_Avg_Power query(drives.front(), nullptr);
    status = query.GetStatus();
    if (status == 1) {
        query.Execute();
        status = query.GetStatus();
    }
    if (status == 0) {
        std::cout << "Power governor average power = " << query.GetStatusWord() << " Milliwatts"
                  << "\n";
    }
    return frontEnd.Finish(status);
}
