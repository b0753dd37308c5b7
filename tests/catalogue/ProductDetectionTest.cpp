// Product detection as the identification routines use it: detect, merge, free.

#include "CatalogueTestSupport.h"

#include "catalogue/ProductCatalogue.h"
#include "catalogue/ProductDetection.h"
#include "catalogue/ProductNames.h"
#include "catalogue/SerialProductDetection.h"

#include <gtest/gtest.h>

#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

using namespace CatalogueTest;
using Values = std::vector<std::pair<const DeviceManagement::PropertyDescriptor*, std::string>>;

// Returns a reference into the catalogue table: the first row that satisfies the predicate and has
// at least one model text, because the tests feed modelTexts[0] to detection. If no row fits,
// logic_error is thrown, so a catalogue change that removes the needed kind of row fails the test
// instead of picking an arbitrary row.
const CatalogueRow& FindRow(const std::function<bool(const CatalogueRow&)>& wanted)
{
    for (const CatalogueRow& row : GetProductCatalogue()) {
        if (!row.modelTexts.empty() && wanted(row)) return row;
    }
    throw std::logic_error("no such catalogue row");
}

const CatalogueRow& FullRow(const char* family)
{
    // Compares family with ==, which for the C-string constants used here matches the same
    // constant object rather than equal text. It also requires customer, config id and the
    // controller flag to be set.
    return FindRow([&](const CatalogueRow& r) { return r.family == family && r.customer && r.configId && r.lsi; });
}

// Returns the two-letter serial product code of the first entry that uses this family constant.
const char* CodeOf(const char* family)
{
    for (const SerialProductCode& entry : GetSerialProductCodes()) {
        if (entry.family == family) return entry.code;
    }
    throw std::logic_error("no product code");
}

// The one entry without a family, whose records carry the maker and controller flags but no family
// or series name.
const char* CodeWithoutFamily()
{
    for (const SerialProductCode& entry : GetSerialProductCodes()) {
        if (entry.family == nullptr) return entry.code;
    }
    throw std::logic_error("no product code");
}

// Returns the series (marketing) name of the family's serial entry. This can be null: for Drannow
// the expected records end in the generic name instead.
const char* SeriesOf(const char* family)
{
    for (const SerialProductCode& entry : GetSerialProductCodes()) {
        if (entry.family == family) return entry.marketingName;
    }
    throw std::logic_error("no product code");
}

// "S1" plus a two-character code plus 14 fixed characters gives 18 characters with the code at
// indices 2 and 3, which is the shape the serial fallback reads.
std::string Serial(const char* code)
{
    return std::string("S1") + code + "7730019A4K2P0Z";
}

// Snapshots the drive, runs DetectProduct into a fresh result and checks that the drive is
// unchanged. It copies the records before freeing the result. A null result yields an empty
// vector, so the comparison fails instead of dereferencing null.
std::vector<Record> Detect(const Values& values)
{
    PropertyList drive;
    Fill(drive, values);
    const std::vector<Record> before = Records(drive);
    PropertyList* result = nullptr;
    DetectProduct(&result, drive);
    EXPECT_NE(result, nullptr);
    EXPECT_EQ(Records(drive), before) << "detection only reads the drive";
    std::vector<Record> records = result ? Records(*result) : std::vector<Record>{};
    FreeProductProperties(&result);
    return records;
}

// Takes records by value and returns the copy with more appended, leaving the caller's vector as
// it was.
std::vector<Record> With(std::vector<Record> records, const std::vector<Record>& more)
{
    records.insert(records.end(), more.begin(), more.end());
    return records;
}

// The two records the maker-word rule produces for an uncatalogued model, expected in this order:
// maker flag, then the generic marketing name.
const Record MakerFlag = Flag(Properties::Quorv);
const Record GenericName = Text(Properties::MarketingString, GenericMarketingName);

