/*
 * Partition and PartitionMount are run against a FakeSystem whose /proc/filesystems, df output,
 * mount handler and directory records stand in for the host. A Partition learns its filesystem
 * type by mounting the device on kDirectory with each of the kernel's filesystems in turn. It then
 * unmounts only what it mounted and removes only a directory it made. PartitionMount takes used,
 * free and type from df's byte listing, and the total from its 512-byte listing. Each test sets
 * the df lines, builds the object, then checks the recorded mounts, unmounts, directories and
 * figures.
 */
#include "devicemanagement/Partition.h"

#include "common/Strings.h"
#include "common/TextTable.h"
#include "support/FakeSystem.h"

#include <cerrno>
#include <gtest/gtest.h>
#include <sys/stat.h>

using DeviceManagement::Partition;
using DeviceManagement::PartitionMount;

namespace {

const std::string kDirectory = "/mnt/QuorvTestFolder";

// A host whose kernel knows ext4 and vfat and whose df lists the given lines.
class PartitionHost : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Entries marked nodev are not candidates, so only ext4 and vfat, in that order, are tried
        // as mount types.
        host.AddFile("/proc/filesystems", "nodev\tsysfs\nnodev\tproc\n\text4\n\tvfat\n");
        host.AddDirectory("/mnt");
    }

    void SetDf(const std::string& bytes, const std::string& blocks512 = "")
    {
        const std::string header = "Filesystem Type 1B-blocks Used Available Use% Mounted on\n";
        // The same text answers df in bytes and in its default unit. The 512-byte listing gets its
        // own lines, which are empty unless given.
        host.SetPipelineOutput("df -T -B 1", header + bytes);
        host.SetPipelineOutput("df -T", header + bytes);
        host.SetPipelineOutput("df -T -B 512", header + blocks512);
    }

    bool DirectoryExists(const std::string& path)
    {
        struct stat status {};
        return host.Stat(path, &status) == 0;
    }

    TestSupport::FakeSystem host;
};

TEST_F(PartitionHost, TypeIsLearnedThroughOneReadOnlyMountCycleWithoutAShell)
{
    // The kernel's list is tried in its order; only vfat takes the partition.
    host.mountHandler = [](const std::string&, const std::string&, const std::string& type) {
        if (type == "vfat") return 0;
        errno = EINVAL;
        return -1;
    };
    SetDf("/dev/sdb1 vfat 1048576 4096 1044480 1% /mnt/QuorvTestFolder\n");

    Partition partition("/dev/sdb1");

    EXPECT_EQ(partition.GetFileSystemType(), "vfat");
    EXPECT_EQ(host.mountAttempts, (std::vector<std::string>{
                                      "/dev/sdb1 /mnt/QuorvTestFolder ext4",
                                      "/dev/sdb1 /mnt/QuorvTestFolder vfat"}));
    EXPECT_EQ(host.unmounts, std::vector<std::string>{kDirectory});
    EXPECT_TRUE(host.madeDirectories.count(kDirectory));
    EXPECT_FALSE(DirectoryExists(kDirectory)) << "the directory it made is removed again";
    // No command line carries a device or directory name.
    for (const std::string& line : host.commandLines) {
        EXPECT_EQ(line.find("sdb1"), std::string::npos) << line;
        EXPECT_EQ(line.find("Quorv"), std::string::npos) << line;
    }
}

TEST_F(PartitionHost, ALeftoverDirectoryIsNeverMountedOnUnmountedOrRemoved)
{
    // A directory already present at kDirectory is not ours. No mount is tried on it, and it is
    // left with its contents.
    host.AddFile(kDirectory + "/somebody-elses-file", "keep me");
    SetDf("/dev/sdb1 ext4 1000 10 990 1% /srv\n");

    Partition partition("/dev/sdb1");

    EXPECT_TRUE(host.mountAttempts.empty());
    EXPECT_TRUE(host.unmounts.empty());
    EXPECT_TRUE(DirectoryExists(kDirectory));
    std::string contents;
    EXPECT_TRUE(host.ReadTextFile(kDirectory + "/somebody-elses-file", contents));
    // Mounted elsewhere, df still knows it.
    EXPECT_EQ(partition.GetFileSystemType(), "ext4");
}

TEST_F(PartitionHost, AMountThatIsAlreadyThereIsUsedButNotUndone)
{
    host.AddDirectory(kDirectory);
    // /proc/self/mounts shows the device already on kDirectory. IsMounted and Mount therefore
    // succeed without a mount call, and leaving the scope does not unmount.
    host.AddFile("/proc/self/mounts", "/dev/sda2 / ext4 rw 0 0\n"
                                      "/dev/sdb1 /mnt/QuorvTestFolder ext4 rw 0 0\n");
    SetDf("/dev/sdb1 ext4 2048 1024 1024 50% /mnt/QuorvTestFolder\n");
    {
        PartitionMount mount("/dev/sdb1");
        EXPECT_TRUE(mount.IsMounted());
        EXPECT_TRUE(mount.Mount());
        uint64_t free = 0;
        EXPECT_TRUE(mount.GetFreeBytes(free));
        EXPECT_EQ(free, 1024u);
    }
    EXPECT_TRUE(host.mountAttempts.empty());
    EXPECT_TRUE(host.unmounts.empty());
    EXPECT_TRUE(DirectoryExists(kDirectory));
}

