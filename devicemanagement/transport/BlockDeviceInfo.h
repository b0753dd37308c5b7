#pragma once
// What the kernel itself says about the block devices behind a drive's node: whether
// they carry partitions, and which NVMe namespace a node stands for. Both are read from
// sysfs (and, for the namespace, the driver's namespace-id ioctl) through the system
// seam, never guessed from the digits of a node's name.

#include <cstdint>
#include <string>

namespace DeviceManagement {

// DM_PARTITIONS_PRESENT (13) or DM_NO_PARTITION (14) for the disks behind a node:
// /dev/sgN (the SCSI disk the kernel attached to it), /dev/nvmeN (every namespace of the
// controller), or a block node (/dev/nvme0n1, /dev/sda). A disk counts as in use when
// the node is itself a partition, when its sysfs directory lists a partition of its own
// or a holder (device mapper, md, LVM on the whole disk), when a file system is mounted
// on the whole disk, when the whole disk is active swap (/proc/swaps), when a loop
// device is backed by the disk (by device numbers, as the loop driver reports them), or
// when the kernel refuses an exclusive open of its node (EBUSY: claimed by swap, md,
// device mapper or anything else). Whenever the kernel's answer cannot be read, or a
// check cannot decide (the exclusive open fails for another reason or reaches a node that
// is not the disk, a loop device can be neither asked nor its backing file looked at),
// the result is DM_PARTITIONS_PRESENT: a destructive command then warns instead of
// silently going ahead.
int32_t ProbePartitionState(const std::string& devicePath);

// The namespace id of an NVMe node. A namespace node (/dev/nvme0n1, or a partition of
// it): its sysfs "nsid" entry, else NVME_IOCTL_ID on the node. A controller node
// (/dev/nvme0): the lowest namespace id among the namespaces sysfs lists for it. False
// when the kernel does not tell (the id is then left alone) or the node is not NVMe.
bool ReadNamespaceId(const std::string& devicePath, uint32_t& namespaceId);

// How many namespaces the kernel attached under an NVMe controller node (/dev/nvme0).
// False when the node is no controller node or sysfs does not list it.
bool CountControllerNamespaces(const std::string& devicePath, uint32_t& count);

// "/dev/nvme" and digits only: an NVMe controller's character node.
bool IsNvmeControllerNode(const std::string& devicePath);
// Any node whose name begins with "nvme": controllers, namespaces and their partitions.
bool IsNvmeNode(const std::string& devicePath);

}  // namespace DeviceManagement
