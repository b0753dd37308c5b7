#pragma once
// The SMART reader: reads a drive's SMART data and thresholds and holds them as a table
// of attribute rows ("-smart", and the endurance analyzer's base file).

#include "common/ByteFields.h"
#include "feature/Parser.h"
#include "readers/SmartAttributes.h"

#include <cstdint>
#include <functional>
#include <list>
#include <memory>
#include <span>
#include <vector>

class SmartParser : public Parser {
public:
    // Ends with Initialize; read the status before calling Execute.
    explicit SmartParser(DeviceManagement::Device* device);
    ~SmartParser() override;

    // Reads both sectors and adds their rows: status 0 and true; otherwise status 4
    // (no answer), 23 (data) or 22 (thresholds), state failed, false.
    bool Execute() override;
    // The header row, then the readiness checks: 4, 97, 3, 188, 252, else 1.
    void Initialize() override;
    // A "data" node, and when the read succeeded the drive and its attributes below it.
    void WriteData(boost::property_tree::ptree& tree) override;

    // Each sends its SMART command into the buffer, which must hold at least one
    // 512-byte block; true only when the drive completed it and returned the whole
    // block. False without an ATA command set.
    bool ReadSmartData(std::span<uint8_t> buffer);
    bool ReadSmartThresholds(std::span<uint8_t> buffer);
    // The same with the reader's status and state: 4 when the drive does not answer,
    // 23 (data) or 22 (thresholds) when the read fails, 0 when it succeeds.
    bool ReadSmartDataChecked(std::span<uint8_t> buffer);
    bool ReadSmartThresholdsChecked(std::span<uint8_t> buffer);

    int32_t GetHealthValue() const { return health_; }
    int32_t GetWearValue() const { return wear_; }
    void SetHealthValue(int32_t value) { health_ = value; }
    void SetWearValue(int32_t value) { wear_ = value; }
    // The records stay the reader's; they are put in front of the list, in order.
    void GetAttributeRecords(std::list<SmartAttributeRecord*>& records) const;
    void AddAttributeRecord(std::unique_ptr<SmartAttributeRecord> record);

private:
    bool ReadChecked(const std::function<bool()>& read, int32_t failure);
    // Bytes of one SMART buffer: a 512-byte block, or a logical sector if larger.
    std::size_t BufferBytes() const;

    std::vector<std::unique_ptr<SmartAttributeRecord>> records_;
    int32_t health_ = 100;
    int32_t wear_ = 100;
};

// Adds the attribute rows of the two sectors to the reader's table, keeps one record
// per attribute and sets the reader's health and wear values, by the drive's Product,
// OEM and SerialNumber.
void BuildSmartRows(SmartParser& reader, ByteSpan data, ByteSpan thresholds);
