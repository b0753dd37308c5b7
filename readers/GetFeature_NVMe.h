#pragma once
// The NVMe Get Features reader ("-get_feature"): GetFeature_NVMe sends Get Features for
// one feature (the current value) and keeps the completion entry; each subclass decodes
// completion dword 0 of its feature into the rows of the table. The command moves no data.

#include "common/ByteFields.h"
#include "feature/Parser.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

class GetFeature_NVMe : public Parser {
public:
    // Runs the base's checks: 1, or 4 (the drive's identification failed), 45 (not the
    // maker's drive) or 118 (no NVMe command set).
    GetFeature_NVMe(DeviceManagement::Device* device, uint8_t featureId, uint32_t namespaceId,
                    uint32_t dword11);
    ~GetFeature_NVMe() override;

    void Initialize() override;
    // Sends Get Features with the namespace id the feature's scope needs (which replaces
    // the one held); on success decodes the result (SetParseData). The status is the
    // command's result: 0, or the raw result of the NVMe pass-through; 201 and nothing
    // sent for a feature whose scope is not known.
    bool Execute() override;
    void WriteData(boost::property_tree::ptree& tree) override;
    // Decodes the completion into rows of the table; the base adds none.
    virtual void SetParseData();

    uint8_t GetFeatureId() const { return featureId_; }
    void SetFeatureId(uint8_t id) { featureId_ = id; }
    uint32_t GetNamespaceId() const { return namespaceId_; }
    void SetNamespaceId(uint32_t id) { namespaceId_ = id; }
    uint32_t GetDword11() const { return dword11_; }
    void SetDword11(uint32_t value) { dword11_ = value; }
    uint8_t* GetDataBuffer(uint32_t& size);
    uint8_t* GetCompletionBuffer(uint32_t& size);

protected:
    // The completion entry as the command set copied it out.
    ByteSpan Completion() const { return completion_; }
    // Renames the reader: the drive's serial number followed by the suffix.
    void NameAfterSerial(const char* suffix);
    // The header row, the raw value of completion dword 0 and one decimal row per field.
    struct Field {
        const char* label;  // ends in ","
        uint8_t high;
        uint8_t low;
        const char* unit;   // after the value ("" for none)
    };
    void AddRawValueRows(const char* header, std::initializer_list<Field> fields);

private:
    static constexpr std::size_t kBufferBytes = 64;
    std::vector<uint8_t> data_ = std::vector<uint8_t>(kBufferBytes, 0);
    std::vector<uint8_t> completion_ = std::vector<uint8_t>(kBufferBytes, 0);
    uint8_t featureId_;
    uint32_t namespaceId_;
    uint32_t dword11_;
};

// One decoder per feature: each fixes its feature id (dword 11 is 0) and names itself
// after the drive's serial number.
class GetFeature_NVMe_Arbitration : public GetFeature_NVMe {
public:
    explicit GetFeature_NVMe_Arbitration(DeviceManagement::Device* device);
    void SetParseData() override;
};

class GetFeature_NVMe_PowerManagement : public GetFeature_NVMe {
public:
    explicit GetFeature_NVMe_PowerManagement(DeviceManagement::Device* device);
    void SetParseData() override;
};

class GetFeature_NVMe_TempThreshold : public GetFeature_NVMe {
public:
    explicit GetFeature_NVMe_TempThreshold(DeviceManagement::Device* device);
    void SetParseData() override;
};

class GetFeature_NVMe_ErrorRecovery : public GetFeature_NVMe {
public:
    explicit GetFeature_NVMe_ErrorRecovery(DeviceManagement::Device* device);
    void SetParseData() override;
};

class GetFeature_NVMe_NumberOfQueues : public GetFeature_NVMe {
public:
    explicit GetFeature_NVMe_NumberOfQueues(DeviceManagement::Device* device);
    void SetParseData() override;
};

class GetFeature_NVMe_InterruptCoalescing : public GetFeature_NVMe {
public:
    explicit GetFeature_NVMe_InterruptCoalescing(DeviceManagement::Device* device);
    void SetParseData() override;
};

class GetFeature_NVMe_InterruptVectorConfig : public GetFeature_NVMe {
public:
    explicit GetFeature_NVMe_InterruptVectorConfig(DeviceManagement::Device* device);
    void SetParseData() override;
};

class GetFeature_NVMe_WriteAtomicity : public GetFeature_NVMe {
public:
    explicit GetFeature_NVMe_WriteAtomicity(DeviceManagement::Device* device);
    void SetParseData() override;
};

class GetFeature_NVMe_AsyncEventConfig : public GetFeature_NVMe {
public:
    explicit GetFeature_NVMe_AsyncEventConfig(DeviceManagement::Device* device);
    void SetParseData() override;
};

class GetFeature_NVMe_NativeMaxLBA : public GetFeature_NVMe {
public:
    explicit GetFeature_NVMe_NativeMaxLBA(DeviceManagement::Device* device);
    void SetParseData() override;
};

class GetFeature_NVMe_PowerGovernor : public GetFeature_NVMe {
public:
    explicit GetFeature_NVMe_PowerGovernor(DeviceManagement::Device* device);
    void SetParseData() override;
};

// The reader of a feature id the program decodes, built on the device; null for any other
// id (a value above 255 is no feature id: it never stands for its low byte).
std::unique_ptr<GetFeature_NVMe> CreateGetFeature(int64_t featureId,
                                                  DeviceManagement::Device* device);
