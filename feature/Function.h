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
};

// The size of a buffer that holds one logical sector of the device: its SectorSize, at
// least 512 bytes. An absent or zero sector size gives 512; a sector size beyond any real
// drive's (above 64 KiB) gives 0, and the caller then sends no sector-sized command at
// all rather than allocate from a value that cannot be trusted.
uint32_t OneSectorBufferSize(const DeviceManagement::Device& device);
