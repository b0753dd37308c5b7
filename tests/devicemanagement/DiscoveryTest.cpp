// Drive discovery on a simulated Linux host: the generic adapter's SCSI generic and NVMe
// namespace scan (listings of the simulated /dev and /sys) and the NVMe adapters.

#include "devicemanagement/Adapter_Generic_Linux.h"
#include "devicemanagement/Adapter_NVMe_Linux.h"
#include "devicemanagement/Drive.h"
#include "devicemanagement/NodeListing.h"
#include "devicemanagement/Partition.h"
#include "devicemanagement/PropertyDescriptors.h"

#include "devicemanagement/DiscoveryHost.h"
#include "devicemanagement/LogRecorder.h"
#include "support/SimulatedSataDrive.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace DeviceManagement {
namespace {

namespace P = Properties;
using DiscoveryTest::DiscoveryHost;
using DiscoveryTest::LogRecorder;
using DiscoveryTest::NvmeControllerNode;
using DiscoveryTest::NvmeNamespaceNode;
using DiscoveryTest::TranslatingNamespaceNode;
using TestSupport::SimulatedSataDrive;

std::vector<std::string> PathsOf(const OwnedDevices& devices)
{
    std::vector<std::string> paths;
    for (const auto& device : devices) paths.push_back(device->GetStringProperty(P::DevicePath));
    return paths;
}

const Device* FindPath(const OwnedDevices& devices, const std::string& path)
{
    for (const auto& device : devices)
        if (device->GetStringProperty(P::DevicePath) == path) return device.get();
    return nullptr;
}

class GenericDiscovery : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(host.Ready()); }

    SimulatedSataDrive& AddSata(const std::string& name, const std::string& type = "0\n",
                                bool usb = false, const std::string& model = "QUORV SATA  \n",
                                const std::string& revision = "R001\n")
    {
        drives.push_back(std::make_unique<SimulatedSataDrive>());
        host.AddScsiGeneric(name, type, model, revision, drives.back().get(), usb);
        return *drives.back();
    }

    DiscoveryHost host;
    std::vector<std::unique_ptr<SimulatedSataDrive>> drives;
    ScanOptions options;
};

// Twelve nodes, so that sg1's whole-word USB check must not see sg10's and sg11's lines,
// and the text order puts sg10 before sg2. An optical drive, a USB disk and a type text
// with a second line feed are left out.
TEST_F(GenericDiscovery, FindsEveryDiskNodeInTextOrderAndLeavesOutTheRest)
{
    for (int n = 0; n < 12; ++n) {
        const std::string name = "sg" + std::to_string(n);
        if (n == 3)
            AddSata(name, "0\n", true);
        else if (n == 5)
            AddSata(name, "5\n");
        else if (n == 7)
            AddSata(name, "0\n\n");
        else
            AddSata(name);
    }
    LogRecorder log;
    Adapter_Generic_Linux adapter;
    adapter.ScanForDrives(options, nullptr);

    const OwnedDevices& found = adapter.GetPrimaryDevices();
    EXPECT_EQ(PathsOf(found),
              (std::vector<std::string>{"/dev/sg0", "/dev/sg1", "/dev/sg10", "/dev/sg11", "/dev/sg2",
                                        "/dev/sg4", "/dev/sg6", "/dev/sg8", "/dev/sg9"}));
    for (const auto& drive : found) {
        EXPECT_EQ(drive->GetKind(), Device::KindDrive);
        EXPECT_EQ(drive->GetAdapter(), &adapter);
        EXPECT_EQ(drive->GetCommandPathType(), "ATA");
        EXPECT_NE(drive->GetCommandSet(CommandSet::KindAta), nullptr);
        EXPECT_EQ(drive->GetStringProperty(P::ModelNumber), "QUORV SATA");
        EXPECT_EQ(drive->GetStringProperty(P::Firmware), "R001");
        EXPECT_EQ(drive->GetIntProperty(P::Index), -1);
    }
    EXPECT_TRUE(log.Has("GENERIC", "Device is not a disk drive: 5\n"));
    EXPECT_TRUE(log.Has("GENERIC", "Device is not a disk drive: 0\n\n"));
    EXPECT_TRUE(log.Has("GENERIC", "Not adding. Device is a USB drive and USB scanning is not enabled"));

    // With USB scanning on, the USB disk is a drive like the others.
    options.includeUsb = true;
    adapter.ScanForDrives(options, nullptr);
    EXPECT_NE(FindPath(adapter.GetPrimaryDevices(), "/dev/sg3"), nullptr);
    EXPECT_EQ(adapter.GetPrimaryDevices().size(), 10u);
}

