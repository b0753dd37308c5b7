#include "feature/Feature.h"

#include "common/Logger.h"
#include "common/Strings.h"
#include "devicemanagement/Adapter.h"
#include "devicemanagement/Device.h"
#include "devicemanagement/Drive.h"
#include "devicemanagement/transport/CommandSet.h"
#include "devicemanagement/transport/CommandSet_ATA.h"
#include "devicemanagement/transport/CommandSet_NVME.h"
#include "devicemanagement/transport/CommandSet_SCSI.h"

Feature::Feature(DeviceManagement::Device* device, const FeatureCallbacks* callbacks)
    : osName_(::GetOSName()), callbacks_(callbacks)
{
    if (device == nullptr) {
        return;
    }
    device_ = device;
    deviceKind_ = device->GetKind();
    if (deviceKind_ == 1) {
        drive_ = static_cast<DeviceManagement::Drive*>(device);
        adapter_ = device->GetAdapter();
    } else if (deviceKind_ == 0) {
        adapter_ = static_cast<DeviceManagement::Adapter*>(device);
    }
    for (int32_t kind = 0; kind < static_cast<int32_t>(commandSets_.size()); ++kind) {
        commandSets_[static_cast<std::size_t>(kind)] = device->GetCommandSet(kind);
    }
}

Feature::~Feature() = default;

void Feature::SetStatus(int32_t status)
{
    if (status == status_) {
        return;
    }
    status_ = status;
    if (callbacks_ != nullptr && callbacks_->statusFunction != nullptr) {
        callbacks_->statusFunction(callbacks_->context, static_cast<uint32_t>(status));
    }
}

void Feature::SetState(uint32_t state)
{
    if (state == state_) {
        return;
    }
    state_ = state;
    if (callbacks_ != nullptr && callbacks_->stateFunction != nullptr) {
        callbacks_->stateFunction(callbacks_->context, state);
    }
}

void Feature::SetProgress(uint32_t progress)
{
    if (progress == progress_) {
        return;
    }
    progress_ = progress;
    if (callbacks_ != nullptr && callbacks_->progressFunction != nullptr) {
        callbacks_->progressFunction(callbacks_->context, progress);
    }
}

void Feature::Log(const std::string& text) const
{
    Logger::Log(name_, text);
}

DeviceManagement::CommandSet* Feature::GetCommandSet(int32_t kind) const
{
    if (kind < 0 || kind >= static_cast<int32_t>(commandSets_.size())) {
        return nullptr;
    }
    return commandSets_[static_cast<std::size_t>(kind)];
}

DeviceManagement::CommandSet_ATA* Feature::GetAtaCommandSet() const
{
    return dynamic_cast<DeviceManagement::CommandSet_ATA*>(GetCommandSet(0));
}

DeviceManagement::CommandSet_SCSI* Feature::GetScsiCommandSet() const
{
    return dynamic_cast<DeviceManagement::CommandSet_SCSI*>(GetCommandSet(1));
}

DeviceManagement::CommandSet_NVME* Feature::GetNvmeCommandSet() const
{
    return dynamic_cast<DeviceManagement::CommandSet_NVME*>(GetCommandSet(2));
}

bool Feature::CannotTalkToDevice() const
{
    return device_ == nullptr || device_->IdentificationFailed() || !device_->TestConnection();
}
