#include "readers/SmartAttributes.h"

#include "catalogue/ProductNames.h"

#include <cstdio>
#include <iterator>

namespace {

struct AttributeName {
    const char* id;
    const char* name;
};

constexpr char kVendorSpecific[] = "Vendor Specific";

constexpr AttributeName kAttributeNames[] = {
    {"01", kVendorSpecific},
    {"02", "Throughput Performance"},
    {"03", "Spin Up Time"},
    {"04", "Start/Stop Count"},
    {"05", "Re-allocated Sector Count"},
    {"06", "Read Channel Margin"},
    {"07", "Seek Error Rate"},
    {"08", "Seek Time Performance"},
    {"09", "Power-On Hours Count"},
    {"0A", "Spin Retry Count"},
    {"0B", "Recalibration Retries"},
    {"0C", "Power Cycle Count"},
    {"0D", kVendorSpecific},
    {"A9", kVendorSpecific},
    {"AA", "Available Reserved Space"},
    {"AB", "Program Fail Count"},
    {"AC", "Erase Fail Count"},
    {"AD", kVendorSpecific},
    {"AE", "Unexpected Power Loss"},
    {"AF", "Power Loss Protection Failure"},
    {"B1", "Wear Range Delta"},
    {"B3", kVendorSpecific},
    {"B4", kVendorSpecific},
    {"B5", kVendorSpecific},
    {"B6", kVendorSpecific},
    {"B7", "SATA Downshift Count"},
    {"B8", "End-to-End Error Detection Count"},
    {"BB", "Uncorrectable Error Count"},
    {"BC", kVendorSpecific},
    {"BE", "Temperature"},
    {"BF", "Shock Sense Count"},
    {"C0", "Unsafe Shutdown Count"},
    {"C1", "Load/Unload Cycle"},
    {"C2", "Temperature - Device Internal"},
    {"C3", kVendorSpecific},
    {"C4", kVendorSpecific},
    {"C5", "Pending Sector Count"},
    {"C6", kVendorSpecific},
    {"C7", "CRC Error Count"},
    {"C8", "Write Error Rate"},
    {"C9", kVendorSpecific},
    {"CA", "Data Address Mark Errors"},
    {"CB", "Run Out Cancel"},
    {"CC", "Soft ECC Correction"},
    {"CD", "Thermal Asperity Rate (TAR)"},
    {"CE", "Flying Height"},
    {"CF", "Spin High Current"},
    {"D0", "Spin Buzz"},
    {"D1", "Offline Seek Performance"},
    {"DC", "Disk Shift"},
    {"DD", "G-Sense Error Rate"},
    {"DE", "Loaded Hours"},
    {"DF", "Load/Unload Retry Count"},
    {"E0", "Load Friction"},
    {"E1", "Host Writes"},
    {"E2", "Timed Workload - Media Wear"},
    {"E3", "Timed Workload - Host Read/Write Ratio"},
    {"E4", "Timed Workload Timer"},
    {"E5", "Erase Count"},
    {"E6", "GMR Head Amplitude"},
    {"E7", kVendorSpecific},
    {"E8", "Available Reserved Space"},
    {"E9", "Media Wearout Indicator"},
    {"EA", "Thermal Throttle Status"},
    {"EB", kVendorSpecific},
    {"ED", kVendorSpecific},
    {"F0", kVendorSpecific},
    {"F1", "Total LBAs Written"},
    {"F2", "Total LBAs Read"},
    {"F5", kVendorSpecific},
    {"F9", "Total NAND Writes"},
    {"FA", "Read Error Retry Rate"},
};

// Entry n of either sector starts at byte 2 + 12n.
constexpr std::size_t kFirstEntry = 2;
constexpr std::size_t kEntryBytes = 12;

// Offsets inside an entry.
constexpr std::size_t kId = 0;
constexpr std::size_t kFlags = 1;
constexpr std::size_t kNormalized = 3;
constexpr std::size_t kWorst = 4;
constexpr std::size_t kRaw = 5;
constexpr std::size_t kThreshold = 1;  // in the threshold sector

constexpr char kPassCell[] = "<c:LIGHTGREEN>Pass</c>";
constexpr char kFailCell[] = "<c:LIGHTRED>Fail</c>";

std::string IdText(uint8_t id)
{
    char text[3];
    std::snprintf(text, sizeof text, "%02X", id);
    return text;
}

uint64_t Bits(uint64_t value, unsigned high, unsigned low)
{
    const unsigned width = high - low + 1;
    const uint64_t mask = width >= 64 ? ~uint64_t{0} : ((uint64_t{1} << width) - 1);
    return (value >> low) & mask;
}

// The families that ship without the timed-workload attributes E2h to E4h. Exact: a
// family whose name merely begins with theirs keeps the attributes.
bool LacksTimedWorkload(const std::string& product)
{
    return product == ProductFamilyE || product == ProductFamilyF;
}

bool IsTimedWorkload(const std::string& idText)
{
    return idText == "E2" || idText == "E3" || idText == "E4";
}

struct Breakdown {
    std::vector<const char*> labels;
    std::vector<uint64_t> values;
};

Breakdown TemperatureBreakdown(uint64_t raw, const SmartDriveFacts& drive)
{
    const std::string& product = drive.product;
    if (product == ProductFamilyS || product == ProductFamilyH || product == ProductFamilyJ) {
        return {{"Current degree C", "Highest degree C", "Lowest degree C"},
                {Bits(raw, 15, 0), Bits(raw, 31, 16), Bits(raw, 47, 32)}};
    }
    const bool vendorSctFamily = product == ProductFamilyA ||
                                 ContainsNoCase(product, ProductFamilyB) ||
                                 product == ProductFamilyC;
    if (vendorSctFamily && drive.oem == CustomerX) {
        return {{"Current degree C", "Highest degree C", "Lowest degree C"},
                {Bits(raw, 15, 0), Bits(raw, 47, 32), Bits(raw, 31, 16)}};
    }
    if (vendorSctFamily) {
        return {{"Current degree C", "Highest degree C", "Lowest degree C",
                 "Over Temperature Counter"},
                {Bits(raw, 7, 0), Bits(raw, 31, 24), Bits(raw, 23, 16), Bits(raw, 47, 32)}};
    }
    // Other drives pack the temperature their own way; only the attribute row shows.
    return {{"Current degree C", "Highest degree C", "Lowest degree C"}, {}};
}

Breakdown BreakdownOf(const std::string& idText, uint64_t raw, const SmartDriveFacts& drive)
{
    if (idText == "BE") {
        return TemperatureBreakdown(raw, drive);
    }
    if (idText == "AF") {
        return {{"Last test result (microseconds)", "Minutes since last test",
                 "Total number of tests"},
                {Bits(raw, 15, 0), Bits(raw, 31, 16), Bits(raw, 47, 32)}};
    }
    if (idText == "EA") {
        return {{"Throttle status (%)", "Throttling event count", "Reserved"},
                {Bits(raw, 7, 0), Bits(raw, 31, 8), Bits(raw, 39, 32)}};
    }
    return {};
}

std::string RawText(const std::string& idText, const std::string& name, uint64_t raw)
{
    if (name == kVendorSpecific || idText == "AF" || idText == "BE" || idText == "EA") {
        return "0x" + ToHexString(raw, 0);
    }
    std::string text = ToDecimalString(raw);
    if (idText == "C2") {
        text += " degree C (direct from PCB without offset)";
    }
    return text;
}

}  // namespace