TEST_F(GenericDiscovery, ModelAndRevisionLoseOneLineFeedAndTheirBlanksOnly)
{
    AddSata("sg0", "0\n", false, "QUORV A  \n", " R1 \n");
    AddSata("sg1", "0\n", false, std::string("QUORV B\0\0", 9) + "\n\n", "R2");
    Adapter_Generic_Linux adapter;
    adapter.ScanForDrives(options, nullptr);

    const Device* first = FindPath(adapter.GetPrimaryDevices(), "/dev/sg0");
    const Device* second = FindPath(adapter.GetPrimaryDevices(), "/dev/sg1");
    ASSERT_NE(first, nullptr);
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(first->GetStringProperty(P::ModelNumber), "QUORV A");
    EXPECT_EQ(first->GetStringProperty(P::Firmware), "R1");
    EXPECT_EQ(second->GetStringProperty(P::ModelNumber), "QUORV B\n");
    EXPECT_EQ(second->GetStringProperty(P::Firmware), "R2");
}

// A node the listing shows but that does not exist is left out; a node that exists but
// answers neither ATA nor SCSI stays, with the plain path on which every command fails.
TEST_F(GenericDiscovery, AMissingNodeIsLeftOutAndASilentOneKeptWithoutCommandSet)
{
    host.AddScsiGeneric("sg0", "0\n", "GONE", "1", nullptr);
    host.AddScsiGeneric("sg1", "0\n", "SILENT", "1", nullptr);
    host.AddFile("/dev/sg1", "");
    LogRecorder log;
    Adapter_Generic_Linux adapter;
    adapter.ScanForDrives(options, nullptr);

    ASSERT_EQ(PathsOf(adapter.GetPrimaryDevices()), (std::vector<std::string>{"/dev/sg1"}));
    const Device& silent = *adapter.GetPrimaryDevices().front();
    EXPECT_EQ(silent.GetCommandPathType(), "None");
    EXPECT_TRUE(silent.GetCommandSets().empty());
    EXPECT_TRUE(log.Has("GENERIC", "Failed to find /dev/sg0"));
}

