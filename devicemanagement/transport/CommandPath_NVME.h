#pragma once
// NVMe commands to an NVMe controller through the Linux NVMe driver's pass-through
// ioctls on the controller's character node (/dev/nvme0 ...).

#include "devicemanagement/transport/CommandPath.h"
#include "devicemanagement/transport/NvmeCommands.h"

namespace DeviceManagement {

class CommandPath_NVME : public CommandPath {
public:
    explicit CommandPath_NVME(const std::string& devicePath);
    ~CommandPath_NVME() override;

    // firstBlock: an NvmeAdminCommand (72 bytes, admin pass-through) or an NvmeUserIo
    // (48 bytes, I/O pass-through); secondBlock: the completion buffer (16 bytes). The
    // path fills the block's data address and length, and the admin block's time-out
    // from the path's time-out, so long commands are not cut off by the driver's default.
    // Returns the driver's raw result: 0, a positive NVMe status, or -1 when the call
    // failed; DM_NVME_BLOCK_SIZE for a block of another length (nothing sent). The
    // flags are ignored.
    int32_t SendOpcode(uint8_t* firstBlock, uint8_t firstLength, uint8_t* secondBlock,
                       uint8_t secondLength, CommandFlags flags, uint8_t* data,
                       uint32_t dataLength, void* asyncRequest) override;
    // True on a controller's character node, which answers Identify and refuses I/O
    // commands; false on a namespace's block node, and on nodes that are not NVMe.
    bool TestDevice() override;
    std::unique_ptr<CommandPath> Clone() const override;
};

}  // namespace DeviceManagement
