#include "commands/DriveCommands.h"

#include "commands/SetFeatures.h"
#include "devicemanagement/Drive.h"
#include "frontend/CommandOption.h"
#include "frontend/QalCLI.h"

#include <cmath>
#include <iostream>
#include <sstream>
#include <string>

namespace {

constexpr double kLargestThreshold = 65535.0;

// The value as a number, or NaN when the text is not wholly one: a stream read of "1.2.3"
// or "." would otherwise stop early and give a number the user never wrote.
double WholeNumber(const std::string& text)
{
    std::istringstream stream(text);
    double value = 0.0;
    if (!(stream >> value) || !std::isfinite(value)) {
        return std::nan("");
    }
    stream.peek();
    return stream.eof() ? value : std::nan("");
}

}  // namespace

std::unique_ptr<CLIParser> DescribeSetTempThreshold()
{
    auto parser = std::make_unique<CLIParser>();
    Parameter& threshold = AddCommandOption(*parser, "-set_temp_threshold", ValueType::Numeric,
                                            "Set the drives temperature threshold value.",
                                            "-drive_index 1 -set_temp_threshold 1234");
    threshold.AddArgument("(value)", "(Required) Temperature threhold value in units Kelvin. Max "
                                     "allowed value is 65535. Value must be given as a decimal "
                                     "integer literal.");
    return parser;
}

int32_t RunSetTempThreshold(QalCLI& frontEnd, const SelectedDrives& drives)
{
    int32_t status = 73;
    QalCLI::Log("Temperature Threshold - Run CLI", "Start");
    if (!frontEnd.IsDriveSelected() || !frontEnd.IsGiven("-set_temp_threshold") ||
        drives.empty()) {
        return frontEnd.Finish(status);
    }
    // A value that is not a number fails both comparisons (NaN), so it can never reach
    // the drive as 0 K.
    const double kelvin = WholeNumber(frontEnd.GetValue("-set_temp_threshold"));
    if (!(kelvin >= 0.0 && kelvin <= kLargestThreshold)) {
        std::cout << "Invalid value for threshold. Value must be between 0 and 65535." << "\n";
        return frontEnd.Finish(status);
    }

    TemperatureThreshold command(drives.front(), static_cast<uint16_t>(kelvin), nullptr);
    status = command.GetStatus();
    if (status == 1) {
        command.Execute();
        status = command.GetStatus();
    }
    return frontEnd.Finish(status);
}
