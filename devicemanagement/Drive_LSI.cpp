#include "devicemanagement/Drive_LSI.h"

#include "common/Strings.h"
#include "devicemanagement/PropertyDescriptors.h"
#include "devicemanagement/transport/CommandPath_LSI.h"

namespace DeviceManagement {
namespace P = Properties;

Drive_LSI::Drive_LSI(const ScanOptions& options, RaidLibraryContextPtr context,
                     uint32_t controllerId, uint16_t deviceId)
    : Drive(options), context_(std::move(context)), controllerId_(controllerId), deviceId_(deviceId)
{
    const std::string name = "LSI" + ToDecimalString(deviceId);
    SetProperty(P::DevicePath, name);
    SetProperty(P::ModelNumber, name);
    SetProperty(P::DriverManufacturer, std::string("LSI API"));
}

Drive_LSI::~Drive_LSI() = default;

bool Drive_LSI::Connect()
{
    std::unique_ptr<CommandPath> path =
        std::make_unique<CommandPath_LSI_ATA_SCSI>(context_, controllerId_, deviceId_);
    if (!path->TestDevice()) {
        path = std::make_unique<CommandPath_LSI_SCSI>(context_, controllerId_, deviceId_);
        if (!path->TestDevice()) return false;
    }
    SetCommandPath(std::move(path));
    SetCommandSet(CreateCommandSet(&GetProperties(), GetCommandPath()));
    return true;
}

std::unique_ptr<Device> Drive_LSI::Clone() const
{
    const ScanOptions* options = GetScanOptions();
    auto copy = std::make_unique<Drive_LSI>(options != nullptr ? *options : ScanOptions{}, context_,
                                            controllerId_, deviceId_);
    copy->CopyFrom(static_cast<const Drive&>(*this));
    return copy;
}

}  // namespace DeviceManagement
