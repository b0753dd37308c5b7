#include "commands/DriveCommands.h"

#include "frontend/CommandOption.h"
#include "frontend/CommandStub.h"
#include "frontend/QalCLI.h"

std::unique_ptr<CLIParser> DescribeSetPhySpeed()
{
    auto parser = std::make_unique<CLIParser>();
    Parameter& speed = AddCommandOption(*parser, "-set_phy_speed", ValueType::Optional,
                                        "Set the drive's negotiated Serial ATA signal speed. For "
                                        "the setting to take effect the drive will need to be "
                                        "power cycled.",
                                        "-drive_index 1 -set_phy_speed 1.5");
    speed.AddArgument("(speed)", "(Required) Supported PHY speeds are: 1.5, 3, and 6.");
    return parser;
}

int32_t RunSetPhySpeed(QalCLI& frontEnd, const SelectedDrives& /*drives*/)
{
    return FinishNotAvailable(frontEnd, "Set PHY Speed - Run CLI");
}
