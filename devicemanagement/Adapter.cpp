#include "devicemanagement/Adapter.h"

#include "common/Strings.h"
#include "common/TextTable.h"
#include "devicemanagement/Drive.h"

#include <algorithm>
#include <boost/property_tree/ptree.hpp>

namespace DeviceManagement {

namespace P = Properties;

bool CompareDeviceOrder(const Device* a, const Device* b)
{
    const std::string pathA = a->GetStringProperty(P::DevicePath);
    const std::string pathB = b->GetStringProperty(P::DevicePath);
    const bool memberA = a->GetBoolProperty(P::RAIDMember);
    const bool memberB = b->GetBoolProperty(P::RAIDMember);
    if (memberA != memberB) return memberB;
    // std::string compares its characters as unsigned bytes, a proper prefix first.
    return pathA < pathB;
}

// --- Adapter

Adapter::Adapter()
{
    SetClassName("Adapter");
    SetKind(KindAdapter);
    SetProperty(P::PortNumber, int32_t{-1});
}

Adapter::~Adapter()
{
    DeleteDevices(primary_);
    DeleteDevices(secondary_);
}

void Adapter::CollectDevices(std::vector<Device*>& devices, bool includeSecondary) const
{
    for (const auto& device : primary_) {
        devices.push_back(device.get());
        if (includeSecondary) continue;
        if (auto* drive = dynamic_cast<Drive*>(device.get())) {
            const auto& members = drive->GetMemberDevices();
            devices.insert(devices.end(), members.begin(), members.end());
        }
    }
    if (includeSecondary) {
        for (const auto& device : secondary_) devices.push_back(device.get());
    }
}

void Adapter::RemoveDevice(Device* device)
{
    auto found = std::find_if(primary_.begin(), primary_.end(),
                              [&](const auto& held) { return held.get() == device; });
    if (found != primary_.end()) primary_.erase(found);
}

bool Adapter::IsSameDrive(const Device* a, const Device* b)
{
    return a != nullptr && b != nullptr && a->GetKind() == KindDrive &&
           b->GetKind() == KindDrive &&
           a->GetStringProperty(P::ModelNumber) == b->GetStringProperty(P::ModelNumber) &&
           a->GetStringProperty(P::SerialNumber) == b->GetStringProperty(P::SerialNumber);
}

void Adapter::MergeRescannedDevices(OwnedDevices& rescanned, OwnedDevices& target,
                                    const ScanOptions& options)
{
    std::erase(rescanned, nullptr);
    std::sort(rescanned.begin(), rescanned.end(), [](const auto& a, const auto& b) {
        return CompareDeviceOrder(a.get(), b.get());
    });

    if (options.replaceOnRescan) {
        DeleteDevices(target);
        for (auto& device : rescanned) target.push_back(std::move(device));
        rescanned.clear();
        return;
    }

    // Known drives stay the same objects (other holders' pointers stay valid) and take
    // the state of their rescanned twins; those that did not come back go.
    for (auto known = target.begin(); known != target.end();) {
        bool matched = false;
        for (const auto& found : rescanned) {
            if (!IsSameDrive(known->get(), found.get())) continue;
            auto* drive = dynamic_cast<Drive*>(known->get());
            auto* twin = dynamic_cast<Drive*>(found.get());
            if (drive != nullptr && twin != nullptr) drive->CopyFrom(*twin);
            matched = true;
        }
        known = matched ? std::next(known) : target.erase(known);
    }

    for (auto& found : rescanned) {
        const bool known = std::any_of(target.begin(), target.end(), [&](const auto& held) {
            return IsSameDrive(held.get(), found.get());
        });
        if (known) continue;  // deleted with the sequence below
        if (found->GetKind() == KindDrive && !found->TestConnection()) continue;
        target.push_back(std::move(found));
    }
    rescanned.clear();
}

std::unique_ptr<TextTable> Adapter::ToTable() const
{
    auto table = std::make_unique<TextTable>();
    TextList title{"", "Drive"};
    table->AddHeaderRow(title);
    TextList columns{"Type", "Model", "Serial", "Firmware"};
    table->AddHeaderRow(columns);

    bool first = true;
    for (const auto& device : primary_) {
        if (device->GetKind() != KindDrive) continue;
        TextList cells{first ? type_ : std::string(),
                       device->GetStringProperty(P::ModelNumber),
                       device->GetStringProperty(P::SerialNumber),
                       device->GetStringProperty(P::Firmware)};
        table->AddRow(cells);
        first = false;
    }
    if (primary_.empty()) {
        TextList cells{type_};
        table->AddRow(cells);
    }
    return table;
}

void Adapter::ToPtree(boost::property_tree::ptree& node) const
{
    auto& adapter = node.add_child("adapter", boost::property_tree::ptree());
    adapter.put("type", type_);
    adapter.put("identifier", BuildIdentifier());
    auto& drives = adapter.add_child("drives", boost::property_tree::ptree());
    for (const auto& device : primary_) device->ToPtree(drives);
}

// --- Adapter_NVMe

Adapter_NVMe::Adapter_NVMe(int32_t portIndex, const std::string& controllerPath)
    : controllerPath_(controllerPath)
{
    SetType("nvme");
    SetProperty(P::PortNumber, portIndex);
    SetClassName(BuildIdentifier());
}

Adapter_NVMe::~Adapter_NVMe() = default;

std::string Adapter_NVMe::BuildIdentifier() const
{
    const int64_t port = GetIntProperty(P::PortNumber);
    return controllerPath_ + ToDecimalString(static_cast<uint64_t>(port));
}

}  // namespace DeviceManagement
