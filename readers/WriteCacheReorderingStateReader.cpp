#include "readers/ReaderCommands.h"

#include "frontend/CommandOption.h"
#include "frontend/CommandStub.h"
#include "frontend/QalCLI.h"

std::unique_ptr<CLIParser> DescribeWriteCacheReorderingState()
{
    auto parser = std::make_unique<CLIParser>();
    Parameter& state = AddCommandOption(
        *parser, "-wc_reordering_state", ValueType::Optional,
        "Display the selected drive's write cache reordering state, and option flag.",
        "-drive_index 1 -wc_reordering_state");
    state.AddArgument("[enable OR disable]",
                      "(Optional) Enable or Disable the drive's write cache reordering state. "
                      "Use -volatile to make the setting persist after power cycle.");
    state.AddExample("-drive_index 1 -wc_reordering_state enable");
    state.AddExample("-drive_index 1 -wc_reordering_state disable -volatile");
    return parser;
}

int32_t RunWriteCacheReorderingState(QalCLI& frontEnd, const SelectedDrives& /*drives*/)
{
    return FinishNotAvailable(frontEnd, "Write Cache Reordering State Parser - Run CLI");
}
