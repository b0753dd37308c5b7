#pragma once
// Reading a drive's native maximum address: the highest LBA the drive could offer, as
// READ NATIVE MAX ADDRESS (EXT) reports it.

#include "feature/Function.h"

#include <cstdint>
#include <memory>

class GetMaxAddress : public Function {
public:
    // Runs the readiness checks at once: status 1 when the drive answers, is no RAID
    // volume and has an ATA command set; else 4, 97 or 3. Call Execute only at status 1.
    GetMaxAddress(DeviceManagement::Device* device, const FeatureCallbacks* callbacks);
    ~GetMaxAddress() override;

    // Reads the native maximum with the 48-bit command; the 28-bit one only on a drive
    // without 48-bit addressing. True with status 0 when the read answered; false with 4
    // (drive unreachable) or 109 (no native maximum could be read).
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

// Changing the highest user-addressable LBA: the native maximum is read at construction,
// Execute sends READ NATIVE MAX ADDRESS and SET MAX ADDRESS in the form that read used and
// checks the new maximum with IDENTIFY DEVICE.
class SetMaxAddress : public Function {
public:
    // Reads the native maximum (when its reader is ready), then runs the checks.
    SetMaxAddress(DeviceManagement::Device* device, uint64_t requestedMaxLba,
                  const FeatureCallbacks* callbacks);
    ~SetMaxAddress() override;

    void Initialize() override;
    // True with status 0 when the drive took the new maximum and reports it; else 4, 109
    // (the read before the set failed) or 110 (the set failed or did not hold).
    bool Execute() override;

    bool SetMax(bool use48Bit);
    void SetNewMaxLba(uint64_t value) { requestedMaxLba_ = value; }
    // The native maximum, 0 when it could not be read.
    uint64_t GetNativeMax() const;
    bool HasNativeMax() const;

private:
    bool VerifyMax();

    uint64_t requestedMaxLba_;
    std::unique_ptr<GetMaxAddress> reader_;
};
