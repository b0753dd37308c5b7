#include "commands/SecureErase.h"

#include "commands/CommandTimeout.h"
#include "commands/ExecuteStart.h"
#include "common/ByteFields.h"
#include "common/Strings.h"
#include "devicemanagement/Drive.h"
#include "devicemanagement/PropertyDescriptors.h"
#include "devicemanagement/transport/CommandPath.h"
#include "devicemanagement/transport/CommandSet_ATA.h"
#include "devicemanagement/transport/TransportTypes.h"
#include "frontend/CLIParser.h"

#include <algorithm>
#include <cstring>
#include <iostream>
#include <span>

namespace {

namespace P = DeviceManagement::Properties;

constexpr int32_t kReady = 1;
constexpr int32_t kCanceled = 2;
constexpr int32_t kNoAtaCommandSet = 3;
constexpr int32_t kUnreachable = 4;
constexpr int32_t kFrozen = 12;
constexpr int32_t kPartitioned = 13;
constexpr int32_t kEraseUnitFailed = 15;
constexpr int32_t kErasePrepareFailed = 16;
constexpr int32_t kSetPasswordFailed = 17;
constexpr int32_t kRaidVolume = 97;
constexpr int32_t kNotTheMakers = 45;
constexpr int32_t kPasswordLeftOnDrive = 150;
constexpr int32_t kSecurityEnabled = 149;
constexpr int32_t kStorageSpace = 152;
constexpr int32_t kUnsupportedWindows = 155;
constexpr int32_t kStandbyFailed = 179;
constexpr int32_t kDeviceFault = 188;
constexpr int32_t kErrorString = 252;
constexpr int32_t kRaidMember = 255;

// An erase takes as long as the drive needs to write every block.
constexpr int32_t kEraseTimeoutSeconds = 7200;

// IDENTIFY DEVICE word 128, the security status.
constexpr std::size_t kSecurityStatusOffset = 2 * 128;
constexpr uint16_t kSecuritySupported = 0x0001;
constexpr uint16_t kSecurityEnabledBit = 0x0002;
constexpr std::size_t kIdentifyBytes = 512;

}  // namespace

SecureEraseSettings& SecureEraseSetting()
{
    static SecureEraseSettings settings;
    return settings;
}

SecureErase::SecureErase(DeviceManagement::Device* device, bool confirmed, bool deferFrozenCheck,
                         const FeatureCallbacks* callbacks)
    : SecureErase(device, confirmed, deferFrozenCheck, false, callbacks)
{
}

SecureErase::SecureErase(DeviceManagement::Device* device, bool confirmed, bool deferFrozenCheck,
                         bool enhancedErase, const FeatureCallbacks* callbacks)
    : Function(device, callbacks),
      deferFrozenCheck_(deferFrozenCheck),
      confirmed_(confirmed),
      enhancedErase_(enhancedErase)
{
    std::string serial;
    if (device != nullptr) serial = device->GetStringProperty(P::SerialNumber);
    SetName(serial + " - Secure Erase");
    SecureErase::Initialize();
}

SecureErase::~SecureErase() = default;

void SecureErase::Initialize()
{
    ClearCancel();
    DeviceManagement::Device* device = GetDevice();
    DeviceManagement::Drive* drive = GetDrive();
    auto flag = [device](const DeviceManagement::PropertyDescriptor& key) {
        return device->GetBoolProperty(key);
    };
    int32_t status = kReady;
    if (drive == nullptr || CannotTalkToDevice()) {
        status = kUnreachable;
    } else if (flag(P::RAID)) {
        status = kRaidVolume;
    } else if (!flag(P::Quorv)) {
        status = kNotTheMakers;
    } else if (GetOSName() == "WIN8" || GetOSName() == "SERVER2012") {
        status = kUnsupportedWindows;
    } else if (!confirmed_ && flag(P::RAIDMember)) {
        status = kRaidMember;
    } else if (GetAtaCommandSet() == nullptr) {
        status = kNoAtaCommandSet;
    } else if (flag(P::StorageSpaceMember)) {
        status = kStorageSpace;
    } else if (drive->GetDeviceFault()) {
        status = kDeviceFault;
    } else if (!device->GetStringProperty(P::ErrorString).empty()) {
        status = kErrorString;
    } else if (!confirmed_ && (drive->CheckPartitions() == DeviceManagement::DM_PARTITIONS_PRESENT ||
                               device->GetPartitionCount() != 0)) {
        status = kPartitioned;
    } else if (flag(P::SecurityEnabled)) {
        status = kSecurityEnabled;
    } else if (!deferFrozenCheck_ && flag(P::SecurityFrozen)) {
        if (!StandbyImmediate()) {
            SetStatus(kStandbyFailed);
            return;
        }
        status = kFrozen;
    }
    SetStatus(status);
    Log("Initialized with status: " + ToSignedDecimalString(status) + ".");
}

