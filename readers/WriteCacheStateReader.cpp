#include "readers/ReaderCommands.h"

#include "frontend/CommandOption.h"
#include "frontend/CommandStub.h"
#include "frontend/QalCLI.h"

std::unique_ptr<CLIParser> DescribeWriteCacheState()
{
    auto parser = std::make_unique<CLIParser>();
    Parameter& state =
        AddCommandOption(*parser, "-wc_state", ValueType::Optional,
                         "Display the selected drive's write cache state, and option flag.",
                         "-drive_index 1 -wc_state");
    for (const char* line : {"(Optional) Set the drive's write cache state. Use -volatile to "
                             "make the setting persist after power cycle. Valid states are:",
                             "1 - write cache state is determined by Set Features.",
                             "2 - write cache state is enabled.",
                             "3 - write cache state is disabled."}) {
        state.AddArgument("[state]", line);
    }
    state.AddExample("-drive_index 1 -wc_state 3");
    state.AddExample("-drive_index 1 -wc_state 1 -volatile");
    return parser;
}

int32_t RunWriteCacheState(QalCLI& frontEnd, const SelectedDrives& /*drives*/)
{
    return FinishNotAvailable(frontEnd, "Write Cache State Parser - Run CLI");
}