// The scan reads /dev and /sys itself: no shell, no child process. A /dev that cannot
// be listed finds nothing, a /sys/class/scsi_generic that cannot be listed fails every
// USB check, and neither is reported as anything but what is left out.
TEST_F(GenericDiscovery, ListingsAreReadWithoutAChildProcessAndAnUnreadableOneFindsNothing)
{
    AddSata("sg0");
    NvmeControllerNode controller;
    TranslatingNamespaceNode translatingNamespace(1);
    host.AddNvmeController("nvme0", &controller);
    host.AddNvmeNamespace("nvme0", "nvme0n1", 1, &translatingNamespace);
    {
        Adapter_Generic_Linux adapter;
        adapter.ScanForDrives(options, nullptr);
        std::vector<std::unique_ptr<Adapter>> adapters;
        ScanNvmeAdapters(adapters);
        EXPECT_EQ(PathsOf(adapter.GetPrimaryDevices()),
                  (std::vector<std::string>{"/dev/nvme0n1", "/dev/sg0"}));
        EXPECT_EQ(adapters.size(), 1u);
    }

    host.MakeUnreadable("/sys/class/scsi_generic");
    {
        LogRecorder log;
        Adapter_Generic_Linux adapter;
        adapter.ScanForDrives(options, nullptr);
        EXPECT_EQ(PathsOf(adapter.GetPrimaryDevices()), (std::vector<std::string>{"/dev/nvme0n1"}));
        EXPECT_TRUE(log.Has("GENERIC", "Failed to check for USB status"));
    }

    host.MakeUnreadable("/dev");
    {
        LogRecorder log;
        Adapter_Generic_Linux adapter;
        adapter.ScanForDrives(options, nullptr);
        std::vector<std::unique_ptr<Adapter>> adapters;
        ScanNvmeAdapters(adapters);
        EXPECT_TRUE(adapter.GetPrimaryDevices().empty());
        EXPECT_TRUE(adapters.empty());
        EXPECT_FALSE(log.Has("GENERIC", "Checking device: sg0"));
    }
    EXPECT_TRUE(host.commandLines.empty());
}

// Whatever else sits in /dev: a link named like a node adds the node it points at (ls -l
// shows its target), a directory's heading and entries are looked at too, and only whole
// names count in the USB check (sg1's entry, not sg10's or sg1_old's).
TEST_F(GenericDiscovery, OddDevEntriesGiveTheNodesTheListingNames)
{
    AddSata("sg1");
    AddSata("sg10");
    AddSata("sg2");
    host.AddLink("/dev/sg_boot", "sg2");
    host.AddDirectory("/dev/sgx");
    host.AddFile("/dev/sgx/sg10", "");
    host.AddLink("/sys/class/scsi_generic/sg1_old", "../../devices/virtual/usb/sg1_old");
    EXPECT_EQ(ScsiGenericNodeNames(),
              (TextList{"sg1", "sg10", "sg2", "sg2", "sg10"}));

    LogRecorder log;
    Adapter_Generic_Linux adapter;
    adapter.ScanForDrives(options, nullptr);
    EXPECT_NE(FindPath(adapter.GetPrimaryDevices(), "/dev/sg1"), nullptr);
    EXPECT_FALSE(log.Has("GENERIC", "Failed to check for USB status"));
    EXPECT_FALSE(log.Has("GENERIC", "Not adding. Device is a USB drive and USB scanning is not enabled"));
}

// With the partition scan on, each SCSI disk's partitions are found through its node's
// sysfs link (sg1 apart from sg12), and the partitions that hold / or /boot are marked.
TEST_F(GenericDiscovery, ThePartitionScanFindsEachDisksPartitionsAndMarksTheSystemOnes)
{
    AddSata("sg1");
    AddSata("sg12");
    host.AddSdPartition("sg1", "sdb", "sdb1");
    host.AddSdPartition("sg12", "sda", "sda1");
    host.AddSdPartition("sg12", "sda", "sda10");
    host.SetPipelineOutput("mount 2>/dev/null | grep \" on / \"", "/dev/sda10 on / type ext4 (rw)\n");
    options.partitionScan = true;
    Adapter_Generic_Linux adapter;
    adapter.ScanForDrives(options, nullptr);

    auto names = [](const Device& drive) {
        std::vector<std::string> result;
        for (const auto& partition : drive.GetPartitions())
            result.push_back(partition->GetName() + (partition->IsOSPartition() ? " os" : ""));
        return result;
    };
    const Device* first = FindPath(adapter.GetPrimaryDevices(), "/dev/sg1");
    const Device* twelfth = FindPath(adapter.GetPrimaryDevices(), "/dev/sg12");
    ASSERT_NE(first, nullptr);
    ASSERT_NE(twelfth, nullptr);
    EXPECT_EQ(names(*first), (std::vector<std::string>{"/dev/sdb1"}));
    // The root line names /dev/sda10, which also contains the text /dev/sda1.
    EXPECT_EQ(names(*twelfth), (std::vector<std::string>{"/dev/sda1 os", "/dev/sda10 os"}));
}

