#include "devicemanagement/transport/BlockDeviceInfo.h"

#include "common/platform/System.h"
#include "devicemanagement/transport/AccessNotice.h"
#include "devicemanagement/transport/TransportTypes.h"

#include <fcntl.h>
#include <linux/loop.h>
#include <linux/nvme_ioctl.h>
#include <algorithm>
#include <cerrno>
#include <sstream>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <vector>

namespace DeviceManagement {
namespace {

std::string NodeName(const std::string& devicePath)
{
    const std::size_t slash = devicePath.rfind('/');
    return slash == std::string::npos ? devicePath : devicePath.substr(slash + 1);
}

bool IsDigits(const std::string& text, std::size_t from = 0, std::size_t to = std::string::npos)
{
    if (to == std::string::npos) to = text.size();
    if (from >= to || to > text.size()) return false;
    for (std::size_t i = from; i < to; ++i) {
        if (text[i] < '0' || text[i] > '9') return false;
    }
    return true;
}

bool StartsWithText(const std::string& text, const std::string& prefix)
{
    return text.compare(0, prefix.size(), prefix) == 0;
}

bool IsControllerName(const std::string& name)
{
    return StartsWithText(name, "nvme") && IsDigits(name, 4);
}

// The namespace block device that a controller's sysfs entry stands for: "nvme0n1" for
// itself, and for a multipath path entry "nvme0c1n1" the shared head "nvme0n1" (where the
// partitions live). Empty for every other entry.
std::string NamespaceHead(const std::string& entry)
{
    if (!StartsWithText(entry, "nvme")) return "";
    std::size_t i = 4;
    const std::size_t subsystem = i;
    while (i < entry.size() && entry[i] >= '0' && entry[i] <= '9') ++i;
    if (i == subsystem) return "";
    const std::string head = entry.substr(0, i);
    if (i < entry.size() && entry[i] == 'c') {
        const std::size_t controller = ++i;
        while (i < entry.size() && entry[i] >= '0' && entry[i] <= '9') ++i;
        if (i == controller) return "";
    }
    if (i >= entry.size() || entry[i] != 'n' || !IsDigits(entry, i + 1)) return "";
    return head + entry.substr(i);
}

// The namespace entries sysfs lists for a controller. False when it cannot be listed.
bool ControllerNamespaceEntries(const std::string& controller, std::vector<std::string>& entries)
{
    std::vector<std::string> names;
    if (!Platform::System().ListDirectory("/sys/class/nvme/" + controller, names)) return false;
    for (const std::string& name : names) {
        if (!NamespaceHead(name).empty()) entries.push_back(name);
    }
    return true;
}

// A sysfs value without the line break the kernel writes after it, and without trailing
// blanks unless they may be part of it (a file name).
void TrimLineEnd(std::string& text, bool blanks = true)
{
    while (!text.empty() && (text.back() == '\n' || (blanks && text.back() == ' '))) {
        text.pop_back();
    }
}

// A decimal namespace id as sysfs writes it: 1 to FFFFFFFEh (FFFFFFFFh means "all").
bool ParseNamespaceId(std::string text, uint32_t& namespaceId)
{
    TrimLineEnd(text);
    if (!IsDigits(text) || text.size() > 10) return false;
    const uint64_t value = std::stoull(text);
    if (value == 0 || value >= 0xFFFFFFFFu) return false;
    namespaceId = static_cast<uint32_t>(value);
    return true;
}

// "major:minor" as sysfs writes a device's dev entry.
bool ParseDeviceNumbers(std::string text, dev_t& numbers)
{
    TrimLineEnd(text);
    const std::size_t colon = text.find(':');
    if (colon == std::string::npos || colon > 10 || text.size() - colon - 1 > 10 ||
        !IsDigits(text, 0, colon) || !IsDigits(text, colon + 1)) {
        return false;
    }
    const unsigned long long major = std::stoull(text.substr(0, colon));
    const unsigned long long minor = std::stoull(text.substr(colon + 1));
    if (major > 0xFFFFFFFFull || minor > 0xFFFFFFFFull) return false;
    numbers = makedev(static_cast<unsigned>(major), static_cast<unsigned>(minor));
    return true;
}

bool ReadDeviceNumbers(const std::string& sysfsEntry, dev_t& numbers)
{
    std::string text;
    return Platform::System().ReadTextFile(sysfsEntry + "/dev", text) &&
           ParseDeviceNumbers(text, numbers);
}

// Whether an open descriptor is the block device with these numbers: a node's name says
// nothing (a container's /dev, a static /dev, a rename can give it other numbers).
bool IsBlockDevice(int fd, dev_t numbers)
{
    struct stat status {};
    return Platform::System().FileStatus(fd, &status) == 0 && S_ISBLK(status.st_mode) &&
           status.st_rdev == numbers;
}

// Whether a file system is mounted on the whole disk (data disks are often made without a
// partition table): the kernel's mount table names the disk's device numbers, or its node
// as the source (btrfs shows numbers of its own). Unreadable counts as mounted.
bool WholeDiskMounted(const std::string& disk, dev_t numbers)
{
    std::string table;
    if (!Platform::System().ReadTextFile("/proc/self/mountinfo", table)) return true;

    const std::string numbersText =
        std::to_string(major(numbers)) + ":" + std::to_string(minor(numbers));
    const std::string node = "/dev/" + disk;
    std::istringstream lines(table);
    for (std::string line; std::getline(lines, line);) {
        // id, parent, major:minor, root, mount point, options, optional fields, "-",
        // type, source, super options.
        std::istringstream words(line);
        std::vector<std::string> fields;
        for (std::string field; words >> field;) fields.push_back(field);
        if (fields.size() > 2 && fields[2] == numbersText) return true;
        const auto separator = std::find(fields.begin(), fields.end(), "-");
        if (separator != fields.end() && fields.end() - separator > 2 && *(separator + 2) == node) {
            return true;
        }
    }
    return false;
}

// Whether the whole disk is active swap: swapon claims the disk itself, so its partitions,
// holders and mounts show nothing. The kernel lists each swap area's node in /proc/swaps.
// A kernel built without swap has no such file at all (and /proc is there: the mount
// table has been read from it before), so nothing can be swap; a table that is there but
// cannot be read cannot tell, and counts as swap.
bool WholeDiskSwap(const std::string& disk)
{
    std::string table;
    if (!Platform::System().ReadTextFile("/proc/swaps", table)) {
        struct stat status {};
        return Platform::System().Stat("/proc/swaps", &status) == 0 || errno != ENOENT;
    }
    const std::string node = "/dev/" + disk;
    std::istringstream lines(table);
    for (std::string line; std::getline(lines, line);) {
        // Filename, type, size, used, priority; the heading line names no node.
        std::istringstream words(line);
        std::string name;
        if (words >> name && name == node) return true;
    }
    return false;
}

// Whether something in the kernel holds the disk for itself: swap, md, device mapper, a
// mounted file system and every other exclusive user make an exclusive open of the disk's
// node fail with EBUSY. A plain open elsewhere does not, and this one is closed at once.
// Any other failure cannot tell either way (no node of that name under /dev, as in a
// container or after a rename; no permission; no device behind the node), nor can an
// open of a node that turns out to be another device: both count as held.
bool DiskClaimed(const std::string& disk, dev_t numbers)
{
    const int fd =
        Platform::System().Open("/dev/" + disk, O_RDONLY | O_EXCL | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return true;
    const bool theDisk = IsBlockDevice(fd, numbers);
    Platform::System().Close(fd);
    return !theDisk;
}

enum class LoopAnswer { Disk, Other, Unknown };

// What the loop driver itself says backs a bound loop device, as losetup reads it: the
// device numbers of its backing file (0 for an ordinary file), whatever became of that
// file's name since (deleted, or in a directory this mount namespace does not see).
// Unknown when the loop device cannot be asked: its node under /dev is missing, is another
// device, cannot be opened, or the driver does not answer.
LoopAnswer AskLoopDevice(const std::string& device, dev_t disk)
{
    dev_t own = 0;
    if (!ReadDeviceNumbers("/sys/block/" + device, own)) return LoopAnswer::Unknown;
    const int fd = Platform::System().Open("/dev/" + device, O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return LoopAnswer::Unknown;
    loop_info64 status {};
    const bool answered =
        IsBlockDevice(fd, own) && Platform::System().Ioctl(fd, LOOP_GET_STATUS64, &status) == 0;
    Platform::System().Close(fd);
    if (!answered) return LoopAnswer::Unknown;
    // The driver reports the numbers in the kernel's own 32-bit encoding.
    const uint64_t backing = status.lo_rdevice;
    const unsigned backingMajor = static_cast<unsigned>((backing >> 8) & 0xFFF);
    const unsigned backingMinor =
        static_cast<unsigned>((backing & 0xFF) | ((backing >> 12) & 0xFFF00));
    return backing != 0 && backing <= 0xFFFFFFFFu && backingMajor == major(disk) &&
                   backingMinor == minor(disk)
               ? LoopAnswer::Disk
               : LoopAnswer::Other;
}

// The same from the name sysfs shows, for a loop device that cannot be asked: the disk's
// when the name leads to a block node with the disk's numbers, whatever the node is
// called; a name that cannot be read or looked at (a removed file's ends in " (deleted)")
// cannot tell.
LoopAnswer ReadLoopBackingName(const std::string& device, dev_t disk)
{
    std::string backing;
    if (!Platform::System().ReadTextFile("/sys/block/" + device + "/loop/backing_file",
                                         backing)) {
        return LoopAnswer::Unknown;
    }
    TrimLineEnd(backing, false);
    struct stat status {};
    if (Platform::System().Stat(backing, &status) != 0) return LoopAnswer::Unknown;
    return S_ISBLK(status.st_mode) && status.st_rdev == disk ? LoopAnswer::Disk
                                                             : LoopAnswer::Other;
}

// Whether a loop device reads and writes the disk: the loop driver neither claims its
// backing file exclusively nor shows up as a holder, so only the loop devices themselves
// tell. A bound loop device whose backing cannot be told counts as the disk's.
bool DiskBehindLoop(dev_t numbers)
{
    std::vector<std::string> devices;
    if (!Platform::System().ListDirectory("/sys/block", devices)) return true;
    for (const std::string& device : devices) {
        if (!StartsWithText(device, "loop") || !IsDigits(device, 4)) continue;
        // The loop directory is there only while the device is bound to a file.
        std::vector<std::string> entries;
        if (!Platform::System().ListDirectory("/sys/block/" + device, entries)) return true;
        if (std::find(entries.begin(), entries.end(), "loop") == entries.end()) continue;
        LoopAnswer answer = AskLoopDevice(device, numbers);
        if (answer == LoopAnswer::Unknown) answer = ReadLoopBackingName(device, numbers);
        if (answer != LoopAnswer::Other) return true;
    }
    return false;
}

// Whether a disk carries data that a format would destroy silently: the node is itself
// a partition, its directory lists a partition of its own (entries named after the disk:
// sda1 under sda, never sdaa's under sda), something holds the whole disk, a file system
// is mounted on it, it is active swap, a loop device is backed by it, or the kernel
// refuses to let it go. Anything unreadable, and any check that cannot decide, counts as
// in use.
bool DiskInUse(const std::string& disk)
{
    const std::string base = "/sys/class/block/" + disk;
    std::string ignored;
    if (Platform::System().ReadTextFile(base + "/partition", ignored)) return true;

    std::vector<std::string> entries;
    if (!Platform::System().ListDirectory(base, entries)) return true;
    for (const std::string& entry : entries) {
        if (StartsWithText(entry, disk)) return true;
    }

    std::vector<std::string> holders;
    if (!Platform::System().ListDirectory(base + "/holders", holders)) return true;
    if (!holders.empty()) return true;

    dev_t numbers = 0;
    if (!ReadDeviceNumbers(base, numbers)) return true;
    return WholeDiskMounted(disk, numbers) || WholeDiskSwap(disk) ||
           DiskBehindLoop(numbers) || DiskClaimed(disk, numbers);
}

}  // namespace

bool IsNvmeControllerNode(const std::string& devicePath)
{
    return IsControllerName(NodeName(devicePath));
}

bool IsNvmeNode(const std::string& devicePath)
{
    return StartsWithText(NodeName(devicePath), "nvme");
}

int32_t ProbePartitionState(const std::string& devicePath)
{
    const std::string name = NodeName(devicePath);
    if (name.empty()) return DM_PARTITIONS_PRESENT;

    std::vector<std::string> disks;
    if (StartsWithText(name, "sg") && IsDigits(name, 2)) {
        // The disk the kernel attached to this very node: no name matching, so sg1 never
        // answers for sg10 and sda never for sdaa.
        if (!Platform::System().ListDirectory("/sys/class/scsi_generic/" + name + "/device/block",
                                              disks) ||
            disks.empty()) {
            return DM_PARTITIONS_PRESENT;
        }
    } else if (IsControllerName(name)) {
        // Which namespace a command will reach is not known here: every one counts.
        std::vector<std::string> entries;
        if (!ControllerNamespaceEntries(name, entries)) return DM_PARTITIONS_PRESENT;
        for (const std::string& entry : entries) disks.push_back(NamespaceHead(entry));
    } else {
        disks.push_back(name);
    }

    for (const std::string& disk : disks) {
        if (disk.empty() || disk.find('/') != std::string::npos || disk == "." || disk == "..") {
            return DM_PARTITIONS_PRESENT;
        }
        if (DiskInUse(disk)) return DM_PARTITIONS_PRESENT;
    }
    return DM_NO_PARTITION;
}

bool CountControllerNamespaces(const std::string& devicePath, uint32_t& count)
{
    const std::string name = NodeName(devicePath);
    std::vector<std::string> entries;
    if (!IsControllerName(name) || !ControllerNamespaceEntries(name, entries)) return false;
    // A multipath controller lists its path entries (nvme0c1n1); each stands for one head.
    std::vector<std::string> heads;
    for (const std::string& entry : entries) heads.push_back(NamespaceHead(entry));
    std::sort(heads.begin(), heads.end());
    count = static_cast<uint32_t>(std::unique(heads.begin(), heads.end()) - heads.begin());
    return true;
}

bool ReadNamespaceId(const std::string& devicePath, uint32_t& namespaceId)
{
    const std::string name = NodeName(devicePath);
    if (!StartsWithText(name, "nvme")) return false;

    if (IsControllerName(name)) {
        std::vector<std::string> entries;
        if (!ControllerNamespaceEntries(name, entries)) return false;
        bool found = false;
        for (const std::string& entry : entries) {
            std::string text;
            uint32_t id = 0;
            if (Platform::System().ReadTextFile("/sys/class/nvme/" + name + "/" + entry + "/nsid",
                                                text) &&
                ParseNamespaceId(text, id) && (!found || id < namespaceId)) {
                namespaceId = id;
                found = true;
            }
        }
        return found;
    }

    std::string text;
    if (Platform::System().ReadTextFile("/sys/class/block/" + name + "/nsid", text) &&
        ParseNamespaceId(text, namespaceId)) {
        return true;
    }

    // The driver answers the namespace id of a namespace node (or of a partition of it)
    // as the ioctl's result.
    const int fd = Platform::System().Open(devicePath, O_RDONLY | O_NONBLOCK);
    if (fd < 0) {
        ReportRefusedAccess(devicePath, errno);
        return false;
    }
    const int result = Platform::System().Ioctl(fd, NVME_IOCTL_ID, nullptr);
    Platform::System().Close(fd);
    if (result <= 0 || static_cast<uint32_t>(result) == 0xFFFFFFFFu) return false;
    namespaceId = static_cast<uint32_t>(result);
    return true;
}

}  // namespace DeviceManagement
