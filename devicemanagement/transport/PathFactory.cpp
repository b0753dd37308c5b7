#include "devicemanagement/PropertyDescriptors.h"
#include "devicemanagement/PropertyList.h"
#include "devicemanagement/transport/CommandPath.h"
#include "devicemanagement/transport/CommandPath_ATA_SCSI.h"
#include "devicemanagement/transport/CommandPath_SCSI.h"

namespace DeviceManagement {

std::unique_ptr<CommandPath> OpenScsiGenericPath(const PropertyList& properties)
{
    const std::string devicePath = properties.GetString(Properties::DevicePath);

    std::unique_ptr<CommandPath> path = std::make_unique<CommandPath_ATA_SCSI>(devicePath);
    if (path->GetHandle() && path->TestDevice()) return path;

    path.reset();
    path = std::make_unique<CommandPath_SCSI>(devicePath);
    if (path->GetHandle() && path->TestDevice()) return path;
    return nullptr;
}

std::unique_ptr<CommandPath> CreateCommandPath(const PropertyList* properties, bool plain)
{
    if (properties == nullptr) return nullptr;
    if (plain) return std::make_unique<CommandPath>(properties->GetString(Properties::DevicePath));
    return OpenScsiGenericPath(*properties);
}

}  // namespace DeviceManagement
