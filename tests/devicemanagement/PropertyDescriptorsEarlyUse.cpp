// Static initialisers of another translation unit that read the descriptors, as the
// catalogue's and the program information's tables do. Their results are checked in
// PropertyDescriptorsTest.cpp; they must not depend on which unit is initialised first.

#include "devicemanagement/PropertyDescriptors.h"
#include "devicemanagement/PropertyList.h"

#include <string>
#include <vector>

namespace {

std::vector<DeviceManagement::DeviceProperty> CopyAll()
{
    std::vector<DeviceManagement::DeviceProperty> copies;
    for (const DeviceManagement::PropertyDescriptor* descriptor : DeviceManagement::Properties::All) {
        copies.emplace_back(*descriptor);
    }
    return copies;
}

const std::vector<DeviceManagement::DeviceProperty> earlyCopies = CopyAll();
const std::string earlySerialKey(DeviceManagement::Properties::SerialNumber.key);
const DeviceManagement::DeviceProperty earlyIndex(DeviceManagement::Properties::Index, int32_t{-1});

} // namespace

const std::vector<DeviceManagement::DeviceProperty>& EarlyDescriptorCopies()
{
    return earlyCopies;
}

const std::string& EarlySerialKey()
{
    return earlySerialKey;
}

const DeviceManagement::DeviceProperty& EarlyIndexRecord()
{
    return earlyIndex;
}
