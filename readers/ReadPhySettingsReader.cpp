#include "readers/ReaderCommands.h"

#include "frontend/CommandOption.h"
#include "frontend/CommandStub.h"
#include "frontend/QalCLI.h"

std::unique_ptr<CLIParser> DescribeReadPhySettings()
{
    auto parser = std::make_unique<CLIParser>();
    AddCommandOption(*parser, "-read_phy_settings", ValueType::Flag,
                     "Display selected drive's PHY Settings.", "-drive_index 1 -read_phy_settings");
    return parser;
}

int32_t RunReadPhySettings(QalCLI& frontEnd, const SelectedDrives& /*drives*/)
{
    return FinishNotAvailable(frontEnd, "Custom Phy Settings - Run CLI");
}
