// "-self_test" as a user runs it, and the self-test object on a scanned drive: the
// captive subcommand in LBA 7:0 of SMART EXECUTE OFF-LINE IMMEDIATE, the 1800-second
// time-out on both commands and back to the path's own afterwards, byte 363.

#include "commands/DriveCommandHost.h"

#include "catalogue/ProductNames.h"
#include "commands/SelfTest.h"
#include "devicemanagement/Device.h"
#include "devicemanagement/LogRecorder.h"

#include <gtest/gtest.h>

using CommandTest::kDone;
using CommandTest::kInvalid;
using FrontEndTest::kBanner;
using FrontEndTest::RunResult;
using CommandTest::Status;
using TestSupport::Fault;
using TestSupport::OnAtaCommand;

namespace {

constexpr unsigned kSelfTestTimeoutMs = 1800 * 1000;

class SelfTest : public CommandTest::DriveCommandHost {
protected:
    SelfTest() { UseCatalogueDrive(ProductFamilyA); }

    const std::string kNotice = "This can take several minutes to complete.\n";
};

}  // namespace

TEST_F(SelfTest, EachTestTypeRunsCaptiveAndReadsTheOutcome)
{
    struct Case {
        const char* type;
        uint8_t subcommand;
    };
    for (const Case& c : {Case{"short", 0x81}, Case{"extended", 0x82}, Case{"conveyance", 0x83}}) {
        SCOPED_TRACE(c.type);
        const std::size_t before = program_.sata.ataCommands.size();
        const RunResult run = Run({"-drive_index", "0", "-self_test", c.type});
        EXPECT_EQ(run.status, 0);
        EXPECT_EQ(After(run, {"-drive_index", "0"}),
                  std::string("Executing ") + c.type + " self-test routine.\n" + kNotice + kDone);

        const auto smart = AtaSince(before, 0xB0);
        ASSERT_EQ(smart.size(), 2u);
        EXPECT_EQ(smart[0].feature, 0xD4);
        EXPECT_EQ(smart[0].lba, 0xC24F00u | c.subcommand);
        EXPECT_EQ(smart[0].count, 0);
        EXPECT_EQ(smart[0].device & 0x40, 0x40);
        EXPECT_EQ(smart[0].protocol, 3);  // non-data
        EXPECT_EQ(smart[1].feature, 0xD0);
        EXPECT_EQ(smart[1].lba, 0xC24F00u);
        EXPECT_EQ(smart[1].count, 1);
        EXPECT_EQ(TimeoutOf(smart[0]), kSelfTestTimeoutMs);
        EXPECT_EQ(TimeoutOf(smart[1]), kSelfTestTimeoutMs);
        ASSERT_FALSE(program_.sata.selfTestLog.empty());
        EXPECT_EQ(program_.sata.selfTestLog.back().subcommand, c.subcommand);
    }
}

