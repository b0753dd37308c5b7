#include "frontend/CLIParser.h"
#include "frontend/ProgramRecords.h"

#include "devicemanagement/PropertyDescriptors.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace {

TEST(ScanOptions, DefaultsAndIndependentCopies)
{
    // Of the defaults, only replaceOnRescan, nvmeAdapters and genericDrives start true, and
    // productFilter starts empty.
    ScanOptions options;
    EXPECT_FALSE(options.identify);
    EXPECT_FALSE(options.memberCollection);
    EXPECT_TRUE(options.replaceOnRescan);
    EXPECT_FALSE(options.partitionScan);
    EXPECT_FALSE(options.includeUsb);
    EXPECT_TRUE(options.nvmeAdapters);
    EXPECT_TRUE(options.genericDrives);
    EXPECT_FALSE(options.raidLibraryAdapters);
    EXPECT_TRUE(options.productFilter.empty());

    options.identify = true;
    options.productFilter.push_back("FamilyA");
    // Changes made to the source after Clone must not reach the copy: the copy keeps identify true
    // and only "FamilyA" in its filter.
    std::unique_ptr<ScanOptions> copy = options.Clone();
    options.productFilter.push_back("FamilyB");
    options.identify = false;
    EXPECT_TRUE(copy->identify);
    EXPECT_EQ(copy->productFilter, TextList{"FamilyA"});
}

// Stand-ins for commands, told apart by their addresses.
template <int N>
std::unique_ptr<CLIParser> FakeDescribe()
{
    return std::make_unique<CLIParser>();
}

template <int N>
int32_t FakeRun(QalCLI&, const SelectedDrives&)
{
    return N;
}

// Collects run functions in the order GetEntries gives, which is the walk order under test.
std::vector<RunFunction> RunFunctions(const CommandMap& map)
{
    std::vector<RunFunction> runs;
    for (const CommandEntry& entry : map.GetEntries()) {
        runs.push_back(entry.run);
    }
    return runs;
}

TEST(CommandMap, WalksInCommandOrderWhateverTheRegistrationOrder)
{
    CommandMap map;
    map.Set(CommandSlot::Smart, FakeDescribe<33>, FakeRun<33>);
    map.Set(CommandSlot::GetFeature, FakeDescribe<20>, FakeRun<20>);
    map.Set(CommandSlot::SelfTest, FakeDescribe<1>, FakeRun<1>);
    map.Set(CommandSlot::NCQSupport, FakeDescribe<7>, FakeRun<7>);
    EXPECT_EQ(map.Size(), 4u);
    // Slots were registered as Smart, GetFeature, SelfTest, NCQSupport, yet the walk gives
    // SelfTest (1), NCQSupport (7), GetFeature (20), Smart (33), matching the slot positions in
    // the full list below.
    EXPECT_EQ(RunFunctions(map), (std::vector<RunFunction>{FakeRun<1>, FakeRun<7>, FakeRun<20>, FakeRun<33>}));

    const std::vector<CommandEntry> entries = map.GetEntries();
    ASSERT_EQ(entries.size(), 4u);
    EXPECT_EQ(entries[0].slot, CommandSlot::SelfTest);
    // The describe function is stored as a pointer and is compared by address.
    EXPECT_EQ(entries[0].describe, &FakeDescribe<1>);
    EXPECT_EQ(entries[3].slot, CommandSlot::Smart);
}

TEST(CommandMap, SettingAgainReplacesTheRunFunction)
{
    CommandMap map;
    map.Set(CommandSlot::Identify, FakeDescribe<21>, FakeRun<21>);
    map.Set(CommandSlot::Format, FakeDescribe<4>, FakeRun<4>);
    map.Set(CommandSlot::Identify, FakeDescribe<21>, FakeRun<99>);
    // Setting Identify a second time keeps the count at 2; only the run function changes, to
    // FakeRun<99>.
    EXPECT_EQ(map.Size(), 2u);
    // Find looks a command up by its describe function.
    EXPECT_EQ(map.Find(FakeDescribe<21>), &FakeRun<99>);
    EXPECT_EQ(map.Find(FakeDescribe<4>), &FakeRun<4>);
    // A describe function that was never registered gives nullptr.
    EXPECT_EQ(map.Find(FakeDescribe<5>), nullptr);
    // Format (position 4) comes before Identify (21) in the walk, even though Identify was
    // registered first.
    EXPECT_EQ(RunFunctions(map), (std::vector<RunFunction>{FakeRun<4>, FakeRun<99>}));
}

