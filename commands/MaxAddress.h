#pragma once
// Reading a drive's native maximum address: the highest LBA the drive could offer, as
// READ NATIVE MAX ADDRESS (EXT) reports it.

#include "feature/Function.h"

#include <cstdint>

class GetMaxAddress : public Function {
public:
    // Runs the readiness checks at once: status 1 when the drive answers, is no RAID
    // volume and has an ATA command set; else 4, 97 or 3. Call Execute only at status 1.
    GetMaxAddress(DeviceManagement::Device* device, const FeatureCallbacks* callbacks);
    ~GetMaxAddress() override;

    // Reads the native maximum, the 48-bit command first and the 28-bit one after it.
    // True with status 0 when one of them answered; false with 4 (drive unreachable) or
    // 109 (both failed).
    bool Execute() override;
    void Initialize() override;

    // The last LBA (not a count), 0 until an Execute succeeded.
    uint64_t GetNativeMaxLba() const { return nativeMax_; }
    bool CameFrom48Bit() const { return used48Bit_; }

private:
    bool ReadNativeMax();
    void DecodeNativeMax();

    uint64_t nativeMax_ = 0;
    bool used48Bit_ = false;
};
