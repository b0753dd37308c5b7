#include "commands/DriveCommands.h"
#include "devicemanagement/Drive.h"

#include "commands/sct/SCTPhyCommands.h"
#include "common/Markup.h"
#include "common/Strings.h"

#include "frontend/CommandOption.h"
#include "frontend/QalCLI.h"

#include <iostream>
#include <vector>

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

int32_t RunSetPhyConfig(QalCLI& frontEnd, const SelectedDrives& drives)
{
    int32_t status = 73;
    QalCLI::Log("Set PHY Config - Run CLI", "Start");
    if (!frontEnd.IsDriveSelected() || !frontEnd.IsGiven("-set_phy_config") || drives.empty()) {
        return frontEnd.Finish(status);
    }
    const TextList given = frontEnd.GetValues("-set_phy_config");
    std::vector<std::string> values(given.begin(), given.end());
    if (values.empty()) {
        return frontEnd.Finish(183);
    }
    const std::string configText = values.front();
    values.erase(values.begin());
    // Only a whole decimal number names a configuration: "" or "x" must not become 0.
    if (configText.empty() || !IsDecimalDigits(configText) || configText.size() > 9) {
        return frontEnd.Finish(183);
    }
    const int64_t configuration = ParseLong(configText);
    if (configuration != 0 && configuration != 1 && configuration != 2 &&
        configuration != SCT_Custom_PHY::kCustomConfiguration) {
        return frontEnd.Finish(183);
    }

    std::vector<uint16_t> customValues;
    if (configuration == SCT_Custom_PHY::kCustomConfiguration) {
        for (std::size_t position = 0; position < values.size(); ++position) {
            const std::string& text = values[position];
            // A value needs at least one hexadecimal digit; "" or "0x" is no value.
            const bool hexPrefix = text.size() >= 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X');
            if (!IsHexNumber(text) || text.size() == (hexPrefix ? 2u : 0u)) {
                std::cout << "Invalid parameter value given: " << text << "\n";
                return frontEnd.Finish(197);
            }
            const std::string digits = text.substr(hexPrefix ? 2 : 0);
            const std::size_t significant = digits.find_first_not_of('0');
            const uint64_t limit = position % 2 == 0 ? 0xFF : 0x7;
            if ((significant != std::string::npos && digits.size() - significant > 4) ||
                static_cast<uint64_t>(ParseHexLong(text)) > limit) {
                return frontEnd.Finish(197);
            }
            customValues.push_back(static_cast<uint16_t>(ParseHexLong(text)));
        }
    }

    SCT_Custom_PHY command(drives.front(), static_cast<uint16_t>(configuration), customValues, nullptr);
    status = RunPhyChange(command, "Failed to set drive's PHY Config to ", "Successfully set drive's PHY Config to ", configText);
    return frontEnd.Finish(status);
}
