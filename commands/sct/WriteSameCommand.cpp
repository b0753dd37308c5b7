#include "commands/DriveCommands.h"
#include "devicemanagement/Drive.h"

#include "commands/sct/SCTWriteSame.h"
#include "common/Strings.h"
#include "devicemanagement/Device.h"
#include "devicemanagement/PropertyDescriptors.h"
#include "frontend/CLIParser.h"

#include "frontend/CommandOption.h"
#include "frontend/QalCLI.h"

#include <limits>
#include <optional>
#include <vector>

std::unique_ptr<CLIParser> DescribeWriteSame()
{
    auto parser = std::make_unique<CLIParser>();
    Parameter& same = AddCommandOption(
        *parser, "-write_same", ValueType::Optional,
        "Issue SCT Write Same command to the selected drive. The start LBA, number of sectors, "
        "and data pattern must be specified. The tool will prompt prior to issuing the Write "
        "Same command.",
        "-drive_index 1 -write_same 0 5 0x0000ABAB");
    same.AddArgument("(LBA)", "(Required) The start LBA to begin the write. Value must be a "
                              "decimal integer literal.");
    same.AddArgument("(count)", "(Required) Number of logical sectors to fill with given "
                                "pattern. Value must be a decimal integer literal.");
    same.AddArgument("(pattern)", "(Required) 4-byte hex pattern to use for repeated write.");
    return parser;
}

namespace {

// An LBA or a count: decimal digits only, within 64 bits. "", ".", "1.5" or "1e3" are no
// number, so a forced run can never read them as 0 (a 0 count means "to the end").
std::optional<uint64_t> ReadDecimal(const std::string& text)
{
    if (text.empty() || !IsDecimalDigits(text)) return std::nullopt;
    uint64_t value = 0;
    for (char digit : text) {
        const uint64_t next = static_cast<uint64_t>(digit - '0');
        if (value > (std::numeric_limits<uint64_t>::max() - next) / 10) return std::nullopt;
        value = value * 10 + next;
    }
    return value;
}

// The pattern: hexadecimal digits with or without "0x" (so "1234" is 00001234h), or a
// negative decimal number; the low 32 bits count. At least one digit is needed.
std::optional<uint32_t> ReadPattern(const std::string& text)
{
    const bool hexPrefix = text.size() >= 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X');
    const std::string digits = text.substr(hexPrefix ? 2 : 0);
    if (!digits.empty() && IsHexNumber(digits)) {
        uint32_t value = 0;
        for (char c : digits) {
            const int nibble = c <= '9' ? c - '0' : (c | 0x20) - 'a' + 10;
            value = static_cast<uint32_t>(value << 4 | static_cast<uint32_t>(nibble));
        }
        return value;
    }
    if (text.size() > 1 && text[0] == '-' && IsDecimalDigits(text.substr(1))) {
        const std::optional<uint64_t> magnitude = ReadDecimal(text.substr(1));
        if (magnitude) return static_cast<uint32_t>(0 - *magnitude);
    }
    return std::nullopt;
}

}  // namespace

int32_t RunWriteSame(QalCLI& frontEnd, const SelectedDrives& drives)
{
    int32_t status = 73;
    QalCLI::Log("SCT Write Same - Run CLI", "Start");
    if (!frontEnd.IsDriveSelected() || !frontEnd.IsGiven("-write_same")) {
        return frontEnd.Finish(status);
    }
    const TextList given = frontEnd.GetValues("-write_same");
    const std::vector<std::string> values(given.begin(), given.end());
    if (drives.empty() || values.size() != 3) {
        return frontEnd.Finish(166);
    }
    DeviceManagement::Device* drive = drives.front();
    const std::string& lbaText = values[0];
    const std::string& countText = values[1];
    const std::string& patternText = values[2];
    QalCLI::Log("SCT Write Same - RUN CLI",
                "LBA = " + lbaText + " Count = " + countText + " Pattern = " + patternText);

    uint64_t start = 0;
    uint64_t count = 0;
    const std::optional<uint64_t> lba = ReadDecimal(lbaText);
    const std::optional<uint64_t> sectors = ReadDecimal(countText);
    if (!lba || !sectors) {
        status = 170;
    } else {
        start = *lba;
        count = *sectors;
        // MaximumLBA holds the drive's sector count; without it there is no range to check
        // the request against, and nothing may be written. A drive whose identification
        // failed has none because the program could not talk to it, not because the LBA
        // is out of its range.
        const int64_t maximum = drive->GetInt64Property(DeviceManagement::Properties::MaximumLBA);
        const uint64_t m = maximum > 0 ? static_cast<uint64_t>(maximum) : 0;
        if (m == 0 && drive->IdentificationFailed()) {
            status = 4;
        } else if (m == 0 || start > m - 1) {
            status = 171;
        } else {
            if (count == 0) count = m - start - 1;
            // Compared without adding, so a huge count cannot wrap past the check; a count
            // that is still 0 would tell the drive to write to its end.
            if (count == 0 || count > m - start) status = 172;
        }
    }
    const std::optional<uint32_t> pattern = ReadPattern(patternText);
    if (!pattern) {
        status = 173;
    }
    if (status == 4 || status == 170 || status == 171 || status == 172 || status == 173) {
        return frontEnd.Finish(status);
    }

    SCT_Write_Same command(drive, 0, start, count, *pattern, nullptr);
    status = command.GetStatus();
    if (status == 1 || status == 255) {
        const std::string warning =
            status == 1
                ? "WARNING! You have selected to issue SCT Write Same command to the selected drive! "
                : "WARNING! You have selected to issue SCT Write Same command to the selected "
                  "drive!\nWARNING! Tool has detected that the drive is a RAID member! ";
        if (frontEnd.IsGiven("-force") || PromptYesNo(warning, "Proceed with the command?")) {
            command.Execute();
            status = command.GetStatus();
        } else {
            status = 81;
        }
    }
    return frontEnd.Finish(status);
}
