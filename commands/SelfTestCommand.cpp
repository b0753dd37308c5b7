#include "commands/DriveCommands.h"

#include "commands/SelfTest.h"
#include "common/Markup.h"
#include "devicemanagement/Drive.h"
#include "frontend/CommandOption.h"
#include "frontend/QalCLI.h"

#include <iostream>
#include <memory>
#include <string>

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

int32_t RunSelfTest(QalCLI& frontEnd, const SelectedDrives& drives)
{
    const std::string title = "Drive Self Test - Run CLI";
    int32_t status = 73;
    QalCLI::Log(title, "Start");
    if (!frontEnd.IsDriveSelected() || !frontEnd.IsGiven("-self_test") || drives.empty()) {
        return frontEnd.Finish(status);
    }

    // The test type is compared as written, case included.
    const std::string type = frontEnd.GetValue("-self_test");
    std::unique_ptr<DriveSelfTest> test;
    if (type == "short") {
        test = std::make_unique<ShortSelfTest>(drives.front(), nullptr);
    } else if (type == "extended") {
        test = std::make_unique<ExtendedSelfTest>(drives.front(), nullptr);
    } else if (type == "conveyance") {
        test = std::make_unique<ConveyanceSelfTest>(drives.front(), nullptr);
    } else {
        return frontEnd.Finish(168);
    }

    status = test->GetStatus();
    if (status == 1) {
        QalCLI::Log(title, "Executing " + type + " self-test routine.");
        std::cout << "Executing ";
        WriteMarkup(std::cout, type) << " self-test routine." << "\n";
        std::cout << "This can take several minutes to complete." << "\n";
        test->Execute();
        status = test->GetStatus();
    }
    return frontEnd.Finish(status);
}
