#include "commands/DriveCommands.h"

#include "frontend/CommandOption.h"
#include "frontend/CommandStub.h"
#include "frontend/QalCLI.h"

std::unique_ptr<CLIParser> DescribePowerGovernorBurst()
{
    auto parser = std::make_unique<CLIParser>();
    AddCommandOption(*parser, "-pg_burst", ValueType::Flag,
                     "Display the selected drive's power governor burst power setting. Value is "
                     "returned in miliwatts.",
                     "-drive_index 1 -pg_burst");
    return parser;
}

int32_t RunPowerGovernorBurst(QalCLI& frontEnd, const SelectedDrives& /*drives*/)
{
    return FinishNotAvailable(frontEnd, "Power Governor Burst Power - Run CLI");
}
