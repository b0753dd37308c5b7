#include "commands/DriveCommands.h"

#include "frontend/CommandOption.h"
#include "frontend/CommandStub.h"
#include "frontend/QalCLI.h"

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

int32_t RunPhysicalSectorSize(QalCLI& frontEnd, const SelectedDrives& /*drives*/)
{
    return FinishNotAvailable(frontEnd, "Physical_Sector_Size - Run CLI");
}