TEST(ProductDetection, CatalogueSerialAndMakerRules)
{
    const CatalogueRow& lunavik = FullRow(ProductFamilyLunavik);
    const CatalogueRow& plainRow =
        FindRow([](const CatalogueRow& r) { return !r.customer && !r.configId && !r.lsi; });
    const CatalogueRow& generic =
        FindRow([](const CatalogueRow& r) { return std::string(r.marketingName) == GenericMarketingName; });
    const std::string lunavikModel = lunavik.modelTexts[0];
    const Record oem = Text(Properties::OEM, lunavik.customer), config = Text(Properties::ConfigID, lunavik.configId);

    // Each case lists the drive's property values and the exact, ordered records detection must
    // return. The maker word matches in any case and inside another word. The serial rule rejects
    // a lowercase code and any length other than 18.
    const struct {
        const char* name;
        Values drive;
        std::vector<Record> expected;
    } cases[] = {
        {"catalogue row", {{&Properties::ModelNumber, lunavikModel}}, RowRecords(lunavik)},
        {"catalogue row without customer, id or flag", {{&Properties::ModelNumber, plainRow.modelTexts[0]}},
         RowRecords(plainRow)},
        {"catalogue row with the generic name", {{&Properties::ModelNumber, generic.modelTexts[0]}},
         RowRecords(generic)},
        {"maker word in lower case", {{&Properties::ModelNumber, "quorv x 100"}}, {MakerFlag, GenericName}},
        {"maker word inside a word", {{&Properties::ModelNumber, "ACME-QuOrVx"}}, {MakerFlag, GenericName}},
        {"no maker word", {{&Properties::ModelNumber, "ACME DISK 100"}}, {}},
        {"empty model number", {{&Properties::ModelNumber, ""}}, {}},
        {"nothing at all", {}, {}},
        // The serial fallback runs for a drive not yet named, also when the catalogue
        // matched now; its records move to the end, the catalogue's customer and id stay.
        {"catalogue row and serial code",
         {{&Properties::ModelNumber, lunavikModel},
          {&Properties::SerialNumber, Serial(CodeOf(ProductFamilyDrannowRefresh))}},
         {oem, config, Flag(Properties::LSI), MakerFlag, Text(Properties::Product, ProductFamilyDrannowRefresh),
          Text(Properties::MarketingString, SeriesOf(ProductFamilyDrannowRefresh))}},
        {"drive already named keeps the catalogue's records",
         {{&Properties::ModelNumber, lunavikModel},
          {&Properties::Product, ProductFamilyLunavik},
          {&Properties::SerialNumber, Serial(CodeOf(ProductFamilyDrannowRefresh))}},
         RowRecords(lunavik)},
        {"serial code without a series name",
         {{&Properties::ModelNumber, "ACME DISK 100"}, {&Properties::SerialNumber, Serial(CodeOf(ProductFamilyDrannow))}},
         {MakerFlag, Text(Properties::Product, ProductFamilyDrannow), GenericName}},
        {"serial code without a family",
         {{&Properties::SerialNumber, Serial(CodeWithoutFamily())}},
         {MakerFlag, Flag(Properties::LSI), GenericName}},
        {"serial code with the maker word in the model",
         {{&Properties::ModelNumber, "QUORV PROTO"}, {&Properties::SerialNumber, Serial(CodeOf(ProductFamilyWendrik))}},
         {MakerFlag, Flag(Properties::LSI), Text(Properties::Product, ProductFamilyWendrik),
          Text(Properties::MarketingString, SeriesOf(ProductFamilyWendrik))}},
        {"serial code in lower case", {{&Properties::SerialNumber, "s1qb7730019a4k2p0z"}}, {}},
        {"serial number of 19 characters",
         {{&Properties::SerialNumber, Serial(CodeOf(ProductFamilyTorrenby)) + " "}}, {}},
    };
    // The case name is streamed so that a failure names its row.
    for (const auto& c : cases) {
        EXPECT_EQ(Detect(c.drive), c.expected) << c.name;
    }
}

