// The identify reader on device objects through the real command path, against the
// simulated SATA drive.

#include "readers/IdentifyParser.h"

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

Texts Cells(const TableRow* row)
{
    Texts cells;
    for (const TableCell* cell : *row) cells.push_back(cell->GetText());
    return cells;
}

class IdentifyReader : public ReaderTest::SataDriveFixture {};

constexpr uint16_t kReadDma = 0xC800;
constexpr uint16_t kIdentify = 0xEC00;

}  // namespace

TEST_F(IdentifyReader, DescribesTheDrivesIdentifyData)
{
    sata.identify[0] = 0x045A;
    sata.SetSerial("PHYS123");
    Attach();
    IdentifyParser reader(&drive);
    EXPECT_EQ(reader.GetName(), "PHYS123(1) - Identify Parser");
    ASSERT_EQ(reader.GetStatus(), 1);
    ASSERT_NE(reader.GetSubParser(), nullptr);
    EXPECT_EQ(reader.GetSubParser()->GetName(), "PHYS123 - Parse Identify ATA");

    // The serial number changes before the read: the description shows the fresh one.
    sata.SetSerial("PHYS456");
    ASSERT_TRUE(reader.Execute());
    EXPECT_EQ(reader.GetStatus(), 0);
    EXPECT_EQ(reader.GetState(), Feature::StatePassed);
    EXPECT_EQ(reader.GetSubParser()->GetStatus(), 0);
    // Identification again (READ DMA, IDENTIFY), then the reader's own read.
    EXPECT_EQ(AtaSent(), (std::vector<uint16_t>{kReadDma, kIdentify, kReadDma, kIdentify}));

    const TableRowList all = reader.GetTable().GetRows(true);
    ASSERT_EQ(all.size(), 404u);
    EXPECT_TRUE(all[0]->IsHeader());
    EXPECT_EQ(Cells(all[0]), (Texts{"Word", "Description", "Hex Value"}));
    EXPECT_EQ(Cells(all[1]), (Texts{"0", "General Configuration", "045A"}));
    EXPECT_EQ(Cells(all[3]), (Texts{"", "    Bit 14:8 - Retired", "04"}));
    bool serialSeen = false;
    for (const TableRow* row : all) {
        if (Cells(row)[0] == "10-19") {
            EXPECT_EQ(Cells(row), (Texts{"10-19", "Serial Number", "PHYS456"}));
            serialSeen = true;
        }
    }
    EXPECT_TRUE(serialSeen);
    // The sub-parser holds the same rows without the header.
    EXPECT_EQ(reader.GetSubParser()->GetTable().GetRows(true).size(), 403u);
}

TEST_F(IdentifyReader, FailedOrShortIdentifyEndsWithTwenty)
{
    Attach();
    for (bool shortTransfer : {false, true}) {
        SCOPED_TRACE(shortTransfer ? "short" : "aborted");
        IdentifyParser reader(&drive);
        ASSERT_EQ(reader.GetStatus(), 1);
        // Both the identification and the reader's own IDENTIFY DEVICE fail.
        Fault fault;
        fault.matches = OnAtaCommand(0xEC);
        fault.count = 2;
        if (shortTransfer) {
            fault.shortTransferBy = 2;
        } else {
            fault.ataError = 0x04;
        }
        sata.AddFault(fault);
        EXPECT_FALSE(reader.Execute());
        EXPECT_EQ(reader.GetStatus(), 20);
        EXPECT_EQ(reader.GetState(), Feature::StateFailed);
        EXPECT_EQ(reader.GetTable().GetRows(true).size(), 1u) << "the header row only";
    }
}

TEST_F(IdentifyReader, DevicesWithoutADescription)
{
    Attach();
    DeviceManagement::Drive scsiOnly;
    scsiOnly.SetKind(DeviceManagement::Device::KindDrive);
    scsiOnly.SetProperty(P::DevicePath, std::string("/dev/sg0"));
    ASSERT_TRUE(scsiOnly.Connect());
    scsiOnly.RemoveCommandSet(DeviceManagement::CommandSet::KindAta);
    IdentifyParser scsi(&scsiOnly);
    EXPECT_EQ(scsi.GetStatus(), 118);
    EXPECT_EQ(scsi.GetSubParser(), nullptr);
    EXPECT_TRUE(scsi.GetTable().GetRows(true).empty());

    drive.SetProperty(P::RAID, true);
    EXPECT_EQ(IdentifyParser(&drive).GetStatus(), 97);

    DeviceManagement::Drive unconnected;
    EXPECT_EQ(IdentifyParser(&unconnected).GetStatus(), 4);

    IdentifyParser none(nullptr);
    EXPECT_EQ(none.GetStatus(), 200);
    EXPECT_EQ(none.GetName(), "(2) - Identify Parser");
}

TEST_F(IdentifyReader, ReadIdentifyDataGivesTheRawWords)
{
    sata.identify[1] = 0xBEEF;
    Attach();
    IdentifyParser reader(&drive);
    std::vector<uint8_t> buffer(kIdentifyBufferBytes, 0);
    ASSERT_TRUE(reader.ReadIdentifyData(buffer));
    EXPECT_EQ(buffer[2], 0xEF);
    EXPECT_EQ(buffer[3], 0xBE);
    EXPECT_EQ(reader.GetStatus(), 0);
    EXPECT_TRUE(reader.GetRows().empty()) << "nothing is described";

    DeviceManagement::Drive unconnected;
    IdentifyParser dead(&unconnected);
    EXPECT_FALSE(dead.ReadIdentifyData(buffer));
    EXPECT_EQ(dead.GetStatus(), 4);
}

TEST_F(IdentifyReader, PropertyTreeHasOneWordPerFieldRow)
{
    sata.identify[0] = 0x045A;
    Attach();
    IdentifyParser reader(&drive);
    boost::property_tree::ptree before;
    reader.WriteData(before);
    EXPECT_TRUE(before.get_child("data").empty());

    ASSERT_TRUE(reader.Execute());
    boost::property_tree::ptree tree;
    reader.WriteData(tree);
    const auto& words = tree.get_child("data.identify_data");
    EXPECT_EQ(words.size(), 95u);
    const auto& first = words.begin()->second;
    EXPECT_EQ(first.get<std::string>("words"), "0");
    EXPECT_EQ(first.get<std::string>("value"), "045A");
    EXPECT_EQ(first.get_child("breakdown").size(), 7u);
    EXPECT_EQ(std::next(words.begin())->second.count("breakdown"), 0u);
    EXPECT_EQ(tree.get_child("data").count("drive"), 1u);
}