TEST_F(GenericDiscovery, ARootOnAVolumeGroupMarksThePartitionThatCarriesIt)
{
    AddSata("sg0");
    host.AddSdPartition("sg0", "sda", "sda1");
    host.AddSdPartition("sg0", "sda", "sda2");
    host.SetPipelineOutput("mount 2>/dev/null | grep \" on / \"",
                           "/dev/mapper/vgroot-root on / type ext4 (rw)\n");
    host.SetPipelineOutput("pvdisplay '/dev/sda2' 2>/dev/null | grep \"VG Name\"",
                           "  VG Name               vgroot\n");
    options.partitionScan = true;
    Adapter_Generic_Linux adapter;
    adapter.ScanForDrives(options, nullptr);

    ASSERT_EQ(adapter.GetPrimaryDevices().size(), 1u);
    const auto& partitions = adapter.GetPrimaryDevices().front()->GetPartitions();
    ASSERT_EQ(partitions.size(), 2u);
    EXPECT_FALSE(partitions[0]->IsOSPartition());
    EXPECT_TRUE(partitions[1]->IsOSPartition());
}

TEST(NvmeNodeNames, NamespaceNodesAreToldFromControllersAndOtherEntries)
{
    struct Case {
        const char* line;
        bool isNamespace;
    };
    const Case cases[] = {
        {"/dev/nvme0n1", true},   {"/dev/nvme10n1", true}, {"/dev/nvme0n12", true},
        {"/dev/nvme0n1p1", true}, {"/dev/nvme0", false},   {"/dev/nvme10", false},
        {"/dev/nvme-fabrics", false}, {"/dev/null", false}, {"tun", false},
        {"/dev/net:", false},
    };
    for (const Case& c : cases) EXPECT_EQ(IsNvmeNamespaceNode(c.line), c.isNamespace) << c.line;
}

class NvmeDiscovery : public GenericDiscovery {
protected:
    // The generic scan, then every NVMe adapter's, as the scanner runs them.
    std::vector<std::unique_ptr<Adapter>> Scan(Adapter_Generic_Linux& generic)
    {
        std::vector<std::unique_ptr<Adapter>> adapters;
        ScanNvmeAdapters(adapters);
        generic.ScanForDrives(options, nullptr);
        for (auto& adapter : adapters) adapter->ScanForDrives(options, &generic);
        return adapters;
    }
};

