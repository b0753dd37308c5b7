#include "devicemanagement/transport/CommandPath.h"

#include "common/Logger.h"
#include "common/Strings.h"
#include "common/platform/System.h"
#include "devicemanagement/transport/AccessNotice.h"
#include "devicemanagement/transport/BlockDeviceInfo.h"

#include <cerrno>
#include <fcntl.h>

namespace DeviceManagement {

CommandPath::CommandPath(const std::string& devicePath)
    : devicePath_(devicePath), type_(PathType::None), protocolName_("None")
{
    // The constructor's caller learns of a failed open from GetHandle.
    Open();
}

CommandPath::CommandPath() : type_(PathType::None), protocolName_("None") {}

CommandPath::~CommandPath()
{
    if (handle_) Platform::System().Close(*handle_);
}

int32_t CommandPath::Open()
{
    int fd = Platform::System().Open(devicePath_, O_RDWR | O_NONBLOCK);
    if (fd < 0) {
        ReportRefusedAccess(devicePath_, errno);
        return DM_OPEN_FAILED;
    }
    handle_ = fd;
    return DM_NO_ERRORS;
}

int32_t CommandPath::Close()
{
    if (!handle_) return DM_NO_ERRORS;
    int result = Platform::System().Close(*handle_);
    handle_.reset();
    return result != 0 ? DM_CLOSE_FAILED : DM_NO_ERRORS;
}

int32_t CommandPath::SendOpcode(uint8_t*, uint8_t, uint8_t*, uint8_t, CommandFlags, uint8_t*,
                                uint32_t dataLength, void*)
{
    SetTransfer(dataLength, dataLength);
    return DM_NOT_SUPPORTED;
}

int32_t CommandPath::SendIoControl(uint32_t, uint8_t*, uint32_t) { return DM_NOT_SUPPORTED; }

int32_t CommandPath::Reset() { return DM_NOT_SUPPORTED; }

bool CommandPath::TestDevice() { return false; }

std::string CommandPath::CopiedDevicePath() const { return CopyString(devicePath_); }

std::unique_ptr<CommandPath> CommandPath::Clone() const
{
    auto copy = std::make_unique<CommandPath>(CopiedDevicePath());
    copy->SetType(type_);
    copy->SetDeviceFault(deviceFault_);
    copy->SetProtocolName(protocolName_);
    return copy;
}

std::optional<int> CommandPath::GetHandle() const { return handle_; }

int32_t CommandPath::SendCommand(uint8_t* firstBlock, uint8_t firstLength, uint8_t* secondBlock,
                                 uint8_t secondLength, CommandFlags flags, uint8_t* data,
                                 uint32_t dataLength)
{
    int32_t result = SendOpcode(firstBlock, firstLength, secondBlock, secondLength, flags, data,
                                dataLength, nullptr);
    LogImages();
    return result;
}

void CommandPath::LogImages()
{
    if (!Logger::IsActive()) return;
    Log("Sent:\n" + HexDump(sent_.data(), static_cast<int32_t>(sent_.size()), 16));
    Log("Received:\n" + HexDump(received_.data(), static_cast<int32_t>(received_.size()), 16));
}

void CommandPath::Log(const std::string& text) const { Logger::Log(logName_, text); }

std::string CommandPath::GetSentImageText() const
{
    return JoinBytesDecimal(sent_.data(), static_cast<int32_t>(sent_.size()));
}

std::string CommandPath::GetReceivedImageText() const
{
    return JoinBytesDecimal(received_.data(), static_cast<int32_t>(received_.size()));
}

int32_t CommandPath::GetPartitionState() const
{
    // The kernel's own view of the disks behind the node, read through sysfs; an answer
    // that cannot be had counts as "partitions present", so a destructive command warns
    // rather than going ahead silently.
    return ProbePartitionState(devicePath_);
}

}  // namespace DeviceManagement