TEST(CommandMap, AllThirtyThreeSlotsInOrder)
{
    CommandMap map;
    // Registered back to front.
    map.Set(CommandSlot::Smart, FakeDescribe<33>, FakeRun<33>);
    map.Set(CommandSlot::HDATemperature, FakeDescribe<32>, FakeRun<32>);
    map.Set(CommandSlot::EMStatus, FakeDescribe<31>, FakeRun<31>);
    map.Set(CommandSlot::ReadPhySettings, FakeDescribe<30>, FakeRun<30>);
    map.Set(CommandSlot::WriteCacheState, FakeDescribe<29>, FakeRun<29>);
    map.Set(CommandSlot::WriteCacheReorderingState, FakeDescribe<28>, FakeRun<28>);
    map.Set(CommandSlot::TempLoggingInterval, FakeDescribe<27>, FakeRun<27>);
    map.Set(CommandSlot::PowerGovernorMode, FakeDescribe<26>, FakeRun<26>);
    map.Set(CommandSlot::PLITestTimeInterval, FakeDescribe<25>, FakeRun<25>);
    map.Set(CommandSlot::ErrorRecoveryControl, FakeDescribe<24>, FakeRun<24>);
    map.Set(CommandSlot::PhyCounters, FakeDescribe<23>, FakeRun<23>);
    map.Set(CommandSlot::GetLog, FakeDescribe<22>, FakeRun<22>);
    map.Set(CommandSlot::Identify, FakeDescribe<21>, FakeRun<21>);
    map.Set(CommandSlot::GetFeature, FakeDescribe<20>, FakeRun<20>);
    map.Set(CommandSlot::StandbyImmediate, FakeDescribe<19>, FakeRun<19>);
    map.Set(CommandSlot::MaxAddress, FakeDescribe<18>, FakeRun<18>);
    map.Set(CommandSlot::WriteCache, FakeDescribe<17>, FakeRun<17>);
    map.Set(CommandSlot::SetTempThreshold, FakeDescribe<16>, FakeRun<16>);
    map.Set(CommandSlot::DIPM, FakeDescribe<15>, FakeRun<15>);
    map.Set(CommandSlot::SecureErase, FakeDescribe<14>, FakeRun<14>);
    map.Set(CommandSlot::WriteSame, FakeDescribe<13>, FakeRun<13>);
    map.Set(CommandSlot::SSC, FakeDescribe<12>, FakeRun<12>);
    map.Set(CommandSlot::PowerGovernorBurst, FakeDescribe<11>, FakeRun<11>);
    map.Set(CommandSlot::PowerGovernorAverage, FakeDescribe<10>, FakeRun<10>);
    map.Set(CommandSlot::PhysicalSectorSize, FakeDescribe<9>, FakeRun<9>);
    map.Set(CommandSlot::SetPhySpeed, FakeDescribe<8>, FakeRun<8>);
    map.Set(CommandSlot::NCQSupport, FakeDescribe<7>, FakeRun<7>);
    map.Set(CommandSlot::SetPhyConfig, FakeDescribe<6>, FakeRun<6>);
    map.Set(CommandSlot::ReadGPL, FakeDescribe<5>, FakeRun<5>);
    map.Set(CommandSlot::Format, FakeDescribe<4>, FakeRun<4>);
    map.Set(CommandSlot::FirmwareUpdate, FakeDescribe<3>, FakeRun<3>);
    map.Set(CommandSlot::EnduranceAnalyzer, FakeDescribe<2>, FakeRun<2>);
    map.Set(CommandSlot::SelfTest, FakeDescribe<1>, FakeRun<1>);
    const std::vector<RunFunction> expected{
        FakeRun<1>,  FakeRun<2>,  FakeRun<3>,  FakeRun<4>,  FakeRun<5>,  FakeRun<6>,  FakeRun<7>,  FakeRun<8>,  FakeRun<9>,
        FakeRun<10>, FakeRun<11>, FakeRun<12>, FakeRun<13>, FakeRun<14>, FakeRun<15>, FakeRun<16>, FakeRun<17>, FakeRun<18>,
        FakeRun<19>, FakeRun<20>, FakeRun<21>, FakeRun<22>, FakeRun<23>, FakeRun<24>, FakeRun<25>, FakeRun<26>, FakeRun<27>,
        FakeRun<28>, FakeRun<29>, FakeRun<30>, FakeRun<31>, FakeRun<32>, FakeRun<33>};
    // All 33 slots come back in ascending order even though they were registered from last to
    // first.
    EXPECT_EQ(RunFunctions(map), expected);
}

using DeviceManagement::PropertyList;
namespace Properties = DeviceManagement::Properties;

std::vector<std::string> Keys(const PropertyList& list)
{
    std::vector<std::string> keys;
    for (std::size_t i = 0; i < list.GetCount(); ++i) {
        keys.push_back(list.GetAt(i)->GetKey());
    }
    return keys;
}

