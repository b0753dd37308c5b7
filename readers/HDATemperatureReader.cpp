#include "readers/ReaderCommands.h"

#include "devicemanagement/Drive.h"
#include "frontend/CommandOption.h"
#include "frontend/QalCLI.h"
#include "readers/SctReaders.h"

std::unique_ptr<CLIParser> DescribeHDATemperature()
{
    auto parser = std::make_unique<CLIParser>();
    AddCommandOption(*parser, "-hda_temp", ValueType::Flag,
                     "Display selected drive's HDA Temperature data.", "-drive_index 1 -hda_temp");
    return parser;
}

int32_t RunHDATemperature(QalCLI& frontEnd, const SelectedDrives& drives)
{
    return RunSctDataTable(frontEnd, drives, "-hda_temp", "HDA Temperature - Run CLI",
                           [](DeviceManagement::Drive* drive) -> std::unique_ptr<SctDataTableParser> {
                               return std::make_unique<HDATemperature>(drive);
                           });
}
