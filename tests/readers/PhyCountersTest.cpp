// "-phy_counters" as a user runs it, and the walk over the counter page: entries read
// only where the page holds them whole, the names, the rows.

#include "commands/DriveCommandHost.h"

#include "catalogue/ProductNames.h"
#include "readers/PhyCountersParser.h"

#include <gtest/gtest.h>

using CommandTest::kDone;
using CommandTest::kInvalid;
using FrontEndTest::kBanner;
using FrontEndTest::RunResult;
using CommandTest::Status;
using TestSupport::Bytes;
using TestSupport::Fault;
using TestSupport::OnAtaCommand;

namespace {

class PhyCounters : public CommandTest::DriveCommandHost {
protected:
    PhyCounters() { UseCatalogueDrive(ProductFamilyA); }
};

// A page from byte 4 on: the words and values as given, little-endian, then zeros.
Bytes Page(const std::vector<std::pair<uint16_t, std::pair<uint64_t, int>>>& entries,
           std::size_t size = 512)
{
    Bytes page(1024, 0);
    std::size_t at = 4;
    for (const auto& [word, value] : entries) {
        TestSupport::PutLe(page, at, 2, word);
        TestSupport::PutLe(page, at + 2, static_cast<std::size_t>(value.second), value.first);
        at += 2 + static_cast<std::size_t>(value.second);
    }
    page.resize(size);
    return page;
}

std::vector<std::tuple<uint16_t, uint8_t, uint64_t>> Walk(const Bytes& page)
{
    std::vector<std::tuple<uint16_t, uint8_t, uint64_t>> found;
    for (const PhyEventCounter& counter : DecodePhyEventCounters(page)) {
        found.emplace_back(counter.identifier, counter.width, counter.value);
    }
    return found;
}

}  // namespace

