#include "readers/ReaderCommands.h"

#include "frontend/CommandOption.h"
#include "frontend/CommandStub.h"
#include "frontend/QalCLI.h"

std::unique_ptr<CLIParser> DescribePowerGovernorMode()
{
    auto parser = std::make_unique<CLIParser>();
    Parameter& mode = AddCommandOption(*parser, "-pg_mode", ValueType::Optional,
                                       "Display the selected drive's power governor mode.",
                                       "-drive_index 1 -pg_mode");
    for (const char* line : {"(Optional) Set the power governor mode. Valid mode values are: 0, "
                             "1, 2.",
                             "0 - ", "ATA: Unconstrained. Power will be limited by maximum "
                             "budget only.",
                             "NVMe: 25W", "1 - ", "ATA: Typical (7W).", "NVMe: 20W", "2 - ",
                             "ATA: Low (5W).", "NVMe: 15W"}) {
        mode.AddArgument("[mode]", line);
    }
    mode.AddExample("-drive_index 1 -pg_mode 2");
    return parser;
}

int32_t RunPowerGovernorMode(QalCLI& frontEnd, const SelectedDrives& /*drives*/)
{
    return FinishNotAvailable(frontEnd, "Power Governor Mode Parser - Run CLI");
}
