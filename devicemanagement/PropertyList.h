#pragma once
// A device's properties: an owning list in which every key occurs at most once.
// Adding a key that is present replaces the old record and moves the key to the end,
// so the order is that of each key's last update.

#include "devicemanagement/DeviceProperty.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

class OutputObject;

namespace DeviceManagement {

// What a lookup needs of a descriptor or a record: its key. Converts implicitly from
// both, so every lookup takes either (and nothing else, not a bare text).
class PropertyKey {
public:
    constexpr PropertyKey(const PropertyDescriptor& descriptor) : key_(descriptor.key) {} // NOLINT
    PropertyKey(const DeviceProperty& record) : key_(record.GetKey()) {}                 // NOLINT
    constexpr std::string_view Get() const { return key_; }

private:
    std::string_view key_;
};

class PropertyList {
public:
    PropertyList() = default;
    // Starts empty, then adds deep copies of the other list's records.
    PropertyList(const PropertyList& other);
    PropertyList& operator=(const PropertyList&) = delete;
    ~PropertyList();

    // Takes ownership. A record with the same key is removed and deleted first; the new
    // record goes to the end. Null is ignored. The record must not belong to a list.
    void Add(DeviceProperty* record);
    void Add(std::unique_ptr<DeviceProperty> record);

    // Adds a copy of each of the other list's records, in its order (through Add, so
    // keys already here are replaced). Null, or this list itself, adds nothing.
    void AddCopies(const PropertyList* other);

    // Deletes the record with the given record's key; an absent key does nothing.
    void Remove(const DeviceProperty* record);

    // The record with that key, or null. The list keeps ownership.
    const DeviceProperty* Find(PropertyKey key) const;

    // Typed getters; an absent key gives the same default as an empty value.
    std::string GetString(PropertyKey key) const; // ""
    bool GetBool(PropertyKey key) const;          // false
    uint16_t GetUInt16(PropertyKey key) const;    // 0
    uint32_t GetUInt(PropertyKey key) const;      // 0
    int32_t GetInt(PropertyKey key) const;        // -1
    int64_t GetInt64(PropertyKey key) const;      // -1
    uint64_t GetUInt64(PropertyKey key) const;    // 0

    std::size_t GetCount() const { return records_.size(); }
    // The record at a position in list order, or null past the end.
    const DeviceProperty* GetAt(std::size_t index) const;

    // One "<display name>: <value>\n" line per record, sorted by display name. The
    // sort is kept: it reorders this list.
    std::string ToText();

    // A new output object "attributeCollection" with one property per record, in list
    // order. A null list gives one sample property.
    static std::unique_ptr<OutputObject> ToObject(const PropertyList* list);

private:
    std::vector<std::unique_ptr<DeviceProperty>> records_;
};

} // namespace DeviceManagement
