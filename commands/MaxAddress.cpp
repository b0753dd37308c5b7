#include "commands/MaxAddress.h"

#include "commands/ExecuteStart.h"

#include "common/ByteFields.h"
#include "common/Strings.h"
#include "catalogue/ProductNames.h"
#include "devicemanagement/Drive.h"
#include "devicemanagement/PropertyDescriptors.h"
#include "devicemanagement/transport/CommandSet_ATA.h"

#include <array>
#include <span>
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

// IDENTIFY DEVICE, as far as the maximum address needs it.
struct IdentifyFacts {
    bool read = false;
    bool lba48 = false;        // word 83 bit 10
    uint64_t userSectors = 0;  // words 100-103 with 48-bit addressing, else 60-61
};

IdentifyFacts ReadIdentify(DeviceManagement::CommandSet_ATA& ata)
{
    IdentifyFacts facts;
    std::array<uint8_t, 512> data{};
    if (ata.IdentifyDevice(data.data()) != 0 || ata.GetTransferredLength() < data.size()) {
        return facts;
    }
    const std::span<const uint8_t> bytes(data);
    facts.read = true;
    facts.lba48 = (GetLe16(bytes, 2 * 83) & 0x0400) != 0;
    facts.userSectors = facts.lba48 ? GetLe64(bytes, 2 * 100) : GetLe32(bytes, 2 * 60);
    return facts;
}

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
    if (!StartExecute(*this)) return false;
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
    // The 28-bit answer is only the native maximum of a drive that has no 48-bit
    // addressing; on any other it stops at 28 bits, and a SET MAX after it would be the
    // wrong form.
    const IdentifyFacts identify = ReadIdentify(*ata);
    if (!identify.read || identify.lba48) {
        Log("Read native max 48-bit command failed on a drive with 48-bit addressing.");
        SetStatus(109);
        SetState(StateFailed);
        return false;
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

// ---------------------------------------------------------------- SetMaxAddress

namespace {

constexpr int32_t kReady = 1;
constexpr int32_t kNoAtaCommandSet = 3;
constexpr int32_t kUnreachable = 4;
constexpr int32_t kNotTheMakers = 45;
constexpr int32_t kRaidVolume = 97;
constexpr int32_t kReadNativeMaxFailed = 109;
constexpr int32_t kSetMaxFailed = 110;
constexpr int32_t kCustomerRule = 148;
constexpr int32_t kDeviceFault = 188;
constexpr int32_t kErrorString = 252;
constexpr int32_t kRaidMember = 255;

}  // namespace

SetMaxAddress::SetMaxAddress(DeviceManagement::Device* device, uint64_t requestedMaxLba,
                             const FeatureCallbacks* callbacks)
    : Function(device, callbacks), requestedMaxLba_(requestedMaxLba)
{
    std::string serial;
    if (device != nullptr) serial = device->GetProperties().GetString(P::SerialNumber);
    SetName(serial + " - Set Max Address");
    // Nothing goes to a drive whose identification failed, not even the reading of its
    // native maximum: the checks below end with 4 for it.
    if (device == nullptr || !device->IdentificationFailed()) {
        reader_ = std::make_unique<GetMaxAddress>(device, nullptr);
        if (reader_->GetStatus() == 1) reader_->Execute();
    }
    SetMaxAddress::Initialize();
}

SetMaxAddress::~SetMaxAddress() = default;

uint64_t SetMaxAddress::GetNativeMax() const
{
    return HasNativeMax() ? reader_->GetNativeMaxLba() : 0;
}

bool SetMaxAddress::HasNativeMax() const
{
    return reader_ && reader_->GetStatus() == 0;
}

void SetMaxAddress::Initialize()
{
    ClearCancel();
    DeviceManagement::Device* device = GetDevice();
    DeviceManagement::Drive* drive = GetDrive();
    int32_t status = kReady;
    if (drive == nullptr || CannotTalkToDevice()) {
        status = kUnreachable;
    } else if (device->GetBoolProperty(P::RAID)) {
        status = kRaidVolume;
    } else if (!device->GetBoolProperty(P::Quorv)) {
        status = kNotTheMakers;
    } else if (device->GetBoolProperty(P::RAIDMember)) {
        status = kRaidMember;
    } else if (GetAtaCommandSet() == nullptr) {
        status = kNoAtaCommandSet;
    } else if (drive->GetDeviceFault()) {
        status = kDeviceFault;
    } else if (!device->GetStringProperty(P::ErrorString).empty()) {
        status = kErrorString;
    }
    // The customer's drives keep their maximum whatever else holds.
    if (device != nullptr && device->GetBoolProperty(P::LSI) &&
        device->GetStringProperty(P::OEM) == CustomerY) {
        status = kCustomerRule;
    }
    SetStatus(status);
    Log("Initialized with status: " + ToSignedDecimalString(status) + ".");
}

bool SetMaxAddress::Execute()
{
    if (!StartExecute(*this)) return false;
    if (!HasNativeMax()) {
        // Without the native maximum the form of the set is not known either.
        SetStatus(kReadNativeMaxFailed);
        SetState(StateFailed);
        return false;
    }
    // One form only: the one the drive's native maximum came from. A drive with 48-bit
    // addressing takes no 28-bit set, and one without it no 48-bit set.
    return SetMax(reader_->CameFrom48Bit()) && VerifyMax();
}

bool SetMaxAddress::SetMax(bool use48Bit)
{
    DeviceManagement::CommandSet_ATA* ata = GetAtaCommandSet();
    if (ata == nullptr) {
        SetStatus(kNoAtaCommandSet);
        SetState(StateFailed);
        return false;
    }
    uint8_t unused[512] = {};
    int32_t read = 0;
    int32_t set = 0;
    if (use48Bit) {
        Log("Using 48-bit commands.");
        read = ata->ReadNativeMaxAddressExt(unused);
        Log("Read native max Ext completed with status code = " + ToSignedDecimalString(read));
    } else {
        Log("Using 28-bit commands.");
        read = ata->ReadNativeMaxAddress(unused);
        Log("Read native max completed with status code = " + ToSignedDecimalString(read));
    }
    // The drive takes SET MAX ADDRESS only right after its READ NATIVE MAX ADDRESS; sent
    // after a failed read it would be refused or, worse, taken against another command.
    if (read != 0) {
        Log("Set max address failed.");
        SetStatus(kReadNativeMaxFailed);
        SetState(StateFailed);
        return false;
    }
    // COUNT bit 0, Value Volatile: the new maximum holds over power-on and reset.
    if (use48Bit) {
        set = ata->SetMaxAddressExt(unused, 1, requestedMaxLba_);
        Log("Set Max Address Ext completed with status code = " + ToSignedDecimalString(set));
    } else {
        set = ata->SetMaxAddress(unused, 1, static_cast<uint32_t>(requestedMaxLba_ & 0x0FFFFFFF));
        Log("Set Max Address completed with status code = " + ToSignedDecimalString(set));
    }
    if (set != 0) {
        Log("Set max address failed.");
        SetStatus(kSetMaxFailed);
        SetState(StateFailed);
        return false;
    }
    Log("Set max address completed successfully.");
    SetStatus(0);
    SetState(StatePassed);
    return true;
}

bool SetMaxAddress::VerifyMax()
{
    DeviceManagement::CommandSet_ATA* ata = GetAtaCommandSet();
    const IdentifyFacts identify = ata != nullptr ? ReadIdentify(*ata) : IdentifyFacts{};
    if (identify.read && identify.userSectors == requestedMaxLba_ + 1) return true;
    Log("Set max address did not hold: the drive reports " +
        ToDecimalString(identify.userSectors) + " sectors.");
    SetStatus(kSetMaxFailed);
    SetState(StateFailed);
    return false;
}