TEST_F(SelfTest, FailuresEndWithTheirStatusAndTheTimeoutComesBack)
{
    DeviceManagement::Device* drive = ScannedDevice(0);
    ASSERT_NE(drive, nullptr);
    const int32_t pathTimeout = drive->GetTimeout();
    ASSERT_EQ(pathTimeout, 5);

    struct Case {
        const char* name;
        std::function<void(TestSupport::SimulatedSataDrive&)> arrange;
        int32_t status;
        std::string logLine;
    };
    const Case cases[] = {
        {"passes", [](auto&) {}, 0, ""},
        {"test aborted",
         [](auto& sata) {
             Fault fault;
             fault.matches = OnAtaCommand(0xB0, 0xD4);
             fault.ataError = 0x04;
             sata.AddFault(fault);
         },
         120, "SMART Execute offline immediate failed with an error code = "},
        {"test timed out",
         [](auto& sata) {
             Fault fault;
             fault.matches = OnAtaCommand(0xB0, 0xD4);
             fault.timeout = true;
             sata.AddFault(fault);
         },
         120, "SMART Execute offline immediate failed with an error code = "},
        {"test failed on the drive", [](auto& sata) { sata.selfTestOutcome = 0x7; }, 120,
         "SMART Execute offline immediate failed with an error code = "},
        {"data aborted",
         [](auto& sata) {
             Fault fault;
             fault.matches = OnAtaCommand(0xB0, 0xD0);
             fault.ataError = 0x04;
             sata.AddFault(fault);
         },
         23, "SMART Read data failed with an error code = "},
        {"data short",
         [](auto& sata) {
             Fault fault;
             fault.matches = OnAtaCommand(0xB0, 0xD0);
             fault.shortTransferBy = 200;
             sata.AddFault(fault);
         },
         23, "SMART Read data failed with an error code = "},
        {"status byte 21h",
         [](auto& sata) { sata.smartDataPatches[363] = 0x21; }, 169,
         "SMART test failed. Self-test status byte = 33"},
        {"still running (F9h)",
         [](auto& sata) { sata.smartDataPatches[363] = 0xF9; }, 169,
         "SMART test failed. Self-test status byte = 249"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        program_.sata.selfTestOutcome = 0;
        program_.sata.smartDataPatches.clear();
        c.arrange(program_.sata);
        DiscoveryTest::LogRecorder log;
        ShortSelfTest test(drive, nullptr);
        ASSERT_EQ(test.GetStatus(), 1);
        EXPECT_EQ(test.Execute(), c.status == 0);
        EXPECT_EQ(test.GetStatus(), c.status);
        EXPECT_EQ(test.GetState(), c.status == 0 ? Feature::StatePassed : Feature::StateFailed);
        EXPECT_EQ(drive->GetTimeout(), pathTimeout);
        const auto texts = log.TextsOf(test.GetName());
        if (!c.logLine.empty()) {
            bool found = false;
            for (const auto& text : texts) found = found || text.rfind(c.logLine, 0) == 0;
            EXPECT_TRUE(found) << c.logLine;
        }
        // The path really answers with its own time-out again.
        const std::size_t before = program_.sata.ataCommands.size();
        ASSERT_TRUE(drive->TestConnection());
        ASSERT_GT(program_.sata.ataCommands.size(), before);
        EXPECT_EQ(TimeoutOf(program_.sata.ataCommands.back()), 5000u);
    }
}

TEST_F(SelfTest, GatesInTheirOrderSendNothing)
{
    const std::size_t before = program_.sata.ataCommands.size();
    // Case kept: "Short" is no test type.
    RunResult run = Run({"-drive_index", "0", "-self_test", "Short"});
    EXPECT_EQ(run.status, 168);
    EXPECT_EQ(After(run, {"-drive_index", "0"}),
              Status("Error: Invalid self-test given. Valid tests are: 'short' 'extended' "
                         "and 'conveyance'."));

    run = Run({"-self_test", "short"});
    EXPECT_EQ(run.status, 73);
    EXPECT_EQ(run.output, kBanner + kInvalid);

    // The maker's NVMe drive has no ATA command set.
    run = Run({"-drive_index", "2", "-self_test", "short"});
    EXPECT_EQ(run.status, 3);

    // Another family of the maker.
    UseCatalogueDrive(ProductFamilyLunavik);
    run = Run({"-drive_index", "0", "-self_test", "short"});
    EXPECT_EQ(run.status, 118);
    EXPECT_EQ(After(run, {"-drive_index", "0"}),
              Status("Error: This feature does not support this drive."));

    UseOtherMakersDrive();
    run = Run({"-drive_index", "0", "-self_test", "short"});
    EXPECT_EQ(run.status, 45);
    for (const auto& smart : AtaSince(before, 0xB0)) {
        EXPECT_NE(smart.feature, 0xD4);
    }
}

TEST_F(SelfTest, BothVendorFamiliesAndTheVariantsOfTheSecondRunIt)
{
    for (const char* family : {ProductFamilyA, ProductFamilyB, ProductFamilyKinterraHD}) {
        SCOPED_TRACE(family);
        UseCatalogueDrive(family);
        const RunResult run = Run({"-drive_index", "0", "-self_test", "extended"});
        EXPECT_EQ(run.status, 0);
    }
}