SmartAttributeRecord::SmartAttributeRecord(const std::string& deviceId, const std::string& id,
                                           const std::string& description, uint64_t raw,
                                           uint8_t normalized, uint8_t threshold, uint8_t worst,
                                           int32_t status, const std::string& action)
    : id_(id),
      description_(description),
      raw_(raw),
      normalized_(normalized),
      threshold_(threshold),
      worst_(worst),
      status_(status),
      action_(action),
      deviceId_(deviceId)
{
}

std::string GetSmartAttributeName(const std::string& idText)
{
    for (const AttributeName& entry : kAttributeNames) {
        if (idText == entry.id) {
            return entry.name;
        }
    }
    return "Unknown";
}

SmartRows DecodeSmartAttributes(ByteSpan data, ByteSpan thresholds, const SmartDriveFacts& drive)
{
    SmartRows result;
    bool anyFailed = false;
    bool wornOut = false;

    for (std::size_t n = 0; n < kSmartAttributeCount; ++n) {
        const std::size_t entry = kFirstEntry + kEntryBytes * n;
        // Never look at an entry that is not wholly there (the last byte of an entry
        // is not used, but an answer that stops inside an entry is not trusted).
        if (!HasBytes(data, entry, kEntryBytes) || !HasBytes(thresholds, entry, kEntryBytes)) {
            break;
        }
        const uint8_t id = GetByte(data, entry + kId);
        if (id == 0) {
            continue;
        }
        const uint16_t flags = GetLe16(data, entry + kFlags);
        const uint8_t normalized = GetByte(data, entry + kNormalized);
        const uint8_t worst = GetByte(data, entry + kWorst);
        uint64_t raw = GetLe48(data, entry + kRaw);
        // Thresholds pair with attributes by position, whatever id the threshold entry
        // carries.
        const uint8_t threshold = GetByte(thresholds, entry + kThreshold);
        const std::string idText = IdText(id);

        if (LacksTimedWorkload(drive.product) && IsTimedWorkload(idText)) {
            continue;
        }
        if (ContainsNoCase(drive.product, "LSI") && idText == "09") {
            raw = GetLe32(data, entry + kRaw);
        }
        const std::string name = GetSmartAttributeName(idText);

        if (idText == "E9") {
            // Kept in floating point as the figure has always been computed: a few
            // values (29, 57, 58, ...) come out one less.
            result.wear = static_cast<int32_t>(normalized / 100.0 * 100.0);
        }

        const bool judged = (flags & 0x0001) != 0 || idText == "B8";
        const bool passed = !judged || normalized > threshold;
        if (!passed) {
            anyFailed = true;
        }
        if (idText == "E9" && normalized == 1) {
            wornOut = true;
        }

        TextList cells;
        cells.push_back(idText);
        cells.push_back(name);
        cells.push_back(RawText(idText, name, raw));
        cells.push_back(ToDecimalString(normalized));
        cells.push_back(ToDecimalString(threshold));
        cells.push_back(ToDecimalString(worst));
        cells.push_back(ToDecimalString(flags));
        cells.push_back(passed ? kPassCell : kFailCell);
        result.rows.push_back(std::move(cells));

        const Breakdown breakdown = BreakdownOf(idText, raw, drive);
        for (std::size_t i = 0; i < breakdown.values.size() && i < breakdown.labels.size(); ++i) {
            result.rows.push_back(
                {"", breakdown.labels[i], ToDecimalString(breakdown.values[i]), "", "", "", ""});
        }

        result.records.push_back(std::make_unique<SmartAttributeRecord>(
            drive.serialNumber, idText, name, raw, normalized, threshold, worst, flags,
            passed ? "Pass" : "Fail"));
    }

    if (wornOut) {
        result.health = 5;
    } else if (anyFailed) {
        result.health = 50;
    } else {
        result.health = 100;
    }
    return result;
}
