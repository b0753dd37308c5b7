#include "commands/DriveCommands.h"

#include "frontend/CommandOption.h"
#include "frontend/CommandStub.h"
#include "frontend/QalCLI.h"

std::unique_ptr<CLIParser> DescribePowerGovernorAverage()
{
    auto parser = std::make_unique<CLIParser>();
    AddCommandOption(*parser, "-pg_average", ValueType::Flag,
                     "Display the selected drive's power governor average power setting. Value "
                     "is returned in miliwatts.",
                     "-drive_index 1 -pg_average");
    return parser;
}

int32_t RunPowerGovernorAverage(QalCLI& frontEnd, const SelectedDrives& /*drives*/)
{
    return FinishNotAvailable(frontEnd, "Power Governor Average Power - Run CLI");
}
