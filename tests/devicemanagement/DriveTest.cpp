/*
 * Exercises Drive on a simulated host: copying and cloning, the connection test over ATA,
 * device-fault reporting, partition checks through sysfs layouts for SCSI-generic and NVMe
 * namespace drives, and the drive's table, property-tree and CIM forms. Each test sets up a
 * FakeSystem before using a drive, so the nodes, sysfs files and pipeline outputs it registers
 * answer the drive's probes. The simulated devices record the commands they receive, which tests
 * count and inspect. Drives connect through their DevicePath property, and the NVMe test attaches
 * an adapter whose controller path the drive's NVMe command set uses.
 */
#include "devicemanagement/Drive.h"

#include "catalogue/ProductNames.h"
#include "common/OutputElement.h"
#include "devicemanagement/transport/CommandPath_NVME.h"
#include "devicemanagement/transport/CommandSet_ATA.h"
#include "devicemanagement/transport/CommandSet_NVME.h"
#include "DeviceTestSupport.h"
#include "support/FakeSystem.h"
#include "support/SimulatedNvmeController.h"
#include "support/SimulatedSataDrive.h"
#include "support/SimulatedScsiDisk.h"

#include <boost/property_tree/ptree.hpp>
#include <gtest/gtest.h>

using namespace DeviceManagement;
using DeviceModelTest::PlainDevice;
using DeviceModelTest::TestAdapter;

namespace P = DeviceManagement::Properties;

