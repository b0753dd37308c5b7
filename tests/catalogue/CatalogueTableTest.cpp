// The compiled catalogue table against every figure it has to meet, and every row's
// own tests run through the real match.

#include "CatalogueTestSupport.h"

#include "catalogue/ProductCatalogue.h"
#include "catalogue/ProductNames.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <map>
#include <regex>
#include <set>
#include <string>
#include <tuple>
#include <vector>

namespace {

using namespace CatalogueTest;

std::string Upper(std::string text)
{
    std::transform(text.begin(), text.end(), text.begin(),
                   [](char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 32) : c; });
    return text;
}

std::string Lower(std::string text)
{
    std::transform(text.begin(), text.end(), text.begin(),
                   [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; });
    return text;
}

bool Begins(const std::string& text, const std::string& prefix)
{
    return text.compare(0, prefix.size(), prefix) == 0 && text.size() >= prefix.size();
}

// The nine forms a model text may take; the code groups capture the model code.
enum Form { MakerCode, CodeFormFactor, CodeSed, MakerFamily, MakerFamilyBootloader, PartNumber,
            CustomerCode, Hyphenated, Braced, FormCount };

int Classify(const std::string& text, const CatalogueRow& row, std::string& code)
{
    static const std::regex makerCode("QUORV ([A-Z0-9]{8,15})");
    static const std::regex formFactor("QUORV ([A-Z0-9]{8,15}) [A-Z0-9.]+( [A-Z0-9.]+)? [0-9]+GB");
    static const std::regex sed("QUORV ([A-Z0-9]{8,15}) SED");
    static const std::regex part("[A-Z]{2}[0-9]{4}[A-Z]{5}([0-9][A-Z])?");
    static const std::regex customerCode("[A-Z0-9]{16}");
    static const std::regex hyphenated("[A-Z0-9-]{18,19}");
    static const std::regex braced("[A-Z]+ \\{[A-Z0-9]+\\}");
    const std::string family = "QUORV " + Upper(row.family);
    std::smatch m;
    code.clear();
    if (text == family) return MakerFamily;
    if (text == family + " BOOTLOADER") return MakerFamilyBootloader;
    if (std::regex_match(text, m, makerCode)) { code = m[1]; return MakerCode; }
    if (std::regex_match(text, m, formFactor)) { code = m[1]; return CodeFormFactor; }
    if (std::regex_match(text, m, sed)) { code = m[1]; return CodeSed; }
    if (std::regex_match(text, part)) return PartNumber;
    if (std::regex_match(text, customerCode) && text.find("QUORV") == std::string::npos) return CustomerCode;
    if (std::regex_match(text, hyphenated) && std::count(text.begin(), text.end(), '-') == 1) return Hyphenated;
    if (std::regex_match(text, braced)) return Braced;
    return -1;
}

// The outputs that tell rows apart: family, marketing name, customer, id, flag.
std::tuple<std::string, std::string, std::string, std::string, bool> Outputs(const CatalogueRow& row)
{
    return {row.family, row.marketingName, row.customer ? row.customer : "", row.configId ? row.configId : "",
            row.lsi};
}

