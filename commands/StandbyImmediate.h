#pragma once
// Puts an ATA drive into the Standby power mode (STANDBY IMMEDIATE) and confirms it with
// CHECK POWER MODE, so the drive is ready for a power cycle.

#include "feature/Function.h"

class StandbyImmediate : public Function {
public:
    // Readiness: 1, or 4, 97, 45, 3 (no ATA command set), 188, 252.
    StandbyImmediate(DeviceManagement::Device* device, const FeatureCallbacks* callbacks);
    ~StandbyImmediate() override;

    // True with status 0 only when the drive reports Standby afterwards; otherwise 4, 86
    // (the command failed, or the drive reports another power mode) or 127 (CHECK POWER
    // MODE failed).
    bool Execute() override;
    void Initialize() override;
};
