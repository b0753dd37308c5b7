#include "commands/SelfTest.h"

#include "catalogue/ProductNames.h"
#include "commands/ExecuteStart.h"
#include "common/Strings.h"
#include "devicemanagement/Device.h"
#include "devicemanagement/Drive.h"
#include "devicemanagement/PropertyDescriptors.h"
#include "devicemanagement/transport/CommandSet_ATA.h"

#include <algorithm>
#include <string>
#include <vector>

namespace {

namespace P = DeviceManagement::Properties;

constexpr uint8_t kShortCaptive = 0x81;
constexpr uint8_t kExtendedCaptive = 0x82;
constexpr uint8_t kConveyanceCaptive = 0x83;
constexpr std::size_t kSmartSectorBytes = 512;

std::string SerialOf(const DeviceManagement::Device* device)
{
    return device != nullptr ? device->GetStringProperty(P::SerialNumber) : std::string();
}

// Raises the path's time-out for as long as it lives and puts the earlier value back
// whichever way the test ends.
class ScopedTimeout {
public:
    ScopedTimeout(DeviceManagement::Device& device, int32_t seconds)
        : device_(device), saved_(device.GetTimeout())
    {
        device_.SetTimeout(seconds);
    }
    ~ScopedTimeout() { device_.SetTimeout(saved_); }
    ScopedTimeout(const ScopedTimeout&) = delete;
    ScopedTimeout& operator=(const ScopedTimeout&) = delete;

private:
    DeviceManagement::Device& device_;
    int32_t saved_;
};

}  // namespace

DriveSelfTest::DriveSelfTest(DeviceManagement::Device* device, uint8_t subcommand,
                             const FeatureCallbacks* callbacks)
    : Function(device, callbacks), subcommand_(subcommand)
{
    SetName(SerialOf(device) + " - Drive Self Test");
    DriveSelfTest::Initialize();
}

DriveSelfTest::~DriveSelfTest() = default;

void DriveSelfTest::Initialize()
{
    ClearCancel();
    int32_t status = CheckMakersAtaDrive();
    if (status == 1) {
        const DeviceManagement::Device* device = GetDevice();
        const std::string product = device->GetStringProperty(P::Product);
        if (!ContainsNoCase(product, ProductFamilyA) && !ContainsNoCase(product, ProductFamilyB)) {
            status = 118;
        } else if (!device->GetStringProperty(P::ErrorString).empty()) {
            status = 252;
        }
    }
    SetStatus(status);
    Log("Initialized with status: " + ToSignedDecimalString(status) + ".");
}

bool DriveSelfTest::Execute()
{
    if (!StartExecute(*this)) {
        return false;
    }
    DeviceManagement::Device* device = GetDevice();
    {
        const ScopedTimeout timeout(*device, kTimeoutSeconds);
        RunTest();
    }
    return GetStatus() == 0;
}

void DriveSelfTest::RunTest()
{
    DeviceManagement::CommandSet_ATA* ata = GetAtaCommandSet();
    if (ata == nullptr) {
        // Initialize refused such a drive already; nothing is sent.
        SetStatus(3);
        SetState(StateFailed);
        return;
    }
    const uint32_t sectorSize = GetDevice()->GetUIntProperty(P::SectorSize);
    std::vector<uint8_t> buffer(std::max<std::size_t>(kSmartSectorBytes, sectorSize), 0);

    int32_t result = ata->SmartExecuteOfflineImmediate(buffer.data(), subcommand_);
    if (result != 0) {
        Log("SMART Execute offline immediate failed with an error code = " +
            ToSignedDecimalString(result));
        SetStatus(120);
        SetState(StateFailed);
        return;
    }
    Log("SMART Execute offline immediate successful.");

    std::fill(buffer.begin(), buffer.end(), 0);
    result = ata->SmartReadData(buffer.data());
    // A sector that came back short has no status byte of the drive's in it: the zero
    // left there must not pass for "completed without error".
    if (result == 0 && ata->GetTransferredLength() < kSmartSectorBytes) {
        result = -1;
    }
    if (result != 0) {
        Log("SMART Read data failed with an error code = " + ToSignedDecimalString(result));
        SetStatus(23);
        SetState(StateFailed);
        return;
    }

    const uint8_t executionStatus = buffer[kExecutionStatusByte];
    if (executionStatus != 0) {
        Log("SMART test failed. Self-test status byte = " + ToDecimalString(executionStatus));
        SetStatus(169);
        SetState(StateFailed);
        return;
    }
    SetStatus(0);
    SetState(StatePassed);
}

ShortSelfTest::ShortSelfTest(DeviceManagement::Device* device, const FeatureCallbacks* callbacks)
    : DriveSelfTest(device, kShortCaptive, callbacks)
{
    SetName(SerialOf(device) + " - Drive Self Test: Short");
}

ShortSelfTest::~ShortSelfTest() = default;

ExtendedSelfTest::ExtendedSelfTest(DeviceManagement::Device* device,
                                   const FeatureCallbacks* callbacks)
    : DriveSelfTest(device, kExtendedCaptive, callbacks)
{
    SetName(SerialOf(device) + " - Drive Self Test: Extended");
}

ExtendedSelfTest::~ExtendedSelfTest() = default;

ConveyanceSelfTest::ConveyanceSelfTest(DeviceManagement::Device* device,
                                       const FeatureCallbacks* callbacks)
    : DriveSelfTest(device, kConveyanceCaptive, callbacks)
{
    SetName(SerialOf(device) + " - Drive Self Test: Conveyance");
}

ConveyanceSelfTest::~ConveyanceSelfTest() = default;
