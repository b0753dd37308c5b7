#include "commands/DriveCommands.h"

#include "commands/SetFeatures.h"
#include "devicemanagement/Drive.h"
#include "frontend/CommandOption.h"
#include "frontend/QalCLI.h"

#include <iostream>
#include <string>

std::unique_ptr<CLIParser> DescribeWriteCache()
{
    auto parser = std::make_unique<CLIParser>();
    AddCommandOption(*parser, "-enable_wc", ValueType::Flag,
                     "Enable drive's write cache feature via ATA set features command. Word 85, "
                     "bit 5 of Identify Device data will report 1 when Write Cache is enabled.",
                     "-drive_index 1 -enable_wc");
    AddCommandOption(*parser, "-disable_wc", ValueType::Flag,
                     "Disable drive's write cache feature via ATA set features command. Word "
                     "85, bit 5 of Identify Device data will report 0 when Write Cache is "
                     "disabled.",
                     "-drive_index 1 -disable_wc");
    return parser;
}

int32_t RunWriteCache(QalCLI& frontEnd, const SelectedDrives& drives)
{
    const std::string title = "Write Cache - Run CLI";
    int32_t status = 73;
    QalCLI::Log(title, "Start");
    const bool enable = frontEnd.IsGiven("-enable_wc");
    if (!frontEnd.IsDriveSelected() || !(enable || frontEnd.IsGiven("-disable_wc")) ||
        drives.empty()) {
        return frontEnd.Finish(status);
    }
    // Both given: the enable wins.
    QalCLI::Log(title, enable ? "-enable_wc option given." : "-disable_wc option given.");
    const std::string word = enable ? "Enable" : "Disable";

    WriteCache command(drives.front(), enable, nullptr);
    status = command.GetStatus();
    if (status == 1) {
        command.Execute();
        status = command.GetStatus();
        std::cout << word << (status == 0 ? " Write Cache succeeded." : " Write Cache failed!")
                  << "\n";
    }
    return frontEnd.Finish(status);
}
