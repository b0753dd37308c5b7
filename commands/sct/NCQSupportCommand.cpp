#include "commands/DriveCommands.h"

#include "commands/sct/SCTCommands.h"
#include "devicemanagement/Drive.h"
#include "frontend/CommandOption.h"
#include "frontend/QalCLI.h"

std::unique_ptr<CLIParser> DescribeNCQSupport()
{
    // Service switches: they parse and run like any option but the help never shows them.
    auto parser = std::make_unique<CLIParser>();
    for (const char* name : {"-enable_ncq_support", "-disable_ncq_support"}) {
        AddCommandOption(*parser, name, ValueType::Flag, "", "").SetHidden(true);
    }
    return parser;
}

int32_t RunNCQSupport(QalCLI& frontEnd, const SelectedDrives& drives)
{
    int32_t status = 73;
    QalCLI::Log("NCQ_Supported - Run CLI", "Start");
    // The pair acts on the only drive there is, selected or not; with several it would
    // have to guess.
    const bool enable = frontEnd.IsGiven("-enable_ncq_support");
    if (drives.size() != 1 || (!enable && !frontEnd.IsGiven("-disable_ncq_support"))) {
        return frontEnd.Finish(status);
    }
    SCT_NCQ_Supported command(drives.front(), enable, nullptr);
    status = command.GetStatus();
    if (status == 1) {
        command.Execute();
        status = command.GetStatus();
    }
    return frontEnd.Finish(status);
}
