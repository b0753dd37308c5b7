#include "commands/DriveCommands.h"

#include "commands/ReadLog.h"
#include "common/FileStream.h"
#include "common/Strings.h"
#include "devicemanagement/Drive.h"
#include "frontend/CommandOption.h"
#include "frontend/QalCLI.h"

#include <cctype>
#include <iostream>
#include <string>

namespace {

constexpr int32_t kInvalidArguments = 73;
constexpr int32_t kFailedToWriteFile = 122;
constexpr std::size_t kMostValues = 4;
constexpr uint32_t kLastPage = 0xFFFF;

// One whole number of the command line: decimal digits, or else hexadecimal digits with
// or without 0x. Anything else (an empty text, "0x", "-1", a fraction such as ".5" or
// "1.5") is no number and must not turn into one. A number too long for 64 bits counts as
// larger than any limit, never as its low bits.
bool ReadValue(const std::string& text, uint64_t& value)
{
    const bool decimal = !text.empty() && IsDecimalDigits(text);
    const std::size_t digitsFrom =
        text.size() >= 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X') ? 2 : 0;
    if (!decimal && (text.size() == digitsFrom || !IsHexNumber(text))) {
        return false;
    }
    const uint64_t base = decimal ? 10 : 16;
    value = 0;
    for (std::size_t i = decimal ? 0 : digitsFrom; i < text.size(); ++i) {
        const char c = static_cast<char>(std::tolower(static_cast<unsigned char>(text[i])));
        const uint64_t digit = static_cast<uint64_t>(c <= '9' ? c - '0' : c - 'a' + 10);
        if (value > (UINT64_MAX - digit) / base) {
            value = UINT64_MAX;
            return true;
        }
        value = value * base + digit;
    }
    return true;
}

// Reads one optional value with its two messages; every value is checked, so each bad one
// prints its own lines.
void CheckValue(const std::string& text, const char* notANumber, uint64_t& value,
                int32_t& status)
{
    if (!ReadValue(text, value)) {
        std::cout << notANumber << "\n";
        status = kInvalidArguments;
        value = 0;
    }
}

}  // namespace

std::unique_ptr<CLIParser> DescribeReadGPL()
{
    auto parser = std::make_unique<CLIParser>();
    Parameter& read = AddCommandOption(
        *parser, "-read_gpl", ValueType::Optional,
        "Read the general purpose log binary and save it to the given filename.",
        "-drive_index 1 -read_gpl supporttedGPL.bin 0 0 1");
    read.AddArgument("(filename)", "(Required) Name of the file to save the GPL binary data to.");
    read.AddArgument("[log address]", "(Optional)  Address of the GPL to read. Value must be a "
                                      "decimal integer literal. Default = 0.");
    read.AddArgument("[page #]", "(Optional) Log page to start reading at. Value must be a "
                                 "decimal integer literal. Default = 0.");
    read.AddArgument("[sectors]", "(Optional) Number of sectors to read from the given GPL "
                                  "address. Value must be a decimal integer literal. Default = 1.");
    return parser;
}

int32_t RunReadGPL(QalCLI& frontEnd, const SelectedDrives& drives)
{
    // No start line and no drive selector: without one, the first drive found is read.
    const TextList values = frontEnd.GetValues("-read_gpl");
    if (values.empty() || values.size() > kMostValues) {
        return frontEnd.Finish(kInvalidArguments);
    }
    int32_t status = 0;
    auto value = values.begin();
    const std::string fileName = *value++;
    uint8_t logAddress = 0;
    uint16_t page = 0;
    uint16_t pageCount = 1;

    if (value != values.end()) {
        uint64_t number = 0;
        CheckValue(*value++, "Error: The log address should be a decimal or hex value.", number,
                   status);
        if (number > 0xFF) {
            std::cout << "Error: The max allowed value for log address is 255 (0xFF)." << "\n";
            status = kInvalidArguments;
        }
        if (status == 0) logAddress = static_cast<uint8_t>(number);
    }
    if (value != values.end()) {
        uint64_t number = 0;
        CheckValue(*value++, "Error: The page number should be a decimal or hex value.", number,
                   status);
        if (number > 0xFFFF) {
            std::cout << "Error: The max allowed value for page number is 65535 (0xFFFF)."
                      << "\n";
            status = kInvalidArguments;
        }
        if (status == 0) page = static_cast<uint16_t>(number);
    }
    if (value != values.end()) {
        uint64_t number = 0;
        CheckValue(*value++, "Error: The number of sectors should be a decimal or hex value.",
                   number, status);
        if (number == 0 || number > 0xFFFF) {
            std::cout << "Error: The number of sectors must be at least 0x01 and no more than "
                         "65535 (0xFFFF)."
                      << "\n";
            status = kInvalidArguments;
        }
        if (status == 0) pageCount = static_cast<uint16_t>(number);
    }
    // A page number has 16 bits: pages past FFFFh have no address, and asking for them
    // would read the log's first pages again in their place.
    if (status == 0 && uint32_t{page} + pageCount - 1 > kLastPage) {
        std::cout << "Error: The pages to read must end at page 65535 (0xFFFF) at the latest."
                  << "\n";
        status = kInvalidArguments;
    }
    if (status != 0) {
        return frontEnd.Finish(status);
    }

    ReadLog command(drives.empty() ? nullptr : drives.front(),
                    ReadLog::MakeLbaField(logAddress, page), pageCount, nullptr);
    status = command.GetStatus();
    if (status == 1) {
        command.Execute();
        status = command.GetStatus();
    }
    if (status == 0) {
        uint32_t size = 0;
        const uint8_t* buffer = command.GetBuffer(size);
        // Only what the write rule admits is opened: never a device node or a directory.
        if (!FileStream::WriteBinaryFile(fileName, buffer, size, false)) {
            std::cout << "Error: Failed to save binary file. Did you provide a valid filename?"
                      << "\n";
            status = kFailedToWriteFile;
        }
    }
    return frontEnd.Finish(status);
}