// A full Quenmoor row yields the head records followed by the catalogue name with a suffix. Only
// the exact text "True" gives " Opal Ready". "true", "False", an empty text and an absent property
// all give " No Opal".
TEST(ProductDetection, OpalSuffixOfTheQuenmoorFamily)
{
    const CatalogueRow& quenmoor = FullRow(ProductFamilyQuenmoor);
    const std::string model = quenmoor.modelTexts[0];
    const std::string name = quenmoor.marketingName;
    const std::vector<Record> head{MakerFlag, Text(Properties::Product, ProductFamilyQuenmoor),
                                   Text(Properties::OEM, quenmoor.customer),
                                   Text(Properties::ConfigID, quenmoor.configId), Flag(Properties::LSI)};

    const struct {
        const char* tcg; // null: no record
        const char* suffix;
    } cases[] = {
        {"True", " Opal Ready"}, {"False", " No Opal"}, {"", " No Opal"}, {nullptr, " No Opal"}, {"true", " No Opal"},
    };
    for (const auto& c : cases) {
        Values drive{{&Properties::ModelNumber, model}};
        // A null tcg leaves the property out entirely, which is tested apart from an empty value.
        if (c.tcg) drive.push_back({&Properties::TCGSupported, c.tcg});
        EXPECT_EQ(Detect(drive), With(head, {Text(Properties::MarketingString, name + c.suffix)}))
            << "TCG " << (c.tcg ? c.tcg : "absent");
    }

    // A serial code that renames the drive takes the suffix away with the family.
    const std::vector<Record> renamed =
        Detect({{&Properties::ModelNumber, model}, {&Properties::TCGSupported, "True"},
                {&Properties::SerialNumber, Serial(CodeOf(ProductFamilyPallaton))}});
    // ASSERT first, because back() on an empty vector would be undefined.
    ASSERT_FALSE(renamed.empty());
    // A Pallaton serial code replaces the family, and the last record is then that family's plain
    // series name, with no Opal suffix.
    EXPECT_EQ(renamed.back(), Text(Properties::MarketingString, SeriesOf(ProductFamilyPallaton)));
}

// Calls DetectProductProperties on an empty drive with a result that already names a product. Only
// the exact, case-sensitive family text gets a marketing record, " No Opal" alone, because there
// is no name to extend.
TEST(ProductDetection, OpalSuffixComparesTheWholeFamilyName)
{
    // Results that only detection itself could otherwise fill: the suffix goes on
    // whatever marketing name is there, even none, and only for the exact family text.
    const struct {
        const char* product;
        std::vector<Record> expected;
    } cases[] = {
        {ProductFamilyQuenmoor, {Text(Properties::Product, ProductFamilyQuenmoor),
                                 Text(Properties::MarketingString, " No Opal")}},
        {"QUENMOOR", {Text(Properties::Product, "QUENMOOR")}},
        {"Quenmoor 2", {Text(Properties::Product, "Quenmoor 2")}},
    };
    for (const auto& c : cases) {
        PropertyList drive;
        PropertyList result;
        result.Add(std::make_unique<DeviceProperty>(Properties::Product, c.product));
        // The slot points at a list on the stack, so nothing here is allocated or freed by the
        // detection calls.
        PropertyList* slot = &result;
        DetectProductProperties(&slot, drive);
        EXPECT_EQ(Records(result), c.expected) << c.product;
    }
}

