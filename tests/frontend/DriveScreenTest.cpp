// The drive screens built from drives set up by hand: the rows that depend on a drive's
// family, its properties and its answers to the native-maximum read.

#include "frontend/DriveScreen.h"
#include "frontend/ProgramSetup.h"

#include "catalogue/ProductNames.h"
#include "common/Markup.h"
#include "devicemanagement/Adapter_NVMe_Linux.h"
#include "devicemanagement/Drive.h"
#include "devicemanagement/PropertyDescriptors.h"
#include "support/FakeSystem.h"
#include "support/SimulatedSataDrive.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace {

namespace P = DeviceManagement::Properties;
using DeviceManagement::Device;
using DeviceManagement::Drive;

// One SATA drive on /dev/sg0, connected through ATA pass-through, with the properties a
// scan would give it set by each test.
class DriveScreen : public ::testing::Test {
protected:
    DriveScreen()
    {
        SetUpProgramInfo(program_, "./corvane");
        host_.AddNode("/dev/sg0", &sata_);
        drive_.SetProperty(P::DevicePath, std::string("/dev/sg0"));
        drive_.SetProperty(P::Index, int32_t{0});
        drive_.SetProperty(P::SerialNumber, std::string("SER1"));
        drive_.SetProperty(P::SectorSize, uint32_t{512});
        drive_.SetProperty(P::MaximumLBA, static_cast<uint64_t>(sata_.nativeMaxLba + 1));
    }

    void SetUp() override { ASSERT_TRUE(drive_.Connect()); }

    // As the console shows it: the colour tags are dropped on the way out.
    std::string Information()
    {
        return StripMarkup(BuildDriveScreenText(true, program_, {&drive_}));
    }

    bool Shows(const std::string& text) { return Information().find(text) != std::string::npos; }

    // Both native-maximum reads are aborted by the drive.
    void FailNativeMaximum()
    {
        for (uint8_t command : {0x27, 0xF8}) {
            TestSupport::Fault fault;
            fault.matches = TestSupport::OnAtaCommand(command);
            fault.count = -1;
            fault.ataError = 0x04;
            sata_.AddFault(fault);
        }
    }

    std::vector<uint8_t> CommandsSinceStart() const
    {
        std::vector<uint8_t> codes;
        for (const auto& command : sata_.ataCommands) codes.push_back(command.command);
        return codes;
    }

    TestSupport::FakeSystem host_;
    TestSupport::SimulatedSataDrive sata_;
    Drive drive_;
    ProgramInfo program_;
};

TEST_F(DriveScreen, FamilyRulesChooseTheSscSpeedAndPhyRows)
{
    struct Case {
        std::string product;
        std::string firmware;
        bool lsi;
        bool ssc, speed, phy;
    };
    const std::string s = ProductFamilyS;
    for (const Case& c : std::vector<Case>{
             {ProductFamilyA, "ABC", false, true, true, true},
             // Family B by containment, ignoring case: its variants count too.
             {ProductFamilyKinterraHD, "ABC", false, true, true, true},
             {"kinterra", "ABC", false, true, true, true},
             {ProductFamilyC, "ABC", false, true, true, true},
             // Family S only from its firmware level on, compared as text.
             {s, FirmwarePrefixS, false, true, false, false},
             {s, std::string(FirmwarePrefixS) + "99", false, true, false, false},
             {s, "5B9", false, false, false, false},
             {s, "6", false, true, false, false},
             {s, "", false, false, false, false},
             // The controller-family flag shows the speed whatever the family.
             {ProductFamilyZandrel, "ABC", true, false, true, false},
             {ProductFamilyZandrel, "ABC", false, false, false, false},
             {"", "", false, false, false, false}}) {
        drive_.SetProperty(P::Product, c.product);
        drive_.SetProperty(P::Firmware, c.firmware);
        drive_.SetProperty(P::LSI, c.lsi);
        drive_.SetProperty(P::SSCEnabled, true);
        drive_.SetProperty(P::SataNegotiatedSpeed, int32_t{3});
        drive_.SetProperty(P::PhyConfig, int32_t{1});
        const std::string text = Information();
        const std::string label = c.product + "/" + c.firmware;
        EXPECT_EQ(text.find("| SSC:") != std::string::npos, c.ssc) << label;
        EXPECT_EQ(text.find("| Negotiated SATA Speed: | 6.0 Gbs") != std::string::npos, c.speed)
            << label << "\n" << text;
        EXPECT_EQ(text.find("| PHY Config:") != std::string::npos, c.phy) << label;
    }
}

