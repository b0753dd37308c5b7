#include "commands/SetFeatures.h"

#include "catalogue/ProductNames.h"
#include "commands/ExecuteStart.h"
#include "common/Strings.h"
#include "devicemanagement/Device.h"
#include "devicemanagement/Drive.h"
#include "devicemanagement/NvmeScope.h"
#include "devicemanagement/PropertyDescriptors.h"
#include "devicemanagement/transport/CommandSet_ATA.h"
#include "devicemanagement/transport/CommandSet_NVME.h"

#include <array>
#include <optional>
#include <string>
#include <vector>

namespace {

namespace P = DeviceManagement::Properties;

constexpr uint8_t kEnableSataFeature = 0x10;
constexpr uint8_t kDisableSataFeature = 0x90;
constexpr int32_t kSataFeatureDipm = 0x03;
constexpr uint8_t kEnableWriteCache = 0x02;
constexpr uint8_t kDisableWriteCache = 0x82;
constexpr uint8_t kTemperatureThresholdFeature = 0x04;
constexpr uint8_t kPowerGovernorFeature = 0xC6;

constexpr uint32_t kLba28Mask = 0x0FFFFFFF;
constexpr std::size_t kCompletionBytes = 16;

void LogInitialized(const Feature& feature)
{
    feature.Log("Initialized with status: " + ToSignedDecimalString(feature.GetStatus()) + ".");
}

}  // namespace

// ------------------------------------------------------------------ SetFeature

SetFeature::SetFeature(DeviceManagement::Device* device, uint8_t featureByte, int32_t firstValue,
                       int32_t secondValue, const FeatureCallbacks* callbacks)
    : Function(device, callbacks),
      featureByte_(featureByte),
      firstValue_(firstValue),
      secondValue_(secondValue)
{
    SetFeature::Initialize();
}

SetFeature::~SetFeature() = default;

void SetFeature::NameAfterDrive(const char* suffix)
{
    const DeviceManagement::Device* device = GetDevice();
    SetName((device != nullptr ? device->GetStringProperty(P::SerialNumber) : std::string()) +
            suffix);
}

void SetFeature::Initialize()
{
    ClearCancel();
    DeviceManagement::Device* device = GetDevice();
    Log("DEBUG: passthrough = " + (device != nullptr ? device->GetCommandPathType()
                                                     : std::string("None")));
    int32_t status = 1;
    if (CannotTalkToDevice()) {
        status = 4;
    } else if (device->GetBoolProperty(P::RAID)) {
        status = 97;
    } else if (!device->GetBoolProperty(P::Quorv)) {
        status = 45;
    } else if (GetAtaCommandSet() == nullptr && GetNvmeCommandSet() == nullptr) {
        status = 118;
    } else if (GetDrive() != nullptr && GetDrive()->GetDeviceFault()) {
        status = 188;
    } else if (!device->GetStringProperty(P::ErrorString).empty()) {
        status = 252;
    }
    SetStatus(status);
    LogInitialized(*this);
}

bool SetFeature::Execute()
{
    if (!StartExecute(*this)) {
        return false;
    }
    DeviceManagement::Device* device = GetDevice();

    int32_t result = 0;
    if (DeviceManagement::CommandSet_NVME* nvme = GetNvmeCommandSet()) {
        // The feature's scope gives the namespace id: 0 for a controller feature such as
        // the temperature threshold, which NVMe 1.4 controllers refuse with any other.
        const std::optional<uint32_t> namespaceId = DeviceManagement::NvmeNamespaceIdFor(
            DeviceManagement::NvmeAdmin::SetFeatures, featureByte_, *device);
        if (namespaceId) {
            std::array<uint8_t, kCompletionBytes> completion{};
            std::array<uint8_t, kCompletionBytes> data{};
            result = nvme->SetFeatures(featureByte_, *namespaceId,
                                       static_cast<uint32_t>(firstValue_),
                                       static_cast<uint32_t>(secondValue_), completion.data(),
                                       data.data());
        } else {
            Log("No namespace id is known for feature " + ToDecimalString(featureByte_) + ".");
            result = -1;
        }
    } else if (DeviceManagement::CommandSet_ATA* ata = GetAtaCommandSet()) {
        // No data moves; the buffer only has to be a sane size.
        const uint32_t size = OneSectorBufferSize(*device);
        std::vector<uint8_t> buffer(size == 0 ? 512 : size, 0);
        result = ata->SetFeatures(buffer.data(), featureByte_, static_cast<uint8_t>(firstValue_),
                                  static_cast<uint32_t>(secondValue_) & kLba28Mask);
    } else {
        result = -1;
    }

    if (result != 0) {
        Log("Set Feature failed with an error code = " +
            ToDecimalString(static_cast<uint64_t>(static_cast<int64_t>(result))));
        SetStatus(108);
        SetState(StateFailed);
        return false;
    }
    Log("Set Feature successful.");
    SetStatus(0);
    SetState(StatePassed);
    return true;
}