bool SecureErase::Execute()
{
    DeviceManagement::Drive* drive = GetDrive();
    if (!StartExecute(*this)) return false;
    if (drive == nullptr || GetAtaCommandSet() == nullptr) {
        SetStatus(kNoAtaCommandSet);
        SetState(StateFailed);
        return false;
    }
    if (confirmed_ || drive->CheckPartitions() == DeviceManagement::DM_NO_PARTITION) {
        return EraseSequence();
    }
    SetStatus(kUnreachable);
    SetState(StateFailed);
    return false;
}

bool SecureErase::IsSecurityFrozen() const
{
    return GetDevice() != nullptr && GetDevice()->GetBoolProperty(P::SecurityFrozen);
}

void SecureErase::BuildPasswordBlock(uint8_t* buffer, uint32_t size,
                                     const std::string& password) const
{
    if (buffer == nullptr || size < 2 + SecureEraseSettings::kMaxPasswordBytes) return;
    std::memset(buffer, 0, size);
    // Bit 0 clear: the user password is meant. Bit 1: enhanced erase (ERASE UNIT only
    // looks at it; the other commands ignore it).
    buffer[0] = enhancedErase_ ? 0x02 : 0x00;
    const std::size_t length =
        std::min(password.size(), SecureEraseSettings::kMaxPasswordBytes);
    std::memcpy(buffer + 2, password.data(), length);
}

bool SecureErase::SendWithPassword(Security command, const std::string& password)
{
    DeviceManagement::CommandSet_ATA* ata = GetAtaCommandSet();
    if (ata == nullptr || GetDevice() == nullptr) return false;
    const uint32_t size = OneSectorBufferSize(*GetDevice());
    if (size == 0) return false;
    uint8_t* block = AllocateBuffer(size);
    BuildPasswordBlock(block, size, password);
    int32_t result = -1;
    switch (command) {
    case Security::SetPassword: result = ata->SecuritySetPassword(block); break;
    case Security::EraseUnit: result = ata->SecurityEraseUnit(block); break;
    case Security::Unlock: result = ata->SecurityUnlock(block); break;
    case Security::DisablePassword: result = ata->SecurityDisablePassword(block); break;
    }
    // The block held the password: nothing of it stays behind in freed memory.
    std::memset(block, 0, size);
    FreeBuffer(block);
    return result == 0;
}

bool SecureErase::SetPassword(const std::string& password)
{
    return SendWithPassword(Security::SetPassword, password);
}

bool SecureErase::ErasePrepare()
{
    DeviceManagement::CommandSet_ATA* ata = GetAtaCommandSet();
    if (ata == nullptr || GetDevice() == nullptr) return false;
    const uint32_t size = OneSectorBufferSize(*GetDevice());
    if (size == 0) return false;
    uint8_t* buffer = AllocateBuffer(size);
    const int32_t result = ata->SecurityErasePrepare(buffer);
    FreeBuffer(buffer);
    return result == 0;
}

bool SecureErase::EraseUnit(const std::string& password)
{
    return SendWithPassword(Security::EraseUnit, password);
}

bool SecureErase::Unlock(const std::string& password)
{
    return SendWithPassword(Security::Unlock, password);
}

bool SecureErase::DisablePassword(const std::string& password)
{
    return SendWithPassword(Security::DisablePassword, password);
}

bool SecureErase::RemovePassword(const std::string& password)
{
    const bool unlocked = Unlock(password);
    SetProgress(95);
    if (!unlocked) Log("Security unlock failed.");
    const bool disabled = DisablePassword(password);
    SetProgress(100);
    if (!disabled) Log("Security disable password failed.");

    // The drive itself says whether its security is still on: a command that timed out
    // may still have done its work, and one that succeeded may not have.
    bool stillEnabled = !disabled;
    DeviceManagement::CommandSet_ATA* ata = GetAtaCommandSet();
    uint8_t* identify = AllocateBuffer(kIdentifyBytes);
    if (ata != nullptr && ata->IdentifyDevice(identify) == 0 &&
        ata->GetTransferredLength() >= kIdentifyBytes) {
        const uint16_t security =
            GetLe16(std::span<const uint8_t>(identify, kIdentifyBytes), kSecurityStatusOffset);
        stillEnabled = (security & kSecuritySupported) != 0 && (security & kSecurityEnabledBit) != 0;
        GetDevice()->SetProperty(P::SecurityEnabled, (security & kSecurityEnabledBit) != 0);
    } else {
        Log("Identify device failed; the security state is unknown.");
    }
    FreeBuffer(identify);
    if (!stillEnabled) return true;

    Log(std::string("Security is still enabled with the password of the setting ") +
        SecureEraseSettings::kPasswordSettingName + ".");
    SetStatus(kPasswordLeftOnDrive);
    SetState(StateFailed);
    return false;
}

