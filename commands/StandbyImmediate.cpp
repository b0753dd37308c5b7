#include "commands/StandbyImmediate.h"

#include "commands/ExecuteStart.h"
#include "common/Strings.h"
#include "devicemanagement/Device.h"
#include "devicemanagement/Drive.h"
#include "devicemanagement/PropertyDescriptors.h"
#include "devicemanagement/transport/CommandSet_ATA.h"

#include <string>
#include <vector>

namespace {

namespace P = DeviceManagement::Properties;

// CHECK POWER MODE answers in the COUNT register: 00h is Standby.
constexpr std::size_t kCountField = 1;
constexpr int64_t kStandby = 0x00;

}  // namespace

StandbyImmediate::StandbyImmediate(DeviceManagement::Device* device,
                                   const FeatureCallbacks* callbacks)
    : Function(device, callbacks)
{
    SetName((device != nullptr ? device->GetStringProperty(P::SerialNumber) : std::string()) +
            " - Standby Immediate");
    StandbyImmediate::Initialize();
}

StandbyImmediate::~StandbyImmediate() = default;

void StandbyImmediate::Initialize()
{
    ClearCancel();
    int32_t status = CheckMakersAtaDrive();
    if (status == 1 && !GetDevice()->GetStringProperty(P::ErrorString).empty()) {
        status = 252;
    }
    SetStatus(status);
    Log("Initialized with status: " + ToSignedDecimalString(status) + ".");
}

bool StandbyImmediate::Execute()
{
    if (!StartExecute(*this)) {
        return false;
    }
    DeviceManagement::Device* device = GetDevice();

    if (!Function::StandbyImmediate()) {
        Log("Standby Immediate command failed.");
        SetStatus(86);
        SetState(StateFailed);
        return false;
    }
    Log("Standby Immediate command passed. Checking power mode to verify.");

    DeviceManagement::CommandSet_ATA* ata = GetAtaCommandSet();
    const uint32_t size = OneSectorBufferSize(*device);
    std::vector<uint8_t> buffer(size == 0 ? 512 : size, 0);
    if (ata->CheckPowerMode(buffer.data()) != 0) {
        Log("Check Power Mode command failed. Unable to verify standby status.");
        SetStatus(127);
        SetState(StateFailed);
        return false;
    }

    std::vector<std::string> fields;
    SplitString(device->GetReceivedImageText(), fields, "~");
    // A register text without a count field cannot show Standby.
    const bool inStandby = fields.size() > kCountField && !fields[kCountField].empty() &&
                           ParseNumber(fields[kCountField]) == kStandby;
    if (inStandby) {
        Log("Drive is in standby mode.");
        SetStatus(0);
        SetState(StatePassed);
        return true;
    }
    Log("Drive is not in standby mode.");
    SetStatus(86);
    SetState(StateFailed);
    return false;
}
