#pragma once
// Command paths to a physical drive behind a RAID controller. The commands do not go to
// a device node: they travel inside the RAID library's pass-through request, addressed
// by controller id and device id. The SCSI form puts a command block into the packet;
// the ATA form wraps ATA register blocks in an ATA PASS-THROUGH command block exactly as
// the SCSI generic ATA path does, and sends that through the SCSI form.
//
// Nothing the library hands back is copied beyond the buffer it lands in: the sense
// data is cut to the packet's sense area and the caller's sense buffer, and a reply that
// claims more data than the caller asked for is refused.

#include "devicemanagement/RaidLibrary.h"
#include "devicemanagement/transport/CommandPath.h"

#include <cstdint>
#include <memory>
#include <optional>

namespace DeviceManagement {

// The pass-through packet: a 64-byte head, then the data.
namespace RaidPacket {
inline constexpr std::size_t kDeviceId = 0;      // 2 bytes, low 8 bits of the device id
inline constexpr std::size_t kMarker = 2;        // 1
inline constexpr std::size_t kDirection = 4;     // 0 none, 1 to the device, 2 from it
inline constexpr std::size_t kTimeout = 8;       // 2 bytes, seconds
inline constexpr std::size_t kCdbLength = 11;
inline constexpr std::size_t kCdb = 12;          // 16 bytes
inline constexpr std::size_t kCdbRoom = 16;
inline constexpr std::size_t kSense = 28;        // 32 bytes, written by the library
inline constexpr std::size_t kSenseRoom = 32;
inline constexpr std::size_t kDataLength = 60;   // 4 bytes
inline constexpr std::size_t kHeadSize = 64;
}  // namespace RaidPacket

class CommandPath_LSI : public CommandPath {
public:
    CommandPath_LSI(RaidLibraryContextPtr context, uint32_t controllerId, uint16_t deviceId);
    ~CommandPath_LSI() override;

    // Nothing to open or close: the library holds the controller.
    int32_t Open() override { return 0; }
    int32_t Close() override { return 0; }
    // The library handle stands in for a descriptor.
    std::optional<int> GetHandle() const override;
    bool IsLibraryLoaded() const;

    const RaidLibraryContextPtr& GetContext() const { return context_; }
    uint32_t GetControllerId() const { return controllerId_; }
    uint16_t GetDeviceId() const { return deviceId_; }

private:
    RaidLibraryContextPtr context_;
    uint32_t controllerId_;
    uint16_t deviceId_;
};

class CommandPath_LSI_SCSI : public CommandPath_LSI {
public:
    CommandPath_LSI_SCSI(RaidLibraryContextPtr context, uint32_t controllerId, uint16_t deviceId);

    // firstBlock: the CDB (at most 16 bytes; a longer one is not sent: DM_NOT_SUPPORTED);
    // secondBlock: the sense buffer. 0 when the library answered 0; DM_SCSI_NOT_ACCEPTED
    // when it did not, or when it reports more data than the caller's buffer holds
    // (nothing is copied back then).
    int32_t SendOpcode(uint8_t* firstBlock, uint8_t firstLength, uint8_t* secondBlock,
                       uint8_t secondLength, CommandFlags flags, uint8_t* data,
                       uint32_t dataLength, void* asyncRequest) override;
    // REQUEST SENSE answered.
    bool TestDevice() override;
    std::unique_ptr<CommandPath> Clone() const override;
};

class CommandPath_LSI_ATA_SCSI : public CommandPath_LSI_SCSI {
public:
    CommandPath_LSI_ATA_SCSI(RaidLibraryContextPtr context, uint32_t controllerId,
                             uint16_t deviceId);

    // firstBlock / secondBlock: the current and extended register blocks, updated in place
    // with the returned registers. 0, DM_ATA_ERROR (BSY, DF or ERR in the returned STATUS),
    // or the SCSI form's failure; DM_SCSI_NOT_ACCEPTED also when no registers came back.
    int32_t SendOpcode(uint8_t* firstBlock, uint8_t firstLength, uint8_t* secondBlock,
                       uint8_t secondLength, CommandFlags flags, uint8_t* data,
                       uint32_t dataLength, void* asyncRequest) override;
    // ATA NOP answered by an ATA device (normally by aborting it).
    bool TestDevice() override;
    std::unique_ptr<CommandPath> Clone() const override;
};

}  // namespace DeviceManagement
