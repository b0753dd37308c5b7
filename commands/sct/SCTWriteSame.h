#pragma once
// SCT Write Same (action 2): the drive fills an LBA range with a repeated 32-bit pattern
// in the background while the host polls its SCT status (log E0h). When the drive stops
// before the end of the range, the request is sent again for what is left, never for
// anything outside the range the user confirmed.

#include "commands/sct/SCT.h"

#include <cstdint>

class SCT_Write_Same : public SCT {
public:
    // Polls in a row in which a running request may leave its LBA where it was before the
    // command gives up on it: about two minutes, far longer than any drive takes to write
    // the next sectors of a range.
    static constexpr int kStalledPollLimit = 120;

    // Mode 0 (the only one the command line uses) fills from the pattern in the command
    // sector: function 0001h.
    SCT_Write_Same(DeviceManagement::Device* device, int mode, uint64_t startLba, uint64_t count,
                   uint32_t pattern, const FeatureCallbacks* callbacks);
    // True with status 0 when the whole range was written; otherwise 167 (or 4).
    bool Execute() override;
    // SCT::Initialize, then 118 outside the two vendor-SCT families and 255 for a RAID member.
    void Initialize() override;
    // LBA into command-sector bytes 4-11 and count into 12-19.
    void SetRange(uint64_t lba, uint64_t count);

private:
    // Reads the SCT status into `status`; false when the read failed or came back short.
    bool ReadStatus(uint8_t* status);

    uint64_t startLba_;
    uint64_t count_;
};
