/*
 * Parses the DIPM enable and disable options, runs the DIPM command on the first selected drive
 * and prints whether it succeeded.
 */
#include "commands/DriveCommands.h"

#include "commands/SetFeatures.h"
#include "devicemanagement/Drive.h"
#include "frontend/CommandOption.h"
#include "frontend/QalCLI.h"

#include <iostream>
#include <string>

std::unique_ptr<CLIParser> DescribeDIPM()
{
    auto parser = std::make_unique<CLIParser>();
    AddCommandOption(*parser, "-enable_dipm", ValueType::Flag,
                     "Enable drive's DIPM feature. Word 79, bit 3 of Identify Device data will "
                     "report 1 when DIPM is enabled.",
                     "-drive_index 1 -enable_dipm");
    AddCommandOption(*parser, "-disable_dipm", ValueType::Flag,
                     "Disable drive's DIPM feature. Word 79, bit 3 of Identify Device data will "
                     "report 0 when DIPM is disabled.",
                     "-drive_index 1 -disable_dipm");
    return parser;
}

int32_t RunDIPM(QalCLI& frontEnd, const SelectedDrives& drives)
{
    const std::string title = "DIPM - Run CLI";
    // This status is returned unchanged when no drive is selected, when neither option is given or
    // when the drive list is empty.
    int32_t status = 73;
    QalCLI::Log(title, "Start");
    const bool enable = frontEnd.IsGiven("-enable_dipm");
    if (!frontEnd.IsDriveSelected() || !(enable || frontEnd.IsGiven("-disable_dipm")) ||
        drives.empty()) {
        return frontEnd.Finish(status);
    }
    // Both given: the enable wins.
    QalCLI::Log(title, enable ? "-enable_dipm option given." : "-disable_dipm option given.");
    const std::string word = enable ? "Enable" : "Disable";

    // Only the first selected drive is acted on. Execute is called only when the command reports
    // 1, and the status is then read again, where 0 means success.
    DIPM command(drives.front(), enable, nullptr);
    status = command.GetStatus();
    if (status == 1) {
        command.Execute();
        status = command.GetStatus();
        std::cout << word << (status == 0 ? " DIPM succeeded." : " DIPM failed!") << "\n";
    }
    // Every path ends in the front end's Finish with the last status.
    return frontEnd.Finish(status);
}
