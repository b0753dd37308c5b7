/*
 * Tests for DeviceProperty and PropertyList. For records, they check how the stored value's C++
 * type sets the record's type and text, and how the typed getters parse that text. For lists, they
 * cover Add, Find, Remove, AddCopies, copying, ToText and ToObject. Most list tests compare the
 * key order read back through Keys, because Add, Remove and ToText each change that order. Records
 * are handed to Add freshly allocated, and the tests never delete them, so their lifetime is left
 * to the list.
 */
#include "devicemanagement/PropertyList.h"

#include "common/OutputElement.h"
#include "devicemanagement/PropertyDescriptors.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <string>
#include <vector>

using namespace DeviceManagement;
namespace P = DeviceManagement::Properties;

namespace {

// Walks GetCount and GetAt in index order, so a comparison against an expected vector checks both
// which keys are present and the order the list left them in.
std::vector<std::string> Keys(const PropertyList& list)
{
    std::vector<std::string> keys;
    for (std::size_t i = 0; i < list.GetCount(); ++i) {
        keys.push_back(list.GetAt(i)->GetKey());
    }
    return keys;
}

// --- records made from a descriptor and a value: the value decides type and text

struct MadeRecord {
    // Label passed to SCOPED_TRACE so a failing row can be identified.
    const char* what;
    DeviceProperty record;
    // Type and text the record must report. The descriptor alone does not decide them, as the
    // uint8 and long long rows show.
    PropertyType type;
    const char* text;
};

TEST(DeviceProperty, ValueDecidesTypeAndText)
{
    // In the sint64 row, the minimum prints in full as "-9223372036854775808". In the uint8 row, a
    // uint16 descriptor given a byte yields SInt32 and "200", so the argument's type wins over the
    // descriptor's.
    const MadeRecord cases[] = {
        {"text", DeviceProperty(P::SerialNumber, std::string("S1")), PropertyType::String, "S1"},
        {"characters", DeviceProperty(P::SerialNumber, "S2"), PropertyType::String, "S2"},
        {"true", DeviceProperty(P::SMARTEnabled, true), PropertyType::Boolean, "True"},
        {"false", DeviceProperty(P::SMARTEnabled, false), PropertyType::Boolean, "False"},
        {"sint16", DeviceProperty(P::BusType, int16_t{-32768}), PropertyType::SInt16, "-32768"},
        {"sint32", DeviceProperty(P::Index, int32_t{-1}), PropertyType::SInt32, "-1"},
        {"sint64", DeviceProperty(P::PhysicalSize, std::numeric_limits<int64_t>::min()),
         PropertyType::SInt64, "-9223372036854775808"},
        {"uint16", DeviceProperty(P::NumLBAFormats, uint16_t{65535}), PropertyType::UInt16,
         "65535"},
        {"uint32", DeviceProperty(P::SectorSize, uint32_t{4294967295u}), PropertyType::UInt32,
         "4294967295"},
        {"uint64", DeviceProperty(P::WWID, std::numeric_limits<uint64_t>::max()),
         PropertyType::UInt64, "18446744073709551615"},
        {"zero", DeviceProperty(P::WWID, uint64_t{0}), PropertyType::UInt64, "0"},
        // A uint16 descriptor with an identify byte: the byte makes it a sint32 record.
        {"uint8", DeviceProperty(P::NumLBAFormats, uint8_t{200}), PropertyType::SInt32, "200"},
        {"long long", DeviceProperty(P::PhysicalSize, -5LL), PropertyType::SInt64, "-5"},
        {"unsigned long long", DeviceProperty(P::MaximumLBA, 7ULL), PropertyType::UInt64, "7"},
    };
    for (const auto& c : cases) {
        // Every assertion in the loop shares one source line, so the trace names the row that
        // failed.
        SCOPED_TRACE(c.what);
        EXPECT_EQ(c.record.GetType(), c.type);
        EXPECT_EQ(c.record.GetValue(), c.text);
    }
}

TEST(DeviceProperty, KeyAndDisplayNameComeFromTheDescriptor)
{
    DeviceProperty record(P::Lun, int32_t{3});
    EXPECT_EQ(record.GetKey(), "Lun");
    EXPECT_EQ(record.GetDisplayName(), "Logical Unit Number");
    // ToText joins the display name and the value with ": ", so Lun holding 3 renders as "Logical
    // Unit Number: 3".
    EXPECT_EQ(record.ToText(), "Logical Unit Number: 3");

    // Built from the descriptor alone, the record takes the descriptor's type (SInt32 for Lun) and
    // has an empty value.
    DeviceProperty descriptorForm(P::Lun);
    EXPECT_EQ(descriptorForm.GetKey(), "Lun");
    EXPECT_EQ(descriptorForm.GetType(), PropertyType::SInt32);
    EXPECT_EQ(descriptorForm.GetValue(), "");
}

// --- typed reads of value texts

struct TypedRead {
    // Text stored in the record. Every other field is the expected result of the matching As
    // getter on that text.
    const char* value;
    bool asBool;
    uint16_t asUInt16;
    uint32_t asUInt;
    int32_t asInt;
    int64_t asInt64;
    uint64_t asUInt64;
};

TEST(DeviceProperty, TypedReadsOfValueTexts)
{
    // The rows fit a parse to a signed 64-bit value that saturates at its limits and is then cut
    // to the getter's width. For "-1", AsUInt16 gives 65535 and AsUInt64 gives the uint64 maximum.
    // For "4294967297" (2^32 + 1), the 16- and 32-bit reads give 1. For "18446744073709551615",
    // both 64-bit reads give the int64 maximum, whose low 32 bits are all ones, so the narrower
    // reads give -1, 4294967295 and 65535. An empty text gives -1 for signed reads, but "abc"
    // gives 0. Only the exact text "True" is true.
    const TypedRead cases[] = {
        // empty: every default
        {"", false, 0, 0, -1, -1, 0},
        {"True", true, 0, 0, 0, 0, 0},
        {"true", false, 0, 0, 0, 0, 0},
        {"False", false, 0, 0, 0, 0, 0},
        {"42", false, 42, 42, 42, 42, 42},
        {"-1", false, 65535, 4294967295u, -1, -1, std::numeric_limits<uint64_t>::max()},
        // low bits only
        {"65536", false, 0, 65536, 65536, 65536, 65536},
        {"4294967297", false, 1, 1, 1, 4294967297, 4294967297},
        // beyond the signed 64-bit range: the nearest limit
        {"18446744073709551615", false, 65535, 4294967295u, -1, 9223372036854775807,
         9223372036854775807u},
        {"12abc", false, 12, 12, 12, 12, 12},
        {"abc", false, 0, 0, 0, 0, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.value);
        // Firmware takes the text as given, so every getter below parses that same string.
        DeviceProperty record(P::Firmware, std::string(c.value));
        EXPECT_EQ(record.AsString(), c.value);
        EXPECT_EQ(record.AsBool(), c.asBool);
        EXPECT_EQ(record.AsUInt16(), c.asUInt16);
        EXPECT_EQ(record.AsUInt(), c.asUInt);
        EXPECT_EQ(record.AsInt(), c.asInt);
        EXPECT_EQ(record.AsInt64(), c.asInt64);
        EXPECT_EQ(record.AsUInt64(), c.asUInt64);
    }
}

// --- the list

TEST(PropertyList, AddAppendsAndReplacesByKey)
{
    // One Add call per step, with the descriptor, its value, and the full key order expected after
    // the call.
    struct Step {
        const PropertyDescriptor& descriptor;
        const char* value;
        std::vector<std::string> keysAfter;
    };
    // Trace of the fourth step: SerialNumber sits at index 0, is taken out, and is appended,
    // giving ModelNumber, Firmware, SerialNumber.
    const Step steps[] = {
        {P::SerialNumber, "A", {"SerialNumber"}},
        {P::ModelNumber, "M", {"SerialNumber", "ModelNumber"}},
        {P::Firmware, "F", {"SerialNumber", "ModelNumber", "Firmware"}},
        // replacing moves the key to the end
        {P::SerialNumber, "B", {"ModelNumber", "Firmware", "SerialNumber"}},
        {P::Firmware, "G", {"ModelNumber", "SerialNumber", "Firmware"}},
        // replacing the last one keeps the order
        {P::Firmware, "H", {"ModelNumber", "SerialNumber", "Firmware"}},
    };
    PropertyList list;
    for (const auto& step : steps) {
        list.Add(new DeviceProperty(step.descriptor, step.value));
        // Streams the descriptor's key so a failing step is identifiable.
        EXPECT_EQ(Keys(list), step.keysAfter) << "after " << step.descriptor.key;
    }
    // Only the last value added for each key survives replacement.
    EXPECT_EQ(list.GetString(P::SerialNumber), "B");
    EXPECT_EQ(list.GetString(P::Firmware), "H");
}

TEST(PropertyList, ReplacementChangesTheType)
{
    PropertyList list;
    // The int64 record replaces the int32 one under the same key, and its SInt64 type wins.
    // GetUInt still parses its text "4096".
    list.Add(new DeviceProperty(P::SectorSize, int32_t{512}));
    list.Add(new DeviceProperty(P::SectorSize, int64_t{4096}));
    ASSERT_EQ(list.GetCount(), 1u);
    EXPECT_EQ(list.Find(P::SectorSize)->GetType(), PropertyType::SInt64);
    EXPECT_EQ(list.GetUInt(P::SectorSize), 4096u);
}

TEST(PropertyList, NullAndSelfAreHarmless)
{
    PropertyList list;
    // A null raw pointer, an empty unique_ptr, a null AddCopies source and a null Remove argument
    // each leave the list empty.
    list.Add(static_cast<DeviceProperty*>(nullptr));
    list.Add(std::unique_ptr<DeviceProperty>());
    list.AddCopies(nullptr);
    list.Remove(nullptr);
    EXPECT_EQ(list.GetCount(), 0u);

    list.Add(new DeviceProperty(P::SerialNumber, "S"));
    list.Add(new DeviceProperty(P::Firmware, "F"));
    // Copying a list into itself leaves both the keys and their order as they were.
    list.AddCopies(&list);
    EXPECT_EQ(Keys(list), (std::vector<std::string>{"SerialNumber", "Firmware"}));

    // A record the list already holds, handed in again, only moves to the end.
    list.Add(const_cast<DeviceProperty*>(list.Find(P::SerialNumber)));
    EXPECT_EQ(Keys(list), (std::vector<std::string>{"Firmware", "SerialNumber"}));
    // The re-added record still reads "S" after the move.
    EXPECT_EQ(list.GetString(P::SerialNumber), "S");
}

TEST(PropertyList, GettersGiveDefaultsForAbsentAndEmptyValues)
{
    PropertyList list;
    // Index holds an empty text while Lun is never added. The loop checks that both cases yield
    // the same defaults: -1 for signed getters, 0 for unsigned, false and "".
    list.Add(new DeviceProperty(P::Index, std::string()));
    for (const PropertyDescriptor* descriptor : {&P::Index, &P::Lun}) { // empty, absent
        SCOPED_TRACE(descriptor->key);
        EXPECT_EQ(list.GetString(*descriptor), "");
        EXPECT_FALSE(list.GetBool(*descriptor));
        EXPECT_EQ(list.GetUInt16(*descriptor), 0);
        EXPECT_EQ(list.GetUInt(*descriptor), 0u);
        EXPECT_EQ(list.GetInt(*descriptor), -1);
        EXPECT_EQ(list.GetInt64(*descriptor), -1);
        EXPECT_EQ(list.GetUInt64(*descriptor), 0u);
    }
}

TEST(PropertyList, GettersReadStoredValues)
{
    PropertyList list;
    list.Add(new DeviceProperty(P::Index, int32_t{-1}));
    list.Add(new DeviceProperty(P::SMARTEnabled, true));
    list.Add(new DeviceProperty(P::MaximumLBA, std::numeric_limits<uint64_t>::max()));
    list.Add(new DeviceProperty(P::NumLBAFormats, uint16_t{65535}));

    EXPECT_EQ(list.GetInt(P::Index), -1);
    EXPECT_EQ(list.GetInt64(P::Index), -1);
    EXPECT_EQ(list.GetString(P::Index), "-1");
    EXPECT_TRUE(list.GetBool(P::SMARTEnabled));
    // A boolean read as a number: no digits, so 0.
    EXPECT_EQ(list.GetInt(P::SMARTEnabled), 0);
    EXPECT_EQ(list.GetString(P::MaximumLBA), "18446744073709551615");
    // The stored text is the uint64 maximum, but GetUInt64 returns the int64 maximum, the same
    // saturation seen in the typed-read table.
    EXPECT_EQ(list.GetUInt64(P::MaximumLBA), 9223372036854775807u);
    EXPECT_EQ(list.GetUInt16(P::NumLBAFormats), 65535);
}

TEST(PropertyList, LookupUsesTheWholeKeyExactly)
{
    PropertyList list;
    // A DeviceProperty built from key, display name and type is copy-constructed onto the heap.
    // Find by NativeMaxLBA succeeds here even though the display name is "other name", so only the
    // key takes part in the lookup.
    list.Add(new DeviceProperty(DeviceProperty("Native Max LBA", "other name", PropertyType::String)));
    list.Add(new DeviceProperty("quorv", "Quorv", PropertyType::Boolean));
    list.Add(new DeviceProperty("Lu", "Logical Unit Number", PropertyType::SInt32));

    EXPECT_NE(list.Find(P::NativeMaxLBA), nullptr);
    // Neither the "quorv" record nor the "Lu" record (a prefix of "Lun") matches its descriptor,
    // so a key must match whole and exactly.
    EXPECT_EQ(list.Find(P::Quorv), nullptr);
    EXPECT_EQ(list.Find(P::Lun), nullptr);
    // Any record names a key too: the display name takes no part.
    EXPECT_EQ(list.Find(DeviceProperty("Lu", "x", PropertyType::String)), list.GetAt(2));
}

TEST(PropertyList, RemoveTakesOutTheKeyOfTheGivenRecord)
{
    PropertyList list;
    list.Add(new DeviceProperty(P::SerialNumber, "S"));
    list.Add(new DeviceProperty(P::Firmware, "F"));
    list.Add(new DeviceProperty(P::ModelNumber, "M"));

    // The probe never enters the list. Remove uses only its key, so its different value does not
    // matter.
    DeviceProperty probe(P::Firmware, "another value");
    list.Remove(&probe);
    EXPECT_EQ(Keys(list), (std::vector<std::string>{"SerialNumber", "ModelNumber"}));
    // Removing a key that is no longer present changes nothing.
    list.Remove(&probe); // absent now
    EXPECT_EQ(list.GetCount(), 2u);
    // The record held by the list itself may name the key.
    list.Remove(list.Find(P::SerialNumber));
    EXPECT_EQ(Keys(list), (std::vector<std::string>{"ModelNumber"}));
}

TEST(PropertyList, AddCopiesReplacesSameKeysAndKeepsTheOthers)
{
    PropertyList target;
    target.Add(new DeviceProperty(P::SerialNumber, "old serial"));
    target.Add(new DeviceProperty(P::DevicePath, "/dev/sg0"));
    target.Add(new DeviceProperty(P::Product, "old product"));
    target.Add(new DeviceProperty(P::Index, int32_t{0}));

    PropertyList detected;
    detected.Add(new DeviceProperty(P::Product, "Family"));
    detected.Add(new DeviceProperty(P::Quorv, true));
    detected.Add(new DeviceProperty(P::SerialNumber, "new serial"));

    // Each source record is copied in source order with Add's replace-and-append rule. Product
    // leaves index 2 and is appended, Quorv is appended, then SerialNumber leaves index 0 and is
    // appended.
    target.AddCopies(&detected);
    EXPECT_EQ(Keys(target), (std::vector<std::string>{"DevicePath", "Index", "Product", "Quorv",
                                                      "SerialNumber"}));
    EXPECT_EQ(target.GetString(P::Product), "Family");
    EXPECT_EQ(target.GetString(P::SerialNumber), "new serial");
    EXPECT_TRUE(target.GetBool(P::Quorv));

    // The source is untouched and shares no record with the target.
    EXPECT_EQ(Keys(detected), (std::vector<std::string>{"Product", "Quorv", "SerialNumber"}));
    // Different addresses show the target holds its own copies, not the source's records.
    EXPECT_NE(target.Find(P::Product), detected.Find(P::Product));
    EXPECT_EQ(target.Find(P::Quorv)->GetType(), PropertyType::Boolean);
}

TEST(PropertyList, CopyIsDeep)
{
    auto original = std::make_unique<PropertyList>();
    original->Add(new DeviceProperty(P::SerialNumber, "S"));
    original->Add(new DeviceProperty(P::Index, int32_t{2}));
    PropertyList copy(*original);
    // The original is destroyed before the copy is read, so the copy must hold its own records.
    original.reset();
    EXPECT_EQ(Keys(copy), (std::vector<std::string>{"SerialNumber", "Index"}));
    EXPECT_EQ(copy.GetInt(P::Index), 2);
}

TEST(PropertyList, ToTextSortsByDisplayNameAndKeepsTheSort)
{
    PropertyList list;
    list.Add(new DeviceProperty(P::SerialNumber, "S1"));
    list.Add(new DeviceProperty(P::Lun, int32_t{0}));
    list.Add(new DeviceProperty(P::DevicePath, "/dev/sg1"));
    list.Add(new DeviceProperty(P::MaximumLBA, uint64_t{99}));

    // Lines come out in display-name order (Device Path, Logical Unit Number, Maximum LBA, Serial
    // Number), each ending with a newline.
    EXPECT_EQ(list.ToText(), "Device Path: /dev/sg1\n"
                             "Logical Unit Number: 0\n"
                             "Maximum LBA: 99\n"
                             "Serial Number: S1\n");
    // The sort done by ToText stays in the list afterwards: the keys now follow display-name
    // order, not insertion order.
    EXPECT_EQ(Keys(list),
              (std::vector<std::string>{"DevicePath", "Lun", "MaximumLBA", "SerialNumber"}));
    // An empty list renders as empty text.
    EXPECT_EQ(PropertyList().ToText(), "");
}

TEST(PropertyList, ToObjectListsOnePropertyPerRecordInListOrder)
{
    PropertyList list;
    list.Add(new DeviceProperty(P::SerialNumber, "S1"));
    list.Add(new DeviceProperty(P::Index, int32_t{-1}));
    list.Add(new DeviceProperty(P::SerialNumber, "S2"));
    // Type code 12 is outside the named types.
    list.Add(new DeviceProperty("Odd", "Odd", static_cast<PropertyType>(12)));

    auto object = PropertyList::ToObject(&list);
    EXPECT_EQ(object->GetAttribute("name"), "attributeCollection");
    EXPECT_TRUE(object->Lists.empty());
    // Four Add calls give three properties. The second SerialNumber replaces the first and moves
    // to the end, and Odd is then appended after it, giving Index, SerialNumber, Odd. Odd's
    // unnamed type renders as "string", and its value is empty.
    ASSERT_EQ(object->Properties.size(), 3u);
    const struct {
        const char* name;
        const char* type;
        const char* value;
    } expected[] = {{"Index", "sint32", "-1"}, {"SerialNumber", "string", "S2"},
                    {"Odd", "string", ""}};
    for (std::size_t i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(object->Properties[i]->GetAttribute("name"), expected[i].name);
        EXPECT_EQ(object->Properties[i]->GetAttribute("type"), expected[i].type);
        EXPECT_EQ(object->Properties[i]->value, expected[i].value);
    }
}

TEST(PropertyList, ToObjectOfEmptyAndNullLists)
{
    PropertyList empty;
    auto fromEmpty = PropertyList::ToObject(&empty);
    EXPECT_EQ(fromEmpty->GetAttribute("name"), "attributeCollection");
    EXPECT_TRUE(fromEmpty->Properties.empty());

    // A null list gives one property named "A name" of type "A type". An empty list gives none.
    auto fromNull = PropertyList::ToObject(nullptr);
    EXPECT_EQ(fromNull->GetAttribute("name"), "attributeCollection");
    ASSERT_EQ(fromNull->Properties.size(), 1u);
    EXPECT_EQ(fromNull->Properties[0]->GetAttribute("name"), "A name");
    EXPECT_EQ(fromNull->Properties[0]->GetAttribute("type"), "A type");
    EXPECT_EQ(fromNull->Properties[0]->value, "");
}

TEST(DeviceProperty, TypeNames)
{
    // Codes 0 to 7 have their own names. Codes 8 and -1 fall back to "string", as type 12 did in
    // the ToObject test.
    const std::pair<int32_t, const char*> names[] = {
        {0, "string"}, {1, "sint16"}, {2, "sint32"}, {3, "sint64"},  {4, "uint16"},
        {5, "uint32"}, {6, "uint64"}, {7, "boolean"}, {8, "string"}, {-1, "string"},
    };
    for (const auto& [code, name] : names) {
        EXPECT_STREQ(PropertyTypeName(static_cast<PropertyType>(code)), name) << code;
    }
}

} // namespace
