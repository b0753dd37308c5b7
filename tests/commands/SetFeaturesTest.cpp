// "-enable_dipm"/"-disable_dipm", "-enable_wc"/"-disable_wc" and "-set_temp_threshold" as
// a user runs them, and the NVMe power-governor setting as the "-pg_mode" command builds
// it: what reached the drive (SET FEATURES registers, NVMe Set Features dwords and
// namespace) and what the console shows.

#include "commands/DriveCommandHost.h"

#include "catalogue/ProductNames.h"
#include "commands/SetFeatures.h"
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

class SetFeatures : public CommandTest::DriveCommandHost {
protected:
    SetFeatures()
    {
        program_.sata.SetIdentifyBit(78, 3, true);  // DIPM supported
    }

    std::vector<TestSupport::SimulatedNvmeController::FeatureChange> NvmeChanges() const
    {
        return program_.nvme.featureChanges;
    }
};

}  // namespace

// ------------------------------------------------------------------ DIPM

TEST_F(SetFeatures, DipmSwitchesSataFeature03AndConfirmsItFromIdentifyWord79)
{
    struct Case {
        std::vector<std::string> options;
        uint8_t subcommand;
        bool enabledAfter;
        std::string line;
    };
    const Case cases[] = {
        {{"-enable_dipm"}, 0x10, true, "Enable DIPM succeeded.\n"},
        {{"-disable_dipm"}, 0x90, false, "Disable DIPM succeeded.\n"},
        // Both given: the enable wins.
        {{"-disable_dipm", "-enable_dipm"}, 0x10, true, "Enable DIPM succeeded.\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        program_.sata.sataFeaturesEnabled.clear();
        if (!c.enabledAfter) program_.sata.sataFeaturesEnabled.insert(0x03);
        const std::size_t before = program_.sata.ataCommands.size();
        std::vector<std::string> words{"-drive_index", "0"};
        words.insert(words.end(), c.options.begin(), c.options.end());
        const RunResult run = Run(words);
        EXPECT_EQ(run.status, 0);
        EXPECT_EQ(After(run, {"-drive_index", "0"}), c.line + kDone);

        const auto sent = AtaSince(before, 0xEF);
        ASSERT_EQ(sent.size(), 1u);
        EXPECT_EQ(sent[0].feature, c.subcommand);
        EXPECT_EQ(sent[0].count, 0x03);
        EXPECT_EQ(sent[0].lba, 0u);
        EXPECT_EQ(sent[0].device & 0x40, 0x40);
        EXPECT_EQ(sent[0].protocol, 3);  // non-data
        EXPECT_EQ(program_.sata.sataFeaturesEnabled.count(0x03) != 0, c.enabledAfter);
        // Identified again after the command: that is where the confirmation comes from.
        bool seenSetFeatures = false;
        bool identifiedAfter = false;
        for (const auto& one : AtaSince(before)) {
            seenSetFeatures = seenSetFeatures || one.command == 0xEF;
            identifiedAfter = identifiedAfter || (seenSetFeatures && one.command == 0xEC);
        }
        EXPECT_TRUE(identifiedAfter);
    }
}

TEST_F(SetFeatures, DipmFailuresAndGatesInTheirOrder)
{
    const std::string failed = "Enable DIPM failed!\n";
    // The drive refuses the command.
    program_.sata.refusedSubcommands = {0x10};
    RunResult run = Run({"-drive_index", "0", "-enable_dipm"});
    EXPECT_EQ(run.status, 108);
    EXPECT_EQ(After(run, {"-drive_index", "0"}),
              failed + Status("Error: ATA Set Feature command failed."));

    // The drive takes the command but identify still shows the old state.
    program_.sata.refusedSubcommands.clear();
    program_.sata.ignoredSubcommands = {0x10};
    run = Run({"-drive_index", "0", "-enable_dipm"});
    EXPECT_EQ(run.status, 108);
    EXPECT_EQ(After(run, {"-drive_index", "0"}),
              failed + Status("Error: ATA Set Feature command failed."));
    program_.sata.ignoredSubcommands.clear();

    // Gates: nothing reaches the drive, nothing but the status line is printed.
    std::size_t before = program_.sata.ataCommands.size();
    run = Run({"-enable_dipm"});
    EXPECT_EQ(run.status, 73);
    EXPECT_EQ(run.output, kBanner + kInvalid);

    // The maker's NVMe drive passes the common checks, then has no ATA command set.
    run = Run({"-drive_index", "2", "-enable_dipm"});
    EXPECT_EQ(run.status, 3);
    EXPECT_EQ(After(run, {"-drive_index", "2"}).rfind("The tool cannot communicate", 0), 0u);
    EXPECT_TRUE(NvmeChanges().empty());

    program_.sata.SetIdentifyBit(78, 3, false);
    run = Run({"-drive_index", "0", "-disable_dipm"});
    EXPECT_EQ(run.status, 124);
    EXPECT_EQ(After(run, {"-drive_index", "0"}),
              Status("Error: Drive does not support DIPM."));

    UseOtherMakersDrive();
    run = Run({"-drive_index", "0", "-enable_dipm"});
    EXPECT_EQ(run.status, 45);
    EXPECT_EQ(After(run, {"-drive_index", "0"}), Status("Error: Drive is not an Quorv SSD."));
    EXPECT_TRUE(AtaSince(before, 0xEF).empty());
}

// ------------------------------------------------------------------ write cache

TEST_F(SetFeatures, WriteCacheSwitchesAndConfirmsFromIdentifyWord85)
{
    program_.sata.writeCacheEnabled = true;
    std::size_t before = program_.sata.ataCommands.size();
    RunResult run = Run({"-drive_index", "0", "-disable_wc"});
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(After(run, {"-drive_index", "0"}), "Disable Write Cache succeeded.\n" + kDone);
    auto sent = AtaSince(before, 0xEF);
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].feature, 0x82);
    EXPECT_EQ(sent[0].count, 0);
    EXPECT_FALSE(program_.sata.writeCacheEnabled);

    before = program_.sata.ataCommands.size();
    run = Run({"-drive_index", "0", "-disable_wc", "-enable_wc"});
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(After(run, {"-drive_index", "0"}), "Enable Write Cache succeeded.\n" + kDone);
    sent = AtaSince(before, 0xEF);
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].feature, 0x02);
    EXPECT_TRUE(program_.sata.writeCacheEnabled);

    program_.sata.ignoredSubcommands = {0x82};
    run = Run({"-drive_index", "0", "-disable_wc"});
    EXPECT_EQ(run.status, 108);
    EXPECT_EQ(After(run, {"-drive_index", "0"}),
              "Disable Write Cache failed!\n" + Status("Error: ATA Set Feature command failed."));
}

