#include "readers/ReaderCommands.h"

#include "frontend/CommandOption.h"
#include "frontend/CommandStub.h"
#include "frontend/QalCLI.h"

std::unique_ptr<CLIParser> DescribeGetFeature()
{
    auto parser = std::make_unique<CLIParser>();
    Parameter& feature = AddCommandOption(*parser, "-get_feature", ValueType::Single,
                                          "Dispaly the given NVMe feature ID data to the screen.",
                                          "-drive_index 1 -get_feature 4");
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

int32_t RunGetFeature(QalCLI& frontEnd, const SelectedDrives& /*drives*/)
{
    return FinishNotAvailable(frontEnd, "NVMe Get Feature - Run CLI");
}
