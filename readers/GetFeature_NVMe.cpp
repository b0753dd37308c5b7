#include "readers/GetFeature_NVMe.h"

#include "common/Strings.h"
#include "devicemanagement/Device.h"
#include "devicemanagement/NvmeScope.h"
#include "devicemanagement/PropertyDescriptors.h"
#include "devicemanagement/transport/CommandSet_NVME.h"
#include "readers/NvmeReaderSteps.h"

#include <optional>

namespace P = DeviceManagement::Properties;
using DeviceManagement::Device;
using DeviceManagement::NvmeAdmin;
using DeviceManagement::NvmeNamespaceIdFor;

GetFeature_NVMe::GetFeature_NVMe(Device* device, uint8_t featureId, uint32_t namespaceId,
                                 uint32_t dword11)
    : Parser(device), featureId_(featureId), namespaceId_(namespaceId), dword11_(dword11)
{
    NameAfterSerial(" - Get Feature NVMe");
    GetFeature_NVMe::Initialize();
}

GetFeature_NVMe::~GetFeature_NVMe() = default;

void GetFeature_NVMe::NameAfterSerial(const char* suffix)
{
    const Device* device = GetDevice();
    SetName((device != nullptr ? device->GetStringProperty(P::SerialNumber) : std::string()) +
            suffix);
}

void GetFeature_NVMe::Initialize() { InitializeNvmeReader(*this); }

bool GetFeature_NVMe::Execute()
{
    DeviceManagement::CommandSet_NVME* nvme = GetNvmeCommandSet();
    const Device* device = GetDevice();
    const std::optional<uint32_t> namespaceId =
        device != nullptr ? NvmeNamespaceIdFor(NvmeAdmin::GetFeatures, featureId_, *device)
                          : std::nullopt;
    int32_t result = 118;
    if (nvme != nullptr && !namespaceId) {
        // A feature whose scope we do not know would go out with a namespace id the
        // controller may refuse, or one that reads another namespace's value.
        Log("No namespace id is known for feature " + ToDecimalString(featureId_) + ".");
        result = 201;
    } else if (nvme != nullptr) {
        namespaceId_ = *namespaceId;
        result = nvme->GetFeatures(featureId_, namespaceId_, dword11_, completion_.data(),
                                   data_.data());
    }
    return FinishNvmeRead(*this, result);
}

void GetFeature_NVMe::WriteData(boost::property_tree::ptree& /*tree*/) {}

void GetFeature_NVMe::SetParseData() {}

uint8_t* GetFeature_NVMe::GetDataBuffer(uint32_t& size)
{
    size = static_cast<uint32_t>(data_.size());
    return data_.data();
}

uint8_t* GetFeature_NVMe::GetCompletionBuffer(uint32_t& size)
{
    size = static_cast<uint32_t>(completion_.size());
    return completion_.data();
}

void GetFeature_NVMe::AddRawValueRows(const char* header, std::initializer_list<Field> fields)
{
    const uint32_t dword0 = GetLe32(Completion(), 0);
    TextTable& table = GetTable();
    table.AddHeaderRow(header, ",");
    table.AddRow("Raw Value,0x" + ToHexString(dword0, 8), ",");
    for (const Field& field : fields) {
        const unsigned count = field.high - field.low + 1u;
        const uint32_t value = (dword0 >> field.low) & static_cast<uint32_t>((uint64_t{1} << count) - 1);
        table.AddRow(std::string(field.label) + ToDecimalString(value) + field.unit, ",");
    }
}

// ------------------------------------------------------------------ the decoders

GetFeature_NVMe_Arbitration::GetFeature_NVMe_Arbitration(Device* device)
    : GetFeature_NVMe(device, 0x01, 0, 0)
{
    NameAfterSerial(" - Get Feature: Arbitration");
}

void GetFeature_NVMe_Arbitration::SetParseData()
{
    AddRawValueRows("NVMe Feature: Arbitration", {{"Arbitration Burst,", 2, 0, ""},
                                                  {"Low Priority Weight,", 15, 8, ""},
                                                  {"Medium Priority Weight,", 23, 16, ""},
                                                  {"High Priority Weight,", 31, 24, ""}});
}

GetFeature_NVMe_PowerManagement::GetFeature_NVMe_PowerManagement(Device* device)
    : GetFeature_NVMe(device, 0x02, 0, 0)
{
    NameAfterSerial(" - Get Feature: Power Management");
}

void GetFeature_NVMe_PowerManagement::SetParseData()
{
    AddRawValueRows("NVMe Feature: Power Management", {{"Power State,", 4, 0, ""}});
}

GetFeature_NVMe_TempThreshold::GetFeature_NVMe_TempThreshold(Device* device)
    : GetFeature_NVMe(device, 0x04, 0, 0)
{
    NameAfterSerial(" - Get Feature: Temperature Thresholds");
}

void GetFeature_NVMe_TempThreshold::SetParseData()
{
    AddRawValueRows("NVMe Feature: Temperature Threshold",
                    {{"Temperature Threshold,", 15, 0, " K"}});
}

GetFeature_NVMe_ErrorRecovery::GetFeature_NVMe_ErrorRecovery(Device* device)
    : GetFeature_NVMe(device, 0x05, 0, 0)
{
    NameAfterSerial(" - Get Feature: Error Recovery");
}

