#pragma once
// Raises the time-out of one command path for as long as the guard lives and puts the
// saved value back on every way out of the scope.
//
// The path is the one the commands actually travel: an NVMe drive's commands go through
// its controller's path, not the namespace's own, so a guard on the drive's own path
// would never reach them.

#include "devicemanagement/transport/CommandPath.h"
#include "devicemanagement/transport/CommandSet.h"

#include <cstdint>

class ScopedCommandTimeout {
public:
    // A null path changes nothing.
    ScopedCommandTimeout(DeviceManagement::CommandPath* path, int32_t seconds) : path_(path)
    {
        if (path_ != nullptr) {
            saved_ = path_->GetTimeout();
            path_->SetTimeout(seconds);
        }
    }
    // The path of the command set; a null set changes nothing.
    ScopedCommandTimeout(DeviceManagement::CommandSet* set, int32_t seconds)
        : ScopedCommandTimeout(set != nullptr ? &set->GetCommandPath() : nullptr, seconds)
    {
    }
    ~ScopedCommandTimeout()
    {
        if (path_ != nullptr) path_->SetTimeout(saved_);
    }
    ScopedCommandTimeout(const ScopedCommandTimeout&) = delete;
    ScopedCommandTimeout& operator=(const ScopedCommandTimeout&) = delete;

private:
    DeviceManagement::CommandPath* path_ = nullptr;
    int32_t saved_ = 0;
};
