// Commands the host gives back undone ("try again", as the kernel does while its error
// handler works on another process's command): reads, probes and settings are sent again,
// a bounded number of times with a pause; erases, writes and the like never.

#include "devicemanagement/PropertyDescriptors.h"
#include "devicemanagement/PropertyList.h"
#include "devicemanagement/transport/CommandPath_ATA_SCSI.h"
#include "devicemanagement/transport/CommandResend.h"
#include "devicemanagement/transport/CommandSet_ATA.h"
#include "devicemanagement/transport/CommandSet_SCSI.h"
#include "support/FakeSystem.h"
#include "support/SimulatedSataDrive.h"
#include "support/SimulatedScsiDisk.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

using namespace DeviceManagement;
using TestSupport::Bytes;
using TestSupport::Fault;
using TestSupport::SimulatedSataDrive;
using TestSupport::SimulatedScsiDisk;

namespace {

// Host status that the injected faults return. It appears as DID_SOFT_ERROR in the host-status
// table below, where it is one of the four statuses that are sent again.
constexpr uint8_t kDidSoftError = 0x0B;

// Builds a fault that makes the simulated node answer with the given host status instead of
// running the command, for `count` commands; a negative count means every time, as the Times table
// below uses it. Callers that pass no match rely on it hitting the first command sent after it is
// added.
Fault HostStatusFault(uint8_t hostStatus, int count, Fault::Match matches = {})
{
    Fault fault;
    fault.hostStatus = hostStatus;
    fault.count = count;
    fault.matches = std::move(matches);
    return fault;
}

// An SCT command sector with the given action code, function code and (feature control)
// feature code and state, as SCT sends it to log E0h.
Bytes SctSector(uint16_t action, uint16_t function, uint16_t feature = 0, uint16_t state = 0)
{
    // Lays the four words out little-endian in bytes 0 to 7 and leaves the rest of the 512 bytes
    // zero. For example, action 4, function 1, feature D000h, state 6 gives 04 00 01 00 00 D0 06
    // 00.
    Bytes sector(512, 0);
    int at = 0;
    for (uint16_t word : {action, function, feature, state}) {
        sector[at++] = static_cast<uint8_t>(word);
        sector[at++] = static_cast<uint8_t>(word >> 8);
    }
    return sector;
}

// SMART WRITE LOG of one such sector to the log given (E0h: the SCT command log).
std::function<int32_t(CommandSet_ATA&, Bytes&)> SctWrite(uint16_t action, uint16_t function,
                                                         uint16_t feature = 0, uint16_t state = 0,
                                                         uint8_t log = 0xE0)
{
    // Captures by value so the returned sender stays valid after this call returns. It overwrites
    // the caller's buffer with the sector before each send and writes one sector, so a resent
    // command carries exactly these bytes.
    return [=](CommandSet_ATA& set, Bytes& buffer) {
        buffer = SctSector(action, function, feature, state);
        return set.SmartWriteLog(buffer.data(), log, 1);
    };
}

// Sends one command through a path whose node answers its first request with a soft
// error: a command that may be repeated goes out again, byte for byte; any other goes out
// once and fails as it came back. Returns the command's result.
template <typename Path, typename Set>
int32_t SendThroughOneSoftError(TestSupport::ScsiGenericNode& node, const std::string& devicePath,
                                PropertyList& properties,
                                const std::function<int32_t(Set&, Bytes&)>& send, bool repeatable)
{
    // Builds a new path and command set for each call so that no state from the previous case is
    // used. It clears the node's record before adding the fault, so the count below sees only this
    // command and its possible resend.
    Path path(devicePath);
    Set set(properties, path);
    node.commands.clear();
    node.AddFault(HostStatusFault(kDidSoftError, 1));
    Bytes buffer(512, 0);
    const int32_t result = send(set, buffer);
    // Any resend happens inside send(), so two records mean it was sent again once. A repeatable
    // command's result is left to the caller because the drive, not the resend, decides it.
    EXPECT_EQ(node.commands.size(), repeatable ? 2u : 1u);
    if (!repeatable) {
        EXPECT_EQ(result, DM_SCSI_NOT_ACCEPTED);
    }
    if (node.commands.size() == 2) {
        // Both the CDB and the data-out bytes must match, so a resend that rebuilt the command
        // differently would fail here.
        EXPECT_EQ(node.commands[1].cdb, node.commands[0].cdb);
        EXPECT_EQ(node.commands[1].dataOut, node.commands[0].dataOut);
    }
    return result;
}

// Registers the drive under /dev/sg0 and gives the properties its path and a 512-byte sector size.
// Each test then opens its own path over that node.
class SataResend : public testing::Test {
protected:
    void SetUp() override
    {
        host.AddNode("/dev/sg0", &drive);
        properties.Add(std::make_unique<DeviceProperty>(Properties::DevicePath, "/dev/sg0"));
        properties.Add(std::make_unique<DeviceProperty>(Properties::SectorSize, uint32_t{512}));
        drive.kernel = SimulatedSataDrive::Kernel::Linux6_1;
    }

