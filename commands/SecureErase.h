#pragma once
// The ATA security erase: a temporary user password is set, SECURITY ERASE PREPARE and
// SECURITY ERASE UNIT erase every user block, and SECURITY UNLOCK and SECURITY DISABLE
// PASSWORD take the password off again. "-secure_erase", the format of ATA drives and
// the maximum-address change all erase through it.

#include "feature/Function.h"

#include <cstdint>
#include <string>

namespace DeviceManagement {
class Drive;
}

// The secure erase's own setting: the temporary ATA user password it sets, erases with and
// clears again. At most 32 bytes (the ATA password field). Never written to the log or the
// console; messages name the setting, never its value.
struct SecureEraseSettings {
    static constexpr const char* kPasswordSettingName = "SecureErasePassword";
    static constexpr std::size_t kMaxPasswordBytes = 32;
    std::string temporaryPassword = "bramblex";
};

// The settings every secure erase of this process uses.
SecureEraseSettings& SecureEraseSetting();

class SecureErase : public Function {
public:
    // Both run Initialize at once; the first leaves the enhanced flag clear.
    SecureErase(DeviceManagement::Device* device, bool confirmed, bool deferFrozenCheck,
                const FeatureCallbacks* callbacks);
    SecureErase(DeviceManagement::Device* device, bool confirmed, bool deferFrozenCheck,
                bool enhancedErase, const FeatureCallbacks* callbacks);
    ~SecureErase() override;

    // The readiness checks. A confirmed erase (the user accepted the RAID-member or
    // partition warning) skips those two checks and makes every other one.
    void Initialize() override;
    bool Execute() override;

    void SetConfirmed(bool confirmed) { confirmed_ = confirmed; }
    void SetEnhancedErase(bool enhanced) { enhancedErase_ = enhanced; }
    bool IsSecurityFrozen() const;

    // A SECURITY command data block: byte 0 bit 0 clear (the user password), bit 1 the
    // enhanced flag, the password's bytes from byte 2 on, everything else zero.
    void BuildPasswordBlock(uint8_t* buffer, uint32_t size, const std::string& password) const;
    bool SetPassword(const std::string& password);
    bool ErasePrepare();
    bool EraseUnit(const std::string& password);
    bool Unlock(const std::string& password);
    bool DisablePassword(const std::string& password);

    // The whole sequence; true when the drive was erased and holds no password.
    bool EraseSequence();

private:
    enum class Security { SetPassword, EraseUnit, Unlock, DisablePassword };
    bool SendWithPassword(Security command, const std::string& password);
    // UNLOCK and DISABLE PASSWORD, then IDENTIFY DEVICE to see that security is off again.
    // False (status 150, state failed) when the drive still holds the password or cannot
    // tell that it does not.
    bool RemovePassword(const std::string& password);

    bool deferFrozenCheck_ = false;
    bool confirmed_ = false;
    bool enhancedErase_ = false;
};

// Builds a SecureErase, asks (unless forced), runs it; the final status.
int32_t SecureEraseDrive(DeviceManagement::Drive* drive, bool force);