// A plain function to act as the statusText callback, so the copy test can call it and check the
// result.
std::string StatusTextOf(int32_t code)
{
    return "text " + std::to_string(code);
}

TEST(ProgramInfo, Defaults)
{
    ProgramInfo info;
    EXPECT_EQ(info.displayName, "");
    EXPECT_EQ(info.programPath, "");
    EXPECT_EQ(info.version, "");
    EXPECT_EQ(info.recipient, "");
    EXPECT_EQ(info.distributionKind, 0);
    EXPECT_EQ(info.description, "");
    EXPECT_EQ(info.licenceTextKind, 1);
    EXPECT_EQ(info.helpOption, "-help");
    // statusText starts out as an empty callable.
    EXPECT_FALSE(info.statusText);
    EXPECT_TRUE(info.unregisteredOptions.empty());
    EXPECT_EQ(Keys(info.driveListProperties),
              (std::vector<std::string>{"MarketingString", "ModelNumber", "SerialNumber",
                                        "Firmware", "DevicePath"}));
    // Eleven rows by default; the last key, "Native Max LBA", contains blanks, and its display
    // name differs from the key.
    EXPECT_EQ(Keys(info.driveInformationProperties),
              (std::vector<std::string>{"MarketingString", "ModelNumber", "SerialNumber",
                                        "Firmware", "MaximumLBA", "ErrorString", "SMARTEnabled",
                                        "DIPMEnabled", "WriteCacheEnabled", "PhysicalSize",
                                        "Native Max LBA"}));
    // Copies of the descriptors: display names kept, no value.
    const DeviceManagement::DeviceProperty* native =
        info.driveInformationProperties.Find(Properties::NativeMaxLBA);
    ASSERT_NE(native, nullptr);
    EXPECT_EQ(native->GetDisplayName(), "Native Maximum LBA");
    EXPECT_EQ(native->GetValue(), "");
}

TEST(ProgramInfo, EntryPointAdditionsGiveFourteenRows)
{
    ProgramInfo info;
    PropertyList extra;
    extra.Add(std::make_unique<DeviceManagement::DeviceProperty>(Properties::SSCEnabled));
    extra.Add(std::make_unique<DeviceManagement::DeviceProperty>(Properties::SataNegotiatedSpeed));
    extra.Add(std::make_unique<DeviceManagement::DeviceProperty>(Properties::PhyConfig));
    // AddCopies appends after the 11 default rows, so 11 + 3 gives 14, with the new keys at
    // positions 11 to 13 in the order they were added.
    info.driveInformationProperties.AddCopies(&extra);
    const std::vector<std::string> keys = Keys(info.driveInformationProperties);
    ASSERT_EQ(keys.size(), 14u);
    EXPECT_EQ(keys[10], "Native Max LBA");
    EXPECT_EQ(keys[11], "SSCEnabled");
    EXPECT_EQ(keys[12], "SataNegotiatedSpeed");
    EXPECT_EQ(keys[13], "PhyConfig");
}

TEST(ProgramInfo, CopyIsDeep)
{
    auto source = std::make_unique<ProgramInfo>();
    source->displayName = "Quorv(R) Corvane";
    source->version = "2.1.0";
    source->distributionKind = 2;
    source->statusText = StatusTextOf;
    source->unregisteredOptions.push_back("-force");
    source->driveInformationProperties.Add(
        std::make_unique<DeviceManagement::DeviceProperty>(Properties::PhyConfig));

    // Copy construction from the source, which is then destroyed before the copy is read.
    const ProgramInfo copy(*source);
    const DeviceManagement::DeviceProperty* sourceRecord =
        source->driveInformationProperties.Find(Properties::PhyConfig);
    const DeviceManagement::DeviceProperty* copyRecord =
        copy.driveInformationProperties.Find(Properties::PhyConfig);
    ASSERT_NE(copyRecord, nullptr);
    // Different addresses show that the property records are duplicated, not shared.
    EXPECT_NE(copyRecord, sourceRecord);

    // Freeing the source before reading the copy turns any shared storage into a dangling
    // reference.
    source.reset();
    EXPECT_EQ(copy.displayName, "Quorv(R) Corvane");
    EXPECT_EQ(copy.version, "2.1.0");
    EXPECT_EQ(copy.distributionKind, 2);
    ASSERT_TRUE(copy.statusText);
    EXPECT_EQ(copy.statusText(73), "text 73");
    EXPECT_EQ(copy.unregisteredOptions, TextList{"-force"});
    // 11 default rows plus PhyConfig gives 12.
    EXPECT_EQ(Keys(copy.driveInformationProperties).size(), 12u);
    EXPECT_EQ(copy.driveInformationProperties.GetAt(11)->GetKey(), "PhyConfig");
    EXPECT_EQ(Keys(copy.driveListProperties).size(), 5u);
}

}  // namespace
