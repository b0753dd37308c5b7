#include "commands/DriveCommands.h"

#include "frontend/CommandOption.h"
#include "frontend/CommandStub.h"
#include "frontend/QalCLI.h"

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

int32_t RunDIPM(QalCLI& frontEnd, const SelectedDrives& /*drives*/)
{
    return FinishNotAvailable(frontEnd, "DIPM - Run CLI");
}
