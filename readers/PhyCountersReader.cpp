#include "readers/ReaderCommands.h"

#include "frontend/CommandOption.h"
#include "frontend/CommandStub.h"
#include "frontend/QalCLI.h"

std::unique_ptr<CLIParser> DescribePhyCounters()
{
    auto parser = std::make_unique<CLIParser>();
    AddCommandOption(*parser, "-phy_counters", ValueType::Flag,
                     "Display the PHY Counters data to the screen.",
                     "-drive_index 1 -phy_counters");
    return parser;
}

int32_t RunPhyCounters(QalCLI& frontEnd, const SelectedDrives& /*drives*/)
{
    return FinishNotAvailable(frontEnd, "PHY Counters - Run CLI");
}
