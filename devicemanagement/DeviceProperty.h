#pragma once
// One named, typed value of a device. The value is always kept as text; typed reads
// parse it on demand, so a record can be read as any type without failing.

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

class OutputProperty;

namespace DeviceManagement {

// The kind of value a record holds. The codes are stable: they are part of the
// output element form ("type" attribute by name) and of callers' switches.
enum class PropertyType : int32_t {
    String = 0,
    SInt16 = 1,
    SInt32 = 2,
    SInt64 = 3,
    UInt16 = 4,
    UInt32 = 5,
    UInt64 = 6,
    Boolean = 7,
};

// "string", "sint16", ... "boolean"; "string" for a code outside the known range.
constexpr const char* PropertyTypeName(PropertyType type)
{
    switch (type) {
    case PropertyType::String: return "string";
    case PropertyType::SInt16: return "sint16";
    case PropertyType::SInt32: return "sint32";
    case PropertyType::SInt64: return "sint64";
    case PropertyType::UInt16: return "uint16";
    case PropertyType::UInt32: return "uint32";
    case PropertyType::UInt64: return "uint64";
    case PropertyType::Boolean: return "boolean";
    }
    return "string";
}

// The name of a property: key, display name and declared type, no value. The 59
// descriptors (PropertyDescriptors.h) are constant data, so they are usable from any
// static initialiser without ordering concerns.
struct PropertyDescriptor {
    std::string_view key;
    std::string_view displayName;
    PropertyType type;
};

class DeviceProperty {
public:
    // Descriptor form: empty value.
    DeviceProperty(std::string key, std::string displayName, PropertyType type);
    DeviceProperty(const PropertyDescriptor& descriptor); // NOLINT: copies of descriptors are records

    DeviceProperty(const DeviceProperty&) = default;
    DeviceProperty& operator=(const DeviceProperty&) = default;

    // Key and display name from the descriptor; the value decides value text and type.
    DeviceProperty(const PropertyDescriptor& descriptor, const std::string& value);
    DeviceProperty(const PropertyDescriptor& descriptor, const char* value);
    DeviceProperty(const PropertyDescriptor& descriptor, bool value);
    DeviceProperty(const PropertyDescriptor& descriptor, int16_t value);
    DeviceProperty(const PropertyDescriptor& descriptor, int32_t value);
    DeviceProperty(const PropertyDescriptor& descriptor, int64_t value);
    DeviceProperty(const PropertyDescriptor& descriptor, long long value);
    DeviceProperty(const PropertyDescriptor& descriptor, uint16_t value);
    DeviceProperty(const PropertyDescriptor& descriptor, uint32_t value);
    DeviceProperty(const PropertyDescriptor& descriptor, uint64_t value);
    DeviceProperty(const PropertyDescriptor& descriptor, unsigned long long value);
    // An 8-bit value has no record type of its own: it is kept as a signed 32-bit one.
    DeviceProperty(const PropertyDescriptor& descriptor, uint8_t value);
    DeviceProperty(const PropertyDescriptor& descriptor, int8_t value);

    const std::string& GetKey() const { return key_; }
    const std::string& GetDisplayName() const { return displayName_; }
    const std::string& GetValue() const { return value_; }
    PropertyType GetType() const { return type_; }

    // Typed reads. An empty value gives the default shown; anything else is read
    // with ParseLong (text without digits reads as 0).
    std::string AsString() const;  // ""
    bool AsBool() const;           // false; true only for exactly "True"
    uint16_t AsUInt16() const;     // 0
    uint32_t AsUInt() const;       // 0
    int32_t AsInt() const;         // -1
    int64_t AsInt64() const;       // -1
    uint64_t AsUInt64() const;     // 0 (values of 2^63 and more read as 2^63 - 1)

    // "<display name>: <value>"
    std::string ToText() const;

    // A new output property: attributes "name" (the key) and "type" (the type's name),
    // the value as its text. A null record gives the sample "A name" / "A type".
    static std::unique_ptr<OutputProperty> ToOutputProperty(const DeviceProperty* record);

private:
    std::string key_;
    std::string displayName_;
    std::string value_;
    PropertyType type_;
};

} // namespace DeviceManagement
