#include "devicemanagement/PropertyList.h"

#include "common/OutputElement.h"

#include <algorithm>
#include <utility>

namespace DeviceManagement {

PropertyList::PropertyList(const PropertyList& other)
{
    AddCopies(&other);
}

PropertyList::~PropertyList()
{
    records_.clear();
}

void PropertyList::Add(DeviceProperty* record)
{
    // Handing back a record this list already holds must not delete it while it is
    // being added: it just moves to the end, as any update of its key would.
    auto held = std::find_if(records_.begin(), records_.end(),
                             [&](const auto& mine) { return mine.get() == record; });
    if (record != nullptr && held != records_.end()) {
        std::unique_ptr<DeviceProperty> same = std::move(*held);
        records_.erase(held);
        records_.push_back(std::move(same));
        return;
    }
    Add(std::unique_ptr<DeviceProperty>(record));
}

void PropertyList::Add(std::unique_ptr<DeviceProperty> record)
{
    if (!record) {
        return;
    }
    auto same = std::find_if(records_.begin(), records_.end(), [&](const auto& held) {
        return held->GetKey() == record->GetKey();
    });
    if (same != records_.end()) {
        records_.erase(same);
    }
    records_.push_back(std::move(record));
}

void PropertyList::AddCopies(const PropertyList* other)
{
    // Copying a list into itself would walk records while replacing them.
    if (other == nullptr || other == this) {
        return;
    }
    for (const auto& record : other->records_) {
        Add(std::make_unique<DeviceProperty>(*record));
    }
}

void PropertyList::Remove(const DeviceProperty* record)
{
    if (record == nullptr) {
        return;
    }
    // The given record may be the one held here: take its key before it goes.
    const std::string key = record->GetKey();
    auto same = std::find_if(records_.begin(), records_.end(),
                             [&](const auto& held) { return held->GetKey() == key; });
    if (same != records_.end()) {
        records_.erase(same);
    }
}

const DeviceProperty* PropertyList::Find(PropertyKey key) const
{
    for (const auto& record : records_) {
        if (record->GetKey() == key.Get()) {
            return record.get();
        }
    }
    return nullptr;
}

std::string PropertyList::GetString(PropertyKey key) const
{
    const DeviceProperty* record = Find(key);
    return record != nullptr ? record->AsString() : std::string();
}

bool PropertyList::GetBool(PropertyKey key) const
{
    const DeviceProperty* record = Find(key);
    return record != nullptr ? record->AsBool() : false;
}

uint16_t PropertyList::GetUInt16(PropertyKey key) const
{
    const DeviceProperty* record = Find(key);
    return record != nullptr ? record->AsUInt16() : 0;
}

uint32_t PropertyList::GetUInt(PropertyKey key) const
{
    const DeviceProperty* record = Find(key);
    return record != nullptr ? record->AsUInt() : 0;
}

int32_t PropertyList::GetInt(PropertyKey key) const
{
    const DeviceProperty* record = Find(key);
    return record != nullptr ? record->AsInt() : -1;
}

int64_t PropertyList::GetInt64(PropertyKey key) const
{
    const DeviceProperty* record = Find(key);
    return record != nullptr ? record->AsInt64() : -1;
}

uint64_t PropertyList::GetUInt64(PropertyKey key) const
{
    const DeviceProperty* record = Find(key);
    return record != nullptr ? record->AsUInt64() : 0;
}

const DeviceProperty* PropertyList::GetAt(std::size_t index) const
{
    return index < records_.size() ? records_[index].get() : nullptr;
}

std::string PropertyList::ToText()
{
    std::stable_sort(records_.begin(), records_.end(), [](const auto& a, const auto& b) {
        return a->GetDisplayName() < b->GetDisplayName();
    });
    std::string text;
    for (const auto& record : records_) {
        text += record->ToText();
        text += '\n';
    }
    return text;
}

std::unique_ptr<OutputObject> PropertyList::ToObject(const PropertyList* list)
{
    auto object = std::make_unique<OutputObject>();
    object->SetAttribute("name", "attributeCollection");
    if (list == nullptr) {
        object->Properties.push_back(DeviceProperty::ToOutputProperty(nullptr));
        return object;
    }
    for (const auto& record : list->records_) {
        object->Properties.push_back(DeviceProperty::ToOutputProperty(record.get()));
    }
    return object;
}

} // namespace DeviceManagement
