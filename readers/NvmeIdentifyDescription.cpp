#include "readers/NvmeIdentifyDescription.h"

#include "common/Strings.h"
#include "readers/NvmeDriveText.h"

#include <algorithm>

namespace {

enum class Kind : uint8_t { None, Number, Decimal, Text };

// One line of a description: its fixed text (offset cell, description and, where the
// value follows, "~" and often "0x"), then the value.
struct Line {
    const char* text;
    Kind kind;
    uint16_t offset;  // first byte of the field
    uint8_t bytes;    // Number: width of the little-endian value; Text: length
    uint8_t high;     // Number: the bits of the value shown
    uint8_t low;
    uint8_t width;    // hexadecimal digits (0: no leading zeros)
};

constexpr Line Hex(const char* text, uint16_t offset, uint8_t bytes, uint8_t width = 0)
{
    return {text, Kind::Number, offset, bytes, static_cast<uint8_t>(bytes * 8 - 1), 0, width};
}

constexpr Line Bits(const char* text, uint16_t offset, uint8_t bytes, uint8_t high, uint8_t low)
{
    return {text, Kind::Number, offset, bytes, high, low, 0};
}

// Bits of one byte, in decimal.
constexpr Line Decimal(const char* text, uint16_t offset, uint8_t high, uint8_t low)
{
    return {text, Kind::Decimal, offset, 1, high, low, 0};
}

constexpr Line Chars(const char* text, uint16_t offset, uint8_t length)
{
    return {text, Kind::Text, offset, length, 0, 0, 0};
}

constexpr Line Plain(const char* text) { return {text, Kind::None, 0, 0, 0, 0, 0}; }

uint64_t FieldBits(ByteSpan data, std::size_t offset, std::size_t bytes, unsigned high,
                   unsigned low)
{
    const uint64_t value = GetLe(data, offset, bytes) >> low;
    const unsigned count = high - low + 1;
    return count >= 64 ? value : value & ((uint64_t{1} << count) - 1);
}

std::string Value(const Line& line, ByteSpan data, std::size_t base)
{
    switch (line.kind) {
    case Kind::Number:
        return ToHexString(FieldBits(data, base + line.offset, line.bytes, line.high, line.low),
                           line.width);
    case Kind::Decimal:
        return ToDecimalString(FieldBits(data, base + line.offset, line.bytes, line.high, line.low));
    case Kind::Text:
        // The drive's bytes as they stand, padding blanks included.
        return NvmeDriveText(data, base + line.offset, line.bytes, "~");
    case Kind::None:
        break;
    }
    return {};
}

void AddLines(std::string& text, ByteSpan data, std::size_t base, const Line* first,
              const Line* last)
{
    for (const Line* line = first; line != last; ++line) {
        text += line->text;
        text += Value(*line, data, base);
        text += "\n";
    }
}

// ------------------------------------------------------------------ controller

constexpr Line kControllerLines[] = {
    Hex("0-1~PCI Vendor ID (VID)~0x", 0, 2, 4),
    Hex("2-3~PCI Subsystem Vendor ID (SSVID)~0x", 2, 2, 4),
    Chars("4-23~Serial Number~", 4, 20),
    Chars("24-63~Model Number~", 24, 40),
    Chars("64-71~Firmware Revision~", 64, 8),
    Hex("72~Recommended Arbitration Burst (RAB)~0x", 72, 1, 2),
    Hex("76~Multi-Interface Capabilities~0x", 76, 1),
    Hex("77~Maximum Data Transfer Size~0x", 77, 1),
    Plain("78-255~Reserved~"),
    Hex("256-257~Optional Admin Command Support~0x", 256, 2),
    Bits("~- Bit 15-3: Reserved~0x", 256, 2, 15, 3),
    Bits("~- Bit 2: Support Firmware Activate Download~0x", 256, 1, 2, 2),
    Bits("~- Bit 1: Support Format NVM~0x", 256, 1, 1, 1),
    Bits("~- Bit 0: Support Security Send Receive~0x", 256, 1, 0, 0),
    Hex("258~Abort Command Limit~0x", 258, 1),
    Hex("259~Asynchronous Event Request Limit~0x", 259, 1),
    Hex("260~Firmware Updates~0x", 260, 1),
    Bits("~- Bit 4-7: Reserved~0x", 260, 1, 7, 4),
    Bits("~- Bit 1-3: Number FW Slots Support~0x", 260, 1, 3, 1),
    Bits("~- Bit 0: Is FW Slot Read Only~0x", 260, 1, 0, 0),
    Hex("261~Log Page Attributes~0x", 261, 1),
    Bits("~- Bit 1-7: Reserved~0x", 261, 1, 7, 1),
    Bits("~- Bit 0: Support SMART Per Namespace~0x", 261, 1, 0, 0),
    Hex("262~Error Log Page Entries~0x", 262, 1),
    Hex("263~Number of Power States Support~0x", 263, 1),
    Hex("264~Admin Vendor Specific Cmd Configuration~0x", 264, 1),
    Bits("~- Bit 1-7: Reserved~0x", 264, 1, 7, 1),
    Bits("~- Bit 0: Admin Vendor Specific CMD Format~0x", 264, 1, 0, 0),
    Plain("265-511~Reserved~"),
    Hex("512~Submission Queue Entry Size~0x", 512, 1),
    Bits("~- Bit 4-7: Maximum Entry Size~", 512, 1, 7, 4),
    Bits("~- Bit 0-3: Minimum Entry Size~", 512, 1, 3, 0),
    Hex("513~Completion Queue Entry Size~0x", 513, 1),
    Bits("~- Bit 4-7: Maximum Entry Size~0x", 513, 1, 7, 4),
    Bits("~- Bit 0-3: Minimum Entry Size~0x", 513, 1, 3, 0),
    Plain("514-515~Reserved~"),
    Hex("516-519~Number of Namespaces~0x", 516, 4),
    Hex("520-521~Optional NVM Command Support~0x", 520, 2),
    Bits("~- Bit 3-15: Reserved~0x", 520, 2, 15, 3),
    Bits("~- Bit 2: Dataset Management Command Support~0x", 520, 1, 2, 2),
    Bits("~- Bit 1: Write Uncorrectable Command Support~0x", 520, 1, 1, 1),
    Bits("~- Bit 0: Compare Command Support~0x", 520, 1, 0, 0),
    Hex("522-523~Fused Operation Support~0x", 522, 2),
    Bits("~- Bit 1-15: Reserved~0x", 522, 2, 15, 1),
    Bits("~- Bit 0: Compare and Write Fused Operation Support~0x", 522, 1, 0, 0),
    Hex("524~Format NVM Attributes~0x", 524, 1),
    Bits("~- Bit 3-7: Reserved~0x", 524, 1, 7, 3),
    Bits("~- Bit 2: cryptographic Erase Support~0x", 524, 1, 2, 2),
    Bits("~- Bit 1: secure Erase All Namespaces Support~0x", 524, 1, 1, 1),
    Bits("~- Bit 0: format All Namespaces Support~0x", 524, 1, 0, 0),
    Hex("525~Volatile Write Cache~0x", 525, 1),
    Bits("~- Bit 1-7: Reserved~0x", 525, 1, 7, 1),
    Bits("~- Bit 0: Volatile Write Cache Present~0x", 525, 1, 0, 0),
    Hex("526-527~Atomic Write Unit Normal~0x", 526, 2),
    Hex("528-529~Atomic Write Unit Power Fail~0x", 528, 2),
    Hex("530~NVM Vendor Specific Command Configuration~0x", 530, 1),
    Bits("~- Bit 1-7: Reserved~0x", 530, 1, 7, 1),
    Bits("~- Bit 0: NVM Vendor Specific CMD Format~0x", 530, 1, 0, 0),
    Plain("531-2047~Reserved~"),
};

// The sub-rows of one power-state descriptor, offsets from its first byte.
constexpr Line kPowerStateLines[] = {
    Plain("~- Bit 125-255~Reserved~"),
    Bits("~- Bit 120-124~Relative Write Latency~0x", 15, 1, 4, 0),
    Plain("~- Bit 117-119~Reserved~"),
    Bits("~- Bit 112-116~Relative Write Throughput~0x", 14, 1, 4, 0),
    Plain("~- Bit 109-111~Reserved~"),
    Bits("~- Bit 104-108~Relative Read Latency~0x", 13, 1, 4, 0),
    Plain("~- Bit 101-103~Reserved~"),
    Bits("~- Bit 96-100~Relative Read Throughput~0x", 12, 1, 4, 0),
    Hex("~- Bit 64-95~Exit Latency~0x", 8, 4),
    Hex("~- Bit 32-63~Entry Latency~0x", 4, 4),
    Hex("~- Bit 16-31~Reserved~0x", 2, 2),
    Hex("~- Bit 0-15~Maximum Power~0x", 0, 2),
};

constexpr std::size_t kPowerStateArea = 2048;
constexpr std::size_t kPowerStateBytes = 32;
// The area ends at byte 3071: it holds no descriptor beyond this one, whatever NPSS says.
constexpr unsigned kLastPowerState = 31;
constexpr std::size_t kNumberOfPowerStates = 263;

const char* StripeExplanation(uint8_t value)
{
    switch (value) {
    case 0: return " (Driver assisted striping not supported by FW)";
    case 1: return " (8 KiB of user data)";
    case 2: return " (16 KiB of user data)";
    case 3: return " (32 KiB of user data)";
    case 4: return " (64 KiB of user data)";
    case 5: return " (128 KiB of user data)";
    default: return " (Unknown)";
    }
}

// ------------------------------------------------------------------ namespace

constexpr Line kNamespaceLines[] = {
    Hex("0-7~Namespace Size~0x", 0, 8, 8),
    Hex("8-15~Namespace Capacity~0x", 8, 8, 8),
    Hex("16-23~Namespace Utilization~0x", 16, 8, 8),
    Hex("24~Namespace Features~0x", 24, 1),
    Decimal("~- Bit 7-1: Reserved~", 24, 7, 1),
    Decimal("~- Bit 0: Thin Provisioning Support~", 24, 0, 0),
    Hex("25~Number of LBA Formats~", 25, 1),
    Hex("26~Formatted LBA Size~", 26, 1),
    Decimal("~- Bit 7-5: Reserved~", 26, 7, 5),
    Decimal("~- Bit 4: Metadata transfer bit~", 26, 4, 4),
    Decimal("~- Bit 0-3: LBA Format Support~", 26, 3, 0),
    Hex("27~Metadata Capabilities~", 27, 1),
    Decimal("~- Bit 7-2: Reserved~", 27, 7, 2),
    Decimal("~- Bit 1: Metadata transfered as part of a separate buffer support~", 27, 1, 1),
    Decimal("~- Bit 0: Metadata transfered part of extended data LBA Support~", 27, 0, 0),
    Hex("28~End-to-end Data Protection Capabilities~", 28, 1),
    Decimal("~- Bit 7-5: Reserved~", 28, 7, 5),
    Decimal("~- Bit 4: Protection Info transfered as last 8 bytes of metadata Support~", 28, 4, 4),
    Decimal("~- Bit 3: Protection Info transfered as first 8 bytes of metadata Support~", 28, 3, 3),
    Decimal("~- Bit 2: Protection Type 3 Support~", 28, 2, 2),
    Decimal("~- Bit 1: Protection Type 2 Support~", 28, 1, 1),
    Decimal("~- Bit 0: Protection Type 1 Support~", 28, 0, 0),
    Hex("29~End-to-end Data Protection Type Settings~", 29, 1),
    Bits("~- Bit 7-4: Reserved~", 29, 1, 7, 4),
};

const char* ProtectionTypeExplanation(uint8_t type)
{
    switch (type) {
    case 0: return " (Protection Information is not enabled)";
    case 1: return " (Protection Information is enabled, Type 1)";
    case 2: return " (Protection Information is enabled, Type 2)";
    case 3: return " (Protection Information is enabled, Type 3)";
    default: return " (Reserved)";
    }
}

const char* PerformanceExplanation(uint8_t value)
{
    switch (value & 3u) {
    case 0: return " (Best performance)";
    case 1: return " (Better performance)";
    case 2: return " (Good performance)";
    default: return " (Degraded performance)";
    }
}

constexpr std::size_t kLbaFormats = 128;
constexpr unsigned kLbaFormatCount = 16;

}  // namespace

