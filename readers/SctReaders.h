#pragma once
// The SCT readers that are not Feature Control: the error recovery timers and the SCT
// data tables (the maker's PHY settings, the endurance manager status, the temperature
// history).

#include "common/ByteFields.h"
#include "feature/Parser.h"

#include <cstdint>
#include <string>
#include <vector>

// Shows the read timer, the write timer or both ("read", "write", "both"); any other
// timer text ends Initialize with 158.
class ErrorRecoveryControl : public Parser {
public:
    ErrorRecoveryControl(DeviceManagement::Device* device, const std::string& timer);
    ~ErrorRecoveryControl() override;
    bool Execute() override;
    void Initialize() override;
    void WriteData(boost::property_tree::ptree& tree) override;

private:
    std::string timer_;
};

// Reads one SCT data table and keeps a copy of what the drive returned.
class SctDataTableParser : public Parser {
public:
    SctDataTableParser(DeviceManagement::Device* device, uint16_t tableId);
    ~SctDataTableParser() override;
    bool Execute() override;
    void Initialize() override;
    void WriteData(boost::property_tree::ptree& tree) override;
    ByteSpan GetData() const { return data_; }

protected:
    // Runs the base read and adds the rows that `decode` makes of the table; a table the
    // drive returned too short for its fields is a failed read (117).
    bool ExecuteAndDecode(bool (*decode)(ByteSpan table, std::vector<std::string>& rows));

private:
    std::vector<uint8_t> data_;
    uint16_t tableId_ = 0;
};

// The rows of each table ("label,value"), or false when the table is too short for them.
bool DecodeCustomPhySettings(ByteSpan table, std::vector<std::string>& rows);
bool DecodeEMStatus(ByteSpan table, std::vector<std::string>& rows);
bool DecodeHDATemperature(ByteSpan table, std::vector<std::string>& rows);

class CustomPhySettings : public SctDataTableParser {
public:
    explicit CustomPhySettings(DeviceManagement::Device* device);
    bool Execute() override;
};

class EMStatus : public SctDataTableParser {
public:
    explicit EMStatus(DeviceManagement::Device* device);
    bool Execute() override;
};

class HDATemperature : public SctDataTableParser {
public:
    explicit HDATemperature(DeviceManagement::Device* device);
    bool Execute() override;
};

class QalCLI;
// The run function shared by the three table options.
int32_t RunSctDataTable(QalCLI& frontEnd, const std::vector<DeviceManagement::Drive*>& drives,
                        const char* option, const char* logTag,
                        std::unique_ptr<SctDataTableParser> (*makeReader)(DeviceManagement::Drive*));