TEST_F(PartitionHost, AFailedMountLeavesNothingBehindAndEveryFigureUnknown)
{
    host.mountHandler = [](const std::string&, const std::string&, const std::string&) {
        errno = EINVAL;
        return -1;
    };
    // Every type fails, so both candidates are tried, nothing is unmounted and the made directory
    // is removed. df lists only /dev/sda1, so every figure reads -1 and the table shows Unknown
    // with an empty type.
    SetDf("/dev/sda1 ext4 1000 10 990 1% /\n");

    Partition partition("/dev/sdb1");

    EXPECT_EQ(host.mountAttempts.size(), 2u);
    EXPECT_TRUE(host.unmounts.empty()) << "nothing of ours to unmount";
    EXPECT_FALSE(DirectoryExists(kDirectory));
    EXPECT_EQ(partition.GetFileSystemType(), "");
    EXPECT_EQ(partition.GetTotalBytes(), -1);
    EXPECT_EQ(partition.GetFreeBytes(), -1);
    EXPECT_EQ(partition.GetUsedBytes(), -1);
    EXPECT_EQ(partition.GetFreePercent(), -1);
    EXPECT_EQ(PrintPartitionTable(partition, "|", false), "|/dev/sdb1|Unknown / Unknown|");
}

TEST_F(PartitionHost, DfLinesAreMatchedOnTheWholeDeviceNameAndTheLastOneWins)
{
    // Two lines name /dev/sda1, and the later one (1100 used, 3900 free) is taken; /dev/sda10 does
    // not match as a prefix. The total is used plus available from the 512-byte listing: (3 + 7) *
    // 512 = 5120.
    SetDf("/dev/sda1 ext4 5000 1000 4000 20% /\n"
          "/dev/sda1 ext4 5000 1100 3900 22% /mnt/QuorvTestFolder\n"
          "/dev/sda10 xfs 9000 7000 2000 78% /data\n",
          "/dev/sda1 ext4 10 3 7 30% /\n"
          "/dev/sda10 xfs 90 70 20 78% /data\n");
    PartitionMount mount("/dev/sda1");
    uint64_t used = 0, free = 0, total = 0;
    std::string type;
    ASSERT_TRUE(mount.GetUsedBytes(used));
    ASSERT_TRUE(mount.GetFreeBytes(free));
    ASSERT_TRUE(mount.GetTotalBytes(total));
    ASSERT_TRUE(mount.GetFileSystemType(type));
    EXPECT_EQ(used, 1100u);
    EXPECT_EQ(free, 3900u);
    EXPECT_EQ(total, (3u + 7u) * 512u) << "used plus available 512-byte blocks";
    EXPECT_EQ(type, "ext4");
    EXPECT_TRUE(mount.IsListedByDf());

    PartitionMount other("/dev/sda");
    EXPECT_FALSE(other.IsListedByDf());
    EXPECT_FALSE(other.GetFreeBytes(free));
    EXPECT_EQ(free, 3900u) << "untouched when df lists nothing";
    type = "stale";
    EXPECT_FALSE(other.GetFileSystemType(type));
    EXPECT_EQ(type, "");
}

TEST_F(PartitionHost, TableShowsOsMarkSizesAndStoredType)
{
    // 3221225472 free bytes is 3.00 GB, and the total (2097152 + 6291456) * 512 = 4294967296 is
    // 4.00 GB, so 75 percent is free. The asterisk marks the OS partition, and the stored type
    // replaces the detected one.
    SetDf("/dev/sda1 ext4 0 1073741824 3221225472 25% /\n",
          "/dev/sda1 ext4 0 2097152 6291456 25% /\n");
    Partition partition("/dev/sda1");
    partition.SetOSPartition(true);
    partition.SetFileSystemType("NTFS");

    EXPECT_EQ(PrintPartitionTable(partition, "|", false), "|/dev/sda1*|3.00 GB / 4.00 GB|NTFS");
    EXPECT_EQ(PrintPartitionTable(partition),
              "'Index','Partition','Free / Total','Type'\n,/dev/sda1*,3.00 GB / 4.00 GB,NTFS");
    EXPECT_EQ(partition.GetFreePercent(), 75);
    // IsNtfs compares case-sensitively: "NTFS" matches and "ntfs" does not.
    EXPECT_TRUE(partition.IsNtfs());
    partition.SetFileSystemType("ntfs");
    EXPECT_FALSE(partition.IsNtfs());
    EXPECT_FALSE(partition.IsRaw());
}

TEST_F(PartitionHost, CloneKeepsTheChangedTypeAndTheFlag)
{
    SetDf("/dev/sdc2 vfat 10 1 9 10% /boot\n");
    Partition partition("/dev/sdc2");
    ASSERT_EQ(partition.GetFileSystemType(), "vfat");
    partition.SetFileSystemType("RAW");
    partition.SetOSPartition(true);
    const std::size_t cyclesBefore = host.mountAttempts.size();

    // Clone builds a new Partition, which runs detection again (one more mount attempt). The copy
    // still keeps the original's changed type and OS flag.
    auto copy = partition.Clone();

    EXPECT_EQ(copy->GetName(), "/dev/sdc2");
    EXPECT_EQ(copy->GetFileSystemType(), "RAW");
    EXPECT_TRUE(copy->IsOSPartition());
    EXPECT_TRUE(copy->IsRaw());
    EXPECT_EQ(host.mountAttempts.size(), cyclesBefore + 1) << "the copy detects again";
}

}  // namespace
