#include "commands/DriveCommands.h"

#include "frontend/CommandOption.h"
#include "frontend/CommandStub.h"
#include "frontend/QalCLI.h"

std::unique_ptr<CLIParser> DescribeFormat()
{
    auto parser = std::make_unique<CLIParser>();
    Parameter& format = AddCommandOption(
        *parser, "-format", ValueType::Optional,
        "Format the selected drive. The tool will prompt prior to issuing the format.",
        "-drive_index 1 -format");
    format.AddDescriptionLine("WARNING! FORMAT WILL ERASE ALL DATA ON THE DRIVE!");

    format.AddArgument("[SES]", "(Optional) Secure Erase Setting. Supported values are:");
    format.AddArgument("[SES]", "0 = No Secure Erase{ NVMe: Default } / Standard Secure Erase{ "
                                "ATA: Default }");
    format.AddArgument("[SES]", "1 = User Data Erase {NVMe} / Enhanced Secure Erase {ATA}");
    format.AddArgument("[SES]", "2 = Crypto Erase {NVMe Only}");

    format.AddArgument("[PI]", "(Optional) Protection Information {NVMe Only. Selected drive may "
                               "not support all options}. Supported values are:");
    format.AddArgument("[PI]", "0 = Protection Information not enabled {Default }");
    format.AddArgument("[PI]", "1 = Protection Information Type 1 enabled");
    format.AddArgument("[PI]", "2 = Protection Information Type 2 enabled");
    format.AddArgument("[PI]", "3 = Protection Information Type 3 enabled");

    format.AddArgument("[LBAF]", "(Optional) LBA Format {NVMe Only. Selected drive may not "
                                 "support all options.} See identify controller information "
                                 "for supported values. Default = 0");

    format.AddArgument("[PIL]", "(Optional) Protection Information Location {NVMe Only}. "
                                "Supported values are:");
    format.AddArgument("[PIL]", "0 = Protection information is transferred as the last 8 bytes "
                                "of metadata when protection information is enabled. {Default}");
    format.AddArgument("[PIL]", "1 = Protection information is transferred as the first 8 bytes "
                                "of metadata when protection information is enabled.");

    format.AddArgument("[MS]", "(Optional) Metadata Settings {NVMe Only}. Supported values are:");
    format.AddArgument("[MS]", "0 = Metadata is transferred as part of a separate contiguous "
                               "buffer. {Default}");
    format.AddArgument("[MS]", "1 = Metadata is transferred as part of an extended data LBA.");

    format.AddExample("-drive_index 1 -format 1 2 0");
    return parser;
}

int32_t RunFormat(QalCLI& frontEnd, const SelectedDrives& /*drives*/)
{
    return FinishNotAvailable(frontEnd, "Format - Run CLI");
}
