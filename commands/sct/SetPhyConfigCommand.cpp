#include "commands/DriveCommands.h"

#include "frontend/CommandOption.h"
#include "frontend/CommandStub.h"
#include "frontend/QalCLI.h"

std::unique_ptr<CLIParser> DescribeSetPhyConfig()
{
    auto parser = std::make_unique<CLIParser>();
    Parameter& config = AddCommandOption(*parser, "-set_phy_config", ValueType::Optional,
                                         "Set the drive's PHY settings. For the setting to take "
                                         "effect the drive will need to be power cycled.",
                                         "-drive_index 1 -set_phy_config 1");
    // Configuration 6 (custom values) is accepted but deliberately left out of the help.
    for (const char* line : {"(Required) Supported values are:", "0 = Default enterprise settings.",
                             "1 = Client settings.", "2 = Alternate Enterprise settings."}) {
        config.AddArgument("(config)", line);
    }
    return parser;
}

int32_t RunSetPhyConfig(QalCLI& frontEnd, const SelectedDrives& /*drives*/)
{
    return FinishNotAvailable(frontEnd, "Set PHY Config - Run CLI");
}
