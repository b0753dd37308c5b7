/*
 * Registers the -phy_counters flag and runs it. The run builds a PhyCountersParser for the first
 * selected drive and executes it only when its initial status is 1. The table is printed as markup
 * only when the final status is 0.
 */
#include "readers/ReaderCommands.h"

#include "common/Markup.h"
#include "devicemanagement/Drive.h"
#include "frontend/CommandOption.h"
#include "frontend/QalCLI.h"
#include "readers/PhyCountersParser.h"

#include <iostream>

std::unique_ptr<CLIParser> DescribePhyCounters()
{
    auto parser = std::make_unique<CLIParser>();
    AddCommandOption(*parser, "-phy_counters", ValueType::Flag,
                     "Display the PHY Counters data to the screen.",
                     "-drive_index 1 -phy_counters");
    return parser;
}

int32_t RunPhyCounters(QalCLI& frontEnd, const SelectedDrives& drives)
{
    // Status 73 is returned when no drive is selected, the option is absent or the drive list is
    // empty.
    int32_t status = 73;
    QalCLI::Log("PHY Counters - Run CLI", "Start");
    if (!frontEnd.IsDriveSelected() || !frontEnd.IsGiven("-phy_counters") || drives.empty()) {
        return frontEnd.Finish(status);
    }
    // Only the first selected drive is read.
    PhyCountersParser reader(drives.front());
    status = reader.GetStatus();
    if (status == 1) {
        reader.Execute();
        status = reader.GetStatus();
        if (status == 0) {
            WriteMarkup(std::cout, reader.ToString()) << "\n";
        }
    }
    return frontEnd.Finish(status);
}
