#include "commands/DriveCommands.h"

#include "frontend/CommandOption.h"
#include "frontend/CommandStub.h"
#include "frontend/QalCLI.h"

std::unique_ptr<CLIParser> DescribeWriteSame()
{
    auto parser = std::make_unique<CLIParser>();
    Parameter& same = AddCommandOption(
        *parser, "-write_same", ValueType::Optional,
        "Issue SCT Write Same command to the selected drive. The start LBA, number of sectors, "
        "and data pattern must be specified. The tool will prompt prior to issuing the Write "
        "Same command.",
        "-drive_index 1 -write_same 0 5 0x0000ABAB");
    same.AddArgument("(LBA)", "(Required) The start LBA to begin the write. Value must be a "
                              "decimal integer literal.");
    same.AddArgument("(count)", "(Required) Number of logical sectors to fill with given "
                                "pattern. Value must be a decimal integer literal.");
    same.AddArgument("(pattern)", "(Required) 4-byte hex pattern to use for repeated write.");
    return parser;
}

int32_t RunWriteSame(QalCLI& frontEnd, const SelectedDrives& /*drives*/)
{
    return FinishNotAvailable(frontEnd, "SCT Write Same - Run CLI");
}
