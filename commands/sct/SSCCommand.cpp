#include "commands/DriveCommands.h"
#include "devicemanagement/Drive.h"

#include "commands/sct/SCTCommands.h"
#include "commands/sct/SCTPhyCommands.h"
#include "common/Markup.h"

#include "frontend/CommandOption.h"
#include "frontend/QalCLI.h"

#include <iostream>

std::unique_ptr<CLIParser> DescribeSSC()
{
    auto parser = std::make_unique<CLIParser>();
    AddCommandOption(*parser, "-enable_ssc", ValueType::Flag,
                     "Enable the drive's spread spectrum clocking (SSC) feature. Word 129, bit 1 "
                     "of Identify Device data will report 1 when SSC is enabled. For the setting "
                     "to take effect the drive will need to be power cycled.",
                     "-drive_index 1 -enable_ssc");
    AddCommandOption(*parser, "-disable_ssc", ValueType::Flag,
                     "Disable the drive's spread spectrum clocking feature. Word 129, bit 1 of "
                     "Identify Device data will report 0 when SSC is disabled. For the setting to "
                     "take effect the drive will need to be power cycled.",
                     "-drive_index 1 -disable_ssc");
    return parser;
}

int32_t RunSSC(QalCLI& frontEnd, const SelectedDrives& drives)
{
    int32_t status = 73;
    const std::string tag = "SCT SSC - Run CLI";
    QalCLI::Log(tag, "Start");
    const bool enable = frontEnd.IsGiven("-enable_ssc");
    if (!frontEnd.IsDriveSelected() || !(enable || frontEnd.IsGiven("-disable_ssc")) ||
        drives.empty()) {
        return frontEnd.Finish(status);
    }
    QalCLI::Log(tag, enable ? "-enable_ssc option given." : "-disable_ssc option given.");
    const std::string word = enable ? "Enable" : "Disable";

    SCT_SSC command(drives.front(), enable, nullptr);
    status = command.GetStatus();
    // ProductFamilyS keeps no count of SCT saves for this setting.
    if (status == 1 && IsVendorSctFamily(*drives.front())) {
        status = command.CheckSavesRemaining(true);
    }
    if (status == 1) {
        command.Execute();
        status = command.GetStatus();
        WriteMarkup(std::cout, word);
        if (status != 0) {
            std::cout << " SSC failed!" << "\n";
        } else {
            std::cout << " SSC succeeded.\nPower cycle the drive for changes to take effect." << "\n";
        }
    }
    return frontEnd.Finish(status);
}
