// SMART data and thresholds decoded into the attribute rows and records, for drives of
// the product families whose rules differ; the rows then go into the SMART table, which
// is printed, written as CSV (the endurance base file) and read back.
//
// Input: product selector (1 byte), OEM selector (1), then the SMART READ DATA sector and
// the SMART READ THRESHOLDS sector, 512 bytes each. Whatever the input lacks is missing
// from the answers, so short answers are tried too.

#include "catalogue/ProductNames.h"
#include "common/TextTable.h"
#include "readers/SmartAttributes.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

const char* const kProducts[] = {
    "",
    ProductFamilyA,
    ProductFamilyB,
    ProductFamilyKinterraHD,
    ProductFamilyC,
    ProductFamilyS,
    ProductFamilyH,
    ProductFamilyJ,
    ProductFamilyE,
    ProductFamilyF,
    ProductFamilyG,
    "LSI MegaRAID",
};

const char* const kOems[] = {"", CustomerX, CustomerY};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size)
{
    if (size < 2) return 0;
    SmartDriveFacts drive;
    drive.product = kProducts[data[0] % std::size(kProducts)];
    drive.oem = kOems[data[1] % std::size(kOems)];
    drive.serialNumber = "PHKD1234567890AB";

    // Copies of exactly what "arrived", so a read past either is caught.
    const std::size_t rest = size - 2;
    const std::size_t dataLength = std::min(rest, kSmartSectorBytes);
    const std::size_t thresholdLength = std::min(rest - dataLength, kSmartSectorBytes);
    const std::vector<uint8_t> sector(data + 2, data + 2 + dataLength);
    const std::vector<uint8_t> thresholds(data + 2 + dataLength,
                                          data + 2 + dataLength + thresholdLength);

    SmartRows decoded = DecodeSmartAttributes(sector, thresholds, drive);
    if (decoded.records.size() > kSmartAttributeCount) std::abort();
    if (decoded.health != 5 && decoded.health != 50 && decoded.health != 100) std::abort();
    for (const auto& record : decoded.records) {
        if (GetSmartAttributeName(record->GetId()) != record->GetDescription()) std::abort();
        record->GetKey();
    }

    TextTable table;
    table.AddHeaderRow("ID,Description,Raw Value,Normalized,Threshold,Worst,Flags,Status");
    for (TextList& row : decoded.rows) {
        if (row.size() != 8 && row.size() != 7) std::abort();
        table.AddRow(row);
    }
    table.Render(true);
    const std::string csv = table.ToCsv(",", true);
    // Read back, every row comes back (a table of no rows reads as one empty row).
    TextTable base(csv, ",");
    const std::size_t expected = decoded.rows.empty() ? 1 : decoded.rows.size();
    if (base.GetRows(false).size() != expected) std::abort();
    return 0;
}
