/*
 * Keeps the devices a scan published, as pointers it does not own, and answers lookups and
 * renderings over them. FilterByProduct fills devices_; every Find method, ToTable, ToPtree,
 * ToOutputList and SelectRequested then read it in list order. options_, set at construction or by
 * SetOptions, decides which devices pass the filter and the shape of the table. The free functions
 * at the end hand the list to TableForms, except that an empty list saved as CSV is written here
 * as the printed header alone.
 */
#include "devicemanagement/DeviceList.h"

#include "common/FileStream.h"
#include "common/OutputElement.h"
#include "common/Strings.h"
#include "common/TextTable.h"
#include "devicemanagement/Drive.h"
#include "devicemanagement/PropertyDescriptors.h"
#include "devicemanagement/TableForms.h"

#include <boost/property_tree/ptree.hpp>

namespace DeviceManagement {
namespace P = Properties;

namespace {

// The class name that ToOutputList and SelectRequested treat as drive objects; any other class
// name gets no drive objects.
constexpr const char* kDriveClass = "QuorvSSD";

// Null-safe, so every drive-only lookup and renderer can pass any element of devices_ straight in.
bool IsDrive(const Device* device) { return device != nullptr && device->GetKind() == Device::KindDrive; }

// Upper case, byte by byte, a to z only.
std::string ToUpperAscii(std::string text)
{
    for (char& c : text)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    return text;
}

}  // namespace

DeviceList::DeviceList(const ScanOptions& options) { SetOptions(options); }

DeviceList::~DeviceList() = default;

// The list keeps its own clone, so later changes to the caller's options do not reach it until
// SetOptions is called again.
void DeviceList::SetOptions(const ScanOptions& options) { options_ = options.Clone(); }

void DeviceList::AddAll(std::vector<Device*>& devices) const
{
    devices.insert(devices.end(), devices_.begin(), devices_.end());
}

void DeviceList::FilterByProduct(const std::vector<Device*>& devices)
{
    // Earlier contents are dropped on every call, even when the new vector is empty.
    devices_.clear();
    const TextList& filter = options_->productFilter;
    for (Device* device : devices) {
        // With no filter every device passes, drives or not; with a filter only drives can pass.
        if (filter.empty()) {
            devices_.push_back(device);
            continue;
        }
        if (!IsDrive(device)) continue;
        const std::string product = device->GetStringProperty(P::Product);
        for (const std::string& text : filter) {
            if (ContainsNoCase(product, text)) {
                devices_.push_back(device);
                // The break adds a drive once even when several filter texts match its Product.
                break;
            }
        }
    }
}

Device* DeviceList::FindByIndex(int32_t index) const
{
    // Matches any kind of device, so a non-drive with the same Index that comes first in the list
    // is returned instead of the drive.
    for (Device* device : devices_)
        if (device->GetIntProperty(P::Index) == index) return device;
    return nullptr;
}

Device* DeviceList::FindDriveByIndex(int32_t index) const
{
    for (Device* device : devices_)
        if (IsDrive(device) && device->GetIntProperty(P::Index) == index) return device;
    return nullptr;
}

bool DeviceList::HasDrive(int32_t index) const { return FindDriveByIndex(index) != nullptr; }

Device* DeviceList::FindByPartition(const std::string& name) const
{
    // Searches the partitions of every device, not only drives, and compares names exactly.
    for (Device* device : devices_)
        for (const auto& partition : device->GetPartitions())
            if (partition->GetName() == name) return device;
    return nullptr;
}

Device* DeviceList::FindBySerial(const std::string& serial) const
{
    for (Device* device : devices_)
        if (IsDrive(device) && EqualsNoCase(device->GetStringProperty(P::SerialNumber), serial))
            return device;
    return nullptr;
}

Device* DeviceList::FindByPath(const std::string& path) const
{
    for (Device* device : devices_)
        if (IsDrive(device) && EqualsNoCase(device->GetStringProperty(P::DevicePath), path))
            return device;
    return nullptr;
}

// Both arguments are ignored.
Device* DeviceList::FindByCsmi(int64_t, int64_t) const { return nullptr; }

Device* DeviceList::FindById(const std::string& id) const
{
    std::string text = id;
    // Example: "\\?\ide#disk5#0&1#{x}" has its '#' turned into '\', loses its first four
    // characters, then loses everything from the '\' before '{', leaving "ide\disk5\0&1", which is
    // then upper-cased.
    const bool interfacePath = ContainsNoCase(text, "\\\\?\\");
    if (interfacePath) {
        for (char& c : text)
            if (c == '#') c = '\\';
    }
    // Applies to both forms: an id of four characters or fewer matches nothing.
    if (text.size() <= 4) return nullptr;
    if (interfacePath) {
        text.erase(0, 4);
        const std::size_t brace = text.find('{');
        // The character before the brace (a separator) goes with it.
        if (brace != std::string::npos) text.erase(brace == 0 ? 0 : brace - 1);
    }
    // The stored PNPString is compared exactly after this, so a stored id holding lower-case
    // letters never matches.
    text = ToUpperAscii(text);
    for (Device* device : devices_)
        if (IsDrive(device) && device->GetStringProperty(P::PNPString) == text) return device;
    return nullptr;
}

std::unique_ptr<TextTable> DeviceList::ToTable() const
{
    auto table = std::make_unique<TextTable>();
    for (std::size_t i = 0; i < devices_.size(); ++i) {
        std::unique_ptr<TextTable> own = devices_[i]->ToTable();
        if (own) {
            // The rows are copied cell by cell, section flags included: a drive's text
            // that holds a separator stays in its own cell instead of shifting the columns.
            table->AppendRows(own->GetRows());
        }
        // With the partition scan, two empty rows separate the blocks of consecutive devices, with
        // none after the last.
        if (options_->partitionScan && i + 1 < devices_.size()) {
            table->AddRow("");
            table->AddRow("");
        }
    }
    TextList header;
    if (options_->partitionScan) {
        // The partition layout header has Index and three blank column titles.
        header = {"Index", "", "", ""};
    } else {
        header = {"Index", "Model", "Serial", "Firmware", "Device Path"};
    }
    table->AddHeaderRow(header);
    return table;
}

void DeviceList::ToPtree(boost::property_tree::ptree& node) const
{
    // add_child appends a new "drives" child on each call, even if the node already has one.
    auto& drives = node.add_child("drives", boost::property_tree::ptree());
    for (Device* device : devices_)
        if (IsDrive(device)) device->ToPtree(drives);
}

std::unique_ptr<OutputList> DeviceList::ToOutputList(const DeviceList* list,
                                                     const std::string& className)
{
    auto output = std::make_unique<OutputList>();
    const bool driveClass = className == kDriveClass;
    if (driveClass) output->SetAttribute("name", "drives");
    output->SetAttribute("direction", "o");
    output->SetAttribute("cimClass", className);
    // A class other than the drive class gets only direction and cimClass, with no name and no
    // objects.
    if (!driveClass) return output;
    if (list != nullptr) {
        for (Device* device : list->devices_) {
            if (!IsDrive(device)) continue;
            // A device of drive kind that is not a Drive object is skipped.
            if (const auto* drive = dynamic_cast<const Drive*>(device))
                output->Objects.push_back(Drive::ToCimObject(drive));
        }
    } else {
        output->Objects.push_back(Drive::ToCimObject(nullptr));
    }
    return output;
}

void DeviceList::SelectRequested(std::vector<Device*>& devices, const OutputMessage* request) const
{
    // Set by any drive-class object in the request, even one whose key matches no drive, in which
    // case nothing is added.
    bool named = false;
    if (request != nullptr) {
        for (const auto& object : request->Objects) {
            if (object->GetAttribute("cimClass") != kDriveClass) continue;
            named = true;
            for (const auto& property : object->Properties) {
                // Only the first key property of each object is used, and serials are compared
                // exactly, unlike FindBySerial; a drive named by two objects is added twice.
                if (property->GetAttribute("key") != "True") continue;
                for (Device* device : devices_)
                    if (IsDrive(device) &&
                        device->GetStringProperty(P::SerialNumber) == property->value)
                        devices.push_back(device);
                break;
            }
        }
    }
    // Devices already in the caller's vector are kept; without named drives the whole list, every
    // kind, goes in front of them.
    if (!named) devices.insert(devices.begin(), devices_.begin(), devices_.end());
}

std::string PrintDeviceListTable(const DeviceList& list, const std::string& separator,
                                 bool includeHeaders)
{
    return TableForms::Print(list, separator, includeHeaders);
}

bool SaveDeviceListTableCsv(const DeviceList& list, const std::string& path,
                            const std::string& separator, bool append, bool includeHeaders)
{
    if (list.GetDevices().empty()) {
        // A host without drives gives a file of the header line alone: the table's text
        // of a header without rows ends with that line's break, and the file writer adds
        // its own after it.
        std::string text = PrintDeviceListTable(list, separator, includeHeaders);
        if (!text.empty() && text.back() == '\n') text.pop_back();
        return FileStream::WriteFile(path, text, append);
    }
    return TableForms::SaveCsv(list, path, separator, append, includeHeaders);
}

std::string RenderDeviceListTable(const DeviceList& list, bool indent, bool frame)
{
    return TableForms::Render(list, indent, frame);
}

bool SaveDeviceListTableText(const DeviceList& list, const std::string& path, bool indent,
                             bool append, bool frame)
{
    return TableForms::SaveText(list, path, indent, append, frame);
}

}  // namespace DeviceManagement
