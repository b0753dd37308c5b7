#include "readers/ReaderCommands.h"

#include "devicemanagement/Drive.h"
#include "frontend/CommandOption.h"
#include "frontend/QalCLI.h"
#include "readers/FeatureControlParser.h"
#include "commands/sct/SCTCommands.h"

std::unique_ptr<CLIParser> DescribeWriteCacheState()
{
    auto parser = std::make_unique<CLIParser>();
    Parameter& state =
        AddCommandOption(*parser, "-wc_state", ValueType::Optional,
                         "Display the selected drive's write cache state, and option flag.",
                         "-drive_index 1 -wc_state");
    for (const char* line : {"(Optional) Set the drive's write cache state. Use -volatile to "
                             "keep the setting only until the next power cycle. Valid states are:",
                             "1 - write cache state is determined by Set Features.",
                             "2 - write cache state is enabled.",
                             "3 - write cache state is disabled."}) {
        state.AddArgument("[state]", line);
    }
    state.AddExample("-drive_index 1 -wc_state 3");
    state.AddExample("-drive_index 1 -wc_state 1 -volatile");
    return parser;
}

int32_t RunWriteCacheState(QalCLI& frontEnd, const SelectedDrives& drives)
{
    FeatureControlOption option{
        "-wc_state", "Write Cache State Parser - Run CLI", 163, 161, true,
        [](DeviceManagement::Drive* drive) { return std::make_unique<WriteCacheStateParser>(drive); },
        [](const std::string& text, uint16_t& value) { return ReadStateInRange(text, 1, 3, value); },
        [](DeviceManagement::Drive* drive, uint16_t value, bool isVolatile) {
            return std::make_unique<SCT_Write_Cache_State>(drive, false, false, isVolatile, value, nullptr);
        },
        true};
    return RunFeatureControlOption(frontEnd, drives, option);
}
