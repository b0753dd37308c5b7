#include "commands/MaxAddress.h"

#include "common/Strings.h"
#include "devicemanagement/Device.h"
#include "devicemanagement/PropertyDescriptors.h"
#include "devicemanagement/transport/CommandSet_ATA.h"

#include <vector>

namespace {

namespace P = DeviceManagement::Properties;

// Positions in the returned register text.
constexpr std::size_t kLbaLow = 2;
constexpr std::size_t kLbaMid = 3;
constexpr std::size_t kLbaHigh = 4;
constexpr std::size_t kDevice = 5;
constexpr std::size_t kPreviousLbaLow = 10;
constexpr std::size_t kPreviousLbaMid = 11;
constexpr std::size_t kPreviousLbaHigh = 12;
constexpr std::size_t kRegisterFields = 64;

}  // namespace

GetMaxAddress::GetMaxAddress(DeviceManagement::Device* device, const FeatureCallbacks* callbacks)
    : Function(device, callbacks)
{
    std::string serial;
    if (device != nullptr) {
        serial = device->GetProperties().GetString(P::SerialNumber);
    }
    SetName(serial + " - Get Max Address");
    GetMaxAddress::Initialize();
}

GetMaxAddress::~GetMaxAddress() = default;

void GetMaxAddress::Initialize()
{
    ClearCancel();
    DeviceManagement::Device* device = GetDevice();
    if (device == nullptr || !device->TestConnection()) {
        SetStatus(4);
    } else if (device->GetProperties().GetBool(P::RAID)) {
        SetStatus(97);
    } else if (GetAtaCommandSet() != nullptr) {
        SetStatus(1);
    } else {
        SetStatus(3);
    }
    Log("Initialized with status: " + ToSignedDecimalString(GetStatus()) + ".");
}

bool GetMaxAddress::Execute()
{
    Log("Executing...");
    DeviceManagement::Device* device = GetDevice();
    if (device == nullptr || !device->TestConnection()) {
        Log("Drive connection failed.");
        SetStatus(4);
        SetState(StateFailed);
        return false;
    }
    Log("Drive connection successful.");
    if (!ReadNativeMax()) {
        return false;
    }
    SetStatus(0);
    SetState(StatePassed);
    return true;
}

namespace {
constexpr uint64_t kLargest28BitAnswer = 0x0FFFFFFF;
}  // namespace

bool GetMaxAddress::ReadNativeMax()
{
    DeviceManagement::CommandSet_ATA* ata = GetAtaCommandSet();
    if (ata == nullptr) {
        SetStatus(3);
        SetState(StateFailed);
        return false;
    }
    Log("Determining native max of the drive...");
    // Neither command moves data; the buffer only satisfies the builder's signature.
    uint8_t unused[512] = {};
    int32_t result = ata->ReadNativeMaxAddressExt(unused);
    Log("Read native max 48-bit command returned with status = " + ToSignedDecimalString(result));
    if (result == 0) {
        used48Bit_ = true;
        DecodeNativeMax();
        return true;
    }
    Log("Read native max ext command faild. Try issuing 28bit command.");
    result = ata->ReadNativeMaxAddress(unused);
    if (result != 0) {
        SetStatus(109);
        SetState(StateFailed);
        return false;
    }
    used48Bit_ = false;
    DecodeNativeMax();
    // A drive larger than 28 bits can address answers the 28-bit command with 0FFFFFFFh:
    // that is no native maximum, and acting on it would cut the drive to 128 GiB.
    if (nativeMax_ >= kLargest28BitAnswer) {
        Log("Read native max 28-bit command cannot tell a native max this large.");
        nativeMax_ = 0;
        SetStatus(109);
        SetState(StateFailed);
        return false;
    }
    return true;
}

void GetMaxAddress::DecodeNativeMax()
{
    const std::string text = GetDevice()->GetReceivedImageText();
    Log("Reading native max from last command status. Last Command Status = " + text);

    std::vector<std::string> fields;
    SplitString(text, fields, "~");
    if (fields.size() > kRegisterFields) {
        fields.resize(kRegisterFields);
    }
    // A field the text does not have reads as 0; only its low byte is a register.
    auto field = [&fields](std::size_t position) -> uint64_t {
        if (position >= fields.size()) {
            return 0;
        }
        return static_cast<uint64_t>(ParseLong(fields[position])) & 0xFF;
    };

    Log("Saving native max LBA.");
    uint64_t value = field(kLbaLow) | field(kLbaMid) << 8 | field(kLbaHigh) << 16;
    if (used48Bit_) {
        value |= field(kPreviousLbaLow) << 24 | field(kPreviousLbaMid) << 32 |
                 field(kPreviousLbaHigh) << 40;
    } else {
        value |= (field(kDevice) & 0x0F) << 24;
    }
    nativeMax_ = value;
}
