#include "devicemanagement/transport/CommandPath_SCSI.h"

#include "common/Strings.h"
#include "common/platform/System.h"
#include "devicemanagement/transport/AccessNotice.h"
#include "devicemanagement/transport/CommandResend.h"
#include "devicemanagement/transport/SenseData.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>
#include <scsi/sg.h>
#include <string>

namespace DeviceManagement {
namespace {

constexpr uint16_t kDriverSense = 0x08;

// SCSI status bytes.
constexpr uint8_t kStatusGood = 0x00;
constexpr uint8_t kStatusCheckCondition = 0x02;
constexpr uint8_t kStatusConditionMet = 0x04;
constexpr uint8_t kStatusIntermediate = 0x10;
constexpr uint8_t kStatusIntermediateConditionMet = 0x14;

unsigned int TimeoutMilliseconds(int32_t seconds)
{
    if (seconds <= 0) return 0;
    const uint64_t milliseconds = static_cast<uint64_t>(seconds) * 1000u;
    return milliseconds > UINT_MAX ? UINT_MAX : static_cast<unsigned int>(milliseconds);
}

}  // namespace

bool ScsiTransportResult::Delivered() const
{
    const uint16_t driverByte = driverStatus & 0x0F;  // the upper bits are retry hints
    return ioctlResult >= 0 && hostStatus == 0 && (driverByte == 0 || driverByte == kDriverSense);
}

int ScsiDataDirection(CommandFlags flags)
{
    int direction = 0;
    if (flags & CommandFlag::DataIn) direction = SG_DXFER_FROM_DEV;
    if (flags & CommandFlag::DataOut) direction = SG_DXFER_TO_DEV;
    if (flags & CommandFlag::NoData) direction = SG_DXFER_NONE;
    return direction;
}

CommandPath_SCSI::CommandPath_SCSI(const std::string& devicePath) : CommandPath(devicePath)
{
    SetType(std::string(PathType::Scsi));
    SetProtocolName("SCSI");
    SetLogName("CommandPath_SCSI");
}

CommandPath_SCSI::~CommandPath_SCSI() = default;

ScsiTransportResult CommandPath_SCSI::Transport(const uint8_t* cdb, uint8_t cdbLength,
                                                uint8_t* sense, uint8_t senseLength,
                                                CommandFlags flags, uint8_t* data,
                                                uint32_t dataLength)
{
    ScsiTransportResult result =
        TransportOnce(cdb, cdbLength, sense, senseLength, flags, data, dataLength);
    for (int resend = 1; resend <= kTryAgainResends && result.ioctlResult >= 0 &&
                         IsTryAgainHostStatus(result.hostStatus);
         ++resend) {
        if (!IsSafeToResend(cdb, cdbLength, flags, data, dataLength)) break;
        Log("SG_IO host status " + ToHexString(result.hostStatus, 2) +
            " (not done, try again): sending the command again (" + std::to_string(resend) +
            " of " + std::to_string(kTryAgainResends) + ").");
        Platform::System().SleepSeconds(kTryAgainPauseSeconds);
        if (sense != nullptr) std::memset(sense, 0, senseLength);
        result = TransportOnce(cdb, cdbLength, sense, senseLength, flags, data, dataLength);
    }
    return result;
}

ScsiTransportResult CommandPath_SCSI::TransportOnce(const uint8_t* cdb, uint8_t cdbLength,
                                                    uint8_t* sense, uint8_t senseLength,
                                                    CommandFlags flags, uint8_t* data,
                                                    uint32_t dataLength)
{
    ScsiTransportResult result;
    if (sense != nullptr && senseLength > 0) sense[0] = 0;

    sg_io_hdr_t header;
    std::memset(&header, 0, sizeof header);
    header.interface_id = 'S';
    header.dxfer_direction = ScsiDataDirection(flags);
    header.cmd_len = cdbLength;
    header.cmdp = const_cast<unsigned char*>(cdb);
    header.mx_sb_len = senseLength;
    header.sbp = sense;
    header.dxfer_len = dataLength;
    header.dxferp = data;
    header.timeout = TimeoutMilliseconds(GetTimeout());

    SetLastError(0);
    const std::optional<int> handle = GetHandle();
    result.ioctlResult = handle ? Platform::System().Ioctl(*handle, SG_IO, &header) : -1;
    if (handle && result.ioctlResult < 0) ReportRefusedAccess(GetDevicePath(), errno);
    if (result.ioctlResult < 0) {
        SetLastError(result.ioctlResult);
        SetTransfer(dataLength, dataLength);
        lastTransport_ = result;
        return result;
    }

    // The driver fills both status forms; take the full byte, and fall back on the
    // shifted one should only that be set.
    result.status = header.status != 0 ? header.status
                                       : static_cast<uint8_t>(header.masked_status << 1);
    result.hostStatus = header.host_status;
    result.driverStatus = header.driver_status;
    result.senseLength = std::min<uint8_t>(header.sb_len_wr, senseLength);
    if (sense == nullptr) result.senseLength = 0;
    result.residual = header.resid > 0 ? static_cast<uint32_t>(header.resid) : 0u;
    SetTransfer(dataLength, result.residual);

    CommandImage& received = ReceivedImage();
    received.fill(0);
    if (result.senseLength > 0)
        std::memcpy(received.data(), sense, std::min<std::size_t>(result.senseLength, kImageSize));

    lastTransport_ = result;
    return result;
}

void CommandPath_SCSI::LogTransportFailure(const ScsiTransportResult& result) const
{
    if (result.ioctlResult < 0) {
        Log("SG_IO failed with result " + ToSignedDecimalString(result.ioctlResult) + ".");
    } else if (!result.Delivered()) {
        Log("SG_IO transport failure: host status " + ToHexString(result.hostStatus, 2) +
            ", driver status " + ToHexString(result.driverStatus, 2) + ".");
    }
}

int32_t CommandPath_SCSI::SendOpcode(uint8_t* firstBlock, uint8_t firstLength,
                                     uint8_t* secondBlock, uint8_t secondLength,
                                     CommandFlags flags, uint8_t* data, uint32_t dataLength,
                                     void*)
{
    const ScsiTransportResult result =
        Transport(firstBlock, firstLength, secondBlock, secondLength, flags, data, dataLength);

    CommandImage& sent = SentImage();
    sent.fill(0);
    if (firstBlock != nullptr)
        std::memcpy(sent.data(), firstBlock, std::min<std::size_t>(firstLength, kImageSize));

    if (result.ioctlResult < 0) {
        LogTransportFailure(result);
        return result.ioctlResult;
    }
    if (!result.Delivered()) {
        LogTransportFailure(result);
        return DM_SCSI_NOT_ACCEPTED;
    }

    switch (result.status & 0x3E) {
    case kStatusGood:
    case kStatusConditionMet:
    case kStatusIntermediate:
    case kStatusIntermediateConditionMet:
        return DM_NO_ERRORS;
    case kStatusCheckCondition: {
        // Only sense that says the command completed lets it count as done.
        const SenseSummary sense = SummarizeSense(secondBlock, result.senseLength);
        if (sense.present &&
            (sense.key == SenseKey::NoSense || sense.key == SenseKey::RecoveredError))
            return DM_NO_ERRORS;
        return DM_SCSI_NOT_ACCEPTED;
    }
    default:  // BUSY, RESERVATION CONFLICT, TASK SET FULL, COMMAND TERMINATED, ...
        return DM_SCSI_NOT_ACCEPTED;
    }
}

bool CommandPath_SCSI::TestDevice()
{
    uint8_t cdb[6] = {0x03, 0x00, 0x00, 0x00, 0xFF, 0x00};
    uint8_t sense[32] = {};
    uint8_t data[512] = {};
    const int32_t result = SendCommand(cdb, sizeof cdb, sense, sizeof sense,
                                       CommandFlag::DataIn, data, cdb[4]);
    return result != DM_SCSI_NOT_ACCEPTED && result >= 0 && (sense[0] == 0x00 || sense[0] == 0x70);
}

std::unique_ptr<CommandPath> CommandPath_SCSI::Clone() const
{
    auto copy = std::make_unique<CommandPath_SCSI>(CopiedDevicePath());
    copy->SetType(GetType());
    copy->SetDeviceFault(GetDeviceFault());
    copy->SetProtocolName(GetProtocolName());
    return copy;
}

}  // namespace DeviceManagement
