// The SMART attribute rows decoded from sector images that the simulated drive lays
// out as ATA defines them: names, raw texts, pass/fail, breakdowns, family rules.

#include "readers/SmartAttributes.h"

#include "catalogue/ProductNames.h"
#include "readers/CatalogueDrives.h"
#include "support/SimulatedSataDrive.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

using Attribute = TestSupport::SimulatedSataDrive::SmartAttribute;
using TestSupport::Bytes;
using Texts = std::vector<std::string>;

namespace {

struct Sectors {
    Bytes data;
    Bytes thresholds;
};

Sectors Images(const std::vector<Attribute>& attributes)
{
    TestSupport::SimulatedSataDrive drive;
    drive.smartAttributes = attributes;
    return {drive.SmartData(), drive.SmartThresholds()};
}

// Each row as its cells joined by "|", which no cell here holds.
Texts RowTexts(const SmartRows& rows)
{
    Texts texts;
    for (const TextList& row : rows.rows) {
        std::string text;
        for (const std::string& cell : row) {
            if (&cell != &row.front()) text += "|";
            text += cell;
        }
        texts.push_back(text);
    }
    return texts;
}

SmartRows Decode(const std::vector<Attribute>& attributes, const SmartDriveFacts& facts = {})
{
    const Sectors sectors = Images(attributes);
    return DecodeSmartAttributes(sectors.data, sectors.thresholds, facts);
}

SmartDriveFacts FactsOf(const ReaderTest::CatalogueDrive& drive)
{
    return {drive.product, drive.oem, "SN1"};
}

const char kPass[] = "<c:LIGHTGREEN>Pass</c>";
const char kFail[] = "<c:LIGHTRED>Fail</c>";

}  // namespace

TEST(SmartAttributeRows, GoldenRowsOfADrive)
{
    const std::vector<Attribute> attributes = {
        // id, flags, normalized, worst, raw, threshold
        {0x05, 0x0033, 100, 100, 0, 10},
        {0x09, 0x0032, 100, 100, 1234, 0},
        {0x00, 0x0033, 1, 1, 77, 99},  // an empty entry in the middle
        {0xC2, 0x0022, 100, 100, 45, 0},
        {0xC6, 0x0032, 100, 100, 0, 0},
        {0xAF, 0x0033, 100, 100, 0x0003'0010'01F4, 10},
        {0xEA, 0x0032, 100, 100, 0x0509'0001'0207, 0},
        {0xBE, 0x0022, 70, 60, 0x0014'0046'0021, 0},
        {0xB8, 0x0032, 99, 99, 2, 99},
        {0xE9, 0x0032, 29, 29, 0, 0},
        {0x7E, 0x0000, 1, 2, 0xABCDEF, 3},
        {0xF1, 0x0032, 100, 100, 0xFFFF'FFFF'FFFF, 0},
    };
    const SmartRows rows = Decode(attributes, {"", "", "SN1"});

    EXPECT_EQ(RowTexts(rows),
              (Texts{
                  "05|Re-allocated Sector Count|0|100|10|100|51|" + std::string(kPass),
                  "09|Power-On Hours Count|1234|100|0|100|50|" + std::string(kPass),
                  "C2|Temperature - Device Internal|45 degree C (direct from PCB without "
                  "offset)|100|0|100|34|" + std::string(kPass),
                  "C6|Vendor Specific|0x0|100|0|100|50|" + std::string(kPass),
                  "AF|Power Loss Protection Failure|0x3001001F4|100|10|100|51|" +
                      std::string(kPass),
                  "|Last test result (microseconds)|500||||",
                  "|Minutes since last test|16||||",
                  "|Total number of tests|3||||",
                  "EA|Thermal Throttle Status|0x50900010207|100|0|100|50|" + std::string(kPass),
                  "|Throttle status (%)|7||||",
                  "|Throttling event count|258||||",
                  "|Reserved|9||||",
                  "BE|Temperature|0x1400460021|70|0|60|34|" + std::string(kPass),
                  "B8|End-to-End Error Detection Count|2|99|99|99|50|" + std::string(kFail),
                  "E9|Media Wearout Indicator|0|29|0|29|50|" + std::string(kPass),
                  "7E|Unknown|11259375|1|3|2|0|" + std::string(kPass),
                  "F1|Total LBAs Written|281474976710655|100|0|100|50|" + std::string(kPass),
              }));
    EXPECT_EQ(rows.health, 50);  // B8 failed
    ASSERT_TRUE(rows.wear.has_value());
    EXPECT_EQ(*rows.wear, 28);  // 29 / 100.0 * 100.0 truncates to 28

    ASSERT_EQ(rows.records.size(), 11u);
    const SmartAttributeRecord& af = *rows.records[4];
    EXPECT_EQ(af.GetId(), "AF");
    EXPECT_EQ(af.GetDescription(), "Power Loss Protection Failure");
    EXPECT_EQ(af.GetRaw(), 0x0003'0010'01F4u);
    EXPECT_EQ(af.GetThreshold(), 10);
    EXPECT_EQ(af.GetStatus(), 0x33);
    EXPECT_EQ(af.GetAction(), "Pass");
    EXPECT_EQ(af.GetKey(), "SN1.AF");
    EXPECT_EQ(rows.records[7]->GetAction(), "Fail");
    EXPECT_EQ(rows.records[7]->GetKey(), "SN1.B8");
}

