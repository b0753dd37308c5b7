#pragma once
// The namespace id each NVMe feature and log page needs. NVMe gives every feature and
// log a scope: a controller feature (the temperature threshold, the number of queues ...)
// takes namespace id 0, and since NVMe 1.4 a controller refuses to set one with a
// namespace's id (Feature Not Namespace Specific); a namespace feature (error recovery)
// takes the id of its namespace and is refused with 0; the error information, SMART /
// health and firmware slot logs describe the whole controller with FFFFFFFFh (with a
// namespace's id the SMART / health log holds that namespace's counters only). Older
// controllers ignore the namespace id of a controller feature, so 0 is right on them too.
//
// Get Features, Set Features and Get Log Page all take their namespace id from the one
// table behind NvmeNamespaceIdFor.

#include <cstdint>
#include <optional>

namespace DeviceManagement {

class Device;

// The admin commands that name a feature or a log page.
enum class NvmeAdmin : uint8_t { GetFeatures, SetFeatures, GetLogPage };

// The namespace id that `command` of `id` carries on `device`; nothing for an id the
// table does not list, which the caller then does not send.
std::optional<uint32_t> NvmeNamespaceIdFor(NvmeAdmin command, uint8_t id, const Device& device);

// The namespace the program reaches on an NVMe drive: its Lun property plus 1, so 0 for
// a device without one.
uint32_t SelectedNamespaceId(const Device& device);

}  // namespace DeviceManagement
