#pragma once
// The NVMe administrative commands: each builder fills an NvmeAdminCommand and sends it
// on the NVMe controller's command path with its data length in bytes.
//
// Every builder takes, after its own arguments, a 16-byte completion buffer (completion
// dword 0 in its first four bytes) and the data buffer, and returns the path's raw
// result: 0, a positive NVMe status, -1, or DM_NVME_BLOCK_SIZE.

#include "devicemanagement/transport/CommandSet.h"
#include "devicemanagement/transport/NvmeCommands.h"

namespace DeviceManagement {

class CommandSet_NVME : public CommandSet {
public:
    CommandSet_NVME(PropertyList& properties, CommandPath& path);
    ~CommandSet_NVME() override;

    std::unique_ptr<CommandSet> Clone(PropertyList& properties, CommandPath& path) const override;
    // Security Send / Receive of count x SectorSize bytes.
    int32_t SecuritySend(uint8_t* buffer, uint8_t protocol, uint16_t protocolSpecific,
                         uint16_t count) override;
    int32_t SecurityReceive(uint8_t* buffer, uint8_t protocol, uint16_t protocolSpecific,
                            uint16_t count) override;

    int32_t AsynchronousEventRequest(uint8_t* completion);
    // CNS bit 0: 1 controller, 0 namespace. 4096 bytes in.
    int32_t Identify(uint32_t cns, uint32_t namespaceId, uint8_t* completion, uint8_t* data);
    // dwordCount dwords in (0 is taken as 1).
    int32_t GetLogPage(uint8_t logId, uint16_t dwordCount, uint32_t namespaceId,
                       uint8_t* completion, uint8_t* data);
    // Current value; the result comes back in completion dword 0. No data moves.
    int32_t GetFeatures(uint8_t featureId, uint32_t namespaceId, uint32_t dword11,
                        uint8_t* completion, uint8_t* data);
    int32_t SetFeatures(uint8_t featureId, uint32_t namespaceId, uint32_t dword11,
                        uint32_t dword12, uint8_t* completion, uint8_t* data);
    int32_t FormatNvm(uint32_t namespaceId, uint8_t lbaFormat, uint8_t metadataSetting,
                      uint8_t protectionInformation, uint8_t protectionLocation,
                      uint8_t secureEraseSetting, uint8_t* completion, uint8_t* data);
    int32_t FirmwareActivate(uint32_t slot, uint32_t action, uint8_t* completion, uint8_t* data);
    // dwordCount dwords out at dwordOffset; a count of 0, or one whose length does not fit
    // 32 bits, is refused (nothing sent).
    int32_t FirmwareImageDownload(uint32_t dwordCount, uint32_t dwordOffset, uint8_t* completion,
                                  uint8_t* data);
    int32_t SecurityReceiveCommand(uint32_t length, uint16_t protocolSpecific,
                                   uint8_t securityProtocol, uint8_t* completion, uint8_t* data);
    int32_t SecuritySendCommand(uint32_t length, uint16_t protocolSpecific,
                                uint8_t securityProtocol, uint8_t* completion, uint8_t* data);

    // NVM command set (I/O queue) commands. The path reaches only the admin queue, where
    // these opcodes name other commands (queue deletion and creation, Set Features), so
    // they are never sent: DM_NOT_SUPPORTED.
    int32_t Flush(uint32_t unused, uint32_t namespaceId, uint8_t* completion, uint8_t* data);
    int32_t DatasetManagement(uint32_t value, uint32_t namespaceId, uint8_t numberOfRanges,
                              uint8_t idr, uint8_t idw, uint8_t ad, uint8_t* completion,
                              uint8_t* data);
    int32_t Compare(uint32_t unused, uint32_t namespaceId, uint64_t startingLba,
                    uint16_t numberOfBlocks, uint8_t prinfo, uint8_t fua, uint8_t lr,
                    uint32_t referenceTag, uint16_t applicationTag, uint16_t applicationTagMask,
                    uint8_t* completion, uint8_t* data);
    int32_t WriteUncorrectable(uint32_t value, uint32_t namespaceId, uint64_t startingLba,
                               uint16_t numberOfBlocks, uint8_t* completion, uint8_t* data);

    // Any admin command: the opcode value fills the block's first four bytes; direction
    // 0 none, 1 to the controller, 2 from it.
    int32_t SendAdminCommand(uint32_t opcode, uint32_t namespaceId, uint32_t dword10,
                             uint32_t dword11, uint32_t dword12, uint32_t dword13,
                             uint32_t dword14, uint32_t dword15, uint8_t direction,
                             uint32_t dataLength, uint8_t* completion, uint8_t* data);
    int32_t VendorRead(uint32_t dword12, uint32_t dword13, uint32_t dword11, uint32_t dwordCount,
                       uint8_t* completion, uint8_t* data);
    int32_t VendorWrite(uint32_t dword12, uint32_t dword13, uint32_t dword11, uint32_t dwordCount,
                        uint8_t* completion, uint8_t* data);

    // Forwarded to the path, which supports none.
    int32_t SendIoControl(uint32_t code, uint8_t* buffer, uint32_t length);

private:
    int32_t Send(NvmeAdminCommand& block, uint8_t direction, uint8_t* completion,
                 uint8_t* data, uint32_t dataLength);
};

}  // namespace DeviceManagement