TEST(SmartAttributeRows, JudgedAttributesPassOnlyAboveTheirThreshold)
{
    struct Case {
        uint8_t id;
        uint16_t flags;
        uint8_t normalized;
        uint8_t threshold;
        bool passes;
    };
    const Case cases[] = {
        {0x05, 0x0033, 100, 100, false},  // equal fails
        {0x05, 0x0033, 101, 100, true},
        {0x05, 0x0033, 99, 100, false},
        {0x05, 0x0032, 100, 100, true},   // pre-failure bit clear: not judged
        {0x05, 0x0032, 0, 200, true},
        {0xB8, 0x0000, 100, 100, false},  // B8 is judged whatever its flags
        {0xB8, 0x0000, 101, 100, true},
        {0x05, 0x0001, 200, 100, true},   // unsigned: 200 is not negative
        {0x05, 0x0001, 100, 200, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << std::hex << int(c.id) << " flags " << c.flags << " "
                                        << std::dec << int(c.normalized) << "/"
                                        << int(c.threshold));
        const SmartRows rows = Decode({{c.id, c.flags, c.normalized, 100, 0, c.threshold}});
        ASSERT_EQ(rows.rows.size(), 1u);
        EXPECT_EQ(rows.rows.front().back(), c.passes ? kPass : kFail);
        EXPECT_EQ(rows.records.front()->GetAction(), c.passes ? "Pass" : "Fail");
        EXPECT_EQ(rows.health, c.passes ? 100 : 50);
        EXPECT_FALSE(rows.wear.has_value());
    }
}

TEST(SmartAttributeRows, WornOutDriveOutranksFailures)
{
    SmartRows rows = Decode({{0x05, 0x0033, 10, 10, 0, 10}, {0xE9, 0x0032, 1, 1, 0, 0}});
    EXPECT_EQ(rows.health, 5);
    EXPECT_EQ(rows.wear, 1);

    for (const auto& [normalized, wear] :
         std::vector<std::pair<uint8_t, int32_t>>{{100, 100}, {57, 56}, {58, 57}, {30, 30}, {0, 0}}) {
        rows = Decode({{0xE9, 0x0032, normalized, 100, 0, 0}});
        EXPECT_EQ(rows.wear, wear) << int(normalized);
        EXPECT_EQ(rows.health, 100);
    }
}

TEST(SmartAttributeRows, ThresholdsPairByPositionNotById)
{
    Sectors sectors = Images({{0x05, 0x0033, 50, 50, 0, 60}, {0x09, 0x0033, 50, 50, 0, 10}});
    // The threshold sector names other ids; its values still belong to entries 0 and 1.
    sectors.thresholds[2] = 0x09;
    sectors.thresholds[14] = 0x05;
    const SmartRows rows = DecodeSmartAttributes(sectors.data, sectors.thresholds, {});
    ASSERT_EQ(rows.rows.size(), 2u);
    EXPECT_EQ(RowTexts(rows)[0], "05|Re-allocated Sector Count|0|50|60|50|51|" + std::string(kFail));
    EXPECT_EQ(RowTexts(rows)[1], "09|Power-On Hours Count|0|50|10|50|51|" + std::string(kPass));
}

TEST(SmartAttributeRows, AllThirtyEntriesAreVisited)
{
    std::vector<Attribute> attributes(30);
    attributes[29] = {0x0C, 0x0032, 100, 100, 7, 0};
    const SmartRows rows = Decode(attributes);
    EXPECT_EQ(RowTexts(rows), Texts{"0C|Power Cycle Count|7|100|0|100|50|" + std::string(kPass)});

    EXPECT_TRUE(Decode(std::vector<Attribute>(30)).rows.empty());
}