TEST_F(DriveScreen, SpeedAndPhyConfigValuesHaveTheirNames)
{
    drive_.SetProperty(P::Product, std::string(ProductFamilyA));
    struct Speed {
        int32_t value;
        const char* name;
    };
    for (const Speed& c : std::vector<Speed>{
             {1, "1.5 Gbs"}, {2, "3.0 Gbs"}, {3, "6.0 Gbs"}, {0x102, "3.0 Gbs"},
             {0, "Unknown"}, {4, "Unknown"}}) {
        drive_.SetProperty(P::SataNegotiatedSpeed, c.value);
        EXPECT_TRUE(Shows(std::string("| Negotiated SATA Speed: | ") + c.name)) << c.value;
    }

    struct Phy {
        std::optional<int32_t> value;
        std::optional<std::string> text;
    };
    for (const Phy& c : std::vector<Phy>{{0, "0 (Default Enterprise Settings)"},
                                         {1, "1 (Client Settings)"},
                                         {2, "2 (Alternate Enterprise Settings)"},
                                         {6, "6 (Custom Settings)"},
                                         {3, std::nullopt},
                                         {std::nullopt, std::nullopt}}) {
        if (c.value) {
            drive_.SetProperty(P::PhyConfig, *c.value);
        } else {
            drive_.GetProperties().Remove(drive_.GetProperties().Find(P::PhyConfig));
        }
        const std::string text = Information();
        if (c.text) {
            EXPECT_NE(text.find("| PHY Config:            | " + *c.text), std::string::npos)
                << text;
        } else {
            EXPECT_EQ(text.find("PHY Config"), std::string::npos) << text;
        }
    }
}

TEST_F(DriveScreen, StatusSwitchesAndCapacityRows)
{
    drive_.SetProperty(P::SMARTEnabled, true);
    drive_.SetProperty(P::WriteCacheEnabled, std::string("true"));  // only "True" is on
    drive_.SetProperty(P::PhysicalSize, int64_t{1500000000});
    std::string text = Information();
    EXPECT_NE(text.find("| Drive Status:     | Healthy "), std::string::npos) << text;
    EXPECT_NE(text.find("| SMART:            | ON "), std::string::npos) << text;
    EXPECT_NE(text.find("| DIPM:             | OFF "), std::string::npos) << text;
    EXPECT_NE(text.find("| Write Cache:      | OFF "), std::string::npos) << text;
    EXPECT_NE(text.find("| Current Capacity: | 1.50 GB "), std::string::npos) << text;

    drive_.SetProperty(P::ErrorString, std::string("Drive is worn out"));
    EXPECT_TRUE(Shows("| Drive Status:     | Drive is worn out "));
}

TEST_F(DriveScreen, DriveTextStaysInItsCell)
{
    drive_.SetProperty(P::ModelNumber, std::string("MODEL~EXTRA<c:LIGHTRED>red</c>"));
    const std::string text = BuildDriveScreenText(true, program_, {&drive_});
    EXPECT_NE(text.find("| Model Number:     | MODEL?EXTRA<c\\:LIGHTRED>red</c> |"),
              std::string::npos)
        << text;
    EXPECT_EQ(text.find("EXTRA |"), std::string::npos);
}

// A maximum address that could not be read is no value: no row for it (all ones would
// read as a real address), and no share of the native size.
TEST_F(DriveScreen, AnAbsentMaximumLbaHasNoRowAndNoShare)
{
    drive_.GetProperties().Remove(drive_.GetProperties().Find(P::MaximumLBA));
    const std::string text = Information();
    EXPECT_EQ(text.find("Current MAX LBA"), std::string::npos) << text;
    EXPECT_EQ(text.find("0xFFFFFFFFFFFFFFFF"), std::string::npos) << text;
    EXPECT_NE(text.find("| Native MAX LBA:   | Failed to read native max. "), std::string::npos)
        << text;
}

