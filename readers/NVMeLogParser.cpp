#include "readers/NVMeLogParser.h"

#include "common/Markup.h"
#include "common/Strings.h"
#include "devicemanagement/Adapter.h"
#include "devicemanagement/Device.h"
#include "devicemanagement/NvmeScope.h"
#include "devicemanagement/PropertyDescriptors.h"
#include "devicemanagement/transport/CommandSet_NVME.h"
#include "readers/NvmeDriveText.h"
#include "readers/NvmeReaderSteps.h"
#include "readers/SmartAttributes.h"

#include <algorithm>
#include <optional>

namespace P = DeviceManagement::Properties;
using DeviceManagement::Device;
using DeviceManagement::NvmeAdmin;
using DeviceManagement::NvmeNamespaceIdFor;

namespace {

constexpr uint16_t kPageDwords = 128;  // 512 bytes
// "No target": a drive that has no controller to send the command through.
constexpr int32_t kNoTarget = 200;
// "Invalid log ID given."
constexpr int32_t kUnknownLog = 202;

std::string KindText(const NVMeLogParser& reader)
{
    return ToSignedDecimalString(reader.GetDeviceKind());
}

// A firmware slot's revision: its 8 bytes, NUL bytes included (an empty slot is 8 of
// them), so that they count for the column's width and vanish only when the table is
// drawn. The other bytes come from the drive and go through the drive-text filter, run
// by run; should the NUL bytes be all that keeps a "<c:" apart, the revision goes
// through the filter whole, without them.
std::string SlotRevision(ByteSpan log, std::size_t offset)
{
    std::string text, run, joined;
    for (std::size_t i = offset; i < offset + 8 && i < log.size(); ++i) {
        if (log[i] == 0) {
            text += DriveTextForTable(run, ",") + '\0';
            run.clear();
        } else {
            run += static_cast<char>(log[i]);
            joined += static_cast<char>(log[i]);
        }
    }
    text += DriveTextForTable(run, ",");
    std::string visible = text;
    std::erase(visible, '\0');
    return visible == DriveTextForTable(joined, ",") ? text : NvmeDriveText(joined, ",");
}

}  // namespace

NVMeLogParser::NVMeLogParser(Device* device, uint32_t logId, uint16_t dwordCount)
    : Parser(device), logId_(logId), dwordCount_(dwordCount)
{
    NVMeLogParser::Initialize();
}

NVMeLogParser::~NVMeLogParser() = default;

void NVMeLogParser::Initialize() { InitializeNvmeReader(*this); }

bool NVMeLogParser::Execute()
{
    // NUMD is 0's based: a count of 0 cannot be asked for.
    const uint16_t dwords = std::max<uint16_t>(dwordCount_, 1);
    log_.assign(static_cast<std::size_t>(dwords) * 4, 0);
    hasLog_ = true;

    int32_t result = kNoTarget;
    Device* device = GetDevice();
    const Device* target = nullptr;
    if (device != nullptr && device->GetKind() == Device::KindAdapter) {
        target = device;
    } else if (device != nullptr && device->GetKind() == Device::KindDrive) {
        const std::optional<uint32_t> namespaceId =
            NvmeNamespaceIdFor(NvmeAdmin::GetLogPage, static_cast<uint8_t>(logId_), *device);
        if (namespaceId) {
            namespaceId_ = *namespaceId;
            target = device->GetAdapter();
        } else {
            // A log whose scope we do not know could show one namespace's figures as
            // the drive's.
            Log("No namespace id is known for log " + ToDecimalString(logId_) + ".");
            result = kUnknownLog;
        }
    }
    DeviceManagement::CommandSet_NVME* nvme = GetNvmeCommandSet();
    if (target != nullptr && nvme != nullptr) {
        uint8_t completion[16] = {};
        result = nvme->GetLogPage(static_cast<uint8_t>(logId_), dwords, namespaceId_, completion,
                                  log_.data());
    }
    return FinishNvmeRead(*this, result);
}

void NVMeLogParser::WriteData(boost::property_tree::ptree& /*tree*/) {}

void NVMeLogParser::SetParseData() {}

uint16_t ErrorLogDwords(uint16_t entries)
{
    // Entries of 64 bytes (16 dwords); NUMD reaches 4096 dwords in its 12 bits that every
    // controller honours, which is the 256 entries the 8-bit field can count.
    constexpr uint32_t kMostDwords = 4096;
    const uint32_t dwords = (static_cast<uint32_t>(entries) + 1) * 16;
    return static_cast<uint16_t>(std::min(dwords, kMostDwords));
}

// ------------------------------------------------------------------ error information

ErrorInfoParser::ErrorInfoParser(Device* device) : NVMeLogParser(device, 0x01, kPageDwords)
{
    SetName("Device Type: " + KindText(*this) + " - NVMe Error Info Parser");
    const uint16_t entries =
        device != nullptr ? device->GetUInt16Property(P::NumErrorLogPageEntries) : 0;
    SetNumDwords(ErrorLogDwords(entries));
}

