#pragma once
// The base of the drive commands: the commands that test or change a drive.

#include "feature/Feature.h"

#include <cstdint>

class Function : public Feature {
public:
    Function(DeviceManagement::Device* device, const FeatureCallbacks* callbacks);
    ~Function() override;

    // Puts the target drive into standby with ATA STANDBY IMMEDIATE. False without an ATA
    // command set (nothing is sent) or when the drive did not accept the command.
    bool StandbyImmediate();

protected:
    // The checks that open a command for the maker's ATA drives, in this order: 4 (no
    // device, or it fails its connection test), 97 (a RAID volume), 45 (not the maker's
    // drive), 255 (a RAID member, only when `refuseRaidMember`), 3 (no ATA command set),
    // 188 (the drive reports a device fault). 1 when the drive passes all of them.
    int32_t CheckMakersAtaDrive(bool refuseRaidMember = false) const;
};

// The size of a buffer that holds one logical sector of the device: its SectorSize, at
// least 512 bytes. An absent or zero sector size gives 512; a sector size beyond any real
// drive's (above 64 KiB) gives 0, and the caller then sends no sector-sized command at
// all rather than allocate from a value that cannot be trusted.
uint32_t OneSectorBufferSize(const DeviceManagement::Device& device);