std::string DescribeNvmeController(ByteSpan data)
{
    std::string text;
    AddLines(text, data, 0, std::begin(kControllerLines), std::end(kControllerLines));

    const unsigned last = std::min<unsigned>(GetByte(data, kNumberOfPowerStates), kLastPowerState);
    for (unsigned i = 0; i <= last; ++i) {
        const std::size_t base = kPowerStateArea + kPowerStateBytes * i;
        text += ToDecimalString(base) + "-" + ToDecimalString(base + kPowerStateBytes - 1) +
                "~Power State " + ToDecimalString(i) + " Descriptor~\n";
        AddLines(text, data, base, std::begin(kPowerStateLines), std::end(kPowerStateLines));
    }

    const uint8_t stripe = GetByte(data, 3075);
    text += "3075~Stripe Size~0x" + ToHexString(stripe, 0) + StripeExplanation(stripe) + "\n";
    std::string failure = NvmeDriveText(data, 3076, 20, "~");
    TrimSpaces(failure);
    text += "3076-3095~Standardized Failure Mode String~" +
            (failure.empty() ? std::string("Healthy") : failure) + "\n";
    text += "3096~Current PCIe Link Speed~0x" + ToHexString(GetByte(data, 3096), 0) + "\n";
    text += "3097~Negotiated PCIe Link Width~0x" + ToHexString(GetByte(data, 3097), 0) + "\n";
    return text;
}