TEST(SmartAttributeRows, ShortSectorsAreReadOnlyAsFarAsTheyGo)
{
    std::vector<Attribute> attributes;
    for (uint8_t id = 1; id <= 30; ++id) attributes.push_back({id, 0x0032, 100, 100, id, 0});
    const Sectors sectors = Images(attributes);

    // Entry n lies in bytes 2 + 12n to 13 + 12n: 110 bytes hold entries 0 to 8 whole.
    const Bytes shortData(sectors.data.begin(), sectors.data.begin() + 110);
    EXPECT_EQ(DecodeSmartAttributes(shortData, sectors.thresholds, {}).rows.size(), 9u);
    const Bytes shortThresholds(sectors.thresholds.begin(), sectors.thresholds.begin() + 13);
    EXPECT_EQ(DecodeSmartAttributes(sectors.data, shortThresholds, {}).rows.size(), 0u);
    EXPECT_EQ(DecodeSmartAttributes({}, {}, {}).rows.size(), 0u);
    EXPECT_EQ(DecodeSmartAttributes(sectors.data, sectors.thresholds, {}).rows.size(), 30u);
}

// ------------------------------------------------------------------ product-family rules

namespace {

Texts TemperatureRows(const SmartDriveFacts& facts, uint64_t raw, const std::string& rawText)
{
    Texts rows = RowTexts(Decode({{0xBE, 0x0022, 100, 100, raw, 0}}, facts));
    EXPECT_FALSE(rows.empty());
    if (!rows.empty()) {
        EXPECT_EQ(rows.front(), "BE|Temperature|" + rawText + "|100|0|100|34|" + std::string(kPass));
        rows.erase(rows.begin());
    }
    return rows;
}

}  // namespace

TEST(SmartFamilyRules, TemperatureBreakdownFollowsTheFamily)
{
    // Every byte of each raw value differs from the others and none is zero, so a field
    // read from the wrong bits or at the wrong width shows another number.
    // Raw bytes 21 01 46 02 14 03: 16-bit fields 0121h, 0246h and 0314h.
    const uint64_t wide = 0x0314'0246'0121;
    const Texts currentHighestLowest = {"|Current degree C|289||||", "|Highest degree C|582||||",
                                        "|Lowest degree C|788||||"};
    const Texts customerLayout = {"|Current degree C|289||||", "|Highest degree C|788||||",
                                  "|Lowest degree C|582||||"};
    // Raw bytes 21 11 46 48 14 01: current byte 0, lowest byte 2, highest byte 3, and the
    // counter in bytes 4-5.
    const uint64_t counted = 0x0114'4846'1121;
    const Texts withCounter = {"|Current degree C|33||||", "|Highest degree C|72||||",
                               "|Lowest degree C|70||||", "|Over Temperature Counter|276||||"};
    struct Case {
        const char* family;
        const char* customer;
        uint64_t raw;
        Texts breakdown;
    };
    const Case cases[] = {
        {ProductFamilyS, nullptr, wide, currentHighestLowest},
        {ProductFamilyS, CustomerWyndor, wide, currentHighestLowest},
        {ProductFamilyH, nullptr, wide, currentHighestLowest},
        {ProductFamilyJ, CustomerWyndor, wide, currentHighestLowest},
        {ProductFamilyA, nullptr, counted, withCounter},
        {ProductFamilyA, CustomerX, wide, customerLayout},
        {ProductFamilyA, CustomerPelko, counted, withCounter},
        {ProductFamilyB, nullptr, counted, withCounter},
        {ProductFamilyB, CustomerX, wide, customerLayout},
        {ProductFamilyKinterraHD, CustomerX, wide, customerLayout},  // admitted with B
        {ProductFamilyKinterraM2, nullptr, counted, withCounter},
        {ProductFamilyC, CustomerX, wide, customerLayout},
        {ProductFamilyC, nullptr, counted, withCounter},
        {ProductFamilyBromwyn, nullptr, wide, {}},
        {ProductFamilyE, nullptr, counted, {}},
    };
    for (const Case& c : cases) {
        const ReaderTest::CatalogueDrive drive = ReaderTest::CatalogueModel(c.family, c.customer);
        SCOPED_TRACE(std::string(c.family) + " / " + (c.customer ? c.customer : "-") + " model " +
                     drive.model);
        ASSERT_FALSE(drive.model.empty()) << "no such catalogue row";
        EXPECT_EQ(TemperatureRows(FactsOf(drive), c.raw, c.raw == wide ? "0x31402460121" : "0x11448461121"),
                  c.breakdown);
    }
    // A drive that is not the maker's has no family.
    EXPECT_EQ(TemperatureRows({"", "", "X"}, counted, "0x11448461121"), Texts{});
}