// Every figure is checked and reported; one wrong figure does not hide the others.
TEST(CatalogueTable, MeetsEveryFigure)
{
    const auto table = GetProductCatalogue();
    ASSERT_EQ(table.size(), 386u);
    auto at = [&](int position) -> const CatalogueRow& { return table[position - 1]; };

    // Tests per row and their kinds.
    std::map<std::tuple<bool, bool, bool, bool>, int> kinds;
    std::vector<int> modelPrefixRows, serialPrefixRows, firmwareRows;
    int rowsWithTexts = 0, singleTextRows = 0;
    std::size_t mostTexts = 0;
    std::map<std::string, std::vector<int>> textRows;
    std::vector<std::string> allPrefixes;
    for (int p = 1; p <= 386; ++p) {
        const CatalogueRow& row = at(p);
        const bool texts = !row.modelTexts.empty(), models = !row.modelPrefixes.empty(),
                   serials = !row.serialPrefixes.empty(), firmware = row.firmwarePrefix != nullptr;
        ++kinds[{texts, models, serials, firmware}];
        EXPECT_TRUE(texts || models || serials || firmware) << "row " << p << " has no test";
        if (models) modelPrefixRows.push_back(p);
        if (serials) serialPrefixRows.push_back(p);
        if (firmware) firmwareRows.push_back(p);
        if (texts) {
            ++rowsWithTexts;
            singleTextRows += row.modelTexts.size() == 1;
            mostTexts = std::max(mostTexts, row.modelTexts.size());
        }
        std::set<std::string> inRow;
        for (const char* t : row.modelTexts) {
            EXPECT_TRUE(inRow.insert(t).second) << "row " << p << " lists " << t << " twice";
            textRows[t].push_back(p);
        }
        for (const char* t : row.modelPrefixes) allPrefixes.push_back(t);
        for (const char* t : row.serialPrefixes) allPrefixes.push_back(t);
        if (firmware) allPrefixes.push_back(row.firmwarePrefix);
    }
    EXPECT_EQ((kinds[{true, false, false, false}]), 379) << "rows with model texts only";
    EXPECT_EQ((kinds[{false, true, false, false}]), 2) << "rows with model prefixes only";
    EXPECT_EQ((kinds[{false, false, true, false}]), 4) << "rows with serial prefixes only";
    EXPECT_EQ((kinds[{true, false, false, true}]), 1) << "rows with model texts and the firmware prefix";
    EXPECT_EQ(modelPrefixRows, (std::vector<int>{164, 263}));
    EXPECT_EQ(serialPrefixRows, (std::vector<int>{271, 281, 283, 287}));
    EXPECT_EQ(firmwareRows, (std::vector<int>{152}));
    EXPECT_EQ(at(164).modelPrefixes.size(), 6u);
    EXPECT_EQ(at(263).modelPrefixes.size(), 12u);
    EXPECT_EQ(at(271).serialPrefixes.size(), 13u);
    EXPECT_EQ(at(281).serialPrefixes.size(), 5u);
    EXPECT_EQ(at(283).serialPrefixes.size(), 3u);
    EXPECT_EQ(at(287).serialPrefixes.size(), 8u);
    EXPECT_EQ(at(152).modelTexts.size(), 2u);
    EXPECT_EQ(rowsWithTexts, 380);
    EXPECT_EQ(singleTextRows, 289);
    EXPECT_EQ(mostTexts, 32u);
    // The rows a prefix row can take a drive from: every row that follows it.
    std::vector<std::size_t> rowsAfter;
    for (int p : firmwareRows) rowsAfter.push_back(table.size() - p);
    for (int p : serialPrefixRows) rowsAfter.push_back(table.size() - p);
    EXPECT_EQ(rowsAfter, (std::vector<std::size_t>{234, 115, 105, 103, 99}));

    // Model texts: 810 different ones; one of them in rows 49 and 54, which differ only
    // in the configuration id, row 54 having no other test.
    EXPECT_EQ(textRows.size(), 810u);
    std::vector<std::pair<std::string, std::vector<int>>> repeated;
    for (const auto& [text, rows] : textRows) {
        if (rows.size() > 1) repeated.push_back({text, rows});
    }
    ASSERT_EQ(repeated.size(), 1u);
    EXPECT_EQ(repeated[0].second, (std::vector<int>{49, 54}));
    EXPECT_EQ(at(54).modelTexts.size(), 1u);
    auto a = Outputs(at(49)), b = Outputs(at(54));
    EXPECT_NE(std::get<3>(a), "");
    EXPECT_NE(std::get<3>(b), "");
    EXPECT_NE(std::get<3>(a), std::get<3>(b));
    std::get<3>(a) = std::get<3>(b);
    EXPECT_EQ(a, b) << "rows 49 and 54 differ in more than the configuration id";

    // Prefixes.
    int modelPrefixes = 0, serialPrefixes = 0;
    std::set<std::string> serialSeen;
    for (const CatalogueRow& row : table) {
        for (const char* t : row.modelPrefixes) {
            ++modelPrefixes;
            EXPECT_TRUE(std::regex_match(t, std::regex("[A-Z0-9]{14}"))) << t;
            for (const auto& entry : textRows) {
                EXPECT_FALSE(Begins(entry.first, t)) << "model prefix " << t << " begins " << entry.first;
            }
        }
        for (const char* t : row.serialPrefixes) {
            ++serialPrefixes;
            EXPECT_TRUE(std::regex_match(t, std::regex("[A-Z0-9]{2}"))) << t;
            EXPECT_TRUE(serialSeen.insert(t).second) << "serial prefix " << t << " in two rows";
        }
    }
    EXPECT_EQ(modelPrefixes, 18);
    EXPECT_EQ(serialPrefixes, 29);
    EXPECT_TRUE(std::regex_match(at(152).firmwarePrefix, std::regex("[A-Z]{2}")));
    for (std::size_t i = 0; i < allPrefixes.size(); ++i) {
        for (std::size_t j = 0; j < allPrefixes.size(); ++j) {
            EXPECT_TRUE(i == j || !Begins(allPrefixes[j], allPrefixes[i]))
                << allPrefixes[i] << " begins " << allPrefixes[j];
        }
    }

    // Every test text can fit an upper-cased property.
    const std::regex plain("[A-Z0-9.{}-]+( [A-Z0-9.{}-]+)*");
    for (const auto& entry : textRows) {
        EXPECT_TRUE(std::regex_match(entry.first, plain) && entry.first.size() >= 2) << entry.first;
    }
    for (const std::string& prefix : allPrefixes) {
        EXPECT_TRUE(std::regex_match(prefix, plain) && prefix.size() >= 2) << prefix;
    }

    // The nine forms of model texts (the text of rows 49 and 54 counted once).
    const std::array<std::pair<int, int>, FormCount> expectedForms{
        {{643, 292}, {70, 70}, {36, 36}, {6, 6}, {5, 5}, {35, 3}, {4, 1}, {9, 1}, {2, 2}}};
    std::array<int, FormCount> formTexts{};
    std::array<std::set<int>, FormCount> formRows;
    std::vector<std::string> codes;
    int partNumbersWithRevision = 0;
    for (int p = 1; p <= 386; ++p) {
        const CatalogueRow& row = at(p);
        for (const char* t : row.modelTexts) {
            std::string code;
            const int form = Classify(t, row, code);
            if (form < 0) {
                ADD_FAILURE() << "row " << p << ": " << t << " has none of the forms";
                continue;
            }
            formRows[form].insert(p);
            if (p == 54) continue;
            ++formTexts[form];
            if (!code.empty()) codes.push_back(code);
            partNumbersWithRevision += form == PartNumber && std::strlen(t) == 13;
            if (form == MakerFamilyBootloader) {
                EXPECT_EQ(std::count_if(row.modelTexts.begin(), row.modelTexts.end(),
                                        [&](const char* other) { return other == "QUORV " + Upper(row.family); }),
                          1)
                    << "row " << p << " has the bootloader text without the family text";
            }
        }
    }
    for (int form = 0; form < FormCount; ++form) {
        EXPECT_EQ(std::make_pair(formTexts[form], static_cast<int>(formRows[form].size())), expectedForms[form])
            << "texts and rows of form " << form;
    }
    EXPECT_EQ(codes.size(), 749u);
    EXPECT_EQ(std::count_if(codes.begin(), codes.end(), [](const std::string& c) { return c.size() == 13 || c.size() == 14; }),
              711);
    EXPECT_EQ(partNumbersWithRevision, 4);

    // Families: the constants themselves, all used, each in one run; four of them only
    // reached through a serial-prefix row of their own.
    std::map<const char*, std::vector<int>> familyRows;
    for (int p = 1; p <= 386; ++p) {
        EXPECT_NE(std::find(kFamilies.begin(), kFamilies.end(), at(p).family), kFamilies.end())
            << "row " << p << " names a family that is not one of the constants";
        familyRows[at(p).family].push_back(p);
    }
    EXPECT_EQ(familyRows.size(), 33u);
    int serialOnly = 0;
    for (const auto& [family, rows] : familyRows) {
        EXPECT_EQ(rows.back() - rows.front() + 1, static_cast<int>(rows.size())) << family << " is split";
        serialOnly += rows.size() == 1 && !at(rows.front()).serialPrefixes.empty();
    }
    EXPECT_EQ(serialOnly, 4);

    // Marketing names.
    std::map<std::string, int> names;
    for (const CatalogueRow& row : table) ++names[row.marketingName];
    EXPECT_EQ(names.size(), 24u);
    EXPECT_EQ(names[GenericMarketingName], 88);
    EXPECT_EQ(std::count_if(names.begin(), names.end(),
                            [](const auto& n) { return n.first.size() > 7 && n.first.ends_with(" Series"); }),
              19);
    for (const auto& n : names) {
        EXPECT_TRUE(n.first == "Quorv SSD" || Begins(n.first, "Quorv SSD ")) << n.first;
    }

    // Customers: the constants themselves, in the stated counts.
    std::map<const char*, int> customers;
    int customerRows = 0;
    for (int p = 1; p <= 386; ++p) {
        if (at(p).customer == nullptr) continue;
        ++customerRows;
        ++customers[at(p).customer];
        EXPECT_NE(std::find(kCustomers.begin(), kCustomers.end(), at(p).customer), kCustomers.end())
            << "row " << p << " names a customer that is not one of the constants";
    }
    EXPECT_EQ(customerRows, 280);
    std::vector<int> perCustomer;
    for (const char* c : kCustomers) perCustomer.push_back(customers[c]);
    EXPECT_EQ(perCustomer, (std::vector<int>{30, 78, 1, 81, 4, 83, 3}));

    // Configuration ids: 76 values in 308 rows; a shared value stays within one family
    // and names each customer (or none) once.
    std::map<std::string, std::vector<const CatalogueRow*>> configs;
    for (const CatalogueRow& row : table) {
        if (row.configId == nullptr) continue;
        EXPECT_TRUE(std::regex_match(row.configId, std::regex("[0-9]{5}"))) << row.configId;
        configs[row.configId].push_back(&row);
    }
    int configRows = 0, sharedValues = 0;
    for (const auto& [id, rows] : configs) {
        configRows += static_cast<int>(rows.size());
        if (rows.size() < 2) continue;
        ++sharedValues;
        EXPECT_LE(rows.size(), 5u) << id;
        std::set<std::string> families, customersOfId;
        for (const CatalogueRow* row : rows) {
            families.insert(row->family);
            customersOfId.insert(row->customer ? row->customer : "");
        }
        EXPECT_EQ(families.size(), 1u) << id;
        EXPECT_EQ(customersOfId.size(), rows.size()) << id;
    }
    EXPECT_EQ(configRows, 308);
    EXPECT_EQ(configs.size(), 76u);
    EXPECT_EQ(sharedValues, 71);

    // The controller-family flag: all rows of eight families, none of the others.
    int flagged = 0, allFlagged = 0, noneFlagged = 0;
    std::set<std::string> configFamilies;
    for (const auto& [family, rows] : familyRows) {
        const auto n = std::count_if(rows.begin(), rows.end(), [&](int p) { return at(p).lsi; });
        flagged += static_cast<int>(n);
        allFlagged += n == static_cast<long>(rows.size());
        noneFlagged += n == 0;
    }
    for (const CatalogueRow& row : table) {
        if (row.configId != nullptr) {
            EXPECT_TRUE(row.lsi) << row.configId << " without the flag";
            configFamilies.insert(row.family);
        }
    }
    EXPECT_EQ(flagged, 323);
    EXPECT_EQ(allFlagged, 8);
    EXPECT_EQ(noneFlagged, 25);
    EXPECT_EQ(configFamilies.size(), 4u);

    // Combinations of outputs, and no two rows alike.
    std::map<std::tuple<bool, bool, bool>, int> combinations;
    std::set<decltype(Outputs(at(1)))> distinct;
    for (const CatalogueRow& row : table) {
        ++combinations[{row.customer != nullptr, row.configId != nullptr, row.lsi}];
        distinct.insert(Outputs(row));
    }
    EXPECT_EQ((combinations[{true, true, true}]), 237);
    EXPECT_EQ((combinations[{false, true, true}]), 71);
    EXPECT_EQ((combinations[{true, false, false}]), 34);
    EXPECT_EQ((combinations[{false, false, false}]), 29);
    EXPECT_EQ((combinations[{true, false, true}]), 9);
    EXPECT_EQ((combinations[{false, false, true}]), 6);
    EXPECT_EQ(distinct.size(), 386u);
}