// ------------------------------------------------------------------ DIPM and WriteCache

namespace {

// Identifies the drive again and tells whether the property now shows the state asked
// for; a drive that kept the old state fails the command with 108.
bool ConfirmSetting(SetFeature& feature, const DeviceManagement::PropertyDescriptor& property,
                    bool enable)
{
    DeviceManagement::Device* device = feature.GetDevice();
    device->Identify();
    const bool confirmed = device->GetBoolProperty(property) == enable;
    if (!confirmed) {
        feature.SetStatus(108);
        feature.SetState(Feature::StateFailed);
    }
    return confirmed;
}

}  // namespace

DIPM::DIPM(DeviceManagement::Device* device, bool enable, const FeatureCallbacks* callbacks)
    : SetFeature(device, 0, kSataFeatureDipm, 0, callbacks)
{
    SetFeatureByte(enable ? kEnableSataFeature : kDisableSataFeature);
    NameAfterDrive(" - DIPM");
    DIPM::Initialize();
}

DIPM::~DIPM() = default;

void DIPM::Initialize()
{
    if (GetStatus() != 1) {
        return;
    }
    if (GetAtaCommandSet() == nullptr) {
        SetStatus(3);
    } else if (!GetDevice()->GetBoolProperty(P::DIPMSupported)) {
        SetStatus(124);
    }
    LogInitialized(*this);
}

bool DIPM::Execute()
{
    if (!SetFeature::Execute()) {
        return false;
    }
    return ConfirmSetting(*this, P::DIPMEnabled, GetFeatureByte() == kEnableSataFeature);
}

WriteCache::WriteCache(DeviceManagement::Device* device, bool enable,
                       const FeatureCallbacks* callbacks)
    : SetFeature(device, 0, 0, 0, callbacks)
{
    SetFeatureByte(enable ? kEnableWriteCache : kDisableWriteCache);
    NameAfterDrive(" - Write Cache");
    WriteCache::Initialize();
}

WriteCache::~WriteCache() = default;

void WriteCache::Initialize()
{
    if (GetStatus() != 1) {
        return;
    }
    const DeviceManagement::Device* device = GetDevice();
    if (GetAtaCommandSet() == nullptr) {
        SetStatus(3);
    } else if (!device->GetBoolProperty(P::WriteCacheSupported)) {
        SetStatus(125);
    }
    // Drives of the LSI controller family take this switch only as CustomerY's product.
    if (device->GetBoolProperty(P::LSI) && device->GetStringProperty(P::OEM) != CustomerY) {
        SetStatus(148);
    }
    LogInitialized(*this);
}

bool WriteCache::Execute()
{
    if (!SetFeature::Execute()) {
        return false;
    }
    return ConfirmSetting(*this, P::WriteCacheEnabled, GetFeatureByte() == kEnableWriteCache);
}

// ------------------------------------------------------------------ NVMe features

TemperatureThreshold::TemperatureThreshold(DeviceManagement::Device* device, uint16_t kelvin,
                                           const FeatureCallbacks* callbacks)
    : SetFeature(device, kTemperatureThresholdFeature, kelvin, 0, callbacks)
{
    NameAfterDrive(" - NVMe Set Feature: Temperature Threshold");
    TemperatureThreshold::Initialize();
}

TemperatureThreshold::~TemperatureThreshold() = default;

void TemperatureThreshold::Initialize()
{
    if (GetStatus() != 1) {
        return;
    }
    if (GetNvmeCommandSet() == nullptr) {
        SetStatus(118);
    }
    LogInitialized(*this);
}

NVMe_PowerGovernor::NVMe_PowerGovernor(DeviceManagement::Device* device, uint8_t mode,
                                       const FeatureCallbacks* callbacks)
    : SetFeature(device, kPowerGovernorFeature, mode, 0, callbacks)
{
    NameAfterDrive(" - NVMe Set Feature: Power Governor");
}

NVMe_PowerGovernor::~NVMe_PowerGovernor() = default;