// An older kernel answers SCSI commands on namespace nodes: each namespace becomes a
// drive, its Lun the kernel's namespace id less one, and moves to its controller's
// adapter, whose node carries its NVMe commands. /dev/nvme1 does not take nvme10n1.
TEST_F(NvmeDiscovery, ControllersTakeOverTheirNamespacesWithTheKernelsIds)
{
    NvmeControllerNode controller0, controller1, controller10;
    controller0.namespaceSizes = {{1, 1000}, {2, 2000}};
    TranslatingNamespaceNode ns01(1), ns02(2), ns11(1), ns101(1);
    host.AddNvmeController("nvme0", &controller0);
    host.AddNvmeController("nvme1", &controller1);
    host.AddNvmeController("nvme10", &controller10);
    host.AddNvmeNamespace("nvme0", "nvme0n1", 1, &ns01);
    host.AddNvmeNamespace("nvme0", "nvme0n2", 2, &ns02);
    host.AddNvmeNamespace("nvme1", "nvme1n1", 1, &ns11);
    host.AddNvmeNamespace("nvme10", "nvme10n1", 1, &ns101);

    // The generic scan alone: namespace drives without an adapter link.
    {
        Adapter_Generic_Linux generic;
        generic.ScanForDrives(options, nullptr);
        EXPECT_EQ(PathsOf(generic.GetPrimaryDevices()),
                  (std::vector<std::string>{"/dev/nvme0n1", "/dev/nvme0n2", "/dev/nvme10n1",
                                            "/dev/nvme1n1"}));
        for (const auto& drive : generic.GetPrimaryDevices()) {
            EXPECT_EQ(drive->GetAdapter(), nullptr);
            EXPECT_EQ(drive->GetStringProperty(P::ModelNumber), "ModelStr");
            EXPECT_EQ(drive->GetStringProperty(P::Firmware), "FirmwareStr");
            EXPECT_EQ(drive->GetCommandPathType(), "SCSI");
        }
        EXPECT_EQ(FindPath(generic.GetPrimaryDevices(), "/dev/nvme0n2")->GetIntProperty(P::Lun), 1);
    }

    Adapter_Generic_Linux generic;
    auto adapters = Scan(generic);
    ASSERT_EQ(adapters.size(), 3u);
    EXPECT_TRUE(generic.GetPrimaryDevices().empty());

    std::vector<std::string> identifiers;
    for (const auto& adapter : adapters) identifiers.push_back(adapter->BuildIdentifier());
    EXPECT_EQ(identifiers, (std::vector<std::string>{"/dev/nvme00", "/dev/nvme11", "/dev/nvme102"}));

    const Adapter& first = *adapters[0];
    EXPECT_EQ(PathsOf(first.GetPrimaryDevices()),
              (std::vector<std::string>{"/dev/nvme0n1", "/dev/nvme0n2"}));
    EXPECT_EQ(PathsOf(adapters[1]->GetPrimaryDevices()), (std::vector<std::string>{"/dev/nvme1n1"}));
    EXPECT_EQ(PathsOf(adapters[2]->GetPrimaryDevices()), (std::vector<std::string>{"/dev/nvme10n1"}));
    for (const auto& drive : first.GetPrimaryDevices()) {
        EXPECT_EQ(drive->GetAdapter(), &first);
        CommandSet* nvme = drive->GetCommandSet(CommandSet::KindNvme);
        ASSERT_NE(nvme, nullptr);
        EXPECT_EQ(&nvme->GetCommandPath(), first.GetCommandPath());
    }

    // Identification addresses the namespace each drive stands for, on the controller.
    controller0.adminCommands.clear();
    for (const auto& drive : first.GetPrimaryDevices()) drive->Identify();
    EXPECT_EQ(controller0.IdentifiedNamespaces(), (std::vector<uint32_t>{1, 2}));
    EXPECT_EQ(FindPath(first.GetPrimaryDevices(), "/dev/nvme0n2")->GetUInt64Property(P::MaximumLBA), 1999u);
}

