#include "readers/SmartParser.h"

#include "common/Markup.h"
#include "devicemanagement/Device.h"
#include "devicemanagement/Drive.h"
#include "devicemanagement/PropertyDescriptors.h"
#include "devicemanagement/transport/CommandSet_ATA.h"

#include <boost/property_tree/ptree.hpp>

#include <algorithm>
#include <functional>
#include <string>

namespace P = DeviceManagement::Properties;

namespace {

std::string CellText(const TableRow* row, int64_t index)
{
    const TableCell* cell = row->GetCell(index);
    return cell != nullptr ? cell->GetText() : std::string();
}

}  // namespace

SmartParser::SmartParser(DeviceManagement::Device* device) : Parser(device)
{
    SetName((device != nullptr ? device->GetStringProperty(P::SerialNumber) : std::string()) +
            " - Smart Parser");
    Initialize();
}

SmartParser::~SmartParser() = default;

void SmartParser::Initialize()
{
    ClearCancel();
    GetTable().AddHeaderRow("ID,Description,Raw,Normalized,Threshold,Worst,Status,Result", ",");
    health_ = 100;
    wear_ = 100;

    DeviceManagement::Device* device = GetDevice();
    int32_t status = 1;
    if (CannotTalkToDevice()) {
        status = 4;
    } else if (device->GetBoolProperty(P::RAID)) {
        status = 97;
    } else if (GetCommandSet(DeviceManagement::CommandSet::KindAta) == nullptr &&
               GetCommandSet(DeviceManagement::CommandSet::KindNvme) == nullptr) {
        status = 3;
    } else if (GetDrive() != nullptr && GetDrive()->GetDeviceFault()) {
        status = 188;
    } else if (!device->GetStringProperty(P::ErrorString).empty()) {
        status = 252;
    }
    SetStatus(status);
    Log("Initialized with status: " + ToSignedDecimalString(status) + ".");
}

bool SmartParser::Execute()
{
    Log("Executing...");
    DeviceManagement::Device* device = GetDevice();
    if (device == nullptr || !device->TestConnection()) {
        Log("Drive connection failed.");
        SetStatus(4);
        SetState(StateFailed);
        return false;
    }
    Log("Drive connection successful.");

    std::vector<uint8_t> data(BufferBytes(), 0);
    if (!ReadSmartData(data)) {
        Log("SMART Read Data failed.");
        SetStatus(23);
        SetState(StateFailed);
        return false;
    }
    Log("SMART Read Data successful.");

    std::vector<uint8_t> thresholds(BufferBytes(), 0);
    if (!ReadSmartThresholds(thresholds)) {
        Log("SMART Read Threshold failed.");
        SetStatus(22);
        SetState(StateFailed);
        return false;
    }
    Log("SMART Read Threshold successful.");
    Log("Parsing.");

    // Only the first block of each buffer is the drive's SMART data.
    BuildSmartRows(*this, ByteSpan(data).first(kSmartSectorBytes),
                   ByteSpan(thresholds).first(kSmartSectorBytes));
    SetStatus(0);
    SetState(StatePassed);
    Log("Passed.");
    return true;
}

std::size_t SmartParser::BufferBytes() const
{
    const DeviceManagement::Device* device = GetDevice();
    const std::size_t sectorSize = device != nullptr ? device->GetUIntProperty(P::SectorSize) : 0;
    return std::max(kSmartSectorBytes, sectorSize);
}

bool SmartParser::ReadSmartData(std::span<uint8_t> buffer)
{
    DeviceManagement::CommandSet_ATA* ata = GetAtaCommandSet();
    if (ata == nullptr || buffer.size() < kSmartSectorBytes) {
        return false;
    }
    // A plain read of the first sector goes ahead of the SMART command; whatever it
    // returns is not looked at.
    std::vector<uint8_t> scratch(BufferBytes(), 0);
    ata->ReadDma(scratch.data(), 0, 1);

    if (ata->SmartReadData(buffer.data()) != 0) {
        return false;
    }
    // A drive or bridge that returns less than the block has not given us the data.
    return ata->GetTransferredLength() >= kSmartSectorBytes;
}