TEST_F(SetFeatures, WriteCacheOnLsiDrivesOnlyForTheirOneCustomer)
{
    struct Case {
        const char* customer;
        int32_t status;
    };
    const Case cases[] = {{CustomerY, 0}, {CustomerNorbek, 148}, {nullptr, 148}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.customer != nullptr ? c.customer : "maker's own");
        UseCatalogueDrive(ProductFamilyLunavik, c.customer);
        const std::size_t before = program_.sata.ataCommands.size();
        const RunResult run = Run({"-drive_index", "0", "-enable_wc"});
        EXPECT_EQ(run.status, c.status);
        EXPECT_EQ(AtaSince(before, 0xEF).size(), c.status == 0 ? 1u : 0u);
        if (c.status == 148) {
            EXPECT_EQ(After(run, {"-drive_index", "0"}), Status("Error: Invalid drive SKU."));
        }
    }
    // Without write cache support the SKU rule still has the last word on an LSI drive.
    program_.sata.SetIdentifyBit(82, 5, false);
    const RunResult run = Run({"-drive_index", "0", "-enable_wc"});
    EXPECT_EQ(run.status, 148);
}

TEST_F(SetFeatures, WriteCacheWithoutSupportOrOnNvme)
{
    program_.sata.SetIdentifyBit(82, 5, false);
    RunResult run = Run({"-drive_index", "0", "-enable_wc"});
    EXPECT_EQ(run.status, 125);
    EXPECT_EQ(After(run, {"-drive_index", "0"}),
              Status("Error: Drive does not support Write Cache."));

    run = Run({"-drive_index", "2", "-disable_wc"});
    EXPECT_EQ(run.status, 3);
    EXPECT_TRUE(NvmeChanges().empty());

    run = Run({"-disable_wc"});
    EXPECT_EQ(run.status, 73);
    EXPECT_EQ(run.output, kBanner + kInvalid);
}

// ------------------------------------------------------------------ temperature threshold

