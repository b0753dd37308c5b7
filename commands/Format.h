#pragma once
// The format of a drive: FORMAT NVM on an NVMe namespace, the ATA security erase on an ATA
// drive. `Format` checks the drive and owns the sender that does the work.

#include "feature/Function.h"

#include <cstdint>
#include <memory>

namespace DeviceManagement {
class Drive;
}

// The five FORMAT NVM values: SES secure erase setting (on ATA: 0 normal, 1 enhanced
// erase), PI protection information type, LBAF LBA format index, PIL protection
// information location, MS metadata setting.
struct FormatValues {
    uint8_t ses = 0;
    uint8_t pi = 0;
    uint8_t lbaf = 0;
    uint8_t pil = 0;
    uint8_t ms = 0;
};

class SendFormat : public Function {
public:
    SendFormat(DeviceManagement::Device* device, const FormatValues& values, bool confirmed,
               bool deferFrozenCheck, const FeatureCallbacks* callbacks);
    ~SendFormat() override;
    // 13 while a partition is present and the user has not confirmed; otherwise 1.
    void Initialize() override;

    void SetConfirmed(bool confirmed) { confirmed_ = confirmed; }
    void SetEnhancedErase(bool enhanced) { enhancedErase_ = enhanced; }

protected:
    FormatValues values_;
    bool deferFrozenCheck_;
    bool confirmed_;
    bool enhancedErase_ = false;
};

class SendFormat_ATA : public SendFormat {
public:
    SendFormat_ATA(DeviceManagement::Device* device, uint8_t ses, bool confirmed,
                   bool deferFrozenCheck, const FeatureCallbacks* callbacks);
    ~SendFormat_ATA() override;
    // The status of a secure erase's own checks.
    void Initialize() override;
    // A fresh secure erase with the confirmation in force; it runs only when its checks
    // passed, otherwise their status is the result.
    bool Execute() override;
};

class SendFormat_NVMe : public SendFormat {
public:
    SendFormat_NVMe(DeviceManagement::Device* device, const FormatValues& values,
                    bool confirmed, bool deferFrozenCheck, const FeatureCallbacks* callbacks);
    ~SendFormat_NVMe() override;
    void Initialize() override;
    // FORMAT NVM of the drive's namespace; the status is the command's result.
    bool Execute() override;
};

class Format : public Function {
public:
    Format(DeviceManagement::Device* device, const FormatValues& values, bool confirmed,
           bool deferFrozenCheck, const FeatureCallbacks* callbacks);
    ~Format() override;
    void Initialize() override;
    bool Execute() override;

    void SetConfirmed(bool confirmed);
    void SetEnhancedErase(bool enhanced);

private:
    bool deferFrozenCheck_;
    bool confirmed_;
    std::unique_ptr<SendFormat> sender_;
    FormatValues values_;
};

// Builds a Format, asks (unless forced), runs it; the final status.
int32_t FormatDrive(DeviceManagement::Drive* drive, const FormatValues& values, bool force);
