#pragma once
// A command path carries one command at a time to one device node and brings the
// result back. It keeps a 64-byte image of what the last command sent and of what
// came back (in the path's own layout), logs both, and answers with a status code.
//
// The base class is also the plain path of type "None": it supports no command.

#include "devicemanagement/transport/TransportTypes.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

namespace DeviceManagement {

class PropertyList;

class CommandPath {
public:
    // Opens the node at once (read-write, non-blocking); a failed open leaves the path
    // without a descriptor, which GetHandle shows.
    explicit CommandPath(const std::string& devicePath);
    // No device node and no open: for paths that do not talk to a node of their own.
    CommandPath();
    virtual ~CommandPath();

    CommandPath(const CommandPath&) = delete;
    CommandPath& operator=(const CommandPath&) = delete;

    // 0, or DM_OPEN_FAILED.
    virtual int32_t Open();
    // 0 without a descriptor or after a good close; DM_CLOSE_FAILED otherwise (the
    // descriptor is dropped either way).
    virtual int32_t Close();

    // Sends one command. What the blocks are depends on the path (CDB and sense buffer,
    // current and extended ATA register blocks, NVMe command block and completion
    // buffer). Every path runs the command synchronously; asyncRequest is unused.
    // The base supports nothing and answers DM_NOT_SUPPORTED.
    virtual int32_t SendOpcode(uint8_t* firstBlock, uint8_t firstLength, uint8_t* secondBlock,
                               uint8_t secondLength, CommandFlags flags, uint8_t* data,
                               uint32_t dataLength, void* asyncRequest);
    virtual int32_t SendIoControl(uint32_t code, uint8_t* buffer, uint32_t length);
    virtual int32_t Reset();
    // Whether the node answers this path's protocol.
    virtual bool TestDevice();
    // A new path of the same class on the same node, with a descriptor of its own.
    virtual std::unique_ptr<CommandPath> Clone() const;
    virtual std::optional<int> GetHandle() const;

    // The entry of every command builder: SendOpcode, then the Sent and Received images
    // to the log.
    int32_t SendCommand(uint8_t* firstBlock, uint8_t firstLength, uint8_t* secondBlock,
                        uint8_t secondLength, CommandFlags flags, uint8_t* data,
                        uint32_t dataLength);
    void LogImages();
    void Log(const std::string& text) const;

    // The images as 64 decimal byte values joined by "~".
    std::string GetSentImageText() const;
    std::string GetReceivedImageText() const;
    const CommandImage& GetSentImage() const { return sent_; }
    const CommandImage& GetReceivedImage() const { return received_; }

    // What the last command's data phase moved: the length asked for, and how much of
    // it did not arrive (the driver's residual count; all of it when the command did not
    // reach the device). Decoders must not read past GetTransferredLength().
    uint32_t GetRequestedLength() const { return requestedLength_; }
    uint32_t GetResidualCount() const { return residualCount_; }
    uint32_t GetTransferredLength() const { return requestedLength_ - residualCount_; }

    int32_t GetLastError() const { return lastError_; }
    int32_t GetTimeout() const { return timeoutSeconds_; }
    void SetTimeout(int32_t seconds) { timeoutSeconds_ = seconds; }
    bool GetDeviceFault() const { return deviceFault_; }
    void SetDeviceFault(bool fault) { deviceFault_ = fault; }
    bool IsOpen() const { return handle_.has_value(); }
    bool IsUsable() { return TestDevice(); }

    std::string GetType() const { return type_; }
    void SetType(const std::string& type) { type_ = type; }
    std::string GetProtocolName() const { return protocolName_; }
    void SetProtocolName(const std::string& name) { protocolName_ = name; }
    std::string GetLogName() const { return logName_; }
    void SetLogName(const std::string& name) { logName_ = name; }
    std::string GetDevicePath() const { return devicePath_; }
    void SetDevicePath(const std::string& path) { devicePath_ = path; }
    void SetHandle(std::optional<int> handle) { handle_ = handle; }

    // DM_PARTITIONS_PRESENT when a disk behind the node carries a partition or is held by
    // another block device, and whenever the kernel's answer cannot be read;
    // DM_NO_PARTITION only when the kernel says the disks are unused (ProbePartitionState).
    int32_t GetPartitionState() const;

protected:
    CommandImage& SentImage() { return sent_; }
    CommandImage& ReceivedImage() { return received_; }
    void SetLastError(int32_t error) { lastError_ = error; }
    void SetTransfer(uint32_t requested, uint32_t residual)
    {
        requestedLength_ = requested;
        residualCount_ = residual > requested ? requested : residual;
    }
    // For Clone: the node path up to its first NUL.
    std::string CopiedDevicePath() const;

private:
    std::string devicePath_;
    std::optional<int> handle_;
    std::string type_;
    std::string protocolName_;
    CommandImage sent_{};
    CommandImage received_{};
    int32_t lastError_ = 0;
    bool deviceFault_ = false;
    int32_t timeoutSeconds_ = 5;
    std::string logName_;
    uint32_t requestedLength_ = 0;
    uint32_t residualCount_ = 0;
};

// A new ATA pass-through path on the list's DevicePath when it opens and passes its
// probe, else a plain SCSI path under the same test, else none.
std::unique_ptr<CommandPath> OpenScsiGenericPath(const PropertyList& properties);

// None for a missing list; with plain set, a base path (type "None") on the list's
// DevicePath; otherwise OpenScsiGenericPath.
std::unique_ptr<CommandPath> CreateCommandPath(const PropertyList* properties, bool plain);

}  // namespace DeviceManagement
