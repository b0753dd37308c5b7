#include "commands/DriveCommands.h"

#include "frontend/CommandOption.h"
#include "frontend/CommandStub.h"
#include "frontend/QalCLI.h"

std::unique_ptr<CLIParser> DescribeReadGPL()
{
    auto parser = std::make_unique<CLIParser>();
    Parameter& read = AddCommandOption(
        *parser, "-read_gpl", ValueType::Optional,
        "Read the general purpose log binary and save it to the given filename.",
        "-drive_index 1 -read_gpl supporttedGPL.bin 0 0 1");
    read.AddArgument("(filename)", "(Required) Name of the file to save the GPL binary data to.");
    read.AddArgument("[log address]", "(Optional)  Address of the GPL to read. Value must be a "
                                      "decimal integer literal. Default = 0.");
    read.AddArgument("[page #]", "(Optional) Log page to start reading at. Value must be a "
                                 "decimal integer literal. Default = 0.");
    read.AddArgument("[sectors]", "(Optional) Number of sectors to read from the given GPL "
                                  "address. Value must be a decimal integer literal. Default = 1.");
    return parser;
}

int32_t RunReadGPL(QalCLI& frontEnd, const SelectedDrives& /*drives*/)
{
    // This command has never logged a start line.
    return FinishNotAvailable(frontEnd, "");
}
