/*
 * Gives Device a storage-drive form. Both constructors run InitDrive to set the class name and
 * kind. TestConnection sends IDENTIFY DEVICE for RAID members, Clone and CopyFrom duplicate a
 * drive, and CheckPartitions turns the command paths' partition states into one code. ToTable,
 * BuildPtree and ToCimObject render the stored properties, partitions and adapter as a text table,
 * a property tree and an output object. CopyFrom shares the member pointers, which their adapter
 * owns, but deep-copies the address record.
 */
#include "devicemanagement/Drive.h"

#include "catalogue/ProductNames.h"
#include "common/Markup.h"
#include "common/OutputElement.h"
#include "common/Strings.h"
#include "common/TextTable.h"
#include "devicemanagement/Adapter.h"
#include "devicemanagement/transport/CommandSet_ATA.h"

#include <algorithm>
#include <boost/property_tree/ptree.hpp>
#include <vector>

namespace DeviceManagement {

namespace P = Properties;

namespace {

// Decimal of a signed value as an unsigned 64-bit figure: -1 reads 18446744073709551615.
std::string Unsigned(int64_t value) { return ToDecimalString(static_cast<uint64_t>(value)); }

}  // namespace

// Without scan options the drive is built on Device's default constructor; Clone and ToTable both
// allow for GetScanOptions returning null.
Drive::Drive() { InitDrive(); }

Drive::Drive(const ScanOptions& settings) : Device(settings) { InitDrive(); }

// Shared by both constructors so every new Drive has class name "Drive" and KindDrive, the kind
// that IsDrive in the scanner tests for.
void Drive::InitDrive()
{
    SetClassName("Drive");
    SetKind(KindDrive);
}

Drive::~Drive()
{
    address_.reset();
    members_.clear();  // the members belong to their adapter
}

bool Drive::TestConnection()
{
    // A RAID member is probed with IDENTIFY DEVICE through its ATA command set; a member without
    // that set counts as not connected and does not fall back to the path probe.
    if (GetBoolProperty(P::RAIDMember)) {
        auto* ata = static_cast<CommandSet_ATA*>(GetCommandSet(CommandSet::KindAta));
        if (ata == nullptr) return false;
        // IDENTIFY moves one 512-byte block; room for a whole sector all the same.
        const uint32_t sector = std::min<uint32_t>(GetUIntProperty(P::SectorSize), 65536);
        // SectorSize is capped at 65536 above and floored at 512 here: a size read as 0 still
        // gives a 512-byte buffer, a size of 4096 gives 4096.
        std::vector<uint8_t> scratch(std::max<uint32_t>(512, sector), 0);
        // Success is a zero return from IdentifyDevice; the buffer's contents are dropped with it.
        return ata->IdentifyDevice(scratch.data()) == 0;
    }
    return Device::TestConnection();
}

std::unique_ptr<Device> Drive::Clone() const
{
    const ScanOptions* settings = GetScanOptions();
    // The copy gets the same scan options when there are any, so its ToTable chooses the same
    // layout, then takes the state through the Drive overload of CopyFrom.
    auto copy = settings ? std::make_unique<Drive>(*settings) : std::make_unique<Drive>();
    copy->CopyFrom(*this);
    return copy;
}

void Drive::CopyFrom(const Drive& other)
{
    if (&other == this) return;
    // Only the pointers are copied: both drives then list the same adapter-owned member devices.
    members_ = other.members_;
    // When the source has no address record, the target keeps its own instead of having it
    // cleared.
    if (other.address_) SetAddress(other.address_.get());
    SetClassName(other.GetClassName());
    SetKind(other.GetKind());
    Device::CopyFrom(other);
}

void Drive::SetAddress(const DriveAddress* address)
{
    // A deep copy, so the drive never shares the caller's record; null clears the address.
    address_ = address ? std::make_unique<DriveAddress>(*address) : nullptr;
}

int32_t Drive::CheckPartitions()
{
    // Codes are chosen in this order: no answer gives DM_OPEN_FAILED; no command path, or a path
    // whose state is anything but DM_NO_PARTITION, gives DM_PARTITIONS_PRESENT, so an unknown
    // state counts as partitioned.
    if (!TestConnection()) return DM_OPEN_FAILED;
    CommandPath* path = GetCommandPath();
    if (path == nullptr || path->GetPartitionState() != DM_NO_PARTITION) return DM_PARTITIONS_PRESENT;
    // NVMe commands go through the controller's node, and a format or sanitize sent there
    // can reach every namespace of the controller, not only this one: the partitions of
    // all of them count.
    if (const CommandSet* nvme = GetCommandSet(CommandSet::KindNvme)) {
        const CommandPath& controller = nvme->GetCommandPath();
        // The controller's state is returned as it stands only when the NVMe set uses a path other
        // than the drive's own; when it is the same path, that state was already checked above.
        if (&controller != path) return controller.GetPartitionState();
    }
    return DM_NO_PARTITION;
}

bool Drive::GetDeviceFault() const
{
    const CommandPath* path = GetCommandPath();
    // False when the drive has no command path.
    return path != nullptr && path->GetDeviceFault();
}

std::unique_ptr<TextTable> Drive::ToTable() const
{
    auto table = std::make_unique<TextTable>();
    // Index goes through Unsigned, so a negative index shows as a large unsigned figure rather
    // than with a minus sign.
    const std::string index = Unsigned(GetIntProperty(P::Index));
    // The drive's own texts: no line break or colour tag of theirs may reach the table.
    const std::string model = DriveTextForTable(GetStringProperty(P::ModelNumber));
    const std::string serial = DriveTextForTable(GetStringProperty(P::SerialNumber));
    const std::string firmware = DriveTextForTable(GetStringProperty(P::Firmware));
    // The device path is taken as stored, without passing through DriveTextForTable.
    const std::string path = GetStringProperty(P::DevicePath);
    const ScanOptions* settings = GetScanOptions();

    // No scan options counts as partition scan off, giving the single header and data row.
    if (settings == nullptr || !settings->partitionScan) {
        TextList headers{"Index", "Model", "Serial", "Firmware", "Device Path"};
        table->AddHeaderRow(headers);
        TextList cells{index, model, serial, firmware, path};
        table->AddRow(cells);
        return table;
    }

    TextList title{"", path};
    table->AddSectionRow(title);
    TextList columns{"", "Model", "Serial", "Firmware"};
    table->AddSectionRow(columns);
    TextList cells{index, model, serial, firmware};
    table->AddRow(cells);
    if (GetPartitionCount() != 0) {
        // An empty row given a "," separator sits between the drive row and the partition section.
        table->AddRow(std::string(), ",");
        TextList partitionColumns{"", "Partition", "Free / Total", "Type"};
        table->AddSectionRow(partitionColumns);
        for (const auto& partition : GetPartitions()) {
            // Each partition is printed as one "|"-separated line without headers and added with
            // "|" as its separator.
            table->AddRow(PrintPartitionTable(*partition, "|", false), "|");
        }
    }
    // The partition layout ends with a header row holding only "Index".
    TextList closing{"Index"};
    table->AddHeaderRow(closing);
    return table;
}

void Drive::ToPtree(boost::property_tree::ptree& node) const { BuildPtree(node); }

void Drive::BuildPtree(boost::property_tree::ptree& node) const
{
    // Each call adds a new "drive" child, so calling twice on one node gives two. Its helpers:
    // text copies a string property, integer writes a signed decimal, flag writes "yes" or "no".
    auto& drive = node.add_child("drive", boost::property_tree::ptree());
    auto text = [&](const char* key, PropertyKey property) {
        drive.put(key, GetStringProperty(property));
    };
    auto integer = [&](const char* key, int64_t value) {
        drive.put(key, ToSignedDecimalString(value));
    };
    auto flag = [&](const char* key, bool value) { drive.put(key, value ? "yes" : "no"); };

    text("model", P::ModelNumber);
    text("serial", P::SerialNumber);
    text("firmware", P::Firmware);
    text("series", P::MarketingString);
    text("oem", P::OEM);
    text("generation", P::Product);
    drive.put("command_path", GetCommandPathType());
    text("device_path", P::DevicePath);
    text("pnp_string", P::PNPString);
    text("driver_manufacturer", P::DriverManufacturer);
    text("driver_description", P::DriverDescription);
    // driver_version is written only when the major version is non-zero; a zero minor part still
    // appears, as in "10.0".
    if (GetIntProperty(P::DriverMajorVersion) != 0) {
        drive.put("driver_version", Unsigned(GetIntProperty(P::DriverMajorVersion)) + "." +
                                        Unsigned(GetIntProperty(P::DriverMinorVersion)));
    }
    // Adapter keys appear only for a drive linked to an adapter, so readers must allow them to be
    // absent.
    if (const Adapter* adapter = GetAdapter()) {
        drive.put("adapter_name", adapter->BuildIdentifier());
        drive.put("adapter_path", adapter->GetStringProperty(P::DevicePath));
        integer("adapter_port", adapter->GetIntProperty(P::PortNumber));
    }
    flag("quorv", GetBoolProperty(P::Quorv));
    flag("quorv_array", GetBoolProperty(P::QuorvRAID));
    flag("csmi", GetBoolProperty(P::CSMI));
    flag("raid_member", GetBoolProperty(P::RAIDMember));
    flag("trim_supported", GetBoolProperty(P::TrimSupported));
    flag("smart_enabled", GetBoolProperty(P::SMARTEnabled));
    // ahci_mode is the inverse of the ControllerIDEMode property.
    flag("ahci_mode", !GetBoolProperty(P::ControllerIDEMode));
    flag("storage_space_member", GetBoolProperty(P::StorageSpaceMember));
    const std::string product = GetStringProperty(P::Product);
    // life_supported is "yes" for every product string except the two families named, an empty one
    // included.
    flag("life_supported", !(product == ProductFamilyL1 || product == ProductFamilyL2));
    flag("tcg_supported", GetBoolProperty(P::TCGSupported));
    integer("index", GetIntProperty(P::Index));
    // The member count is the size of members_, written unsigned, unlike the signed integer fields
    // around it.
    drive.put("raid_member_count", ToDecimalString(members_.size()));
    // Sizes and LBA are read as 64-bit and written signed.
    integer("physical_size", GetInt64Property(P::PhysicalSize));
    integer("maximum_lba", GetInt64Property(P::MaximumLBA));
    integer("port_number", GetIntProperty(P::PortNumber));
    integer("lun", GetIntProperty(P::Lun));
    integer("target_id", GetIntProperty(P::TargetID));
    integer("path_id", GetIntProperty(P::PathID));
}

std::unique_ptr<OutputObject> Drive::ToCimObject(const Drive* drive)
{
    // The same four string properties are built whether or not a drive is given, so a null drive
    // yields a template whose values stay empty.
    auto object = std::make_unique<OutputObject>();
    object->SetAttribute("name", "drive");
    object->SetAttribute("cimClass", "QuorvSSD");

    struct Column {
        const char* name;
        const char* displayName;
        bool key;
        PropertyKey property;
    };
    // DeviceID repeats the serial number and is the only column marked as key.
    const Column columns[] = {
        {"SerialNumber", "Serial Number", false, P::SerialNumber},
        {"DeviceID", "Device ID", true, P::SerialNumber},
        {"ModelNumber", "Model Number", false, P::ModelNumber},
        {"Firmware", "Firmware", false, P::Firmware},
    };
    for (const Column& column : columns) {
        auto property = std::make_unique<OutputProperty>();
        property->SetAttribute("name", column.name);
        property->SetAttribute("displayName", column.displayName);
        property->SetAttribute("type", "string");
        if (column.key) property->SetAttribute("key", "True");
        // Only the value depends on the drive; name, display name, type and key flag are fixed.
        if (drive != nullptr) property->value = drive->GetStringProperty(column.property);
        object->Properties.push_back(std::move(property));
    }
    return object;
}

}  // namespace DeviceManagement