bool SmartParser::ReadSmartThresholds(std::span<uint8_t> buffer)
{
    DeviceManagement::CommandSet_ATA* ata = GetAtaCommandSet();
    if (ata == nullptr || buffer.size() < kSmartSectorBytes) {
        return false;
    }
    if (ata->SmartReadThresholds(buffer.data()) != 0) {
        return false;
    }
    return ata->GetTransferredLength() >= kSmartSectorBytes;
}

bool SmartParser::ReadSmartDataChecked(std::span<uint8_t> buffer)
{
    return ReadChecked([&] { return ReadSmartData(buffer); }, 23);
}

bool SmartParser::ReadSmartThresholdsChecked(std::span<uint8_t> buffer)
{
    return ReadChecked([&] { return ReadSmartThresholds(buffer); }, 22);
}

bool SmartParser::ReadChecked(const std::function<bool()>& read, int32_t failure)
{
    DeviceManagement::Device* device = GetDevice();
    if (device == nullptr || !device->TestConnection()) {
        SetStatus(4);
        SetState(StateFailed);
        return false;
    }
    if (!read()) {
        SetStatus(failure);
        SetState(StateFailed);
        return false;
    }
    SetStatus(0);
    SetState(StatePassed);
    return true;
}

void SmartParser::GetAttributeRecords(std::list<SmartAttributeRecord*>& records) const
{
    std::list<SmartAttributeRecord*> ours;
    for (const auto& record : records_) {
        ours.push_back(record.get());
    }
    records.splice(records.begin(), ours);
}

void SmartParser::AddAttributeRecord(std::unique_ptr<SmartAttributeRecord> record)
{
    records_.push_back(std::move(record));
}

void SmartParser::WriteData(boost::property_tree::ptree& tree)
{
    using boost::property_tree::ptree;
    ptree& data = tree.add_child("data", ptree());
    if (GetStatus() != 0) {
        return;
    }
    if (const DeviceManagement::Drive* drive = GetDrive()) {
        drive->ToPtree(data);
    }
    ptree& attributes = data.add_child("smart_attributes", ptree());
    static const char* const kKeys[] = {"id",        "description", "raw",    "value",
                                        "threshold", "worst",       "status", "pass"};
    ptree* attribute = nullptr;
    ptree* breakdown = nullptr;
    for (const TableRow* row : GetRows()) {
        if (!CellText(row, 0).empty()) {
            attribute = &attributes.add_child("attribute", ptree());
            breakdown = nullptr;
            for (int64_t i = 0; i < 8; ++i) {
                const std::string text = CellText(row, i);
                attribute->put(kKeys[i], i == 7 ? StripMarkup(text) : text);
            }
        } else if (attribute != nullptr) {
            if (breakdown == nullptr) {
                breakdown = &attribute->add_child("breakdown", ptree());
            }
            ptree& field = breakdown->add_child("field", ptree());
            field.put("description", CellText(row, 1));
            field.put("value", CellText(row, 2));
        }
    }
}

void BuildSmartRows(SmartParser& reader, ByteSpan data, ByteSpan thresholds)
{
    SmartDriveFacts facts;
    if (const DeviceManagement::Device* device = reader.GetDevice()) {
        facts.product = device->GetStringProperty(P::Product);
        facts.oem = device->GetStringProperty(P::OEM);
        facts.serialNumber = device->GetStringProperty(P::SerialNumber);
    }
    SmartRows rows = DecodeSmartAttributes(data, thresholds, facts);
    for (TextList& cells : rows.rows) {
        reader.GetTable().AddRow(cells);
    }
    for (auto& record : rows.records) {
        reader.AddAttributeRecord(std::move(record));
    }
    if (rows.wear) {
        reader.SetWearValue(*rows.wear);
    }
    reader.SetHealthValue(rows.health);
}
