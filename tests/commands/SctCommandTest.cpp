// The SCT base and its command classes on the simulated SATA drive: the command sector
// the drive received in log E0h, the status word from the returned registers, the data
// from log E1h, the readiness gates and the remaining-saves check.

#include "commands/sct/SCTCommands.h"
#include "commands/sct/SCTPhyCommands.h"
#include "commands/sct/SCTWriteSame.h"

#include "catalogue/ProductNames.h"
#include "devicemanagement/Drive.h"
#include "devicemanagement/LogRecorder.h"
#include "devicemanagement/PropertyDescriptors.h"
#include "support/ConsoleCapture.h"
#include "support/FakeSystem.h"
#include "support/SimulatedSataDrive.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace {

namespace P = DeviceManagement::Properties;
using DeviceManagement::Drive;
using TestSupport::Bytes;
using TestSupport::SimulatedSataDrive;

std::string ToUpperForTest(std::string text)
{
    for (char& c : text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return text;
}

// A sector of 512 bytes that begins with these.
Bytes Sector(std::vector<uint8_t> head)
{
    head.resize(512, 0);
    return head;
}

// The maker's drive of the first vendor-SCT family on /dev/sg0, connected.
void DescribeFamilyADrive(Drive& drive, const std::string& serial)
{
    drive.SetProperty(P::DevicePath, std::string("/dev/sg0"));
    drive.SetProperty(P::SerialNumber, serial);
    drive.SetProperty(P::Quorv, true);
    drive.SetProperty(P::Product, std::string(ProductFamilyA));
    drive.SetProperty(P::SectorSize, uint32_t{512});
}

TestSupport::Fault AbortSmart(uint8_t subcommand, int count = 1)
{
    TestSupport::Fault fault;
    fault.matches = TestSupport::OnAtaCommand(0xB0, subcommand);
    fault.count = count;
    fault.ataError = 0x04;
    return fault;
}

class SctCommands : public ::testing::Test {
protected:
    SctCommands()
    {
        host_.AddNode("/dev/sg0", &sata_);
        drive_.SetProperty(P::DevicePath, std::string("/dev/sg0"));
        drive_.SetProperty(P::SerialNumber, std::string("SER1"));
        drive_.SetProperty(P::Quorv, true);
        drive_.SetProperty(P::Product, std::string(ProductFamilyA));
        drive_.SetProperty(P::Firmware, std::string("XCV10300"));
        drive_.SetProperty(P::SectorSize, uint32_t{512});
    }
    void SetUp() override { ASSERT_TRUE(drive_.Connect()); }

    // The SMART commands the drive received: FEATURE << 8 | log address.
    std::vector<uint16_t> SmartLogCommands() const
    {
        std::vector<uint16_t> sent;
        for (const auto& command : sata_.ataCommands) {
            if (command.command != 0xB0) continue;
            sent.push_back(static_cast<uint16_t>((command.feature & 0xFF) << 8 | (command.lba & 0xFF)));
        }
        return sent;
    }

    DiscoveryTest::LogRecorder log_;
    TestSupport::FakeSystem host_;
    SimulatedSataDrive sata_;
    Drive drive_;
};

// ------------------------------------------------------------------ what goes on the wire

TEST_F(SctCommands, EachClassWritesItsCommandSector)
{
    struct Case {
        const char* what;
        std::function<std::unique_ptr<SCT>(Drive*)> make;
        std::vector<uint8_t> head;  // the sector's first bytes; the rest is zero
        std::string name;           // what follows the serial number
    };
    const Case cases[] = {
        {"write cache state 3, persistent",
         [](Drive* d) { return std::make_unique<SCT_Write_Cache_State>(d, false, false, false, 3, nullptr); },
         {0x04, 0x00, 0x01, 0x00, 0x01, 0x00, 0x03, 0x00, 0x01},
         " - SCT; Action: 0004, Function: 0001, 01, 00"},
        {"write cache state 3, volatile",
         [](Drive* d) { return std::make_unique<SCT_Write_Cache_State>(d, false, false, true, 3, nullptr); },
         {0x04, 0x00, 0x01, 0x00, 0x01, 0x00, 0x03, 0x00, 0x00},
         " - SCT; Action: 0004, Function: 0001, 01, 00"},
        {"option flags of the temperature logging interval",
         [](Drive* d) { return std::make_unique<SCT_Temperature_Logging_Interval>(d, true, true, false, 9, nullptr); },
         {0x04, 0x00, 0x03, 0x00, 0x03, 0x00},
         " - SCT; Action: 0004, Function: 0003, 03, 00"},
        {"state of the PLI test interval",
         [](Drive* d) { return std::make_unique<SCT_PLI_Cap_Test_Time_Interval>(d, true, false, true, 5, nullptr); },
         {0x04, 0x00, 0x02, 0x00, 0x00, 0xD0},
         " - SCT; Action: 0004, Function: 0002, 00, D0"},
        {"write cache reordering disabled",
         [](Drive* d) { return std::make_unique<SCT_Write_Cache_Reordering_State>(d, false, true, false, 2, nullptr); },
         {0x04, 0x00, 0x01, 0x00, 0x02, 0x00, 0x02, 0x00, 0x01},
         " - SCT; Action: 0004, Function: 0001, 02, 00"},
        {"a zero state is still a set",
         [](Drive* d) { return std::make_unique<SCT_PLI_Cap_Test_Time_Interval>(d, false, false, false, 0, nullptr); },
         {0x04, 0x00, 0x01, 0x00, 0x00, 0xD0, 0x00, 0x00, 0x01},
         " - SCT; Action: 0004, Function: 0001, 00, D0"},
        {"power governor mode 2",
         [](Drive* d) { return std::make_unique<SCT_Power_Governor_Mode>(d, false, 2, nullptr); },
         {0x04, 0x00, 0x01, 0x00, 0x01, 0xD0, 0x02, 0x00},
         " - SCT; Action: 0004, Function: 0001, 01, D0"},
        {"NCQ support on",
         [](Drive* d) { return std::make_unique<SCT_NCQ_Supported>(d, true, nullptr); },
         {0x04, 0x00, 0x01, 0x00, 0x00, 0xD8, 0x00, 0x00, 0x01},
         " - SCT; Action: 0004, Function: 0001, 00, D8"},
        {"NCQ support off",
         [](Drive* d) { return std::make_unique<SCT_NCQ_Supported>(d, false, nullptr); },
         {0x04, 0x00, 0x01, 0x00, 0x00, 0xD8, 0x01, 0x00, 0x01},
         " - SCT; Action: 0004, Function: 0001, 00, D8"},
        {"4 KiB physical sectors",
         [](Drive* d) { return std::make_unique<SCT_Physical_Sector_Size>(d, false, 1, nullptr); },
         {0x04, 0x00, 0x01, 0x00, 0x01, 0xD8, 0x01, 0x00, 0x01},
         " - SCT; Action: 0004, Function: 0001, 01, D8"},
        {"average power",
         [](Drive* d) { return std::make_unique<SCT_Power_Governor_Avg_Power>(d, nullptr); },
         {0x04, 0x00, 0x02, 0x00, 0x04, 0xD0},
         " - SCT; Action: 0004, Function: 0002, 04, D0"},
        {"burst power",
         [](Drive* d) { return std::make_unique<SCT_Power_Governor_Burst_Power>(d, nullptr); },
         {0x04, 0x00, 0x02, 0x00, 0x03, 0xD0},
         " - SCT; Action: 0004, Function: 0002, 03, D0"},
        {"write timer 7 seconds",
         [](Drive* d) { return std::make_unique<SCT_Error_Recovery_Control>(d, false, false, 70, nullptr); },
         {0x03, 0x00, 0x01, 0x00, 0x02, 0x00, 0x46, 0x00},
         " - SCT; Action: 0003, Function: 0001, 02, 00"},
        {"read timer query",
         [](Drive* d) { return std::make_unique<SCT_Error_Recovery_Control>(d, true, true, 70, nullptr); },
         {0x03, 0x00, 0x02, 0x00, 0x01, 0x00},
         " - SCT; Action: 0003, Function: 0002, 01, 00"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        sata_.ataCommands.clear();
        sata_.sctCommands.clear();
        std::unique_ptr<SCT> command = c.make(&drive_);
        ASSERT_EQ(command->GetStatus(), 1);
        EXPECT_EQ(command->GetName(), "SER1" + c.name);
        EXPECT_TRUE(command->Execute());
        EXPECT_EQ(command->GetStatus(), 0);
        ASSERT_EQ(sata_.sctCommands.size(), 1u);
        EXPECT_EQ(sata_.sctCommands[0].keyPage, Sector(c.head));
        // One SMART WRITE LOG of one block to E0h, nothing read back.
        EXPECT_EQ(SmartLogCommands(), std::vector<uint16_t>{0xD6E0});
        uint32_t bytes = 1;
        command->GetData(bytes);
        EXPECT_EQ(bytes, 0u);
    }
}

TEST_F(SctCommands, ADataTableIsOneWriteAndOneBlockRead)
{
    Bytes table(512);
    for (std::size_t i = 0; i < table.size(); ++i) table[i] = static_cast<uint8_t>(i * 7);
    sata_.sctTables[0xC002] = table;

    SCT_Data_Tables command(&drive_, 0xC002, nullptr);
    EXPECT_EQ(command.GetName(), "SER1 - SCT; Action: 0005, Function: 0001, 02, C0");
    ASSERT_TRUE(command.Execute());
    EXPECT_EQ(sata_.sctCommands.at(0).keyPage, Sector({0x05, 0x00, 0x01, 0x00, 0x02, 0xC0}));
    EXPECT_EQ(SmartLogCommands(), (std::vector<uint16_t>{0xD6E0, 0xD5E1}));
    ASSERT_FALSE(sata_.ataCommands.empty());
    EXPECT_EQ(sata_.ataCommands.back().count, 1);
    const ByteSpan data = command.GetReceivedData();
    EXPECT_EQ(Bytes(data.begin(), data.end()), table);
}

// A request with three data blocks, read as the given largest read allows.
class ThreeBlockRequest : public SCT {
public:
    ThreeBlockRequest(DeviceManagement::Device* device, uint8_t maxPerRead) : SCT(device, 3, nullptr)
    {
        SetActionCode(5);
        SetFunctionCode(1);
        SetBlockWord(4, 0x00F0);
        SetMaxSectorsPerRead(maxPerRead);
    }
};

TEST_F(SctCommands, DataIsReadInChunksIntoConsecutiveBlocks)
{
    Bytes table(3 * 512);
    for (std::size_t i = 0; i < table.size(); ++i) table[i] = static_cast<uint8_t>(i / 512 + 1);
    sata_.sctTables[0x00F0] = table;
    for (uint8_t maxPerRead : {uint8_t{1}, uint8_t{255}}) {
        SCOPED_TRACE(int(maxPerRead));
        sata_.ataCommands.clear();
        ThreeBlockRequest command(&drive_, maxPerRead);
        ASSERT_TRUE(command.Execute());
        std::vector<uint16_t> counts;
        for (const auto& sent : sata_.ataCommands) {
            if (sent.command == 0xB0 && (sent.feature & 0xFF) == 0xD5) counts.push_back(sent.count);
        }
        EXPECT_EQ(counts, maxPerRead == 1 ? (std::vector<uint16_t>{1, 1, 1}) : std::vector<uint16_t>{3});
        const ByteSpan data = command.GetReceivedData();
        EXPECT_EQ(Bytes(data.begin(), data.end()), table);
    }
}

TEST_F(SctCommands, TransfersAre512ByteBlocksOnA4KDrive)
{
    sata_.SetSectorSizes(4096, 4096);
    drive_.SetProperty(P::SectorSize, uint32_t{4096});
    sata_.sctTables[0xC002] = Bytes(512, 0x5A);
    SCT_Data_Tables command(&drive_, 0xC002, nullptr);
    ASSERT_TRUE(command.Execute());
    EXPECT_EQ(command.GetDataBufferSize(), 512u);
    EXPECT_EQ(command.GetReceivedData().size(), 512u);
    for (const auto& sent : sata_.ataCommands) {
        if (sent.command == 0xB0) {
            EXPECT_EQ(sent.expectedBytes, 512u);
        }
    }
}

TEST_F(SctCommands, TheStatusWordComesFromCountAndLbaLow)
{
    sata_.sctHandler = [](const SimulatedSataDrive::SctCommand&) {
        SimulatedSataDrive::SctResult result;
        result.value = 0x3412;
        return result;
    };
    SCT_Power_Governor_Burst_Power command(&drive_, nullptr);
    ASSERT_TRUE(command.Execute());
    EXPECT_EQ(command.GetStatusWord(), 0x3412);
}

TEST_F(SctCommands, FailuresOfTheWriteAndOfTheDataRead)
{
    {
        SCOPED_TRACE("the drive refuses the command sector");
        sata_.AddFault(AbortSmart(0xD6));
        SCT_Power_Governor_Burst_Power command(&drive_, nullptr);
        EXPECT_FALSE(command.Execute());
        EXPECT_EQ(command.GetStatus(), 116);
        EXPECT_EQ(command.GetState(), Feature::StateFailed);
        EXPECT_EQ(command.GetStatusWord(), 0);
    }
    {
        SCOPED_TRACE("the drive refuses a feature it does not have (SCT status 000Dh)");
        sata_.sctFeatures.erase(0xD003);
        SCT_Power_Governor_Burst_Power command(&drive_, nullptr);
        EXPECT_FALSE(command.Execute());
        EXPECT_EQ(command.GetStatus(), 116);
    }
    {
        SCOPED_TRACE("the table read fails");
        sata_.AddFault(AbortSmart(0xD5));
        SCT_Data_Tables command(&drive_, 0x0002, nullptr);
        EXPECT_FALSE(command.Execute());
        EXPECT_EQ(command.GetStatus(), 117);
        EXPECT_EQ(command.GetReceivedData().size(), 0u);
    }
    {
        SCOPED_TRACE("the table comes back short");
        TestSupport::Fault shortRead;
        shortRead.matches = TestSupport::OnAtaCommand(0xB0, 0xD5);
        shortRead.shortTransferBy = 100;
        sata_.AddFault(shortRead);
        SCT_Data_Tables command(&drive_, 0x0002, nullptr);
        EXPECT_FALSE(command.Execute());
        EXPECT_EQ(command.GetStatus(), 117);
    }
}

TEST_F(SctCommands, AStatusWordIsTakenOnlyFromWholeByteCells)
{
    uint16_t word = 0;
    EXPECT_TRUE(DecodeSctStatusWord("0~18~52~0", word));
    EXPECT_EQ(word, 0x3412);
    for (const char* text : {"", "0", "0~18", "0~18~", "0~~52", "0~18~256", "0~x~52", "0~-1~52",
                             "0~18~5 2", "0~1800~52"}) {
        SCOPED_TRACE(text);
        word = 0xAAAA;
        EXPECT_FALSE(DecodeSctStatusWord(text, word));
        EXPECT_EQ(word, 0xAAAA);
    }
    EXPECT_EQ(DecodeSctSavesRemaining(ByteSpan()), -1);
    Bytes status(483, 0);
    EXPECT_EQ(DecodeSctSavesRemaining(status), -1);
    status.resize(484, 0);
    status[482] = 0x34;
    status[483] = 0x12;
    EXPECT_EQ(DecodeSctSavesRemaining(status), 0x1234);
}

// ------------------------------------------------------------------ gates

TEST_F(SctCommands, GatesInTheirOrder)
{
    struct Case {
        const char* what;
        std::function<void(Drive&)> change;
        int32_t featureControl, dataTable, errorRecovery;
    };
    const Case cases[] = {
        {"first family", [](Drive&) {}, 1, 1, 1},
        {"second family, other case",
         [](Drive& d) { d.SetProperty(P::Product, ToUpperForTest(ProductFamilyB) + " HD"); }, 1, 1, 1},
        {"a longer name that starts with the first family",
         [](Drive& d) { d.SetProperty(P::Product, std::string(ProductFamilyA) + " 2"); }, 118, 118, 118},
        {"third family: feature control only",
         [](Drive& d) { d.SetProperty(P::Product, std::string(ProductFamilyC)); }, 1, 118, 118},
        {"another family",
         [](Drive& d) { d.SetProperty(P::Product, std::string(ProductFamilyS)); }, 118, 118, 118},
        {"not the maker's",
         [](Drive& d) { d.SetProperty(P::Quorv, false); }, 45, 45, 45},
        {"an error string",
         [](Drive& d) { d.SetProperty(P::ErrorString, std::string("locked")); }, 252, 252, 252},
        {"a RAID volume not behind the maker's driver",
         [](Drive& d) { d.SetProperty(P::RAID, true); }, 97, 97, 97},
        {"a RAID volume before a foreign product",
         [](Drive& d) { d.SetProperty(P::RAID, true); d.SetProperty(P::Product, std::string("x")); }, 97, 97, 97},
        {"unknown sector size",
         [](Drive& d) { d.SetProperty(P::SectorSize, uint32_t{0}); }, 141, 141, 141},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Drive drive;
        DescribeFamilyADrive(drive, "SER2");
        ASSERT_TRUE(drive.Connect());
        c.change(drive);
        sata_.sctCommands.clear();
        SCT_Write_Cache_State featureControl(&drive, true, false, false, 0, nullptr);
        SCT_Data_Tables dataTable(&drive, 2, nullptr);
        SCT_Error_Recovery_Control errorRecovery(&drive, true, true, 0, nullptr);
        EXPECT_EQ(featureControl.GetStatus(), c.featureControl);
        EXPECT_EQ(dataTable.GetStatus(), c.dataTable);
        EXPECT_EQ(errorRecovery.GetStatus(), c.errorRecovery);
        EXPECT_TRUE(sata_.sctCommands.empty());
    }
}

TEST_F(SctCommands, ADeviceFaultGates188AndAnUnreachableDrive4)
{
    // The drive reports DF on the command that tests the connection.
    TestSupport::Fault fault;
    fault.deviceFault = true;
    fault.ataError = 0x04;
    fault.count = -1;
    sata_.AddFault(fault);
    SCT_Write_Cache_State faulted(&drive_, true, false, false, 0, nullptr);
    EXPECT_EQ(faulted.GetStatus(), 188);

    Drive absent;
    absent.SetProperty(P::DevicePath, std::string("/dev/sg9"));
    SCT_Write_Cache_State unreachable(&absent, true, false, false, 0, nullptr);
    EXPECT_EQ(unreachable.GetStatus(), 4);
    EXPECT_FALSE(unreachable.Execute());
    EXPECT_EQ(unreachable.GetStatus(), 4);
}

TEST_F(SctCommands, ADriveWithoutAnAtaCommandSetEndsWith3)
{
    // As an NVMe drive of an admitted family would be: the maker's, the family, no ATA.
    drive_.RemoveAllCommandSets();
    SCT_Power_Governor_Mode command(&drive_, true, 0, nullptr);
    EXPECT_EQ(command.GetStatus(), 3);
    EXPECT_FALSE(command.Execute());
    EXPECT_EQ(command.GetStatus(), 3);
    EXPECT_EQ(command.GetSavesRemaining(), -1);
    EXPECT_TRUE(sata_.sctCommands.empty());
}

// Every SCT class asks last whether the drive can carry SCT: a drive of an admitted
// family without the ATA set ends with 3, one without a usable sector size with 141, and a
// drive of no admitted family hears 118 first, whatever it lacks.
TEST_F(SctCommands, TheTransportIsAskedAfterTheFamily)
{
    using Make = std::function<std::unique_ptr<SCT>(Drive*)>;
    const std::pair<const char*, Make> classes[] = {
        {"write cache state", [](Drive* d) { return std::make_unique<SCT_Write_Cache_State>(d, true, false, false, 0, nullptr); }},
        {"power governor mode", [](Drive* d) { return std::make_unique<SCT_Power_Governor_Mode>(d, false, 1, nullptr); }},
        {"NCQ supported", [](Drive* d) { return std::make_unique<SCT_NCQ_Supported>(d, true, nullptr); }},
        {"data table", [](Drive* d) { return std::make_unique<SCT_Data_Tables>(d, 2, nullptr); }},
        {"error recovery", [](Drive* d) { return std::make_unique<SCT_Error_Recovery_Control>(d, true, true, 0, nullptr); }},
        {"COMINIT", [](Drive* d) { return std::make_unique<SCT_COMINIT>(d, nullptr); }},
        {"PHY configuration", [](Drive* d) { return std::make_unique<SCT_Custom_PHY>(d, 0, std::vector<uint16_t>{}, nullptr); }},
        {"PHY speed", [](Drive* d) { return std::make_unique<SCT_PHY_Speed>(d, 1, nullptr); }},
        {"SSC", [](Drive* d) { return std::make_unique<SCT_SSC>(d, true, nullptr); }},
        {"Write Same", [](Drive* d) { return std::make_unique<SCT_Write_Same>(d, 0, 0, 1, 0, nullptr); }},
    };
    struct Case {
        const char* what;
        std::function<void(Drive&)> change;
        int32_t status;
    };
    const Case cases[] = {
        {"no ATA command set", [](Drive& d) { d.RemoveAllCommandSets(); }, 3},
        {"no sector size", [](Drive& d) { d.SetProperty(P::SectorSize, uint32_t{0}); }, 141},
        {"no family and no ATA command set",
         [](Drive& d) { d.RemoveAllCommandSets(); d.SetProperty(P::Product, std::string("x")); }, 118},
        {"no family and no sector size",
         [](Drive& d) { d.SetProperty(P::SectorSize, uint32_t{0}); d.SetProperty(P::Product, std::string("x")); }, 118},
    };
    for (const Case& c : cases) {
        for (const auto& [name, make] : classes) {
            SCOPED_TRACE(std::string(c.what) + ", " + name);
            Drive drive;
            DescribeFamilyADrive(drive, "SER3");
            ASSERT_TRUE(drive.Connect());
            c.change(drive);
            EXPECT_EQ(make(&drive)->GetStatus(), c.status);
        }
    }
    EXPECT_TRUE(sata_.sctCommands.empty());
}

// ------------------------------------------------------------------ remaining saves

TEST_F(SctCommands, SavesRemainingByFirmwareAndCustomer)
{
    struct Case {
        const char* product;
        const char* oem;
        const char* firmware;
        int32_t expected;  // with the drive reporting 7
        bool asksDrive;
    };
    const std::string familyBVariant = std::string(ProductFamilyB) + " M2";
    const Case cases[] = {
        {ProductFamilyA, "", "XCV10252", 100, false},
        {ProductFamilyA, "", "XCV10253", 7, true},
        {ProductFamilyA, CustomerX, "XCV10B00", 100, false},
        {ProductFamilyA, CustomerX, "XCV10B01", 7, true},
        {ProductFamilyA, CustomerY, "XCV10100", 7, true},
        {ProductFamilyA, "", "XCV10", 100, false},  // no generation characters
        {familyBVariant.c_str(), "", "XCV10310", 100, false},
        {familyBVariant.c_str(), "", "XCV10311", 7, true},
        {familyBVariant.c_str(), CustomerX, "XCV10B00", 100, false},
        {ProductFamilyC, "", "XCV10100", 7, true},
    };
    sata_.sctSavesRemaining = 7;
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.product) + " " + c.oem + " " + c.firmware);
        drive_.SetProperty(P::Product, std::string(c.product));
        drive_.SetProperty(P::OEM, std::string(c.oem));
        drive_.SetProperty(P::Firmware, std::string(c.firmware));
        SCT_Write_Cache_State command(&drive_, false, false, false, 2, nullptr);
        sata_.ataCommands.clear();
        EXPECT_EQ(command.GetSavesRemaining(), c.expected);
        std::vector<uint8_t> codes;
        for (const auto& sent : sata_.ataCommands) {
            if (sent.command != 0x00) codes.push_back(sent.command);
        }
        EXPECT_EQ(codes, c.asksDrive ? (std::vector<uint8_t>{0xC8, 0xB0}) : std::vector<uint8_t>{});
        if (c.asksDrive) {
            ASSERT_FALSE(sata_.ataCommands.empty());
            EXPECT_EQ(sata_.ataCommands.back().feature & 0xFF, 0xD5);
            EXPECT_EQ(sata_.ataCommands.back().lba & 0xFF, 0xE0);
        }
    }
}

