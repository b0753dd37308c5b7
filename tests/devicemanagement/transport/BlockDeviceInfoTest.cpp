#include "devicemanagement/transport/BlockDeviceInfo.h"

#include "support/FakeSystem.h"
#include "support/SimulatedLoopDevice.h"

#include <cerrno>
#include <gtest/gtest.h>
#include <linux/nvme_ioctl.h>
#include <list>
#include <optional>
#include <sys/ioctl.h>

using DeviceManagement::ProbePartitionState;
using DeviceManagement::ReadNamespaceId;

namespace {

constexpr int32_t kPresent = 13;
constexpr int32_t kNone = 14;

// sysfs as the kernel lays it out: a disk directory with its attributes (its device
// numbers "259:<minor>"), its holders and its own partitions; and the disk's block node,
// which nobody holds.
void AddDisk(TestSupport::FakeSystem& host, const std::string& disk,
             const std::vector<std::string>& partitions = {},
             const std::vector<std::string>& holders = {}, int minor = 0)
{
    const std::string base = "/sys/class/block/" + disk;
    host.AddFile(base + "/size", "1000\n");
    host.AddFile(base + "/dev", "259:" + std::to_string(minor) + "\n");
    host.AddDirectory(base + "/queue");
    host.AddDirectory(base + "/holders");
    host.AddBlockNode("/dev/" + disk, 259, static_cast<unsigned>(minor));
    for (const auto& holder : holders) host.AddDirectory(base + "/holders/" + holder);
    for (const auto& partition : partitions) {
        host.AddFile(base + "/" + partition + "/partition", "1\n");
        host.AddFile("/sys/class/block/" + partition + "/partition", "1\n");
    }
}

void AttachSg(TestSupport::FakeSystem& host, const std::string& sg, const std::string& disk)
{
    host.AddDirectory("/sys/class/scsi_generic/" + sg + "/device/block/" + disk);
}

TEST(PartitionProbe, EachSgNodeAnswersForItsOwnDiskOnly)
{
    TestSupport::FakeSystem host;
    // Names that are prefixes of one another: sg1/sg10, sda/sdaa.
    AddDisk(host, "sda");
    AddDisk(host, "sdaa", {"sdaa1"});
    AddDisk(host, "sdb", {"sdb1", "sdb2"});
    AttachSg(host, "sg1", "sda");
    AttachSg(host, "sg10", "sdaa");
    AttachSg(host, "sg2", "sdb");

    EXPECT_EQ(ProbePartitionState("/dev/sg1"), kNone);
    EXPECT_EQ(ProbePartitionState("/dev/sg10"), kPresent);
    EXPECT_EQ(ProbePartitionState("/dev/sg2"), kPresent);
    EXPECT_EQ(ProbePartitionState("/dev/sda"), kNone);
    EXPECT_EQ(ProbePartitionState("/dev/sdaa"), kPresent);
    EXPECT_TRUE(host.commandLines.empty()) << "no shell involved";
}

TEST(PartitionProbe, AnythingTheKernelDoesNotAnswerCountsAsPartitioned)
{
    struct Case {
        const char* what;
        std::function<void(TestSupport::FakeSystem&)> setUp;
        const char* node;
        int32_t expected;
    };
    const std::vector<Case> cases = {
        {"sg node without sysfs entry", [](auto&) {}, "/dev/sg3", kPresent},
        {"sg node without block disk",
         [](auto& host) { host.AddDirectory("/sys/class/scsi_generic/sg3/device/block"); },
         "/dev/sg3", kPresent},
        {"disk directory missing", [](auto& host) { AttachSg(host, "sg3", "sdc"); }, "/dev/sg3",
         kPresent},
        {"holders unreadable",
         [](auto& host) {
             AttachSg(host, "sg3", "sdc");
             host.AddFile("/sys/class/block/sdc/size", "8\n");
         },
         "/dev/sg3", kPresent},
        {"whole disk held by device mapper",
         [](auto& host) {
             AttachSg(host, "sg3", "sdc");
             AddDisk(host, "sdc", {}, {"dm-0"});
         },
         "/dev/sg3", kPresent},
        {"clean disk",
         [](auto& host) {
             AttachSg(host, "sg3", "sdc");
             AddDisk(host, "sdc");
         },
         "/dev/sg3", kNone},
        {"empty path", [](auto&) {}, "", kPresent},
        {"node of no known kind", [](auto&) {}, "/dev/megaraid_sas_ioctl_node", kPresent},
    };
    for (const auto& c : cases) {
        TestSupport::FakeSystem host;
        c.setUp(host);
        EXPECT_EQ(ProbePartitionState(c.node), c.expected) << c.what;
    }
}

// A file system made on the whole disk, without a partition table: the mount table
// names the disk by its device numbers or, for file systems with numbers of their own,
// by its node.
TEST(PartitionProbe, AFileSystemMountedOnTheWholeDiskCounts)
{
    struct Case {
        const char* what;
        const char* mountinfo;
        int32_t expected;
    };
    const std::vector<Case> cases = {
        {"nothing mounted", "", kNone},
        {"another disk mounted",
         "36 1 259:8 / /data rw,relatime shared:1 - xfs /dev/sdb rw\n"
         "37 1 259:30 / /other rw - ext4 /dev/sdc1 rw\n",
         kNone},
        {"mounted by its numbers",
         "22 1 8:1 / / rw - ext4 /dev/root rw\n"
         "36 22 259:3 / /srv/data rw,noatime shared:7 - xfs /dev/disk/by-uuid/5e7a rw\n",
         kPresent},
        {"btrfs: own numbers, the node as source",
         "40 1 0:45 / /pool rw shared:9 - btrfs /dev/sda rw,space_cache=v2\n", kPresent},
        {"unreadable mount table", nullptr, kPresent},
    };
    for (const auto& c : cases) {
        TestSupport::FakeSystem host;
        AddDisk(host, "sda", {}, {}, 3);
        AddDisk(host, "sdb", {}, {}, 8);
        AttachSg(host, "sg0", "sda");
        if (c.mountinfo != nullptr) {
            host.AddFile("/proc/self/mountinfo", c.mountinfo);
        } else {
            host.RemoveFile("/proc/self/mountinfo");
        }
        EXPECT_EQ(ProbePartitionState("/dev/sg0"), c.expected) << c.what;
        EXPECT_EQ(ProbePartitionState("/dev/sda"), c.expected) << c.what;
    }

    TestSupport::FakeSystem host;
    AttachSg(host, "sg0", "sda");
    host.AddDirectory("/sys/class/block/sda/holders");
    EXPECT_EQ(ProbePartitionState("/dev/sg0"), kPresent) << "device numbers unreadable";
}

TEST(PartitionProbe, NvmeNamespacesAndControllers)
{
    TestSupport::FakeSystem host;
    AddDisk(host, "nvme0n1");
    AddDisk(host, "nvme0n2", {"nvme0n2p1"});
    host.AddFile("/sys/class/nvme/nvme0/nvme0n1/nsid", "1\n");
    host.AddFile("/sys/class/nvme/nvme0/nvme0n2/nsid", "2\n");
    AddDisk(host, "nvme1n1");
    host.AddFile("/sys/class/nvme/nvme1/nvme1n1/nsid", "1\n");
    host.AddFile("/sys/class/nvme/nvme1/state", "live\n");
    // Multipath: the controller lists its path device, the partitions sit on the head.
    AddDisk(host, "nvme2n1", {"nvme2n1p3"});
    host.AddFile("/sys/class/nvme/nvme3/nvme2c3n1/nsid", "1\n");
    host.AddDirectory("/sys/class/nvme/nvme4");

    EXPECT_EQ(ProbePartitionState("/dev/nvme0n1"), kNone);
    EXPECT_EQ(ProbePartitionState("/dev/nvme0n2"), kPresent);
    EXPECT_EQ(ProbePartitionState("/dev/nvme0n2p1"), kPresent) << "a partition node itself";
    EXPECT_EQ(ProbePartitionState("/dev/nvme0"), kPresent) << "one of its namespaces has one";
    EXPECT_EQ(ProbePartitionState("/dev/nvme1"), kNone);
    EXPECT_EQ(ProbePartitionState("/dev/nvme3"), kPresent);
    EXPECT_EQ(ProbePartitionState("/dev/nvme4"), kNone) << "no namespace attached";
    EXPECT_EQ(ProbePartitionState("/dev/nvme5"), kPresent) << "controller unknown to sysfs";
    EXPECT_EQ(ProbePartitionState("/dev/nvme5n1"), kPresent);
}

// Every way the kernel can have a disk in use, each alone: the disk behind an sg node,
// its own block node, and an NVMe controller whose other namespace is the one in use.
// Checks that cannot decide count as in use too.
TEST(PartitionProbe, EveryWayTheKernelHoldsADiskCounts)
{
    const char* const kSwapHeading = "Filename\t\t\t\tType\t\tSize\t\tUsed\t\tPriority\n";
    struct Case {
        const char* what;
        std::function<void(TestSupport::FakeSystem&)> setUp;
        int32_t expected;
        std::vector<const char*> nodes = {"/dev/sg0", "/dev/sda"};
    };
    const std::vector<const char*> controller = {"/dev/nvme0", "/dev/nvme0n2"};
    // A loop device bound to a backing file, as sysfs shows it. Given what backs it (major,
    // minor; 0, 0 for an ordinary file), its node answers the loop driver's status request;
    // without, the loop device has no node to ask under /dev.
    std::list<TestSupport::SimulatedLoopDevice> loopNodes;
    const auto loop = [&](TestSupport::FakeSystem& host, const std::string& device,
                          const std::string& backing,
                          std::optional<std::pair<unsigned, unsigned>> backedBy = std::nullopt) {
        const unsigned number = static_cast<unsigned>(std::stoul(device.substr(4)));
        host.AddFile("/sys/block/" + device + "/loop/backing_file", backing + "\n");
        host.AddFile("/sys/block/" + device + "/dev", "7:" + std::to_string(number) + "\n");
        if (backedBy) {
            host.AddBlockNode("/dev/" + device, 7, number,
                              &loopNodes.emplace_back(
                                  TestSupport::SimulatedLoopDevice::KernelEncoding(backedBy->first, backedBy->second)));
        }
    };
    const std::pair<unsigned, unsigned> sda{259, 0};
    const std::pair<unsigned, unsigned> file{0, 0};
    const std::vector<Case> cases = {
        {"none", [](auto&) {}, kNone},
        {"partition", [](auto& host) { AddDisk(host, "sda", {"sda1"}, {}, 0); }, kPresent},
        {"mounted partition",
         [](auto& host) {
             AddDisk(host, "sda", {"sda1"}, {}, 0);
             host.AddFile("/proc/self/mountinfo", "30 1 8:1 / /home rw - ext4 /dev/sda1 rw\n");
         },
         kPresent},
        {"the node is itself a partition, nothing else in use",
         [](auto& host) {
             AddDisk(host, "sda1", {}, {}, 5);
             host.AddFile("/sys/class/block/sda1/partition", "1\n");
         },
         kPresent, {"/dev/sda1"}},
        {"whole-disk mount",
         [](auto& host) { host.AddFile("/proc/self/mountinfo", "30 1 259:0 / /srv rw - xfs /dev/sda rw\n"); },
         kPresent},
        {"holder", [](auto& host) { AddDisk(host, "sda", {}, {"md127"}, 0); }, kPresent},
        {"device numbers unparseable",
         [](auto& host) { host.AddFile("/sys/class/block/sda/dev", "259:x\n"); }, kPresent},
        {"whole-disk swap",
         [&](auto& host) {
             host.AddFile("/proc/swaps", std::string(kSwapHeading) +
                                             "/dev/sda                                partition\t"
                                             "1048572\t\t0\t\t-2\n");
         },
         kPresent},
        {"swap on another namespace of the controller",
         [&](auto& host) {
             host.AddFile("/proc/swaps", std::string(kSwapHeading) +
                                             "/dev/nvme0n2                            partition\t"
                                             "524284\t\t0\t\t-2\n");
         },
         kPresent, controller},
        {"swap on a namespace: its sibling's own node alone (the drive adds its controller's)",
         [&](auto& host) {
             host.AddFile("/proc/swaps", std::string(kSwapHeading) + "/dev/nvme0n2 partition 524284 0 -2\n");
         },
         kNone, {"/dev/nvme0n1"}},
        {"swap table there but unreadable", [](auto& host) { host.MakeUnreadable("/proc/swaps"); },
         kPresent},
        {"a kernel without swap: no swap table at all",
         [](auto& host) { host.RemoveFile("/proc/swaps"); }, kNone},
        {"exclusive open of a namespace refused",
         [](auto& host) { host.HoldExclusively("/dev/nvme0n2"); }, kPresent, controller},
        {"exclusive open refused", [](auto& host) { host.HoldExclusively("/dev/sda"); }, kPresent},
        {"exclusive open: no node of the disk's name (renamed, or a container's /dev)",
         [](auto& host) { host.Remove("/dev/sda"); }, kPresent},
        {"exclusive open: no permission", [](auto& host) { host.RefuseOpen("/dev/sda", EACCES); },
         kPresent},
        {"exclusive open: no device behind the node",
         [](auto& host) { host.RefuseOpen("/dev/sda", ENXIO); }, kPresent},
        {"exclusive open: the disk's node name leads to another, unheld disk",
         [](auto& host) {
             host.HoldExclusively("/dev/altdisk");
             host.AddBlockNode("/dev/altdisk", 259, 0);
             host.AddBlockNode("/dev/sda", 259, 16);
         },
         kPresent},
        {"exclusive open: the disk's node name is a character node with the disk's numbers",
         [](auto& host) {
             host.Remove("/dev/sda");
             host.AddCharacterNode("/dev/sda", 259, 0);
         },
         kPresent},
        {"exclusive open of a namespace: its node is another namespace",
         [](auto& host) { host.AddBlockNode("/dev/nvme0n2", 259, 1); }, kPresent, controller},
        {"loop device backed by the disk", [&](auto& host) { loop(host, "loop0", "/dev/sda", sda); },
         kPresent},
        {"loop device backed by the disk's node since removed",
         [&](auto& host) { loop(host, "loop0", "/dev/altdisk (deleted)", sda); }, kPresent},
        {"loop device backed by another namespace of the controller",
         [&](auto& host) { loop(host, "loop2", "/dev/nvme0n2", std::pair{259u, 2u}); }, kPresent,
         controller},
        {"loop devices elsewhere: a deleted file, a file this mount namespace does not see",
         [&](auto& host) {
             loop(host, "loop0", "/tmp/disk.img (deleted)", file);
             loop(host, "loop1", "/var/snap/images/disk.img", file);
         },
         kNone},
        {"loop device backed by a disk whose numbers differ from the disk's above the low byte",
         [&](auto& host) { loop(host, "loop0", "/dev/sdq", std::pair{259u, 256u}); }, kNone},
        {"loop device without a node: the disk under another node name",
         [&](auto& host) {
             host.AddBlockNode("/dev/altdisk", 259, 0);
             loop(host, "loop3", "/dev/altdisk");
         },
         kPresent},
        {"loop device without a node: the disk's node by name",
         [&](auto& host) { loop(host, "loop0", "/dev/sda"); }, kPresent},
        {"loop device without a node: a removed backing node",
         [&](auto& host) { loop(host, "loop0", "/dev/altdisk (deleted)"); }, kPresent},
        {"loop device without a node: a character node with the disk's numbers",
         [&](auto& host) {
             host.AddCharacterNode("/dev/altchar", 259, 0);
             loop(host, "loop0", "/dev/altchar");
         },
         kNone},
        {"loop device whose node is another loop device",
         [&](auto& host) {
             loop(host, "loop0", "/tmp/disk.img (deleted)");
             host.AddBlockNode("/dev/loop0", 7, 1, &loopNodes.emplace_back(0));
         },
         kPresent},
        {"loop device that does not answer",
         [&](auto& host) {
             loop(host, "loop0", "/tmp/disk.img (deleted)");
             host.AddBlockNode("/dev/loop0", 7, 0, &loopNodes.emplace_back(0, ENXIO));
         },
         kPresent},
        {"loop device whose backing file cannot be read",
         [](auto& host) { host.AddDirectory("/sys/block/loop0/loop"); }, kPresent},
        {"loop devices listing unreadable", [](auto& host) { host.MakeUnreadable("/sys/block"); },
         kPresent},
        {"a loop device's directory unreadable",
         [&](auto& host) {
             loop(host, "loop0", "/tmp/disk.img", file);
             host.MakeUnreadable("/sys/block/loop0");
         },
         kPresent},
        {"loop devices elsewhere: unbound, a file, another disk",
         [&](auto& host) {
             host.AddFile("/sys/block/loop0/dev", "7:0\n");
             host.AddFile("/var/lib/images/disk.img", "");
             loop(host, "loop1", "/var/lib/images/disk.img");
             loop(host, "loop2", "/dev/sdb");
             loop(host, "loop4", "/var/lib/images/disk.img", file);
             loop(host, "loop5", "/dev/sdb", std::pair{259u, 16u});
         },
         kNone},
        {"swap elsewhere: a file, another disk, a longer name",
         [&](auto& host) {
             host.AddFile("/proc/swaps", std::string(kSwapHeading) +
                                             "/swapfile   file  1048572  0  -2\n"
                                             "/dev/sdb    partition  1048572  0  -3\n"
                                             "/dev/sdaa   partition  1048572  0  -4\n"
                                             "/dev/nvme0n11  partition  1048572  0  -5\n");
         },
         kNone},
        {"another disk held", [](auto& host) { host.HoldExclusively("/dev/sdb"); }, kNone},
    };
    for (const auto& c : cases) {
        TestSupport::FakeSystem host;
        AddDisk(host, "sda", {}, {}, 0);
        AttachSg(host, "sg0", "sda");
        AddDisk(host, "sdb", {}, {}, 16);
        AddDisk(host, "nvme0n1", {}, {}, 1);
        AddDisk(host, "nvme0n2", {}, {}, 2);
        host.AddFile("/sys/class/nvme/nvme0/nvme0n1/nsid", "1\n");
        host.AddFile("/sys/class/nvme/nvme0/nvme0n2/nsid", "2\n");
        c.setUp(host);

        for (const char* node : c.nodes) {
            EXPECT_EQ(ProbePartitionState(node), c.expected) << c.what << " on " << node;
        }
        EXPECT_EQ(host.openDescriptors(), 0) << c.what << ": every node closed again";
        EXPECT_TRUE(host.commandLines.empty()) << "no shell involved";
    }
}

TEST(NamespaceCount, TheNamespacesTheKernelAttachedUnderAController)
{
    TestSupport::FakeSystem host;
    host.AddFile("/sys/class/nvme/nvme0/nvme0n1/nsid", "1\n");
    host.AddFile("/sys/class/nvme/nvme0/nvme0n2/nsid", "2\n");
    host.AddFile("/sys/class/nvme/nvme0/serial", "S1\n");
    // Multipath: two path entries of two controllers, one shared namespace each.
    host.AddFile("/sys/class/nvme/nvme3/nvme2c3n1/nsid", "1\n");
    host.AddFile("/sys/class/nvme/nvme3/nvme2c3n2/nsid", "2\n");
    host.AddDirectory("/sys/class/nvme/nvme4");
    // One namespace listed twice: its path entry and its shared head.
    host.AddFile("/sys/class/nvme/nvme6/nvme5c6n1/nsid", "1\n");
    host.AddFile("/sys/class/nvme/nvme6/nvme5n1/nsid", "1\n");

    uint32_t count = 99;
    ASSERT_TRUE(DeviceManagement::CountControllerNamespaces("/dev/nvme0", count));
    EXPECT_EQ(count, 2u);
    ASSERT_TRUE(DeviceManagement::CountControllerNamespaces("/dev/nvme3", count));
    EXPECT_EQ(count, 2u);
    ASSERT_TRUE(DeviceManagement::CountControllerNamespaces("/dev/nvme4", count));
    EXPECT_EQ(count, 0u);
    ASSERT_TRUE(DeviceManagement::CountControllerNamespaces("/dev/nvme6", count));
    EXPECT_EQ(count, 1u) << "one namespace, counted once";
    count = 99;
    EXPECT_FALSE(DeviceManagement::CountControllerNamespaces("/dev/nvme5", count)) << "unknown to sysfs";
    EXPECT_FALSE(DeviceManagement::CountControllerNamespaces("/dev/nvme0n1", count)) << "no controller node";
    EXPECT_EQ(count, 99u);
}

// A namespace node that answers only the namespace-id ioctl.
class NamespaceNode : public TestSupport::SimulatedNode {
public:
    explicit NamespaceNode(int id) : id_(id) {}
    int Ioctl(unsigned long request, void*, int* error) override
    {
        ++calls;
        if (request == NVME_IOCTL_ID && id_ > 0) return id_;
        *error = ENOTTY;
        return -1;
    }
    int calls = 0;

private:
    int id_;
};

TEST(NamespaceId, ComesFromTheKernelNotFromTheNodeName)
{
    TestSupport::FakeSystem host;
    NamespaceNode answersThree(3);
    host.AddNode("/dev/nvme0n1", &answersThree);
    host.AddFile("/sys/class/block/nvme0n2/nsid", "7\n");

    uint32_t id = 0;
    ASSERT_TRUE(ReadNamespaceId("/dev/nvme0n2", id));
    EXPECT_EQ(id, 7u) << "sysfs first";
    ASSERT_TRUE(ReadNamespaceId("/dev/nvme0n1", id));
    EXPECT_EQ(id, 3u) << "then the driver's ioctl";
    EXPECT_EQ(answersThree.calls, 1);
    EXPECT_EQ(host.openDescriptors(), 0) << "the node is closed again";

    id = 42;
    EXPECT_FALSE(ReadNamespaceId("/dev/nvme9n1", id)) << "node missing, sysfs silent";
    EXPECT_FALSE(ReadNamespaceId("/dev/sg0", id));
    EXPECT_EQ(id, 42u);
}

TEST(NamespaceId, RefusesWhatIsNoSingleNamespace)
{
    for (const char* text : {"0\n", "4294967295\n", "", "x1\n", "99999999999\n"}) {
        TestSupport::FakeSystem host;
        NamespaceNode refuses(0);
        host.AddNode("/dev/nvme0n1", &refuses);
        host.AddFile("/sys/class/block/nvme0n1/nsid", text);
        uint32_t id = 5;
        EXPECT_FALSE(ReadNamespaceId("/dev/nvme0n1", id)) << "'" << text << "'";
        EXPECT_EQ(id, 5u);
    }
}

TEST(NamespaceId, AControllerNodeGetsItsLowestAttachedNamespace)
{
    TestSupport::FakeSystem host;
    host.AddFile("/sys/class/nvme/nvme1/nvme1n5/nsid", "5\n");
    host.AddFile("/sys/class/nvme/nvme1/nvme1n2/nsid", "2\n");
    host.AddFile("/sys/class/nvme/nvme1/serial", "S123\n");
    host.AddFile("/sys/class/nvme/nvme2/nvme0c2n4/nsid", "4\n");
    host.AddDirectory("/sys/class/nvme/nvme3");

    uint32_t id = 0;
    ASSERT_TRUE(ReadNamespaceId("/dev/nvme1", id));
    EXPECT_EQ(id, 2u) << "namespace 2 of /dev/nvme1, not 2 = controller number + 1";
    ASSERT_TRUE(ReadNamespaceId("/dev/nvme2", id));
    EXPECT_EQ(id, 4u);
    EXPECT_FALSE(ReadNamespaceId("/dev/nvme3", id)) << "no namespace attached";
    EXPECT_FALSE(ReadNamespaceId("/dev/nvme4", id)) << "unknown controller";
}

}  // namespace
