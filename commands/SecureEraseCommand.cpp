#include "commands/DriveCommands.h"

#include "frontend/CommandOption.h"
#include "frontend/CommandStub.h"
#include "frontend/QalCLI.h"

std::unique_ptr<CLIParser> DescribeSecureErase()
{
    auto parser = std::make_unique<CLIParser>();
    Parameter& erase = AddCommandOption(*parser, "-secure_erase", ValueType::Flag,
                                        "Secure erase the selected drive. The Tool will prompt "
                                        "prior to issuing the secure erase.",
                                        "-drive_index 1 -secure_erase");
    erase.AddDescriptionLine("WARNING! SECURE ERASE WILL ERASE ALL DATA ON THE DRIVE!");
    return parser;
}

int32_t RunSecureErase(QalCLI& frontEnd, const SelectedDrives& /*drives*/)
{
    return FinishNotAvailable(frontEnd, "Secure Erase - Run CLI");
}