    TestSupport::FakeSystem host;
    SimulatedSataDrive drive;
    PropertyList properties;
};

}  // namespace

// Crosses two commands with three fault counts. A repeatable read gets through only while its soft
// errors fit within kTryAgainResends. An erase is sent once whatever the count.
TEST_F(SataResend, SoftErrorOnceTwiceAlwaysForAReadAndForAnErase)
{
    struct Command {
        const char* name;
        uint8_t ataCommand;
        int feature;
        std::function<int32_t(CommandSet_ATA&, Bytes&)> send;
        bool repeatable;
    };
    const Command commands[] = {
        {"SMART READ DATA", 0xB0, 0xD0,
         [](CommandSet_ATA& set, Bytes& buffer) { return set.SmartReadData(buffer.data()); }, true},
        {"SECURITY ERASE UNIT", 0xF4, -1,
         [](CommandSet_ATA& set, Bytes& buffer) { return set.SecurityEraseUnit(buffer.data()); },
         false},
    };
    struct Times {
        const char* name;
        int count;  // negative: every time
    };
    const Times times[] = {{"once", 1}, {"twice", 2}, {"always", -1}};

    for (const Command& command : commands) {
        for (const Times& soft : times) {
            // The trace names the command and the fault count, so a failure shows which of the six
            // rounds broke.
            SCOPED_TRACE(std::string(command.name) + ", soft error " + soft.name);
            // A new drive for each round is registered under /dev/sg0, so each round starts with
            // no faults and no recorded commands, and the sleep log is emptied with it.
            SimulatedSataDrive fresh;
            fresh.kernel = SimulatedSataDrive::Kernel::Linux6_1;
            host.AddNode("/dev/sg0", &fresh);
            host.sleeps.clear();
            CommandPath_ATA_SCSI path("/dev/sg0");
            CommandSet_ATA set(properties, path);
            // The fault matches only this round's ATA command, so nothing else the set might send
            // uses up its count.
            fresh.AddFault(HostStatusFault(kDidSoftError, soft.count,
                                           TestSupport::OnAtaCommand(command.ataCommand,
                                                                     command.feature)));
            Bytes buffer(512, 0);
            const int32_t result = command.send(set, buffer);

            // "Always" is counted as one more soft error than can be resent, so the read can never
            // succeed. With, say, 3 resends: once gives 2 sends and success; twice gives 3 sends
            // and success; always gives min(4+1, 4) = 4 sends and failure. A non-repeatable
            // command keeps 1 send and failure in every round.
            const int softErrors = soft.count < 0 ? 1 + kTryAgainResends : soft.count;
            int expectedSends = 1;
            bool expectDone = false;
            if (command.repeatable) {
                expectedSends = std::min(softErrors + 1, 1 + kTryAgainResends);
                expectDone = softErrors <= kTryAgainResends;
            }
            EXPECT_EQ(static_cast<int>(fresh.commands.size()), expectedSends);
            // One pause comes before each resend, so there is one sleep fewer than sends, and
            // every pause lasts kTryAgainPauseSeconds.
            EXPECT_EQ(static_cast<int>(host.sleeps.size()), expectedSends - 1);
            for (int seconds : host.sleeps) EXPECT_EQ(seconds, kTryAgainPauseSeconds);
            if (expectDone) {
                EXPECT_EQ(result, DM_NO_ERRORS);
                // Only the SMART read reaches this branch. Its buffer must then hold the drive's
                // SMART data, which shows that the last, successful attempt filled it.
                EXPECT_EQ(buffer, fresh.SmartData());
            } else {
                EXPECT_EQ(result, DM_SCSI_NOT_ACCEPTED);
            }
        }
    }
}

