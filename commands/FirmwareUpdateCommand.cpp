#include "commands/DriveCommands.h"

#include "commands/FirmwareUpdate.h"
#include "common/Markup.h"
#include "devicemanagement/Drive.h"
#include "frontend/CommandOption.h"
#include "frontend/QalCLI.h"

#include <iostream>

std::unique_ptr<CLIParser> DescribeFirmwareUpdate()
{
    auto parser = std::make_unique<CLIParser>();
    // The option has always opened its help with an empty description row and an example
    // row that is the program path alone; the real texts follow them.
    Parameter& update = AddCommandOption(*parser, "-firmware_update", ValueType::Optional, "", "");
    update.AddDescriptionLine("Update the firmware of the selected drive. The Tool will prompt "
                              "prior to issuing the firmware update.");
    update.AddArgument("(filename)", "(Required) Firmware binary file to update the drive with.");
    update.AddExample("-drive_index 1 -firmware_update firmwareBinaryFile.bin");
    return parser;
}

int32_t RunFirmwareUpdate(QalCLI& frontEnd, const SelectedDrives& drives)
{
    QalCLI::Log("Firmware Update - Run CLI", "Start");
    if (drives.empty() || !frontEnd.IsGiven("-firmware_update")) {
        return frontEnd.Finish(73);
    }
    int32_t status = 73;
    const TextList values = frontEnd.GetValues("-firmware_update");
    if (values.size() > 1) {
        std::cout << "Error: Too many arguments given for -firmware_update. See -help for "
                     "proper usage."
                  << "\n";
        return frontEnd.Finish(status);
    }
    const std::string path = frontEnd.GetValue("-firmware_update");
    if (path.empty() || !frontEnd.IsDriveSelected()) {
        return frontEnd.Finish(status);
    }

    FirmwareUpdate update(drives.front(), false, path, nullptr);
    status = update.GetStatus();
    // An image that cannot be sent is reported before the question: a yes to it would
    // only lead to the same refusal.
    if (status == 1 && !update.ReadImageAhead()) {
        std::cout << update.GetImageProblem() << "\n";
        status = update.GetStatus();
    }
    if (status == 1) {
        if (!frontEnd.IsGiven("-force") &&
            !PromptYesNo("WARNING! You have selected to update the drives firmware! ",
                         "Proceed with the update?")) {
            status = 81;
        } else {
            std::cout << "Given firmware binary: ";
            WriteMarkup(std::cout, path) << "\n";
            std::cout << "Updating the drive's firmware..." << "\n";
            update.Execute();
            status = update.GetStatus();
            if (!update.GetImageProblem().empty()) {
                std::cout << update.GetImageProblem() << "\n";
            }
            if (status == 0 && update.LeftSmartDisabled()) {
                // The image went through, but the drive is left with SMART off.
                WriteMarkup(std::cout, QalCLI::WrapLine("<c:YELLOW>" +
                                                        frontEnd.GetStatusText(84) + "</c>"))
                    << "\n";
            }
            if (status == 0) {
                std::cout << "Firmware Update Successful." << "\n"
                          << "Please reboot the system." << "\n";
            }
        }
    }
    return frontEnd.Finish(status);
}
