#include "devicemanagement/NvmeScope.h"

#include "devicemanagement/Device.h"
#include "devicemanagement/PropertyDescriptors.h"

namespace DeviceManagement {

namespace {

// What a feature or log applies to, and so the namespace id its command carries.
enum class Scope : uint8_t {
    Controller,     // 0
    Namespace,      // the drive's own namespace
    AllNamespaces,  // FFFFFFFFh: the whole controller
};

struct ScopeRow {
    NvmeAdmin command;
    uint8_t id;
    Scope scope;
};

// Every feature and log id the program sends. The maker's ids (C2h, C6h, the logs C4h,
// C5h and CAh) go out as the maker's drives take them: C6h is read with 0 but set on
// the drive's namespace.
constexpr ScopeRow kScopes[] = {
    {NvmeAdmin::GetFeatures, 0x01, Scope::Controller},  // Arbitration
    {NvmeAdmin::GetFeatures, 0x02, Scope::Controller},  // Power Management
    {NvmeAdmin::GetFeatures, 0x04, Scope::Controller},  // Temperature Threshold
    {NvmeAdmin::GetFeatures, 0x05, Scope::Namespace},   // Error Recovery
    {NvmeAdmin::GetFeatures, 0x07, Scope::Controller},  // Number of Queues
    {NvmeAdmin::GetFeatures, 0x08, Scope::Controller},  // Interrupt Coalescing
    {NvmeAdmin::GetFeatures, 0x09, Scope::Controller},  // Interrupt Vector Configuration
    {NvmeAdmin::GetFeatures, 0x0A, Scope::Controller},  // Write Atomicity Normal
    {NvmeAdmin::GetFeatures, 0x0B, Scope::Controller},  // Asynchronous Event Configuration
    {NvmeAdmin::GetFeatures, 0xC2, Scope::Controller},  // the maker's Native Max LBA
    {NvmeAdmin::GetFeatures, 0xC6, Scope::Controller},  // the maker's Power Governor
    {NvmeAdmin::SetFeatures, 0x04, Scope::Controller},  // Temperature Threshold
    {NvmeAdmin::SetFeatures, 0xC6, Scope::Namespace},   // the maker's Power Governor
    {NvmeAdmin::GetLogPage, 0x01, Scope::AllNamespaces},  // Error Information
    {NvmeAdmin::GetLogPage, 0x02, Scope::AllNamespaces},  // SMART / Health Information
    {NvmeAdmin::GetLogPage, 0x03, Scope::AllNamespaces},  // Firmware Slot Information
    {NvmeAdmin::GetLogPage, 0xC4, Scope::Namespace},      // the maker's endurance manager
    {NvmeAdmin::GetLogPage, 0xC5, Scope::Namespace},      // the maker's temperatures
    {NvmeAdmin::GetLogPage, 0xCA, Scope::Namespace},      // the maker's SMART attributes
};

}  // namespace

std::optional<uint32_t> NvmeNamespaceIdFor(NvmeAdmin command, uint8_t id, const Device& device)
{
    for (const ScopeRow& row : kScopes) {
        if (row.command != command || row.id != id) continue;
        switch (row.scope) {
        case Scope::Controller: return 0u;
        case Scope::Namespace: return SelectedNamespaceId(device);
        case Scope::AllNamespaces: return 0xFFFFFFFFu;
        }
    }
    return std::nullopt;
}

uint32_t SelectedNamespaceId(const Device& device)
{
    // An absent Lun reads -1: namespace id 0.
    return static_cast<uint32_t>(static_cast<int64_t>(device.GetIntProperty(Properties::Lun)) + 1);
}

}  // namespace DeviceManagement
