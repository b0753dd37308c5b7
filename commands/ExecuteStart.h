#pragma once
// The start every drive command's Execute shares: "Executing...", the connection test and
// its log line; a drive that does not answer ends the command with 4.

#include "devicemanagement/Device.h"
#include "feature/Feature.h"

inline bool StartExecute(Feature& command)
{
    command.Log("Executing...");
    DeviceManagement::Device* device = command.GetDevice();
    if (device == nullptr || !device->TestConnection()) {
        command.Log("Drive connection failed.");
        command.SetStatus(4);
        command.SetState(Feature::StateFailed);
        return false;
    }
    command.Log("Drive connection successful.");
    return true;
}
