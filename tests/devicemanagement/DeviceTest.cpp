/*
 * Tests the base device model through test doubles: a plain device's defaults, the command-set
 * factory keyed by path type, the store that holds one set per kind, how replacing a command path
 * drops the sets bound to the old path, how Connect probes a node, and how CopyFrom merges
 * properties and rebinds sets. A FakeSystem is created first in each test, and device nodes and
 * command output are registered on it. Later tests cover the table printers, the size computed by
 * Identify, and DeleteDevices.
 */
#include "devicemanagement/Device.h"

#include "devicemanagement/DeviceIdentification.h"
#include "devicemanagement/transport/CommandPath_NVME.h"
#include "devicemanagement/transport/CommandSet_ATA.h"
#include "devicemanagement/transport/CommandSet_NVME.h"
#include "devicemanagement/transport/CommandSet_SCSI.h"
#include "DeviceTestSupport.h"
#include "support/FakeSystem.h"
#include "support/SimulatedSataDrive.h"

#include <gtest/gtest.h>

using namespace DeviceManagement;
using DeviceModelTest::DeadNode;
using DeviceModelTest::PlainDevice;
using DeviceModelTest::ScriptedDrive;
using DeviceModelTest::TestAdapter;

namespace P = DeviceManagement::Properties;

namespace {

// Builds 64 zero fields joined by ~, like 0~0~0 for three; a device that reaches nothing reports
// this text as its received image.
std::string ZeroImageText()
{
    std::string text = "0";
    for (int i = 1; i < 64; ++i) text += "~0";
    return text;
}

TEST(DeviceBasics, APlainDeviceHoldsOnlyItsIndexAndAPathThatReachesNothing)
{
    TestSupport::FakeSystem host;
    PlainDevice device;

    // A plain device starts with exactly one property, Index, set to -1 as a signed 32-bit value.
    ASSERT_EQ(device.GetProperties().GetCount(), 1u);
    const DeviceProperty* index = device.GetProperties().Find(P::Index);
    ASSERT_NE(index, nullptr);
    EXPECT_EQ(index->GetValue(), "-1");
    EXPECT_EQ(index->GetType(), PropertyType::SInt32);
    EXPECT_EQ(device.GetKind(), Device::KindDevice);
    EXPECT_EQ(device.GetAdapter(), nullptr);
    EXPECT_EQ(device.GetCommandPathType(), "None");
    EXPECT_TRUE(device.GetCommandSets().empty());
    EXPECT_FALSE(device.IsOpen());
    EXPECT_FALSE(device.GetHandle().has_value());
    EXPECT_EQ(device.GetReceivedImageText(), ZeroImageText());
    EXPECT_EQ(device.GetTimeout(), 5);
    EXPECT_FALSE(device.TestConnection());
    ASSERT_NE(device.GetScanOptions(), nullptr);

    // The options are copied at construction, so changing settings afterwards leaves the device's
    // copy as it was.
    ScanOptions settings;
    settings.partitionScan = true;
    PlainDevice withSettings(settings);
    settings.partitionScan = false;
    EXPECT_TRUE(withSettings.GetScanOptions()->partitionScan) << "a copy, not the caller's";
}

TEST(DeviceBasics, CommandSetFactoryFollowsThePathType)
{
    TestSupport::FakeSystem host;
    PropertyList properties;
    struct Case {
        const char* type;
        // A kind of -1 marks a type name for which the factory must return null.
        int32_t kind;  // -1: no set
    };
    // Type names must match exactly: ata in lower case gives no set, and neither do SMART or None.
    for (const Case& c : {Case{"ATA", CommandSet::KindAta}, Case{"NVMe", CommandSet::KindNvme},
                          Case{"SCSI", CommandSet::KindScsi}, Case{"None", -1},
                          Case{"SMART", -1}, Case{"ata", -1}}) {
        CommandPath path("/dev/none");
        path.SetType(c.type);
        auto set = CreateCommandSet(&properties, &path);
        if (c.kind < 0) {
            EXPECT_EQ(set, nullptr) << c.type;
            continue;
        }
        ASSERT_NE(set, nullptr) << c.type;
        EXPECT_EQ(set->GetKind(), c.kind) << c.type;
        // The set keeps references to the exact path and property list it was given.
        EXPECT_EQ(&set->GetCommandPath(), &path);
        EXPECT_EQ(&set->GetProperties(), &properties);
    }
    CommandPath path("/dev/none");
    path.SetType("ATA");
    // A missing property list or a missing path makes the factory return null.
    EXPECT_EQ(CreateCommandSet(nullptr, &path), nullptr);
    EXPECT_EQ(CreateCommandSet(&properties, nullptr), nullptr);
}

TEST(DeviceBasics, OneCommandSetPerKind)
{
    TestSupport::FakeSystem host;
    PlainDevice device;
    CommandPath& path = *device.GetCommandPath();
    // A second ATA set replaces the first, and setting null changes nothing, so one set remains
    // and it is the second.
    device.SetCommandSet(std::make_unique<CommandSet_ATA>(device.GetProperties(), path));
    auto second = std::make_unique<CommandSet_ATA>(device.GetProperties(), path);
    CommandSet* secondSet = second.get();
    device.SetCommandSet(std::move(second));
    device.SetCommandSet(nullptr);

    EXPECT_TRUE(device.HasCommandSet(CommandSet::KindAta));
    EXPECT_EQ(device.GetCommandSet(CommandSet::KindAta), secondSet);
    EXPECT_EQ(device.GetCommandSet(CommandSet::KindScsi), nullptr);
    EXPECT_EQ(device.GetCommandSets().size(), 1u);
    // Removing a kind that is absent reports false.
    EXPECT_FALSE(device.RemoveCommandSet(CommandSet::KindScsi));
    EXPECT_FALSE(device.HasCommandSet(CommandSet::KindScsi));
    EXPECT_TRUE(device.RemoveCommandSet(CommandSet::KindAta));
    EXPECT_TRUE(device.GetCommandSets().empty());
}

TEST(DeviceBasics, ReplacingThePathDropsTheSetsBoundToTheOldOne)
{
    TestSupport::FakeSystem host;
    TestAdapter adapter;
    PlainDevice device;
    device.SetAdapter(&adapter);
    // This ATA set is bound to the device's own path, so it must go when that path is replaced.
    device.SetCommandSet(
        std::make_unique<CommandSet_ATA>(device.GetProperties(), *device.GetCommandPath()));
    // An NVMe set talks through its adapter's path, which stays.
    device.SetCommandSet(
        std::make_unique<CommandSet_NVME>(device.GetProperties(), *adapter.GetCommandPath()));

    // The new path takes the old one's place; only the sets bound to the old path are dropped.
    device.SetCommandPath(std::make_unique<CommandPath>("/dev/other"));

    EXPECT_FALSE(device.HasCommandSet(CommandSet::KindAta)) << "would point at a deleted path";
    EXPECT_TRUE(device.HasCommandSet(CommandSet::KindNvme));
    // A null path is allowed: the type reads None, the connection test fails and the image text is
    // all zeros again.
    device.SetCommandPath(nullptr);
    EXPECT_EQ(device.GetCommandPath(), nullptr);
    EXPECT_EQ(device.GetCommandPathType(), "None");
    EXPECT_FALSE(device.TestConnection());
    EXPECT_EQ(device.GetReceivedImageText(), ZeroImageText());
}

TEST(DeviceConnect, PrefersAtaPassThroughThenFallsBackToAPlainPath)
{
    TestSupport::FakeSystem host;
    TestSupport::SimulatedSataDrive sata;
    DeadNode dead;
    host.AddNode("/dev/sg0", &sata);
    host.AddNode("/dev/sg1", &dead);

    struct Case {
        const char* node;
        bool connected;
        const char* type;
        int32_t kind;
    };
    // sg0 answers as a SATA drive and gets an ATA path and set; sg1 is a node that answers nothing
    // and sg7 does not exist, and both leave the device with no path type and no sets.
    for (const Case& c : {Case{"/dev/sg0", true, "ATA", CommandSet::KindAta},
                          Case{"/dev/sg1", false, "None", -1},
                          Case{"/dev/sg7", false, "None", -1}}) {
        PlainDevice device;
        device.SetProperty(P::DevicePath, std::string(c.node));
        EXPECT_EQ(device.Connect(), c.connected) << c.node;
        EXPECT_EQ(device.GetCommandPathType(), c.type) << c.node;
        EXPECT_EQ(device.GetCommandSets().size(), c.kind < 0 ? 0u : 1u) << c.node;
        if (c.kind >= 0) {
            CommandSet* set = device.GetCommandSet(c.kind);
            ASSERT_NE(set, nullptr);
            // The winning set is bound to the path the device kept.
            EXPECT_EQ(&set->GetCommandPath(), device.GetCommandPath());
            EXPECT_TRUE(device.TestConnection());
        }
    }
    EXPECT_EQ(host.openDescriptors(), 0) << "every probe path that lost was closed";
}

TEST(DeviceCopy, PropertiesMergeSetsFollowTheCopyAndPartitionsAreReplaced)
{
    TestSupport::FakeSystem host;
    TestSupport::SimulatedSataDrive sata;
    host.AddNode("/dev/sg0", &sata);
    // The faked df output gives /dev/sdz1 the file system type ext4 that is checked at the end.
    host.SetPipelineOutput("df -T -B 1", "/dev/sdz1 ext4 10 1 9 10% /x\n");

    PlainDevice source;
    source.SetProperty(P::DevicePath, std::string("/dev/sg0"));
    source.SetProperty(P::ModelNumber, std::string("M"));
    ASSERT_TRUE(source.Connect());
    source.AddPartition(std::make_unique<Partition>("/dev/sdz1"));
    TestAdapter adapter;
    source.SetAdapter(&adapter);
    ScanOptions settings;
    settings.includeUsb = true;
    // The source gets its own cloned options, and the copy must clone them again rather than share
    // them.
    source.SetScanOptions(settings.Clone());

    PlainDevice target;
    // The target starts with Index plus these five keys, so the merge shows in the property count.
    for (const auto* key : {&P::Vendor, &P::OEM, &P::Product, &P::ConfigID, &P::ModelNumber}) {
        target.SetProperty(*key, std::string("old"));
    }
    target.AddPartition(std::make_unique<Partition>("/dev/sdy1"));
    target.AddPartition(std::make_unique<Partition>("/dev/sdy2"));

    // CopyFrom merges properties, shares the adapter pointer, clones the options and the path,
    // rebinds the command sets and replaces the partitions.
    target.CopyFrom(source);

    // Index, DevicePath and ModelNumber come over; five keys of the target's own, one of
    // them (ModelNumber) replaced.
    EXPECT_EQ(target.GetProperties().GetCount(), 7u);
    // Where both sides hold a key the source's value wins; keys that only the target has keep
    // their value.
    EXPECT_EQ(target.GetStringProperty(P::ModelNumber), "M");
    EXPECT_EQ(target.GetStringProperty(P::OEM), "old");
    EXPECT_EQ(target.GetAdapter(), &adapter);
    EXPECT_TRUE(target.GetScanOptions()->includeUsb);
    EXPECT_NE(target.GetScanOptions(), source.GetScanOptions());
    ASSERT_NE(target.GetCommandPath(), nullptr);
    EXPECT_NE(target.GetCommandPath(), source.GetCommandPath()) << "a clone with its own handle";
    EXPECT_EQ(target.GetCommandPathType(), "ATA");
    CommandSet* set = target.GetCommandSet(CommandSet::KindAta);
    ASSERT_NE(set, nullptr);
    // The copied set talks through the target's clone of the path and reads the target's
    // properties, not the source's.
    EXPECT_EQ(&set->GetCommandPath(), target.GetCommandPath());
    EXPECT_EQ(&set->GetProperties(), &target.GetProperties());
    // The target's two partitions are gone; only the source's one is left.
    ASSERT_EQ(target.GetPartitionCount(), 1u);
    EXPECT_EQ(target.GetPartitions()[0]->GetName(), "/dev/sdz1");
    EXPECT_EQ(target.GetPartitions()[0]->GetFileSystemType(), "ext4");
    EXPECT_EQ(target.GetKind(), Device::KindDevice);
}

TEST(DeviceCopy, AnNvmeSetIsReboundToTheAdaptersControllerPath)
{
    TestSupport::FakeSystem host;
    TestAdapter adapter;
    // The adapter's NVMe path is the controller path that the set must keep after the copy.
    adapter.SetCommandPath(std::make_unique<CommandPath_NVME>("/dev/nvme0"));
    PlainDevice source;
    source.SetAdapter(&adapter);
    source.SetCommandSet(
        std::make_unique<CommandSet_NVME>(source.GetProperties(), *adapter.GetCommandPath()));

    PlainDevice target;
    target.CopyFrom(source);

    CommandSet* set = target.GetCommandSet(CommandSet::KindNvme);
    ASSERT_NE(set, nullptr);
    // The NVMe set is not moved to a cloned path: it still points at the adapter's path, while its
    // properties are the target's.
    EXPECT_EQ(&set->GetCommandPath(), adapter.GetCommandPath());
    EXPECT_EQ(&set->GetProperties(), &target.GetProperties());
}

TEST(DeviceTables, TheFourFormsGoThroughTheDevicesOwnTable)
{
    TestSupport::FakeSystem host;
    PlainDevice device;
    device.SetProperty(P::DevicePath, std::string("/dev/sg4"));
    // The default separator is a comma; the second argument replaces it.
    EXPECT_EQ(PrintDeviceTable(device), "plain,/dev/sg4");
    EXPECT_EQ(PrintDeviceTable(device, "|"), "plain|/dev/sg4");
    // The rendered form is only checked for containing the path.
    EXPECT_NE(RenderDeviceTable(device).find("/dev/sg4"), std::string::npos);
}

TEST(DeviceIdentify, PhysicalSizeIsMaximumLbaTimesSectorSizeWrappedIn64Bits)
{
    TestSupport::FakeSystem host;
    PlainDevice device;  // no command set: only the system strategy runs
    EXPECT_TRUE(device.Identify().result);
    EXPECT_EQ(device.GetStringProperty(P::SectorSize), "512");
    // With MaximumLBA missing it reads -1, and -1 times 512 wrapped to 64 bits is 2^64 - 512 =
    // 18446744073709551104.
    EXPECT_EQ(device.GetStringProperty(P::PhysicalSize), "18446744073709551104")
        << "MaximumLBA missing reads -1";
    EXPECT_EQ(device.GetProperties().Find(P::PhysicalSize)->GetType(), PropertyType::UInt64);

    // 1000 sectors of 512 bytes give 512000.
    device.SetProperty(P::MaximumLBA, int64_t{1000});
    device.Identify();
    EXPECT_EQ(device.GetUInt64Property(P::PhysicalSize), 512000u);
}

TEST(DeviceDeletion, DeleteDevicesSkipsNullsAndEmptiesTheList)
{
    TestSupport::FakeSystem host;
    int destroyed = 0;
    // The null in the middle is skipped; both drives are given the same counter, which reaches 2
    // once both are deleted.
    std::vector<Device*> devices{new ScriptedDrive("a", "1", "/dev/sg0", true, &destroyed), nullptr,
                                 new ScriptedDrive("b", "2", "/dev/sg1", true, &destroyed)};
    DeleteDevices(devices);
    EXPECT_EQ(destroyed, 2);
    EXPECT_TRUE(devices.empty());
}

}  // namespace
