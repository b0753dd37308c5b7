#pragma once
// The SATA PHY event counters reader ("-phy_counters"): reads general-purpose log 11h
// (one page) through ReadLog and lists each counter with its name and value.

#include "common/ByteFields.h"
#include "feature/Parser.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

// One counter entry of the page.
struct PhyEventCounter {
    uint16_t identifier = 0;  // bits 11:0 of the identifier word
    uint8_t sizeCode = 0;     // bits 14:12
    uint8_t width = 0;        // bytes the value takes: 2, 4, 6 or 8
    uint64_t value = 0;
};

// The counter entries from byte 4 on, up to the identifier word whose bits 11:0 are 0.
// An entry is taken only when its identifier word and its whole value lie inside the
// page; a page without an end marker ends where its bytes do, and an entry cut off by
// the end is left out.
std::vector<PhyEventCounter> DecodePhyEventCounters(ByteSpan page);

// The counter's name; "Unknown" for an identifier without one.
std::string GetPhyEventName(uint16_t identifier);

class PhyCountersParser : public Parser {
public:
    // The header row, then the readiness of a one-page ReadLog of log 11h: 1, or 4, 97,
    // 45, 3; then 118 for a drive outside the two families that have these counters, 252.
    explicit PhyCountersParser(DeviceManagement::Device* device);
    ~PhyCountersParser() override;

    // Reads the page and adds one row per counter. Status and state are the read's: 0
    // after a good read, 119 after a failed READ LOG EXT.
    bool Execute() override;
    void Initialize() override;
    void WriteData(boost::property_tree::ptree& tree) override;

    // The copy of the page from the last good read (null before one); size in bytes.
    const uint8_t* GetBuffer(uint32_t& size) const;

private:
    std::vector<uint8_t> logCopy_;
    bool haveCopy_ = false;
};