// Sends IDENTIFY DEVICE once per host status with a single fault. A status that is sent again
// succeeds on the second try. Any other status is returned at once as DM_SCSI_NOT_ACCEPTED.
TEST_F(SataResend, OnlyTheTryAgainHostStatusesAreSentAgain)
{
    struct Case {
        uint8_t hostStatus;
        bool again;
    };
    const Case cases[] = {
        {0x02, true},   // DID_BUS_BUSY
        {0x0B, true},   // DID_SOFT_ERROR
        {0x0C, true},   // DID_IMM_RETRY
        {0x0D, true},   // DID_REQUEUE
        {0x01, false},  // DID_NO_CONNECT
        {0x03, false},  // DID_TIME_OUT
        {0x05, false},  // DID_ABORT
        {0x07, false},  // DID_ERROR
        {0x0E, false},  // DID_TRANSPORT_DISRUPTED
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.hostStatus));
        CommandPath_ATA_SCSI path("/dev/sg0");
        CommandSet_ATA set(properties, path);
        // The fixture drive is shared across cases, so its record is cleared before each fault is
        // added.
        drive.commands.clear();
        drive.AddFault(HostStatusFault(c.hostStatus, 1));
        Bytes identify(512);
        const int32_t result = set.IdentifyDevice(identify.data());
        EXPECT_EQ(drive.commands.size(), c.again ? 2u : 1u);
        EXPECT_EQ(result, c.again ? DM_NO_ERRORS : DM_SCSI_NOT_ACCEPTED);
        if (c.again) {
            EXPECT_EQ(identify, drive.IdentifyData());
        }
    }
}

TEST_F(SataResend, ConnectionProbeThatMeetsASoftErrorStillFindsTheAtaPath)
{
    // The fault hits the first command the drive sees, which here is the probe that
    // OpenScsiGenericPath sends. The path must still come back typed "ATA", so the probe is resent
    // rather than being taken as an answer.
    drive.AddFault(HostStatusFault(kDidSoftError, 1, TestSupport::OnCommandIndex(0)));
    std::unique_ptr<CommandPath> path = OpenScsiGenericPath(properties);
    ASSERT_NE(path, nullptr);
    EXPECT_EQ(path->GetType(), "ATA");
}

