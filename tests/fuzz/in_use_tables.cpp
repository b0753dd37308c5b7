// The kernel's tables that the in-use check before an erase reads: /proc/swaps and
// /proc/self/mountinfo, whatever their lines hold (names with blanks escaped or not,
// missing fields, device numbers out of range, no line ends).
//
// Input: a byte that splits the rest, then /proc/swaps up to the split and
// /proc/self/mountinfo after it.

#include "devicemanagement/transport/BlockDeviceInfo.h"
#include "support/FakeSystem.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size)
{
    if (size < 1) return 0;
    const std::size_t split = std::min<std::size_t>(data[0], size - 1);
    const std::string swaps(reinterpret_cast<const char*>(data + 1), split);
    const std::string mountinfo(reinterpret_cast<const char*>(data + 1 + split), size - 1 - split);

    TestSupport::FakeSystem host;
    // One whole SATA disk behind sg0 and one namespace of an NVMe controller, neither
    // partitioned nor held, so that only the tables can tell.
    for (const char* disk : {"sda", "nvme0n1"}) {
        const std::string base = std::string("/sys/class/block/") + disk;
        host.AddFile(base + "/size", "1000\n");
        host.AddFile(base + "/dev", disk[0] == 's' ? "8:0\n" : "259:0\n");
        host.AddDirectory(base + "/holders");
    }
    host.AddDirectory("/sys/class/scsi_generic/sg0/device/block/sda");
    host.AddFile("/sys/class/nvme/nvme0/nvme0n1/nsid", "1\n");
    host.AddFile("/proc/swaps", swaps);
    host.AddFile("/proc/self/mountinfo", mountinfo);

    (void)DeviceManagement::ProbePartitionState("/dev/sg0");
    (void)DeviceManagement::ProbePartitionState("/dev/nvme0");
    return 0;
}
