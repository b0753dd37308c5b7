#include "readers/ReaderCommands.h"

#include "frontend/CommandOption.h"
#include "frontend/CommandStub.h"
#include "frontend/QalCLI.h"

std::unique_ptr<CLIParser> DescribeSmart()
{
    auto parser = std::make_unique<CLIParser>();
    Parameter& smart = AddCommandOption(*parser, "-smart", ValueType::Optional,
                                        "Display selected drive's SMART data to the screen.",
                                        "-drive_index 1 -smart");
    smart.AddArgument("[filename]", "(Optional)  Save the SMART data to the given file. Data is "
                                    "saved in CSV format.");
    smart.AddExample("-drive_index 1 -smart smartData.csv");
    return parser;
}

int32_t RunSmart(QalCLI& frontEnd, const SelectedDrives& /*drives*/)
{
    return FinishNotAvailable(frontEnd, "Smart Parser - Run CLI");
}