bool SecureErase::EraseSequence()
{
    DeviceManagement::Device* device = GetDevice();
    if (device == nullptr || GetAtaCommandSet() == nullptr) {
        SetStatus(kNoAtaCommandSet);
        SetState(StateFailed);
        return false;
    }
    if (IsSecurityFrozen()) {
        Log("Security freeze detected. Failing.");
        StandbyImmediate();
        SetStatus(kFrozen);
        SetState(StateFailed);
        return false;
    }
    Log("Security freeze not detected.");
    SetProgress(1);
    if (IsCancelRequested()) {
        Log("Canceled");
        SetStatus(kCanceled);
        SetState(StateNotRun);
        return false;
    }

    const std::string password = SecureEraseSetting().temporaryPassword;
    bool erased = false;
    if (!SetPassword(password)) {
        Log("Security enable failed.");
        SetStatus(kSetPasswordFailed);
        SetState(StateFailed);
    } else {
        Log("Security enabled.");
        SetProgress(3);
        SleepSeconds(1);
        SetProgress(10);
        StandbyImmediate();
        if (!ErasePrepare()) {
            Log("Erase Prepare failed.");
            SetStatus(kErasePrepareFailed);
            SetState(StateFailed);
        } else {
            Log("Erase Prepare successful.");
            SetProgress(20);
            bool canceled = IsCancelRequested();
            if (!canceled) {
                SleepSeconds(1);
                SetProgress(40);
                canceled = IsCancelRequested();
            }
            if (canceled) {
                Log("Canceled");
                SetStatus(kCanceled);
                SetState(StateNotRun);
            } else {
                bool unitDone = false;
                {
                    ScopedCommandTimeout longer(GetAtaCommandSet()->GetCommandPath(),
                                                kEraseTimeoutSeconds);
                    unitDone = EraseUnit(password);
                }
                if (unitDone) {
                    Log("Erased successfully.");
                    SetProgress(90);
                    StandbyImmediate();
                    SetStatus(0);
                    SetState(StatePassed);
                    Log("Passed.");
                    erased = true;
                } else {
                    Log("Erase failed.");
                    SetStatus(kEraseUnitFailed);
                    SetState(StateFailed);
                }
            }
        }
    }
    // Every path ends with the password taken off again, or with the user told that it
    // is still there.
    if (!RemovePassword(password)) return false;
    return erased;
}

int32_t SecureEraseDrive(DeviceManagement::Drive* drive, bool force)
{
    SecureErase erase(drive, false, true, nullptr);
    const int32_t first = erase.GetStatus();
    if (first != kReady && first != kPartitioned && first != kRaidMember) {
        std::cout << "Unable to Secure Erase the selected drive." << "\n";
        return first;
    }

    std::string warning;
    if (first == kPartitioned) {
        warning = "WARNING! You have selected to secure erase the drive!\n"
                  "WARNING! Tool has detected a partition on the drive! ";
    } else if (first == kRaidMember) {
        warning = "WARNING! You have selected to secure erase the drive!\n"
                  "WARNING! Tool has detected that the drive is a RAID member! ";
    } else {
        warning = "WARNING! You have selected to secure erase the drive! ";
    }
    if (!force && !PromptYesNo(warning, "Proceed with the secure erase?")) {
        return 81;
    }

    // The warning the user accepted stood in front of the checks behind it: those still
    // have to hold (security already enabled, no ATA command set ...).
    erase.SetConfirmed(true);
    erase.Initialize();
    if (erase.GetStatus() != kReady) {
        std::cout << "Unable to Secure Erase the selected drive." << "\n";
        return erase.GetStatus();
    }
    std::cout << "Secure Erasing the drive..." << "\n";
    const bool erased = erase.Execute();
    if (erased && first == kPartitioned) {
        std::cout << "Please power cycle the drive or system in order to update the partition list"
                  << "\n";
    }
    return erase.GetStatus();
}
