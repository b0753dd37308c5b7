#include "readers/ReaderCommands.h"

#include "frontend/CommandOption.h"
#include "frontend/CommandStub.h"
#include "frontend/QalCLI.h"

std::unique_ptr<CLIParser> DescribeErrorRecoveryControl()
{
    auto parser = std::make_unique<CLIParser>();
    Parameter& control = AddCommandOption(
        *parser, "-error_recovery_control", ValueType::Optional,
        "Display the selected drive's current error read and write recovery timers.",
        "-drive_index 1 -error_recovery_control");
    control.AddArgument("[timer]", "(Optional) Display the selected drive's current error "
                                   "recovery time value for the specified timer. Supported "
                                   "values are: read_timer and write_timer.");
    control.AddArgument("[value]", "(Optional) Write the given value to the selected drive's "
                                   "error recovery timer. Must specify a [timer]. Value must be "
                                   "a decimal integer literal and is in 100ms units.");
    control.AddExample("-drive_index 1 -error_recovery_control read_timer");
    control.AddExample("-drive_index 1 -error_recovery_control write_timer 5");
    return parser;
}

int32_t RunErrorRecoveryControl(QalCLI& frontEnd, const SelectedDrives& /*drives*/)
{
    return FinishNotAvailable(frontEnd, "SCT Error Recovery - Run CLI");
}
