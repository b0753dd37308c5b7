/*
 * Checks the Properties::All table of descriptors. static_asserts prove its count, its two ends
 * and a display name at compile time, and tests then check sample rows' positions, keys, display
 * names and types, key uniqueness and per-type counts. The last tests use records built by static
 * initialisers in PropertyDescriptorsEarlyUse.cpp, reached through the three functions declared
 * here. They show that the table is complete whatever order the units initialise in, and that a
 * copied descriptor finds the same record as the original.
 */
#include "devicemanagement/PropertyDescriptors.h"

#include "devicemanagement/PropertyList.h"

#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>
#include <vector>

using namespace DeviceManagement;
namespace P = DeviceManagement::Properties;

// Defined in PropertyDescriptorsEarlyUse.cpp, these return objects built during that unit's static
// initialisation.
const std::vector<DeviceProperty>& EarlyDescriptorCopies();
const std::string& EarlySerialKey();
const DeviceProperty& EarlyIndexRecord();

namespace {

// The descriptors are constant data: usable in constant expressions, so no static
// initialiser anywhere can see them unbuilt.
static_assert(P::All.size() == 59);
// The first and last entries pin the table's order at both ends; 59 entries means indices 0 to 58.
static_assert(P::All[0]->key == "BusType");
static_assert(P::All[58]->key == "WWID");
static_assert(P::SerialNumber.displayName == "Serial Number");

TEST(PropertyDescriptors, SpotChecks)
{
    const struct {
        std::size_t position; // 1-based, in definition order
        const PropertyDescriptor& descriptor;
        const char* key;
        const char* displayName;
        PropertyType type;
    } rows[] = {
        {1, P::BusType, "BusType", "Bus Type", PropertyType::SInt16},
        {2, P::ConfigID, "ConfigID", "Config ID", PropertyType::String},
        {6, P::ControllerIDEMode, "ControllerIDEMode", "Controller IDE Mode", PropertyType::Boolean},
        {9, P::CSMI, "CSMI", "CSMI", PropertyType::Boolean},
        {10, P::DevicePath, "DevicePath", "Device Path", PropertyType::String},
        {15, P::DriverMajorVersion, "DriverMajorVersion", "Driver Major Version",
         PropertyType::SInt32},
        {18, P::EndToEndDataProtCapabilities, "EndToEndDataProtCapabilities",
         "End To End Data Protection Capabilities", PropertyType::UInt16},
        {22, P::Index, "Index", "Index", PropertyType::SInt32},
        {23, P::Quorv, "Quorv", "Quorv", PropertyType::Boolean},
        {24, P::QuorvRAID, "QuorvRAID", "Quorv RAID", PropertyType::Boolean},
        {25, P::LSI, "LSI", "LSI", PropertyType::Boolean},
        {26, P::Lun, "Lun", "Logical Unit Number", PropertyType::SInt32},
        {28, P::MaximumLBA, "MaximumLBA", "Maximum LBA", PropertyType::UInt64},
        {30, P::NativeMaxLBA, "Native Max LBA", "Native Maximum LBA", PropertyType::UInt64},
        {31, P::NumErrorLogPageEntries, "NumErrorLogPageEntries", "Number Error Log Page Entries",
         PropertyType::UInt16},
        {37, P::PhysicalSize, "PhysicalSize", "Physical Size", PropertyType::SInt64},
        {38, P::PNPString, "PNPString", "PNP String", PropertyType::String},
        {44, P::SectorSize, "SectorSize", "Sector Size", PropertyType::UInt32},
        {48, P::SerialNumber, "SerialNumber", "Serial Number", PropertyType::String},
        {49, P::SMARTEnabled, "SMARTEnabled", "SMART Enabled", PropertyType::Boolean},
        {54, P::TrimSize, "TrimSize", "Trim Size", PropertyType::SInt32},
        {59, P::WWID, "WWID", "WWID", PropertyType::UInt64},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.key);
        // All holds the descriptors' addresses, so each position is checked by pointer identity,
        // not by equal contents.
        EXPECT_EQ(P::All[row.position - 1], &row.descriptor);
        EXPECT_EQ(row.descriptor.key, row.key);
        EXPECT_EQ(row.descriptor.displayName, row.displayName);
        EXPECT_EQ(row.descriptor.type, row.type);
    }
}

TEST(PropertyDescriptors, KeysAreUniqueAndOnlyOneHasBlanks)
{
    std::set<std::string_view> keys;
    std::vector<std::string_view> withBlanks;
    for (const PropertyDescriptor* descriptor : P::All) {
        EXPECT_TRUE(keys.insert(descriptor->key).second) << descriptor->key;
        EXPECT_FALSE(descriptor->displayName.empty()) << descriptor->key;
        // NativeMaxLBA's key is "Native Max LBA", unlike its identifier, and it is the one key
        // with spaces. Any new key with a blank fails this test.
        if (descriptor->key.find(' ') != std::string_view::npos) {
            withBlanks.push_back(descriptor->key);
        }
    }
    // 59 distinct keys for 59 entries proves there are no duplicates.
    EXPECT_EQ(keys.size(), 59u);
    EXPECT_EQ(withBlanks, std::vector<std::string_view>{"Native Max LBA"});
}

TEST(PropertyDescriptors, TypeCountsMatchTheTable)
{
    std::map<PropertyType, int> counts;
    for (const PropertyDescriptor* descriptor : P::All) {
        ++counts[descriptor->type];
    }
    // The counts add up to 59, so every entry has one of these eight types.
    EXPECT_EQ(counts[PropertyType::String], 19);
    EXPECT_EQ(counts[PropertyType::Boolean], 21);
    EXPECT_EQ(counts[PropertyType::SInt16], 1);
    EXPECT_EQ(counts[PropertyType::SInt32], 10);
    EXPECT_EQ(counts[PropertyType::SInt64], 1);
    EXPECT_EQ(counts[PropertyType::UInt16], 3);
    EXPECT_EQ(counts[PropertyType::UInt32], 1);
    EXPECT_EQ(counts[PropertyType::UInt64], 3);
}

TEST(PropertyDescriptors, UsableFromAnotherUnitsStaticInitialiser)
{
    const auto& copies = EarlyDescriptorCopies();
    ASSERT_EQ(copies.size(), 59u);
    for (std::size_t i = 0; i < copies.size(); ++i) {
        EXPECT_EQ(copies[i].GetKey(), P::All[i]->key);
        EXPECT_EQ(copies[i].GetDisplayName(), P::All[i]->displayName);
        EXPECT_EQ(copies[i].GetType(), P::All[i]->type);
        // Copies made from a bare descriptor carry an empty value, while the Index record made
        // with -1 prints it as "-1".
        EXPECT_EQ(copies[i].GetValue(), "");
    }
    EXPECT_EQ(EarlySerialKey(), "SerialNumber");
    EXPECT_EQ(EarlyIndexRecord().GetValue(), "-1");
    EXPECT_EQ(EarlyIndexRecord().GetKey(), "Index");
}

TEST(PropertyDescriptors, CopiesFindRecordsByKey)
{
    // The program information's key lists are copies of descriptors; a copy finds the
    // device's record just as the descriptor does.
    PropertyList list;
    // Find accepts a DeviceProperty copy as well as the descriptor and returns the same record, as
    // does GetInt.
    list.Add(new DeviceProperty(P::Lun, int32_t{4}));
    const DeviceProperty copy(P::Lun);
    EXPECT_EQ(list.Find(copy), list.Find(P::Lun));
    EXPECT_EQ(list.GetInt(copy), 4);
}

} // namespace
