#include "commands/DriveCommands.h"

#include "commands/SecureErase.h"
#include "frontend/CommandOption.h"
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

int32_t RunSecureErase(QalCLI& frontEnd, const SelectedDrives& drives)
{
    int32_t status = 73;
    QalCLI::Log("Secure Erase - Run CLI", "Start");
    if (frontEnd.IsDriveSelected() && frontEnd.IsGiven("-secure_erase") && !drives.empty()) {
        status = SecureEraseDrive(drives.front(), frontEnd.IsGiven("-force"));
    }
    return frontEnd.Finish(status);
}
