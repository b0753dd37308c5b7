/*
 * Holds one device property as a key, a display name, a type tag and its value as text. Each
 * constructor formats its value into that text once and records the matching type, and the As
 * readers parse the text back on every call. ToText and ToOutputProperty render the record for
 * listings and request-style output.
 */
#include "devicemanagement/DeviceProperty.h"

#include "common/OutputElement.h"
#include "common/Strings.h"

#include <utility>

namespace DeviceManagement {

DeviceProperty::DeviceProperty(std::string key, std::string displayName, PropertyType type)
    : key_(std::move(key)), displayName_(std::move(displayName)), type_(type)
{
}

// Keeps the descriptor's type but no value, so the numeric readers return their empty-text
// defaults.
DeviceProperty::DeviceProperty(const PropertyDescriptor& descriptor)
    : key_(descriptor.key), displayName_(descriptor.displayName), type_(descriptor.type)
{
}

// The record is typed String whatever type the descriptor names.
DeviceProperty::DeviceProperty(const PropertyDescriptor& descriptor, const std::string& value)
    : key_(descriptor.key), displayName_(descriptor.displayName), value_(value),
      type_(PropertyType::String)
{
}

// A null pointer records an empty string.
DeviceProperty::DeviceProperty(const PropertyDescriptor& descriptor, const char* value)
    : DeviceProperty(descriptor, std::string(value != nullptr ? value : ""))
{
}

// AsBool reads back exactly these two spellings.
DeviceProperty::DeviceProperty(const PropertyDescriptor& descriptor, bool value)
    : key_(descriptor.key), displayName_(descriptor.displayName), value_(value ? "True" : "False"),
      type_(PropertyType::Boolean)
{
}

DeviceProperty::DeviceProperty(const PropertyDescriptor& descriptor, int16_t value)
    : key_(descriptor.key), displayName_(descriptor.displayName),
      value_(ToSignedDecimalString(value)), type_(PropertyType::SInt16)
{
}

DeviceProperty::DeviceProperty(const PropertyDescriptor& descriptor, int32_t value)
    : key_(descriptor.key), displayName_(descriptor.displayName),
      value_(ToSignedDecimalString(value)), type_(PropertyType::SInt32)
{
}

DeviceProperty::DeviceProperty(const PropertyDescriptor& descriptor, int64_t value)
    : key_(descriptor.key), displayName_(descriptor.displayName),
      value_(ToSignedDecimalString(value)), type_(PropertyType::SInt64)
{
}

// Forwards so a long long argument is recorded as SInt64, the same as int64_t.
DeviceProperty::DeviceProperty(const PropertyDescriptor& descriptor, long long value)
    : DeviceProperty(descriptor, static_cast<int64_t>(value))
{
}

DeviceProperty::DeviceProperty(const PropertyDescriptor& descriptor, uint16_t value)
    : key_(descriptor.key), displayName_(descriptor.displayName), value_(ToDecimalString(value)),
      type_(PropertyType::UInt16)
{
}

DeviceProperty::DeviceProperty(const PropertyDescriptor& descriptor, uint32_t value)
    : key_(descriptor.key), displayName_(descriptor.displayName), value_(ToDecimalString(value)),
      type_(PropertyType::UInt32)
{
}

DeviceProperty::DeviceProperty(const PropertyDescriptor& descriptor, uint64_t value)
    : key_(descriptor.key), displayName_(descriptor.displayName), value_(ToDecimalString(value)),
      type_(PropertyType::UInt64)
{
}

// Forwards so an unsigned long long argument is recorded as UInt64.
DeviceProperty::DeviceProperty(const PropertyDescriptor& descriptor, unsigned long long value)
    : DeviceProperty(descriptor, static_cast<uint64_t>(value))
{
}

// Both 8-bit types widen to the signed 32-bit form, so a byte of 200 is stored as "200" with type
// SInt32.
DeviceProperty::DeviceProperty(const PropertyDescriptor& descriptor, uint8_t value)
    : DeviceProperty(descriptor, static_cast<int32_t>(value))
{
}

DeviceProperty::DeviceProperty(const PropertyDescriptor& descriptor, int8_t value)
    : DeviceProperty(descriptor, static_cast<int32_t>(value))
{
}

std::string DeviceProperty::AsString() const
{
    return value_;
}

bool DeviceProperty::AsBool() const
{
    // Only the exact text "True" counts; "true" or "1" read as false.
    return value_ == "True";
}

uint16_t DeviceProperty::AsUInt16() const
{
    // Empty text reads as 0 in the unsigned readers but as -1 in AsInt and AsInt64. The casts keep
    // only the low bits, so a parsed 70000 reads here as 4464.
    return value_.empty() ? 0 : static_cast<uint16_t>(ParseLong(value_));
}

uint32_t DeviceProperty::AsUInt() const
{
    return value_.empty() ? 0 : static_cast<uint32_t>(ParseLong(value_));
}

int32_t DeviceProperty::AsInt() const
{
    return value_.empty() ? -1 : static_cast<int32_t>(ParseLong(value_));
}

int64_t DeviceProperty::AsInt64() const
{
    return value_.empty() ? -1 : ParseLong(value_);
}

uint64_t DeviceProperty::AsUInt64() const
{
    return value_.empty() ? 0 : static_cast<uint64_t>(ParseLong(value_));
}

std::string DeviceProperty::ToText() const
{
    // For example a display name "Firmware" with value "1.0" gives "Firmware: 1.0".
    return displayName_ + ": " + value_;
}

std::unique_ptr<OutputProperty> DeviceProperty::ToOutputProperty(const DeviceProperty* record)
{
    auto property = std::make_unique<OutputProperty>();
    // A null record yields a placeholder name and type without a value, the template form matching
    // ToOutputList's.
    if (record == nullptr) {
        property->SetAttribute("name", "A name");
        property->SetAttribute("type", "A type");
        return property;
    }
    property->SetAttribute("name", record->key_);
    property->SetAttribute("type", PropertyTypeName(record->type_));
    property->value = record->value_;
    return property;
}

} // namespace DeviceManagement