TEST_F(DriveScreen, AShareFarBeyondAnyPercentageIsTreatedAsAFailedRead)
{
    // 2^62 sectors of a 200-sector drive: the share does not fit any integer a
    // percentage is kept in.
    sata_.nativeMaxLba = 199;
    drive_.SetProperty(P::MaximumLBA, uint64_t{1} << 62);
    EXPECT_TRUE(Shows("| Native MAX LBA:   | Failed to read native max. "));
}

TEST_F(DriveScreen, AfterAFailedReadTheFirstSectorIsReadIntoASectorSizedBuffer)
{
    sata_.SetSectorSizes(4096, 4096);
    drive_.SetProperty(P::SectorSize, uint32_t{4096});
    FailNativeMaximum();
    EXPECT_TRUE(Shows("Failed to read native max."));
    const auto& read = sata_.ataCommands.back();
    EXPECT_EQ(read.command, 0xC8);
    EXPECT_EQ(read.lba, 0u);
    EXPECT_EQ(read.count, 1u);
    EXPECT_EQ(sata_.commands[read.scsiIndex].dxferLength, 4096u);
    EXPECT_FALSE(read.transferFailed);
}

// A sector size read as -1 is 4 GiB when taken as unsigned; the command set would move
// that many bytes into whatever buffer it was given. The screen reads nothing then.
TEST_F(DriveScreen, AnUntrustworthySectorSizeSendsNoRead)
{
    FailNativeMaximum();
    for (const std::optional<int64_t> size :
         std::vector<std::optional<int64_t>>{int64_t{-1}, int64_t{1} << 20, std::nullopt}) {
        if (size) {
            drive_.SetProperty(P::SectorSize, *size);
        } else {
            drive_.GetProperties().Remove(drive_.GetProperties().Find(P::SectorSize));
        }
        sata_.ataCommands.clear();
        EXPECT_TRUE(Shows("Failed to read native max."));
        const std::vector<uint8_t> codes = CommandsSinceStart();
        const bool readDma = std::find(codes.begin(), codes.end(), 0xC8) != codes.end();
        // Without a sector size the command set moves nothing, so a read is harmless.
        EXPECT_EQ(readDma, !size.has_value()) << (size ? *size : 0);
    }
}

TEST_F(DriveScreen, DriveListShowsDrivesOnlyWithTheListRows)
{
    Drive second;
    second.SetProperty(P::Index, int32_t{1});
    second.SetProperty(P::DevicePath, std::string("/dev/sg7"));
    second.SetProperty(P::ModelNumber, std::string("MODEL 2"));
    DeviceManagement::Adapter_NVMe_Linux adapter(0, "/dev/nvme9");
    drive_.SetProperty(P::ModelNumber, std::string("MODEL 1"));

    sata_.ataCommands.clear();
    const std::string text = BuildDriveScreenText(false, program_, {&adapter, &drive_, &second});
    // The adapter adds nothing; the second drive, on no path of its own and under no NVMe
    // adapter, gets the sentence.
    EXPECT_EQ(text,
              "Drive List\n\n"
              "-----------------------------\n"
              "| Drive Index:   | 0        |\n"
              "-----------------------------\n"
              "| Drive Series:  |          |\n"
              "| Model Number:  | MODEL 1  |\n"
              "| Serial Number: | SER1     |\n"
              "| Firmware:      |          |\n"
              "| Device Path:   | /dev/sg0 |\n"
              "-----------------------------\n\n"
              "-----------------------------\n"
              "| Drive Index:   | 1        |\n"
              "-----------------------------\n"
              "| Drive Series:  |          |\n"
              "| Model Number:  | MODEL 2  |\n"
              "| Serial Number: |          |\n"
              "| Firmware:      |          |\n"
              "| Device Path:   | /dev/sg7 |\n"
              "-----------------------------\n"
              "\nUnable to communicate with the drive. Only basic information was queried.\n\n");
    EXPECT_TRUE(sata_.ataCommands.empty()) << "the list asks the drives nothing";
}

}  // namespace
