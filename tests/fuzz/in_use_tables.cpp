// What the kernel tells the in-use check before an erase: /proc/swaps,
// /proc/self/mountinfo, a loop device's backing file and a disk's device numbers, whatever
// they hold (names with blanks escaped or not, missing fields, device numbers out of
// range, no line ends), and the loop driver's status answer.
//
// Input: the four texts in that order, separated by NUL bytes (which none of them holds);
// missing ones are empty. Whatever follows the fourth NUL is the backing device numbers
// the loop driver answers (eight bytes, little-endian; fewer and the driver refuses).

#include "devicemanagement/transport/BlockDeviceInfo.h"
#include "support/FakeSystem.h"
#include "support/SimulatedLoopDevice.h"

#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size)
{
    std::vector<std::string> texts(5);
    std::size_t field = 0;
    for (std::size_t i = 0; i < size; ++i) {
        if (data[i] == 0 && field < 4) {
            ++field;
            continue;
        }
        texts[field] += static_cast<char>(data[i]);
    }
    const std::string& swaps = texts[0];
    const std::string& mountinfo = texts[1];
    const std::string& backing = texts[2];
    const std::string& numbers = texts[3];
    uint64_t backingNumbers = 0;
    for (std::size_t i = 0; i < 8 && i < texts[4].size(); ++i) {
        backingNumbers |= uint64_t{static_cast<uint8_t>(texts[4][i])} << (8 * i);
    }
    TestSupport::SimulatedLoopDevice loop(backingNumbers, texts[4].size() < 8 ? ENXIO : 0);

    TestSupport::FakeSystem host;
    // One whole SATA disk behind sg0 and one namespace of an NVMe controller, neither
    // partitioned nor held, so that only the kernel's answers can tell. A loop device is
    // backed by the fuzzed name and answers the fuzzed numbers; /dev/altdisk stands for
    // the SATA disk under another name.
    for (const char* disk : {"sda", "nvme0n1"}) {
        const std::string base = std::string("/sys/class/block/") + disk;
        host.AddFile(base + "/size", "1000\n");
        host.AddFile(base + "/dev", disk[0] == 's' ? numbers : "259:0\n");
        host.AddDirectory(base + "/holders");
    }
    host.AddBlockNode("/dev/sda", 8, 0);
    host.AddBlockNode("/dev/altdisk", 8, 0);
    host.AddBlockNode("/dev/nvme0n1", 259, 0);
    host.AddDirectory("/sys/class/scsi_generic/sg0/device/block/sda");
    host.AddFile("/sys/class/nvme/nvme0/nvme0n1/nsid", "1\n");
    host.AddFile("/proc/swaps", swaps);
    host.AddFile("/proc/self/mountinfo", mountinfo);
    host.AddFile("/sys/block/loop0/loop/backing_file", backing);
    host.AddFile("/sys/block/loop0/dev", "7:0\n");
    host.AddBlockNode("/dev/loop0", 7, 0, &loop);

    (void)DeviceManagement::ProbePartitionState("/dev/sg0");
    (void)DeviceManagement::ProbePartitionState("/dev/nvme0");
    return 0;
}