void GetFeature_NVMe_ErrorRecovery::SetParseData()
{
    AddRawValueRows("NVMe Feature: Error Recovery",
                    {{"Time Limited Error Recovery (100 ms),", 15, 0, ""}});
}

GetFeature_NVMe_NumberOfQueues::GetFeature_NVMe_NumberOfQueues(Device* device)
    : GetFeature_NVMe(device, 0x07, 0, 0)
{
    NameAfterSerial(" - Get Feature: Number of Queues");
}

void GetFeature_NVMe_NumberOfQueues::SetParseData()
{
    // Both counts as the controller reports them: 0's based.
    AddRawValueRows("NVMe Feature: Number of Queues",
                    {{"Number of IO Completion Queues Requested,", 31, 16, ""},
                     {"Number of IO Submission Queues Requested,", 15, 0, ""}});
}

GetFeature_NVMe_InterruptCoalescing::GetFeature_NVMe_InterruptCoalescing(Device* device)
    : GetFeature_NVMe(device, 0x08, 0, 0)
{
    NameAfterSerial(" - Get Feature: Interrupt Coalescing");
}

void GetFeature_NVMe_InterruptCoalescing::SetParseData()
{
    AddRawValueRows("NVMe Feature: Interrupt Coalescing",
                    {{"Aggregation Threshold,", 7, 0, ""}, {"Aggregation Time,", 15, 8, ""}});
}

GetFeature_NVMe_InterruptVectorConfig::GetFeature_NVMe_InterruptVectorConfig(Device* device)
    : GetFeature_NVMe(device, 0x09, 0, 0)
{
    NameAfterSerial(" - Get Feature: Interrupt Vector Config");
}

void GetFeature_NVMe_InterruptVectorConfig::SetParseData()
{
    AddRawValueRows("NVMe Feature: Interrupt Vector Configuration",
                    {{"Interrupt Vector,", 15, 0, ""}, {"Coalescing Disable,", 16, 16, ""}});
}

GetFeature_NVMe_WriteAtomicity::GetFeature_NVMe_WriteAtomicity(Device* device)
    : GetFeature_NVMe(device, 0x0A, 0, 0)
{
    NameAfterSerial(" - Get Feature: Write Atomicity");
}

void GetFeature_NVMe_WriteAtomicity::SetParseData()
{
    AddRawValueRows("NVMe Feature: Write Atomicity", {{"Disable Normal,", 0, 0, ""}});
}

GetFeature_NVMe_AsyncEventConfig::GetFeature_NVMe_AsyncEventConfig(Device* device)
    : GetFeature_NVMe(device, 0x0B, 0, 0)
{
    NameAfterSerial(" - Get Feature: Async Event Config");
}

void GetFeature_NVMe_AsyncEventConfig::SetParseData()
{
    AddRawValueRows("NVMe Feature: Async Event Configuration",
                    {{"SMART / Health Critical Warnings,", 15, 0, ""}});
}

GetFeature_NVMe_NativeMaxLBA::GetFeature_NVMe_NativeMaxLBA(Device* device)
    : GetFeature_NVMe(device, 0xC2, 0, 0)
{
    NameAfterSerial(" - Get Feature: Native Max LBA");
}

void GetFeature_NVMe_NativeMaxLBA::SetParseData()
{
    // Completion dwords 0 and 1 as one value.
    TextTable& table = GetTable();
    table.AddHeaderRow("NVMe Feature: Native Max LBA", ",");
    table.AddRow("Native Max LBA,0x" + ToHexString(GetLe64(Completion(), 0), 0), ",");
}

GetFeature_NVMe_PowerGovernor::GetFeature_NVMe_PowerGovernor(Device* device)
    : GetFeature_NVMe(device, 0xC6, 0, 0)
{
    NameAfterSerial(" - Get Feature: Power Governor");
}

void GetFeature_NVMe_PowerGovernor::SetParseData()
{
    const uint8_t setting = GetByte(Completion(), 0);
    const char* text = setting == 0 ? "25W" : setting == 1 ? "20W" : setting == 2 ? "15W" : "Unknown";
    TextTable& table = GetTable();
    table.AddHeaderRow("NVMe Feature: Power Governor", ",");
    table.AddRow("Power Governor Setting," + ToDecimalString(setting) + " (" + text + ")", ",");
}

// ------------------------------------------------------------------ by id

std::unique_ptr<GetFeature_NVMe> CreateGetFeature(int64_t featureId, Device* device)
{
    switch (featureId) {
    case 1: return std::make_unique<GetFeature_NVMe_Arbitration>(device);
    case 2: return std::make_unique<GetFeature_NVMe_PowerManagement>(device);
    case 4: return std::make_unique<GetFeature_NVMe_TempThreshold>(device);
    case 5: return std::make_unique<GetFeature_NVMe_ErrorRecovery>(device);
    case 7: return std::make_unique<GetFeature_NVMe_NumberOfQueues>(device);
    case 8: return std::make_unique<GetFeature_NVMe_InterruptCoalescing>(device);
    case 9: return std::make_unique<GetFeature_NVMe_InterruptVectorConfig>(device);
    case 10: return std::make_unique<GetFeature_NVMe_WriteAtomicity>(device);
    case 11: return std::make_unique<GetFeature_NVMe_AsyncEventConfig>(device);
    case 194: return std::make_unique<GetFeature_NVMe_NativeMaxLBA>(device);
    case 198: return std::make_unique<GetFeature_NVMe_PowerGovernor>(device);
    default: return nullptr;
    }
}