void ErrorInfoParser::SetParseData()
{
    Log("Setting Parse Data...");
    if (!HasLog()) {
        return;
    }
    constexpr std::size_t kEntryBytes = 64;
    const ByteSpan log = LogData();
    TextTable& table = GetTable();
    bool any = false;
    std::size_t position = 1;
    for (std::size_t at = 0; HasBytes(log, at, kEntryBytes); at += kEntryBytes, ++position) {
        const ByteSpan entry = log.subspan(at, kEntryBytes);
        const uint64_t count = GetLe64(entry, 0);
        if (count == 0) {
            continue;
        }
        any = true;
        table.AddRow("Error Info Log Entry," + ToDecimalString(position), ",");
        table.AddRow("Error Count Identifier," + ToDecimalString(count), ",");
        table.AddRow("Submission Queue ID," + ToDecimalString(GetLe16(entry, 8)), ",");
        table.AddRow("Command ID," + ToDecimalString(GetLe16(entry, 10)), ",");
        table.AddRow("Status Field," + ToDecimalString(GetLe16(entry, 12)), ",");
        table.AddRow("Parameter Error Location:,", ",");
        table.AddRow("- Byte in command that contained the error," +
                         ToDecimalString(GetByte(entry, 14)),
                     ",");
        table.AddRow("- Bit in command that contained the error," +
                         ToDecimalString(GetByte(entry, 15) & 0x07u),
                     ",");
        table.AddRow("LBA," + ToHexString(GetLe64(entry, 16), 0), ",");
        table.AddRow("Namespace," + ToDecimalString(GetLe32(entry, 24)), ",");
        table.AddRow("Vendor Specific Log Page," + ToDecimalString(GetByte(entry, 28)), ",");
        table.AddRow("", ",");
    }
    if (!any) {
        table.AddRow("No error logs found on selected drive.", ",");
    }
}

// ------------------------------------------------------------------ SMART / health

namespace {

// A 128-bit counter: the high half without leading zeros, then the low half in 16 digits.
std::string Counter128(ByteSpan log, std::size_t offset)
{
    return ToHexString(GetLe64(log, offset + 8), 0) + ToHexString(GetLe64(log, offset), 16);
}

}  // namespace

SMARTHealthLogParser::SMARTHealthLogParser(Device* device) : NVMeLogParser(device, 0x02, kPageDwords)
{
    // The whole controller; for a drive Execute takes the same from the table of scopes.
    SetNamespaceId(0xFFFFFFFFu);
    if (device != nullptr && device->GetKind() == Device::KindDrive) {
        SetName(device->GetStringProperty(P::SerialNumber) + " - NVMe SMART/Health Log Parser");
    } else {
        SetName(KindText(*this) + " - NVMe SMART/Health Log Parser");
    }
}

void SMARTHealthLogParser::SetParseData()
{
    Log("Set Parse Data...");
    if (!HasLog()) {
        return;
    }
    const ByteSpan log = LogData();
    TextTable& table = GetTable();
    const uint8_t warnings = GetByte(log, 0);
    table.AddRow("Critical Warnings,0x" + ToHexString(warnings, 2), ",");
    table.AddRow("-    Available Spare Space has fallen below the threshold," +
                     ToDecimalString(warnings & 0x01u),
                 ",");
    table.AddRow("-    Temperature has exceeded a critical threshold," +
                     ToDecimalString(warnings & 0x02u),
                 ",");
    table.AddRow("-    Device reliablity has degraded," + ToDecimalString(warnings & 0x04u), ",");
    table.AddRow("-    Meda is in a read-only mode," + ToDecimalString(warnings & 0x08u), ",");
    table.AddRow("-    Volatile memory backup device has failed," +
                     ToDecimalString(warnings & 0x10u),
                 ",");
    table.AddRow("Temperature (Kelvin)," + ToDecimalString(GetLe16(log, 1)), ",");
    table.AddRow("Normalized percentage of remaining spare capacity available," +
                     ToDecimalString(GetByte(log, 3)),
                 ",");
    table.AddRow("Available Spare Threshold Percentage," + ToDecimalString(GetByte(log, 4)), ",");
    table.AddRow("Percentage Used," + ToDecimalString(GetByte(log, 5)), ",");
    const struct {
        const char* label;
        std::size_t offset;
    } counters[] = {
        {"Data Units Read,0x", 32},         {"Data Units Written,0x", 48},
        {"Host Read Commands,0x", 64},      {"Host Write Commands,0x", 80},
        {"Controller Busy Time,0x", 96},    {"Power Cycles,0x", 112},
        {"Power On Hours,0x", 128},         {"Unsafe Shutdowns,0x", 144},
        {"Media Errors,0x", 160},           {"Number of Error Info Log Entries,0x", 176},
    };
    for (const auto& counter : counters) {
        table.AddRow(counter.label + Counter128(log, counter.offset), ",");
    }
}

// ------------------------------------------------------------------ firmware slots

