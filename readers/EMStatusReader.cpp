#include "readers/ReaderCommands.h"

#include "frontend/CommandOption.h"
#include "frontend/CommandStub.h"
#include "frontend/QalCLI.h"

std::unique_ptr<CLIParser> DescribeEMStatus()
{
    auto parser = std::make_unique<CLIParser>();
    AddCommandOption(*parser, "-em_status", ValueType::Flag,
                     "Display selected drive's Endurance Manager status data.",
                     "-drive_index 1 -em_status");
    return parser;
}

int32_t RunEMStatus(QalCLI& frontEnd, const SelectedDrives& /*drives*/)
{
    return FinishNotAvailable(frontEnd, "Endurance Manager Status - Run CLI");
}
