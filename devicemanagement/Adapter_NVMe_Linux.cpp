/*
 * Builds NVMe controller adapters from the /dev listing and, at each scan, moves the generic
 * adapter's namespace drives under their controller. The constructor keeps a command path and set
 * only when the controller node passes the pass-through test, and ScanNvmeAdapters keeps only
 * adapters that still have a path afterwards. ScanForDrives walks a snapshot of the generic
 * adapter's devices, points each matching drive at this adapter with an NVMe set on the controller
 * path, moves a clone of it into the primary list through MergeRescannedDevices, and falls back to
 * one placeholder drive when that list ends up empty.
 */
#include "devicemanagement/Adapter_NVMe_Linux.h"

#include "common/Strings.h"
#include "devicemanagement/Adapter_Generic_Linux.h"
#include "devicemanagement/Drive.h"
#include "devicemanagement/NodeListing.h"
#include "devicemanagement/PropertyDescriptors.h"
#include "devicemanagement/transport/CommandPath_NVME.h"
#include "devicemanagement/transport/CommandSet_NVME.h"

#include <algorithm>

namespace DeviceManagement {
namespace P = Properties;

Adapter_NVMe_Linux::Adapter_NVMe_Linux(int32_t portIndex, const std::string& controllerPath)
    : Adapter_NVMe(portIndex, controllerPath)
{
    Log("Opening SCSI path / passthrough for this NVMe Linux adapter at path " + controllerPath);
    auto path = std::make_unique<CommandPath_NVME>(controllerPath);
    SetProperty(P::DevicePath, controllerPath);
    if (path->TestDevice()) {
        Log("AdapterNVMeLinux has command path to nvme passthough open. Good to go.");
        SetCommandPath(std::move(path));
        // The set is built after SetCommandPath because `path` has been moved from; it binds to
        // the adapter's stored path, which outlives the set.
        SetCommandSet(std::make_unique<CommandSet_NVME>(GetProperties(), *GetCommandPath()));
    } else {
        Log("In AdapterNVMeLinux constructor, tried to TestDevice() on CommandPath_NVMe, but failed");
        SetCommandPath(nullptr);
    }
}

Adapter_NVMe_Linux::~Adapter_NVMe_Linux() = default;

std::unique_ptr<Device> Adapter_NVMe_Linux::Clone() const
{
    // Built through the constructor, so the clone's controller node is opened and tested again
    // rather than sharing this adapter's path.
    auto copy = std::make_unique<Adapter_NVMe_Linux>(GetIntProperty(P::PortNumber),
                                                     GetControllerPath());
    for (const auto& device : GetPrimaryDevices()) copy->GetPrimaryDevices().push_back(device->Clone());
    for (const auto& device : GetSecondaryDevices())
        copy->GetSecondaryDevices().push_back(device->Clone());
    return copy;
}

void Adapter_NVMe_Linux::ScanForDrives(const ScanOptions& options, Adapter* genericAdapter)
{
    const std::string& controller = GetControllerPath();
    Log("Matching block/namespace handles to this NVMe adapter " + controller);

    std::vector<Device*> snapshot;
    // Drives are removed from the generic adapter inside the loop, so the loop walks this snapshot
    // rather than the adapter's own lists.
    if (genericAdapter != nullptr) genericAdapter->CollectDevices(snapshot);
    CommandSet* nvmeSet = GetCommandSet(CommandSet::KindNvme);

    OwnedDevices taken;
    for (Device* device : snapshot) {
        if (device->GetKind() != Device::KindDrive) continue;
        const std::string path = device->GetStringProperty(P::DevicePath);
        // /dev/nvme1 takes /dev/nvme1n1, not /dev/nvme10n1.
        if (path.find(controller + "n") == std::string::npos) {
            Log("Drive " + path + " does not match adapter " + controller);
            continue;
        }
        Log("Drive " + path + " matches to adapter " + controller);
        // The adapter link is set before the clone is taken, so the clone that joins this adapter
        // already points here.
        device->SetAdapter(this);
        if (nvmeSet != nullptr && GetCommandPath() != nullptr)
            device->SetCommandSet(nvmeSet->Clone(device->GetProperties(), *GetCommandPath()));
        taken.push_back(device->Clone());
        // genericAdapter cannot be null here, because the snapshot is only filled when it is
        // given.
        genericAdapter->RemoveDevice(device);
    }
    // The clones are merged with what the primary list already holds from earlier scans.
    MergeRescannedDevices(taken, GetPrimaryDevices(), options);

    // Reached only when neither an earlier scan nor this one left any drive on this controller.
    if (!GetPrimaryDevices().empty()) return;
    auto placeholder = std::make_unique<Drive>(options);
    placeholder->SetProperty(P::PNPString, std::string("PNPString"));
    placeholder->SetProperty(P::DevicePath, controller);
    // The namespace the kernel lists for this controller, never one made up from the
    // controller's number: a command must not reach a namespace nobody selected.
    placeholder->SetProperty(P::Lun, KernelNamespaceLun(controller));
    // The placeholder gets its own path on the controller node, while its NVMe set is bound to the
    // adapter's path like the other drives.
    placeholder->SetCommandPath(std::make_unique<CommandPath_NVME>(controller));
    placeholder->SetAdapter(this);
    if (nvmeSet != nullptr && GetCommandPath() != nullptr)
        placeholder->SetCommandSet(nvmeSet->Clone(placeholder->GetProperties(), *GetCommandPath()));
    GetPrimaryDevices().push_back(std::move(placeholder));
}

void ScanNvmeAdapters(std::vector<std::unique_ptr<Adapter>>& adapters)
{
    std::vector<std::string> handles;
    // Every /dev entry whose name contains "nvme" is a candidate, namespace nodes included, and
    // those are filtered out next.
    for (const std::string& line : DeviceDirectoryNLines())
        if (line.find("nvme") != std::string::npos) handles.push_back(line);

    std::vector<std::string> namespaces;
    for (const std::string& handle : handles)
        if (IsNvmeNamespaceNode(handle)) namespaces.push_back(handle);

    int32_t port = 0;
    // The port index advances for every controller node, so with nvme0 failing the test and nvme1
    // passing, the kept adapter gets port 1.
    for (const std::string& handle : handles) {
        if (std::find(namespaces.begin(), namespaces.end(), handle) != namespaces.end()) continue;
        auto adapter = std::make_unique<Adapter_NVMe_Linux>(port++, handle);
        if (adapter->GetCommandPath() != nullptr) adapters.push_back(std::move(adapter));
    }
}

}  // namespace DeviceManagement
