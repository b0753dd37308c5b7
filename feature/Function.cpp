#include "feature/Function.h"

#include "common/Strings.h"
#include "devicemanagement/Device.h"
#include "devicemanagement/Drive.h"
#include "devicemanagement/PropertyDescriptors.h"
#include "devicemanagement/transport/CommandSet_ATA.h"

namespace {

constexpr uint32_t kSmallestSector = 512;
constexpr uint32_t kLargestSector = 64 * 1024;

}  // namespace

Function::Function(DeviceManagement::Device* device, const FeatureCallbacks* callbacks)
    : Feature(device, callbacks)
{
}

Function::~Function() = default;

bool Function::StandbyImmediate()
{
    DeviceManagement::CommandSet_ATA* ata = GetAtaCommandSet();
    if (ata == nullptr || GetDevice() == nullptr) {
        return false;
    }
    // The command moves no data; the buffer only has to be a sane size.
    const uint32_t size = OneSectorBufferSize(*GetDevice());
    uint8_t* buffer = AllocateBuffer(size == 0 ? kSmallestSector : size);
    const int32_t result = ata->StandbyImmediate(buffer);
    FreeBuffer(buffer);
    return result == 0;
}

int32_t Function::CheckMakersAtaDrive(bool refuseRaidMember) const
{
    namespace P = DeviceManagement::Properties;
    DeviceManagement::Device* device = GetDevice();
    if (CannotTalkToDevice()) return 4;
    if (device->GetBoolProperty(P::RAID)) return 97;
    if (!device->GetBoolProperty(P::Quorv)) return 45;
    if (refuseRaidMember && device->GetBoolProperty(P::RAIDMember)) return 255;
    if (GetAtaCommandSet() == nullptr) return 3;
    if (GetDrive() != nullptr && GetDrive()->GetDeviceFault()) return 188;
    return 1;
}

uint32_t OneSectorBufferSize(const DeviceManagement::Device& device)
{
    const uint32_t sectorSize =
        device.GetProperties().GetUInt(DeviceManagement::Properties::SectorSize);
    if (sectorSize > kLargestSector) {
        return 0;
    }
    return sectorSize < kSmallestSector ? kSmallestSector : sectorSize;
}
