#include "commands/DriveCommands.h"

#include "frontend/CommandOption.h"
#include "frontend/CommandStub.h"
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

int32_t RunNCQSupport(QalCLI& frontEnd, const SelectedDrives& /*drives*/)
{
    return FinishNotAvailable(frontEnd, "NCQ_Supported - Run CLI");
}
