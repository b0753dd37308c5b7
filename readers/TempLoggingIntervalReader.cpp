#include "readers/ReaderCommands.h"

#include "devicemanagement/Drive.h"
#include "frontend/CommandOption.h"
#include "frontend/QalCLI.h"
#include "readers/FeatureControlParser.h"
#include "commands/sct/SCTCommands.h"

std::unique_ptr<CLIParser> DescribeTempLoggingInterval()
{
    auto parser = std::make_unique<CLIParser>();
    Parameter& interval = AddCommandOption(
        *parser, "-temp_logging_interval", ValueType::Optional,
        "Display the selected drive's temperature logging interval time,  and option flag.",
        "-drive_index 1 -temp_logging_interval");
    interval.AddArgument("[time]", "(Optional) Set the selected drives temperature logging "
                                   "interval time in minutes. 1 <= time <= 65535.");
    interval.AddArgument("[time]", "Use -volatile to keep the setting only until the next power cycle.");
    interval.AddExample("-drive_index 1 -temp_logging_interval 2");
    interval.AddExample("-drive_index 1 -temp_logging_interval 5 -volatile");
    return parser;
}

int32_t RunTempLoggingInterval(QalCLI& frontEnd, const SelectedDrives& drives)
{
    FeatureControlOption option{
        "-temp_logging_interval", "Temperature Logging Interval Parser - Run CLI", 162, 161, true,
        [](DeviceManagement::Drive* drive) { return std::make_unique<TempLoggingIntervalParser>(drive); },
        [](const std::string& text, uint16_t& value) { return ReadStateInRange(text, 1, 65535, value); },
        [](DeviceManagement::Drive* drive, uint16_t value, bool isVolatile) {
            return std::make_unique<SCT_Temperature_Logging_Interval>(drive, false, false, isVolatile, value, nullptr);
        },
        false};
    return RunFeatureControlOption(frontEnd, drives, option);
}
