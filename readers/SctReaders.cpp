/*
 * Implements the SCT readers that query the error recovery timers and read SCT data tables.
 * ErrorRecoveryControl sends one or two timer queries and adds a row per timer it reads.
 * SctDataTableParser reads the table with its id and keeps a copy of the returned bytes. Its
 * subclasses decode fixed offsets of that copy into "label,value" rows through ExecuteAndDecode.
 * Each Initialize constructs a command only to take its status. RunSctDataTable is the run
 * function shared by the table options.
 */
#include "readers/SctReaders.h"

#include "commands/sct/SCTCommands.h"
#include "common/Markup.h"
#include "common/Strings.h"
#include "devicemanagement/Drive.h"
#include "devicemanagement/PropertyDescriptors.h"
#include "frontend/QalCLI.h"

#include <iostream>
#include <memory>

namespace {

namespace P = DeviceManagement::Properties;

std::string SerialOf(DeviceManagement::Device* device)
{
    return device != nullptr ? device->GetStringProperty(P::SerialNumber) : std::string();
}

// A query of one error recovery timer.
std::unique_ptr<SCT_Error_Recovery_Control> TimerQuery(DeviceManagement::Device* device,
                                                       bool readTimer)
{
    // Each call builds a new command that the caller owns.
    return std::make_unique<SCT_Error_Recovery_Control>(device, true, readTimer, 0, nullptr);
}

std::string Decimal(uint64_t value) { return ToDecimalString(value); }

}  // namespace

// ------------------------------------------------------------------ error recovery control

ErrorRecoveryControl::ErrorRecoveryControl(DeviceManagement::Device* device,
                                           const std::string& timer)
    : Parser(device), timer_(timer)
{
    SetName(SerialOf(device) + " - SCT Parser: Error Recovery Control");
    ErrorRecoveryControl::Initialize();
}

ErrorRecoveryControl::~ErrorRecoveryControl() = default;

void ErrorRecoveryControl::WriteData(boost::property_tree::ptree& /*tree*/) {}

void ErrorRecoveryControl::Initialize()
{
    GetTable().AddHeaderRow("Timer,Value (100ms units)", ",");
    // The timer text is checked only here; Execute relies on it being one of the three.
    if (timer_ == "read" || timer_ == "write" || timer_ == "both") {
        // The probe always asks for the read timer, whichever timer was chosen; only its status is
        // used.
        SetStatus(TimerQuery(GetDevice(), true)->GetStatus());
    } else {
        SetStatus(158);
    }
    Log("Initialized with status: " + ToSignedDecimalString(GetStatus()) + ".");
}

bool ErrorRecoveryControl::Execute()
{
    Log("Executing...");
    bool result = false;
    // "write" alone makes readFirst false, so the write timer is the first and only query.
    const bool readFirst = timer_ == "read" || timer_ == "both";
    std::unique_ptr<SCT_Error_Recovery_Control> last = TimerQuery(GetDevice(), readFirst);
    const std::string label = readFirst ? "Error Read Recovery Timer" : "Error Write Recovery Timer";
    if (last->GetStatus() == 1 && last->Execute()) {
        // The timer's value is the command's status word, shown in decimal.
        GetTable().AddRow(label + "~" + Decimal(last->GetStatusWord()), "~");
        if (timer_ == "both") {
            last = TimerQuery(GetDevice(), false);
            if (last->Execute()) {
                GetTable().AddRow("Error Write Recovery Timer~" + Decimal(last->GetStatusWord()),
                                  "~");
            }
        }
        result = true;
        Log("Filled structure with data.");
    }
    // Status and state come from the last query run. For "both" that is the write query, even when
    // it failed, while result stays true once the read timer has been read.
    SetStatus(last->GetStatus());
    SetState(last->GetState());
    return result;
}

// ------------------------------------------------------------------ data tables

bool DecodeCustomPhySettings(ByteSpan table, std::vector<std::string>& rows)
{
    // Needs 12 bytes: three pairs of 16-bit little-endian words.
    if (!HasBytes(table, 0, 12)) {
        return false;
    }
    // Each drive setting is a slew-rate word followed by its amplitude/pre-emphasis word.
    const struct {
        const char* label;
        std::size_t offset;
    } fields[] = {{"Amp PreEmp D1, 0x", 2}, {"Slew Rate D1, 0x", 0}, {"Amp PreEmp D2, 0x", 6},
                  {"Slew Rate D2, 0x", 4},  {"Amp PreEmp D4, 0x", 10}, {"Slew Rate D4, 0x", 8}};
    for (const auto& field : fields) {
        rows.push_back(std::string(field.label) + ToHexString(GetLe16(table, field.offset), 0));
    }
    return true;
}

bool DecodeEMStatus(ByteSpan table, std::vector<std::string>& rows)
{
    // Needs 16 bytes: two 16-bit fields followed by three 32-bit fields.
    if (!HasBytes(table, 0, 16)) {
        return false;
    }
    // Only the format version is shown in hex; every other field is decimal.
    rows.push_back("Format Version, 0x" + ToHexString(GetLe16(table, 0), 4));
    rows.push_back("Enabled," + Decimal(GetByte(table, 2)));
    rows.push_back("Throttle Engaged," + Decimal(GetByte(table, 3)));
    rows.push_back("Product Life Days," + Decimal(GetLe32(table, 4)));
    rows.push_back("cycle Limit," + Decimal(GetLe32(table, 8)));
    rows.push_back("Power On Hours," + Decimal(GetLe32(table, 12)));
    return true;
}