// The merge removes the drive's generic marketing name from its place and appends the row's
// records at the end. Every other drive record keeps its position, including the empty error
// string. Freeing resets the result pointer to null, which lets it be reused.
TEST(ProductDetection, MergeReplacesByKeyAndKeepsEverythingElse)
{
    const CatalogueRow& row = FullRow(ProductFamilyTorrenby);
    PropertyList drive;
    Fill(drive, {{&Properties::DevicePath, "/dev/sg3"}, {&Properties::MarketingString, GenericMarketingName},
                 {&Properties::ModelNumber, row.modelTexts[0]}, {&Properties::ErrorString, ""}});

    PropertyList* result = nullptr;
    DetectProduct(&result, drive);
    MergeProductProperties(&result, drive);
    FreeProductProperties(&result);
    EXPECT_EQ(result, nullptr);
    const std::vector<Record> merged =
        With({Text(Properties::DevicePath, "/dev/sg3"), Text(Properties::ModelNumber, row.modelTexts[0]),
              Text(Properties::ErrorString, "")},
             RowRecords(row));
    EXPECT_EQ(Records(drive), merged);

    // Another identification of the same drive: nothing new, nothing lost, same order
    // of the product records at the end.
    DetectProduct(&result, drive);
    // Merging the same detection again replaces each key in place of the copies added last time,
    // so the list comes out identical.
    MergeProductProperties(&result, drive);
    FreeProductProperties(&result);
    EXPECT_EQ(Records(drive), merged);

    // A drive the detection does not name keeps what it had.
    PropertyList other;
    Fill(other, {{&Properties::MarketingString, GenericMarketingName}, {&Properties::ModelNumber, "ACME DISK"}});
    const std::vector<Record> before = Records(other);
    // A model without the maker word gives detection nothing to set, so the merge leaves the
    // generic marketing name where it was.
    DetectProduct(&result, other);
    MergeProductProperties(&result, other);
    FreeProductProperties(&result);
    EXPECT_EQ(Records(other), before);
}

// Across three passes the marketing name must end with a single " Opal Ready". The suffix is
// therefore built from the catalogue name, not from the drive's current marketing text. The
// 17-character serial keeps the serial rule out of it.
TEST(ProductDetection, RepeatedIdentificationsDoNotStackTheOpalSuffix)
{
    const CatalogueRow& quenmoor = FullRow(ProductFamilyQuenmoor);
    PropertyList drive;

    // The system-level routine knows nothing yet; the bus routine then adds what the
    // identify data said, and the drive is identified again later.
    for (int pass = 0; pass < 3; ++pass) {
        if (pass == 1) {
            Fill(drive, {{&Properties::ModelNumber, quenmoor.modelTexts[0]}, {&Properties::TCGSupported, "True"},
                         {&Properties::SerialNumber, "QX000000000000001"}});
        }
        PropertyList* result = nullptr;
        DetectProduct(&result, drive);
        MergeProductProperties(&result, drive);
        FreeProductProperties(&result);
        if (pass == 0) {
            // Only the first pass, run on an empty drive, must add nothing at all.
            EXPECT_EQ(drive.GetCount(), 0u);
        }
    }
    EXPECT_EQ(drive.GetString(Properties::MarketingString), std::string(quenmoor.marketingName) + " Opal Ready");
    EXPECT_EQ(drive.GetString(Properties::Product), ProductFamilyQuenmoor);
}

// Null slots and null results are accepted by merge, free and both detect calls, with no change to
// the drive.
TEST(ProductDetection, NullSlotsAreHarmless)
{
    PropertyList drive;
    Fill(drive, {{&Properties::ModelNumber, "QUORV"}});
    const std::vector<Record> before = Records(drive);

    PropertyList* result = nullptr;
    MergeProductProperties(&result, drive);
    MergeProductProperties(nullptr, drive);
    FreeProductProperties(&result);
    FreeProductProperties(nullptr);
    DetectProduct(nullptr, drive);
    DetectProductProperties(nullptr, drive);
    // Given a null result, DetectProductProperties allocates nothing, unlike DetectProduct, which
    // allocates a result for the same drive.
    DetectProductProperties(&result, drive);
    EXPECT_EQ(result, nullptr);
    EXPECT_EQ(Records(drive), before);

    DetectProduct(&result, drive);
    ASSERT_NE(result, nullptr);
    FreeProductProperties(&result);
    EXPECT_EQ(result, nullptr);
    // A second free of an already-null result is a no-op.
    FreeProductProperties(&result);
    EXPECT_EQ(result, nullptr);
}

} // namespace
