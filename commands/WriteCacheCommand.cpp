#include "commands/DriveCommands.h"

#include "frontend/CommandOption.h"
#include "frontend/CommandStub.h"
#include "frontend/QalCLI.h"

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

int32_t RunWriteCache(QalCLI& frontEnd, const SelectedDrives& /*drives*/)
{
    return FinishNotAvailable(frontEnd, "Write Cache - Run CLI");
}
