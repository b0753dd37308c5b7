#pragma once
// The adapter that always exists: it finds the drives of the host through sysfs and
// the device directory. Every SCSI generic node that is a disk (USB disks
// only on request) and every NVMe namespace node becomes one Drive. With the partition
// scan on it also lists the partitions of the SCSI disks and marks the one that holds
// the operating system.
//
// Its drives are the raw material of the other adapters: the NVMe adapters take over
// the namespaces of their controllers, and the RAID adapters attach their volumes'
// members to the SCSI generic drive that shows the volume.

#include "devicemanagement/Adapter.h"

#include <memory>
#include <string>
#include <vector>

namespace DeviceManagement {

class Adapter_Generic_Linux : public Adapter {
public:
    Adapter_Generic_Linux();
    ~Adapter_Generic_Linux() override;

    std::unique_ptr<Device> Clone() const override;
    // "GENERIC": also the class name, so the source name of every log line.
    std::string BuildIdentifier() const override;
    // The generic adapter argument is not used.
    void ScanForDrives(const ScanOptions& options, Adapter* genericAdapter) override;
    int32_t Reset() override { return 0; }

    // SCSI generic disks first, in the listing's name order, then NVMe namespace nodes.
    void FindPhysicalDrives(const ScanOptions& options, OwnedDevices& drives);
    // The partitions of each SCSI generic disk of the list.
    void FindLogicalDrives(OwnedDevices& drives);
    // Marks the partitions that hold / or /boot.
    void FindOSPartition(OwnedDevices& drives);

    // Appends a new generic adapter.
    static void Create(std::vector<std::unique_ptr<Adapter>>& adapters);
};

// A line of the /dev listing names an NVMe namespace node (or a partition of one) when
// "nvme" first occurs right after "/dev/" and its last "n" stands beyond position 9:
// /dev/nvme0n1, /dev/nvme10n1, /dev/nvme0n1p1; not /dev/nvme0, /dev/nvme10 or
// /dev/nvme-fabrics.
bool IsNvmeNamespaceNode(const std::string& line);

// The Lun of an NVMe node: the namespace id the kernel gives for it, less one; -1 when
// the kernel does not tell, which addresses no namespace at all.
int32_t KernelNamespaceLun(const std::string& nodePath);

}  // namespace DeviceManagement
