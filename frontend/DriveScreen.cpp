// The Drive List and Drive Information screens.

#include "frontend/DriveScreen.h"

#include "catalogue/ProductNames.h"
#include "commands/MaxAddress.h"
#include "common/Markup.h"
#include "common/Strings.h"
#include "common/TextTable.h"
#include "devicemanagement/Adapter.h"
#include "devicemanagement/Device.h"
#include "devicemanagement/Partition.h"
#include "devicemanagement/PropertyDescriptors.h"
#include "devicemanagement/transport/CommandSet_ATA.h"
#include "feature/Function.h"

namespace {

namespace P = DeviceManagement::Properties;
using DeviceManagement::Device;
using DeviceManagement::PropertyList;

const char* OnOff(bool on) { return on ? "ON" : "OFF"; }

// A value the drive or the system reported, kept in its own cell: a "~" in it must not
// open another cell, nor a colour tag colour the screen.
std::string Cell(const std::string& text) { return DriveTextForTable(text, "~"); }

// Families whose drives carry the vendor SATA settings (speed and PHY rows).
bool IsSataSettingsFamily(const std::string& product)
{
    return product == ProductFamilyA || ContainsNoCase(product, ProductFamilyB) ||
           product == ProductFamilyC;
}

// Whether the drive can switch spread-spectrum clocking: family S from a firmware
// level on, and the SATA settings families always.
bool ShowsSsc(const Device& drive)
{
    const std::string product = drive.GetStringProperty(P::Product);
    if (product == ProductFamilyS &&
        drive.GetStringProperty(P::Firmware).substr(0, 3) >= std::string(FirmwarePrefixS)) {
        return true;
    }
    return IsSataSettingsFamily(product);
}

std::string SpeedName(int32_t speed)
{
    switch (speed & 0xFF) {
    case 1: return "1.5 Gbs";
    case 2: return "3.0 Gbs";
    case 3: return "6.0 Gbs";
    default: return "Unknown";
    }
}

// A read of LBA 0 after a refused or failed native-maximum read, so the drive leaves
// the state that the failed command left it in; its outcome does not matter.
void ReadFirstSector(Device& drive)
{
    auto* ata = dynamic_cast<DeviceManagement::CommandSet_ATA*>(drive.GetCommandSet(0));
    const uint32_t size = OneSectorBufferSize(drive);
    if (ata == nullptr || size == 0) {
        return;
    }
    uint8_t* buffer = AllocateBuffer(size);
    if (drive.TestConnection()) {
        (void)ata->ReadDma(buffer, 0, 1);
    }
    FreeBuffer(buffer);
}

// The Native MAX LBA rows: the native sector count and how much of it is in use now.
void AddNativeMaximumRows(Device& drive, TextTable& table)
{
    bool read = false;
    uint64_t nativeCount = 0;
    uint32_t percent = 0;
    {
        GetMaxAddress reader(&drive, nullptr);
        if (reader.GetStatus() == 1) {
            read = reader.Execute();
        }
        if (reader.GetStatus() != 0) {
            ReadFirstSector(drive);
        }
        if (read) {
            nativeCount = reader.GetNativeMaxLba() + 1;
            // An absent MaximumLBA reads as all ones and so never passes for a share of
            // the native size. The share is scaled before the division, which keeps it
            // exact for the sizes at the edge (201 of 200 sectors is 100.5 and rounds to
            // 101, not to 100), and it is tested while still a double: a value of 101 or
            // more is no percentage, and converting one that large is not defined.
            const uint64_t current = static_cast<uint64_t>(drive.GetInt64Property(P::MaximumLBA));
            const double share =
                static_cast<double>(current) * 100.0 / static_cast<double>(nativeCount) + 0.5;
            if (share >= 0.0 && share < 101.0) {
                percent = static_cast<uint32_t>(share);
            } else {
                read = false;
            }
        }
    }
    if (read) {
        table.AddRow("Native MAX LBA:~0x" + ToHexString(nativeCount, 8), "~");
        table.AddRow("Current Percent:~" + ToDecimalString(percent), "~");
    } else {
        table.AddRow("Native MAX LBA:~<c:LIGHTRED>Failed to read native max.</c>", "~");
    }
}

void AddAtaRows(Device& drive, const PropertyList& keys, TextTable& table)
{
    if (keys.Find(P::NativeMaxLBA) != nullptr) {
        AddNativeMaximumRows(drive, table);
    }
    if (keys.Find(P::SMARTEnabled) != nullptr) {
        table.AddRow(std::string("SMART:~") + OnOff(drive.GetBoolProperty(P::SMARTEnabled)), "~");
    }
    if (keys.Find(P::DIPMEnabled) != nullptr) {
        table.AddRow(std::string("DIPM:~") + OnOff(drive.GetBoolProperty(P::DIPMEnabled)), "~");
    }
    if (keys.Find(P::WriteCacheEnabled) != nullptr) {
        table.AddRow(std::string("Write Cache:~") +
                         OnOff(drive.GetBoolProperty(P::WriteCacheEnabled)),
                     "~");
    }
    if (keys.Find(P::PhysicalSize) != nullptr) {
        const double bytes = static_cast<double>(drive.GetInt64Property(P::PhysicalSize));
        table.AddRow("Current Capacity:~" + ToFixedString(0, 2, bytes / 1e9) + " GB", "~");
    }
    if (keys.Find(P::SSCEnabled) != nullptr && ShowsSsc(drive)) {
        table.AddRow(std::string("SSC:~") + OnOff(drive.GetBoolProperty(P::SSCEnabled)), "~");
    }
    const std::string product = drive.GetStringProperty(P::Product);
    if (keys.Find(P::SataNegotiatedSpeed) != nullptr &&
        (drive.GetBoolProperty(P::LSI) || IsSataSettingsFamily(product))) {
        table.AddRow("Negotiated SATA Speed:~" +
                         SpeedName(drive.GetIntProperty(P::SataNegotiatedSpeed)),
                     "~");
    }
    if (keys.Find(P::PhyConfig) != nullptr && IsSataSettingsFamily(product)) {
        switch (drive.GetIntProperty(P::PhyConfig)) {
        case 0: table.AddRow("PHY Config:~0 (Default Enterprise Settings)", "~"); break;
        case 1: table.AddRow("PHY Config:~1 (Client Settings)", "~"); break;
        case 2: table.AddRow("PHY Config:~2 (Alternate Enterprise Settings)", "~"); break;
        case 6: table.AddRow("PHY Config:~6 (Custom Settings)", "~"); break;
        default: break;
        }
    }
}

std::string PartitionTables(const Device& drive)
{
    std::string text;
    for (const auto& partition : drive.GetPartitions()) {
        TextTable table;
        table.AddHeaderRow("Partition~", "~");
        table.AddRow("Path:~" + Cell(partition->GetName()), "~");
        table.AddRow(std::string("Operating System:~") +
                         (partition->IsOSPartition() ? "YES" : "NO"),
                     "~");
        table.AddRow("Free Space:~" + FormatSize(partition->GetFreeBytes(), false, false) +
                         " / " + FormatSize(partition->GetTotalBytes(), false, false),
                     "~");
        table.AddRow("Type:~" + Cell(partition->GetFileSystemType()), "~");
        text += table.Render(true, false) + "\n\n";
    }
    return text;
}

std::string DriveTable(Device& drive, const PropertyList& keys)
{
    TextTable table;
    table.AddHeaderRow("Drive Index:~" +
                           ToDecimalString(static_cast<uint64_t>(drive.GetIntProperty(P::Index))),
                       "~");
    struct TextRow {
        const DeviceManagement::PropertyDescriptor& key;
        const char* label;
    };
    for (const TextRow& row : {TextRow{P::MarketingString, "Drive Series:~"},
                               TextRow{P::ModelNumber, "Model Number:~"},
                               TextRow{P::SerialNumber, "Serial Number:~"},
                               TextRow{P::Firmware, "Firmware:~"},
                               TextRow{P::DevicePath, "Device Path:~"}}) {
        if (keys.Find(row.key) != nullptr) {
            table.AddRow(row.label + Cell(drive.GetStringProperty(row.key)), "~");
        }
    }
    // A maximum address the identification could not read is no value to show: the
    // drive has no such property then, and reading it would give all ones.
    if (keys.Find(P::MaximumLBA) != nullptr && drive.GetProperties().Find(P::MaximumLBA) != nullptr) {
        table.AddRow("Current MAX LBA:~0x" +
                         ToHexString(static_cast<uint64_t>(drive.GetInt64Property(P::MaximumLBA)),
                                     8),
                     "~");
    }
    if (keys.Find(P::ErrorString) != nullptr) {
        const std::string error = drive.GetStringProperty(P::ErrorString);
        table.AddRow("Drive Status:~" + (error.empty() ? std::string("Healthy") : Cell(error)),
                     "~");
    }

    std::string text;
    if (drive.GetCommandPathType() == "ATA") {
        AddAtaRows(drive, keys, table);
        text = table.ToString() + "\n\n";
    } else {
        text = table.ToString() + "\n";
        const DeviceManagement::Adapter* adapter = drive.GetAdapter();
        if (adapter == nullptr || adapter->GetType() != "nvme") {
            text += "\nUnable to communicate with the drive. Only basic information was "
                    "queried.\n\n";
        }
    }
    return text + PartitionTables(drive);
}

}  // namespace

std::string BuildDriveScreenText(bool information, const ProgramInfo& program,
                                 const std::vector<Device*>& devices)
{
    const PropertyList keys(information ? program.driveInformationProperties
                                        : program.driveListProperties);

    std::string text = information ? "Drive Information\n\n" : "Drive List\n\n";
    for (Device* device : devices) {
        if (device != nullptr && device->GetKind() == 1) {
            text += DriveTable(*device, keys);
        }
        if (information) {
            break;
        }
    }
    return text;
}