// Each ATA builder meets one soft error: a command that may be repeated is sent twice and
// succeeds or fails as the drive decides; any other is sent once and fails.
TEST_F(SataResend, WhatEachAtaCommandIsAllowed)
{
    using Send = std::function<int32_t(CommandSet_ATA&, Bytes&)>;
    struct Case {
        const char* name;
        Send send;
        bool repeatable;
    };
    // Whether a command may be repeated can depend on its arguments, not only its opcode. SET
    // FEATURES depends on its subcommand. SCT feature control depends on function, feature and
    // state: a PLI interval of 0 may repeat, while 1 and 6 may not. The same SCT sector is
    // repeatable only when it is written to log E0h.
    const Case cases[] = {
        {"IDENTIFY DEVICE", [](auto& s, auto& b) { return s.IdentifyDevice(b.data()); }, true},
        {"NOP", [](auto& s, auto& b) { return s.Nop(b.data(), 0); }, true},
        {"CHECK POWER MODE", [](auto& s, auto& b) { return s.CheckPowerMode(b.data()); }, true},
        {"READ DMA", [](auto& s, auto& b) { return s.ReadDma(b.data(), 0, 1); }, true},
        {"READ SECTORS EXT", [](auto& s, auto& b) { return s.ReadSectorsExt(b.data(), 0, 1); }, true},
        {"READ LOG EXT", [](auto& s, auto& b) { return s.ReadLogExt(b.data(), 0x00, 1, 0); }, true},
        {"READ NATIVE MAX ADDRESS", [](auto& s, auto& b) { return s.ReadNativeMaxAddress(b.data()); }, true},
        {"READ NATIVE MAX ADDRESS EXT",
         [](auto& s, auto& b) { return s.ReadNativeMaxAddressExt(b.data()); }, true},
        {"SMART READ DATA", [](auto& s, auto& b) { return s.SmartReadData(b.data()); }, true},
        {"SMART READ THRESHOLDS", [](auto& s, auto& b) { return s.SmartReadThresholds(b.data()); }, true},
        {"SMART READ LOG", [](auto& s, auto& b) { return s.SmartReadLog(b.data(), 0x06, 1); }, true},
        {"SMART RETURN STATUS", [](auto& s, auto& b) { return s.SmartReturnStatus(b.data()); }, true},
        {"SMART ENABLE OPERATIONS", [](auto& s, auto& b) { return s.SmartEnableOperations(b.data()); }, true},
        {"SET FEATURES enable write cache",
         [](auto& s, auto& b) { return s.SetFeatures(b.data(), 0x02, 0, 0); }, true},
        {"SET FEATURES disable write cache",
         [](auto& s, auto& b) { return s.SetFeatures(b.data(), 0x82, 0, 0); }, true},
        {"SET FEATURES enable DIPM",
         [](auto& s, auto& b) { return s.SetFeatures(b.data(), 0x10, 0x03, 0); }, true},
        {"SET FEATURES disable DIPM",
         [](auto& s, auto& b) { return s.SetFeatures(b.data(), 0x90, 0x03, 0); }, true},
        {"SET FEATURES vendor C6h (the power governor on a SATA drive)",
         [](auto& s, auto& b) { return s.SetFeatures(b.data(), 0xC6, 0x02, 0); }, false},
        {"SET FEATURES set transfer mode",
         [](auto& s, auto& b) { return s.SetFeatures(b.data(), 0x03, 0x46, 0); }, false},
        {"SCT error recovery control", SctWrite(3, 1), true},
        {"SCT feature control: set write cache", SctWrite(4, 1, 0x0001, 1), true},
        {"SCT feature control: set the temperature logging interval", SctWrite(4, 1, 0x0003, 10), true},
        {"SCT feature control: set NCQ support", SctWrite(4, 1, 0xD800, 1), true},
        {"SCT feature control: PLI test interval 0, no test now", SctWrite(4, 1, 0xD000, 0), true},
        {"SCT feature control: PLI test interval 1, an immediate test", SctWrite(4, 1, 0xD000, 1), false},
        {"SCT feature control: PLI test interval 6, an immediate test", SctWrite(4, 1, 0xD000, 6), false},
        {"SCT feature control: set a feature not known here", SctWrite(4, 1, 0xD0FF, 0), false},
        {"SCT feature control: a function not known here", SctWrite(4, 4, 0x0001, 1), false},
        {"SCT feature control: read the PLI test interval", SctWrite(4, 2, 0xD000), true},
        {"SCT feature control: read the PLI test interval's option flags", SctWrite(4, 3, 0xD000), true},
        {"SCT data table", SctWrite(5, 1), true},
        {"SCT Write Same", SctWrite(2, 1), false},
        {"SCT vendor PHY configuration", SctWrite(0xC002, 1), false},
        // The write cache setting above, only to a host log instead of the SCT command log.
        {"SMART WRITE LOG host log", SctWrite(4, 1, 0x0001, 1, 0x80), false},
        {"SMART EXECUTE OFF-LINE IMMEDIATE short self-test",
         [](auto& s, auto& b) { return s.SmartExecuteOfflineImmediate(b.data(), 0x01); }, false},
        {"WRITE DMA", [](auto& s, auto& b) { return s.WriteDma(b.data(), 0, 1); }, false},
        {"WRITE SECTORS EXT", [](auto& s, auto& b) { return s.WriteSectorsExt(b.data(), 0, 1); }, false},
        {"WRITE LOG EXT", [](auto& s, auto& b) { return s.WriteLogExt(b.data(), 0x80, 1); }, false},
        {"DATA SET MANAGEMENT", [](auto& s, auto& b) { return s.DataSetManagement(b.data(), 1); }, false},
        {"DOWNLOAD MICROCODE", [](auto& s, auto& b) { return s.DownloadMicrocode(b.data(), 0x03, 1, 0); }, false},
        {"SET MAX ADDRESS", [](auto& s, auto& b) { return s.SetMaxAddress(b.data(), 0, 1000); }, false},
        {"SET MAX ADDRESS EXT", [](auto& s, auto& b) { return s.SetMaxAddressExt(b.data(), 0, 1000); }, false},
        {"SECURITY SET PASSWORD", [](auto& s, auto& b) { return s.SecuritySetPassword(b.data()); }, false},
        {"SECURITY UNLOCK", [](auto& s, auto& b) { return s.SecurityUnlock(b.data()); }, false},
        {"SECURITY DISABLE PASSWORD", [](auto& s, auto& b) { return s.SecurityDisablePassword(b.data()); }, false},
        {"SECURITY ERASE PREPARE", [](auto& s, auto& b) { return s.SecurityErasePrepare(b.data()); }, false},
        {"SECURITY ERASE UNIT", [](auto& s, auto& b) { return s.SecurityEraseUnit(b.data()); }, false},
        {"SANITIZE OVERWRITE", [](auto& s, auto& b) { return s.OverwriteExt(b.data(), 0, 0, 1, 0); }, false},
        {"SANITIZE BLOCK ERASE", [](auto& s, auto& b) { return s.BlockEraseExt(b.data(), 0); }, false},
        {"STANDBY IMMEDIATE", [](auto& s, auto& b) { return s.StandbyImmediate(b.data()); }, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Every case runs against the fixture drive. The helper clears its record, so cases don't
        // see each other's commands.
        SendThroughOneSoftError<CommandPath_ATA_SCSI, CommandSet_ATA>(drive, "/dev/sg0", properties,
                                                                      c.send, c.repeatable);
    }
}

// This test has no fixture, so it sets up its own host, disk at /dev/sg3 and properties with a
// 512-byte sector size.
TEST(ScsiResend, WhatEachScsiCommandIsAllowed)
{
    TestSupport::FakeSystem host;
    SimulatedScsiDisk disk;
    host.AddNode("/dev/sg3", &disk);
    PropertyList properties;
    properties.Add(std::make_unique<DeviceProperty>(Properties::DevicePath, "/dev/sg3"));
    properties.Add(std::make_unique<DeviceProperty>(Properties::SectorSize, uint32_t{512}));

    using Send = std::function<int32_t(CommandSet_SCSI&, Bytes&)>;
    struct Case {
        const char* name;
        Send send;
        bool repeatable;
    };
    const Case cases[] = {
        {"TEST UNIT READY", [](auto& s, auto& b) { return s.TestUnitReady(b.data()); }, true},
        {"INQUIRY", [](auto& s, auto& b) { return s.Inquiry(b.data(), 0, 0, 255, 1); }, true},
        {"READ CAPACITY (10)", [](auto& s, auto& b) { return s.ReadCapacity10(b.data()); }, true},
        {"READ CAPACITY (16)", [](auto& s, auto& b) { return s.ReadCapacity16(b.data(), 0, 32, 0, 1); }, true},
        {"MODE SENSE (10)", [](auto& s, auto& b) { return s.ModeSense10(b.data(), 0x08, 0, 0, 0, 255, 1); }, true},
        {"LOG SENSE", [](auto& s, auto& b) { return s.LogSense(b.data(), 0, 0, 1, 0x00, 255, 1); }, true},
        {"READ (10)", [](auto& s, auto& b) { return s.Read10(b.data(), 0, 1, 0, 0, 0); }, true},
        {"READ (16)", [](auto& s, auto& b) { return s.Read16(b.data(), 0, 1, 0, 0, 0); }, true},
        {"WRITE (10)", [](auto& s, auto& b) { return s.Write10(b.data(), 0, 1, 0, 0); }, false},
        {"WRITE BUFFER", [](auto& s, auto& b) { return s.WriteBuffer(b.data(), 0, 0x07, 0, 512, 1); }, false},
        {"FORMAT UNIT", [](auto& s, auto& b) { return s.FormatUnit(b.data(), 0, 0, 0, 0); }, false},
        {"SEND DIAGNOSTIC", [](auto& s, auto& b) { return s.SendDiagnostic(b.data()); }, false},
        {"SANITIZE", [](auto& s, auto& b) { return s.Sanitize(b.data(), 0, 0, 0x02, 0, 1); }, false},
        {"UNMAP", [](auto& s, auto& b) { return s.Unmap(b.data(), 0, 0, 24, 1); }, false},
        {"MODE SELECT (10)", [](auto& s, auto& b) { return s.ModeSelect10(b.data(), 1, 0, 28, 1); }, false},
        {"START STOP UNIT", [](auto& s, auto& b) { return s.StopUnit(b.data()); }, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const int32_t result = SendThroughOneSoftError<CommandPath_SCSI, CommandSet_SCSI>(
            disk, "/dev/sg3", properties, c.send, c.repeatable);
        // For SCSI the result is checked both ways. A repeatable command must succeed once resent,
        // and any other must fail from its one soft error.
        EXPECT_EQ(result == DM_NO_ERRORS, c.repeatable);
    }
}

// Checks IsSafeToResend directly. It is given the command block, its length, the data direction,
// the data-out bytes and the data length. A missing or empty block is never repeated.
TEST(CommandResend, CommandBlocksThatSayNothingAreNotRepeated)
{
    const uint8_t inquiry[6] = {0x12, 0, 0, 0, 36, 0};
    EXPECT_FALSE(IsSafeToResend(nullptr, 6, CommandFlag::DataIn, nullptr, 0));
    EXPECT_FALSE(IsSafeToResend(inquiry, 0, CommandFlag::DataIn, nullptr, 0));
    // A pass-through block cut short carries no ATA command to judge by.
    const uint8_t shortPassThrough[6] = {0x85, 0x08, 0x2E, 0, 0, 0};
    // 85h opens the 16-byte pass-through block, as the CDBs in the ATA builder tests show. Six
    // bytes stop before the ATA command register, so there is nothing to judge.
    EXPECT_FALSE(IsSafeToResend(shortPassThrough, sizeof shortPassThrough, CommandFlag::DataIn,
                                nullptr, 0));
    // SMART WRITE LOG to E0h without the sector to read the action from.
    const uint8_t smartWriteLog[12] = {0xA1, 0x0A, 0x26, 0xD6, 0x01, 0xE0, 0x4F, 0xC2, 0, 0xB0, 0, 0};
    EXPECT_FALSE(IsSafeToResend(smartWriteLog, sizeof smartWriteLog, CommandFlag::DataOut,
                                nullptr, 512));
    const Bytes featureControl = SctSector(4, 2);
    // With a feature-control sector whose function is 2 (a read, per the table above), the same
    // SMART WRITE LOG becomes repeatable. The decision therefore rests on the sector's contents,
    // and without them the answer is no.
    EXPECT_TRUE(IsSafeToResend(smartWriteLog, sizeof smartWriteLog, CommandFlag::DataOut,
                               featureControl.data(), 512));
}
