#pragma once
// The SMART attribute table: names, pass/fail judgement, the raw-value breakdowns and
// the product-family rules, decoded from the SMART READ DATA and SMART READ THRESHOLDS
// sectors into table rows and one record per attribute.

#include "common/ByteFields.h"
#include "common/Strings.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

// One attribute of one read.
class SmartAttributeRecord {
public:
    SmartAttributeRecord(const std::string& deviceId, const std::string& id,
                         const std::string& description, uint64_t raw, uint8_t normalized,
                         uint8_t threshold, uint8_t worst, int32_t status,
                         const std::string& action);

    std::string GetId() const { return id_; }
    std::string GetDescription() const { return description_; }
    std::string GetAction() const { return action_; }
    uint64_t GetRaw() const { return raw_; }
    uint8_t GetNormalized() const { return normalized_; }
    uint8_t GetThreshold() const { return threshold_; }
    uint8_t GetWorst() const { return worst_; }
    int32_t GetStatus() const { return status_; }
    // The drive's serial number, "." and the id, e.g. "ABC.09".
    std::string GetKey() const { return deviceId_ + "." + id_; }

private:
    std::string id_;
    std::string description_;
    uint64_t raw_;
    uint8_t normalized_;
    uint8_t threshold_;
    uint8_t worst_;
    int32_t status_;
    std::string action_;
    std::string deviceId_;
};

// The name of an attribute given as two upper-case hexadecimal digits ("09", "E9");
// "Unknown" for any id without a name and for any other text, lower-case digits too.
std::string GetSmartAttributeName(const std::string& idText);

// The drive properties that the rows depend on.
struct SmartDriveFacts {
    std::string product;       // Product
    std::string oem;           // OEM
    std::string serialNumber;  // SerialNumber, the records' device id
};

// What one pair of sectors decodes into.
struct SmartRows {
    // In table order: attribute rows of 8 cells, each followed by its breakdown rows of 7.
    std::vector<TextList> rows;
    std::vector<std::unique_ptr<SmartAttributeRecord>> records;
    // 5 when an E9h attribute is down to 1, else 50 when any judged attribute failed,
    // else 100.
    int32_t health = 100;
    // Set by an E9h attribute (the last one read).
    std::optional<int32_t> wear;
};

// The SMART data and threshold sectors are one 512-byte block each.
inline constexpr std::size_t kSmartSectorBytes = 512;
inline constexpr std::size_t kSmartAttributeCount = 30;

// Decodes the 30 attribute entries. An entry is read only when both sectors hold it
// whole; the reader refuses shorter answers before it gets here.
SmartRows DecodeSmartAttributes(ByteSpan data, ByteSpan thresholds, const SmartDriveFacts& drive);
