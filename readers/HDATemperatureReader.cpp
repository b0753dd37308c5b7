#include "readers/ReaderCommands.h"

#include "frontend/CommandOption.h"
#include "frontend/CommandStub.h"
#include "frontend/QalCLI.h"

std::unique_ptr<CLIParser> DescribeHDATemperature()
{
    auto parser = std::make_unique<CLIParser>();
    AddCommandOption(*parser, "-hda_temp", ValueType::Flag,
                     "Display selected drive's HDA Temperature data.", "-drive_index 1 -hda_temp");
    return parser;
}

int32_t RunHDATemperature(QalCLI& frontEnd, const SelectedDrives& /*drives*/)
{
    return FinishNotAvailable(frontEnd, "HDA Temperature - Run CLI");
}