// A current kernel refuses SCSI commands on namespace nodes, so no namespace drive
// survives the generic scan and every controller gets one placeholder drive on its node.
// The placeholder addresses the namespace the kernel lists for the controller, not one
// made up from the controller's number.
TEST_F(NvmeDiscovery, ControllersWithoutNamespaceDrivesGetAPlaceholderOnTheirOwnNamespace)
{
    NvmeControllerNode controller0, controller1;
    controller0.namespaceSizes = {{1, 1000}, {2, 2000}};
    controller1.namespaceSizes = {{3, 3000}};
    NvmeNamespaceNode ns01(1), ns02(2), ns13(3);
    host.AddNvmeController("nvme0", &controller0);
    host.AddNvmeController("nvme1", &controller1);
    host.AddNvmeNamespace("nvme0", "nvme0n1", 1, &ns01);
    host.AddNvmeNamespace("nvme0", "nvme0n2", 2, &ns02);
    host.AddNvmeNamespace("nvme1", "nvme1n3", 3, &ns13);

    Adapter_Generic_Linux generic;
    auto adapters = Scan(generic);
    EXPECT_GT(ns01.sgRequests, 0);
    EXPECT_TRUE(generic.GetPrimaryDevices().empty());
    ASSERT_EQ(adapters.size(), 2u);

    for (std::size_t i = 0; i < adapters.size(); ++i) {
        const Adapter& adapter = *adapters[i];
        const std::string controller = "/dev/nvme" + std::to_string(i);
        ASSERT_EQ(adapter.GetPrimaryDevices().size(), 1u);
        const Device& placeholder = *adapter.GetPrimaryDevices().front();
        EXPECT_EQ(placeholder.GetStringProperty(P::DevicePath), controller);
        EXPECT_EQ(placeholder.GetStringProperty(P::PNPString), "PNPString");
        EXPECT_EQ(placeholder.GetAdapter(), &adapter);
        EXPECT_EQ(placeholder.GetCommandPathType(), "NVMe");
        ASSERT_NE(placeholder.GetCommandSet(CommandSet::KindNvme), nullptr);
        EXPECT_EQ(&placeholder.GetCommandSet(CommandSet::KindNvme)->GetCommandPath(),
                  adapter.GetCommandPath());
    }
    EXPECT_EQ(adapters[0]->GetPrimaryDevices().front()->GetIntProperty(P::Lun), 0);
    EXPECT_EQ(adapters[1]->GetPrimaryDevices().front()->GetIntProperty(P::Lun), 2);

    controller1.adminCommands.clear();
    adapters[1]->GetPrimaryDevices().front()->Identify();
    EXPECT_EQ(controller1.IdentifiedNamespaces(), (std::vector<uint32_t>{3}));
    EXPECT_EQ(adapters[1]->GetPrimaryDevices().front()->GetStringProperty(P::SerialNumber), "NVME0001");
}

// A controller of which the kernel lists no namespace gets a placeholder that addresses
// none (namespace id 0, which every controller refuses), never a guessed one.
TEST_F(NvmeDiscovery, APlaceholderWithoutAKnownNamespaceAddressesNone)
{
    NvmeControllerNode controller;
    controller.namespaceSizes = {{1, 1000}, {2, 2000}};
    host.AddNvmeController("nvme1", &controller);

    Adapter_Generic_Linux generic;
    auto adapters = Scan(generic);
    ASSERT_EQ(adapters.size(), 1u);
    const auto& placeholder = adapters[0]->GetPrimaryDevices().front();
    EXPECT_EQ(placeholder->GetIntProperty(P::Lun), -1);
    controller.adminCommands.clear();
    placeholder->Identify();
    for (uint32_t nsid : controller.IdentifiedNamespaces()) EXPECT_EQ(nsid, 0u);
}

// Every controller candidate counts for the port index, also one that fails the test
// (here a /dev entry that nothing answers, sorting before /dev/nvme1).
TEST_F(NvmeDiscovery, PortIndexesCountFailedCandidatesToo)
{
    NvmeControllerNode controller;
    host.AddNvmeController("nvme0", nullptr);
    host.AddNvmeController("nvme1", &controller);

    std::vector<std::unique_ptr<Adapter>> adapters;
    ScanNvmeAdapters(adapters);
    ASSERT_EQ(adapters.size(), 1u);
    EXPECT_EQ(adapters[0]->BuildIdentifier(), "/dev/nvme11");
    EXPECT_EQ(adapters[0]->GetIntProperty(P::PortNumber), 1);
    EXPECT_EQ(adapters[0]->GetClassName(), "/dev/nvme11");
    EXPECT_EQ(adapters[0]->GetType(), "nvme");
}

// A host without any NVMe node: no handle, no adapter, and the namespace scan stops.
TEST_F(NvmeDiscovery, AHostWithoutNvmeNodesHasNoAdapter)
{
    std::vector<std::unique_ptr<Adapter>> adapters;
    ScanNvmeAdapters(adapters);
    EXPECT_TRUE(adapters.empty());
}

}  // namespace
}  // namespace DeviceManagement
