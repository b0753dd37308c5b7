#include "commands/DriveCommands.h"

#include "frontend/CommandOption.h"
#include "frontend/CommandStub.h"
#include "frontend/QalCLI.h"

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

int32_t RunFirmwareUpdate(QalCLI& frontEnd, const SelectedDrives& /*drives*/)
{
    return FinishNotAvailable(frontEnd, "Firmware Update - Run CLI");
}
