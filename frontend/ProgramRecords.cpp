#include "frontend/ProgramRecords.h"

#include "devicemanagement/PropertyDescriptors.h"

#include <initializer_list>

namespace {

void AppendDescriptors(DeviceManagement::PropertyList& list,
                       std::initializer_list<const DeviceManagement::PropertyDescriptor*> descriptors)
{
    for (const DeviceManagement::PropertyDescriptor* descriptor : descriptors) {
        list.Add(std::make_unique<DeviceManagement::DeviceProperty>(*descriptor));
    }
}

}  // namespace

ProgramInfo::ProgramInfo()
{
    namespace P = DeviceManagement::Properties;
    AppendDescriptors(driveListProperties, {&P::MarketingString, &P::ModelNumber,
                                            &P::SerialNumber, &P::Firmware, &P::DevicePath});
    AppendDescriptors(driveInformationProperties,
                      {&P::MarketingString, &P::ModelNumber, &P::SerialNumber, &P::Firmware,
                       &P::MaximumLBA, &P::ErrorString, &P::SMARTEnabled, &P::DIPMEnabled,
                       &P::WriteCacheEnabled, &P::PhysicalSize, &P::NativeMaxLBA});
}

void CommandMap::Set(CommandSlot slot, DescribeFunction describe, RunFunction run)
{
    // One describe function has one entry, at the slot it was last set at.
    for (auto it = entries_.begin(); it != entries_.end(); ++it) {
        if (it->second.describe == describe && it->first != slot) {
            entries_.erase(it);
            break;
        }
    }
    entries_[slot] = CommandEntry{slot, describe, run};
}

RunFunction CommandMap::Find(DescribeFunction describe) const
{
    for (const auto& [slot, entry] : entries_) {
        if (entry.describe == describe) {
            return entry.run;
        }
    }
    return nullptr;
}

std::vector<CommandEntry> CommandMap::GetEntries() const
{
    std::vector<CommandEntry> ordered;
    ordered.reserve(entries_.size());
    for (const auto& [slot, entry] : entries_) {
        ordered.push_back(entry);
    }
    return ordered;
}
