#include "readers/NvmeReaderSteps.h"

#include "common/Strings.h"
#include "devicemanagement/Device.h"
#include "devicemanagement/PropertyDescriptors.h"
#include "devicemanagement/transport/CommandSet.h"

void InitializeNvmeReader(Parser& reader)
{
    namespace P = DeviceManagement::Properties;
    const DeviceManagement::Device* device = reader.GetDevice();
    int32_t status = 1;
    if (device != nullptr && device->IdentificationFailed()) {
        status = 4;
    } else if (device == nullptr || !device->GetBoolProperty(P::Quorv)) {
        status = 45;
    } else if (reader.GetCommandSet(DeviceManagement::CommandSet::KindNvme) == nullptr) {
        status = 118;
    }
    reader.SetStatus(status);
    reader.Log("Initialized with status: " + ToSignedDecimalString(status) + ".");
}