FirmwareSlotInfoParser::FirmwareSlotInfoParser(Device* device)
    : NVMeLogParser(device, 0x03, kPageDwords)
{
    SetName("Device Type: " + KindText(*this) + " - NVMe Firmware Slot Info Parser");
}

void FirmwareSlotInfoParser::SetParseData()
{
    Log("Set Parse Data...");
    if (!HasLog()) {
        return;
    }
    const ByteSpan log = LogData();
    TextTable& table = GetTable();
    table.AddRow("Active Firmware Info: active firmware slot," + ToDecimalString(GetByte(log, 0)),
                 ",");
    for (std::size_t slot = 1; slot <= 7; ++slot) {
        TextList cells{"Firmware Rev Slot " + ToDecimalString(slot), SlotRevision(log, 8 * slot)};
        table.AddRow(cells);
    }
}

// ------------------------------------------------------------------ the maker's logs

EMStatisticsParser::EMStatisticsParser(Device* device) : NVMeLogParser(device, 0xC4, kPageDwords)
{
    SetName("Device Type: " + KindText(*this) + " - NVMe Endurance Manager Statistics Parser");
}

void EMStatisticsParser::SetParseData()
{
    Log("Setting Parse Data...");
    if (!HasLog()) {
        return;
    }
    const ByteSpan log = LogData();
    TextTable& table = GetTable();
    table.AddHeaderRow("Endurance Manager Statistics,Values", ",");
    table.AddRow("Version," + ToDecimalString(GetLe16(log, 0)), ",");
    table.AddRow("Enabled Bit," + ToDecimalString(GetByte(log, 2)), ",");
    table.AddRow("Endurance Throttle Active Bit," + ToDecimalString(GetByte(log, 3)), ",");
    table.AddRow("Target Total Drive Life Days," + ToDecimalString(GetLe32(log, 4)), ",");
    table.AddRow("Total NAND Cycle Limit," + ToDecimalString(GetLe32(log, 8)), ",");
    table.AddRow("Total Power On Hours while EM is enabled," + ToDecimalString(GetLe32(log, 12)),
                 ",");
}

TempStatisticsParser::TempStatisticsParser(Device* device)
    : NVMeLogParser(device, 0xC5, kPageDwords)
{
    SetName("Device Type: " + KindText(*this) + " - NVMe Temperature Statistics Parser");
}

void TempStatisticsParser::SetParseData()
{
    Log("Setting Parse Data...");
    if (!HasLog()) {
        return;
    }
    const ByteSpan log = LogData();
    TextTable& table = GetTable();
    table.AddHeaderRow("Temperature Statistics,Values", ",");
    const struct {
        const char* label;
        std::size_t offset;
    } fields[] = {
        {"Current Temperature,", 0},
        {"Highest Temperature,", 24},
        {"Lowest Temperature,", 32},
        {"Maximum operating temperature,", 80},
        {"Minimum operating temperature,", 96},
    };
    for (const auto& field : fields) {
        table.AddRow(field.label + ToDecimalString(GetLe64(log, field.offset)), ",");
    }
}

SMARTAttributesParser::SMARTAttributesParser(Device* device)
    : NVMeLogParser(device, 0xCA, kPageDwords)
{
    SetName("Device Type: " + KindText(*this) + " - NVMe SMART Attributes Parser");
}

void SMARTAttributesParser::SetParseData()
{
    Log("Setting Parse Data...");
    if (!HasLog()) {
        return;
    }
    constexpr std::size_t kRecordBytes = 12;
    const ByteSpan log = LogData();
    TextTable& table = GetTable();
    table.AddHeaderRow("ID,Description,Normalized,Raw", ",");
    for (std::size_t at = 0; HasBytes(log, at, kRecordBytes); at += kRecordBytes) {
        const ByteSpan record = log.subspan(at, kRecordBytes);
        const uint16_t id = GetLe16(record, 0);
        if (id == 0) {
            return;
        }
        // Shown without a leading zero, and named by that same text: the name table knows
        // only two-digit ids, so ids below 10h are "Unknown" here.
        const std::string idText = ToHexString(id, 0);
        table.AddRow(idText + "," + GetSmartAttributeName(idText) + "," +
                         ToDecimalString(GetByte(record, 3)) + ",0x" +
                         ToHexString(GetLe48(record, 5), 0),
                     ",");
    }
    Log("Offset went beyond buffer length.");
}

// ------------------------------------------------------------------ by id

std::unique_ptr<NVMeLogParser> CreateLogParser(int64_t logId, Device* device)
{
    switch (logId) {
    case 0x01: return std::make_unique<ErrorInfoParser>(device);
    case 0x02: return std::make_unique<SMARTHealthLogParser>(device);
    case 0x03: return std::make_unique<FirmwareSlotInfoParser>(device);
    case 0xC4: return std::make_unique<EMStatisticsParser>(device);
    case 0xC5: return std::make_unique<TempStatisticsParser>(device);
    case 0xCA: return std::make_unique<SMARTAttributesParser>(device);
    default: return nullptr;
    }
}
