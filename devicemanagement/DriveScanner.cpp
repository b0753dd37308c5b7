/*
 * Finds drives through a set of adapters and keeps a list of them for output. Init creates the
 * device list and a generic adapter that is always present. Rescan gathers NVMe and RAID-library
 * adapter candidates as the options allow, keeps known adapters by identifier and adds new ones,
 * scans every adapter for drives, numbers and logs the drives, then refills the list.
 * ScanForChanges compares a detached snapshot of the list with a fresh scan by serial number and
 * partition names. FindDevice, ToTable and ToPtree walk the generic adapter first, then the others
 * in order.
 */
#include "devicemanagement/DriveScanner.h"

#include "common/Logger.h"
#include "common/Strings.h"
#include "common/TextTable.h"
#include "devicemanagement/Adapter_LSI.h"
#include "devicemanagement/Adapter_NVMe_Linux.h"
#include "devicemanagement/PropertyDescriptors.h"
#include "devicemanagement/TableForms.h"

#include <boost/property_tree/ptree.hpp>

#include <algorithm>

namespace DeviceManagement {
namespace P = Properties;

namespace {

// Null and non-drive devices are both rejected, so the comparisons below treat them alike.
bool IsDrive(const Device* device) { return device != nullptr && device->GetKind() == Device::KindDrive; }

bool HasPartitionNamed(const Device& device, const std::string& name)
{
    for (const auto& partition : device.GetPartitions())
        if (partition->GetName() == name) return true;
    return false;
}

}  // namespace

DriveScanner::DriveScanner() { Init(ScanOptions{}); }

DriveScanner::DriveScanner(const ScanOptions& options) { Init(options); }

void DriveScanner::Init(const ScanOptions& options)
{
    options_.reset();
    name_ = "Drive Scanning";
    PrepareDeviceScan();
    // The list must exist before SetOptions, which passes the options on to it.
    deviceList_ = std::make_unique<DeviceList>(options);
    SetOptions(options);
    genericAdapter_ = std::make_unique<Adapter_Generic_Linux>();
}

DriveScanner::~DriveScanner()
{
    // The list only points at drives; the generic adapter's drives go before the other
    // adapters', whose members they may list without owning.
    options_.reset();
    deviceList_.reset();
    genericAdapter_.reset();
    DeleteAdapters();
}

void DriveScanner::SetOptions(const ScanOptions& options)
{
    // The scanner keeps its own clone of the options, so the caller's object may go away after the
    // call.
    options_ = options.Clone();
    deviceList_->SetOptions(options);
}

void DriveScanner::Log(const std::string& text) const { Logger::Log(name_, text); }

void DriveScanner::Scan(const ScanOptions& options)
{
    SetOptions(options);
    Rescan();
}

void DriveScanner::ScanNvmeAdapters(std::vector<std::unique_ptr<Adapter>>& candidates)
{
    DeviceManagement::ScanNvmeAdapters(candidates);
}

void DriveScanner::ScanRaidAdapters(std::vector<std::unique_ptr<Adapter>>& candidates)
{
    // A library already in use stays in use: the new candidates share its context, so
    // dropping the ones that are already known never exits the library under the kept
    // adapters.
    RaidLibraryContextPtr context;
    // Only the first adapter that holds a library reference lends its context; with none, an empty
    // context pointer is passed on.
    for (const auto& adapter : adapters_) {
        if (const auto* raid = dynamic_cast<const Adapter_LSI*>(adapter.get());
            raid != nullptr && raid->HoldsReference()) {
            context = raid->GetContext();
            break;
        }
    }
    DeviceManagement::ScanRaidAdapters(candidates, context);
}

void DriveScanner::DeleteAdapters() { adapters_.clear(); }

void DriveScanner::Rescan()
{
    // The list is refilled at the end; until then it must not point at drives the
    // adapters are about to delete.
    deviceList_->FilterByProduct({});

    std::vector<std::unique_ptr<Adapter>> candidates;
    // Candidates come only from the enabled sources; with both off, every known adapter is dropped
    // below.
    if (options_->nvmeAdapters) ScanNvmeAdapters(candidates);
    if (options_->raidLibraryAdapters) ScanRaidAdapters(candidates);

    auto known = [&candidates](const Adapter& adapter) {
        const std::string identifier = adapter.BuildIdentifier();
        return std::any_of(candidates.begin(), candidates.end(), [&](const auto& candidate) {
            return candidate->BuildIdentifier() == identifier;
        });
    };
    // Known adapters whose identifier no candidate shares are deleted, together with their drives.
    adapters_.erase(std::remove_if(adapters_.begin(), adapters_.end(),
                                   [&](const auto& adapter) { return !known(*adapter); }),
                    adapters_.end());
    for (auto& candidate : candidates) {
        const std::string identifier = candidate->BuildIdentifier();
        const bool present = std::any_of(adapters_.begin(), adapters_.end(), [&](const auto& adapter) {
            return adapter->BuildIdentifier() == identifier;
        });
        // A candidate matching a kept adapter is discarded, so the kept one and the drive pointers
        // into it survive; adapters with equal built identifiers count as the same.
        if (present)
            candidate.reset();
        else
            adapters_.push_back(std::move(candidate));
    }
    candidates.clear();

    // The generic adapter is scanned first, then passed to every other adapter's scan.
    genericAdapter_->ScanForDrives(*options_, nullptr);

    // With memberCollection on, secondary devices are left out of what is collected.
    const bool includeSecondary = !options_->memberCollection;
    std::vector<Device*> devices;
    for (const auto& adapter : adapters_) {
        adapter->ScanForDrives(*options_, genericAdapter_.get());
        adapter->CollectDevices(devices, includeSecondary);
    }
    if (options_->genericDrives) {
        std::vector<Device*> generic;
        genericAdapter_->CollectDevices(generic, includeSecondary);
        // Generic drives go to the front, so they get the lowest indices.
        devices.insert(devices.begin(), generic.begin(), generic.end());
    }

    // The index counts drives only: for drive, non-drive device, drive the numbers are 0 and 1.
    int32_t counter = 0;
    for (Device* device : devices) {
        if (!IsDrive(device)) continue;
        if (options_->identify) {
            // A drive whose identify command did not answer is one the commands cannot
            // talk to. The strategy's result cannot tell: in IDE mode it says whether a
            // firmware download may go ahead, true for some drives that never answered
            // and false for good ones.
            device->SetIdentificationFailed(!device->Identify().answered);
        }
        // Index is set before logging, so the logged properties include it.
        device->SetProperty(P::Index, counter);
        Log("Device " + ToDecimalString(static_cast<uint64_t>(counter)));
        const PropertyList& properties = device->GetProperties();
        for (std::size_t i = 0; i < properties.GetCount(); ++i) {
            const DeviceProperty* record = properties.GetAt(i);
            Log(record->GetDisplayName() + " = " + record->GetValue());
        }
        ++counter;
        for (const auto& partition : device->GetPartitions()) Log("Partition: " + partition->GetName());
    }

    deviceList_->FilterByProduct(devices);
}

// added gets clones of current drives that are new or have gained a partition name; removed gets
// clones of old drives that are gone or have lost one.
void DriveScanner::ScanForChanges(const ScanOptions& options,
                                  std::vector<std::unique_ptr<Device>>& added,
                                  std::vector<std::unique_ptr<Device>>& removed)
{
    // The scan below may delete the adapter a drive links to, and with it the controller
    // path its NVMe set talks through: the snapshot keeps only what is its own.
    std::vector<std::unique_ptr<Device>> snapshot;
    for (Device* device : deviceList_->GetDevices()) {
        std::unique_ptr<Device> copy = device->Clone();
        for (const auto& [kind, set] : copy->GetCommandSets()) {
            // Command sets that talk through a path other than the copy's own, such as an NVMe set
            // on a controller node, are removed from the copy.
            if (&set->GetCommandPath() != copy->GetCommandPath()) copy->RemoveCommandSet(kind);
        }
        copy->SetAdapter(nullptr);
        snapshot.push_back(std::move(copy));
    }

    // Scan replaces the options and runs Rescan, which may delete the devices the list held.
    Scan(options);

    const std::vector<Device*>& now = deviceList_->GetDevices();
    // A current device is new when it is not a drive, when no old drive has its serial number, or
    // when the matching old drive lacks any of its partition names.
    for (Device* current : now) {
        bool isNew = true;
        for (const auto& old : snapshot) {
            if (!IsDrive(current) || !IsDrive(old.get()) ||
                current->GetStringProperty(P::SerialNumber) != old->GetStringProperty(P::SerialNumber))
                continue;
            isNew = false;
            for (const auto& partition : current->GetPartitions())
                if (!HasPartitionNamed(*old, partition->GetName())) isNew = true;
            break;
        }
        if (isNew) added.push_back(current->Clone());
    }

    // An old entry counts as present as soon as it or any current device is not a drive; otherwise
    // it needs a current drive with its serial number.
    for (const auto& old : snapshot) {
        bool present = false;
        for (Device* current : now) {
            if (!IsDrive(old.get()) || !IsDrive(current)) {
                present = true;
                continue;
            }
            if (current->GetStringProperty(P::SerialNumber) != old->GetStringProperty(P::SerialNumber))
                continue;
            present = true;
            for (const auto& partition : old->GetPartitions())
                if (!HasPartitionNamed(*current, partition->GetName())) removed.push_back(old->Clone());
            break;
        }
        if (!present) removed.push_back(old->Clone());
    }
}

Device* DriveScanner::FindDevice(const boost::property_tree::ptree& request) const
{
    // An identifier, taken from the top level first and then under "adapter", selects an adapter
    // and never falls back to serial lookup. Otherwise the serial, top level first and then under
    // "drive", selects a drive. The first match in adapter order wins, and nullptr means no match.
    std::string serial = request.get<std::string>("serial", "");
    if (serial.empty()) serial = request.get<std::string>("drive.serial", "");
    std::string identifier = request.get<std::string>("identifier", "");
    if (identifier.empty()) identifier = request.get<std::string>("adapter.identifier", "");

    std::vector<Adapter*> adapters{genericAdapter_.get()};
    for (const auto& adapter : adapters_) adapters.push_back(adapter.get());

    for (Adapter* adapter : adapters) {
        if (!identifier.empty()) {
            if (adapter->BuildIdentifier() == identifier) return adapter;
            continue;
        }
        if (serial.empty()) continue;
        std::vector<Device*> devices;
        adapter->CollectDevices(devices);
        for (Device* device : devices)
            if (device->GetStringProperty(P::SerialNumber) == serial) return device;
    }
    return nullptr;
}

std::unique_ptr<TextTable> DriveScanner::ToTable() const
{
    // All adapters' rows go under one shared header, with an empty row between adapters and none
    // after the last.
    auto table = std::make_unique<TextTable>();
    TextList header{"Adapter", "Model", "Serial", "Firmware"};
    table->AddHeaderRow(header);

    std::vector<const Adapter*> adapters{genericAdapter_.get()};
    for (const auto& adapter : adapters_) adapters.push_back(adapter.get());
    for (std::size_t i = 0; i < adapters.size(); ++i) {
        std::unique_ptr<TextTable> own = adapters[i]->ToTable();
        if (own) {
            // The rows are copied cell by cell, section flags included: a drive's text
            // that holds a separator stays in its own cell instead of shifting the columns.
            table->AppendRows(own->GetRows());
        }
        if (i + 1 < adapters.size()) table->AddRow("");
    }
    return table;
}

void DriveScanner::ToPtree(boost::property_tree::ptree& node) const
{
    // All adapters go under a single "adapters" child, the generic adapter first.
    auto& adapters = node.add_child("adapters", boost::property_tree::ptree());
    genericAdapter_->ToPtree(adapters);
    for (const auto& adapter : adapters_) adapter->ToPtree(adapters);
}

std::string PrintScannerTable(const DriveScanner& scanner, const std::string& separator,
                              bool includeHeaders)
{
    // This and the three functions below only forward the scanner and their arguments to
    // TableForms.
    return TableForms::Print(scanner, separator, includeHeaders);
}

bool SaveScannerTableCsv(const DriveScanner& scanner, const std::string& path,
                         const std::string& separator, bool append, bool includeHeaders)
{
    return TableForms::SaveCsv(scanner, path, separator, append, includeHeaders);
}

std::string RenderScannerTable(const DriveScanner& scanner, bool indent, bool frame)
{
    return TableForms::Render(scanner, indent, frame);
}

bool SaveScannerTableText(const DriveScanner& scanner, const std::string& path, bool indent,
                          bool append, bool frame)
{
    return TableForms::SaveText(scanner, path, indent, append, frame);
}

int32_t RescanSystemDevices() { return 0; }

}  // namespace DeviceManagement
