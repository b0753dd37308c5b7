/*
 * Registers and runs the -error_recovery_control option, which takes zero, one or two values. With
 * zero or one value it reads the timers through an ErrorRecoveryControl reader and prints its
 * table. With two values it writes a new timer value through an SCT_Error_Recovery_Control
 * command. Only the first selected drive is used.
 */
#include "readers/ReaderCommands.h"

#include "devicemanagement/Drive.h"
#include "frontend/CommandOption.h"
#include "frontend/QalCLI.h"
#include "commands/sct/SCTCommands.h"
#include "commands/sct/SctValues.h"
#include "common/Markup.h"
#include "readers/SctReaders.h"

#include <iostream>

std::unique_ptr<CLIParser> DescribeErrorRecoveryControl()
{
    auto parser = std::make_unique<CLIParser>();
    Parameter& control = AddCommandOption(
        *parser, "-error_recovery_control", ValueType::Optional,
        "Display the selected drive's current error read and write recovery timers.",
        "-drive_index 1 -error_recovery_control");
    // Each AddArgument call adds one documented positional value. The order here matches the order
    // RunErrorRecoveryControl reads them in: timer first, then value.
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

int32_t RunErrorRecoveryControl(QalCLI& frontEnd, const SelectedDrives& drives)
{
    int32_t status = 73;
    QalCLI::Log("SCT Error Recovery - Run CLI", "Start");
    if (!frontEnd.IsDriveSelected() || !frontEnd.IsGiven("-error_recovery_control") ||
        drives.empty()) {
        return frontEnd.Finish(status);
    }
    const TextList values = frontEnd.GetValues("-error_recovery_control");
    // More than two values can never form a valid request, so they are refused before any word is
    // checked.
    if (values.size() > 2) {
        return frontEnd.Finish(158);
    }
    const std::string timerWord = values.empty() ? std::string() : values.front();
    const bool readTimer = timerWord == "read_timer";
    // When a timer word is given it must be one of the two names. In the two-value case this check
    // also covers the first word, so readTimer false then means write_timer.
    if (!values.empty() && !readTimer && timerWord != "write_timer") {
        return frontEnd.Finish(158);
    }

    if (values.size() < 2) {
        // Example: no values asks for "both", and "read_timer" asks for "read".
        ErrorRecoveryControl reader(drives.front(),
                                    values.empty() ? "both" : readTimer ? "read" : "write");
        status = reader.GetStatus();
        if (status == 1) {
            reader.Execute();
            status = reader.GetStatus();
        }
        if (status == 0) {
            WriteMarkup(std::cout, reader.ToString()) << "\n";
        }
        return frontEnd.Finish(status);
    }

    // An empty or non-numeric value is refused: it would otherwise set the timer to 0.
    int64_t value = 0;
    // The upper bound keeps the number inside the uint16_t cast below. Example: "write_timer 5"
    // passes with 5, which is 500 ms by the help text's 100 ms units, while 70000 is refused.
    if (!ReadSctValue(values.back(), value) || value < 0 || value > 0xFFFF) {
        return frontEnd.Finish(158);
    }
    SCT_Error_Recovery_Control set(drives.front(), false, readTimer, static_cast<uint16_t>(value),
                                   nullptr);
    status = set.GetStatus();
    // The command runs only when its status is 1. The status it leaves afterwards is what Finish
    // reports.
    if (status == 1) {
        set.Execute();
        status = set.GetStatus();
    }
    return frontEnd.Finish(status);
}
