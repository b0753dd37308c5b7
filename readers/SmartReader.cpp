#include "readers/ReaderCommands.h"

#include "common/Markup.h"
#include "devicemanagement/Drive.h"
#include "frontend/CommandOption.h"
#include "frontend/QalCLI.h"
#include "readers/SmartParser.h"

#include <iostream>

namespace {

// "Error: Failed to write file."
constexpr int32_t kFailedToWriteFile = 122;

}  // namespace

std::unique_ptr<CLIParser> DescribeSmart()
{
    auto parser = std::make_unique<CLIParser>();
    Parameter& smart = AddCommandOption(*parser, "-smart", ValueType::Optional,
                                        "Display selected drive's SMART data to the screen.",
                                        "-drive_index 1 -smart");
    smart.AddArgument("[filename]", "(Optional)  Save the SMART data to the given file. Data is "
                                    "saved in CSV format.");
    smart.AddExample("-drive_index 1 -smart smartData.csv");
    return parser;
}

int32_t RunSmart(QalCLI& frontEnd, const SelectedDrives& drives)
{
    int32_t status = 73;
    QalCLI::Log("Smart Parser - Run CLI", "Start");
    if (!frontEnd.IsDriveSelected() || !frontEnd.IsGiven("-smart") || drives.empty()) {
        return frontEnd.Finish(status);
    }

    const TextList values = frontEnd.GetValues("-smart");
    if (values.size() > 1) {
        std::cout << "Error: Too many arguments given for -smart. See -help for proper usage."
                  << "\n";
        return frontEnd.Finish(73);
    }
    const std::string fileName = values.empty() ? std::string() : values.front();

    SmartParser reader(drives.front());
    status = reader.GetStatus();
    bool saveFailed = false;
    if (status == 1 && reader.Execute()) {
        if (!fileName.empty()) {
            reader.Log("Saving SMART to: " + fileName);
            const bool saved = reader.SaveCsv(fileName, ",");
            saveFailed = !saved;
            std::cout << (saved ? "Successfully saved data to: " : "Failed to save data to: ");
            WriteMarkup(std::cout, fileName) << "\n";
        } else {
            reader.SetColumnWidth(1, 0);
            std::cout << "\n";
            WriteMarkup(std::cout, reader.Render(false, false)) << "\n" << "\n";
        }
    }
    status = reader.GetStatus();
    // The data was read, but the file the user asked for was not written: that must
    // not end as a success.
    if (saveFailed) {
        status = kFailedToWriteFile;
    }
    return frontEnd.Finish(status);
}
