/*
 * Builds NVMe admin commands and sends them through the device's command path. Each builder gets a
 * zeroed block from Begin, fills in the opcode, the namespace and the command dwords, and passes
 * it to Send. Send adds a direction code, a 16-byte completion buffer and the data buffer, and
 * returns the path's status unchanged. SecuritySend and SecurityReceive turn a count of sectors
 * into a byte length and forward to the security builders. The builders that compute a byte length
 * return DM_NOT_SUPPORTED when that length does not fit 32 bits, and Flush, DatasetManagement,
 * Compare and WriteUncorrectable return it without sending anything.
 */
#include "devicemanagement/transport/CommandSet_NVME.h"

#include "devicemanagement/transport/CommandPath.h"

#include <cstdint>
#include <cstring>

namespace DeviceManagement {
namespace {

// Direction codes in the flag byte (the NVMe path ignores them).
constexpr uint8_t kNoData = 0;
constexpr uint8_t kToController = 1;
constexpr uint8_t kFromController = 2;

// Identify always asks for this many bytes, so its data buffer must hold 4096 bytes.
constexpr uint32_t kIdentifyLength = 4096;

// A data length the ioctl block can carry; beyond it the command would ask the
// controller for more than the buffer the driver maps.
bool Fits(uint64_t bytes) { return bytes <= UINT32_MAX; }

NvmeAdminCommand Begin(uint8_t opcode, uint32_t namespaceId = 0)
{
    // The memset leaves every reserved field and every unset command dword at zero. Builders only
    // write the fields they use. With no namespace given, the command goes to namespace 0.
    NvmeAdminCommand command;
    std::memset(&command, 0, sizeof command);
    command.opcode = opcode;
    command.nsid = namespaceId;
    return command;
}

}  // namespace

CommandSet_NVME::CommandSet_NVME(PropertyList& properties, CommandPath& path)
    : CommandSet(properties, path, KindNvme)
{
}

CommandSet_NVME::~CommandSet_NVME() = default;

std::unique_ptr<CommandSet> CommandSet_NVME::Clone(PropertyList& properties,
                                                   CommandPath& path) const
{
    // Builds a new set on the given property list and path rather than on this object's own.
    return std::make_unique<CommandSet_NVME>(properties, path);
}

int32_t CommandSet_NVME::Send(NvmeAdminCommand& block, uint8_t direction, uint8_t* completion,
                              uint8_t* data, uint32_t dataLength)
{
    // The completion length is fixed at 16, so every caller's completion buffer must have room for
    // 16 bytes.
    return GetCommandPath().SendCommand(reinterpret_cast<uint8_t*>(&block), sizeof block,
                                        completion, 16, direction, data, dataLength);
}

int32_t CommandSet_NVME::SecuritySend(uint8_t* buffer, uint8_t protocol,
                                      uint16_t protocolSpecific, uint16_t count)
{
    // The length is sectors times SectorSize(), so a count of 2 with 512-byte sectors gives 1024
    // bytes. It is computed in 64 bits, so the product cannot wrap before Fits checks it.
    const uint64_t length = static_cast<uint64_t>(count) * SectorSize();
    if (!Fits(length)) return DM_NOT_SUPPORTED;
    // The completion entry is local and is dropped after the call. Callers only see the returned
    // status.
    uint8_t completion[16] = {};
    return SecuritySendCommand(static_cast<uint32_t>(length), protocolSpecific, protocol,
                               completion, buffer);
}

int32_t CommandSet_NVME::SecurityReceive(uint8_t* buffer, uint8_t protocol,
                                         uint16_t protocolSpecific, uint16_t count)
{
    // Same sector-to-byte conversion and 32-bit check as SecuritySend, for the receive direction.
    const uint64_t length = static_cast<uint64_t>(count) * SectorSize();
    if (!Fits(length)) return DM_NOT_SUPPORTED;
    uint8_t completion[16] = {};
    return SecurityReceiveCommand(static_cast<uint32_t>(length), protocolSpecific, protocol,
                                  completion, buffer);
}

int32_t CommandSet_NVME::AsynchronousEventRequest(uint8_t* completion)
{
    NvmeAdminCommand command = Begin(0x0C);
    return Send(command, kNoData, completion, nullptr, 0);
}

int32_t CommandSet_NVME::Identify(uint32_t cns, uint32_t namespaceId, uint8_t* completion,
                                  uint8_t* data)
{
    NvmeAdminCommand command = Begin(0x06, namespaceId);
    // Only bit 0 of cns reaches CDW10, so a cns of 2 is sent as 0.
    command.cdw10 = cns & 1;
    return Send(command, kFromController, completion, data, kIdentifyLength);
}

int32_t CommandSet_NVME::GetLogPage(uint8_t logId, uint16_t dwordCount, uint32_t namespaceId,
                                    uint8_t* completion, uint8_t* data)
{
    // A dwordCount of 0 is treated as 1, which asks for 4 bytes.
    const uint32_t dwords = dwordCount == 0 ? 1u : dwordCount;
    NvmeAdminCommand command = Begin(0x02, namespaceId);
    // NUMD is 0's based. The 16 bits of NUMDL hold every count the argument can give, so
    // the command always asks for exactly what the data length provides for.
    command.cdw10 = logId | ((dwords - 1) << 16);
    // For example, dwordCount 128 gives NUMDL 127 and a data length of 512 bytes.
    return Send(command, kFromController, completion, data, dwords * 4);
}

int32_t CommandSet_NVME::GetFeatures(uint8_t featureId, uint32_t namespaceId, uint32_t dword11,
                                     uint8_t* completion, uint8_t* data)
{
    NvmeAdminCommand command = Begin(0x0A, namespaceId);
    command.cdw10 = featureId;
    command.cdw11 = dword11;
    // The data pointer is passed on, but the length is 0, so the path is told that no data moves.
    return Send(command, kNoData, completion, data, 0);
}

int32_t CommandSet_NVME::SetFeatures(uint8_t featureId, uint32_t namespaceId, uint32_t dword11,
                                     uint32_t dword12, uint8_t* completion, uint8_t* data)
{
    NvmeAdminCommand command = Begin(0x09, namespaceId);
    command.cdw10 = featureId;
    command.cdw11 = dword11;
    command.cdw12 = dword12;
    return Send(command, kNoData, completion, data, 0);
}

int32_t CommandSet_NVME::FormatNvm(uint32_t namespaceId, uint8_t lbaFormat,
                                   uint8_t metadataSetting, uint8_t protectionInformation,
                                   uint8_t protectionLocation, uint8_t secureEraseSetting,
                                   uint8_t* completion, uint8_t* data)
{
    NvmeAdminCommand command = Begin(0x80, namespaceId);
    // LBAF goes in bits 3:0, MSET in bit 4, PI in bits 7:5, PIL in bit 8 and SES in bits 11:9.
    // Multiplying by 0x20 shifts PI up by five bits, and the mask drops anything above bit 7. So a
    // PI of 3 gives 0x60, and a PI of 8 gives 0.
    command.cdw10 = (lbaFormat & 0x0Fu) | (metadataSetting & 1u) << 4 |
                    ((protectionInformation * 0x20u) & 0xFFu) | (protectionLocation & 1u) << 8 |
                    (secureEraseSetting & 7u) << 9;
    return Send(command, kNoData, completion, data, 0);
}

int32_t CommandSet_NVME::FirmwareActivate(uint32_t slot, uint32_t action, uint8_t* completion,
                                          uint8_t* data)
{
    NvmeAdminCommand command = Begin(0x10);
    // The slot goes in bits 2:0 and the action in bits 4:3. For example, slot 2 with action 1
    // gives 0x0A.
    command.cdw10 = (slot & 7u) | (action & 3u) << 3;
    return Send(command, kNoData, completion, data, 0);
}

int32_t CommandSet_NVME::FirmwareImageDownload(uint32_t dwordCount, uint32_t dwordOffset,
                                               uint8_t* completion, uint8_t* data)
{
    // NUMD is 0's based: a count of 0 would ask for 2^32 dwords with no buffer behind it.
    if (dwordCount == 0 || !Fits(dwordCount * 4ull)) return DM_NOT_SUPPORTED;
    NvmeAdminCommand command = Begin(0x11);
    // After the checks, dwordCount * 4 cannot exceed UINT32_MAX, so the 32-bit data length below
    // is exact.
    command.cdw10 = dwordCount - 1;
    command.cdw11 = dwordOffset;
    return Send(command, kToController, completion, data, dwordCount * 4);
}

int32_t CommandSet_NVME::SecurityReceiveCommand(uint32_t length, uint16_t protocolSpecific,
                                                uint8_t securityProtocol, uint8_t* completion,
                                                uint8_t* data)
{
    NvmeAdminCommand command = Begin(0x82);
    // SECP goes in bits 31:24 and SPSP in bits 23:8. For example, protocol 0x01 with
    // protocolSpecific 0x0001 gives 0x01000100. CDW11 carries the same byte count as the data
    // length.
    command.cdw10 = static_cast<uint32_t>(securityProtocol) << 24 |
                    static_cast<uint32_t>(protocolSpecific) << 8;
    command.cdw11 = length;
    return Send(command, kFromController, completion, data, length);
}

int32_t CommandSet_NVME::SecuritySendCommand(uint32_t length, uint16_t protocolSpecific,
                                             uint8_t securityProtocol, uint8_t* completion,
                                             uint8_t* data)
{
    // Same CDW10 layout as the receive builder, with the data going to the controller.
    NvmeAdminCommand command = Begin(0x81);
    command.cdw10 = static_cast<uint32_t>(securityProtocol) << 24 |
                    static_cast<uint32_t>(protocolSpecific) << 8;
    command.cdw11 = length;
    return Send(command, kToController, completion, data, length);
}

// This returns at once without building or sending a command, as do the three stubs below.
int32_t CommandSet_NVME::Flush(uint32_t, uint32_t, uint8_t*, uint8_t*) { return DM_NOT_SUPPORTED; }

int32_t CommandSet_NVME::DatasetManagement(uint32_t, uint32_t, uint8_t, uint8_t, uint8_t,
                                           uint8_t, uint8_t*, uint8_t*)
{
    return DM_NOT_SUPPORTED;
}

int32_t CommandSet_NVME::Compare(uint32_t, uint32_t, uint64_t, uint16_t, uint8_t, uint8_t,
                                 uint8_t, uint32_t, uint16_t, uint16_t, uint8_t*, uint8_t*)
{
    return DM_NOT_SUPPORTED;
}

int32_t CommandSet_NVME::WriteUncorrectable(uint32_t, uint32_t, uint64_t, uint16_t, uint8_t*,
                                            uint8_t*)
{
    return DM_NOT_SUPPORTED;
}

int32_t CommandSet_NVME::SendAdminCommand(uint32_t opcode, uint32_t namespaceId, uint32_t dword10,
                                          uint32_t dword11, uint32_t dword12, uint32_t dword13,
                                          uint32_t dword14, uint32_t dword15, uint8_t direction,
                                          uint32_t dataLength, uint8_t* completion,
                                          uint8_t* data)
{
    // The 32-bit opcode argument is unpacked: bits 7:0 become the opcode, bits 15:8 the flags and
    // bits 31:16 the rsvd1 field. For example, 0x000140C0 gives opcode 0xC0, flags 0x40 and rsvd1
    // 0x0001.
    NvmeAdminCommand command = Begin(0, namespaceId);
    command.opcode = static_cast<uint8_t>(opcode);
    command.flags = static_cast<uint8_t>(opcode >> 8);
    command.rsvd1 = static_cast<uint16_t>(opcode >> 16);
    command.cdw10 = dword10;
    command.cdw11 = dword11;
    command.cdw12 = dword12;
    command.cdw13 = dword13;
    command.cdw14 = dword14;
    command.cdw15 = dword15;
    // The direction and data length go to the path exactly as given. No Fits check or size check
    // is made here.
    return Send(command, direction, completion, data, dataLength);
}

int32_t CommandSet_NVME::VendorRead(uint32_t dword12, uint32_t dword13, uint32_t dword11,
                                    uint32_t dwordCount, uint8_t* completion, uint8_t* data)
{
    if (!Fits(dwordCount * 4ull)) return DM_NOT_SUPPORTED;
    NvmeAdminCommand command = Begin(0xD1);
    // The count goes into CDW10 as given, not in 0's-based form, and a count of 0 moves no data.
    // Only the low byte of dword13 is kept in CDW13.
    command.cdw10 = dwordCount;
    command.cdw11 = dword11;
    command.cdw12 = dword12;
    command.cdw13 = dword13 & 0xFFu;
    return Send(command, kFromController, completion, data, dwordCount * 4);
}

int32_t CommandSet_NVME::VendorWrite(uint32_t dword12, uint32_t dword13, uint32_t dword11,
                                     uint32_t dwordCount, uint8_t* completion, uint8_t* data)
{
    if (!Fits(dwordCount * 4ull)) return DM_NOT_SUPPORTED;
    NvmeAdminCommand command = Begin(0xD0);
    // Same layout as VendorRead, with opcode 0xD0 and data going to the controller.
    command.cdw10 = dwordCount;
    command.cdw11 = dword11;
    command.cdw12 = dword12;
    command.cdw13 = dword13 & 0xFFu;
    return Send(command, kToController, completion, data, dwordCount * 4);
}

int32_t CommandSet_NVME::SendIoControl(uint32_t code, uint8_t* buffer, uint32_t length)
{
    // Forwards straight to the path without building a command block or touching the data.
    return GetCommandPath().SendIoControl(code, buffer, length);
}

}  // namespace DeviceManagement
