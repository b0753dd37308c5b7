/*
 * Registers the -em_status flag option and runs it. The run hands RunSctDataTable the option name,
 * a log title and a factory that builds an EMStatus table parser for whichever drive it is given.
 */
#include "readers/ReaderCommands.h"

#include "devicemanagement/Drive.h"
#include "frontend/CommandOption.h"
#include "frontend/QalCLI.h"
#include "readers/SctReaders.h"

std::unique_ptr<CLIParser> DescribeEMStatus()
{
    auto parser = std::make_unique<CLIParser>();
    AddCommandOption(*parser, "-em_status", ValueType::Flag,
                     "Display selected drive's Endurance Manager status data.",
                     "-drive_index 1 -em_status");
    return parser;
}

int32_t RunEMStatus(QalCLI& frontEnd, const SelectedDrives& drives)
{
    return RunSctDataTable(frontEnd, drives, "-em_status", "Endurance Manager Status - Run CLI",
                           [](DeviceManagement::Drive* drive) -> std::unique_ptr<SctDataTableParser> {
                               return std::make_unique<EMStatus>(drive);
                           });
}
