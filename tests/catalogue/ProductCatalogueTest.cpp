// The catalogue match: which drives fit which row, and what the match appends.

#include "CatalogueTestSupport.h"

#include "catalogue/ProductCatalogue.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <string>
#include <vector>

namespace {

using namespace CatalogueTest;

const CatalogueRow& Row(int position)
{
    return GetProductCatalogue()[static_cast<std::size_t>(position - 1)];
}

// The position of the prefix rows; the other tests take their texts from the table.
constexpr int FirmwarePrefixRow = 152;
constexpr int ModelPrefixRow = 164;
constexpr int FirstSerialPrefixRow = 271;

std::vector<Record> Match(const std::string& model, const std::string& serial = "",
                          const std::string& firmware = "")
{
    PropertyList drive;
    if (!model.empty()) Fill(drive, {{&Properties::ModelNumber, model}});
    if (!serial.empty()) Fill(drive, {{&Properties::SerialNumber, serial}});
    if (!firmware.empty()) Fill(drive, {{&Properties::Firmware, firmware}});
    PropertyList result;
    MatchProductCatalogue(drive, result);
    return Records(result);
}

TEST(ProductCatalogueMatch, DriveWithoutIdentificationGainsNothing)
{
    PropertyList drive;
    Fill(drive, {{&Properties::DevicePath, "/dev/sg0"}});
    PropertyList result;
    MatchProductCatalogue(drive, result);
    EXPECT_EQ(result.GetCount(), 0u);
}

TEST(ProductCatalogueMatch, ModelTextsCompareWholeTextIgnoringLetterCase)
{
    const std::string text = Row(1).modelTexts[0];
    std::string mixed = text;
    for (std::size_t i = 0; i < mixed.size(); i += 2) {
        if (mixed[i] >= 'A' && mixed[i] <= 'Z') mixed[i] = static_cast<char>(mixed[i] + 32);
    }
    EXPECT_EQ(Match(mixed), RowRecords(Row(1)));
    EXPECT_EQ(Match(text + " "), std::vector<Record>{}) << "a trailing blank is part of the text";
    EXPECT_EQ(Match(" " + text), std::vector<Record>{});
    EXPECT_EQ(Match(text + "1"), std::vector<Record>{});
    EXPECT_EQ(Match(text.substr(0, text.size() - 1)), std::vector<Record>{});
}

TEST(ProductCatalogueMatch, BytesOutsideAsciiLettersNeverFold)
{
    // A letter with its top bit set is a different character in every 8-bit set; were
    // it folded like ASCII it would turn into the capital of the table text.
    std::string text = Row(1).modelTexts[0];
    const std::size_t letter = text.find_first_of("ABCDEFGHIJKLMNOPQRSTUVWXYZ", 6);
    ASSERT_NE(letter, std::string::npos);
    text[letter] = static_cast<char>((text[letter] + 32) | 0x80);
    EXPECT_EQ(Match(text), std::vector<Record>{});
}

TEST(ProductCatalogueMatch, ModelPrefixFitsWhateverFollowsButNotAfterTheMakerWord)
{
    const std::string prefix = Row(ModelPrefixRow).modelPrefixes[0];
    EXPECT_EQ(Match(prefix), RowRecords(Row(ModelPrefixRow)));
    EXPECT_EQ(Match(prefix + " anything at all"), RowRecords(Row(ModelPrefixRow)));
    EXPECT_EQ(Match("QUORV " + prefix), std::vector<Record>{});
    EXPECT_EQ(Match(prefix.substr(0, prefix.size() - 1)), std::vector<Record>{});
}

TEST(ProductCatalogueMatch, SerialPrefixesFitUpperCasedSerialNumbers)
{
    const std::string prefix = Row(FirstSerialPrefixRow).serialPrefixes[0];
    std::string lower = prefix;
    for (char& c : lower) {
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
    }
    EXPECT_EQ(Match("", lower + "77A0"), RowRecords(Row(FirstSerialPrefixRow)));
    EXPECT_EQ(Match("", prefix.substr(0, 1)), std::vector<Record>{}) << "one character fits no prefix";
}

TEST(ProductCatalogueMatch, PrefixRowsTakeDrivesOfLaterRows)
{
    const CatalogueRow& last = Row(386);
    const std::string lateModel = last.modelTexts[0];
    ASSERT_EQ(Match(lateModel), RowRecords(last));

    // The firmware prefix, then a serial prefix, decide before the later row's model.
    const std::string firmware = std::string(Row(FirmwarePrefixRow).firmwarePrefix) + "3.1";
    EXPECT_EQ(Match(lateModel, "", firmware), RowRecords(Row(FirmwarePrefixRow)));
    EXPECT_EQ(Match("NOT A MAKER DRIVE", "", firmware), RowRecords(Row(FirmwarePrefixRow)));
    const std::string serial = std::string(Row(FirstSerialPrefixRow).serialPrefixes[0]) + "0042";
    EXPECT_EQ(Match(lateModel, serial), RowRecords(Row(FirstSerialPrefixRow)));

    // An earlier row's model still comes first.
    EXPECT_EQ(Match(Row(1).modelTexts[0], serial, firmware), RowRecords(Row(1)));
}

TEST(ProductCatalogueMatch, AppendsTheRowsRecordsInOrderAndLeavesTheDriveAlone)
{
    // One row of each combination of outputs.
    std::vector<const CatalogueRow*> samples;
    std::vector<std::size_t> seen;
    for (const CatalogueRow& row : GetProductCatalogue()) {
        const std::size_t kind = (row.customer ? 4u : 0u) | (row.configId ? 2u : 0u) | (row.lsi ? 1u : 0u);
        if (!row.modelTexts.empty() && std::find(seen.begin(), seen.end(), kind) == seen.end()) {
            seen.push_back(kind);
            samples.push_back(&row);
        }
    }
    ASSERT_EQ(samples.size(), 6u);

    for (const CatalogueRow* row : samples) {
        PropertyList drive;
        Fill(drive, {{&Properties::ModelNumber, row->modelTexts[0]},
                     {&Properties::SerialNumber, "sn-lower-77"},
                     {&Properties::Firmware, "fw1"}});
        const std::vector<Record> before = Records(drive);
        PropertyList result;
        MatchProductCatalogue(drive, result);

        const std::vector<Record> records = Records(result);
        EXPECT_EQ(records, RowRecords(*row));
        EXPECT_GE(records.size(), 3u);
        EXPECT_LE(records.size(), 6u);
        EXPECT_EQ(Records(drive), before) << "the identification list is only read";
    }
}

} // namespace
