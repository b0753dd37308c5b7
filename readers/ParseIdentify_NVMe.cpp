/*
 * Reads NVMe Identify data for a controller or for one namespace and passes it to the matching
 * describer. Both parser classes share ReadIdentifyData, which sends Identify with a CNS value and
 * namespace id, and IdentifyData, which trims a buffer to one identify structure. The controller
 * parser asks for CNS 1 with namespace 0. The namespace parser asks for CNS 0 with namespace Lun +
 * 1. Each Initialize sets status 118 when the device has no NVMe command set. Each WriteData
 * writes only an empty "data" node.
 */
#include "readers/IdentifyParser.h"
#include "readers/NvmeIdentifyDescription.h"

#include "common/Strings.h"
#include "devicemanagement/Device.h"
#include "devicemanagement/PropertyDescriptors.h"
#include "devicemanagement/transport/CommandSet_NVME.h"

#include <boost/property_tree/ptree.hpp>

#include <algorithm>

namespace P = DeviceManagement::Properties;
using DeviceManagement::CommandSet;

namespace {

// The CNS values that are passed to Identify.
constexpr uint32_t kNamespaceData = 0;
constexpr uint32_t kControllerData = 1;

// Identify into the buffer; true only when the controller completed it and the whole
// data structure arrived (less would leave zeros of our own to be described as the
// drive's data).
bool ReadIdentifyData(DeviceManagement::CommandSet_NVME* nvme, uint32_t cns, uint32_t namespaceId,
                      std::span<uint8_t> buffer)
{
    if (nvme == nullptr || buffer.size() < kNvmeIdentifyBytes) {
        return false;
    }
    // The completion entry is filled by Identify but never examined.
    uint8_t completion[16] = {};
    // Identify must return 0, and the transferred length must cover the whole structure.
    return nvme->Identify(cns, namespaceId, completion, buffer.data()) == 0 &&
           nvme->GetTransferredLength() >= kNvmeIdentifyBytes;
}

ByteSpan IdentifyData(ByteSpan buffer)
{
    // The structure is trimmed to its size; a shorter buffer is passed whole.
    return buffer.first(std::min(buffer.size(), kNvmeIdentifyBytes));
}

}  // namespace

// ------------------------------------------------------------------ controller

ParseIdentify_NVMe_Controller::ParseIdentify_NVMe_Controller(DeviceManagement::Device* device)
    : ParseIdentify(device)
{
    // This name is fixed, unlike the namespace parser's, which begins with the serial number.
    SetName("Adapter - Parse Identify NVMe Controller");
    Initialize();
}

ParseIdentify_NVMe_Controller::~ParseIdentify_NVMe_Controller() = default;

void ParseIdentify_NVMe_Controller::Initialize()
{
    ClearCancel();
    Log("Controller Initialize");
    if (GetCommandSet(CommandSet::KindNvme) == nullptr) {
        SetStatus(118);
    }
    Log("Initialized with status: " + ToSignedDecimalString(GetStatus()) + ".");
}

bool ParseIdentify_NVMe_Controller::ReadIdentify(std::span<uint8_t> buffer)
{
    // The controller structure is requested with namespace id 0.
    return ReadIdentifyData(GetNvmeCommandSet(), kControllerData, 0, buffer);
}

std::string ParseIdentify_NVMe_Controller::DescribeBuffer(ByteSpan buffer)
{
    return DescribeNvmeController(IdentifyData(buffer));
}

void ParseIdentify_NVMe_Controller::WriteData(boost::property_tree::ptree& tree)
{
    // No table rows or identify fields are written.
    tree.add_child("data", boost::property_tree::ptree());
}

// ------------------------------------------------------------------ namespace

ParseIdentify_NVMe_Namespace::ParseIdentify_NVMe_Namespace(DeviceManagement::Device* device)
    : ParseIdentify(device)
{
    SetName((device != nullptr ? device->GetStringProperty(P::SerialNumber) : std::string()) +
            " - Parse Identify NVMe Namespace");
    Initialize();
}

ParseIdentify_NVMe_Namespace::~ParseIdentify_NVMe_Namespace() = default;

void ParseIdentify_NVMe_Namespace::Initialize()
{
    ClearCancel();
    if (GetCommandSet(CommandSet::KindNvme) == nullptr) {
        SetStatus(118);
    }
    Log("Initialized with status: " + ToSignedDecimalString(GetStatus()) + ".");
}

bool ParseIdentify_NVMe_Namespace::ReadIdentify(std::span<uint8_t> buffer)
{
    // Without a Lun property this asks for namespace 0, which a controller refuses.
    const DeviceManagement::Device* device = GetDevice();
    // Without a device, -1 gives namespace 0.
    const int32_t lun = device != nullptr ? device->GetIntProperty(P::Lun) : -1;
    // The id is Lun + 1, so Lun 0 asks for namespace 1. The sum is formed in 64 bits, so a Lun of
    // INT32_MAX gives 2147483648 without signed overflow, and that still fits in uint32_t.
    return ReadIdentifyData(GetNvmeCommandSet(), kNamespaceData,
                            static_cast<uint32_t>(static_cast<int64_t>(lun) + 1),
                            buffer);
}

std::string ParseIdentify_NVMe_Namespace::DescribeBuffer(ByteSpan buffer)
{
    return DescribeNvmeNamespace(IdentifyData(buffer));
}

void ParseIdentify_NVMe_Namespace::WriteData(boost::property_tree::ptree& tree)
{
    // Like the controller parser, this writes only an empty node.
    tree.add_child("data", boost::property_tree::ptree());
}
