#pragma once
// The vendor SCT requests that change the drive's Serial ATA PHY: the PHY configuration
// (C002h), the PHY speed (C004h), spread-spectrum clocking (C003h, or C60Eh on
// ProductFamilyS) and the COMINIT request (C100h) that follows a change on the two
// vendor-SCT families. None of them moves data; the drive applies the new setting at its
// next power cycle.

#include "commands/sct/SCT.h"

#include <cstdint>
#include <string>
#include <vector>

// Asks the drive to send a COMINIT, so the link comes up again with what was just set.
class SCT_COMINIT : public SCT {
public:
    SCT_COMINIT(DeviceManagement::Device* device, const FeatureCallbacks* callbacks);
    void Initialize() override;
};

// Configuration 0, 1 or 2 (built-in profiles) or 6 (six custom values, in bytes 4-15).
class SCT_Custom_PHY : public SCT {
public:
    static constexpr uint16_t kCustomConfiguration = 6;
    static constexpr std::size_t kCustomValueCount = 6;

    SCT_Custom_PHY(DeviceManagement::Device* device, uint16_t configuration,
                   const std::vector<uint16_t>& customValues, const FeatureCallbacks* callbacks);
    bool Execute() override;
    void Initialize() override;

private:
    std::vector<uint16_t> customValues_;
};

// Speed code 0 (1.5 Gb/s), 1 (3 Gb/s) or 2 (6 Gb/s).
class SCT_PHY_Speed : public SCT {
public:
    SCT_PHY_Speed(DeviceManagement::Device* device, uint16_t speedCode,
                  const FeatureCallbacks* callbacks);
    bool Execute() override;
    void Initialize() override;
};

// Function 1 enables spread-spectrum clocking, 0 disables it. The action depends on the
// family, so Initialize chooses it.
class SCT_SSC : public SCT {
public:
    SCT_SSC(DeviceManagement::Device* device, bool enable, const FeatureCallbacks* callbacks);
    bool Execute() override;
    void Initialize() override;
};

// A PHY setting's run once its object is built: at status 1 the saves check (cancel at zero),
// the request, then "<failed>TEXT" or "<succeeded>TEXT" and the power-cycle line, TEXT as the
// user typed it. Returns the final status.
int32_t RunPhyChange(SCT& command, const std::string& failed, const std::string& succeeded,
                     const std::string& typed);