bool DecodeHDATemperature(ByteSpan table, std::vector<std::string>& rows)
{
    // Needs 34 bytes because the buffer index ends at byte 33; bytes 10 to 29 are not decoded.
    if (!HasBytes(table, 0, 34)) {
        return false;
    }
    rows.push_back("Format Version," + Decimal(GetLe16(table, 0)));
    rows.push_back("Sampling Period," + Decimal(GetLe16(table, 2)));
    rows.push_back("Interval," + Decimal(GetLe16(table, 4)));
    rows.push_back("Maximum recommended continuous operating temperature," +
                   Decimal(GetByte(table, 6)));
    rows.push_back("Maximum Temperature Limit," + Decimal(GetByte(table, 7)));
    rows.push_back("Minimum recommended continuous operating temperature," +
                   Decimal(GetByte(table, 8)));
    rows.push_back("Minimum Temperature Limit," + Decimal(GetByte(table, 9)));
    rows.push_back("Circular buffer size," + Decimal(GetLe16(table, 30)));
    rows.push_back("Circular buffer index," + Decimal(GetLe16(table, 32)));
    return true;
}

SctDataTableParser::SctDataTableParser(DeviceManagement::Device* device, uint16_t tableId)
    : Parser(device), tableId_(tableId)
{
    SetName(SerialOf(device) + " - SCT Parser");
    // tableId_ is set in the initializer list before this runs, so Initialize probes the right
    // table.
    SctDataTableParser::Initialize();
}

SctDataTableParser::~SctDataTableParser() = default;

void SctDataTableParser::WriteData(boost::property_tree::ptree& /*tree*/) {}

void SctDataTableParser::Initialize()
{
    GetTable().AddHeaderRow("Field Name,Description", ",");
    // The temporary command is never executed; only its status is kept.
    SetStatus(SCT_Data_Tables(GetDevice(), tableId_, nullptr).GetStatus());
    Log("Initialized with status: " + ToSignedDecimalString(GetStatus()) + ".");
}

bool SctDataTableParser::Execute()
{
    Log("Executing...");
    // Clearing first means a failed read leaves GetData empty.
    data_.clear();
    bool result = false;
    SCT_Data_Tables command(GetDevice(), tableId_, nullptr);
    if (command.GetStatus() == 1 && command.Execute()) {
        const ByteSpan received = command.GetReceivedData();
        // The bytes are copied because command is local to this call.
        data_.assign(received.begin(), received.end());
        result = true;
    }
    SetStatus(command.GetStatus());
    SetState(command.GetState());
    return result;
}

bool SctDataTableParser::ExecuteAndDecode(bool (*decode)(ByteSpan, std::vector<std::string>&))
{
    Log("Executing...");
    // The qualified call reaches the base read. A virtual call would land in a subclass's Execute,
    // which calls back into this function without end.
    if (!SctDataTableParser::Execute()) {
        return false;
    }
    std::vector<std::string> rows;
    // Each decoder checks the length before adding anything, so a short table adds no rows.
    if (!decode(data_, rows)) {
        Log("The table is too short for its fields.");
        // Status 117 replaces the status of the read that has just succeeded.
        SetStatus(117);
        SetState(StateFailed);
        return false;
    }
    for (const std::string& row : rows) {
        // Each row is split on its comma into the two header columns.
        GetTable().AddRow(row, ",");
    }
    Log("Filled structure with data.");
    return true;
}

CustomPhySettings::CustomPhySettings(DeviceManagement::Device* device)
    : SctDataTableParser(device, 0xC002)
{
    SetName(SerialOf(device) + " - SCT Parser: Custom Phy Settings");
}

bool CustomPhySettings::Execute() { return ExecuteAndDecode(DecodeCustomPhySettings); }

EMStatus::EMStatus(DeviceManagement::Device* device) : SctDataTableParser(device, 0xD000)
{
    SetName(SerialOf(device) + " - SCT Parser: EM Status");
}

bool EMStatus::Execute() { return ExecuteAndDecode(DecodeEMStatus); }

HDATemperature::HDATemperature(DeviceManagement::Device* device)
    : SctDataTableParser(device, 0x0002)
{
    SetName(SerialOf(device) + " - SCT Parser: HDA Temperature");
}

bool HDATemperature::Execute() { return ExecuteAndDecode(DecodeHDATemperature); }

int32_t RunSctDataTable(QalCLI& frontEnd, const std::vector<DeviceManagement::Drive*>& drives,
                        const char* option, const char* logTag,
                        std::unique_ptr<SctDataTableParser> (*makeReader)(DeviceManagement::Drive*))
{
    // Status 73 is returned when no drive is selected, the option is absent or the drive list is
    // empty.
    int32_t status = 73;
    QalCLI::Log(logTag, "Start");
    if (!frontEnd.IsDriveSelected() || !frontEnd.IsGiven(option) || drives.empty()) {
        return frontEnd.Finish(status);
    }
    std::unique_ptr<SctDataTableParser> reader = makeReader(drives.front());
    status = reader->GetStatus();
    // Execute runs only for a status of 1. Printing below depends only on the status after this
    // step.
    if (status == 1) {
        reader->Execute();
        status = reader->GetStatus();
    }
    if (status == 0) {
        WriteMarkup(std::cout, reader->ToString()) << "\n";
    }
    return frontEnd.Finish(status);
}
