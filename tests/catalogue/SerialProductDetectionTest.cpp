// Product detection from the product code of 18-character serial numbers.

#include "CatalogueTestSupport.h"

#include "catalogue/ProductCatalogue.h"
#include "catalogue/ProductNames.h"
#include "catalogue/SerialProductDetection.h"

#include <gtest/gtest.h>

#include <cctype>
#include <cstring>
#include <stdexcept>
#include <set>
#include <string>
#include <vector>

namespace {

using namespace CatalogueTest;

// Returns the entry itself and names the family in the exception when no entry uses that constant.
const SerialProductCode& CodeOf(const char* family)
{
    for (const SerialProductCode& entry : GetSerialProductCodes()) {
        if (entry.family == family) return entry;
    }
    throw std::logic_error(std::string("no product code for ") + family);
}

// There is exactly one such entry, as FitTheCatalogue checks.
const SerialProductCode& CodeWithoutFamily()
{
    for (const SerialProductCode& entry : GetSerialProductCodes()) {
        if (entry.family == nullptr) return entry;
    }
    throw std::logic_error("no product code without a family");
}

// An 18-character serial number: code at characters 3 and 4, the variant at 16.
std::string Serial(const char* code, char variant = '0', const std::string& head = "77",
                   const std::string& tail = "12")
{
    // Two head characters, a two-character code, 9 + 2 fixed characters, the variant and two tail
    // characters: 18 in total when head and tail keep two characters each.
    return head + code + "24190A3K8" + "22" + variant + tail;
}

// Detects into a list the caller supplies, so a test can pre-fill it with records and then see
// which of them are replaced or moved.
std::vector<Record> Detect(const std::string& serial, PropertyList& result)
{
    PropertyList drive;
    Fill(drive, {{&Properties::SerialNumber, serial}});
    PropertyList* slot = &result;
    DetectProductFromSerial(&slot, drive);
    return Records(result);
}

// The plain form detects into a fresh, empty list.
std::vector<Record> Detect(const std::string& serial)
{
    PropertyList result;
    return Detect(serial, result);
}

// What an entry appends, in its order: maker flag, controller flag, family, series.
std::vector<Record> Expected(const SerialProductCode& entry, bool variant = false)
{
    // The variant side uses variantFamily and variantMarketingName. A null family or series adds
    // no record, while the maker flag always comes first.
    const char* family = variant ? entry.variantFamily : entry.family;
    const char* marketing = variant ? entry.variantMarketingName : entry.marketingName;
    std::vector<Record> records{Flag(Properties::Quorv)};
    if (entry.lsi) records.push_back(Flag(Properties::LSI));
    if (family) records.push_back(Text(Properties::Product, family));
    if (marketing) records.push_back(Text(Properties::MarketingString, marketing));
    return records;
}

// Checks that there are 15 entries with distinct two-letter uppercase codes. Exactly one entry has
// four distinct uppercase variant letters, and exactly one has no family, with its controller flag
// set.
TEST(SerialProductCodes, FitTheCatalogue)
{
    const auto codes = GetSerialProductCodes();
    ASSERT_EQ(codes.size(), 15u);
    std::set<std::string> distinct;
    int withVariants = 0, withoutFamily = 0;
    for (const SerialProductCode& entry : codes) {
        EXPECT_EQ(std::strlen(entry.code), 2u);
        EXPECT_TRUE(std::isupper(static_cast<unsigned char>(entry.code[0])) &&
                    std::isupper(static_cast<unsigned char>(entry.code[1])))
            << entry.code;
        distinct.insert(entry.code);
        if (entry.variantLetters != nullptr) {
            ++withVariants;
            EXPECT_EQ(std::strlen(entry.variantLetters), 4u);
            // The four letters are distinct only if the set of the first four characters keeps all
            // four.
            EXPECT_EQ(std::set<char>(entry.variantLetters, entry.variantLetters + 4).size(), 4u);
            for (const char* c = entry.variantLetters; *c; ++c) {
                EXPECT_TRUE(*c >= 'A' && *c <= 'Z');
            }
        }
        // The comparison adds 1 only for an entry without a family.
        withoutFamily += entry.family == nullptr;

        // Families agree with the catalogue on the controller flag, and a series name
        // is one that the catalogue gives the same family.
        for (bool variant : {false, true}) {
            const char* family = variant ? entry.variantFamily : entry.family;
            const char* marketing = variant ? entry.variantMarketingName : entry.marketingName;
            // A side with no family has no catalogue row to compare against.
            if (family == nullptr) continue;
            // seriesFound starts true when there is no series name, so only a named series must
            // occur in some row of the same family.
            bool anyRow = false, flagsAgree = true, seriesFound = marketing == nullptr;
            for (const CatalogueRow& row : GetProductCatalogue()) {
                // A pointer comparison: the catalogue and the code table must share the same
                // family constant.
                if (row.family != family) continue;
                anyRow = true;
                flagsAgree &= row.lsi == entry.lsi;
                seriesFound |= marketing != nullptr && std::strcmp(row.marketingName, marketing) == 0;
            }
            EXPECT_TRUE(anyRow) << family;
            EXPECT_TRUE(flagsAgree) << family;
            EXPECT_TRUE(seriesFound) << family << ": " << marketing;
            if (marketing != nullptr) {
                EXPECT_STRNE(marketing, GenericMarketingName);
            }
        }
    }
    EXPECT_EQ(distinct.size(), 15u);
    EXPECT_EQ(withVariants, 1);
    EXPECT_EQ(withoutFamily, 1);
    EXPECT_TRUE(CodeWithoutFamily().lsi);
}

// Uses the default variant, head and tail, so each entry yields its base-family records.
TEST(SerialProductDetection, EveryCodeAppendsItsRecordsInOrder)
{
    for (const SerialProductCode& entry : GetSerialProductCodes()) {
        EXPECT_EQ(Detect(Serial(entry.code)), Expected(entry)) << entry.code;
    }
}

// The serial is examined as stored, without trimming. Lengths 17 and 19 name nothing, even with a
// trailing space. An 18-character serial whose code characters are intact is named, even when
// other characters are spaces. A lowercase code, the unknown code "ZZ" and an empty serial are
// not.
TEST(SerialProductDetection, OnlyEighteenCharactersAsStoredAreExamined)
{
    const char* code = CodeOf(ProductFamilyTorrenby).code;
    const std::string serial = Serial(code);
    ASSERT_EQ(serial.size(), 18u);
    // Guards the baseline, so that the false cases below fail only for their own change.
    ASSERT_FALSE(Detect(serial).empty());

    std::string lowerCode = code;
    for (char& c : lowerCode) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    const std::string lower = Serial(lowerCode.c_str());
    const struct {
        std::string serial;
        bool named;
    } cases[] = {
        {serial.substr(0, 17), false},
        {serial + "9", false},
        {serial + " ", false},
        {serial.substr(0, 17) + " ", true},
        {"  " + serial.substr(2), true},
        {lower, false},
        {"", false},
        {Serial("ZZ"), false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(!Detect(c.serial).empty(), c.named) << "\"" << c.serial << "\"";
    }
}

TEST(SerialProductDetection, OnlyCodeAndVariantCharactersMatter)
{
    const SerialProductCode& entry = CodeOf(ProductFamilyWendrik);
    // Different head and tail characters with the same code and variant give identical records.
    EXPECT_EQ(Detect(Serial(entry.code, 'Q', "AB", "CD")), Detect(Serial(entry.code, 'Q', "9z", "--")));
}

// Each uppercase variant letter selects the single-level-cell family. Its lowercase form and '0'
// keep the base family.
TEST(SerialProductDetection, VariantLetterChoosesTheSingleLevelCellFamily)
{
    const SerialProductCode& entry = CodeOf(ProductFamilyZandrel);
    ASSERT_NE(entry.variantLetters, nullptr);
    EXPECT_EQ(entry.variantFamily, ProductFamilyZandrelSLC);
    for (const char* v = entry.variantLetters; *v; ++v) {
        EXPECT_EQ(Detect(Serial(entry.code, *v)), Expected(entry, true)) << *v;
        // Adding 32 turns an ASCII uppercase letter into its lowercase form, so this checks that
        // the variant match is case-sensitive.
        EXPECT_EQ(Detect(Serial(entry.code, static_cast<char>(*v + 32))), Expected(entry)) << *v;
    }
    EXPECT_EQ(Detect(Serial(entry.code, '0')), Expected(entry));
    EXPECT_EQ(Expected(entry).size(), 2u) << "the base family has no series name";
}

TEST(SerialProductDetection, ReplacesOnlyTheKeysItSets)
{
    // Pre-fills, in this order: maker flag, product, marketing name, OEM, config id, controller
    // flag.
    const auto resultWithCatalogueRecords = [](PropertyList& result) {
        result.Add(std::make_unique<DeviceProperty>(Properties::Quorv, true));
        result.Add(std::make_unique<DeviceProperty>(Properties::Product, ProductFamilyLunavik));
        result.Add(std::make_unique<DeviceProperty>(Properties::MarketingString, "Quorv SSD L800 Series"));
        result.Add(std::make_unique<DeviceProperty>(Properties::OEM, CustomerNorbek));
        result.Add(std::make_unique<DeviceProperty>(Properties::ConfigID, "40123"));
        result.Add(std::make_unique<DeviceProperty>(Properties::LSI, true));
    };
    const Record oem = Text(Properties::OEM, CustomerNorbek), config = Text(Properties::ConfigID, "40123");

    {
        const SerialProductCode& entry = CodeOf(ProductFamilyDrannowRefresh);
        PropertyList result;
        resultWithCatalogueRecords(result);
        // The Drannow Refresh entry sets the maker flag, family and series, so those three move to
        // the end. Its controller flag is off, so the existing flag stays true, in place after OEM
        // and config id.
        EXPECT_EQ(Detect(Serial(entry.code), result),
                  (std::vector<Record>{oem, config, Flag(Properties::LSI), Flag(Properties::Quorv),
                                       Text(Properties::Product, ProductFamilyDrannowRefresh),
                                       Text(Properties::MarketingString, entry.marketingName)}));
    }
    {
        const SerialProductCode& entry = CodeOf(ProductFamilyTorrenby);
        PropertyList result;
        resultWithCatalogueRecords(result);
        // Torrenby sets the controller flag as well, so all four of its records are appended in
        // entry order, after OEM and config id.
        EXPECT_EQ(Detect(Serial(entry.code), result),
                  (std::vector<Record>{oem, config, Flag(Properties::Quorv), Flag(Properties::LSI),
                                       Text(Properties::Product, ProductFamilyTorrenby),
                                       Text(Properties::MarketingString, entry.marketingName)}));
    }
    {
        PropertyList result;
        resultWithCatalogueRecords(result);
        // The entry without a family sets only the two flags, so the existing product and
        // marketing name stay in front and the flags move to the end.
        EXPECT_EQ(Detect(Serial(CodeWithoutFamily().code), result),
                  (std::vector<Record>{Text(Properties::Product, ProductFamilyLunavik),
                                       Text(Properties::MarketingString, "Quorv SSD L800 Series"), oem, config,
                                       Flag(Properties::Quorv), Flag(Properties::LSI)}));
    }
}

// A null slot, or a slot that holds a null list, makes detection do nothing: it allocates no list.
TEST(SerialProductDetection, NullSlotOrListIsLeftAlone)
{
    PropertyList drive;
    Fill(drive, {{&Properties::SerialNumber, Serial(CodeOf(ProductFamilyPallaton).code)}});
    DetectProductFromSerial(nullptr, drive);
    PropertyList* empty = nullptr;
    DetectProductFromSerial(&empty, drive);
    EXPECT_EQ(empty, nullptr);
}

} // namespace
