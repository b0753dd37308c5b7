#include "readers/ReaderCommands.h"

#include "devicemanagement/Drive.h"
#include "frontend/CommandOption.h"
#include "frontend/QalCLI.h"
#include "readers/FeatureControlParser.h"
#include "commands/sct/SCTCommands.h"

std::unique_ptr<CLIParser> DescribePLITestTimeInterval()
{
    auto parser = std::make_unique<CLIParser>();
    Parameter& interval = AddCommandOption(
        *parser, "-pli_test_time_interval", ValueType::Optional,
        "Display the selected drive's PLI test time interval,  and option flag.",
        "-drive_index 1 -pli_test_time_interval");
    for (const char* line :
         {"(Optional) Set the selected drives PLI test time interval. Use -volatile to keep the "
          "setting only until the next power cycle. Valid values are:",
          "0: stop interval testing, no immediate test",
          "1: stop interval testing, do immediate test",
          "2: test every hour (60 minutes), do immediate test",
          "3: test every day (1440 minutes), do immediate test",
          "4: test every 3 days (4320 minutes), do immediate test",
          "5: test every 7 days (10080 minutes), do immediate test",
          "6: test every 14 days (20160 minutes), do immediate test"}) {
        interval.AddArgument("[test_time_interval]", line);
    }
    interval.AddExample("-drive_index 1 -pli_test_time_interval 2");
    interval.AddExample("-drive_index 1 -pli_test_time_interval 5 -volatile");
    return parser;
}

int32_t RunPLITestTimeInterval(QalCLI& frontEnd, const SelectedDrives& drives)
{
    FeatureControlOption option{
        "-pli_test_time_interval", "PLI Cap Test Time Interval Parser - Run CLI", 164, 161, true,
        [](DeviceManagement::Drive* drive) { return std::make_unique<PLICapTestTimeIntervalParser>(drive); },
        [](const std::string& text, uint16_t& value) { return ReadStateInRange(text, 0, 6, value); },
        [](DeviceManagement::Drive* drive, uint16_t value, bool isVolatile) {
            return std::make_unique<SCT_PLI_Cap_Test_Time_Interval>(drive, false, false, isVolatile, value, nullptr);
        },
        false};
    return RunFeatureControlOption(frontEnd, drives, option);
}
