#include "commands/sct/SCTCommands.h"

#include "catalogue/ProductNames.h"
#include "common/Strings.h"
#include "devicemanagement/Device.h"
#include "devicemanagement/PropertyDescriptors.h"

namespace {

namespace P = DeviceManagement::Properties;

constexpr uint16_t kErrorRecoveryControl = 3;
constexpr uint16_t kFeatureControl = 4;
constexpr uint16_t kDataTable = 5;

// Command sector offsets.
constexpr std::size_t kFeatureCode = 4;
constexpr std::size_t kState = 6;
constexpr std::size_t kOptionFlags = 8;

// The option flag that keeps a new state over a power cycle.
constexpr uint8_t kPersistent = 1;

bool IsProductFamilyC(const DeviceManagement::Device& device)
{
    return device.GetStringProperty(P::Product) == ProductFamilyC;
}

}  // namespace

bool IsVendorSctFamily(const DeviceManagement::Device& device)
{
    const std::string product = device.GetStringProperty(P::Product);
    return product == ProductFamilyA || ContainsNoCase(product, ProductFamilyB);
}

void AdmitVendorSctFamilies(SCT& command)
{
    if (command.GetStatus() == 1 && !IsVendorSctFamily(*command.GetDevice())) {
        command.SetStatus(118);
    }
}

// --- Feature Control

SCT_Feature_Control::SCT_Feature_Control(DeviceManagement::Device* device,
                                         const FeatureCallbacks* callbacks)
    : SCT(device, 0, callbacks)
{
    SetMaxSectorsPerRead(0);
    SetActionCode(kFeatureControl);
    SCT_Feature_Control::Initialize();
}

SCT_Feature_Control::~SCT_Feature_Control() = default;

void SCT_Feature_Control::Initialize()
{
    SCT::Initialize();
    if (GetStatus() == 1 && !IsVendorSctFamily(*GetDevice()) && !IsProductFamilyC(*GetDevice())) {
        SetStatus(118);
    }
    RequireAtaTransport();
    Log("Initialized with status: " + ToSignedDecimalString(GetStatus()) + ".");
}

void SCT_Feature_Control::Fill(uint16_t featureCode, bool returnValue, bool returnOptionFlags,
                               bool isVolatile, uint16_t value)
{
    SetBlockWord(kFeatureCode, featureCode);
    if (returnValue) {
        SetFunctionCode(returnOptionFlags ? kReturnOptionFlags : kReturnState);
    } else {
        SetFunctionCode(kSetState);
        SetBlockWord(kState, value);
        SetBlockByte(kOptionFlags, isVolatile ? 0 : kPersistent);
    }
    StoreCodes();
    NameAfterCodes();
}

SCT_Write_Cache_State::SCT_Write_Cache_State(DeviceManagement::Device* device, bool returnValue,
                                             bool returnOptionFlags, bool isVolatile,
                                             uint16_t value, const FeatureCallbacks* callbacks)
    : SCT_Feature_Control(device, callbacks)
{
    Fill(0x0001, returnValue, returnOptionFlags, isVolatile, value);
}

SCT_Write_Cache_Reordering_State::SCT_Write_Cache_Reordering_State(
    DeviceManagement::Device* device, bool returnValue, bool returnOptionFlags, bool isVolatile,
    uint16_t value, const FeatureCallbacks* callbacks)
    : SCT_Feature_Control(device, callbacks)
{
    Fill(0x0002, returnValue, returnOptionFlags, isVolatile, value);
}

SCT_Temperature_Logging_Interval::SCT_Temperature_Logging_Interval(
    DeviceManagement::Device* device, bool returnValue, bool returnOptionFlags, bool isVolatile,
    uint16_t value, const FeatureCallbacks* callbacks)
    : SCT_Feature_Control(device, callbacks)
{
    Fill(0x0003, returnValue, returnOptionFlags, isVolatile, value);
}