TEST(SmartFamilyRules, TimedWorkloadAttributesAreLeftOutOnlyForTheirFamilies)
{
    const std::vector<Attribute> attributes = {
        {0xE1, 0x0032, 100, 100, 1, 0}, {0xE2, 0x0032, 100, 100, 2, 0},
        {0xE3, 0x0032, 100, 100, 3, 0}, {0xE4, 0x0032, 100, 100, 4, 0},
        {0xE5, 0x0032, 100, 100, 5, 0},
    };
    struct Case {
        const char* family;
        Texts ids;
    };
    const Case cases[] = {
        {ProductFamilyE, {"E1", "E5"}},
        {ProductFamilyF, {"E1", "E5"}},
        // Its name begins with E's, but it is another family.
        {ProductFamilyZandrel2, {"E1", "E2", "E3", "E4", "E5"}},
        {ProductFamilyA, {"E1", "E2", "E3", "E4", "E5"}},
    };
    for (const Case& c : cases) {
        const ReaderTest::CatalogueDrive drive = ReaderTest::CatalogueModel(c.family, nullptr);
        SCOPED_TRACE(std::string(c.family) + " model " + drive.model);
        ASSERT_FALSE(drive.model.empty());
        const SmartRows rows = Decode(attributes, FactsOf(drive));
        Texts ids;
        for (const auto& record : rows.records) ids.push_back(record->GetId());
        EXPECT_EQ(ids, c.ids);
        EXPECT_EQ(rows.rows.size(), c.ids.size());
    }
}

TEST(SmartFamilyRules, PowerOnHoursKeepThirtyTwoBitsWhenTheProductNamesLsi)
{
    // Raw bytes 01 00 00 00 02 00.
    const Attribute hours{0x09, 0x0032, 100, 100, 0x0002'0000'0001, 0};
    const Attribute other{0x0C, 0x0032, 100, 100, 0x0002'0000'0001, 0};
    struct Case {
        std::string product;
        std::string hoursRaw;
    };
    const Case cases[] = {{"", "8589934593"}, {ProductFamilyA, "8589934593"},
                          {"LSI", "1"},       {"Some lsi product", "1"},
                          {"xLsIx", "1"}};
    for (const Case& c : cases) {
        const SmartRows rows = Decode({hours, other}, {c.product, "", "S"});
        ASSERT_EQ(rows.rows.size(), 2u);
        EXPECT_EQ(*std::next(rows.rows[0].begin(), 2), c.hoursRaw) << c.product;
        EXPECT_EQ(rows.records[0]->GetRaw(), std::stoull(c.hoursRaw));
        EXPECT_EQ(*std::next(rows.rows[1].begin(), 2), "8589934593") << "only 09 is cut";
    }
}

// ------------------------------------------------------------------ names

TEST(SmartAttributeNames, NamesAreLookedUpByExactIdText)
{
    EXPECT_EQ(GetSmartAttributeName("09"), "Power-On Hours Count");
    EXPECT_EQ(GetSmartAttributeName("E8"), "Available Reserved Space");
    EXPECT_EQ(GetSmartAttributeName("AA"), "Available Reserved Space");
    EXPECT_EQ(GetSmartAttributeName("F9"), "Total NAND Writes");
    EXPECT_EQ(GetSmartAttributeName("CD"), "Thermal Asperity Rate (TAR)");
    EXPECT_EQ(GetSmartAttributeName("F5"), "Vendor Specific");
    for (const char* text : {"e9", "9", "009", "", "E9 ", "ZZ", "FF", "00"}) {
        EXPECT_EQ(GetSmartAttributeName(text), "Unknown") << "'" << text << "'";
    }

    int named = 0;
    int vendor = 0;
    for (int id = 0; id < 256; ++id) {
        char text[3];
        std::snprintf(text, sizeof text, "%02X", id);
        const std::string name = GetSmartAttributeName(text);
        if (name == "Vendor Specific") {
            ++vendor;
        } else if (name != "Unknown") {
            ++named;
        }
    }
    EXPECT_EQ(named + vendor, 72);
    EXPECT_EQ(vendor, 18);
}
