// The family and customer names, the roles other rules gate on, and what the catalogue
// offers those rules.

#include "CatalogueTestSupport.h"

#include "catalogue/ProductCatalogue.h"
#include "catalogue/ProductNames.h"
#include "common/Strings.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <string_view>
#include <utility>

namespace {

using namespace CatalogueTest;

// Roles name the constants themselves: a copy of a text would compile just as well and
// drift apart unnoticed, so insist on the same object.
static_assert(&ProductFamilyA == &ProductFamilyPallaton && &ProductFamilyB == &ProductFamilyKinterra &&
              &ProductFamilyC == &ProductFamilyPennickHollow && &ProductFamilyS == &ProductFamilyBrevarro &&
              &ProductFamilyE == &ProductFamilyZandrel && &ProductFamilyF == &ProductFamilyZandrelSLC &&
              &ProductFamilyG == &ProductFamilySolverin && &ProductFamilyH == &ProductFamilyMirrowen &&
              &ProductFamilyJ == &ProductFamilyQuenmoor && &ProductFamilyL1 == &ProductFamilyZandrel &&
              &ProductFamilyL2 == &ProductFamilyZandrelSLC && &CustomerX == &CustomerCessa &&
              &CustomerY == &CustomerWyndor);
static_assert(std::string_view(ProductFamilyF).starts_with(ProductFamilyE));
static_assert(std::string_view(FirmwarePrefixS).size() == 3);

// Read during static initialisation of this file, in whatever order the files are
// initialised: the names and the table are constant data.
const std::string gEarlyFamily = ProductFamilyB;
const std::string gEarlyRowFamily = GetProductCatalogue()[0].family;
const std::size_t gEarlyRows = GetProductCatalogue().size();

TEST(ProductNames, UsableFromStaticInitialisers)
{
    EXPECT_EQ(gEarlyFamily, "Kinterra");
    EXPECT_EQ(gEarlyRowFamily, GetProductCatalogue()[0].family);
    EXPECT_EQ(gEarlyRows, 386u);
}

TEST(ProductNames, FamilyNamesContainOnlyTheirOwnVariants)
{
    const std::set<std::pair<std::string, std::string>> variants{
        {"Zandrel 2", "Zandrel"},          {"Zandrel SLC", "Zandrel"},    {"Drannow Refresh", "Drannow"},
        {"Ambrel Sound Plus", "Ambrel Sound"}, {"Kinterra HD", "Kinterra"}, {"Kinterra M2", "Kinterra"}};
    std::set<std::pair<std::string, std::string>> found;
    for (const char* a : kFamilies) {
        for (const char* b : kFamilies) {
            if (a == b) continue;
            EXPECT_FALSE(EqualsNoCase(a, b)) << a << " / " << b;
            if (ContainsNoCase(a, b)) found.insert({a, b});
        }
    }
    EXPECT_EQ(found, variants);
}

TEST(ProductNames, CustomerNamesAreShortAndDistinct)
{
    std::set<std::string> seen;
    for (const char* c : kCustomers) {
        const std::string name = c;
        EXPECT_GE(name.size(), 2u);
        EXPECT_LE(name.size(), 6u);
        for (char ch : name) EXPECT_TRUE((ch >= 'A' && ch <= 'Z') || (ch >= 'a' && ch <= 'z')) << name;
        EXPECT_TRUE(seen.insert(ToLower(name)).second) << name;
    }
}

// Every rule that gates on a family or customer can meet a drive that the catalogue
// names so, on either side of its test.
TEST(ProductNames, CatalogueOffersEveryRuleBothOutcomes)
{
    const auto table = GetProductCatalogue();
    auto rows = [&](auto wanted) {
        int n = 0;
        for (const CatalogueRow& row : table) n += wanted(row) ? 1 : 0;
        return n;
    };
    auto is = [](const CatalogueRow& row, const char* family) { return std::string(row.family) == family; };
    auto customer = [](const CatalogueRow& row, const char* c) { return row.customer && std::string(row.customer) == c; };

    for (const char* family : {ProductFamilyA, ProductFamilyC, ProductFamilyS, ProductFamilyE, ProductFamilyF,
                               ProductFamilyG, ProductFamilyH, ProductFamilyJ, ProductFamilyVessik,
                               ProductFamilyDrannow, ProductFamilyM1, ProductFamilyM2, ProductFamilyM3}) {
        EXPECT_GT(rows([&](const CatalogueRow& r) { return is(r, family); }), 0) << family;
    }
    // Family B by containment: the base and both variants.
    std::set<std::string> admittedByB;
    for (const CatalogueRow& row : table) {
        if (ContainsNoCase(row.family, ProductFamilyB)) admittedByB.insert(row.family);
    }
    EXPECT_EQ(admittedByB.size(), 3u);

    // Customer X on families A, B and C, and those families also without a customer and
    // with another one.
    for (const char* family : {ProductFamilyA, ProductFamilyB, ProductFamilyC}) {
        auto ofFamily = [&](const CatalogueRow& r) { return ContainsNoCase(r.family, family); };
        EXPECT_GT(rows([&](const CatalogueRow& r) { return ofFamily(r) && customer(r, CustomerX); }), 0) << family;
        EXPECT_GT(rows([&](const CatalogueRow& r) { return ofFamily(r) && !r.customer; }), 0) << family;
        EXPECT_GT(rows([&](const CatalogueRow& r) { return ofFamily(r) && r.customer && !customer(r, CustomerX); }), 0)
            << family;
    }

    // Customer Y's rule on controller-family drives: Y, another customer, none; and Y
    // without the flag, where the customer must not matter.
    EXPECT_GT(rows([&](const CatalogueRow& r) { return r.lsi && customer(r, CustomerY); }), 0);
    EXPECT_GT(rows([&](const CatalogueRow& r) { return r.lsi && r.customer && !customer(r, CustomerY); }), 0);
    EXPECT_GT(rows([&](const CatalogueRow& r) { return r.lsi && !r.customer; }), 0);
    EXPECT_GT(rows([&](const CatalogueRow& r) { return !r.lsi && customer(r, CustomerY); }), 0);

    // The IDE-mode families come after the flag test: none of them carries the flag, or
    // the flag would decide for them first.
    for (const char* family : {ProductFamilyDrannow, ProductFamilyM1, ProductFamilyM2, ProductFamilyM3}) {
        EXPECT_EQ(rows([&](const CatalogueRow& r) { return is(r, family) && r.lsi; }), 0) << family;
    }
}

} // namespace
