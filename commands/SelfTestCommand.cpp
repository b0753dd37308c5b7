#include "commands/DriveCommands.h"

#include "frontend/CommandOption.h"
#include "frontend/CommandStub.h"
#include "frontend/QalCLI.h"

std::unique_ptr<CLIParser> DescribeSelfTest()
{
    auto parser = std::make_unique<CLIParser>();
    Parameter& test = AddCommandOption(*parser, "-self_test", ValueType::Single,
                                       "Execute a drive self test routine on the selected drive. "
                                       "Note: self tests can take several minutes to complete.",
                                       "-drive_index 1 -self_test short");
    test.AddArgument("(test type)", "(Required) Type of self-test to run. Supported types are: "
                                    "short, extended, and conveyance.");
    return parser;
}

int32_t RunSelfTest(QalCLI& frontEnd, const SelectedDrives& /*drives*/)
{
    return FinishNotAvailable(frontEnd, "Drive Self Test - Run CLI");
}
