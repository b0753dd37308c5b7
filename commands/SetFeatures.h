#pragma once
// Small drive settings through one command: ATA SET FEATURES (EFh) on SATA drives, NVMe
// Set Features (admin opcode 09h) on NVMe drives. SetFeature sends whichever form the
// drive's command sets allow; the subclasses give the feature byte and values a meaning.

#include "feature/Function.h"

#include <cstdint>

class SetFeature : public Function {
public:
    // Stores the values and runs the common readiness checks (SetFeature::Initialize):
    // status 1, or 4, 97, 45, 118 (neither an ATA nor an NVMe command set), 188, 252.
    SetFeature(DeviceManagement::Device* device, uint8_t featureByte, int32_t firstValue,
               int32_t secondValue, const FeatureCallbacks* callbacks);
    ~SetFeature() override;

    // NVMe when the drive has an NVMe command set (feature id in CDW10 with the save bit
    // clear, first value in CDW11, second in CDW12, the namespace id the feature's scope
    // needs; a feature of unknown scope is not sent and fails with 108), otherwise ATA
    // (feature byte in FEATURE, low 8 bits of the first value in COUNT, low 28 bits of the
    // second in LBA 27:0). True with status 0; false with 4 or 108.
    bool Execute() override;
    void Initialize() override;

    uint8_t GetFeatureByte() const { return featureByte_; }
    int32_t GetFirstValue() const { return firstValue_; }
    int32_t GetSecondValue() const { return secondValue_; }

protected:
    void SetFeatureByte(uint8_t featureByte) { featureByte_ = featureByte; }
    // The drive's serial number and the suffix, as the log tag.
    void NameAfterDrive(const char* suffix);

private:
    uint8_t featureByte_ = 0;
    int32_t firstValue_ = 0;
    int32_t secondValue_ = 0;
};

// Device-initiated interface power state transitions (SATA feature 03h), switched with
// SET FEATURES 10h (enable) or 90h (disable) and confirmed by identifying the drive again.
class DIPM : public SetFeature {
public:
    // After the common checks: 3 without an ATA command set, 124 when the drive does not
    // support DIPM.
    DIPM(DeviceManagement::Device* device, bool enable, const FeatureCallbacks* callbacks);
    ~DIPM() override;

    // True when the command passed and the drive now reports the new state; a drive that
    // still shows the old one ends with 108.
    bool Execute() override;
    void Initialize() override;
};

// The volatile write cache, switched with SET FEATURES 02h (enable) or 82h (disable) and
// confirmed by identifying the drive again.
class WriteCache : public SetFeature {
public:
    // After the common checks: 3 without an ATA command set, 125 when the drive has no
    // write cache; then, on drives of the LSI controller family, 148 unless the drive is
    // CustomerY's.
    WriteCache(DeviceManagement::Device* device, bool enable, const FeatureCallbacks* callbacks);
    ~WriteCache() override;

    bool Execute() override;
    void Initialize() override;
};

// The NVMe temperature threshold (feature 04h), in Kelvin.
class TemperatureThreshold : public SetFeature {
public:
    // After the common checks: 118 without an NVMe command set.
    TemperatureThreshold(DeviceManagement::Device* device, uint16_t kelvin,
                         const FeatureCallbacks* callbacks);
    ~TemperatureThreshold() override;

    void Initialize() override;
};

// The maker's NVMe power-governor mode (vendor feature C6h; modes 0, 1 and 2). Built by
// the "-pg_mode" command for NVMe drives; it adds no checks of its own.
class NVMe_PowerGovernor : public SetFeature {
public:
    NVMe_PowerGovernor(DeviceManagement::Device* device, uint8_t mode,
                       const FeatureCallbacks* callbacks);
    ~NVMe_PowerGovernor() override;
};