// The temperature threshold is a controller feature: namespace id 0, which an NVMe 1.4
// controller requires (it refuses a namespace's id with Feature Not Namespace Specific).
TEST_F(SetFeatures, TemperatureThresholdGoesToFeature04OfTheController)
{
    struct Case {
        const char* value;
        uint32_t sent;
    };
    const Case cases[] = {{"65535", 65535}, {"0", 0}, {"300.7", 300}, {"343", 343}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value);
        program_.nvme.featureChanges.clear();
        const std::size_t before = program_.nvme.commands.size();
        const RunResult run = Run({"-drive_index", "2", "-set_temp_threshold", c.value});
        EXPECT_EQ(run.status, 0);
        EXPECT_EQ(After(run, {"-drive_index", "2"}), kDone);
        ASSERT_EQ(NvmeChanges().size(), 1u);
        EXPECT_EQ(NvmeChanges()[0].id, 0x04);
        EXPECT_EQ(NvmeChanges()[0].value, c.sent);
        EXPECT_FALSE(NvmeChanges()[0].save);
        EXPECT_EQ(NvmeChanges()[0].nsid, 0u);
        const auto& command = program_.nvme.commands.back();
        ASSERT_GT(program_.nvme.commands.size(), before);
        EXPECT_EQ(command.opcode, 0x09);
        EXPECT_EQ(command.cdw[10], 0x04u);
        EXPECT_EQ(command.cdw[12], 0u);
        EXPECT_EQ(command.dataLength, 0u);
        EXPECT_EQ(program_.nvme.features[0x04].current, c.sent);
    }
}

TEST_F(SetFeatures, TemperatureThresholdValuesThatNeverReachTheDrive)
{
    const std::string message = "Invalid value for threshold. Value must be between 0 and 65535.\n";
    for (const char* value : {"65536", "1.2.3", ".", "99999999999999999999"}) {
        SCOPED_TRACE(value);
        const RunResult run = Run({"-drive_index", "2", "-set_temp_threshold", value});
        EXPECT_EQ(run.status, 73);
        EXPECT_EQ(After(run, {"-drive_index", "2"}), message + kInvalid);
    }
    // Text that is no number at all is stopped by the option parser already.
    for (const char* value : {"abc", "0x10", "12abc"}) {
        SCOPED_TRACE(value);
        const RunResult run = Run({"-drive_index", "2", "-set_temp_threshold", value});
        EXPECT_EQ(run.status, 73);
    }
    EXPECT_TRUE(NvmeChanges().empty());

    // A SATA drive of the maker has no NVMe command set.
    const std::size_t before = program_.sata.ataCommands.size();
    RunResult run = Run({"-drive_index", "0", "-set_temp_threshold", "300"});
    EXPECT_EQ(run.status, 118);
    EXPECT_EQ(After(run, {"-drive_index", "0"}),
              Status("Error: This feature does not support this drive."));
    EXPECT_TRUE(AtaSince(before, 0xEF).empty());

    run = Run({"-set_temp_threshold", "300"});
    EXPECT_EQ(run.status, 73);
    EXPECT_EQ(run.output, kBanner + kInvalid);
}

TEST_F(SetFeatures, TemperatureThresholdRefusedByTheController)
{
    TestSupport::NvmeFault fault;
    fault.matches = TestSupport::OnNvmeOpcode(0x09);
    fault.status = TestSupport::NvmeStatus::kInvalidField;
    program_.nvme.AddFault(fault);
    const RunResult run = Run({"-drive_index", "2", "-set_temp_threshold", "300"});
    EXPECT_EQ(run.status, 108);
    EXPECT_EQ(After(run, {"-drive_index", "2"}),
              Status("Error: ATA Set Feature command failed."));
}

// ------------------------------------------------------------------ power governor (NVMe)