namespace {

// Child keys of a ptree node in insertion order, duplicates kept, so a test can check the order
// keys were written in.
std::vector<std::string> Keys(const boost::property_tree::ptree& node)
{
    std::vector<std::string> keys;
    for (const auto& [key, child] : node) keys.push_back(key);
    return keys;
}

TEST(DriveBasics, ConstructionAndCopies)
{
    TestSupport::FakeSystem host;
    ScanOptions settings;
    settings.partitionScan = true;
    // The options passed here go with the drive and its clones, as GetScanOptions on the copy
    // shows below.
    Drive drive(settings);
    EXPECT_EQ(drive.GetKind(), Device::KindDrive);
    EXPECT_EQ(drive.GetClassName(), "Drive");
    EXPECT_EQ(drive.GetAddress(), nullptr);
    EXPECT_TRUE(drive.GetMemberDevices().empty());
    // A new drive has index -1 until one is set.
    EXPECT_EQ(drive.GetIntProperty(P::Index), -1);
    EXPECT_EQ(drive.GetDrive(), &drive);

    DriveAddress address;
    address.third = 7;
    address.text = "bay";
    drive.SetAddress(&address);
    // Changing the local record after SetAddress must not reach the drive, which keeps its own
    // copy.
    address.third = 8;
    ASSERT_NE(drive.GetAddress(), nullptr);
    EXPECT_EQ(drive.GetAddress()->third, 7) << "a copy of the record";
    PlainDevice memberOne, memberTwo;
    drive.GetMemberDevices() = {&memberOne, &memberTwo};
    drive.SetClassName("Drive_LSI");
    drive.SetProperty(P::SerialNumber, std::string("S9"));

    // Clone shares the member pointers as they are but gives the copy its own address record.
    auto clone = drive.Clone();
    auto* copy = dynamic_cast<Drive*>(clone.get());
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(copy->GetMemberDevices(), drive.GetMemberDevices()) << "members are shared";
    ASSERT_NE(copy->GetAddress(), nullptr);
    EXPECT_NE(copy->GetAddress(), drive.GetAddress());
    EXPECT_EQ(copy->GetAddress()->text, "bay");
    EXPECT_EQ(copy->GetClassName(), "Drive_LSI");
    EXPECT_EQ(copy->GetStringProperty(P::SerialNumber), "S9");
    EXPECT_TRUE(copy->GetScanOptions()->partitionScan);

    // A source without an address leaves ours alone.
    Drive plain;
    // CopyFrom replaces the member list with the source's empty one, yet keeps the target's
    // address when the source has none.
    copy->CopyFrom(plain);
    ASSERT_NE(copy->GetAddress(), nullptr);
    EXPECT_TRUE(copy->GetMemberDevices().empty());
    drive.SetAddress(nullptr);
    EXPECT_EQ(drive.GetAddress(), nullptr);
}

TEST(DriveConnection, RaidMemberAnswersThroughIdentifyDevice)
{
    TestSupport::FakeSystem host;
    TestSupport::SimulatedSataDrive sata;
    host.AddNode("/dev/sg0", &sata);

    // A RAID member, for which TestConnection sends exactly one IDENTIFY DEVICE (ATA opcode 0xEC).
    Drive member;
    member.SetProperty(P::DevicePath, std::string("/dev/sg0"));
    member.SetProperty(P::RAIDMember, true);
    member.SetProperty(P::SectorSize, int32_t{4096});
    ASSERT_TRUE(member.Connect());
    // Connect may send commands of its own; clearing the record leaves only what TestConnection
    // sends.
    sata.ataCommands.clear();

    EXPECT_TRUE(member.TestConnection());
    ASSERT_EQ(sata.ataCommands.size(), 1u);
    EXPECT_EQ(sata.ataCommands[0].command, 0xEC);

    // An abort reported on IDENTIFY DEVICE makes the connection test fail.
    TestSupport::Fault abort;
    abort.matches = TestSupport::OnAtaCommand(0xEC);
    abort.ataError = 0x04;
    sata.AddFault(abort);
    EXPECT_FALSE(member.TestConnection());

    // Without an ATA set nothing is sent at all, and the partition check stops there.
    member.RemoveCommandSet(CommandSet::KindAta);
    // Counts every command sent so far, so the next calls can be shown to send none.
    const std::size_t sent = sata.commands.size();
    EXPECT_FALSE(member.TestConnection());
    EXPECT_EQ(member.CheckPartitions(), DM_OPEN_FAILED);
    EXPECT_EQ(sata.commands.size(), sent);
    // The partition check starts no pipeline either.
    EXPECT_TRUE(host.commandLines.empty());
}

TEST(DriveServices, DeviceFaultComesFromTheLastAtaCommand)
{
    TestSupport::FakeSystem host;
    TestSupport::SimulatedSataDrive sata;
    host.AddNode("/dev/sg0", &sata);
    Drive drive;
    drive.SetProperty(P::DevicePath, std::string("/dev/sg0"));
    ASSERT_TRUE(drive.Connect());
    // The ATA set is taken from the drive, so commands sent on it update the drive's fault state.
    auto* ata = static_cast<CommandSet_ATA*>(drive.GetCommandSet(CommandSet::KindAta));
    ASSERT_NE(ata, nullptr);
    uint8_t buffer[512] = {};

    // Before any failing command the drive reports no fault.
    EXPECT_FALSE(drive.GetDeviceFault());
    TestSupport::Fault fault;
    fault.matches = TestSupport::OnAtaCommand(0xEC);
    fault.deviceFault = true;
    fault.ataError = 0x04;
    sata.AddFault(fault);
    ata->IdentifyDevice(buffer);
    // The fault state follows the most recent ATA command: set after the faulted IDENTIFY, clear
    // again after the next one.
    EXPECT_TRUE(drive.GetDeviceFault());
    ata->IdentifyDevice(buffer);
    EXPECT_FALSE(drive.GetDeviceFault());
}

// The partition check through the real path and probe: a SATA drive on /dev/sgN whose
// kernel view the test lays out.
class DrivePartitions : public ::testing::Test {
protected:
    // EXPECT rather than ASSERT, since gtest's ASSERT can only be used in a function returning
    // void and this helper returns the drive.
    Drive& Connect(const std::string& node)
    {
        host.AddNode(node, &sata);
        drive.SetProperty(P::DevicePath, node);
        EXPECT_TRUE(drive.Connect());
        return drive;
    }
    // Lays out one disk behind a scsi_generic node: the block link, holders, size and dev files, a
    // /dev block node and one "partition" file per named partition. Each call takes the next minor
    // in steps of 16, so the first disk is 8:16 and the second 8:32.
    void Disk(const std::string& sg, const std::string& disk, const std::vector<std::string>& parts)
    {
        host.AddDirectory("/sys/class/scsi_generic/" + sg + "/device/block/" + disk);
        host.AddDirectory("/sys/class/block/" + disk + "/holders");
        host.AddFile("/sys/class/block/" + disk + "/size", "1\n");
        host.AddFile("/sys/class/block/" + disk + "/dev", "8:" + std::to_string(16 * ++disks) + "\n");
        host.AddBlockNode("/dev/" + disk, 8, static_cast<unsigned>(16 * disks));
        for (const auto& part : parts) host.AddFile("/sys/class/block/" + disk + "/" + part + "/partition", "1\n");
    }
    TestSupport::FakeSystem host;
    TestSupport::SimulatedSataDrive sata;
    Drive drive;
    int disks = 0;
};

TEST_F(DrivePartitions, PrefixNamesDoNotHideAPartition)
{
    // sda is a prefix of sdaa; the probe for sg10 must reach sdaa and its sdaa1 by the exact disk
    // name.
    Disk("sg1", "sda", {});
    Disk("sg10", "sdaa", {"sdaa1"});
    Connect("/dev/sg10");
    EXPECT_EQ(drive.CheckPartitions(), DM_PARTITIONS_PRESENT);
}

TEST_F(DrivePartitions, CleanDiskHasNone)
{
    Disk("sg1", "sda", {});
    Disk("sg10", "sdaa", {"sdaa1"});
    // sg1's own disk sda has no partition, and sdaa's partition must not be counted for it.
    Connect("/dev/sg1");
    EXPECT_EQ(drive.CheckPartitions(), DM_NO_PARTITION);
}

TEST_F(DrivePartitions, AProbeThatCannotTellCountsAsPartitioned)
{
    // With no sysfs entries the probe cannot decide, and the drive then reports partitions
    // present.
    Connect("/dev/sg3");  // no sysfs at all
    EXPECT_EQ(drive.CheckPartitions(), DM_PARTITIONS_PRESENT);
}

// A namespace drive as the NVMe adapter leaves it: its own path on the namespace node, its
// NVMe commands through the controller's node, where a format or sanitize can reach every
// namespace of the controller.
TEST(DriveNvmePartitions, EveryNamespaceOfTheControllerCounts)
{
    TestSupport::FakeSystem host;
    TestSupport::SimulatedScsiDisk namespaceNode;  // the namespace node answers SCSI
    TestSupport::SimulatedNvmeController controller;
    // The namespace node is the drive's own path; the controller node takes the NVMe commands.
    host.AddBlockNode("/dev/nvme0n1", 259, 1, &namespaceNode);
    host.AddNode("/dev/nvme0", &controller);
    // disk.substr(6) skips "nvme0n", giving minors 259:1 and 259:2; only nvme0n2 needs a block
    // node here, since nvme0n1's is registered above with its SCSI answerer.
    for (const std::string disk : {"nvme0n1", "nvme0n2"}) {
        host.AddDirectory("/sys/class/block/" + disk + "/holders");
        host.AddFile("/sys/class/block/" + disk + "/size", "1\n");
        host.AddFile("/sys/class/block/" + disk + "/dev", "259:" + disk.substr(6) + "\n");
        if (disk != "nvme0n1") host.AddBlockNode("/dev/" + disk, 259, 2);
        host.AddDirectory("/sys/class/nvme/nvme0/" + disk);
    }

    TestAdapter adapter("nvme");
    adapter.SetCommandPath(std::make_unique<CommandPath_NVME>("/dev/nvme0"));
    Drive drive;
    drive.SetProperty(P::DevicePath, std::string("/dev/nvme0n1"));
    ASSERT_TRUE(drive.Connect());
    drive.SetAdapter(&adapter);
    // The NVMe set added after Connect sends over the adapter's controller path, which is what
    // lets CheckPartitions look at every namespace of the controller.
    drive.SetCommandSet(
        std::make_unique<CommandSet_NVME>(drive.GetProperties(), *adapter.GetCommandPath()));

    EXPECT_EQ(drive.CheckPartitions(), DM_NO_PARTITION) << "no namespace is in use";
    host.AddFile("/sys/class/block/nvme0n2/nvme0n2p1/partition", "1\n");
    EXPECT_EQ(drive.CheckPartitions(), DM_PARTITIONS_PRESENT)
        << "the other namespace of the controller carries a partition";

    drive.RemoveCommandSet(CommandSet::KindNvme);
    EXPECT_EQ(drive.CheckPartitions(), DM_NO_PARTITION) << "without NVMe commands only its own disk";
}

TEST(DriveTable, PartitionScanOffGivesTheDriveListRow)
{
    TestSupport::FakeSystem host;
    Drive drive;
    drive.SetProperty(P::ModelNumber, std::string("QUORV X"));
    drive.SetProperty(P::SerialNumber, std::string("S1"));
    drive.SetProperty(P::Firmware, std::string("F1"));
    drive.SetProperty(P::DevicePath, std::string("/dev/sg2"));
    // Without an index the row shows 18446744073709551615, which is -1 printed as an unsigned
    // 64-bit number; the header row comes first by default.
    EXPECT_EQ(PrintDeviceTable(drive),
              "'Index','Model','Serial','Firmware','Device Path'\n"
              "18446744073709551615,QUORV X,S1,F1,/dev/sg2");
    drive.SetProperty(P::Index, int32_t{3});
    // The third argument false leaves the header row out.
    EXPECT_EQ(PrintDeviceTable(drive, ",", false), "3,QUORV X,S1,F1,/dev/sg2");
}

TEST(DriveTable, DriveTextsCannotBreakTheRowOrColourIt)
{
    Drive drive;
    drive.SetProperty(P::Index, int32_t{0});
    drive.SetProperty(P::ModelNumber, std::string("QUORV <c:RED>X</c>"));
    drive.SetProperty(P::SerialNumber, std::string("S,1\n2"));
    drive.SetProperty(P::Firmware, std::string("F\"1"));
    drive.SetProperty(P::DevicePath, std::string("/dev/sg2"));
    // The expected row shows the escaping: a backslash goes before the colon in the colour tag,
    // the newline becomes '?', a field with a comma is quoted, and an embedded quote is doubled.
    EXPECT_EQ(PrintDeviceTable(drive, ",", false), "0,QUORV <c\\:RED>X</c>,\"S,1?2\",\"F\"\"1\",/dev/sg2");
}

TEST(DriveTable, PartitionScanOnAddsSectionsAndOneRowPerPartition)
{
    TestSupport::FakeSystem host;
    // df -T lines read filesystem, type, blocks, used, available, use% and mount point; both give
    // 1073741824 bytes used and available (2097152 × 512 is the same figure), which the row shows
    // as 1.00 GB free of 2.00 GB.
    host.SetPipelineOutput("df -T -B 1", "/dev/sda1 ext4 0 1073741824 1073741824 50% /\n");
    host.SetPipelineOutput("df -T -B 512", "/dev/sda1 ext4 0 2097152 2097152 50% /\n");
    ScanOptions settings;
    settings.partitionScan = true;
    Drive drive(settings);
    drive.SetProperty(P::Index, int32_t{0});
    drive.SetProperty(P::ModelNumber, std::string("M"));
    drive.SetProperty(P::DevicePath, std::string("/dev/sg0"));

    // With partition scan on and no partitions the table has four rows: the device-path block, a
    // header block, the values row and a closing "Index" header.
    auto table = drive.ToTable();
    auto rows = table->GetRows(true);
    ASSERT_EQ(rows.size(), 4u);
    EXPECT_TRUE(rows[0]->EndsBlock());
    EXPECT_FALSE(rows[0]->IsHeader());
    EXPECT_EQ(rows[0]->ToCsv(), ",/dev/sg0");
    EXPECT_TRUE(rows[1]->EndsBlock());
    EXPECT_EQ(rows[1]->ToCsv(), ",Model,Serial,Firmware");
    EXPECT_EQ(rows[2]->ToCsv(), "0,M,,");
    EXPECT_TRUE(rows[3]->IsHeader());
    EXPECT_EQ(rows[3]->ToCsv(), "'Index'");

    auto partition = std::make_unique<Partition>("/dev/sda1");
    partition->SetOSPartition(true);
    // An OS partition adds an empty row, a partition header block and one row per partition, where
    // '*' after the path marks the OS partition.
    drive.AddPartition(std::move(partition));
    table = drive.ToTable();
    rows = table->GetRows(true);
    ASSERT_EQ(rows.size(), 7u);
    EXPECT_EQ(rows[3]->GetCellCount(), 1);
    EXPECT_EQ(rows[3]->ToCsv(), "") << "one empty cell";
    EXPECT_TRUE(rows[4]->EndsBlock());
    EXPECT_EQ(rows[4]->ToCsv(), ",Partition,Free / Total,Type");
    // ToCsv takes the separator, here '|'; the leading empty cell is the index column.
    EXPECT_EQ(rows[5]->ToCsv("|"), "|/dev/sda1*|1.00 GB / 2.00 GB|ext4");
    EXPECT_EQ(rows[6]->ToCsv(), "'Index'");
}

TEST(DriveTree, EveryKeyInOrderWithAnAdapter)
{
    TestSupport::FakeSystem host;
    TestAdapter adapter("nvme");
    adapter.SetProperty(P::DevicePath, std::string("/dev/nvme0"));
    adapter.SetProperty(P::PortNumber, int32_t{2});
    Drive drive;
    drive.SetAdapter(&adapter);
    drive.SetProperty(P::ModelNumber, std::string("M"));
    drive.SetProperty(P::DriverMajorVersion, int32_t{4});
    // Driver versions are printed unsigned, so minor -2 shows as 18446744073709551614.
    drive.SetProperty(P::DriverMinorVersion, int32_t{-2});
    drive.SetProperty(P::ControllerIDEMode, true);
    drive.SetProperty(P::Product, std::string(ProductFamilyL2));
    drive.SetProperty(P::TrimSupported, true);
    drive.SetProperty(P::PhysicalSize, uint64_t{512000});
    drive.SetProperty(P::Lun, int32_t{0});

    boost::property_tree::ptree root;
    drive.ToPtree(root);
    const auto& node = root.get_child("drive");
    // With an adapter attached every key appears, in exactly this order, including those whose
    // property was never set.
    EXPECT_EQ(Keys(node),
              (std::vector<std::string>{
                  "model", "serial", "firmware", "series", "oem", "generation", "command_path",
                  "device_path", "pnp_string", "driver_manufacturer", "driver_description",
                  "driver_version", "adapter_name", "adapter_path", "adapter_port", "quorv",
                  "quorv_array", "csmi", "raid_member", "trim_supported", "smart_enabled",
                  "ahci_mode", "storage_space_member", "life_supported", "tcg_supported", "index",
                  "raid_member_count", "physical_size", "maximum_lba", "port_number", "lun",
                  "target_id", "path_id"}));
    EXPECT_EQ(node.get<std::string>("model"), "M");
    // Without a command path the tree says "None".
    EXPECT_EQ(node.get<std::string>("command_path"), "None");
    EXPECT_EQ(node.get<std::string>("driver_version"), "4.18446744073709551614");
    EXPECT_EQ(node.get<std::string>("adapter_name"), "TEST-nvme");
    EXPECT_EQ(node.get<std::string>("adapter_path"), "/dev/nvme0");
    EXPECT_EQ(node.get<std::string>("adapter_port"), "2");
    EXPECT_EQ(node.get<std::string>("trim_supported"), "yes");
    // ahci_mode is "no" because ControllerIDEMode is true; with nothing set it reads "yes", as the
    // next test shows.
    EXPECT_EQ(node.get<std::string>("ahci_mode"), "no");
    // life_supported is "no" for ProductFamilyL2, while ProductFamilyA or no product at all give
    // "yes".
    EXPECT_EQ(node.get<std::string>("life_supported"), "no");
    EXPECT_EQ(node.get<std::string>("index"), "-1");
    EXPECT_EQ(node.get<std::string>("physical_size"), "512000");
    EXPECT_EQ(node.get<std::string>("maximum_lba"), "-1");
    EXPECT_EQ(node.get<std::string>("lun"), "0");
    EXPECT_EQ(node.get<std::string>("raid_member_count"), "0");
}

TEST(DriveTree, AbsentPropertiesAndNoAdapter)
{
    TestSupport::FakeSystem host;
    Drive drive;
    boost::property_tree::ptree root;
    drive.ToPtree(root);
    // Writing again into the same root adds a second "drive" child; the first keeps the values it
    // was written with.
    drive.SetProperty(P::DriverMajorVersion, int32_t{0});
    drive.SetProperty(P::Product, std::string(ProductFamilyA));
    drive.ToPtree(root);
    ASSERT_EQ(root.count("drive"), 2u) << "two drives, two children, in call order";

    const auto& first = root.begin()->second;
    // Both version parts unset show as 18446744073709551615; with only the major set to 0, the
    // second child has no driver_version key at all.
    EXPECT_EQ(first.get<std::string>("driver_version"),
              "18446744073709551615.18446744073709551615");
    // Without an adapter the three adapter keys are left out, not written empty.
    EXPECT_EQ(first.count("adapter_name"), 0u);
    EXPECT_EQ(first.count("adapter_path"), 0u);
    EXPECT_EQ(first.count("adapter_port"), 0u);
    EXPECT_EQ(first.get<std::string>("ahci_mode"), "yes");
    for (const char* key : {"quorv", "quorv_array", "csmi", "raid_member", "trim_supported",
                            "smart_enabled", "storage_space_member", "tcg_supported"}) {
        EXPECT_EQ(first.get<std::string>(key), "no") << key;
    }
    EXPECT_EQ(first.get<std::string>("life_supported"), "yes");

    const auto& second = std::next(root.begin())->second;
    EXPECT_EQ(second.count("driver_version"), 0u);
    EXPECT_EQ(second.get<std::string>("life_supported"), "yes");
}

TEST(DriveCim, FourStringPropertiesWithOrWithoutADrive)
{
    TestSupport::FakeSystem host;
    Drive drive;
    drive.SetProperty(P::SerialNumber, std::string("S1"));
    drive.SetProperty(P::ModelNumber, std::string("M1"));
    drive.SetProperty(P::Firmware, std::string("F1"));

    // ToCimObject also takes null and then gives the same four properties with empty values.
    for (const Drive* subject : {static_cast<const Drive*>(&drive), static_cast<const Drive*>(nullptr)}) {
        auto object = Drive::ToCimObject(subject);
        EXPECT_EQ(object->GetAttribute("name"), "drive");
        EXPECT_EQ(object->GetAttribute("cimClass"), "QuorvSSD");
        ASSERT_EQ(object->Properties.size(), 4u);
        const char* names[] = {"SerialNumber", "DeviceID", "ModelNumber", "Firmware"};
        const char* values[] = {"S1", "S1", "M1", "F1"};
        for (int i = 0; i < 4; ++i) {
            const auto& property = *object->Properties[i];
            EXPECT_EQ(property.GetAttribute("name"), names[i]);
            EXPECT_EQ(property.GetAttribute("type"), "string");
            EXPECT_EQ(property.value, subject ? values[i] : "");
        }
        // DeviceID repeats the serial and is marked as the key, while SerialNumber's key attribute
        // stays empty.
        EXPECT_EQ(object->Properties[1]->GetAttribute("key"), "True");
        EXPECT_EQ(object->Properties[1]->GetAttribute("displayName"), "Device ID");
        EXPECT_EQ(object->Properties[0]->GetAttribute("key"), "");
    }
}

}  // namespace
