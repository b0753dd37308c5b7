// NVMe identification: whatever Identify Controller and Identify Namespace images a
// controller returns are decoded into the drive's properties (the catalogue's product
// detection included) and described as the program prints and writes it, through the
// real command set and NVMe path against the simulated controller.
//
// Input: one byte of options, then the 4096-byte controller image, then the 4096-byte
// namespace image (whatever is missing is zero).

#include "common/OutputElement.h"
#include "common/XmlText.h"
#include "devicemanagement/Drive.h"
#include "devicemanagement/transport/CommandPath_NVME.h"
#include "support/FakeSystem.h"
#include "support/SimulatedNvmeController.h"

#include <boost/property_tree/ptree.hpp>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

using namespace DeviceManagement;

namespace {

constexpr std::size_t kIdentifySize = 4096;

TestSupport::Bytes Slice(const uint8_t* data, std::size_t size, std::size_t from)
{
    TestSupport::Bytes image(kIdentifySize, 0);
    if (from < size) {
        const std::size_t count = std::min(kIdentifySize, size - from);
        std::copy(data + from, data + from + count, image.begin());
    }
    return image;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size)
{
    if (size < 1) return 0;
    const uint8_t options = data[0];

    TestSupport::FakeSystem host;
    TestSupport::SimulatedNvmeController controller;
    controller.identifyController = Slice(data, size, 1);
    controller.namespaces[1] = Slice(data, size, 1 + kIdentifySize);
    host.AddNode("/dev/nvme0", &controller);
    host.AddNode("/dev/nvme0n1", &controller.NamespaceNode(1));
    if ((options & 0x07) != 0) {
        // The first or the second Identify fails or comes back short.
        TestSupport::NvmeFault fault;
        fault.matches = TestSupport::OnNvmeOpcode(0x06);
        if (options & 0x01) fault.shortTransferBy = 1u + (options >> 4) * 256u;
        if (options & 0x02) fault.status = 0x4002;
        if (options & 0x04) fault.ioctlErrno = 5;
        fault.count = (options & 0x08) ? -1 : 1;
        controller.AddFault(fault);
    }

    // As on an NVMe adapter: the namespace's node names the drive, the controller's node
    // carries its admin commands.
    Drive drive;
    drive.SetProperty(Properties::DevicePath, std::string("/dev/nvme0n1"));
    drive.SetCommandPath(std::make_unique<CommandPath_NVME>("/dev/nvme0"));
    drive.SetCommandSet(CreateCommandSet(&drive.GetProperties(), drive.GetCommandPath()));
    drive.Identify();

    PropertyList& properties = drive.GetProperties();
    for (std::size_t i = 0; i < properties.GetCount(); ++i) properties.GetAt(i)->GetValue();
    properties.ToText();
    PropertyList::ToObject(&properties);
    PrintDeviceTable(drive, ",", true);
    drive.ToTable()->Render(false);
    boost::property_tree::ptree node;
    drive.ToPtree(node);
    PtreeToXml(node);
    return 0;
}
