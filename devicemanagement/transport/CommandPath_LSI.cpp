#include "devicemanagement/transport/CommandPath_LSI.h"

#include "devicemanagement/transport/CommandPath_ATA_SCSI.h"
#include "devicemanagement/transport/SenseData.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

namespace DeviceManagement {
namespace {

void PutLe(std::vector<uint8_t>& bytes, std::size_t offset, uint32_t value, std::size_t width)
{
    for (std::size_t i = 0; i < width; ++i) bytes[offset + i] = static_cast<uint8_t>(value >> (8 * i));
}

uint32_t GetLe32(const std::vector<uint8_t>& bytes, std::size_t offset)
{
    uint32_t value = 0;
    for (std::size_t i = 0; i < 4; ++i) value |= static_cast<uint32_t>(bytes[offset + i]) << (8 * i);
    return value;
}

constexpr uint8_t kDirectionNone = 0;
constexpr uint8_t kDirectionToDevice = 1;
constexpr uint8_t kDirectionFromDevice = 2;

}  // namespace

CommandPath_LSI::CommandPath_LSI(RaidLibraryContextPtr context, uint32_t controllerId,
                                 uint16_t deviceId)
    : context_(std::move(context)), controllerId_(controllerId), deviceId_(deviceId)
{
    SetLogName("CommandPath_LSI");
}

CommandPath_LSI::~CommandPath_LSI() = default;

bool CommandPath_LSI::IsLibraryLoaded() const
{
    return context_ != nullptr && context_->libraryHandle != nullptr;
}

std::optional<int> CommandPath_LSI::GetHandle() const
{
    // The library is the path's only handle; there is no descriptor to hand out.
    return IsLibraryLoaded() ? std::optional<int>(0) : std::nullopt;
}

CommandPath_LSI_SCSI::CommandPath_LSI_SCSI(RaidLibraryContextPtr context, uint32_t controllerId,
                                           uint16_t deviceId)
    : CommandPath_LSI(std::move(context), controllerId, deviceId)
{
    SetType(std::string(PathType::Scsi));
    SetProtocolName("SCSI over RAID library");
    SetLogName("CommandPath_LSI_SCSI");
}

int32_t CommandPath_LSI_SCSI::SendOpcode(uint8_t* firstBlock, uint8_t firstLength,
                                         uint8_t* secondBlock, uint8_t secondLength,
                                         CommandFlags flags, uint8_t* data, uint32_t dataLength,
                                         void*)
{
    // Whatever happens below, nothing has moved until the library says otherwise.
    SetTransfer(dataLength, dataLength);

    // The packet carries 16 command bytes; a longer block (READ (32)) cannot travel.
    if (firstBlock == nullptr || firstLength == 0 || firstLength > RaidPacket::kCdbRoom) {
        Log("Command block of " + std::to_string(firstLength) + " bytes not sent.");
        return DM_NOT_SUPPORTED;
    }
    if ((dataLength != 0 && data == nullptr) ||
        dataLength > std::numeric_limits<uint32_t>::max() - RaidPacket::kHeadSize) {
        return DM_NOT_SUPPORTED;
    }

    CommandImage& sent = SentImage();
    sent.fill(0);
    std::memcpy(sent.data(), firstBlock, firstLength);

    std::vector<uint8_t> packet(RaidPacket::kHeadSize + dataLength, 0);
    PutLe(packet, RaidPacket::kDeviceId, GetDeviceId() & 0xFFu, 2);
    packet[RaidPacket::kMarker] = 1;
    const int32_t timeout = std::clamp<int32_t>(GetTimeout(), 0, 0xFFFF);
    PutLe(packet, RaidPacket::kTimeout, static_cast<uint32_t>(timeout), 2);
    PutLe(packet, RaidPacket::kDataLength, dataLength, 4);
    packet[RaidPacket::kCdbLength] = firstLength;
    std::memcpy(&packet[RaidPacket::kCdb], firstBlock, firstLength);

    uint8_t direction = kDirectionNone;
    if (flags & CommandFlag::DataIn) {
        direction = kDirectionFromDevice;
    } else if (flags & CommandFlag::DataOut) {
        direction = kDirectionToDevice;
        if (dataLength != 0) std::memcpy(&packet[RaidPacket::kHeadSize], data, dataLength);
    }
    packet[RaidPacket::kDirection] = direction;

    RaidLibraryCommand command(RaidRequests::PassThrough.type, RaidRequests::PassThrough.command,
                               GetControllerId());
    command.SetDeviceId(GetDeviceId());
    command.SetData(packet.data(), static_cast<uint32_t>(packet.size()));
    const RaidEntryFunction entry = GetContext() != nullptr ? GetContext()->entry : nullptr;
    if (entry == nullptr) {
        Log("The RAID library is not loaded.");
        return DM_SCSI_NOT_ACCEPTED;
    }
    if (command.Send(entry) != 0) return DM_SCSI_NOT_ACCEPTED;

    // The library says how much data it moved; it may not claim more than the buffer
    // the caller gave, or we would hand out bytes that never came from the drive.
    const uint32_t replyLength = GetLe32(packet, RaidPacket::kDataLength);
    if (replyLength > dataLength) {
        Log("The RAID library reported " + std::to_string(replyLength) + " data bytes for a " +
            std::to_string(dataLength) + "-byte buffer.");
        return DM_SCSI_NOT_ACCEPTED;
    }

    std::memcpy(firstBlock, &packet[RaidPacket::kCdb], firstLength);
    const std::size_t senseCount = std::min<std::size_t>(secondLength, RaidPacket::kSenseRoom);
    if (secondBlock != nullptr) std::memcpy(secondBlock, &packet[RaidPacket::kSense], senseCount);
    CommandImage& received = ReceivedImage();
    received.fill(0);
    std::memcpy(received.data(), &packet[RaidPacket::kSense], senseCount);
    if (replyLength != 0) std::memcpy(data, &packet[RaidPacket::kHeadSize], replyLength);
    SetTransfer(dataLength, dataLength - replyLength);
    return DM_NO_ERRORS;
}

bool CommandPath_LSI_SCSI::TestDevice()
{
    uint8_t cdb[6] = {0x03, 0x00, 0x00, 0x00, 0xFF, 0x00};
    uint8_t sense[32] = {};
    uint8_t data[512] = {};
    const int32_t status = CommandPath_LSI_SCSI::SendOpcode(cdb, sizeof cdb, sense, sizeof sense,
                                                            CommandFlag::DataIn, data,
                                                            sizeof data, nullptr);
    if (status == DM_SCSI_NOT_ACCEPTED || status < 0 || status == DM_NOT_SUPPORTED) return false;
    return sense[0] == 0x00 || sense[0] == 0x70;
}

std::unique_ptr<CommandPath> CommandPath_LSI_SCSI::Clone() const
{
    auto copy = std::make_unique<CommandPath_LSI_SCSI>(GetContext(), GetControllerId(), GetDeviceId());
    copy->SetDeviceFault(GetDeviceFault());
    return copy;
}

CommandPath_LSI_ATA_SCSI::CommandPath_LSI_ATA_SCSI(RaidLibraryContextPtr context,
                                                   uint32_t controllerId, uint16_t deviceId)
    : CommandPath_LSI_SCSI(std::move(context), controllerId, deviceId)
{
    SetType(std::string(PathType::Ata));
    SetProtocolName("ATA over RAID library");
    SetLogName("CommandPath_LSI_ATA_SCSI");
}

int32_t CommandPath_LSI_ATA_SCSI::SendOpcode(uint8_t* firstBlock, uint8_t firstLength,
                                             uint8_t* secondBlock, uint8_t secondLength,
                                             CommandFlags flags, uint8_t* data,
                                             uint32_t dataLength, void*)
{
    AtaRegisterPair registers(firstBlock, firstLength, secondBlock, secondLength);
    AtaRegisterBlock& current = registers.current;
    AtaRegisterBlock& extended = registers.extended;

    AtaPassThroughCdb cdb = BuildAtaPassThroughCdb(current, extended, flags);
    uint8_t sense[RaidPacket::kSenseRoom] = {};
    const int32_t status = CommandPath_LSI_SCSI::SendOpcode(
        cdb.bytes.data(), cdb.length, sense, sizeof sense, flags, data, dataLength, nullptr);

    registers.FillImage(SentImage());

    AtaSenseLayout layout = AtaSenseLayout::None;
    if (status == DM_NO_ERRORS) layout = ParseAtaReturnDescriptor(sense, sizeof sense, current, extended);

    registers.FillImage(ReceivedImage());

    registers.CopyOut(firstBlock, firstLength, secondBlock, secondLength);

    if (status != DM_NO_ERRORS) return status;
    if (layout == AtaSenseLayout::None) {
        // Without returned registers nothing says the drive did the command.
        Log("No ATA registers in the returned sense data.");
        return DM_SCSI_NOT_ACCEPTED;
    }
    SetDeviceFault((current[AtaRegister::Status] & AtaStatus::DeviceFault) != 0);
    const int32_t completion = AtaCompletionStatus(current);
    if (completion != DM_NO_ERRORS) return completion;
    if (GetResidualCount() != 0) {
        Log("Data phase short by " + std::to_string(GetResidualCount()) + " bytes.");
        return DM_SCSI_NOT_ACCEPTED;
    }
    return DM_NO_ERRORS;
}

bool CommandPath_LSI_ATA_SCSI::TestDevice()
{
    if (Open() != 0) return false;
    AtaRegisterBlock current{};
    AtaRegisterBlock extended{};
    uint8_t data[512] = {};
    CommandPath_LSI_ATA_SCSI::SendOpcode(current.data(), 8, extended.data(), 8, CommandFlag::NoData,
                                         data, 0, nullptr);
    const uint8_t status = current[AtaRegister::Status];
    const bool usable = status == 0x51 || status == 0x41 || status == 0x71 ||
                        current[AtaRegister::Error] == 0x04;
    Close();
    return usable;
}

std::unique_ptr<CommandPath> CommandPath_LSI_ATA_SCSI::Clone() const
{
    auto copy =
        std::make_unique<CommandPath_LSI_ATA_SCSI>(GetContext(), GetControllerId(), GetDeviceId());
    copy->SetDeviceFault(GetDeviceFault());
    return copy;
}

}  // namespace DeviceManagement
