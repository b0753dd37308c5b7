#include "devicemanagement/transport/CommandPath_NVME.h"

#include "common/platform/System.h"
#include "devicemanagement/transport/AccessNotice.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>
#include <sys/ioctl.h>
#include <linux/nvme_ioctl.h>
#include <vector>

namespace DeviceManagement {

static_assert(sizeof(NvmeAdminCommand) == sizeof(struct nvme_admin_cmd));
static_assert(sizeof(NvmeUserIo) == sizeof(struct nvme_user_io));
static_assert(kNvmeIoctlAdminCommand == NVME_IOCTL_ADMIN_CMD);
static_assert(kNvmeIoctlSubmitIo == NVME_IOCTL_SUBMIT_IO);

namespace {

constexpr uint8_t kAdminBlockLength = sizeof(NvmeAdminCommand);
constexpr uint8_t kIoBlockLength = sizeof(NvmeUserIo);
constexpr std::size_t kCompletionSize = 16;

void PutLe32(uint8_t* bytes, std::size_t dword, uint32_t value)
{
    for (int i = 0; i < 4; ++i) bytes[dword * 4 + i] = static_cast<uint8_t>(value >> (8 * i));
}

void PutLe64(uint8_t* bytes, std::size_t dword, uint64_t value)
{
    PutLe32(bytes, dword, static_cast<uint32_t>(value));
    PutLe32(bytes, dword + 1, static_cast<uint32_t>(value >> 32));
}

uint32_t TimeoutMilliseconds(int32_t seconds)
{
    if (seconds <= 0) return 0;  // the driver's own default
    const uint64_t milliseconds = static_cast<uint64_t>(seconds) * 1000u;
    return milliseconds > UINT32_MAX ? UINT32_MAX : static_cast<uint32_t>(milliseconds);
}

uint64_t AddressOf(const uint8_t* data) { return reinterpret_cast<uintptr_t>(data); }

}  // namespace

CommandPath_NVME::CommandPath_NVME(const std::string& devicePath) : CommandPath(devicePath)
{
    SetType(std::string(PathType::Nvme));
    SetProtocolName("NVMe");
    SetTimeout(60);
    SetLogName("CommandPath_NVME");
}

CommandPath_NVME::~CommandPath_NVME() = default;

int32_t CommandPath_NVME::SendOpcode(uint8_t* firstBlock, uint8_t firstLength,
                                     uint8_t* secondBlock, uint8_t secondLength, CommandFlags,
                                     uint8_t* data, uint32_t dataLength, void*)
{
    if (firstBlock == nullptr || (firstLength != kAdminBlockLength && firstLength != kIoBlockLength))
        return DM_NVME_BLOCK_SIZE;

    const std::optional<int> handle = GetHandle();
    uint8_t submission[kImageSize] = {};
    uint8_t completion[kCompletionSize] = {};
    int result;

    if (firstLength == kAdminBlockLength) {
        NvmeAdminCommand command;
        std::memcpy(&command, firstBlock, sizeof command);
        command.addr = AddressOf(data);
        command.data_len = dataLength;
        command.timeout_ms = TimeoutMilliseconds(GetTimeout());
        result = handle ? Platform::System().Ioctl(*handle, kNvmeIoctlAdminCommand, &command) : -1;
        if (handle && result < 0) ReportRefusedAccess(GetDevicePath(), errno);
        std::memcpy(firstBlock, &command, sizeof command);

        PutLe32(submission, 0, static_cast<uint32_t>(command.opcode | (command.flags << 8)));
        PutLe32(submission, 1, command.nsid);
        PutLe32(submission, 2, command.cdw2);
        PutLe32(submission, 3, command.cdw3);
        PutLe64(submission, 4, command.metadata);
        PutLe64(submission, 6, command.addr);
        const uint32_t dwords[6] = {command.cdw10, command.cdw11, command.cdw12,
                                    command.cdw13, command.cdw14, command.cdw15};
        for (std::size_t i = 0; i < 6; ++i) PutLe32(submission, 10 + i, dwords[i]);

        PutLe32(completion, 0, command.result);
        PutLe32(completion, 1, command.rsvd1);
        // The driver's 11-bit status (code and type) where a completion entry keeps it.
        PutLe32(completion, 3, (static_cast<uint32_t>(result) & 0x7FFu) << 17);
    } else {
        NvmeUserIo command;
        std::memcpy(&command, firstBlock, sizeof command);
        command.addr = AddressOf(data);
        result = handle ? Platform::System().Ioctl(*handle, kNvmeIoctlSubmitIo, &command) : -1;
        if (handle && result < 0) ReportRefusedAccess(GetDevicePath(), errno);
        std::memcpy(firstBlock, &command, sizeof command);

        PutLe32(submission, 0, static_cast<uint32_t>(command.opcode | (command.flags << 8)));
        PutLe64(submission, 4, command.metadata);
        PutLe64(submission, 6, command.addr);
    }

    std::memcpy(SentImage().data(), submission, kImageSize);
    CommandImage& received = ReceivedImage();
    received.fill(0);
    std::memcpy(received.data(), completion, kCompletionSize);
    if (secondBlock != nullptr)
        std::memcpy(secondBlock, completion, std::min<std::size_t>(secondLength, kCompletionSize));
    SetTransfer(dataLength, result == 0 ? 0 : dataLength);
    return result;
}

bool CommandPath_NVME::TestDevice()
{
    const std::optional<int> handle = GetHandle();
    if (!handle) return false;

    // Room for Identify's 4096 bytes and for two logical blocks of any size the driver
    // accepts, should the node be a block node that carries the read out.
    std::vector<uint8_t> buffer(2 * 65536);

    NvmeAdminCommand identify{};
    identify.opcode = 0x06;
    identify.cdw10 = 1;  // controller data structure
    identify.addr = AddressOf(buffer.data());
    identify.data_len = 4096;
    if (const int result = Platform::System().Ioctl(*handle, kNvmeIoctlAdminCommand, &identify);
        result != 0) {
        if (result < 0) ReportRefusedAccess(GetDevicePath(), errno);
        return false;
    }

    NvmeUserIo read{};
    read.opcode = 0x02;
    read.nblocks = 1;
    read.addr = AddressOf(buffer.data());
    return Platform::System().Ioctl(*handle, kNvmeIoctlSubmitIo, &read) < 0;
}

std::unique_ptr<CommandPath> CommandPath_NVME::Clone() const
{
    auto copy = std::make_unique<CommandPath_NVME>(CopiedDevicePath());
    copy->SetType(GetType());
    copy->SetDeviceFault(GetDeviceFault());
    return copy;
}

}  // namespace DeviceManagement
