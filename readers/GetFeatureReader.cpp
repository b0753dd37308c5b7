/*
 * Registers and runs the -get_feature option, which reads one NVMe feature by its decimal ID. The
 * run checks the value's digits and asks CreateGetFeature for a reader matching the ID. It
 * executes that reader and prints its table only when execution succeeds.
 */
#include "readers/ReaderCommands.h"

#include "common/Markup.h"
#include "common/Strings.h"
#include "devicemanagement/Drive.h"
#include "frontend/CommandOption.h"
#include "frontend/QalCLI.h"
#include "readers/GetFeature_NVMe.h"

#include <iostream>

std::unique_ptr<CLIParser> DescribeGetFeature()
{
    auto parser = std::make_unique<CLIParser>();
    Parameter& feature = AddCommandOption(*parser, "-get_feature", ValueType::Single,
                                          "Dispaly the given NVMe feature ID data to the screen.",
                                          "-drive_index 1 -get_feature 4");
    // Each text becomes its own "(fid)" argument line, so the help shows the intro and then one
    // line per supported ID.
    for (const char* line : {"(Required) The feature ID to parse. fid must be a decimal integer "
                             "literal. Supported feature ID's are:",
                             "1 - Arbitration", "2 - Power Management",
                             "4 - Temperature Threshold", "5 - Error Recovery",
                             "7 - Number of Queues", "8 - Interrupt Coalescing",
                             "9 - Interrupt Vector Configuration", "10 - Write Atomicity",
                             "11 - Asynchronous Event Configuration", "194 - Native Max LBA",
                             "198 - Power Governor"}) {
        feature.AddArgument("(fid)", line);
    }
    return parser;
}

int32_t RunGetFeature(QalCLI& frontEnd, const SelectedDrives& drives)
{
    int32_t status = 73;
    QalCLI::Log("NVMe Get Feature - Run CLI", "Start");
    if (!frontEnd.IsDriveSelected() || !frontEnd.IsGiven("-get_feature") || drives.empty()) {
        return frontEnd.Finish(status);
    }
    const std::string value = frontEnd.GetValue("-get_feature");
    // A value that is not all decimal digits finishes with the unchanged starting status.
    if (!IsDecimalDigits(value)) {
        return frontEnd.Finish(status);
    }

    // The whole number picks the feature: a value past 255 is refused, never taken for
    // the id in its low byte.
    std::unique_ptr<GetFeature_NVMe> reader = CreateGetFeature(ParseLong(value), drives.front());
    // A null reader means CreateGetFeature has no reader for that ID, which gives its own status.
    if (!reader) {
        return frontEnd.Finish(201);
    }
    // Execute is attempted only when the reader is ready with status 1. The table prints only if
    // Execute returns true.
    if (reader->GetStatus() == 1 && reader->Execute()) {
        WriteMarkup(std::cout, reader->ToString()) << "\n";
    }
    // The status is copied before the reader is released, since Finish is called after the reset.
    status = reader->GetStatus();
    reader.reset();
    return frontEnd.Finish(status);
}
