#pragma once
// The standard SCT requests: Feature Control (action 4) with its features, Data Table
// (action 5) and Error Recovery Control (action 3). Each class fills the command sector
// of its `SCT` base, names itself after its codes and admits only the product families
// that carry the request; sending and the status word are SCT::Execute's.

#include "commands/sct/SCT.h"

#include <cstdint>

// Whether the drive's Product is of the two vendor-SCT families: ProductFamilyA (exact) or
// containing ProductFamilyB (any letter case).
bool IsVendorSctFamily(const DeviceManagement::Device& device);
// At status 1, a drive outside the two vendor-SCT families gets 118.
void AdmitVendorSctFamilies(SCT& command);

// Feature Control (action 4): function 1 set state, 2 return state, 3 return option
// flags; feature code in bytes 4-5, state in 6-7, option flags in 8-9. Admits the two
// vendor-SCT families and ProductFamilyC (118 for others).
class SCT_Feature_Control : public SCT {
public:
    static constexpr uint16_t kSetState = 1;
    static constexpr uint16_t kReturnState = 2;
    static constexpr uint16_t kReturnOptionFlags = 3;

    SCT_Feature_Control(DeviceManagement::Device* device, const FeatureCallbacks* callbacks);
    ~SCT_Feature_Control() override;
    void Initialize() override;

protected:
    // Fills the sector of a query (returnOptionFlags: function 3, else 2) or of a set
    // (function 1 with the state and option flags 0 for volatile, 1 to persist), then
    // names the command.
    void Fill(uint16_t featureCode, bool returnValue, bool returnOptionFlags, bool isVolatile,
              uint16_t value);
};

// The features whose users choose a query (state or option flags) or a set, volatile or not.
// 0001h: write cache state 1 (by SET FEATURES), 2 enabled, 3 disabled.
class SCT_Write_Cache_State : public SCT_Feature_Control {
public:
    SCT_Write_Cache_State(DeviceManagement::Device* device, bool returnValue, bool returnOptionFlags,
        bool isVolatile, uint16_t value, const FeatureCallbacks* callbacks);
};

// 0002h: write cache reordering 1 enabled, 2 disabled.
class SCT_Write_Cache_Reordering_State : public SCT_Feature_Control {
public:
    SCT_Write_Cache_Reordering_State(DeviceManagement::Device* device, bool returnValue, bool returnOptionFlags,
        bool isVolatile, uint16_t value, const FeatureCallbacks* callbacks);
};

// 0003h: temperature logging interval in minutes.
class SCT_Temperature_Logging_Interval : public SCT_Feature_Control {
public:
    SCT_Temperature_Logging_Interval(DeviceManagement::Device* device, bool returnValue, bool returnOptionFlags,
        bool isVolatile, uint16_t value, const FeatureCallbacks* callbacks);
};

// D000h: PLI capacitor test interval code 0 to 6.
class SCT_PLI_Cap_Test_Time_Interval : public SCT_Feature_Control {
public:
    SCT_PLI_Cap_Test_Time_Interval(DeviceManagement::Device* device, bool returnValue, bool returnOptionFlags,
        bool isVolatile, uint16_t value, const FeatureCallbacks* callbacks);
};

// D001h: return (function 2) or set (function 1, option flags 0) the power governor mode.
class SCT_Power_Governor_Mode : public SCT_Feature_Control {
public:
    SCT_Power_Governor_Mode(DeviceManagement::Device* device, bool returnValue, uint16_t mode,
                            const FeatureCallbacks* callbacks);
};

// D800h: set NCQ support on (state 0) or off (state 1), kept over a power cycle.
class SCT_NCQ_Supported : public SCT_Feature_Control {
public:
    SCT_NCQ_Supported(DeviceManagement::Device* device, bool enable,
                      const FeatureCallbacks* callbacks);
};

// D801h: return the physical sector size (0: 512 bytes, 1: 4 KiB) or set it persistently.
class SCT_Physical_Sector_Size : public SCT_Feature_Control {
public:
    SCT_Physical_Sector_Size(DeviceManagement::Device* device, bool returnValue, uint8_t state,
                             const FeatureCallbacks* callbacks);
};

// D004h: return the power governor's average power in milliwatts.
class SCT_Power_Governor_Avg_Power : public SCT_Feature_Control {
public:
    SCT_Power_Governor_Avg_Power(DeviceManagement::Device* device,
                                 const FeatureCallbacks* callbacks);
};

// D003h: return the power governor's burst power in milliwatts.
class SCT_Power_Governor_Burst_Power : public SCT_Feature_Control {
public:
    SCT_Power_Governor_Burst_Power(DeviceManagement::Device* device,
                                   const FeatureCallbacks* callbacks);
};

// Data Table (action 5, function 1): one 512-byte table, read in one-block reads. Admits
// the two vendor-SCT families only.
class SCT_Data_Tables : public SCT {
public:
    SCT_Data_Tables(DeviceManagement::Device* device, uint16_t tableId,
                    const FeatureCallbacks* callbacks);
    ~SCT_Data_Tables() override;
    void Initialize() override;
};

// Error Recovery Control (action 3): function 1 set, 2 return; selection 1 read timer,
// 2 write timer; value in 100 ms units. Admits the two vendor-SCT families only.
class SCT_Error_Recovery_Control : public SCT {
public:
    SCT_Error_Recovery_Control(DeviceManagement::Device* device, bool returnValue, bool readTimer,
                               uint16_t value, const FeatureCallbacks* callbacks);
    ~SCT_Error_Recovery_Control() override;
    void Initialize() override;
};
