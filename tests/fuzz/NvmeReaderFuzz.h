#pragma once
// What the NVMe feature and log targets share: a simulated controller on /dev/nvme0 and
// the program's NVMe adapter on it, marked as the maker's, so that a reader built on the
// adapter sends its command through the real command set and path and decodes whatever
// the controller answered.

#include "devicemanagement/Adapter_NVMe_Linux.h"
#include "devicemanagement/PropertyDescriptors.h"
#include "support/FakeSystem.h"
#include "support/SimulatedNvmeController.h"

#include <cstdlib>
#include <memory>

namespace NvmeReaderFuzz {

struct Controller {
    Controller()
    {
        host.AddNode("/dev/nvme0", &controller);
    }

    // The adapter; the controller always answers its test.
    DeviceManagement::Adapter_NVMe_Linux& Adapter()
    {
        if (!adapter) {
            adapter = std::make_unique<DeviceManagement::Adapter_NVMe_Linux>(0, "/dev/nvme0");
            if (adapter->GetCommandPath() == nullptr) std::abort();
            adapter->SetProperty(DeviceManagement::Properties::Quorv, true);
            // Its namespace is the controller's first (Lun 0), as the scan gives a
            // namespace drive, so a feature of each namespace (Error Recovery) is read
            // with namespace id 1.
            adapter->SetProperty(DeviceManagement::Properties::Lun, int32_t{0});
        }
        return *adapter;
    }

    TestSupport::FakeSystem host;
    TestSupport::SimulatedNvmeController controller;
    std::unique_ptr<DeviceManagement::Adapter_NVMe_Linux> adapter;
};

}  // namespace NvmeReaderFuzz
