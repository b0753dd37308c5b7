#pragma once
// The identify reader ("-identify"): IdentifyParser picks the sub-parser that fits the
// device, has it read the identify data and turns its description text into the table
// that is printed or saved. The description text has one line per row, its cells
// separated by "~"; a line that begins with "~" is a bit-field sub-row of the row above.

#include "common/ByteFields.h"
#include "feature/Parser.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>

// The buffer that every identify read fills: ATA data takes its first 512 bytes, NVMe
// data all of it.
inline constexpr std::size_t kIdentifyBufferBytes = 4096;

// The base of the sub-parsers. They are never executed on their own.
class ParseIdentify : public Parser {
public:
    // Status 1; each sub-parser's constructor then names itself and runs Initialize.
    explicit ParseIdentify(DeviceManagement::Device* device);
    ~ParseIdentify() override;

    // Sends the identify command into the buffer; true when the drive completed it
    // and returned all of the data that the description reads.
    virtual bool ReadIdentify(std::span<uint8_t> buffer) = 0;
    // The description text of the buffer.
    virtual std::string DescribeBuffer(ByteSpan buffer) = 0;
};

// IDENTIFY DEVICE of a drive with an ATA command set.
class ParseIdentify_ATA : public ParseIdentify {
public:
    explicit ParseIdentify_ATA(DeviceManagement::Device* device);
    ~ParseIdentify_ATA() override;

    // 118 unless the target has an ATA command set.
    void Initialize() override;
    void WriteData(boost::property_tree::ptree& tree) override;
    bool ReadIdentify(std::span<uint8_t> buffer) override;
    std::string DescribeBuffer(ByteSpan buffer) override;
};

// Identify Controller of the NVMe controller (the adapter) that a drive belongs to.
class ParseIdentify_NVMe_Controller : public ParseIdentify {
public:
    explicit ParseIdentify_NVMe_Controller(DeviceManagement::Device* device);
    ~ParseIdentify_NVMe_Controller() override;

    // 118 unless the target has an NVMe command set.
    void Initialize() override;
    void WriteData(boost::property_tree::ptree& tree) override;
    bool ReadIdentify(std::span<uint8_t> buffer) override;
    std::string DescribeBuffer(ByteSpan buffer) override;
};

// Identify Namespace of the drive's namespace (its Lun property + 1).
class ParseIdentify_NVMe_Namespace : public ParseIdentify {
public:
    explicit ParseIdentify_NVMe_Namespace(DeviceManagement::Device* device);
    ~ParseIdentify_NVMe_Namespace() override;

    // 118 unless the target has an NVMe command set.
    void Initialize() override;
    void WriteData(boost::property_tree::ptree& tree) override;
    bool ReadIdentify(std::span<uint8_t> buffer) override;
    std::string DescribeBuffer(ByteSpan buffer) override;
};

class IdentifyParser : public Parser {
public:
    explicit IdentifyParser(DeviceManagement::Device* device);
    ~IdentifyParser() override;

    // Chooses the sub-parser: status 1, or 4, 97, 118 (nothing to describe the device
    // with) or 200 (neither a drive nor an adapter).
    void Initialize() override;
    // Reads and describes the data into the table: status 0 and true, or 4 or 20.
    bool Execute() override;
    void WriteData(boost::property_tree::ptree& tree) override;
    // The raw identify data into a buffer of kIdentifyBufferBytes, nothing described.
    bool ReadIdentifyData(std::span<uint8_t> buffer);

    ParseIdentify* GetSubParser() const { return subParser_.get(); }

private:
    std::unique_ptr<ParseIdentify> subParser_;
};