TEST_F(SetFeatures, PowerGovernorSendsVendorFeatureC6WithTheMode)
{
    DeviceManagement::Device* nvme = ScannedDevice(2);
    ASSERT_NE(nvme, nullptr);
    program_.nvme.features[0xC6] = {};
    DiscoveryTest::LogRecorder log;
    for (uint8_t mode : {0, 1, 2}) {
        SCOPED_TRACE(int(mode));
        NVMe_PowerGovernor governor(nvme, mode, nullptr);
        ASSERT_EQ(governor.GetStatus(), 1);
        Feature& feature = governor;
        EXPECT_TRUE(feature.Execute());
        EXPECT_EQ(governor.GetStatus(), 0);
        const auto& command = program_.nvme.commands.back();
        EXPECT_EQ(command.opcode, 0x09);
        EXPECT_EQ(command.nsid, 1u);
        EXPECT_EQ(command.cdw[10], 0xC6u);
        EXPECT_EQ(command.cdw[11], mode);
        EXPECT_EQ(command.cdw[12], 0u);
    }
    const std::string tag =
        nvme->GetStringProperty(DeviceManagement::Properties::SerialNumber) +
        " - NVMe Set Feature: Power Governor";
    EXPECT_TRUE(log.Has(tag, "Set Feature successful."));
    // The common checks ran under the default name, before the name was set.
    EXPECT_TRUE(log.Has("Feature", "DEBUG: passthrough = NVMe"));
    EXPECT_TRUE(log.Has("Feature", "Initialized with status: 1."));

    // A controller without the vendor feature refuses it (as QEMU does): 108.
    program_.nvme.features.erase(0xC6);
    NVMe_PowerGovernor refused(nvme, 1, nullptr);
    EXPECT_FALSE(refused.Execute());
    EXPECT_EQ(refused.GetStatus(), 108);
    EXPECT_EQ(refused.GetState(), Feature::StateFailed);
    EXPECT_TRUE(log.Has(tag, "Set Feature failed with an error code = " +
                                 std::to_string(TestSupport::NvmeStatus::kInvalidField)));
}

TEST_F(SetFeatures, PowerGovernorOnASataDriveGoesOutAsAtaSetFeatures)
{
    // The class itself sends what the drive's command sets allow; on a SATA drive that
    // is SET FEATURES with the feature byte and the mode in COUNT.
    DeviceManagement::Device* sata = ScannedDevice(0);
    ASSERT_NE(sata, nullptr);
    const std::size_t before = program_.sata.ataCommands.size();
    NVMe_PowerGovernor governor(sata, 2, nullptr);
    ASSERT_EQ(governor.GetStatus(), 1);
    governor.Execute();
    const auto sent = AtaSince(before, 0xEF);
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].feature, 0xC6);
    EXPECT_EQ(sent[0].count, 2);

    // Neither command set (the plain SCSI disk): 118 before anything is sent.
    DeviceManagement::Device* sas = ScannedDevice(1);
    ASSERT_NE(sas, nullptr);
    sas->SetProperty(DeviceManagement::Properties::Quorv, true);
    NVMe_PowerGovernor none(sas, 1, nullptr);
    EXPECT_EQ(none.GetStatus(), 118);
}

// ------------------------------------------------------------------ device fault

// A drive whose connection test comes back with DF set is refused by every SET FEATURES
// command with 188, after the maker's and command-set checks and before the drive is
// asked anything: as a user runs the SATA commands, and as the temperature threshold and
// the power governor objects report it to their callers.
TEST_F(SetFeatures, ADriveReportingADeviceFaultIsSentNothing)
{
    program_.sata.writeCacheEnabled = true;
    Fault fault;
    fault.matches = OnAtaCommand(0x00);  // the connection test's NOP: DF, and ERR as NOP has
    fault.deviceFault = true;
    fault.ataError = 0x04;
    fault.count = -1;
    program_.sata.AddFault(fault);

    for (const char* option : {"-enable_dipm", "-disable_dipm", "-enable_wc", "-disable_wc"}) {
        SCOPED_TRACE(option);
        const std::size_t before = program_.sata.ataCommands.size();
        const RunResult run = Run({"-drive_index", "0", option});
        EXPECT_EQ(run.status, 188);
        EXPECT_EQ(After(run, {"-drive_index", "0"}),
                  Status("Error: The device fault is set on the selected drive. This "
                         "functionality is not supported in the device fault state."));
        EXPECT_TRUE(AtaSince(before, 0xEF).empty());
    }

    // The objects run as their callers run them: Execute only when the checks passed (1).
    DeviceManagement::Device* sata = ScannedDevice(0);
    ASSERT_NE(sata, nullptr);
    TemperatureThreshold threshold(sata, 350, nullptr);
    NVMe_PowerGovernor governor(sata, 1, nullptr);
    SetFeature* const commands[] = {&threshold, &governor};
    for (SetFeature* command : commands) {
        SCOPED_TRACE(command->GetName());
        const std::size_t before = program_.sata.ataCommands.size();
        if (command->GetStatus() == 1) command->Execute();
        EXPECT_EQ(command->GetStatus(), 188);
        EXPECT_TRUE(AtaSince(before, 0xEF).empty());
    }
}