// The first row that an independent scan finds for a drive that carries only one
// identification text.
int FirstFit(const std::string& model, const std::string& serial, const std::string& firmware)
{
    const auto table = GetProductCatalogue();
    for (std::size_t i = 0; i < table.size(); ++i) {
        const CatalogueRow& row = table[i];
        bool fits = false;
        for (const char* t : row.modelTexts) fits |= Upper(model) == t;
        for (const char* t : row.modelPrefixes) fits |= Begins(Upper(model), t);
        for (const char* t : row.serialPrefixes) fits |= Begins(Upper(serial), t);
        fits |= row.firmwarePrefix != nullptr && Begins(Upper(firmware), row.firmwarePrefix);
        if (fits) return static_cast<int>(i) + 1;
    }
    return 0;
}

// Each row's own texts and prefixes, as given and in lower case, reach the first row
// that holds them: the row itself, except where an earlier row holds the same text.
TEST(CatalogueTable, EveryRowIsReachedThroughItsOwnTests)
{
    const auto table = GetProductCatalogue();
    int checked = 0, reachedElsewhere = 0;
    for (std::size_t i = 0; i < table.size(); ++i) {
        const CatalogueRow& row = table[i];
        const int position = static_cast<int>(i) + 1;
        std::vector<std::tuple<std::string, std::string, std::string>> drives;
        for (const char* t : row.modelTexts) drives.push_back({t, "", ""});
        for (const char* t : row.modelPrefixes) drives.push_back({std::string(t) + "9 X", "", ""});
        for (const char* t : row.serialPrefixes) drives.push_back({"", std::string(t) + "0000", ""});
        if (row.firmwarePrefix != nullptr) drives.push_back({"", "", std::string(row.firmwarePrefix) + "01"});

        for (auto [model, serial, firmware] : drives) {
            for (int lower = 0; lower < 2; ++lower) {
                if (lower) {
                    model = Lower(model);
                    serial = Lower(serial);
                    firmware = Lower(firmware);
                }
                PropertyList drive;
                Fill(drive, {{&Properties::ModelNumber, model},
                             {&Properties::SerialNumber, serial},
                             {&Properties::Firmware, firmware}});
                PropertyList result;
                MatchProductCatalogue(drive, result);

                const int expected = FirstFit(model, serial, firmware);
                ASSERT_GT(expected, 0) << model << serial << firmware;
                reachedElsewhere += expected != position && !lower;
                EXPECT_EQ(Records(result), RowRecords(table[expected - 1]))
                    << "row " << position << ", drive " << model << "|" << serial << "|" << firmware;
                ++checked;
            }
        }
    }
    EXPECT_EQ(checked, 2 * (811 + 18 + 29 + 1));
    EXPECT_EQ(reachedElsewhere, 1) << "only the text of row 54 belongs to an earlier row";
}

} // namespace
