#include "readers/ReaderCommands.h"

#include "devicemanagement/Drive.h"
#include "frontend/CommandOption.h"
#include "frontend/QalCLI.h"
#include "readers/FeatureControlParser.h"
#include "commands/sct/SCTCommands.h"
#include "common/Strings.h"

std::unique_ptr<CLIParser> DescribeWriteCacheReorderingState()
{
    auto parser = std::make_unique<CLIParser>();
    Parameter& state = AddCommandOption(
        *parser, "-wc_reordering_state", ValueType::Optional,
        "Display the selected drive's write cache reordering state, and option flag.",
        "-drive_index 1 -wc_reordering_state");
    state.AddArgument("[enable OR disable]",
                      "(Optional) Enable or Disable the drive's write cache reordering state. "
                      "Use -volatile to keep the setting only until the next power cycle.");
    state.AddExample("-drive_index 1 -wc_reordering_state enable");
    state.AddExample("-drive_index 1 -wc_reordering_state disable -volatile");
    return parser;
}

int32_t RunWriteCacheReorderingState(QalCLI& frontEnd, const SelectedDrives& drives)
{
    FeatureControlOption option{
        "-wc_reordering_state", "Write Cache Reordering State Parser - Run CLI", 165, 161, true,
        [](DeviceManagement::Drive* drive) { return std::make_unique<WriteCacheReorderingStateParser>(drive); },
        [](const std::string& text, uint16_t& value) {
            const std::string word = ToLower(text);
            value = word == "enable" ? 1 : word == "disable" ? 2 : 0;
            return value != 0;
        },
        [](DeviceManagement::Drive* drive, uint16_t value, bool isVolatile) {
            return std::make_unique<SCT_Write_Cache_Reordering_State>(drive, false, false, isVolatile, value, nullptr);
        },
        true};
    return RunFeatureControlOption(frontEnd, drives, option);
}
