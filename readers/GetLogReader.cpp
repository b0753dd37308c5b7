#include "readers/ReaderCommands.h"

#include "common/Markup.h"
#include "common/Strings.h"
#include "devicemanagement/Drive.h"
#include "frontend/CommandOption.h"
#include "frontend/QalCLI.h"
#include "readers/NVMeLogParser.h"

#include <iostream>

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

int32_t RunGetLog(QalCLI& frontEnd, const SelectedDrives& drives)
{
    int32_t status = 73;
    QalCLI::Log("NVMe Log Parser - Run CLI", "Start");
    if (!frontEnd.IsDriveSelected() || !frontEnd.IsGiven("-get_log") || drives.empty()) {
        return frontEnd.Finish(status);
    }
    const std::string value = frontEnd.GetValue("-get_log");
    if (!IsDecimalDigits(value)) {
        return frontEnd.Finish(status);
    }

    // The whole number picks the log: a value past 255 is refused, never taken for the
    // id in its low byte.
    std::unique_ptr<NVMeLogParser> reader = CreateLogParser(ParseLong(value), drives.front());
    if (!reader) {
        return frontEnd.Finish(202);
    }
    if (reader->GetStatus() == 1 && reader->Execute()) {
        WriteMarkup(std::cout, reader->ToString()) << "\n";
    }
    status = reader->GetStatus();
    reader.reset();
    return frontEnd.Finish(status);
}