SCT_PLI_Cap_Test_Time_Interval::SCT_PLI_Cap_Test_Time_Interval(
    DeviceManagement::Device* device, bool returnValue, bool returnOptionFlags, bool isVolatile,
    uint16_t value, const FeatureCallbacks* callbacks)
    : SCT_Feature_Control(device, callbacks)
{
    Fill(0xD000, returnValue, returnOptionFlags, isVolatile, value);
}

SCT_Power_Governor_Mode::SCT_Power_Governor_Mode(DeviceManagement::Device* device,
                                                 bool returnValue, uint16_t mode,
                                                 const FeatureCallbacks* callbacks)
    : SCT_Feature_Control(device, callbacks)
{
    // A new mode is sent with option flags 0; the drive decides what it keeps.
    Fill(0xD001, returnValue, false, true, mode);
}

SCT_NCQ_Supported::SCT_NCQ_Supported(DeviceManagement::Device* device, bool enable,
                                     const FeatureCallbacks* callbacks)
    : SCT_Feature_Control(device, callbacks)
{
    Fill(0xD800, false, false, false, enable ? 0 : 1);
}

SCT_Physical_Sector_Size::SCT_Physical_Sector_Size(DeviceManagement::Device* device,
                                                   bool returnValue, uint8_t state,
                                                   const FeatureCallbacks* callbacks)
    : SCT_Feature_Control(device, callbacks)
{
    Fill(0xD801, returnValue, false, false, state);
}

SCT_Power_Governor_Avg_Power::SCT_Power_Governor_Avg_Power(DeviceManagement::Device* device,
                                                           const FeatureCallbacks* callbacks)
    : SCT_Feature_Control(device, callbacks)
{
    Fill(0xD004, true, false, false, 0);
}

SCT_Power_Governor_Burst_Power::SCT_Power_Governor_Burst_Power(DeviceManagement::Device* device,
                                                               const FeatureCallbacks* callbacks)
    : SCT_Feature_Control(device, callbacks)
{
    Fill(0xD003, true, false, false, 0);
}

// --- Data Table

SCT_Data_Tables::SCT_Data_Tables(DeviceManagement::Device* device, uint16_t tableId,
                                 const FeatureCallbacks* callbacks)
    : SCT(device, 1, callbacks)
{
    SetMaxSectorsPerRead(1);
    SetActionCode(kDataTable);
    SetFunctionCode(1);
    SetBlockWord(kFeatureCode, tableId);
    StoreCodes();
    NameAfterCodes();
    SCT_Data_Tables::Initialize();
}

SCT_Data_Tables::~SCT_Data_Tables() = default;

void SCT_Data_Tables::Initialize()
{
    SCT::Initialize();
    AdmitVendorSctFamilies(*this);
    RequireAtaTransport();
    Log("Initialized with status: " + ToSignedDecimalString(GetStatus()) + ".");
}

// --- Error Recovery Control

SCT_Error_Recovery_Control::SCT_Error_Recovery_Control(DeviceManagement::Device* device,
                                                       bool returnValue, bool readTimer,
                                                       uint16_t value,
                                                       const FeatureCallbacks* callbacks)
    : SCT(device, 0, callbacks)
{
    SetMaxSectorsPerRead(0);
    SetActionCode(kErrorRecoveryControl);
    if (returnValue) {
        SetFunctionCode(2);
    } else {
        SetFunctionCode(1);
        SetBlockWord(kState, value);
    }
    SetBlockByte(kFeatureCode, readTimer ? 1 : 2);
    StoreCodes();
    NameAfterCodes();
    SCT_Error_Recovery_Control::Initialize();
}

SCT_Error_Recovery_Control::~SCT_Error_Recovery_Control() = default;

void SCT_Error_Recovery_Control::Initialize()
{
    SCT::Initialize();
    AdmitVendorSctFamilies(*this);
    RequireAtaTransport();
    Log("Initialized with status: " + ToSignedDecimalString(GetStatus()) + ".");
}
