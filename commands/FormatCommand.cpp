#include "commands/DriveCommands.h"

#include "commands/Format.h"
#include "common/Strings.h"
#include "devicemanagement/Drive.h"
#include "devicemanagement/PropertyDescriptors.h"
#include "devicemanagement/transport/CommandSet.h"
#include "frontend/CommandOption.h"
#include "frontend/QalCLI.h"

#include <iostream>
#include <optional>
#include <vector>

namespace {

namespace P = DeviceManagement::Properties;

constexpr uint64_t kLargestLbaFormatField = 15;

// A value made of decimal digits only, read whole: a value too long for 64 bits counts as
// larger than any limit, never as its low bits.
std::optional<uint64_t> DecimalValue(const std::string& text)
{
    if (text.empty() || !IsDecimalDigits(text)) return std::nullopt;
    uint64_t value = 0;
    for (char c : text) {
        const uint64_t digit = static_cast<uint64_t>(c - '0');
        if (value > (UINT64_MAX - digit) / 10) return UINT64_MAX;
        value = value * 10 + digit;
    }
    return value;
}

}  // namespace

std::unique_ptr<CLIParser> DescribeFormat()
{
    auto parser = std::make_unique<CLIParser>();
    Parameter& format = AddCommandOption(
        *parser, "-format", ValueType::Optional,
        "Format the selected drive. The tool will prompt prior to issuing the format.",
        "-drive_index 1 -format");
    format.AddDescriptionLine("WARNING! FORMAT WILL ERASE ALL DATA ON THE DRIVE!");

    format.AddArgument("[SES]", "(Optional) Secure Erase Setting. Supported values are:");
    format.AddArgument("[SES]", "0 = No Secure Erase{ NVMe: Default } / Standard Secure Erase{ "
                                "ATA: Default }");
    format.AddArgument("[SES]", "1 = User Data Erase {NVMe} / Enhanced Secure Erase {ATA}");
    format.AddArgument("[SES]", "2 = Crypto Erase {NVMe Only}");

    format.AddArgument("[PI]", "(Optional) Protection Information {NVMe Only. Selected drive may "
                               "not support all options}. Supported values are:");
    format.AddArgument("[PI]", "0 = Protection Information not enabled {Default }");
    format.AddArgument("[PI]", "1 = Protection Information Type 1 enabled");
    format.AddArgument("[PI]", "2 = Protection Information Type 2 enabled");
    format.AddArgument("[PI]", "3 = Protection Information Type 3 enabled");

    format.AddArgument("[LBAF]", "(Optional) LBA Format {NVMe Only. Selected drive may not "
                                 "support all options.} See identify controller information "
                                 "for supported values. Default = 0");

    format.AddArgument("[PIL]", "(Optional) Protection Information Location {NVMe Only}. "
                                "Supported values are:");
    format.AddArgument("[PIL]", "0 = Protection information is transferred as the last 8 bytes "
                                "of metadata when protection information is enabled. {Default}");
    format.AddArgument("[PIL]", "1 = Protection information is transferred as the first 8 bytes "
                                "of metadata when protection information is enabled.");

    format.AddArgument("[MS]", "(Optional) Metadata Settings {NVMe Only}. Supported values are:");
    format.AddArgument("[MS]", "0 = Metadata is transferred as part of a separate contiguous "
                               "buffer. {Default}");
    format.AddArgument("[MS]", "1 = Metadata is transferred as part of an extended data LBA.");

    format.AddExample("-drive_index 1 -format 1 2 0");
    return parser;
}

int32_t RunFormat(QalCLI& frontEnd, const SelectedDrives& drives)
{
    int32_t status = 1;
    QalCLI::Log("Format - Run CLI", "Start");
    if (!frontEnd.IsDriveSelected() || !frontEnd.IsGiven("-format") || drives.empty()) {
        return frontEnd.Finish(73);
    }

    const TextList given = frontEnd.GetValues("-format");
    const std::vector<std::string> values(given.begin(), given.end());
    DeviceManagement::Drive* drive = drives.front();
    const bool nvme = drive->GetCommandSet(DeviceManagement::CommandSet::KindNvme) != nullptr;
    const bool ata = drive->GetCommandSet(DeviceManagement::CommandSet::KindAta) != nullptr;

    // The value at a position, read whole; a value that is not all digits ends the run
    // with 73 and no message.
    uint64_t numbers[5] = {0, 0, 0, 0, 0};
    auto look = [&](std::size_t position) {
        if (position >= values.size()) return true;
        const std::optional<uint64_t> value = DecimalValue(values[position]);
        if (!value) {
            status = 73;
            return false;
        }
        numbers[position] = *value;
        return true;
    };
    auto refuse = [&status](const std::string& message) {
        std::cout << message << "\n";
        status = 73;
    };

    if (look(0)) {
        if (nvme && numbers[0] > 2) {
            refuse("Error: Invalid value for secure erase setting. Supported values are: 0, 1, "
                   "and 2.");
        } else if (!nvme && ata && numbers[0] > 1) {
            refuse("Error: Invalid value for secure erase setting. Supported values are: 0, and "
                   "1 for ATA drives.");
        }
    }
    if (nvme) {
        // Absent, the capabilities read as -1: every type counts as supported.
        const int32_t protection = drive->GetIntProperty(P::EndToEndDataProtCapabilities);
        if (look(1)) {
            std::string supported = "Selected drive supports type 0";
            for (int type = 1; type <= 3; ++type) {
                if (protection & (1 << (type - 1))) supported += ", " + std::to_string(type);
            }
            const uint64_t pi = numbers[1];
            if (pi > 3 || (pi >= 1 && !(protection & (1 << (pi - 1))))) {
                refuse("Error: Invalid value for protection information. " + supported);
            }
        }
        if (look(2)) {
            const std::string formats = drive->GetStringProperty(P::NumLBAFormats);
            const uint64_t highest = static_cast<uint64_t>(ParseLong(formats)) & 0xFF;
            if (numbers[2] > highest) {
                refuse("Error: Invalid value for LBA Format. Supported values are: 0-" + formats);
            } else if (numbers[2] > kLargestLbaFormatField) {
                // FORMAT NVM carries four bits of the index: a larger one would format to
                // another LBA format than the one asked for.
                refuse("Error: Invalid value for LBA Format. Supported values are: 0-" +
                       std::to_string(kLargestLbaFormatField));
            }
        }
        if (look(3)) {
            const bool firstBytes = (protection & 0x08) != 0;
            if (numbers[3] > 1 || (numbers[3] == 1 && !firstBytes)) {
                refuse(firstBytes ? "Error: Invalid value for protection information location. "
                                    "Supported values are: 0 and 1."
                                  : "Error: Invalid value for protection information location. "
                                    "Supported value is: 0");
            }
        }
        if (values.size() == 5 && look(4) && numbers[4] > 1) {
            refuse("Error: Invalid value for metadata settings. Supported values are: 0 and 1.");
        }
    }
    if (values.size() > 5) status = 73;
    if (status == 1) {
        FormatValues format;
        format.ses = static_cast<uint8_t>(numbers[0]);
        if (nvme) {
            format.pi = static_cast<uint8_t>(numbers[1]);
            format.lbaf = static_cast<uint8_t>(numbers[2]);
            format.pil = static_cast<uint8_t>(numbers[3]);
            format.ms = static_cast<uint8_t>(numbers[4]);
        }
        status = FormatDrive(drive, format, frontEnd.IsGiven("-force"));
    }
    return frontEnd.Finish(status);
}
