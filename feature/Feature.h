#pragma once
// The root of every command the program runs on a device: the target and its command
// sets, a status code, a state, a progress value, a cancel flag and the name that tags
// the command's log lines. Callers may hand in notification functions.

#include "feature/FeatureCallbacks.h"

#include <array>
#include <cstdint>
#include <string>

namespace DeviceManagement {
class Adapter;
class CommandSet;
class CommandSet_ATA;
class CommandSet_NVME;
class CommandSet_SCSI;
class Device;
class Drive;
}  // namespace DeviceManagement

class Feature {
public:
    // What a command's operation ended with.
    static constexpr uint32_t StatePassed = 0;
    static constexpr uint32_t StateFailed = 1;
    static constexpr uint32_t StateNotRun = 2;  // also canceled

    // The device and the callbacks are borrowed; either may be null.
    Feature(DeviceManagement::Device* device, const FeatureCallbacks* callbacks);
    virtual ~Feature();
    Feature(const Feature&) = delete;
    Feature& operator=(const Feature&) = delete;

    // Carries out the operation, sets status and state; true on success.
    virtual bool Execute() = 0;
    // The readiness checks; status 1 means ready to run.
    virtual void Initialize() = 0;

    // Each stores the value and, when it changed, tells the matching callback.
    // A status is a signed status code; callbacks receive its 32 bits unchanged.
    void SetStatus(int32_t status);
    void SetState(uint32_t state);
    void SetProgress(uint32_t progress);
    int32_t GetStatus() const { return status_; }
    uint32_t GetState() const { return state_; }
    uint32_t GetProgress() const { return progress_; }

    void RequestCancel() { cancel_ = true; }
    bool IsCancelRequested() const { return cancel_; }

    void SetName(const std::string& name) { name_ = name; }
    const std::string& GetName() const { return name_; }
    // One log line tagged with the name; nothing when no log file was asked for.
    void Log(const std::string& text) const;

    DeviceManagement::Device* GetDevice() const { return device_; }
    DeviceManagement::Drive* GetDrive() const { return drive_; }
    DeviceManagement::Adapter* GetAdapter() const { return adapter_; }
    // The target's command set of a kind (0 ATA, 1 SCSI, 2 NVMe), or null.
    DeviceManagement::CommandSet* GetCommandSet(int32_t kind) const;
    // The same, as the builder class of that kind; null when the target has none.
    DeviceManagement::CommandSet_ATA* GetAtaCommandSet() const;
    DeviceManagement::CommandSet_SCSI* GetScsiCommandSet() const;
    DeviceManagement::CommandSet_NVME* GetNvmeCommandSet() const;
    int32_t GetDeviceKind() const { return deviceKind_; }
    const std::string& GetOSName() const { return osName_; }
    const FeatureCallbacks* GetCallbacks() const { return callbacks_; }

protected:
    // Clears the cancel flag; commands do this at the start of their checks.
    void ClearCancel() { cancel_ = false; }
    // The first check of a command, which then ends with 4: there is no target, its
    // identification failed (nothing the program holds of it came from the drive, so the
    // maker's check and the others would judge a drive it never heard from), or it fails
    // its connection test.
    bool CannotTalkToDevice() const;

private:
    DeviceManagement::Device* device_ = nullptr;
    DeviceManagement::Drive* drive_ = nullptr;
    DeviceManagement::Adapter* adapter_ = nullptr;
    // By kind: ATA, SCSI, NVMe, and two kinds no device ever has.
    std::array<DeviceManagement::CommandSet*, 5> commandSets_{};
    int32_t deviceKind_ = 2;
    std::string osName_;
    const FeatureCallbacks* callbacks_ = nullptr;
    bool cancel_ = false;
    int32_t status_ = 5;
    uint32_t state_ = StateNotRun;
    uint32_t progress_ = 0;
    std::string name_ = "Feature";
};
