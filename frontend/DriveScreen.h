#pragma once
// The Drive List and Drive Information screens as text.

#include "frontend/ProgramRecords.h"

#include <string>
#include <vector>

namespace DeviceManagement {
class Device;
}

// With driveInformation, the Drive Information screen of the first device, its rows chosen
// by the program's drive-information properties; otherwise the Drive List of every device
// with the drive-list properties. Devices that are not drives add nothing. Only the Drive
// Information of a drive on the ATA pass-through path talks to the drive (the native
// maximum address).
std::string BuildDriveScreenText(bool driveInformation, const ProgramInfo& program,
                                 const std::vector<DeviceManagement::Device*>& devices);
