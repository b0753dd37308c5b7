#include "commands/sct/SCTPhyCommands.h"

#include "catalogue/ProductNames.h"
#include "commands/sct/SCTCommands.h"
#include "common/Markup.h"
#include "common/Strings.h"
#include "devicemanagement/Device.h"
#include "devicemanagement/PropertyDescriptors.h"

#include <iostream>

namespace {

namespace P = DeviceManagement::Properties;

constexpr uint16_t kComInit = 0xC100;
constexpr uint16_t kCustomPhy = 0xC002;
constexpr uint16_t kSscVendorSct = 0xC003;
constexpr uint16_t kPhySpeed = 0xC004;
constexpr uint16_t kSscFamilyS = 0xC60E;

void LogInitialized(SCT& command)
{
    command.Log("Initialized with status: " + ToSignedDecimalString(command.GetStatus()) + ".");
}

// A PHY change takes effect over a link reset: ask the drive for a COMINIT. Its outcome
// does not change that of the setting, which the drive has already taken.
void RequestComInit(DeviceManagement::Device* device)
{
    SCT_COMINIT comInit(device, nullptr);
    comInit.SCT::Execute();
}

}  // namespace

// --- COMINIT

SCT_COMINIT::SCT_COMINIT(DeviceManagement::Device* device, const FeatureCallbacks* callbacks)
    : SCT(device, 0, callbacks)
{
    SetMaxSectorsPerRead(0);
    SetActionCode(kComInit);
    SetFunctionCode(0);
    SCT_COMINIT::Initialize();
    std::string serial = device != nullptr ? device->GetStringProperty(P::SerialNumber) : "";
    SetName(serial + " - SCT; Action: C100, Function: 0000");
}

void SCT_COMINIT::Initialize()
{
    SCT::Initialize();
    AdmitVendorSctFamilies(*this);
    RequireAtaTransport();
    LogInitialized(*this);
}

// --- PHY configuration

SCT_Custom_PHY::SCT_Custom_PHY(DeviceManagement::Device* device, uint16_t configuration,
                               const std::vector<uint16_t>& customValues,
                               const FeatureCallbacks* callbacks)
    : SCT(device, 0, callbacks), customValues_(customValues)
{
    SetMaxSectorsPerRead(0);
    SetActionCode(kCustomPhy);
    SetFunctionCode(configuration);
    NameAfterCodes();
    SCT_Custom_PHY::Initialize();
}

void SCT_Custom_PHY::Initialize()
{
    SCT::Initialize();
    AdmitVendorSctFamilies(*this);
    if (GetStatus() == 1 && GetFunctionCode() == kCustomConfiguration &&
        customValues_.size() != kCustomValueCount) {
        SetStatus(197);
    }
    RequireAtaTransport();
    LogInitialized(*this);
}

bool SCT_Custom_PHY::Execute()
{
    if (GetFunctionCode() == kCustomConfiguration && customValues_.size() == kCustomValueCount) {
        for (std::size_t k = 0; k < kCustomValueCount; ++k) {
            SetBlockWord(4 + 2 * k, customValues_[k]);
        }
    }
    if (!SCT::Execute()) {
        return false;
    }
    RequestComInit(GetDevice());
    return true;
}

// --- PHY speed

SCT_PHY_Speed::SCT_PHY_Speed(DeviceManagement::Device* device, uint16_t speedCode,
                             const FeatureCallbacks* callbacks)
    : SCT(device, 0, callbacks)
{
    SetMaxSectorsPerRead(0);
    SetActionCode(kPhySpeed);
    SetFunctionCode(speedCode);
    NameAfterCodes();
    SCT_PHY_Speed::Initialize();
}

void SCT_PHY_Speed::Initialize()
{
    SCT::Initialize();
    AdmitVendorSctFamilies(*this);
    RequireAtaTransport();
    LogInitialized(*this);
}

bool SCT_PHY_Speed::Execute()
{
    if (!SCT::Execute()) {
        return false;
    }
    RequestComInit(GetDevice());
    return true;
}

// --- spread-spectrum clocking

SCT_SSC::SCT_SSC(DeviceManagement::Device* device, bool enable, const FeatureCallbacks* callbacks)
    : SCT(device, 0, callbacks)
{
    SetMaxSectorsPerRead(0);
    SetFunctionCode(enable ? 1 : 0);
    SCT_SSC::Initialize();
    std::string serial = device != nullptr ? device->GetStringProperty(P::SerialNumber) : "";
    SetName(serial + " - SCT; Action: " + ToHexString(GetActionCode(), 4) +
            ", Function: " + ToHexString(GetFunctionCode(), 4));
}

void SCT_SSC::Initialize()
{
    SCT::Initialize();
    if (GetStatus() == 1) {
        const DeviceManagement::Device& device = *GetDevice();
        if (IsVendorSctFamily(device)) {
            SetActionCode(kSscVendorSct);
        } else if (device.GetStringProperty(P::Product) == ProductFamilyS) {
            // Releases before FirmwarePrefixS cannot switch it.
            const std::string prefix = device.GetStringProperty(P::Firmware).substr(0, 3);
            if (prefix < std::string(FirmwarePrefixS)) {
                SetStatus(118);
            } else {
                SetActionCode(kSscFamilyS);
            }
        } else {
            SetStatus(118);
        }
    }
    RequireAtaTransport();
    LogInitialized(*this);
}

bool SCT_SSC::Execute()
{
    if (!SCT::Execute()) {
        return false;
    }
    if (IsVendorSctFamily(*GetDevice())) {
        RequestComInit(GetDevice());
    }
    return true;
}

int32_t RunPhyChange(SCT& command, const std::string& failed, const std::string& succeeded,
                     const std::string& typed)
{
    int32_t status = command.GetStatus();
    if (status == 1) {
        status = command.CheckSavesRemaining(true);
    }
    if (status != 1) {
        return status;
    }
    command.Execute();
    status = command.GetStatus();
    std::cout << (status != 0 ? failed : succeeded);
    WriteMarkup(std::cout, typed);
    std::cout << "\n";
    if (status == 0) {
        std::cout << "Please power cycle the drive." << "\n";
    }
    return status;
}
