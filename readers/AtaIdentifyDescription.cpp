#include "readers/AtaIdentifyDescription.h"

#include "common/Markup.h"

#include <iterator>

namespace {

enum class LineKind : uint8_t { Word, Ascending, Descending, Grouped, Text, Bits };
enum class DriveText : uint8_t { None, SerialNumber, Firmware, ModelNumber };

// One line of the description: a field row (a word, a range of words or a drive text)
// or a bit-field sub-row of the field row above it.
struct DescriptionLine {
    LineKind kind;
    uint16_t first;       // field rows: first word of the row
    uint16_t last;        // field rows: last word of the row
    const char* text;     // description, or the bit field's name (none: bits only)
    uint8_t high;         // sub-rows: highest bit
    uint8_t low;          // sub-rows: lowest bit
    uint8_t digits;       // sub-rows: hexadecimal digits of the value
    uint8_t group;        // grouped ranges: a blank after this many words
    DriveText drive;      // drive-text rows: which text
};

constexpr DescriptionLine Word(uint16_t word, const char* description)
{
    return {LineKind::Word, word, word, description, 0, 0, 0, 0, DriveText::None};
}

// Words of the range lowest first, without blanks.
constexpr DescriptionLine Ascending(uint16_t first, uint16_t last, const char* description)
{
    return {LineKind::Ascending, first, last, description, 0, 0, 0, 0, DriveText::None};
}

// Words of the range highest first: the two multi-word numbers.
constexpr DescriptionLine Descending(uint16_t first, uint16_t last, const char* description)
{
    return {LineKind::Descending, first, last, description, 0, 0, 0, 0, DriveText::None};
}

// Words of the range lowest first with a blank after every `group` words.
constexpr DescriptionLine Grouped(uint16_t first, uint16_t last, const char* description,
                                  uint8_t group)
{
    return {LineKind::Grouped, first, last, description, 0, 0, 0, group, DriveText::None};
}

// A text as identification stored it rather than the words themselves.
constexpr DescriptionLine Text(uint16_t first, uint16_t last, const char* description,
                               DriveText drive)
{
    return {LineKind::Text, first, last, description, 0, 0, 0, 0, drive};
}

// Enough hexadecimal digits for the field.
constexpr uint8_t DigitsFor(uint8_t high, uint8_t low)
{
    return static_cast<uint8_t>((high - low + 1 + 3) / 4);
}

constexpr DescriptionLine Bits(uint8_t high, uint8_t low, const char* name, uint8_t digits)
{
    return {LineKind::Bits, 0, 0, name, high, low, digits, 0, DriveText::None};
}

constexpr DescriptionLine Bits(uint8_t high, uint8_t low, const char* name)
{
    return Bits(high, low, name, DigitsFor(high, low));
}

constexpr DescriptionLine Bit(uint8_t bit, const char* name) { return Bits(bit, bit, name); }

constexpr DescriptionLine kLines[] = {
    Word(0, "General Configuration"),
    Bit(15, "ATA Device Identifier"),
    Bits(14, 8, "Retired"),
    Bits(7, 6, "Obsolete"),
    Bits(5, 3, "Retired"),
    Bit(2, "Response Incomplete"),
    Bit(1, "Retired"),
    Bit(0, "Reserved"),
    Word(1, "Obsolete"),
    Word(2, "Specific Configuration"),
    Word(3, "Obsolete"),
    Word(4, "Retired"),
    Word(5, "Retired"),
    Word(6, "Obsolete"),
    Ascending(7, 8, "Reserved"),
    Word(9, "Retired"),
    Text(10, 19, "Serial Number", DriveText::SerialNumber),
    Ascending(20, 21, "Reserved"),
    Word(22, "Obsolete"),
    Text(23, 26, "Firmware Version", DriveText::Firmware),
    Text(27, 46, "Model Number", DriveText::ModelNumber),
    Word(47, "READ/WRITE MULTIPLE Support"),
    Bits(15, 8, nullptr),
    Bits(7, 0, "Maximum Sectors"),
    Word(48, "Trusted Computing Feature Set Options"),
    Bit(15, "Must be set to 0"),
    Bit(14, "Must be set to 1"),
    Bits(13, 1, "Reserved"),
    Bit(0, "Trusted Computing Feature Set Supported"),
    Word(49, "Capabilities"),
    Bits(15, 14, "Reserved"),
    Bit(13, "Standby Timer Option"),
    Bit(12, "Reserved"),
    Bit(11, "IORDY Supported"),
    Bit(10, "IORDY May Be Disabled"),
    Bit(9, "LBA Supported"),
    Bit(8, "DMA Supported"),
    Bits(7, 0, "Retired"),
    Word(50, "Capabilities"),
    Bit(15, "Must be set to 0"),
    Bit(14, "Must be set to 1"),
    Bits(13, 2, "Reserved", 4),
    Bit(1, "Obsolete"),
    Bit(0, "Vendor Specific Minimum Standby timer"),
    Ascending(51, 52, "Obsolete"),
    Word(53, "Field Validity"),
    Bits(15, 8, "Vendor Recommended Free-Fall Control Sensitivity"),
    Bits(7, 3, "Reserved"),
    Bit(2, "Word 88 is Valid"),
    Bit(1, "Words 70:64 are Valid"),
    Bit(0, "Obsolete"),
    Ascending(54, 58, "Obsolete"),
    Word(59, "Multiple Sector Setting"),
    Bit(15, "Block Erase Ext Command Supported"),
    Bit(14, "Overwrite Ext Command Supported"),
    Bit(13, "Crypto Scramble Ext Command Supported"),
    Bit(12, "Sanitize Feature Supported"),
    Bits(11, 9, "Reserved"),
    Bit(8, "Setting is Valid"),
    Bits(7, 0, "Sectors Per Transfer"),
    Descending(60, 61, "Total Number of user addressable sectors"),
    Word(62, "Obsolete"),
    Word(63, "Multiword DMA Transfer"),
    Bits(15, 11, "Reserved"),
    Bit(10, "Multiword DMA Mode 2 Selected"),
    Bit(9, "Multiword DMA Mode 1 Selected"),
    Bit(8, "Multiword DMA Mode 0 Selected"),
    Bits(7, 3, "Reserved"),
    Bit(2, "Multiword DMA Mode 2 Supported"),
    Bit(1, "Multiword DMA Mode 1 Supported"),
    Bit(0, "Multiword DMA Mode 0 Supported"),
    Word(64, "PIO Transfer Modes Supported"),
    Bits(15, 2, "Reserved"),
    Bit(1, "PIO Mode 4 Supported"),
    Bit(0, "PIO Mode 3 Supported"),
    Word(65, "Minimum Multiword DMA Transfer Cycle Time Per Word (ns)"),
    Word(66, "Device Recommended Multiword DMA Cycle Time (ns)"),
    Word(67, "Minimum PIO Transfer Cycle Time Without IORDY Flow Control (ns)"),
    Word(68, "Minimum PIO Transfer Cycle Time With IORDY Flow Control (ns)"),
    Word(69, "Additional Supported"),
    Bit(15, "CFast Specification Support"),
    Bit(14, "Deterministic Read After Trim Supported"),
    Bit(13, "Long Physical Sector Alignment Error Reporting Control Supported"),
    Bit(12, "DCO IDENTIFY DMA and DCO SET DMA Supported"),
    Bit(11, "READ BUFFER DMA Supported"),
    Bit(10, "WRITE BUFFER DMA Supported"),
    Bit(9, "SET MAX SET PASSWORD DMA and SET MAX UNLOCK DMA Supported"),
    Bit(8, "DOWNLOAD MICROCODE DMA Supported"),
    Bit(7, "Reserved"),
    Bit(6, "Optional ATA Device 28-bit Commands Supported"),
    Bit(5, "Read Zero After Trim Supported"),
    Bit(4, "Device Encrypts All User Data"),
    Bit(3, "Extended Number of User Addressable Sectors Supported"),
    Bit(2, "All Write Cache Non-Volatile"),
    Bits(1, 0, "Reserved"),
    Grouped(70, 74, "Reserved", 3),
    Word(75, "Queue Depth"),
    Bits(15, 5, "Reserved"),
    Bits(4, 0, "Maximum Queue Depth - 1"),
    Word(76, "Serial ATA Capabilities"),
    Bit(15, "READ LOG DMA EXT As READ LOG EXT Support"),
    Bit(14, "Device Automatic Partial to Slumber Transitions Support"),
    Bit(13, "Host Automatic Partial to Slumber Transitions Support"),
    Bit(12, "Native Command Queuing Priority Information Support"),
    Bit(11, "Unload While NCQ Commands Outstanding Support"),
    Bit(10, "Phy Event Counters Support"),
    Bit(9, "Receipt of Host-Initiated Interface Power Managament Requests Support"),
    Bit(8, "Native Command Queuing Support"),
    Bits(7, 4, "Reserved"),
    Bit(3, "Serial ATA Gen3 Signaling Speed (6.0 Gbps) Support"),
    Bit(2, "Serial ATA Gen2 Signaling Speed (3.0 Gbps) Support"),
    Bit(1, "Serial ATA Gen1 Signaling Speed (1.5 Gbps) Support"),
    Bit(0, nullptr),
    Word(77, "Serial ATA Additional Capabilities"),
    Bits(15, 8, "Reserved"),
    Bit(7, "DEVSLP to Reduced Power State"),
    Bit(6, "RECEIVE FPDMA QUEUED and SEND FPDMA QUEUED Commands Supported"),
    Bit(5, "NCQ Queue Management Command Supported"),
    Bit(4, "NCQ Streaming Supported"),
    Bits(3, 1, "Coded Value Indicating Current Negotiated Serial ATA Signal Speed"),
    Bit(0, "Shall be cleared to 0"),
    Word(78, "Serial ATA Features Supported"),
    Bits(15, 10, "Reserved"),
    Bit(9, "Hybrid Information Feature Supported"),
    Bit(8, "Link Power State Device Sleep Supported"),
    Bit(7, "NCQ Autosense Supported"),
    Bit(6, "Software Settings Preservation Supported"),
    Bit(5, "Hardware Feature Control Supported"),
    Bit(4, "In-Order Data Delivery Supported"),
    Bit(3, "Device Initiating Interface Power Management (DIPM) Supported"),
    Bit(2, "DMA Setup Auto-Activate Optimization Supported"),
    Bit(1, "Non-Zero Buffer Offsets in DMA Setup FIS Supported"),
    Bit(0, "Must be set to 0"),
    Word(79, "Serial ATA Features Enabled"),
    Bits(15, 10, "Reserved"),
    Bit(9, "Hybrid Information Feature Enabled"),
    Bit(8, "Link Power State Device Sleep Enabled"),
    Bit(7, "Automatic Partial to Slumber Transitions Enabled"),
    Bit(6, "Software Settings Preservation Enabled"),
    Bit(5, "Hardware Feature Control Enabled"),
    Bit(4, "In-Order Data Delivery Enabled"),
    Bit(3, "Device Initiating Interface Power Management (DIPM) Enabled"),
    Bit(2, "DMA Setup Auto-Activation Enabled"),
    Bit(1, "Non-Zero Buffer Offsets in DMA Setup FIS Enabled"),
    Bit(0, "Must be set to 0"),
    Word(80, "Major Version Number"),
    Bit(15, "Reserved"),
    Bit(14, "ATA14 Support"),
    Bit(13, "ATA13 Support"),
    Bit(12, "ATA12 Support"),
    Bit(11, "ATA11 Support"),
    Bit(10, "ATA10 Support"),
    Bit(9, "ATA9 Support"),
    Bit(8, "ATA8-ACS Support"),
    Bit(7, "ATA/ATAPI-7 Support"),
    Bit(6, "ATA/ATAPI-6 Support"),
    Bit(5, "ATA/ATAPI-5 Support"),
    Bit(4, "ATA/ATAPI-4 Support"),
    Bit(3, "Obsolete"),
    Bit(2, "Obsolete"),
    Bit(1, "Obsolete"),
    Bit(0, "Reserved"),
    Word(81, "Minor Version Number"),
    Word(82, "Features/Command Sets Supported"),
    Bit(15, "Obsolete"),
    Bit(14, "NOP Command Supported"),
    Bit(13, "READ BUFFER Command Supported"),
    Bit(12, "WRITE BUFFER Command Supported"),
    Bit(11, "Obsolete"),
    Bit(10, "HPA Feature Set Supported"),
    Bit(9, "DEVICE RESET Command Supported"),
    Bit(8, "SERVICE Interrupt Supported"),
    Bit(7, "Release Interrupt Supported"),
    Bit(6, "Read Look-Ahead Supported"),
    Bit(5, "Write Cache Supported"),
    Bit(4, "PACKET Feature Set Supported"),
    Bit(3, "Power Management Feature Set Supported"),
    Bit(2, "Obsolete"),
    Bit(1, "Security Mode Feature Set Supported"),
    Bit(0, "SMART Feature Set Supported"),
    Word(83, "Features/Command Sets Supported"),
    Bit(15, "Must be set to 0"),
    Bit(14, "Must be set to 1"),
    Bit(13, "FLUSH CACHE EXT Command Supported"),
    Bit(12, "Mandatory FLUSH CACHE Command Supported"),
    Bit(11, "DCO Feature Set Supported"),
    Bit(10, "48-Bit Address Feature Set Supported"),
    Bit(9, "AAM Feature Set Supported"),
    Bit(8, "HPA Security Extensions Supported"),
    Bit(7, "Reserved for Address Offset Reserved Area Boot Method"),
    Bit(6, "SET FEATURES Subcommand Required to Spinup After Power-Up Supported"),
    Bit(5, "PUIS Feature Set Supported"),
    Bit(4, "Obsolete"),
    Bit(3, "APM Feature Set Supported"),
    Bit(2, "CFA Feature Set Supported"),
    Bit(1, "TCQ Feature Set Supported"),
    Bit(0, "DOWNLOAD MICROCODE Command is Supported"),
    Word(84, "Features/Command Sets Supported"),
    Bit(15, "Must be set to 0"),
    Bit(14, "Must be set to 1"),
    Bit(13, "IDLE IMMEDIATE With UNLOAD FEATURE Supported"),
    Bit(12, "Obsolete"),
    Bit(11, "Obsolete"),
    Bits(10, 9, "Obsolete"),
    Bit(8, "64-Bit World Wide Name Supported"),
    Bit(7, "Obsolete"),
    Bit(6, "WRITE DMA FUA EXT and WRITE MULTIPLE FUA EXT Commands Supported"),
    Bit(5, "GPL Feature Set Supported"),
    Bit(4, "Streaming Feature Set Supported"),
    Bit(3, "Obsolete"),
    Bit(2, "Media Serial Number Supported"),
    Bit(1, "SMART Self-Test Supported"),
    Bit(0, "SMART Error Logging Supported"),
    Word(85, "Features/Command Sets Enabled"),
    Bit(15, "Obsolete"),
    Bit(14, "NOP Command Enabled"),
    Bit(13, "READ BUFFER Command Enabled"),
    Bit(12, "WRITE BUFFER Command Enabled"),
    Bit(11, "Obsolete"),
    Bit(10, "HPA Feature Set Enabled"),
    Bit(9, "DEVICE RESET Command Enabled"),
    Bit(8, "SERVICE Interrupt Enabled"),
    Bit(7, "Release Interrupt Enabled"),
    Bit(6, "Read Look-Ahead Enabled"),
    Bit(5, "Volatile Write Cache Enabled"),
    Bit(4, "PACKET Feature Set Enabled"),
    Bit(3, "Power Management Feature Set Enabled"),
    Bit(2, "Obsolete"),
    Bit(1, "Security Mode Feature Set Enabled"),
    Bit(0, "SMART Feature Set Enabled"),
    Word(86, "Features/Command Sets Enabled"),
    Bit(15, "Words 119-120 Are Valid"),
    Bit(14, "Reserved"),
    Bit(13, "FLUSH CACHE EXT Command Enabled"),
    Bit(12, "FLUSH CACHE Command Enabled"),
    Bit(11, "DCO Enabled"),
    Bit(10, "48-Bit Address Feature Set Enabled"),
    Bit(9, "Obsolete"),
    Bit(8, "HPA Security Extensions Enabled"),
    Bit(7, "Reserved for Address Offset Reserved Area Boot Method"),
    Bit(6, "SET FEATURES Subcommand Required to Spinup After Power-Up"),
    Bit(5, "PUIS Feature Set Enabled"),
    Bit(4, "Obsolete"),
    Bit(3, "APM Feature Set Enabled"),
    Bit(2, "CFA Feature Set Enabled"),
    Bit(1, "Obsolete"),
    Bit(0, "DOWNLOAD MICROCODE Command Enabled"),
    Word(87, "Features/Command Sets Enabled"),
    Bit(15, "Must be set to 0"),
    Bit(14, "Must be set to 1"),
    Bit(13, "IDLE IMMEDIATE With UNLOAD FEATURE Enabled"),
    Bit(12, "Reserved for Technical Report"),
    Bit(11, "Reserved for Technical Report"),
    Bits(10, 9, "Obsolete"),
    Bit(8, "64-Bit World Wide Name Enabled"),
    Bit(7, "WRITE DMA QUEUED FUA EXT Command Enabled"),
    Bit(6, "WRITE DMA FUA EXT Command Enabled"),
    Bit(5, "GPL Feature Set Enabled"),
    Bit(4, "Streaming Feature Set Enabled"),
    Bit(3, "Media Card Pass Through Command Feature Set Enabled"),
    Bit(2, "Media Serial Number Enabled"),
    Bit(1, "SMART Self-Test Enabled"),
    Bit(0, "SMART Error Logging Enabled"),
    Word(88, "Ultra DMA Modes"),
    Bit(15, "Reserved"),
    Bit(14, "Ultra DMA Mode 6 Selected"),
    Bit(13, "Ultra DMA Mode 5 Selected"),
    Bit(12, "Ultra DMA Mode 4 Selected"),
    Bit(11, "Ultra DMA Mode 3 Selected"),
    Bit(10, "Ultra DMA Mode 2 Selected"),
    Bit(9, "Ultra DMA Mode 1 Selected"),
    Bit(8, "Ultra DMA Mode 0 Selected"),
    Bit(7, "Reserved"),
    Bit(6, "Ultra DMA Mode 6 and Below Supported"),
    Bit(5, "Ultra DMA Mode 5 and Below Supported"),
    Bit(4, "Ultra DMA Mode 4 and Below Supported"),
    Bit(3, "Ultra DMA Mode 3 and Below Supported"),
    Bit(2, "Ultra DMA Mode 2 and Below Supported"),
    Bit(1, "Ultra DMA Mode 1 and Below Supported"),
    Bit(0, "Ultra DMA Mode 0 and Below Supported"),
    Word(89, "SECURITY ERASE UNIT Time"),
    Bit(15, "Extended Time Reported In Bits 14:0"),
    Bits(14, 8, "Extended Time Required Normal Mode SECURITY ERASE UNIT"),
    Bits(7, 0, "Normal or Extended Time Required Normal Mode SECURITY ERASE UNIT"),
    Word(90, "ENHANCED SECURITY ERASE UNIT Time"),
    Bit(15, "Extended Time Reported In Bits 14:0"),
    Bits(14, 8, "Extended Time Required Enhanced Mode SECURITY ERASE UNIT"),
    Bits(7, 0, "Normal or Extended Time Required Enhanced Mode SECURITY ERASE UNIT"),
    Word(91, "Advanced Power Management Level"),
    Bits(15, 8, "Reserved"),
    Bits(7, 0, "APM Level Value"),
    Word(92, "Master Password Revision Code"),
    Word(93, "Hardware Reset Result"),
    Word(94, "Current Automatic Acoustic Management Value"),
    Bits(15, 8, "Vendor's Recommended Value"),
    Bits(7, 0, "Current Value"),
    Word(95, "Stream Minimum Request Size"),
    Word(96, "Streaming Transfer Time - DMA"),
    Word(97, "Streaming Access Latency - DMA and PIO"),
    Ascending(98, 99, "Streaming Performance Granularity"),
    Descending(100, 103, "Maximum User 48-Bit LBA"),
    Word(104, "Streaming Transfer Time - PIO"),
    Word(105, "Maximum 512-byte blocks of LBA Range Entries per DATA SET MANAGEMENT command"),
    Word(106, "Physical / Logical Sector Size"),
    Bit(15, "Must be set to 0"),
    Bit(14, "Must be set to 1"),
    Bit(13, "Device has Multiple Logical Sectors Per Physical Sector"),
    Bit(12, "Logical Sector Size Larger than 256 Words"),
    Bits(11, 4, "Reserved"),
    Bits(3, 0, "2^Value Sectors Per Physical Sector"),
    Word(107, "Inter-Seek Delay for ISO7779 Standard Acoustic Testing"),
    Ascending(108, 111, "World Wide Name"),
    Grouped(112, 116, "Reserved", 4),
    Ascending(117, 118, "Logical Sector Size"),
    Word(119, "Features/Command Sets Supported"),
    Bit(15, "Must be set to 0"),
    Bit(14, "Must be set to 1"),
    Bits(13, 9, "Reserved"),
    Bit(8, "Accessible Max Address Configuration Feature Supported"),
    Bit(7, "Extended Power Conditions Feature Supported"),
    Bit(6, "Sense Data Reporting Feature Supported"),
    Bit(5, "Free-Fall Control Feature Supported"),
    Bit(4, "DOWNLOAD MICROCODE Command With Mode 3 Supported"),
    Bit(3, "READ/WRITE LOG DMA EXT Optional GPL Commands Supported"),
    Bit(2, "WRITE UNCORRECTABLE EXT Command Supported"),
    Bit(1, "Write-Read-Verify Feature Set Supported"),
    Bit(0, "Reserved for DDT"),
    Word(120, "Features/Command Sets Enabled"),
    Bit(15, "Must be set to 0"),
    Bit(14, "Must be set to 1"),
    Bits(13, 9, "Reserved"),
    Bit(8, "Accessible Max Address Configuration Feature Enabled"),
    Bit(7, "Extended Power Conditions Feature Enabled"),
    Bit(6, "Sense Data Reporting Feature Enabled"),
    Bit(5, "Free-Fall Control Feature Enabled"),
    Bit(4, "DOWNLOAD MICROCODE Command With Mode 3 Enabled"),
    Bit(3, "READ/WRITE LOG DMA EXT Optional GPL Commands Enabled"),
    Bit(2, "WRITE UNCORRECTABLE EXT Command Enabled"),
    Bit(1, "Write-Read-Verify Feature Set Enabled"),
    Bit(0, "Reserved for DDT"),
    Grouped(121, 126, "Reserved For Expanded Supported and Enabled Settings", 4),
    Word(127, "Obsolete"),
    Word(128, "Security Status"),
    Bits(15, 9, "Reserved"),
    Bit(8, "Master Password Capability"),
    Bits(7, 6, "Reserved"),
    Bit(5, "Enhanced Security Erase Supported"),
    Bit(4, "Security Count Expired"),
    Bit(3, "Security Frozen"),
    Bit(2, "Security Locked"),
    Bit(1, "Security Enabled"),
    Bit(0, "Security Supported"),
    Grouped(129, 159, "Vendor Specific", 4),
    Word(160, "CFA Power Mode"),
    Grouped(161, 167, "Reserved for CFA", 4),
    Word(168, "Device Nominal Form Factor"),
    Bits(15, 4, "Reserved"),
    Bits(3, 0, "Form Factor"),
    Word(169, "Data Set Management Support"),
    Bits(15, 1, "Reserved"),
    Bit(0, "Data Set Management Supported"),
    Grouped(170, 175, "Reserved", 4),
    Grouped(176, 205, "Current Media Serial Number", 4),
    Word(206, "SCT Command Transport"),
    Bits(15, 12, "Vendor Specific"),
    Bits(11, 8, "Reserved", 2),
    Bit(7, "Reserved for Serial ATA"),
    Bit(6, "Reserved"),
    Bit(5, "SCT Data Tables Supported"),
    Bit(4, "SCT Features Control Supported"),
    Bit(3, "SCT Error Recovery Control Supported"),
    Bit(2, "SCT Write Same Supported"),
    Bit(1, "SCT Long Sector Access Supported"),
    Bit(0, "SCT Command Transport Supported"),
    Ascending(207, 208, "Reserved"),
    Word(209, "Alignment of Logical Blocks Within a Physical Block"),
    Ascending(210, 211, "Write-Read-Verify Sector Count Mode 3"),
    Ascending(212, 213, "Write-Read-Verify Sector Count Mode 2"),
    Word(214, "NV Cache Capabilities"),
    Ascending(215, 216, "NV Cache Size In Logical Blocks"),
    Word(217, "Nominal Media Rotation Rate"),
    Word(218, "Reserved"),
    Word(219, "NV Cache Options"),
    Word(220, "Write-Read-Verify Mode"),
    Bits(15, 8, "Reserved"),
    Bits(7, 0, "Write-Read-Verify Feature Set Current Mode"),
    Word(221, "Reserved"),
    Word(222, "Transport Major Version Number"),
    Bits(15, 12, "Transport Type"),
    Bits(11, 7, "Reserved"),
    Bit(6, "SATA Rev 3.1 Supported"),
    Bit(5, "SATA Rev 3.0 Supported"),
    Bit(4, "SATA Rev 2.6 Supported"),
    Bit(3, "SATA Rev 2.5 Supported"),
    Bit(2, "SATA II: Extensions Supported"),
    Bit(1, "SATA 1.0a Supported"),
    Bit(0, "ATA8-AST Supported"),
    Word(223, "Transport Minor Version Number"),
    Grouped(224, 233, "Reserved", 4),
    Word(234, "Minimum Number Of Blocks Per DOWNLOAD MICROCODE Mode 3"),
    Word(235, "Maximum Number Of Blocks Per DOWNLOAD MICROCODE Mode 3"),
    Grouped(236, 254, "Reserved", 4),
    Word(255, "Integrity Word"),
};

uint16_t WordAt(ByteSpan data, uint16_t word) { return GetLe16(data, 2u * word); }

std::string WordText(ByteSpan data, uint16_t word) { return ToHexString(WordAt(data, word), 4); }

std::string FieldValue(const DescriptionLine& line, ByteSpan data, const AtaIdentifyStrings& strings)
{
    std::string value;
    switch (line.kind) {
    case LineKind::Word:
        return WordText(data, line.first);
    case LineKind::Ascending:
        for (uint16_t word = line.first; word <= line.last; ++word) {
            value += WordText(data, word);
        }
        return value;
    case LineKind::Descending:
        for (uint16_t word = line.last + 1; word-- > line.first;) {
            value += WordText(data, word);
        }
        return value;
    case LineKind::Grouped:
        for (uint16_t word = line.first; word <= line.last; ++word) {
            const unsigned counted = word - line.first + 1u;
            value += WordText(data, word);
            if (word != line.last && counted % line.group == 0) {
                value += " ";
            }
        }
        return value;
    case LineKind::Text:
        switch (line.drive) {
        case DriveText::SerialNumber:
            value = strings.serialNumber;
            break;
        case DriveText::Firmware:
            value = strings.firmware;
            break;
        case DriveText::ModelNumber:
            value = strings.modelNumber;
            break;
        case DriveText::None:
            break;
        }
        // The drive's own bytes must not add cells or rows to the description, nor
        // colour to the table.
        return DriveTextForTable(value, "~");
    case LineKind::Bits:
        break;
    }
    return value;
}

std::string FieldLabel(const DescriptionLine& line)
{
    std::string label = ToDecimalString(line.first);
    if (line.last != line.first) {
        label += "-" + ToDecimalString(line.last);
    }
    return label;
}

std::string SubRow(const DescriptionLine& line, uint16_t word)
{
    std::string bits = ToDecimalString(line.high);
    if (line.low != line.high) {
        bits += ":" + ToDecimalString(line.low);
    }
    std::string label = "    Bit " + bits;
    if (line.text != nullptr) {
        label += " - ";
        label += line.text;
    }
    const unsigned width = line.high - line.low + 1u;
    const uint16_t value = static_cast<uint16_t>((word >> line.low) & ((1u << width) - 1u));
    return "~" + label + "~" + ToHexString(value, line.digits);
}

}  // namespace

std::string DescribeAtaIdentify(ByteSpan data, const AtaIdentifyStrings& strings)
{
    std::string text;
    uint16_t word = 0;
    bool first = true;
    for (const DescriptionLine& line : kLines) {
        if (!first) {
            text += "\n";
        }
        first = false;
        if (line.kind == LineKind::Bits) {
            text += SubRow(line, word);
            continue;
        }
        word = WordAt(data, line.first);
        text += FieldLabel(line) + "~" + line.text + "~" + FieldValue(line, data, strings);
    }
    return text;
}