TEST(PhyCounterWalk, EntriesByTheirSizeCodes)
{
    // 8001h: bit 15 is not part of the identifier; 7003h: size code 7 reads as 2 bytes;
    // a 48-bit counter takes 6 bytes, so the next entry begins 8 bytes after it. Bit 15
    // is not part of the size code either: A003h, B004h and C005h have size codes 2, 3
    // and 4, and the entries after them are found where they begin.
    const Bytes page = Page({{0x1001, {3, 2}},
                             {0x400B, {0x0102030405060708ull, 8}},
                             {0x3009, {0x0000'FFFF'FFFF'FFFFull, 6}},
                             {0x8001, {7, 2}},
                             {0x7003, {9, 2}},
                             {0x2C02, {0xDEADBEEF, 4}},
                             {0xA003, {0x11223344, 4}},
                             {0x1004, {5, 2}},
                             {0xB004, {0x0000'AABB'CCDD'EEFFull, 6}},
                             {0x1005, {6, 2}},
                             {0xC005, {0x8877665544332211ull, 8}},
                             {0x1006, {7, 2}}});
    EXPECT_EQ(Walk(page), (std::vector<std::tuple<uint16_t, uint8_t, uint64_t>>{
                              {0x001, 2, 3},
                              {0x00B, 8, 0x0102030405060708ull},
                              {0x009, 6, 0x0000'FFFF'FFFF'FFFFull},
                              {0x001, 2, 7},
                              {0x003, 2, 9},
                              {0xC02, 4, 0xDEADBEEF},
                              {0x003, 4, 0x11223344},
                              {0x004, 2, 5},
                              {0x004, 6, 0x0000'AABB'CCDD'EEFFull},
                              {0x005, 2, 6},
                              {0x005, 8, 0x8877665544332211ull},
                              {0x006, 2, 7}}));
    // Bits 11:0 zero end the walk, whatever the size code says.
    EXPECT_TRUE(Walk(Page({{0x1000, {5, 2}}, {0x1001, {3, 2}}})).empty());
}

TEST(PhyCounterWalk, StaysInsideThePage)
{
    // No end marker: every entry to the page's end, then no more.
    Bytes full(512, 0);
    for (std::size_t at = 4; at + 4 <= full.size(); at += 4) {
        TestSupport::PutLe(full, at, 2, 0x1001);
        TestSupport::PutLe(full, at + 2, 2, at);
    }
    const auto all = Walk(full);
    EXPECT_EQ(all.size(), 127u);
    EXPECT_EQ(std::get<2>(all.back()), 508u);

    // An entry whose value runs past the end is left out; so is a lone half word.
    EXPECT_EQ(Walk(Page({{0x1001, {3, 2}}, {0x4002, {1, 8}}}, 14)).size(), 1u);
    EXPECT_EQ(Walk(Page({{0x1001, {3, 2}}}, 9)).size(), 1u);
    EXPECT_EQ(Walk(Page({{0x1001, {3, 2}}}, 7)).size(), 0u);
    EXPECT_TRUE(Walk(Bytes(3, 0xFF)).empty());
    EXPECT_TRUE(Walk(Bytes()).empty());
}

TEST(PhyCounterWalk, Names)
{
    EXPECT_EQ(GetPhyEventName(0x000), "No Counter value.");
    EXPECT_EQ(GetPhyEventName(0x00A),
              "Signature Device-to-Host Register FISes sent due to a COMRESET");
    EXPECT_EQ(GetPhyEventName(0xC01),
              "(Port Multiplier) Signature Register \u2013 Device-to-Host FISes");
    for (uint16_t unknown : {0x00C, 0x00E, 0x011, 0x014, 0x100, 0xBFF, 0xC03, 0xFFF}) {
        EXPECT_EQ(GetPhyEventName(unknown), "Unknown") << unknown;
    }
}

TEST_F(PhyCounters, TableOfTheDrivesCounters)
{
    program_.sata.SetPhyEventCounters({{0x1001, 3}, {0x100A, 5}, {0x400B, 0x1'0000'0000ull},
                                       {0x2C01, 12}});
    const std::size_t reads = program_.sata.logReads.size();
    const RunResult run = Run({"-drive_index", "0", "-phy_counters"});
    EXPECT_EQ(run.status, 0);
    ASSERT_EQ(program_.sata.logReads.size(), reads + 1);
    EXPECT_TRUE(program_.sata.logReads.back().generalPurpose);
    EXPECT_EQ(program_.sata.logReads.back().address, 0x11);
    EXPECT_EQ(program_.sata.logReads.back().page, 0);
    EXPECT_EQ(program_.sata.logReads.back().pages, 1);

    const std::string text = After(run, {"-drive_index", "0"});
    ASSERT_GE(text.size(), kDone.size());
    EXPECT_EQ(text.substr(text.size() - kDone.size()), kDone);
    // One line per counter, in page order, under the header.
    const std::vector<std::string> cells[] = {
        {"Counter ID", "Description", "Counter Value"},
        {"0x001", "Command failed and ICRC error bit set to one in Error register", "3"},
        {"0x00A", "Signature Device-to-Host Register FISes sent due to a COMRESET", "5"},
        {"0x00B", "CRC errors within a Host-to-Device FIS", "4294967296"},
        {"0xC01", "(Port Multiplier) Signature Register \u2013 Device-to-Host FISes", "12"},
    };
    std::size_t from = 0;
    for (const auto& row : cells) {
        const std::size_t at = text.find(row[0], from);
        ASSERT_NE(at, std::string::npos) << row[0];
        const std::size_t lineEnd = text.find('\n', at);
        const std::string line = text.substr(at, lineEnd - at);
        EXPECT_NE(line.find(row[1]), std::string::npos) << line;
        EXPECT_NE(line.find(row[2]), std::string::npos) << line;
        from = lineEnd;
    }
}

TEST_F(PhyCounters, EmptyPageShowsTheHeaderAlone)
{
    program_.sata.SetPhyEventCounters({});
    const RunResult run = Run({"-drive_index", "0", "-phy_counters"});
    EXPECT_EQ(run.status, 0);
    const std::string text = After(run, {"-drive_index", "0"});
    EXPECT_NE(text.find("Counter ID"), std::string::npos);
    EXPECT_EQ(text.find("0x"), std::string::npos);
}

TEST_F(PhyCounters, FailuresAndGates)
{
    const std::size_t reads = program_.sata.logReads.size();
    // The drive has no such log.
    program_.sata.gpLogs.erase(0x11);
    RunResult run = Run({"-drive_index", "0", "-phy_counters"});
    EXPECT_EQ(run.status, 119);
    EXPECT_EQ(After(run, {"-drive_index", "0"}),
              Status("Error: Read Log Extended command failed."));
    EXPECT_EQ(program_.sata.logReads.size(), reads + 1);

    run = Run({"-phy_counters"});
    EXPECT_EQ(run.status, 73);
    EXPECT_EQ(run.output, kBanner + kInvalid);

    // The maker's NVMe drive: 3, before its family is looked at.
    run = Run({"-drive_index", "2", "-phy_counters"});
    EXPECT_EQ(run.status, 3);

    // The first family is matched exactly, the second by containment.
    program_.sata.SetPhyEventCounters({{0x1001, 1}});
    for (const char* family : {ProductFamilyB, ProductFamilyKinterraM2}) {
        UseCatalogueDrive(family);
        EXPECT_EQ(Run({"-drive_index", "0", "-phy_counters"}).status, 0) << family;
    }
    const std::size_t admitted = program_.sata.logReads.size();
    UseCatalogueDrive(ProductFamilyLunavik);
    run = Run({"-drive_index", "0", "-phy_counters"});
    EXPECT_EQ(run.status, 118);
    EXPECT_EQ(After(run, {"-drive_index", "0"}),
              Status("Error: This feature does not support this drive."));
    UseOtherMakersDrive();
    run = Run({"-drive_index", "0", "-phy_counters"});
    EXPECT_EQ(run.status, 45);
    EXPECT_EQ(program_.sata.logReads.size(), admitted);
}
