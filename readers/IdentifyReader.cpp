#include "readers/ReaderCommands.h"

#include "frontend/CommandOption.h"
#include "frontend/CommandStub.h"
#include "frontend/QalCLI.h"

std::unique_ptr<CLIParser> DescribeIdentify()
{
    auto parser = std::make_unique<CLIParser>();
    Parameter& identify =
        AddCommandOption(*parser, "-identify", ValueType::Optional,
                         "Display selected drive's Identify Device data to the screen.",
                         "-drive_index 1 -identify");
    identify.AddArgument("[filename]", "(Optional) Save the Identify Device data to the given "
                                       "file. Data is saved in CSV format.");
    return parser;
}

int32_t RunIdentify(QalCLI& frontEnd, const SelectedDrives& /*drives*/)
{
    return FinishNotAvailable(frontEnd, "Identify Parser - Run CLI");
}
