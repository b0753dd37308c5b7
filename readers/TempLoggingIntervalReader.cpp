#include "readers/ReaderCommands.h"

#include "frontend/CommandOption.h"
#include "frontend/CommandStub.h"
#include "frontend/QalCLI.h"

std::unique_ptr<CLIParser> DescribeTempLoggingInterval()
{
    auto parser = std::make_unique<CLIParser>();
    Parameter& interval = AddCommandOption(
        *parser, "-temp_logging_interval", ValueType::Optional,
        "Display the selected drive's temperature logging interval time,  and option flag.",
        "-drive_index 1 -temp_logging_interval");
    interval.AddArgument("[time]", "(Optional) Set the selected drives temperature logging "
                                   "interval time in minutes. 1 <= time <= 65535.");
    interval.AddArgument("[time]", "Use -volatile to make the setting persist after power cycle.");
    interval.AddExample("-drive_index 1 -temp_logging_interval 2");
    interval.AddExample("-drive_index 1 -temp_logging_interval 5 -volatile");
    return parser;
}

int32_t RunTempLoggingInterval(QalCLI& frontEnd, const SelectedDrives& /*drives*/)
{
    return FinishNotAvailable(frontEnd, "Temperature Logging Interval Parser - Run CLI");
}
