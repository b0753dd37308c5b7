#include "readers/ReaderCommands.h"

#include "frontend/CommandOption.h"
#include "frontend/CommandStub.h"
#include "frontend/QalCLI.h"

std::unique_ptr<CLIParser> DescribeGetLog()
{
    auto parser = std::make_unique<CLIParser>();
    Parameter& log = AddCommandOption(*parser, "-get_log", ValueType::Single,
                                      "Display the given NVMe log data to the screen.",
                                      "-drive_index 1 -get_log 2");
    // The short ids are padded so that the dashes line up in the help.
    for (const char* line : {"(Required) NVMe Log ID to parse. Supported log ID's are:",
                             "1   - Error Information", "2   - SMART / Health Information",
                             "3   - Firmware Slot Information",
                             "196 - Endurance Manager Statistics",
                             "197 - Temperature Statistics", "202 - SMART Attributes"}) {
        log.AddArgument("(log id)", line);
    }
    return parser;
}

int32_t RunGetLog(QalCLI& frontEnd, const SelectedDrives& /*drives*/)
{
    return FinishNotAvailable(frontEnd, "NVMe Log Parser - Run CLI");
}
