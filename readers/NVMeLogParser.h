#pragma once
// The NVMe log page reader ("-get_log"): NVMeLogParser reads one log page with Get Log
// Page into a buffer it owns and lets its subclass decode the buffer into the rows of the
// table: the standard logs 01h (error information), 02h (SMART / health) and 03h
// (firmware slots) and the maker's logs C4h, C5h and CAh.

#include "common/ByteFields.h"
#include "feature/Parser.h"

#include <cstdint>
#include <memory>
#include <vector>

class NVMeLogParser : public Parser {
public:
    // Runs the base's checks: 1, or 4 (the drive's identification failed), 45 (not the
    // maker's drive) or 118 (no NVMe command set).
    NVMeLogParser(DeviceManagement::Device* device, uint32_t logId, uint16_t dwordCount);
    ~NVMeLogParser() override;

    void Initialize() override;
    // Reads dwordCount dwords of the log (for a drive through its controller, with the
    // namespace id the log's scope needs) and on success decodes them (SetParseData). The
    // status is the command's result, 200 for a drive without a controller, or 202 and
    // nothing sent for a drive and a log whose scope is not known.
    bool Execute() override;
    void WriteData(boost::property_tree::ptree& tree) override;
    // Decodes the log buffer into rows of the table; the base adds none.
    virtual void SetParseData();

    void SetNumDwords(uint16_t count) { dwordCount_ = count; }
    uint16_t GetNumDwords() const { return dwordCount_; }
    void SetNamespaceId(uint32_t id) { namespaceId_ = id; }
    uint32_t GetNamespaceId() const { return namespaceId_; }

protected:
    // What the last Execute read; empty before it.
    ByteSpan LogData() const { return log_; }
    bool HasLog() const { return hasLog_; }

private:
    std::vector<uint8_t> log_;
    bool hasLog_ = false;
    uint32_t logId_;
    uint16_t dwordCount_;
    uint32_t namespaceId_ = 0;
};

// Log 01h: as many 64-byte entries as the controller keeps (its Error Log Page Entries
// field, 0's based, plus one), within what one command can carry.
class ErrorInfoParser : public NVMeLogParser {
public:
    explicit ErrorInfoParser(DeviceManagement::Device* device);
    void SetParseData() override;
};

// Log 02h, 512 bytes.
class SMARTHealthLogParser : public NVMeLogParser {
public:
    explicit SMARTHealthLogParser(DeviceManagement::Device* device);
    void SetParseData() override;
};

// Log 03h, 512 bytes.
class FirmwareSlotInfoParser : public NVMeLogParser {
public:
    explicit FirmwareSlotInfoParser(DeviceManagement::Device* device);
    void SetParseData() override;
};

// Log C4h, 512 bytes: the endurance manager's statistics.
class EMStatisticsParser : public NVMeLogParser {
public:
    explicit EMStatisticsParser(DeviceManagement::Device* device);
    void SetParseData() override;
};

// Log C5h, 512 bytes: temperature statistics.
class TempStatisticsParser : public NVMeLogParser {
public:
    explicit TempStatisticsParser(DeviceManagement::Device* device);
    void SetParseData() override;
};

// Log CAh, 512 bytes: SMART attributes in 12-byte records, up to the first id 0.
class SMARTAttributesParser : public NVMeLogParser {
public:
    explicit SMARTAttributesParser(DeviceManagement::Device* device);
    void SetParseData() override;
};

// The dword count of the error information log for a controller whose Error Log Page
// Entries field holds `entries` (0's based): never 0, never more than NUMD can ask for.
uint16_t ErrorLogDwords(uint16_t entries);

// The reader of a log id the program decodes, built on the device; null for any other id
// (a value above 255 is no log id: it never stands for its low byte).
std::unique_ptr<NVMeLogParser> CreateLogParser(int64_t logId, DeviceManagement::Device* device);
