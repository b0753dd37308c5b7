#include "support/ScsiGenericNode.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <scsi/sg.h>

namespace TestSupport {

namespace {

constexpr std::size_t kKernelSenseBufferSize = 96;
constexpr std::uint8_t kCheckCondition = 0x02;
constexpr std::uint8_t kDriverSense = 0x08;
constexpr std::uint8_t kDidTimeOut = 0x03;
constexpr unsigned kMaxCdbLength = 252;

bool IsAtaPassThrough(const Bytes& cdb)
{
    return !cdb.empty() && (cdb[0] == 0xA1 || cdb[0] == 0x85);
}

}  // namespace

Fault::Match OnCommandIndex(std::size_t index)
{
    return [index](const ScsiCommandRecord& command) { return command.index == index; };
}

Fault::Match OnOpcode(std::uint8_t opcode)
{
    return [opcode](const ScsiCommandRecord& command) {
        return !command.cdb.empty() && command.cdb[0] == opcode;
    };
}

Fault::Match OnAtaCommand(std::uint8_t ataCommand, int feature)
{
    return [ataCommand, feature](const ScsiCommandRecord& command) {
        if (!IsAtaPassThrough(command.cdb)) return false;
        bool sixteen = command.cdb[0] == 0x85;
        std::uint8_t sentCommand = static_cast<std::uint8_t>(GetLe(command.cdb, sixteen ? 14 : 9, 1));
        std::uint8_t sentFeature = static_cast<std::uint8_t>(GetLe(command.cdb, sixteen ? 4 : 3, 1));
        return sentCommand == ataCommand && (feature < 0 || sentFeature == feature);
    };
}

void ScsiGenericNode::StopAnsweringAfter(std::size_t requests, int errnoValue)
{
    answerLimit_ = requests;
    silentErrno_ = errnoValue;
}

int ScsiGenericNode::Ioctl(unsigned long request, void* argument, int* error)
{
    if (request == SG_GET_VERSION_NUM) {
        if (argument == nullptr) {
            *error = EFAULT;
            return -1;
        }
        *static_cast<int*>(argument) = 30536;
        return 0;
    }
    if (request != SG_IO) {
        otherRequests.push_back(request);
        *error = ENOTTY;
        return -1;
    }
    auto* header = static_cast<sg_io_hdr_t*>(argument);
    if (header == nullptr) {
        *error = EFAULT;
        return -1;
    }
    if (header->interface_id != 'S') {
        *error = ENOSYS;
        return -1;
    }
    if (header->cmdp == nullptr || header->cmd_len < 6 || header->cmd_len > kMaxCdbLength) {
        *error = EMSGSIZE;
        return -1;
    }
    if (header->dxfer_len > 0 && header->dxfer_direction != SG_DXFER_NONE && header->dxferp == nullptr) {
        *error = EFAULT;
        return -1;
    }

    ScsiCommandRecord command;
    command.index = commands.size();
    command.cdb.assign(header->cmdp, header->cmdp + header->cmd_len);
    command.direction = header->dxfer_direction;
    command.dxferLength = header->dxfer_len;
    command.timeoutMs = header->timeout;
    command.maxSenseLength = header->mx_sb_len;
    command.flags = header->flags;
    command.hasSenseBuffer = header->sbp != nullptr;
    if (header->dxfer_len == 0 || header->dxfer_direction == SG_DXFER_NONE) {
        command.dataDirection = DataDirection::None;
    } else if (header->dxfer_direction == SG_DXFER_TO_DEV) {
        command.dataDirection = DataDirection::ToDevice;
    } else {
        command.dataDirection = DataDirection::FromDevice;
    }
    if (command.dataDirection != DataDirection::None &&
        (header->dxfer_direction == SG_DXFER_TO_DEV || header->dxfer_direction == SG_DXFER_TO_FROM_DEV)) {
        const auto* data = static_cast<const std::uint8_t*>(header->dxferp);
        command.dataOut.assign(data, data + header->dxfer_len);
    }
    commands.push_back(command);

    // Find the fault for this command, if any, and use it up.
    const Fault* fault = nullptr;
    for (auto& candidate : faults_) {
        if (candidate.count == 0) continue;
        if (candidate.matches && !candidate.matches(command)) continue;
        if (candidate.count > 0) --candidate.count;
        fault = &candidate;
        break;
    }

    bool silent = answerLimit_ && command.index >= *answerLimit_;
    if (silent && silentErrno_ != 0) {
        *error = silentErrno_;
        return -1;
    }
    if (fault != nullptr && fault->ioctlErrno != 0) {
        *error = fault->ioctlErrno;
        return -1;
    }

    header->status = 0;
    header->masked_status = 0;
    header->msg_status = 0;
    header->sb_len_wr = 0;
    header->host_status = 0;
    header->driver_status = 0;
    header->resid = 0;
    header->duration = 1;
    header->info = 0;

    if (silent || (fault != nullptr && fault->timeout)) {
        header->host_status = kDidTimeOut;
        header->duration = header->timeout == 0 ? 60000 : header->timeout;
        header->resid = static_cast<int>(header->dxfer_len);
        header->info = SG_INFO_CHECK;
        return 0;
    }

    ScsiReply reply;
    Execute(command, reply, fault);

    // Data to the host.
    unsigned moved = 0;
    if (command.dataDirection == DataDirection::FromDevice) {
        std::size_t available = reply.dataIn.size();
        if (fault != nullptr) available -= std::min<std::size_t>(available, fault->shortTransferBy);
        moved = static_cast<unsigned>(std::min<std::size_t>(available, header->dxfer_len));
        if (moved > 0) std::memcpy(header->dxferp, reply.dataIn.data(), moved);
    }
    if (reply.reportResidual || (fault != nullptr && fault->shortTransferBy > 0)) {
        header->resid = command.dataDirection == DataDirection::FromDevice
                            ? static_cast<int>(header->dxfer_len - moved)
                            : 0;
    }

    std::uint8_t status = reply.status;
    std::uint8_t hostStatus = reply.hostStatus;
    std::uint8_t driverStatus = reply.driverStatus;
    if (fault != nullptr && fault->scsiStatus) status = *fault->scsiStatus;

    // Sense to the host, by sg's rules, unless a fault replaces it.
    if (fault != nullptr && fault->replaceSense) {
        const Bytes& sense = *fault->replaceSense;
        std::size_t length = std::min<std::size_t>(sense.size(), header->mx_sb_len);
        if (header->sbp == nullptr) length = 0;
        if (length > 0) {
            std::memcpy(header->sbp, sense.data(), length);
            driverStatus |= kDriverSense;
        }
        header->sb_len_wr = static_cast<unsigned char>(length);
    } else if (header->mx_sb_len > 0 && header->sbp != nullptr && !reply.sense.empty() &&
               (status == kCheckCondition || (reply.sense[0] & 0x70) == 0x70)) {
        Bytes sense = reply.sense;
        sense.resize(kKernelSenseBufferSize, 0);
        std::size_t length = 8u + sense[7];
        length = std::min<std::size_t>({length, header->mx_sb_len, kKernelSenseBufferSize});
        std::memcpy(header->sbp, sense.data(), length);
        header->sb_len_wr = static_cast<unsigned char>(length);
        driverStatus |= kDriverSense;
    }
    if (fault != nullptr && fault->hostStatus) hostStatus = *fault->hostStatus;
    if (fault != nullptr && fault->driverStatus) driverStatus = *fault->driverStatus;

    header->status = status;
    header->masked_status = static_cast<unsigned char>((status >> 1) & 0x7F);
    header->host_status = hostStatus;
    header->driver_status = driverStatus;
    if (header->masked_status != 0 || header->host_status != 0 || header->driver_status != 0) {
        header->info |= SG_INFO_CHECK;
    }
    return 0;
}

Bytes FixedSense(std::uint8_t key, std::uint8_t asc, std::uint8_t ascq)
{
    Bytes sense(kKernelSenseBufferSize, 0);
    sense[0] = 0x70;
    sense[2] = key & 0x0F;
    sense[7] = 0x0A;
    sense[12] = asc;
    sense[13] = ascq;
    return sense;
}

Bytes DescriptorSense(std::uint8_t key, std::uint8_t asc, std::uint8_t ascq)
{
    Bytes sense(kKernelSenseBufferSize, 0);
    sense[0] = 0x72;
    sense[1] = key & 0x0F;
    sense[2] = asc;
    sense[3] = ascq;
    return sense;
}

void AddFieldPointer(Bytes& sense, std::uint16_t field, std::uint8_t bit, bool inCdb)
{
    std::uint8_t flags = 0x80;
    if (inCdb) flags |= 0x40;
    if (bit < 8) flags |= 0x08 | bit;
    if (sense.size() < kKernelSenseBufferSize) sense.resize(kKernelSenseBufferSize, 0);
    if ((sense[0] & 0x7F) == 0x72) {
        std::size_t at = 8u + sense[7];
        if (at + 8 > sense.size()) return;
        sense[at] = 0x02;
        sense[at + 1] = 0x06;
        sense[at + 4] = flags;
        PutBe(sense, at + 5, 2, field);
        sense[7] = static_cast<std::uint8_t>(sense[7] + 8);
    } else {
        sense[15] = flags;
        PutBe(sense, 16, 2, field);
    }
}

}  // namespace TestSupport