TEST_F(SctCommands, CheckSavesRemainingWarnsAndCancels)
{
    struct Case {
        int count;  // -1: the SCT status cannot be read
        bool cancelAtZero;
        std::string printed;
        int32_t result;
    };
    const std::string zero =
        "Warning: The number of SCT saves remaining has reached 0. Settings will NOT persist "
        "over power-cycle!\n";
    const Case cases[] = {
        {51, true, "", 1},
        {50, true, "Warning: The number of SCT saves remaining = 50\n", 1},
        {1, false, "Warning: The number of SCT saves remaining = 1\n", 1},
        {0, false, zero, 1},
        {0, true,
         zero + "Canceling SCT command since there are no SCT saves remaining and it requires a "
                "power-cycle.\n",
         81},
        {-1, false, "Error: Failed to read the remaining number of SCT saves.\n", 81},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.count);
        if (c.count < 0) {
            sata_.AddFault(AbortSmart(0xD5));
        } else {
            sata_.sctSavesRemaining = static_cast<uint16_t>(c.count);
        }
        SCT_Write_Cache_State command(&drive_, false, false, false, 2, nullptr);
        TestSupport::ConsoleCapture console;
        EXPECT_EQ(command.CheckSavesRemaining(c.cancelAtZero), c.result);
        EXPECT_EQ(console.Text(), c.printed);
    }
}

TEST_F(SctCommands, LogLinesCarryTheNameInForce)
{
    SCT_Write_Cache_State featureControl(&drive_, true, false, false, 0, nullptr);
    EXPECT_EQ(log_.TextsOf("SER1 - SCT"),
              (std::vector<std::string>{"Initialized with status: 1.", "Initialized with status: 1.",
                                        "Initialized with status: 1."}));
    featureControl.Execute();
    EXPECT_EQ(log_.TextsOf("SER1 - SCT; Action: 0004, Function: 0002, 01, 00"),
              (std::vector<std::string>{"Executing...", "Drive connection successful.", "Passed."}));

    SCT_Data_Tables table(&drive_, 2, nullptr);
    EXPECT_EQ(log_.TextsOf("SER1 - SCT; Action: 0005, Function: 0001, 02, 00"),
              (std::vector<std::string>{"Initialized with status: 1.", "Initialized with status: 1."}));
}

}  // namespace
