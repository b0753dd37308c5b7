// The SMART reader on a drive object through the real ATA command set and pass-through
// path, against the simulated SATA drive.

#include "readers/SmartParser.h"

#include "readers/SataDriveFixture.h"

#include <boost/property_tree/ptree.hpp>
#include <gtest/gtest.h>

#include <string>
#include <vector>

using TestSupport::Fault;
using TestSupport::OnAtaCommand;
namespace P = DeviceManagement::Properties;

namespace {

using Texts = std::vector<std::string>;

// Builds one string per row by joining the row's cell texts with "|", with no separator before the
// first cell, so a row with cells "05", "Re-allocated Sector Count" and "0" becomes
// "05|Re-allocated Sector Count|0".
Texts Rows(const SmartParser& reader)
{
    Texts rows;
    for (const TableRow* row : reader.GetRows()) {
        std::string text;
        for (const TableCell* cell : *row) {
            if (cell != *row->begin()) text += "|";
            text += cell->GetText();
        }
        rows.push_back(text);
    }
    return rows;
}

// Each test gets the fixture's simulated SATA drive, its host and the `drive` object; Attach
// connects them before a reader is built.
class SmartReader : public ReaderTest::SataDriveFixture {};

// The logged ATA codes put the command byte high and the feature byte low: 0xB0 with feature 0xD0
// gives 0xB0D0, as the fault matchers below use.
constexpr uint16_t kReadDma = 0xC800;
constexpr uint16_t kSmartReadData = 0xB0D0;
constexpr uint16_t kSmartReadThresholds = 0xB0D1;

}  // namespace

TEST_F(SmartReader, ReadsDataThenThresholdsAndAddsTheRows)
{
    // Three attributes go in, and the expected rows come back in the same order, one per
    // attribute, with the id printed as two hex digits.
    sata.smartAttributes = {
        {0x05, 0x0033, 100, 100, 0, 10},
        {0x09, 0x0032, 98, 98, 4321, 0},
        {0xE9, 0x0032, 57, 57, 0, 0},
    };
    Attach();
    SmartParser reader(&drive);
    EXPECT_EQ(reader.GetName(), "SIM0000000001 - Smart Parser");
    // A status of 1 is what a ready drive gives before Execute, as the "ready" case of
    // ReadinessChecks also shows.
    ASSERT_EQ(reader.GetStatus(), 1);
    EXPECT_TRUE(AtaSent().empty()) << "Initialize only checks that the drive answers";

    EXPECT_TRUE(reader.Execute());
    EXPECT_EQ(reader.GetStatus(), 0);
    EXPECT_EQ(reader.GetState(), Feature::StatePassed);
    // Execute sends READ DMA ahead of the two SMART reads, and data is read before thresholds.
    EXPECT_EQ(AtaSent(), (std::vector<uint16_t>{kReadDma, kSmartReadData, kSmartReadThresholds}));

    EXPECT_EQ(Rows(reader), (Texts{
                                "05|Re-allocated Sector Count|0|100|10|100|51|<c:LIGHTGREEN>Pass</c>",
                                "09|Power-On Hours Count|4321|98|0|98|50|<c:LIGHTGREEN>Pass</c>",
                                "E9|Media Wearout Indicator|0|57|0|57|50|<c:LIGHTGREEN>Pass</c>",
                            }));
    // GetRows(true) counts the header row as well, so the three attribute rows give four.
    EXPECT_EQ(reader.GetTable().GetRows(true).size(), 4u) << "one header row";
    EXPECT_EQ(reader.GetHealthValue(), 100);
    EXPECT_EQ(reader.GetWearValue(), 56);
    std::list<SmartAttributeRecord*> records;
    reader.GetAttributeRecords(records);
    ASSERT_EQ(records.size(), 3u);
    // Record keys join the drive's serial and the attribute id in hex with a dot.
    EXPECT_EQ(records.front()->GetKey(), "SIM0000000001.05");
}

TEST_F(SmartReader, ReadinessChecks)
{
    struct Case {
        const char* name;
        std::function<void(DeviceManagement::Drive&, TestSupport::SimulatedSataDrive&)> setUp;
        int32_t status;
    };
    // Each case expects a different status from the reader's constructor: 97 for a RAID volume,
    // 252 for a set error string, 188 for a drive fault and 3 with no command set.
    const Case cases[] = {
        {"ready", [](auto&, auto&) {}, 1},
        {"RAID volume", [](auto& d, auto&) { d.SetProperty(P::RAID, true); }, 97},
        {"error string", [](auto& d, auto&) { d.SetProperty(P::ErrorString, std::string("X")); },
         252},
        {"device fault",
         [](auto& d, auto& s) {
             // From now on the drive ends every command with DF (and aborts it).
             Fault fault;
             fault.deviceFault = true;
             fault.ataError = 0x04;
             fault.count = -1;
             s.AddFault(fault);
             (void)d;
         },
         188},
        {"no command set", [](auto& d, auto&) { d.RemoveAllCommandSets(); }, 3},
    };
    // Each case builds its own host, simulated drive and connected Drive, so a property or fault
    // set by one case cannot reach the next.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TestSupport::FakeSystem host;
        TestSupport::SimulatedSataDrive sata;
        host.AddNode("/dev/sg0", &sata);
        DeviceManagement::Drive drive;
        drive.SetProperty(P::DevicePath, std::string("/dev/sg0"));
        ASSERT_TRUE(drive.Connect());
        c.setUp(drive, sata);
        SmartParser reader(&drive);
        EXPECT_EQ(reader.GetStatus(), c.status);
    }

    // A drive that was never connected and a null drive both end with status 4.
    DeviceManagement::Drive unconnected;
    EXPECT_EQ(SmartParser(&unconnected).GetStatus(), 4);
    EXPECT_EQ(SmartParser(nullptr).GetStatus(), 4);
}

