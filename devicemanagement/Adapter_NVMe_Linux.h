#pragma once
// One NVMe controller, reached through its character node (/dev/nvme0 ...), where the
// Linux NVMe driver takes the administrative pass-through. At a scan it takes over the
// namespace drives of its controller from the generic adapter, so that their NVMe
// commands go through the controller node; a controller none of whose namespaces the
// generic adapter kept gets one placeholder drive on the controller node instead.

#include "devicemanagement/Adapter.h"

#include <memory>
#include <string>
#include <vector>

namespace DeviceManagement {

class Adapter_NVMe_Linux : public Adapter_NVMe {
public:
    // Opens the controller node and keeps the NVMe path and command set only when the
    // node passes the pass-through test; otherwise the adapter has no command path.
    Adapter_NVMe_Linux(int32_t portIndex, const std::string& controllerPath);
    ~Adapter_NVMe_Linux() override;

    // A new adapter on the same controller (tested again), holding clones of the drives.
    std::unique_ptr<Device> Clone() const override;
    void ScanForDrives(const ScanOptions& options, Adapter* genericAdapter) override;
    int32_t Reset() override { return 0; }
};

// Appends one adapter per controller node of the /dev listing that passes the test. The
// port index counts every candidate in listing order, those that fail included.
void ScanNvmeAdapters(std::vector<std::unique_ptr<Adapter>>& adapters);

}  // namespace DeviceManagement
