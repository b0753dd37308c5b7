#include "commands/ReadLog.h"

#include "commands/ExecuteStart.h"
#include "common/Strings.h"
#include "devicemanagement/Device.h"
#include "devicemanagement/PropertyDescriptors.h"
#include "devicemanagement/transport/CommandSet_ATA.h"

#include <algorithm>
#include <string>

namespace {

namespace P = DeviceManagement::Properties;

constexpr uint64_t kLogAddressMask = 0xFF;
constexpr uint64_t kPageLowMask = 0xFF00;
constexpr uint64_t kPageHighMask = uint64_t{0xFF} << 32;
constexpr uint32_t kLastPage = 0xFFFF;

uint16_t PageOf(uint64_t lbaField)
{
    return static_cast<uint16_t>(((lbaField >> 8) & 0xFF) | (((lbaField >> 32) & 0xFF) << 8));
}

uint64_t WithPage(uint64_t lbaField, uint16_t page)
{
    return (lbaField & ~(kPageLowMask | kPageHighMask)) |
           ReadLog::MakeLbaField(0, page);
}

}  // namespace

uint64_t ReadLog::MakeLbaField(uint8_t logAddress, uint16_t page)
{
    return (static_cast<uint64_t>(page >> 8) << 32) | (static_cast<uint64_t>(page & 0xFF) << 8) |
           (logAddress & kLogAddressMask);
}

void ReadLog::BufferDeleter::operator()(uint8_t* buffer) const { FreeBuffer(buffer); }

ReadLog::ReadLog(DeviceManagement::Device* device, uint64_t lbaField, uint32_t pageCount,
                 const FeatureCallbacks* callbacks)
    : Function(device, callbacks), lbaField_(lbaField), pageCount_(pageCount)
{
    const std::string number = ToDecimalString(lbaField);
    if (device != nullptr) {
        // READ LOG EXT moves 512-byte pages whatever the drive's logical sector size: on a
        // drive with 4 KiB sectors a page of 4096 bytes would leave 3584 bytes of padding
        // after every page and put the pages of each later command at the wrong place.
        const uint64_t size = uint64_t{kPageBytes} * pageCount;
        if (size <= UINT32_MAX) {
            bufferSize_ = static_cast<uint32_t>(size);
            buffer_.reset(AllocateBuffer(bufferSize_));
        }
        SetName(device->GetStringProperty(P::SerialNumber) + " - Read Log " + number + ".");
    } else {
        SetName("Read Log " + number + ".");
    }
    ReadLog::Initialize();
}

ReadLog::~ReadLog() = default;

uint8_t* ReadLog::GetBuffer(uint32_t& size) const
{
    size = bufferSize_;
    return buffer_.get();
}

void ReadLog::Initialize()
{
    ClearCancel();
    DeviceManagement::Device* device = GetDevice();
    int32_t status = 1;
    if (CannotTalkToDevice()) {
        status = 4;
    } else if (device->GetBoolProperty(P::RAID) && !device->GetBoolProperty(P::QuorvRAID)) {
        status = 97;
    } else if (!device->GetBoolProperty(P::Quorv) && !device->GetBoolProperty(P::QuorvRAID)) {
        status = 45;
    } else if (GetAtaCommandSet() == nullptr) {
        status = 3;
    }
    SetStatus(status);
    Log("Initialized with status: " + ToSignedDecimalString(status) + ".");
}

bool ReadLog::Execute()
{
    if (!StartExecute(*this)) {
        return false;
    }

    auto fail = [this]() {
        Log("Read Log Ext command failed.");
        SetStatus(119);
        SetState(StateFailed);
        return false;
    };
    DeviceManagement::CommandSet_ATA* ata = GetAtaCommandSet();
    uint32_t page = PageOf(lbaField_);
    // Pages past the last page number have no address of their own: a 16-bit page number
    // would wrap and read the log's first pages again in their place.
    if (ata == nullptr || buffer_ == nullptr || pageCount_ == 0 ||
        page + pageCount_ - 1 > kLastPage) {
        return fail();
    }

    uint32_t remaining = pageCount_;
    uint64_t offset = 0;
    while (remaining > 0) {
        const uint32_t chunk = std::min(remaining, kPagesPerCommand);
        remaining -= chunk;
        const int32_t result =
            ata->ReadLogExt(buffer_.get() + offset, WithPage(lbaField_, static_cast<uint16_t>(page)),
                            static_cast<uint16_t>(chunk), 0);
        if (result != 0) {
            return fail();
        }
        offset += uint64_t{chunk} * kPageBytes;
        page += chunk;
    }
    Log("Passed.");
    SetStatus(0);
    SetState(StatePassed);
    return true;
}
