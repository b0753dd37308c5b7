// "-standby_immediate" as a user runs it: STANDBY IMMEDIATE, then CHECK POWER MODE, whose
// COUNT tells whether the drive went to Standby.

#include "commands/DriveCommandHost.h"

#include <gtest/gtest.h>

using CommandTest::kDone;
using CommandTest::kInvalid;
using FrontEndTest::kBanner;
using FrontEndTest::RunResult;
using CommandTest::Status;
using TestSupport::Fault;
using TestSupport::OnAtaCommand;

namespace {

using Standby = CommandTest::DriveCommandHost;
const std::string kSending = "Sending Standby Immediate...\n";
const std::string kFailed = Status("Error: ATA Stand By Immediate command failed.");

}  // namespace

TEST_F(Standby, DriveInStandbyAfterTheCommand)
{
    const std::size_t before = program_.sata.ataCommands.size();
    const RunResult run = Run({"-drive_index", "0", "-standby_immediate"});
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(After(run, {"-drive_index", "0"}), kSending + kDone);
    const auto sent = AtaSince(before);
    ASSERT_GE(sent.size(), 2u);
    const auto& standby = sent[sent.size() - 2];
    const auto& check = sent.back();
    EXPECT_EQ(standby.command, 0xE0);
    EXPECT_EQ(standby.count, 1);
    EXPECT_EQ(standby.device & 0x40, 0x40);
    EXPECT_EQ(standby.protocol, 3);
    EXPECT_EQ(check.command, 0xE5);
    EXPECT_EQ(check.count, 1);
    EXPECT_TRUE(check.ckCond);  // the mode comes back in the returned COUNT
    EXPECT_EQ(TimeoutOf(check), 5000u);
    EXPECT_EQ(program_.sata.standbyCommands, 1);
}

TEST_F(Standby, OutcomesThatAreNotStandby)
{
    struct Case {
        const char* name;
        std::function<void(TestSupport::SimulatedSataDrive&)> arrange;
        int32_t status;
        bool checkSent;
    };
    const Case cases[] = {
        // Like QEMU: the command is taken, but the drive answers FFh (active or idle).
        {"reports active",
         [](auto& sata) { sata.checkPowerModeAlwaysActive = true; },
         86, true},
        // 80h is Idle: a mode other than Standby, though not FFh.
        {"reports idle", [](auto& sata) { sata.standbyLeavesIdle = true; }, 86, true},
        {"standby aborted",
         [](auto& sata) {
             Fault fault;
             fault.matches = OnAtaCommand(0xE0);
             fault.ataError = 0x04;
             sata.AddFault(fault);
         },
         86, false},
        {"check power mode aborted",
         [](auto& sata) {
             Fault fault;
             fault.matches = OnAtaCommand(0xE5);
             fault.ataError = 0x04;
             sata.AddFault(fault);
         },
         127, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        c.arrange(program_.sata);
        const std::size_t before = program_.sata.ataCommands.size();
        const RunResult run = Run({"-drive_index", "0", "-standby_immediate"});
        EXPECT_EQ(run.status, c.status);
        EXPECT_EQ(After(run, {"-drive_index", "0"}),
                  kSending + (c.status == 86
                                  ? kFailed
                                  : Status("Error: ATA Check Power Mode command failed.")));
        EXPECT_EQ(AtaSince(before, 0xE5).size(), c.checkSent ? 1u : 0u);
        program_.sata.checkPowerModeAlwaysActive = false;
        program_.sata.standbyLeavesIdle = false;
    }
}

TEST_F(Standby, GatesSendNothing)
{
    const std::size_t before = program_.sata.ataCommands.size();
    RunResult run = Run({"-standby_immediate"});
    EXPECT_EQ(run.status, 73);
    EXPECT_EQ(run.output, kBanner + kInvalid);

    run = Run({"-drive_index", "2", "-standby_immediate"});
    EXPECT_EQ(run.status, 3);
    EXPECT_EQ(run.output.find(kSending), std::string::npos);

    UseOtherMakersDrive();
    run = Run({"-drive_index", "0", "-standby_immediate"});
    EXPECT_EQ(run.status, 45);
    EXPECT_EQ(After(run, {"-drive_index", "0"}), Status("Error: Drive is not an Quorv SSD."));
    EXPECT_TRUE(AtaSince(before, 0xE0).empty());
    EXPECT_TRUE(AtaSince(before, 0xE5).empty());
}