std::string DescribeNvmeNamespace(ByteSpan data)
{
    std::string text;
    AddLines(text, data, 0, std::begin(kNamespaceLines), std::end(kNamespaceLines));

    const uint8_t settings = GetByte(data, 29);
    const uint8_t first = (settings >> 3) & 1u;
    text += "~- Bit 3: Protection Information Transfer~" + ToHexString(first, 0) +
            (first != 0 ? " (Transferred as the first eight bytes of metadata.)"
                        : " (Transferred as the last eight bytes of metadata.)") +
            "\n";
    const uint8_t type = settings & 7u;
    text += "~- Bit 2-0: Protection Type Information~" + ToHexString(type, 0) +
            ProtectionTypeExplanation(type) + "\n";

    for (unsigned i = 0; i < kLbaFormatCount; ++i) {
        const std::size_t start = kLbaFormats + 4 * i;
        const uint8_t top = GetByte(data, start + 3);
        text += ToDecimalString(start + 3) + "-" + ToDecimalString(start) + "~ LBA Format " +
                ToDecimalString(i) + " Support~0x" + ToHexString(GetLe32(data, start), 0) + "\n";
        text += "~- Bit 31-26: Reserved~0x" + ToHexString(top >> 2, 0) + "\n";
        text += "~- Bit 25-24: Relative Performance~0x" + ToHexString(top & 3u, 0) +
                PerformanceExplanation(top) + "\n";
        text += "~- Bit 23-16: LBA Data Size~0x" + ToHexString(GetByte(data, start + 2), 0) + "\n";
        text += "~- Bit 15-0: Metadata Size~0x" + ToHexString(GetLe16(data, start), 0) + "\n";
    }
    return text;
}
