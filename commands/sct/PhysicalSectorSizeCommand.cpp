#include "commands/DriveCommands.h"

#include "commands/sct/SCTCommands.h"
#include "commands/sct/SctValues.h"
#include "devicemanagement/Drive.h"
#include "frontend/CommandOption.h"
#include "frontend/QalCLI.h"

#include <iostream>

std::unique_ptr<CLIParser> DescribePhysicalSectorSize()
{
    auto parser = std::make_unique<CLIParser>();
    Parameter& size = AddCommandOption(
        *parser, "-physical_sector_size", ValueType::Optional,
        "Display the selected drives physical sector size to the screen.",
        "-drive_index 1 -physical_sector_size 1");
    for (const char* line : {"(Optional) Set the selected drive's physical sector size. "
                             "Supported values are:",
                             "0 = 512Byte physical sector size.",
                             "1 = 4KByte physical sector size."}) {
        size.AddArgument("[state]", line);
    }
    return parser;
}

int32_t RunPhysicalSectorSize(QalCLI& frontEnd, const SelectedDrives& drives)
{
    int32_t status = 73;
    QalCLI::Log("Physical_Sector_Size - Run CLI", "Start");
    if (!frontEnd.IsDriveSelected() || !frontEnd.IsGiven("-physical_sector_size") ||
        drives.empty()) {
        return frontEnd.Finish(status);
    }
    const TextList values = frontEnd.GetValues("-physical_sector_size");
    if (values.empty()) {
        SCT_Physical_Sector_Size query(drives.front(), true, 0, nullptr);
        status = query.GetStatus();
        if (status == 1) {
            query.Execute();
            status = query.GetStatus();
        }
        if (status == 0) {
            switch (query.GetStatusWord()) {
            case 0:
                std::cout << "Physical Sector Size = 512 Bytes" << "\n";
                break;
            case 1:
                std::cout << "Physical Sector Size = 4K Bytes" << "\n";
                break;
            default:
                std::cout << "Physical Sector Size is unknown!" << "\n";
                break;
            }
        }
        return frontEnd.Finish(status);
    }
    // An empty or non-numeric value must not turn into state 0 (512-byte sectors).
    int64_t state = 0;
    if (values.size() != 1 || !ReadSctValue(values.front(), state)) {
        return frontEnd.Finish(status);
    }
    if (state != 0 && state != 1) {
        std::cout << "Error: Invalid state value provided. The value can be either 0 or 1."
                  << "\n";
        return frontEnd.Finish(status);
    }
    SCT_Physical_Sector_Size set(drives.front(), false, static_cast<uint8_t>(state), nullptr);
    status = set.GetStatus();
    if (status == 1) {
        set.Execute();
        status = set.GetStatus();
    }
    return frontEnd.Finish(status);
}
