/*
 * Registers the -read_phy_settings flag. Its run passes RunSctDataTable a factory that builds a
 * CustomPhySettings reader for the drive.
 */
#include "readers/ReaderCommands.h"

#include "devicemanagement/Drive.h"
#include "frontend/CommandOption.h"
#include "frontend/QalCLI.h"
#include "readers/SctReaders.h"

std::unique_ptr<CLIParser> DescribeReadPhySettings()
{
    auto parser = std::make_unique<CLIParser>();
    AddCommandOption(*parser, "-read_phy_settings", ValueType::Flag,
                     "Display selected drive's PHY Settings.", "-drive_index 1 -read_phy_settings");
    return parser;
}

int32_t RunReadPhySettings(QalCLI& frontEnd, const SelectedDrives& drives)
{
    // The lambda captures nothing, so it converts to the plain function pointer that
    // RunSctDataTable takes.
    return RunSctDataTable(frontEnd, drives, "-read_phy_settings", "Custom Phy Settings - Run CLI",
                           [](DeviceManagement::Drive* drive) -> std::unique_ptr<SctDataTableParser> {
                               return std::make_unique<CustomPhySettings>(drive);
                           });
}
