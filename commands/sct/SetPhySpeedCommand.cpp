#include "commands/DriveCommands.h"
#include "devicemanagement/Drive.h"

#include "commands/sct/SCTPhyCommands.h"
#include "common/Markup.h"

#include "frontend/CommandOption.h"
#include "frontend/QalCLI.h"

#include <iostream>
#include <optional>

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

namespace {

// The speed texts the option takes, exactly as typed, and their speed codes.
std::optional<uint16_t> SpeedCode(const std::string& text)
{
    if (text == "1.5") return 0;
    if (text == "3" || text == "3.0") return 1;
    if (text == "6" || text == "6.0") return 2;
    return std::nullopt;
}

}  // namespace

int32_t RunSetPhySpeed(QalCLI& frontEnd, const SelectedDrives& drives)
{
    int32_t status = 73;
    QalCLI::Log("Set PHY Speed - Run CLI", "Start");
    if (!frontEnd.IsDriveSelected() || !frontEnd.IsGiven("-set_phy_speed") || drives.empty()) {
        return frontEnd.Finish(status);
    }
    const TextList values = frontEnd.GetValues("-set_phy_speed");
    const std::optional<uint16_t> code = values.size() == 1 ? SpeedCode(values.front()) : std::nullopt;
    if (!code) {
        return frontEnd.Finish(157);
    }
    const std::string& speedText = values.front();
    SCT_PHY_Speed command(drives.front(), *code, nullptr);
    status = RunPhyChange(command, "Failed to set drive's PHY speed to ", "Successfully set drive's PHY Speed to ", speedText);
    return frontEnd.Finish(status);
}