TEST_F(SmartReader, FailedOrShortTransfersEndWithTheReadersStatus)
{
    struct Case {
        const char* name;
        uint8_t feature;
        bool shortTransfer;
        int32_t status;
        std::vector<uint16_t> sent;
    };
    // The failing read decides the status: 23 when the data read fails and 22 when the thresholds
    // read fails. A failed data read stops the reader before the thresholds read is sent.
    const Case cases[] = {
        {"data aborted", 0xD0, false, 23, {kReadDma, kSmartReadData}},
        {"data short", 0xD0, true, 23, {kReadDma, kSmartReadData}},
        {"thresholds aborted", 0xD1, false, 22, {kReadDma, kSmartReadData, kSmartReadThresholds}},
        {"thresholds short", 0xD1, true, 22, {kReadDma, kSmartReadData, kSmartReadThresholds}},
    };
    Attach();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The command log is shared by all cases on the fixture's drive, so it is cleared before
        // each case is checked.
        sata.ataCommands.clear();
        Fault fault;
        fault.matches = OnAtaCommand(0xB0, c.feature);
        // A transfer one byte short fails the read just as an abort with error 0x04 does.
        if (c.shortTransfer) {
            fault.shortTransferBy = 1;
        } else {
            fault.ataError = 0x04;
        }
        sata.AddFault(fault);

        SmartParser reader(&drive);
        ASSERT_EQ(reader.GetStatus(), 1);
        EXPECT_FALSE(reader.Execute());
        EXPECT_EQ(reader.GetStatus(), c.status);
        EXPECT_EQ(reader.GetState(), Feature::StateFailed);
        EXPECT_TRUE(reader.GetRows().empty());
        EXPECT_EQ(AtaSent(), c.sent);
    }
}

TEST_F(SmartReader, ReadDmaAheadOfTheDataNeverDecidesTheOutcome)
{
    // Only READ DMA is aborted here; Execute still succeeds, because its result is not checked.
    Attach();
    Fault fault;
    fault.matches = OnAtaCommand(0xC8);
    fault.ataError = 0x04;
    sata.AddFault(fault);
    SmartParser reader(&drive);
    EXPECT_TRUE(reader.Execute());
    EXPECT_EQ(reader.GetStatus(), 0);
}

TEST_F(SmartReader, PropertyTreeHoldsTheAttributesAndTheirBreakdown)
{
    // The raw value 0x0003'0010'01F4 is printed as "0x3001001F4", with no leading zeros. Its low
    // 16 bits, 0x01F4, give the first breakdown field's value of 500.
    sata.smartAttributes = {{0xAF, 0x0033, 100, 100, 0x0003'0010'01F4, 10},
                            {0x0C, 0x0032, 100, 100, 5, 0}};
    Attach();
    SmartParser reader(&drive);

    boost::property_tree::ptree before;
    reader.WriteData(before);
    // Before Execute, WriteData still adds its single "data" child, but leaves it empty.
    EXPECT_EQ(before.size(), 1u);
    EXPECT_TRUE(before.get_child("data").empty()) << "nothing read yet";

    ASSERT_TRUE(reader.Execute());
    boost::property_tree::ptree tree;
    reader.WriteData(tree);
    const auto& data = tree.get_child("data");
    EXPECT_EQ(data.count("drive"), 1u);
    const auto& attributes = data.get_child("smart_attributes");
    ASSERT_EQ(attributes.size(), 2u);
    const auto& af = attributes.begin()->second;
    EXPECT_EQ(af.get<std::string>("id"), "AF");
    EXPECT_EQ(af.get<std::string>("raw"), "0x3001001F4");
    EXPECT_EQ(af.get<std::string>("value"), "100");
    EXPECT_EQ(af.get<std::string>("pass"), "Pass");
    const auto& fields = af.get_child("breakdown");
    ASSERT_EQ(fields.size(), 3u);
    EXPECT_EQ(fields.begin()->second.get<std::string>("description"),
              "Last test result (microseconds)");
    EXPECT_EQ(fields.begin()->second.get<std::string>("value"), "500");
    // Attribute 0x0C gets no breakdown node at all, rather than an empty one.
    EXPECT_EQ(std::next(attributes.begin())->second.count("breakdown"), 0u);
}
