#include "readers/ReaderCommands.h"

#include "common/Markup.h"
#include "devicemanagement/Adapter.h"
#include "devicemanagement/Drive.h"
#include "frontend/CommandOption.h"
#include "frontend/QalCLI.h"
#include "readers/IdentifyParser.h"

#include <iostream>

namespace {

// "Error: Failed to write file."
constexpr int32_t kFailedToWriteFile = 122;

}  // namespace
#include <memory>

std::unique_ptr<CLIParser> DescribeIdentify()
{
    auto parser = std::make_unique<CLIParser>();
    Parameter& identify =
        AddCommandOption(*parser, "-identify", ValueType::Optional,
                         "Display selected drive's Identify Device data to the screen.",
                         "-drive_index 1 -identify");
    identify.AddArgument("[filename]", "(Optional) Save the Identify Device data to the given "
                                       "file. Data is saved in CSV format.");
    return parser;
}

int32_t RunIdentify(QalCLI& frontEnd, const SelectedDrives& drives)
{
    const std::string tag = "Identify Parser - Run CLI";
    int32_t status = 73;
    QalCLI::Log(tag, "Start");
    if (!frontEnd.IsDriveSelected() || !frontEnd.IsGiven("-identify") || drives.empty()) {
        return frontEnd.Finish(status);
    }

    const TextList values = frontEnd.GetValues("-identify");
    if (values.size() > 1) {
        QalCLI::Log(tag, "Error: Too many arguments provided.");
        std::cout << "Error: Too many arguments given for -identify. See -help for proper usage."
                  << "\n";
        return frontEnd.Finish(73);
    }
    const std::string fileName = values.empty() ? std::string() : values.front();

    std::unique_ptr<IdentifyParser> reader;
    if (frontEnd.IsGiven("-controller")) {
        QalCLI::Log(tag, "NVMe Controller Identify selected.");
        // The controller is reached through the drive the user chose; when that drive's
        // identification failed, the program could not talk to it, as for the drive.
        if (drives.front()->IdentificationFailed()) {
            return frontEnd.Finish(4);
        }
        reader = std::make_unique<IdentifyParser>(drives.front()->GetAdapter());
    } else {
        reader = std::make_unique<IdentifyParser>(drives.front());
    }

    status = reader->GetStatus();
    bool saveFailed = false;
    if (status == 1 && reader->Execute()) {
        if (!fileName.empty()) {
            QalCLI::Log(tag, "Saving Identify Device data to: " + fileName);
            const bool saved = reader->SaveCsv(fileName, ",");
            saveFailed = !saved;
            WriteMarkup(std::cout, (saved ? "Successfully saved data to: "
                                          : "Failed to save data to: ") +
                                       fileName + "\n");
        } else {
            reader->SetColumnWidth(1, 0);
            std::cout << "\n";
            WriteMarkup(std::cout, reader->Render(false, false)) << "\n";
        }
    }
    status = reader->GetStatus();
    // The data was read, but the file the user asked for was not written: that must
    // not end as a success.
    if (saveFailed) {
        status = kFailedToWriteFile;
    }
    reader.reset();
    return frontEnd.Finish(status);
}
