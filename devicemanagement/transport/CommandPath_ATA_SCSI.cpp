#include "devicemanagement/transport/CommandPath_ATA_SCSI.h"

#include "common/Strings.h"

#include <algorithm>
#include <cstring>
#include <string>

namespace DeviceManagement {
namespace {

constexpr uint8_t kAtaPassThrough12 = 0xA1;
constexpr uint8_t kAtaPassThrough16 = 0x85;

// PROTOCOL field (bits 4:1 of byte 1), the first matching flag winning.
uint8_t Protocol(CommandFlags flags)
{
    if (flags & CommandFlag::Dma) return 6;         // DMA
    if (flags & CommandFlag::DataIn) return 4;      // PIO Data-In
    if (flags & CommandFlag::DataOut) return 5;     // PIO Data-Out
    if (flags & CommandFlag::Diagnostic) return 8;  // Execute Device Diagnostic
    return 3;                                       // Non-data
}

// Byte 2: T_DIR, BYT_BLOK and T_LENGTH (transfer length in COUNT, in 512-byte blocks),
// plus CK_COND so that the registers always come back.
uint8_t TransferByte(CommandFlags flags)
{
    constexpr uint8_t kCheckCondition = 0x20;
    constexpr uint8_t kToDevice = 0x06;    // T_DIR 0, BYT_BLOK 1, T_LENGTH 10b
    constexpr uint8_t kFromDevice = 0x0E;  // T_DIR 1, BYT_BLOK 1, T_LENGTH 10b
    if (flags & CommandFlag::DataOut) return kCheckCondition | kToDevice;
    if (flags & CommandFlag::NoData) return kCheckCondition;
    return kCheckCondition | kFromDevice;
}

}  // namespace

AtaPassThroughCdb BuildAtaPassThroughCdb(const AtaRegisterBlock& current,
                                         const AtaRegisterBlock& extended, CommandFlags flags)
{
    using namespace AtaRegister;
    AtaPassThroughCdb cdb;
    auto& b = cdb.bytes;
    const uint8_t protocol = static_cast<uint8_t>(Protocol(flags) << 1);
    if (flags & CommandFlag::Ext48) {
        cdb.length = 16;
        b[0] = kAtaPassThrough16;
        b[1] = protocol | 0x01;  // EXTEND
        b[2] = TransferByte(flags);
        b[3] = extended[Feature];
        b[4] = current[Feature];
        b[5] = extended[Count];
        b[6] = current[Count];
        b[7] = extended[LbaLow];
        b[8] = current[LbaLow];
        b[9] = extended[LbaMid];
        b[10] = current[LbaMid];
        b[11] = extended[LbaHigh];
        b[12] = current[LbaHigh];
        b[13] = current[Device];
        b[14] = current[Command];
        b[15] = current[Control];
    } else {
        cdb.length = 12;
        b[0] = kAtaPassThrough12;
        b[1] = protocol;
        b[2] = TransferByte(flags);
        b[3] = current[Feature];
        b[4] = current[Count];
        b[5] = current[LbaLow];
        b[6] = current[LbaMid];
        b[7] = current[LbaHigh];
        b[8] = current[Device];
        b[9] = current[Command];
        b[10] = 0;
        b[11] = current[Control];
    }
    return cdb;
}

int32_t AtaCompletionStatus(const AtaRegisterBlock& returned)
{
    const uint8_t status = returned[AtaRegister::Status];
    constexpr uint8_t kFailed = AtaStatus::Busy | AtaStatus::DeviceFault | AtaStatus::Error;
    return (status & kFailed) != 0 ? DM_ATA_ERROR : DM_NO_ERRORS;
}

AtaRegisterPair::AtaRegisterPair(const uint8_t* first, uint8_t firstLength,
                                 const uint8_t* second, uint8_t secondLength)
{
    if (first != nullptr)
        std::memcpy(current.data(), first, std::min<std::size_t>(firstLength, current.size()));
    if (second != nullptr)
        std::memcpy(extended.data(), second, std::min<std::size_t>(secondLength, extended.size()));
}

void AtaRegisterPair::CopyOut(uint8_t* first, uint8_t firstLength, uint8_t* second,
                              uint8_t secondLength) const
{
    if (first != nullptr)
        std::memcpy(first, current.data(), std::min<std::size_t>(firstLength, current.size()));
    if (second != nullptr)
        std::memcpy(second, extended.data(), std::min<std::size_t>(secondLength, extended.size()));
}

void AtaRegisterPair::FillImage(CommandImage& image) const
{
    image.fill(0);
    std::memcpy(image.data(), current.data(), current.size());
    std::memcpy(image.data() + current.size(), extended.data(), extended.size());
}

CommandPath_ATA_SCSI::CommandPath_ATA_SCSI(const std::string& devicePath)
    : CommandPath_SCSI(devicePath)
{
    SetType(std::string(PathType::Ata));
    SetProtocolName("ATA over SCSI");
    SetLogName("CommandPath_ATA_SCSI");
}

CommandPath_ATA_SCSI::~CommandPath_ATA_SCSI() = default;

int32_t CommandPath_ATA_SCSI::SendOpcode(uint8_t* firstBlock, uint8_t firstLength,
                                         uint8_t* secondBlock, uint8_t secondLength,
                                         CommandFlags flags, uint8_t* data,
                                         uint32_t dataLength, void*)
{
    AtaRegisterPair registers(firstBlock, firstLength, secondBlock, secondLength);
    AtaRegisterBlock& current = registers.current;
    AtaRegisterBlock& extended = registers.extended;

    const AtaPassThroughCdb cdb = BuildAtaPassThroughCdb(current, extended, flags);
    uint8_t sense[32] = {};
    const ScsiTransportResult result =
        Transport(cdb.bytes.data(), cdb.length, sense, sizeof sense, flags, data, dataLength);

    registers.FillImage(SentImage());

    lastLayout_ = AtaSenseLayout::None;
    lastUpperRegistersLost_ = false;
    if (result.ioctlResult >= 0)
        lastLayout_ = ParseAtaReturnDescriptor(sense, result.senseLength, current, extended);

    registers.FillImage(ReceivedImage());

    registers.CopyOut(firstBlock, firstLength, secondBlock, secondLength);

    if (result.ioctlResult < 0) {
        LogTransportFailure(result);
        return result.ioctlResult;
    }
    if (!result.Delivered()) {
        LogTransportFailure(result);
        return DM_SCSI_NOT_ACCEPTED;
    }
    // BUSY, RESERVATION CONFLICT, TASK SET FULL, COMMAND TERMINATED: the command did
    // not run. GOOD and CHECK CONDITION are judged by the registers.
    const uint8_t status = result.status & 0x3E;
    if (status != 0x00 && status != 0x02) return DM_SCSI_NOT_ACCEPTED;
    if (lastLayout_ == AtaSenseLayout::None) {
        // Without returned registers nothing says the drive did the command (a refusal
        // on the way, or a bridge that ignores CK_COND).
        Log("No ATA registers in the returned sense data.");
        return DM_SCSI_NOT_ACCEPTED;
    }

    // A drive error is the drive's STATUS.
    SetDeviceFault((current[AtaRegister::Status] & AtaStatus::DeviceFault) != 0);
    lastUpperRegistersLost_ = AtaUpperRegistersLost(lastLayout_, sense, result.senseLength);
    const int32_t completion = AtaCompletionStatus(current);
    if (completion != DM_NO_ERRORS) return completion;
    // Registers that look clean do not make a command done when the kernel says it failed:
    // a data phase that broke off, a host or link error, or a drive left asking for data
    // all come back as ABORTED COMMAND (or another error key) with a STATUS without ERR.
    // One case is the drive's word that counts: some drives end a PIO data-in command
    // with DRQ still set (58h) and ERROR 00h after every byte has arrived, and libata turns
    // the stray DRQ into ABORTED COMMAND. That command is done when its whole data phase
    // arrived; any other error key, or a data phase that did not arrive whole, is a failure.
    const SenseSummary summary = SummarizeSense(sense, result.senseLength);
    const bool drqAfterWholeDataIn =
        summary.key == SenseKey::AbortedCommand && (flags & CommandFlag::DataIn) != 0 &&
        (current[AtaRegister::Status] & AtaStatus::DataRequest) != 0 &&
        current[AtaRegister::Error] == 0 && GetRequestedLength() > 0 &&
        GetResidualCount() == 0;
    if (summary.present && summary.key != SenseKey::NoSense &&
        summary.key != SenseKey::RecoveredError && !drqAfterWholeDataIn) {
        Log("Command failed with sense key " + ToHexString(summary.key, 2) + ", ASC " +
            ToHexString(summary.asc, 2) + ", ASCQ " + ToHexString(summary.ascq, 2) + ".");
        return DM_SCSI_NOT_ACCEPTED;
    }
    if (GetResidualCount() != 0) {
        Log("Data phase short by " + std::to_string(GetResidualCount()) + " bytes.");
        return DM_SCSI_NOT_ACCEPTED;
    }
    return DM_NO_ERRORS;
}

bool CommandPath_ATA_SCSI::TestDevice()
{
    AtaRegisterBlock current{};
    AtaRegisterBlock extended{};
    uint8_t data[512] = {};
    const int32_t result = SendCommand(current.data(), 8, extended.data(), 8,
                                       CommandFlag::DataIn, data, sizeof data);
    if (result != DM_NO_ERRORS && result != DM_ATA_ERROR) return false;
    const uint8_t status = current[AtaRegister::Status];
    return status == 0x51 || status == 0x41 || status == 0x71 || current[AtaRegister::Error] == 0x04;
}

std::unique_ptr<CommandPath> CommandPath_ATA_SCSI::Clone() const
{
    auto copy = std::make_unique<CommandPath_ATA_SCSI>(CopiedDevicePath());
    copy->SetType(GetType());
    copy->SetDeviceFault(GetDeviceFault());
    copy->SetProtocolName(GetProtocolName());
    return copy;
}

}  // namespace DeviceManagement
