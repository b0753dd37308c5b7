// "-secure_erase", "-format" and "-max_address" as a user runs them: the whole program over
// the simulated host, the SATA drive and the NVMe controller answering through the real
// command paths. What the drives saw (commands, password blocks, time-outs, their state
// afterwards) and what the console showed are checked; no run may show the temporary
// password, on the console or in the log.

#include "frontend/FrontEndHost.h"

#include "catalogue/ProductNames.h"
#include "commands/DriveCommands.h"
#include "commands/Format.h"
#include "commands/SecureErase.h"
#include "devicemanagement/DeviceList.h"
#include "devicemanagement/Drive.h"
#include "devicemanagement/DriveScanner.h"
#include "devicemanagement/PropertyDescriptors.h"
#include "frontend/CLIParser.h"
#include "frontend/CommandRegistry.h"
#include "support/ConsoleCapture.h"
#include "support/TempDirectory.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

using FrontEndTest::ProgramHost;
using FrontEndTest::RunResult;
using FrontEndTest::StatusLine;
using TestSupport::Bytes;
using TestSupport::Fault;
using TestSupport::OnAtaCommand;

namespace {

// ATA command codes as the simulated drive records them: the security commands SET PASSWORD,
// UNLOCK, ERASE PREPARE, ERASE UNIT and DISABLE PASSWORD, then STANDBY IMMEDIATE and IDENTIFY
// DEVICE. The security commands sit in the range 0xF1 to 0xF6 that AnySecurityCommand checks.
constexpr std::uint8_t kSetPassword = 0xF1;
constexpr std::uint8_t kUnlock = 0xF2;
constexpr std::uint8_t kErasePrepare = 0xF3;
constexpr std::uint8_t kEraseUnit = 0xF4;
constexpr std::uint8_t kDisablePassword = 0xF6;
constexpr std::uint8_t kStandby = 0xE0;
constexpr std::uint8_t kIdentify = 0xEC;

// The fixture writes this at the start of sector 0. MarkerKept compares only these bytes, so a
// completed erase shows as the marker gone, and a refused or canceled one shows as the marker
// still there.
const std::string kMarker = "A MARKER THE ERASE MUST TAKE";

// sysfs and the block node of a SATA disk (sda behind sg0) and of an NVMe namespace
// that nothing uses.
void AddUnusedDisks(ProgramHost& program)
{
    // sda sits behind sg0 with an existing but empty holders directory, and the NVMe namespace
    // gets only its holders directory, so nothing is found holding either disk. Tests that skip
    // this call leave the entries missing and get the partition warning.
    program.host.AddDirectory("/sys/class/scsi_generic/sg0/device/block/sda");
    program.host.AddDirectory("/sys/class/block/sda/holders");
    program.host.AddFile("/sys/class/block/sda/dev", "8:0\n");
    program.host.AddBlockNode("/dev/sda", 8, 0);
    program.host.AddDirectory("/sys/class/block/nvme0n1/holders");
}

// A prompt as PromptYesNo shows it: each message line padded to 70 columns, the question.
std::string Prompt(const std::vector<std::string>& lines, const std::string& question)
{
    // Trailing spaces are stripped before padding, so "drive! " and "drive!" give the same text. A
    // 47-character line such as kFirst gets 23 spaces to reach 70. The question follows the last
    // padded line and ends with " (Y|N): ", with no newline.
    std::string text;
    for (std::string line : lines) {
        while (!line.empty() && line.back() == ' ') line.pop_back();
        text += line + std::string(70 - line.size(), ' ') + "\n";
    }
    return text + question + " (Y|N): ";
}

// A one-line warning. A run that is asked shows this first after the screen, followed by whatever
// the answer led to.
const std::string kErasePrompt =
    Prompt({"WARNING! You have selected to secure erase the drive! "}, "Proceed with the secure erase?");
// The partition line goes between the warning and the question whenever the partition check finds
// a partition or cannot rule one out.
const std::string kPartitionErasePrompt =
    Prompt({"WARNING! You have selected to secure erase the drive!",
            "WARNING! Tool has detected a partition on the drive! "},
           "Proceed with the secure erase?");

// Restores the secure erase's setting after a test changed it.
class PasswordSetting {
public:
    // Captures the global temporary-password setting when the fixture is built and writes it back
    // when the fixture is destroyed. A test that assigns its own password therefore does not pass
    // it on to the next test.
    PasswordSetting() : saved_(SecureEraseSetting().temporaryPassword) {}
    ~PasswordSetting() { SecureEraseSetting().temporaryPassword = saved_; }

private:
    std::string saved_;
};

// Each test gets its own simulated program: a rebuilt command table, an NVMe model name, a mount
// table and the marker on the SATA drive's first sector. The counters that Run records mark where
// the last run's traffic begins, so every query below looks only at that run.
class EraseRun : public ::testing::Test {
protected:
    EraseRun()
    {
        // Starting from an empty map makes the registered set exactly what RegisterCommands adds;
        // MaxAddressGates later swaps one slot of it.
        program_.commands = CommandMap();
        RegisterCommands(program_.commands);
        program_.nvme.SetModel("QUORV NVME SSD");
        // Only /dev/sdb1 is mounted, as the root file system; the disks these tests select are not
        // in this table.
        program_.host.AddFile("/proc/self/mountinfo",
                              "22 1 8:16 / / rw,relatime - ext4 /dev/sdb1 rw\n");
        // A full 512-byte sector, zero after the marker text, becomes the drive's sector 0.
        Bytes marker(512, 0);
        std::memcpy(marker.data(), kMarker.data(), kMarker.size());
        program_.sata.image[0] = marker;
    }

    // Tests that want the partition warning do not call this, so the sysfs entries stay missing.
    void NoPartitions() { AddUnusedDisks(program_); }

    // One run with this standard input and a log, checked for the temporary password.
    RunResult Run(std::vector<std::string> words, const std::string& input = "")
    {
        // The console reads from this stream only while the guard lives; an empty input is end of
        // input at the first prompt.
        std::istringstream in(input);
        ScopedConsoleInput guard(in);
        const std::string log = directory_.Path() + "/run.log";
        // Every run logs to the same file in the fixture's temporary directory. The option goes in
        // front, so the test's own words follow unchanged.
        words.insert(words.begin(), {"-log", log});
        // Taken before the run so that AtaSent, Sent, Requests and the NVMe checks see only what
        // this run sent.
        sataBefore_ = program_.sata.ataCommands.size();
        firstRequest_ = program_.sata.commands.size();
        nvmeBefore_ = program_.nvme.commands.size();
        RunResult run = program_.Run(words);
        // Read back after the run and kept in log_ for tests that look for messages there.
        log_ = TestSupport::TempDirectory::Contents(log);
        ExpectNoPassword(run.output, "console");
        ExpectNoPassword(log_, "log");
        return run;
    }

    void ExpectNoPassword(const std::string& text, const char* where) const
    {
        // Read when the check runs, so a test that assigned its own password is checked against
        // that one.
        const std::string password = SecureEraseSetting().temporaryPassword;
        EXPECT_EQ(text.find(password), std::string::npos) << where;
        // Nor as the bytes of a hex dump.
        std::string hex;
        // Builds the upper-case hex dump form, two digits and a space per byte. For "ab" this is
        // "61 62 " until the trailing space is dropped.
        for (unsigned char c : password) {
            char two[4];
            std::snprintf(two, sizeof two, "%02X ", c);
            hex += two;
        }
        hex.pop_back();
        // Only the first 11 characters are searched, the first four bytes written as "XX XX XX
        // XX". A dump that shows just the start of the password is enough to fail.
        EXPECT_EQ(text.find(hex.substr(0, 11)), std::string::npos) << where;
    }

    // What the run printed after the drive information screen (its frame, then blank lines).
    static std::string AfterScreen(const RunResult& run)
    {
        // The screen's frame ends with a dash followed by a blank line. The last such place is
        // taken, then every newline after the dash is skipped. An output with no frame is returned
        // whole.
        std::size_t at = run.output.rfind("-\n\n");
        if (at == std::string::npos) return run.output;
        // Steps past the dash so the loop starts on the first newline.
        at += 1;
        while (at < run.output.size() && run.output[at] == '\n') ++at;
        return run.output.substr(at);
    }

    // The SG_IO requests of the last run that carried this ATA command, whether or not
    // the drive saw them (a timed-out one never reaches it).
    std::vector<const TestSupport::ScsiCommandRecord*> Requests(std::uint8_t code) const
    {
        // Walks the SCSI request records, not the drive's ATA log. A request that timed out is
        // recorded here but never appears among the commands the drive executed.
        std::vector<const TestSupport::ScsiCommandRecord*> found;
        for (const auto& request : program_.sata.commands) {
            // request.index counts every request the drive got, so this skips the requests of
            // earlier runs by comparing with the count that Run took.
            if (request.index < firstRequest_) continue;
            // ATA PASS-THROUGH (16) carries the ATA command byte at CDB byte 14, and ATA
            // PASS-THROUGH (12) carries it at byte 9. The size checks keep short CDBs from being
            // read past their end.
            const bool sixteen = request.cdb.size() >= 16 && request.cdb[0] == 0x85;
            const bool twelve = request.cdb.size() >= 12 && request.cdb[0] == 0xA1;
            if ((sixteen && request.cdb[14] == code) || (twelve && request.cdb[9] == code)) {
                found.push_back(&request);
            }
        }
        return found;
    }

    // The ATA commands of the last run, leaving out the path's NOP probes.
    std::vector<std::uint8_t> AtaSent() const
    {
        // Only commands the drive executed are counted. Code 0x00 is dropped so that the NOPs of
        // the path's probes do not shift the expected sequences.
        std::vector<std::uint8_t> codes;
        for (std::size_t i = sataBefore_; i < program_.sata.ataCommands.size(); ++i) {
            const auto& command = program_.sata.ataCommands[i];
            if (command.command != 0x00) codes.push_back(command.command);
        }
        return codes;
    }
    // From the first SET PASSWORD on (the scan and the screen come before it).
    std::vector<std::uint8_t> EraseSent() const
    {
        // If no SET PASSWORD was sent, find returns the end and the result is empty.
        std::vector<std::uint8_t> codes = AtaSent();
        auto first = std::find(codes.begin(), codes.end(), kSetPassword);
        return std::vector<std::uint8_t>(first, codes.end());
    }
    std::vector<const TestSupport::SimulatedSataDrive::AtaCommand*> Sent(std::uint8_t code) const
    {
        // Unlike AtaSent, this keeps 0x00, so it can find NOPs too. The pointers aim into the
        // drive's log and stay valid only until FreshSata replaces the drive.
        std::vector<const TestSupport::SimulatedSataDrive::AtaCommand*> found;
        for (std::size_t i = sataBefore_; i < program_.sata.ataCommands.size(); ++i) {
            if (program_.sata.ataCommands[i].command == code) found.push_back(&program_.sata.ataCommands[i]);
        }
        return found;
    }
    const TestSupport::ScsiCommandRecord& Request(const TestSupport::SimulatedSataDrive::AtaCommand& command) const
    {
        // Maps an executed ATA command back to the SCSI request that carried it, for its data-out
        // bytes and time-out. at() throws if the index is outside the record.
        return program_.sata.commands.at(command.scsiIndex);
    }
    bool AnySecurityCommand() const
    {
        // Any code from 0xF1 to 0xF6 counts, whether or not the drive accepted it.
        for (std::uint8_t code : AtaSent()) {
            if (code >= 0xF1 && code <= 0xF6) return true;
        }
        return false;
    }
    // The SATA drive as the host sets it up, with nothing of an earlier run left on it.
    void FreshSata()
    {
        // Replacing the whole object drops its recorded commands, faults, erases, security state
        // and image. The marker is therefore gone too, and the next Run takes its counters from
        // the new, empty logs.
        program_.sata = TestSupport::SimulatedSataDrive();
        program_.sata.SetModel("QUORV SSD SC2KB480G8");
        program_.sata.SetSerial("PHYS000000001");
        program_.sata.SetFirmware("XCV10100");
    }

    bool MarkerKept() const
    {
        // Reads sector 0 of the drive's image and compares only the marker's bytes at its start.
        const Bytes sector = program_.sata.ReadImage(0, 1);
        return std::equal(kMarker.begin(), kMarker.end(), sector.begin());
    }

    // The whole simulated system: host, SATA drive, NVMe controller, settings and command table.
    ProgramHost program_;
    TestSupport::TempDirectory directory_;
    // Log text of the last Run.
    std::string log_;
    // Sizes of the drives' logs at the start of the last Run, used as the lower bound of every
    // query.
    std::size_t sataBefore_ = 0;
    std::size_t nvmeBefore_ = 0;
    std::size_t firstRequest_ = 0;
    // Declared last, so it is built after the other members and restored before them when the
    // fixture is destroyed.
    PasswordSetting setting_;
};

// ---------------------------------------------------------------- secure erase

TEST_F(EraseRun, ErasesWithTheTemporaryPasswordAndTakesItOffAgain)
{
    // Without this, the partition check warns and the prompt changes.
    NoPartitions();
    // Index 0 is the SATA drive, and "y" confirms the prompt.
    const RunResult run = Run({"-drive_index", "0", "-secure_erase"}, "y\n");
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(AfterScreen(run), kErasePrompt + "Secure Erasing the drive...\n" +
                                    StatusLine("Completed successfully."));
    // The order is checked in full. The password is set, the drive stands by, then prepare and
    // erase unit run. After a second standby the password is unlocked and disabled, and IDENTIFY
    // DEVICE reads the state back.
    EXPECT_EQ(EraseSent(), (std::vector<std::uint8_t>{kSetPassword, kStandby, kErasePrepare, kEraseUnit,
                                                      kStandby, kUnlock, kDisablePassword, kIdentify}));
    // The drive records exactly one erase, a normal one with the user password, and the marker's
    // loss shows it took effect.
    ASSERT_EQ(program_.sata.erases.size(), 1u);
    EXPECT_FALSE(program_.sata.erases[0].enhanced);
    EXPECT_FALSE(program_.sata.erases[0].master);
    EXPECT_FALSE(MarkerKept());
    // Afterwards the drive holds no password and security is off.
    EXPECT_FALSE(program_.sata.securityEnabled);
    EXPECT_TRUE(program_.sata.userPassword.empty());

    // The same block for all four: user password, normal erase, "bramblex" from byte 2.
    Bytes block(512, 0);
    // Byte 0 is the control word: zero selects the user password and a normal erase. The password
    // field starts at byte 2, and "bramblex" is the setting's value when the test has not assigned
    // one.
    std::memcpy(block.data() + 2, "bramblex", 8);
    for (std::uint8_t code : {kSetPassword, kEraseUnit, kUnlock, kDisablePassword}) {
        ASSERT_EQ(Sent(code).size(), 1u) << int(code);
        EXPECT_EQ(Request(*Sent(code)[0]).dataOut, block) << int(code);
    }
    // Prepare moves no data; the hours-long time-out is in force around ERASE UNIT only.
    ASSERT_EQ(Sent(kErasePrepare).size(), 1u);
    // Protocol 3 is the pass-through's non-data protocol, matching the zero transfer length.
    EXPECT_EQ(Sent(kErasePrepare)[0]->protocol, 3);
    EXPECT_EQ(Request(*Sent(kErasePrepare)[0]).dxferLength, 0u);
    // 5000 ms is the path's usual time-out. ERASE UNIT alone gets 7200 s, which is two hours, and
    // the UNLOCK after it is back at 5000 ms.
    EXPECT_EQ(Request(*Sent(kErasePrepare)[0]).timeoutMs, 5000u);
    EXPECT_EQ(Request(*Sent(kEraseUnit)[0]).timeoutMs, 7200u * 1000u);
    EXPECT_EQ(Request(*Sent(kUnlock)[0]).timeoutMs, 5000u);
    // The host recorded exactly two sleeps of 1 during this run.
    EXPECT_EQ(program_.host.sleeps, (std::vector<int>{1, 1}));
}

TEST_F(EraseRun, TheBlockCarriesThePasswordSetting)
{
    NoPartitions();
    // Exactly 32 bytes, the size of the ATA password field, so the password fills it to its end.
    const std::string password = "thirty-two bytes of pass phrase!";
    ASSERT_EQ(password.size(), 32u);
    // Assigned after setting_ saved the previous value, which is restored when the test ends.
    SecureEraseSetting().temporaryPassword = password;
    // -force skips the prompt, so no input is needed.
    const RunResult run = Run({"-drive_index", "0", "-secure_erase", "-force"});
    EXPECT_EQ(run.status, 0);
    Bytes block(512, 0);
    // The same layout as the default: byte 0 stays zero and the password starts at byte 2.
    std::memcpy(block.data() + 2, password.data(), password.size());
    ASSERT_EQ(Sent(kSetPassword).size(), 1u);
    ASSERT_EQ(Sent(kDisablePassword).size(), 1u);
    EXPECT_EQ(Request(*Sent(kSetPassword)[0]).dataOut, block);
    EXPECT_EQ(Request(*Sent(kDisablePassword)[0]).dataOut, block);
}

// One answer to the erase prompt. title becomes the test name suffix, input is the console text,
// force adds -force, and erases says whether the drive must end up erased.
struct AnswerCase {
    const char* title;
    std::string input;
    bool force;
    bool erases;
};

class EraseAnswers : public EraseRun, public ::testing::WithParamInterface<AnswerCase> {};

// Each row runs on a fresh fixture, so the answers do not influence one another.
TEST_P(EraseAnswers, OnlyYesOrForceErases)
{
    const AnswerCase& c = GetParam();
    NoPartitions();
    std::vector<std::string> words{"-drive_index", "0", "-secure_erase"};
    if (c.force) words.push_back("-force");
    const RunResult run = Run(words, c.input);
    // Only y, Y, yes and -force erase. A forced run prints no prompt before the erase message.
    if (c.erases) {
        EXPECT_EQ(run.status, 0);
        EXPECT_EQ(AfterScreen(run), (c.force ? std::string() : kErasePrompt) +
                                        "Secure Erasing the drive...\n" +
                                        StatusLine("Completed successfully."));
        EXPECT_FALSE(MarkerKept());
    } else {
        // Every other answer, an empty line and end of input included, cancels with 81 before any
        // security command is sent.
        EXPECT_EQ(run.status, 81);
        EXPECT_EQ(AfterScreen(run), kErasePrompt + StatusLine("Canceled."));
        EXPECT_FALSE(AnySecurityCommand());
        EXPECT_TRUE(MarkerKept());
    }
}

// end_of_input gives an empty stream, so the prompt reads nothing. force has no input because it
// is never asked.
const AnswerCase kAnswers[] = {
    {"y", "y\n", false, true},   {"Y", "Y\n", false, true},      {"yes", "yes\n", false, true},
    {"n", "n\n", false, false},  {"empty_line", "\n", false, false},
    {"end_of_input", "", false, false}, {"force", "", true, true},
};
// The row title becomes the test name, so every title must be a distinct valid identifier.
INSTANTIATE_TEST_SUITE_P(Answers, EraseAnswers, ::testing::ValuesIn(kAnswers),
                         [](const auto& info) { return std::string(info.param.title); });

TEST_F(EraseRun, AFrozenDriveIsAskedThenRefusedWithoutAPassword)
{
    NoPartitions();
    // The frozen state is only checked after the user answers, so the prompt is still shown.
    program_.sata.securityFrozen = true;
    const RunResult run = Run({"-drive_index", "0", "-secure_erase"}, "y\n");
    // The run ends with 12 after the prompt, and STANDBY is the last ATA command, with no security
    // command at all. The reason appears only in the log.
    EXPECT_EQ(run.status, 12);
    EXPECT_EQ(AfterScreen(run).substr(0, kErasePrompt.size()), kErasePrompt);
    EXPECT_FALSE(AnySecurityCommand());
    ASSERT_FALSE(AtaSent().empty());
    EXPECT_EQ(AtaSent().back(), kStandby);
    EXPECT_NE(log_.find("Security freeze detected. Failing."), std::string::npos);
    EXPECT_TRUE(MarkerKept());
}

TEST_F(EraseRun, ARefusedPasswordStillEndsWithUnlockAndDisable)
{
    NoPartitions();
    Fault refuse;
    refuse.matches = OnAtaCommand(kSetPassword);
    // 0x04 is the ABRT bit of the ATA error register, so the drive aborts SET PASSWORD.
    refuse.ataError = 0x04;
    program_.sata.AddFault(refuse);
    const RunResult run = Run({"-drive_index", "0", "-secure_erase"}, "y\n");
    EXPECT_EQ(run.status, 17);
    // A refused SET PASSWORD skips standby, prepare and erase unit. The clean-up of UNLOCK,
    // DISABLE PASSWORD and IDENTIFY DEVICE still runs, and the run ends with 17.
    EXPECT_EQ(EraseSent(), (std::vector<std::uint8_t>{kSetPassword, kUnlock, kDisablePassword, kIdentify}));
    EXPECT_FALSE(program_.sata.securityEnabled);
    EXPECT_TRUE(MarkerKept());
}

TEST_F(EraseRun, AFailedOrTimedOutEraseLeavesNoPasswordBehind)
{
    // Both iterations share the fixture's drive; NoPartitions and AddFault are called again for
    // each one.
    for (bool timeout : {false, true}) {
        SCOPED_TRACE(timeout ? "timed out" : "aborted");
        NoPartitions();
        Fault fail;
        fail.matches = OnAtaCommand(kEraseUnit);
        if (timeout) {
            // The simulated drive does not execute a timed-out request, which is why ERASE UNIT is
            // missing from its command log in that case.
            fail.timeout = true;
        } else {
            fail.ataError = 0x04;
        }
        program_.sata.AddFault(fail);
        const RunResult run = Run({"-drive_index", "0", "-secure_erase", "-force"});
        // Both failures end with 15, and, unlike the success path, no second STANDBY comes before
        // UNLOCK.
        EXPECT_EQ(run.status, 15);
        // A timed-out command never reached the drive; the host sent it all the same.
        std::vector<std::uint8_t> expected{kSetPassword, kStandby, kErasePrepare, kEraseUnit,
                                           kUnlock, kDisablePassword, kIdentify};
        // Index 3 is kEraseUnit.
        if (timeout) expected.erase(expected.begin() + 3);
        EXPECT_EQ(EraseSent(), expected);
        // Requests reads the SCSI records, so the timed-out ERASE UNIT is found there with its
        // two-hour time-out. The UNLOCK after it is back at 5000 ms.
        ASSERT_EQ(Requests(kEraseUnit).size(), 1u);
        EXPECT_EQ(Requests(kEraseUnit)[0]->timeoutMs, 7200u * 1000u);
        ASSERT_EQ(Requests(kUnlock).size(), 1u);
        EXPECT_EQ(Requests(kUnlock)[0]->timeoutMs, 5000u);
        // The clean-up took the password off: security is off, no user password is stored, and the
        // marker survived because no erase completed.
        EXPECT_FALSE(program_.sata.securityEnabled);
        EXPECT_TRUE(program_.sata.userPassword.empty());
        EXPECT_TRUE(MarkerKept());
    }
}

// DISABLE PASSWORD refused with the password still on the drive, or with the IDENTIFY
// DEVICE that should tell the security state failing: the run ends with 150, never 0, and
// names the setting that holds the password. (A completed erase takes the password off by
// itself, as the standard has it; only IDENTIFY can tell.)
TEST_F(EraseRun, APasswordThatStaysOnTheDriveIsNamedBySetting)
{
    // eraseRefused aborts ERASE UNIT. identifyFails makes each IDENTIFY DEVICE after DISABLE
    // PASSWORD fail, so the security state cannot be read back.
    struct Case {
        const char* title;
        bool eraseRefused;
        bool identifyFails;
    };
    const Case cases[] = {
        {"erase refused", true, false},
        {"erase refused, state unknown", true, true},
        {"erased, state unknown", false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.title);
        // Each case starts from a fresh drive, so the faults and security state of the previous
        // case are gone.
        FreshSata();
        NoPartitions();
        if (c.eraseRefused) {
            Fault fail;
            fail.matches = OnAtaCommand(kEraseUnit);
            fail.ataError = 0x04;
            program_.sata.AddFault(fail);
        }
        Fault keep;
        // DISABLE PASSWORD is aborted in every case.
        keep.matches = OnAtaCommand(kDisablePassword);
        keep.ataError = 0x04;
        program_.sata.AddFault(keep);
        if (c.identifyFails) {
            const Fault::Match identify = OnAtaCommand(kIdentify);
            Fault blind;
            // Matches IDENTIFY only once DISABLE PASSWORD is in the drive's log. The IDENTIFY
            // commands of the scan and the screen before the erase therefore still succeed.
            blind.matches = [this, identify](const TestSupport::ScsiCommandRecord& request) {
                const auto& sent = program_.sata.ataCommands;
                return identify(request) &&
                       std::any_of(sent.begin(), sent.end(),
                                   [](const auto& command) { return command.command == kDisablePassword; });
            };
            blind.ataError = 0x04;
            // -1 is the count this file gives faults that must match more than once.
            blind.count = -1;
            program_.sata.AddFault(blind);
        }
        const RunResult run = Run({"-drive_index", "0", "-secure_erase", "-force"});
        // All three cases end with 150.
        EXPECT_EQ(run.status, 150);
        // With the erase refused the drive recorded no erase; otherwise it recorded one.
        EXPECT_EQ(program_.sata.erases.size(), c.eraseRefused ? 0u : 1u);
        const std::vector<std::uint8_t> sent = EraseSent();
        ASSERT_GE(sent.size(), 3u);
        // In every case the run ends with DISABLE PASSWORD followed by IDENTIFY DEVICE.
        EXPECT_EQ(sent[sent.size() - 2], kDisablePassword);
        EXPECT_EQ(sent.back(), kIdentify);
        // A completed erase clears security on the drive by itself, so securityEnabled stays set
        // only when the erase was refused. This holds even when the program could not read that
        // state.
        EXPECT_EQ(program_.sata.securityEnabled, c.eraseRefused);
        EXPECT_EQ(run.output.find("Completed successfully."), std::string::npos) << run.output;
        // The setting's name appears on the console and in the log, while Run has already checked
        // that the password itself appears in neither.
        EXPECT_NE(run.output.find("SecureErasePassword"), std::string::npos) << run.output;
        EXPECT_NE(log_.find("SecureErasePassword"), std::string::npos);
    }
}

TEST_F(EraseRun, ThePartitionWarningComesFirstAndTheChecksBehindItStillHold)
{
    // No sysfs entries: the partition check cannot tell, so it warns.
    const RunResult run = Run({"-drive_index", "0", "-secure_erase"}, "y\n");
    // The confirmed warning still leads to a full erase. Because a partition was assumed, a
    // power-cycle line follows the erase.
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(AfterScreen(run),
              kPartitionErasePrompt + "Secure Erasing the drive...\n" +
                  "Please power cycle the drive or system in order to update the partition list\n" +
                  StatusLine("Completed successfully."));

    // Security already on (someone's password): the confirmed warning must not let the
    // erase overwrite it.
    program_.sata.securityEnabled = true;
    // Thirty-two 'o' bytes are a password the program did not set; the test checks they survive
    // unchanged.
    program_.sata.userPassword = Bytes(32, 'o');
    const RunResult owned = Run({"-drive_index", "0", "-secure_erase"}, "y\n");
    // A drive whose security is already on ends with 149. The prompt was answered before the
    // refusal was printed.
    EXPECT_EQ(owned.status, 149);
    const std::string refused = kPartitionErasePrompt + "Unable to Secure Erase the selected drive.\n";
    // Only the start is compared: the prompt, then the refusal line.
    EXPECT_EQ(AfterScreen(owned).substr(0, refused.size()), refused);
    EXPECT_FALSE(AnySecurityCommand());
    EXPECT_EQ(program_.sata.userPassword, Bytes(32, 'o'));
}

TEST_F(EraseRun, RefusedDrivesAreNotAsked)
{
    NoPartitions();
    // The NVMe drive has no ATA command set.
    const RunResult nvme = Run({"-drive_index", "2", "-secure_erase"}, "y\n");
    // Index 2 is the NVMe drive. It is refused with 3, and since the output starts with the
    // refusal, no prompt was shown.
    EXPECT_EQ(nvme.status, 3);
    // 43 is the length of the refusal line, including its newline.
    EXPECT_EQ(AfterScreen(nvme).substr(0, 43), "Unable to Secure Erase the selected drive.\n");

    // Without -drive_index no drive is selected, and the run ends with 73.
    const RunResult none = Run({"-secure_erase"}, "y\n");
    EXPECT_EQ(none.status, 73);
    EXPECT_FALSE(AnySecurityCommand());
}

// ---------------------------------------------------------------- format

TEST_F(EraseRun, FormatsTheSelectedNamespaceOnly)
{
    NoPartitions();
    // A second namespace whose contents are kept. Comparing them afterwards shows that only
    // namespace 1 was formatted.
    program_.nvme.AddNamespace(2, 1000);
    const Bytes second = program_.nvme.namespaces[2];
    // Positional values: secure erase setting 1, protection information 0, LBA format 1, as the
    // format record below confirms.
    const RunResult run = Run({"-drive_index", "2", "-format", "1", "0", "1"}, "y\n");
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(AfterScreen(run), Prompt({"WARNING! You have selected to format the drive! "},
                                       "Proceed with the format?") +
                                    "Formatting the drive...\n" + StatusLine("Completed successfully."));
    ASSERT_EQ(program_.nvme.formats.size(), 1u);
    const auto& format = program_.nvme.formats[0];
    EXPECT_EQ(format.nsid, 1u);
    EXPECT_EQ(format.lbaFormat, 1);
    EXPECT_EQ(format.secureErase, 1);
    EXPECT_EQ(format.protectionInformation, 0);
    // The format runs under the two-hour time-out.
    EXPECT_EQ(format.timeoutMs, 7200u * 1000u);
    // In CDW10 of FORMAT NVM, LBAF 1 sits in bits 3:0 and SES 1 in bits 11:9, which gives 0x001 |
    // (1 << 9) = 0x201.
    EXPECT_EQ(program_.nvme.LastCommand().cdw[10], 0x201u);
    // Byte 26 of namespace 1's identify data is FLBAS, and its low four bits now select format 1.
    EXPECT_EQ(program_.nvme.namespaces[1][26] & 0x0F, 1);
    EXPECT_EQ(program_.nvme.namespaces[2], second);
    // The controller path's own time-out is back for what follows.
    const RunResult after = Run({"-drive_index", "2", "-format", "9"});
    EXPECT_EQ(after.status, 73);
    ASSERT_FALSE(program_.nvme.commands.empty());
    EXPECT_EQ(program_.nvme.commands.back().timeoutMs, 60u * 1000u);
}

TEST_F(EraseRun, FormatWithoutValuesSendsFormatZero)
{
    NoPartitions();
    // -force with no values, so every field defaults to zero and no prompt is shown.
    const RunResult run = Run({"-drive_index", "2", "-format", "-force"});
    EXPECT_EQ(run.status, 0);
    ASSERT_EQ(program_.nvme.formats.size(), 1u);
    // 0x80 is the FORMAT NVM opcode, and CDW10 is 0 because every field is zero.
    EXPECT_EQ(program_.nvme.LastCommand().opcode, 0x80);
    EXPECT_EQ(program_.nvme.LastCommand().cdw[10], 0u);
}

TEST_F(EraseRun, AnNvmeDriveWithAPartitionIsWarnedFirst)
{
    // Without NoPartitions the namespace has no holders entry, so the partition line is shown. "n"
    // cancels with 81 and sends no format.
    const RunResult no = Run({"-drive_index", "2", "-format"}, "n\n");
    EXPECT_EQ(no.status, 81);
    EXPECT_EQ(AfterScreen(no), Prompt({"WARNING! You have selected to format the drive!",
                                       "WARNING! Tool has detected a partition on the drive! "},
                                      "Proceed with the format?") +
                                   StatusLine("Canceled."));
    EXPECT_TRUE(program_.nvme.formats.empty());
    // The same drive is formatted once "y" confirms the warnings.
    const RunResult yes = Run({"-drive_index", "2", "-format"}, "y\n");
    EXPECT_EQ(yes.status, 0);
    EXPECT_EQ(program_.nvme.formats.size(), 1u);
}

// The lines before the format question.
const std::string kFirst = "WARNING! You have selected to format the drive!";
// In the middle of a prompt this line has no trailing space; Prompt strips one anyway when it ends
// the message.
const std::string kPartition = "WARNING! Tool has detected a partition on the drive!";
// The line for a format that reaches every namespace. Prompt drops its trailing space.
const std::string kEvery = "WARNING! This format will reach every namespace of the controller! ";

// A controller that formats all its namespaces together (Identify Controller FNA) says so
// before the question: the other namespaces go with the selected one.
TEST_F(EraseRun, AFormatThatReachesEveryNamespaceSaysSo)
{
    // fna is the Identify Controller FNA byte: bit 0 means a format applies to every namespace,
    // bit 1 means a secure erase does, and bit 2 means cryptographic erase is supported. ses is
    // the first value passed to -format.
    struct Case {
        const char* what;
        std::uint8_t fna;
        const char* ses;
        bool secondNamespace;
        bool partitioned;
        std::vector<std::string> lines;
    };
    const std::vector<Case> cases = {
        {"per-namespace format", 0x04, "0", true, false, {kFirst + " "}},
        {"format applies to all", 0x05, "0", true, false, {kFirst, kEvery}},
        {"format applies to all, with a partition", 0x05, "0", true, true, {kFirst, kPartition, kEvery}},
        {"format applies to all, one namespace", 0x05, "0", false, false, {kFirst + " "}},
        {"erase applies to all, no erase", 0x06, "0", true, false, {kFirst + " "}},
        {"erase applies to all, user data erase", 0x06, "1", true, false, {kFirst, kEvery}},
        {"erase applies to all, cryptographic erase", 0x06, "2", true, false, {kFirst, kEvery}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The previous case's namespace and partition entries are removed first, so each case has
        // only its own.
        program_.host.Remove("/sys/class/nvme/nvme0/nvme0n2");
        program_.host.Remove("/sys/class/block/nvme0n2");
        program_.host.Remove("/sys/class/block/nvme0n1/nvme0n1p1");
        NoPartitions();
        if (c.secondNamespace) {
            program_.nvme.AddNamespace(2, 1000);
            // The namespace is added to both the controller and sysfs, so the kernel's listing
            // shows two namespaces.
            program_.host.AddNvmeNamespace("nvme0", "nvme0n2", 2, &program_.nvme.NamespaceNode(2));
            program_.host.AddDirectory("/sys/class/block/nvme0n2/holders");
        }
        // A partition file under nvme0n1 makes the partition check find one.
        if (c.partitioned) program_.host.AddFile("/sys/class/block/nvme0n1/nvme0n1p1/partition", "1\n");
        program_.nvme.SetFormatAttributes(c.fna);
        // Every case answers "n", so only the prompt is compared and no format is sent.
        const RunResult no = Run({"-drive_index", "2", "-format", c.ses}, "n\n");
        EXPECT_EQ(no.status, 81);
        EXPECT_EQ(AfterScreen(no), Prompt(c.lines, "Proceed with the format?") + StatusLine("Canceled."));
        EXPECT_TRUE(program_.nvme.formats.empty());
    }

    // Forced, nothing is asked: the user took the drive as it is.
    program_.nvme.SetFormatAttributes(0x05);
    // With FNA 0x05 and -force there is no prompt, and the recorded format names namespace 1.
    const RunResult forced = Run({"-drive_index", "2", "-format", "-force"});
    EXPECT_EQ(forced.status, 0);
    EXPECT_EQ(AfterScreen(forced), "Formatting the drive...\n" + StatusLine("Completed successfully."));
    ASSERT_EQ(program_.nvme.formats.size(), 1u);
    EXPECT_EQ(program_.nvme.formats[0].nsid, 1u);

    // Where the kernel lists no namespaces for the controller, the controller's own limit
    // (NN) stands in; the unreadable listing also counts as a partition (and leaves the
    // drive without a namespace id, which only a confirmed format would find).
    program_.host.MakeUnreadable("/sys/class/nvme/nvme0");
    // NN of 1 adds no every-namespace line and NN of 2 adds it; the partition line appears in
    // both.
    for (std::uint32_t limit : {1u, 2u}) {
        program_.nvme.SetNamespaceCount(limit);
        const RunResult no = Run({"-drive_index", "2", "-format"}, "n\n");
        EXPECT_EQ(no.status, 81);
        // With NN of 1 the partition line ends the message, so it carries the trailing space that
        // Prompt strips.
        std::vector<std::string> lines{kFirst, kPartition + " "};
        if (limit > 1) lines = {kFirst, kPartition, kEvery};
        EXPECT_EQ(AfterScreen(no), Prompt(lines, "Proceed with the format?") + StatusLine("Canceled.")) << limit;
    }
}

// Where Identify Controller cannot be read before the question, nothing says the format
// stays on the selected namespace: a controller with more than one namespace, or whose
// namespaces cannot be counted, gets the line; one known to have a single namespace not.
TEST_F(EraseRun, WithoutTheFormatAttributesAFormatMayReachEveryNamespace)
{
    struct Case {
        const char* what;
        bool secondNamespace;
        bool listed;  // the kernel lists the controller's namespaces
        std::vector<std::string> lines;
    };
    const Case cases[] = {
        {"two namespaces", true, true, {kFirst, kEvery}},
        {"one namespace", false, true, {kFirst + " "}},
        // Unlisted, the namespaces also count as in use.
        {"namespaces not listed", false, false, {kFirst, kPartition, kEvery}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A separate program per case, not the fixture's, so the scan and the direct FormatDrive
        // call see only this case's setup.
        ProgramHost program;
        program.nvme.SetModel("QUORV NVME SSD");
        // FNA 0: no bit says the format stays on one namespace or reaches all of them.
        program.nvme.SetFormatAttributes(0x00);
        AddUnusedDisks(program);
        if (c.secondNamespace) {
            program.nvme.AddNamespace(2, 1000);
            program.host.AddNvmeNamespace("nvme0", "nvme0n2", 2, &program.nvme.NamespaceNode(2));
            program.host.AddDirectory("/sys/class/block/nvme0n2/holders");
        }
        // The drives are scanned directly, and FormatDrive is called on the found drive without
        // the front end.
        DeviceManagement::DriveScanner scanner;
        scanner.Scan(program.settings);
        auto* drive = dynamic_cast<DeviceManagement::Drive*>(scanner.GetDeviceList()->FindByIndex(2));
        ASSERT_NE(drive, nullptr);
        // Made unreadable after the scan, so the drive is found but the namespace listing fails
        // when the format looks at it.
        if (!c.listed) program.host.MakeUnreadable("/sys/class/nvme/nvme0");
        const auto identifyController = [](const TestSupport::NvmeCommandRecord& command) {
            // Opcode 0x06 is Identify, and CNS 1 in the low byte of CDW10 selects Identify
            // Controller.
            return command.opcode == 0x06 && (command.cdw[10] & 0xFF) == 1;
        };
        // Feeds one line of input, captures the console and expects 81, the canceled status. It
        // returns what FormatDrive printed.
        const auto answer = [&](const char* text) {
            std::istringstream answers(text);
            ScopedConsoleInput input(answers);
            TestSupport::ConsoleCapture console;
            EXPECT_EQ(FormatDrive(drive, FormatValues{}, false), 81);
            return console.Text();
        };
        // The command's connection tests identify the controller too; the read of the
        // format attributes is the last Identify Controller before the question.
        const std::size_t before = program.nvme.commands.size();
        // The first call counts the Identify Controller commands that one FormatDrive sends before
        // it asks. The last of them reads the format attributes.
        answer("n\n");
        const auto identifies =
            std::count_if(program.nvme.commands.begin() + static_cast<std::ptrdiff_t>(before),
                          program.nvme.commands.end(), identifyController);
        ASSERT_GT(identifies, 0);
        TestSupport::NvmeFault unreadable;
        // The fault's copy of the lambda counts matching commands from the start of the second
        // call and matches only the identifies-th one. This relies on the second call sending the
        // same sequence as the first.
        unreadable.matches = [identifyController, seen = std::ptrdiff_t{0}, identifies](
                                 const TestSupport::NvmeCommandRecord& command) mutable {
            return identifyController(command) && ++seen == identifies;
        };
        // A timed-out Identify Controller leaves the format attributes unread.
        unreadable.timeout = true;
        program.nvme.AddFault(unreadable);
        // Only the prompt is expected, since FormatDrive called directly prints no status line.
        EXPECT_EQ(answer("n\n"), Prompt(c.lines, "Proceed with the format?"));
        EXPECT_TRUE(program.nvme.formats.empty());
    }
}

// printed is the expected text before the status line. protection is written to namespace byte 28
// (DPC), and lbaFormats is how many LBA formats the namespace reports.
struct FormatArguments {
    const char* title;
    std::vector<std::string> values;
    std::string printed;  // before the status line
    std::uint8_t protection = 0x15;  // DPC: types 1 and 3, at the end of the metadata only
    std::uint8_t lbaFormats = 2;     // how many LBA formats the namespace reports
};

class FormatChecks : public EraseRun, public ::testing::WithParamInterface<FormatArguments> {};

TEST_P(FormatChecks, RefusesWhatTheNamespaceCannotTake)
{
    const FormatArguments& c = GetParam();
    NoPartitions();
    // Gives namespace 1 exactly c.lbaFormats default-built LBA formats.
    program_.nvme.SetLbaFormats(1, std::vector<TestSupport::SimulatedNvmeController::LbaFormat>(c.lbaFormats), 0);
    // Byte 28 of Identify Namespace is DPC.
    program_.nvme.namespaces[1][28] = c.protection;
    std::vector<std::string> words{"-drive_index", "2", "-format"};
    words.insert(words.end(), c.values.begin(), c.values.end());
    const RunResult run = Run(words, "y\n");
    // Every row is refused with 73 and no format, whether or not a specific message is printed.
    EXPECT_EQ(run.status, 73);
    EXPECT_EQ(AfterScreen(run), c.printed + StatusLine("Error: Invalid arguments provided."));
    EXPECT_TRUE(program_.nvme.formats.empty());
}

// Positional values: secure erase setting, PI type, LBA format, PI location, metadata setting.
// every_rule shows each failing check printing its own line, in this order. huge is too large for
// any integer type and is still reported as a bad secure erase setting. Rows with an empty printed
// fail before the checks and show only the status line.
const FormatArguments kFormatArguments[] = {
    {"ses_3", {"3"}, "Error: Invalid value for secure erase setting. Supported values are: 0, 1, and 2.\n"},
    {"ses_256", {"256"}, "Error: Invalid value for secure erase setting. Supported values are: 0, 1, and 2.\n"},
    {"pi_type_2", {"1", "2", "0"}, "Error: Invalid value for protection information. Selected drive supports type 0, 1, 3\n"},
    {"pi_4", {"0", "4"}, "Error: Invalid value for protection information. Selected drive supports type 0, 1, 3\n"},
    // Every type and both places admitted: type 4 is still none.
    {"pi_4_all_types_admitted", {"0", "4"},
     "Error: Invalid value for protection information. Selected drive supports type 0, 1, 2, 3\n", 0x1F},
    {"lbaf_2", {"0", "0", "2"}, "Error: Invalid value for LBA Format. Supported values are: 0-1\n"},
    // The namespace has 17 formats, but FORMAT NVM's field holds 0-15 here.
    {"lbaf_16_of_17", {"0", "0", "16"}, "Error: Invalid value for LBA Format. Supported values are: 0-15\n", 0x15, 17},
    {"pil_first", {"0", "0", "0", "1"}, "Error: Invalid value for protection information location. Supported value is: 0\n"},
    {"ms_2", {"0", "0", "0", "0", "2"}, "Error: Invalid value for metadata settings. Supported values are: 0 and 1.\n"},
    {"every_rule", {"9", "9", "9", "9", "9"},
     "Error: Invalid value for secure erase setting. Supported values are: 0, 1, and 2.\n"
     "Error: Invalid value for protection information. Selected drive supports type 0, 1, 3\n"
     "Error: Invalid value for LBA Format. Supported values are: 0-1\n"
     "Error: Invalid value for protection information location. Supported value is: 0\n"
     "Error: Invalid value for metadata settings. Supported values are: 0 and 1.\n"},
    {"huge", {"99999999999999999999999"}, "Error: Invalid value for secure erase setting. Supported values are: 0, 1, and 2.\n"},
    {"not_digits", {"0x1"}, ""},
    {"six_values", {"0", "0", "0", "0", "0", "0"}, ""},
};
// Row titles become the test names.
INSTANTIATE_TEST_SUITE_P(Values, FormatChecks, ::testing::ValuesIn(kFormatArguments),
                         [](const auto& info) { return std::string(info.param.title); });

// The format's gates behind the values, on the scanned drives through the command
// object: FORMAT NVM never goes to namespace 0 (invalid) or FFFFFFFFh (every namespace),
// and a RAID member's confirmed warning ends with 4 (no sender was built), nothing sent.
TEST_F(EraseRun, FormatGatesSendNothing)
{
    namespace P = DeviceManagement::Properties;
    // index picks the scanned drive, host edits the simulated host before the scan, drive edits
    // the drive's properties after it, force skips the prompt, and printed is the expected start
    // of the console text.
    struct Gate {
        const char* what;
        int32_t index;
        std::function<void(ProgramHost&)> host;           // before the scan
        std::function<void(DeviceManagement::Drive&)> drive;  // after it
        bool force;
        std::string printed;  // the start of what the command printed
    };
    // The RAID member is the SATA drive, so it gets the secure erase prompt, and "Formatting the
    // drive..." follows once "y" is read.
    const std::string raidMember =
        Prompt({"WARNING! You have selected to secure erase the drive!",
                "WARNING! Tool has detected that the drive is a RAID member! "},
               "Proceed with the secure erase?") +
        "Formatting the drive...\n";
    // The first row removes the kernel's nsid file, so the scanned NVMe drive has no namespace id.
    // The next two overwrite its Lun property after the scan.
    const std::vector<Gate> gates = {
        {"the kernel names no namespace",
         2, [](ProgramHost& p) { p.host.Remove("/sys/class/nvme/nvme0/nvme0n1/nsid"); }, [](auto&) {}, true,
         "Formatting the drive...\n"},
        {"namespace 0", 2, [](auto&) {}, [](auto& d) { d.SetProperty(P::Lun, int32_t{-1}); }, true,
         "Formatting the drive...\n"},
        {"namespace FFFFFFFFh", 2, [](auto&) {}, [](auto& d) { d.SetProperty(P::Lun, int32_t{-2}); }, true,
         "Formatting the drive...\n"},
        {"RAID member", 0, [](auto&) {}, [](auto& d) { d.SetProperty(P::RAIDMember, true); }, false,
         raidMember},
    };
    for (const Gate& gate : gates) {
        SCOPED_TRACE(gate.what);
        ProgramHost program;
        // An empty command table, because FormatDrive is called directly and needs no registered
        // command.
        program.commands = CommandMap();
        program.nvme.SetModel("QUORV NVME SSD");
        AddUnusedDisks(program);
        gate.host(program);
        DeviceManagement::DriveScanner scanner;
        scanner.Scan(program.settings);
        auto* drive = dynamic_cast<DeviceManagement::Drive*>(scanner.GetDeviceList()->FindByIndex(gate.index));
        ASSERT_NE(drive, nullptr);
        gate.drive(*drive);
        // Counted after the scan, so the scan's own commands are left out of the checks.
        const std::size_t nvmeBefore = program.nvme.commands.size();
        const std::size_t sataBefore = program.sata.ataCommands.size();

        std::istringstream yes("y\n");
        ScopedConsoleInput input(yes);
        TestSupport::ConsoleCapture console;
        // Every gate returns 4 after printing at least the expected start.
        EXPECT_EQ(FormatDrive(drive, FormatValues{}, gate.force), 4);
        EXPECT_EQ(console.Text().substr(0, gate.printed.size()), gate.printed);
        // No FORMAT NVM (0x80) may follow, to any namespace; the message names the nsid if one
        // does.
        for (std::size_t i = nvmeBefore; i < program.nvme.commands.size(); ++i) {
            EXPECT_NE(program.nvme.commands[i].opcode, 0x80) << "FORMAT NVM to namespace "
                                                             << program.nvme.commands[i].nsid;
        }
        EXPECT_TRUE(program.nvme.formats.empty());
        // On the SATA side there must be no security command from SET PASSWORD to DISABLE
        // PASSWORD, and no erase.
        for (std::size_t i = sataBefore; i < program.sata.ataCommands.size(); ++i) {
            const std::uint8_t code = program.sata.ataCommands[i].command;
            EXPECT_FALSE(code >= kSetPassword && code <= kDisablePassword) << int(code);
        }
        EXPECT_TRUE(program.sata.erases.empty());
    }
}

TEST_F(EraseRun, TheControllerChecksTheFormatAgainstTheNamespace)
{
    // A namespace with 8 bytes of metadata in format 1 and types 1-3 at either end: PI
    // into format 0 (no metadata) is the controller's to refuse, and its status ends the run.
    NoPartitions();
    program_.nvme.SetLbaFormats(1, {{0, 9, 0}, {8, 9, 0}}, 0);
    // Byte 27 is MC (metadata capabilities) and byte 28 is DPC; 0x1F admits PI types 1 to 3 at
    // either end of the metadata.
    program_.nvme.namespaces[1][27] = 0x03;
    program_.nvme.namespaces[1][28] = 0x1F;
    // Secure erase setting 0, PI 1, LBA format 0 pass the program's checks. The controller refuses
    // them, and its status becomes the run's status with no format recorded.
    const RunResult refused = Run({"-drive_index", "2", "-format", "0", "1", "0", "-force"});
    EXPECT_EQ(refused.status, 0x410A);
    EXPECT_TRUE(program_.nvme.formats.empty());

    // Secure erase setting 0, PI 1, LBA format 1, PI location 1, metadata setting 1.
    const RunResult taken = Run({"-drive_index", "2", "-format", "0", "1", "1", "1", "1", "-force"});
    EXPECT_EQ(taken.status, 0);
    // CDW10 holds LBAF 1 in bits 3:0, MSET in bit 4, PI 1 in bits 7:5 and PIL in bit 8, which
    // gives 0x131.
    EXPECT_EQ(program_.nvme.LastCommand().cdw[10], 0x1u | 0x10u | (1u << 5) | 0x100u);
    // Byte 29 is DPS: PI type 1 in bits 2:0 plus bit 3 for PI at the start of the metadata gives
    // 0x09.
    EXPECT_EQ(program_.nvme.namespaces[1][29], 0x09);
}

TEST_F(EraseRun, FormatOfAnAtaDriveIsTheSecureErase)
{
    NoPartitions();
    // On the SATA drive, secure erase setting 1 selects the enhanced erase, and the 9s after it do
    // not stop the run.
    const RunResult enhanced = Run({"-drive_index", "0", "-format", "1", "9", "9", "9"}, "y\n");
    EXPECT_EQ(enhanced.status, 0);
    ASSERT_EQ(program_.sata.erases.size(), 1u);
    EXPECT_TRUE(program_.sata.erases[0].enhanced);
    for (std::uint8_t code : {kSetPassword, kEraseUnit, kUnlock, kDisablePassword}) {
        ASSERT_EQ(Sent(code).size(), 1u) << int(code);
        ASSERT_FALSE(Request(*Sent(code)[0]).dataOut.empty()) << int(code);
        // Byte 0 of all four password blocks is 0x02, the enhanced erase bit, with the master bit
        // clear.
        EXPECT_EQ(Request(*Sent(code)[0]).dataOut[0], 0x02) << int(code);
    }

    // Secure erase setting 2 has no ATA counterpart and is refused with 73 and an ATA-specific
    // message.
    const RunResult two = Run({"-drive_index", "0", "-format", "2"});
    EXPECT_EQ(two.status, 73);
    EXPECT_EQ(AfterScreen(two), "Error: Invalid value for secure erase setting. Supported values are: 0, "
                                "and 1 for ATA drives.\n" +
                                    StatusLine("Error: Invalid arguments provided."));
}

TEST_F(EraseRun, AConfirmedPartitionWarningDoesNotSkipTheEraseChecks)
{
    // Without NoPartitions the partition warning is shown and confirmed; the drive's existing
    // password must still stop the erase with 149.
    program_.sata.securityEnabled = true;
    program_.sata.userPassword = Bytes(32, 'o');
    const RunResult run = Run({"-drive_index", "0", "-format"}, "y\n");
    EXPECT_EQ(run.status, 149);
    EXPECT_FALSE(AnySecurityCommand());
    EXPECT_EQ(program_.sata.userPassword, Bytes(32, 'o'));
}

// ---------------------------------------------------------------- maximum address

// What "-max_address" finds on the selected drive that only the catalogue, the RAID
// library or a drive's own failures set: applied to the drive right before the command's
// run function, which is otherwise the command's own.
std::function<void(DeviceManagement::Drive&)>& BeforeMaxAddress()
{
    // One function shared by every test in this file. It is empty unless MaxAddressGates sets it,
    // and that fixture's destructor clears it.
    static std::function<void(DeviceManagement::Drive&)> prepare;
    return prepare;
}

int32_t RunMaxAddressOnPreparedDrive(QalCLI& frontEnd, const SelectedDrives& drives)
{
    // Only the first selected drive is prepared, and only when a hook is set; RunMaxAddress then
    // does the rest.
    if (BeforeMaxAddress() && !drives.empty()) BeforeMaxAddress()(*drives.front());
    return RunMaxAddress(frontEnd, drives);
}

// Printed before the erase prompt. Its trailing space stays because it does not go through Prompt.
const std::string kMaxWarning = "WARNING! Changing the drive's MAX LBA requires a Secure Erase! \n";

TEST_F(EraseRun, ErasesThenSetsTheMaximumRightAfterItsNativeRead)
{
    NoPartitions();
    program_.sata.SetCapacity(1000215216);
    // 25 percent of 1000215216 sectors is 250053804 sectors, so the last address set is 250053803.
    const RunResult run = Run({"-drive_index", "0", "-max_address", "percent", "25"}, "y\n");
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(AfterScreen(run), kMaxWarning + kErasePrompt + "Secure Erasing the drive...\n" +
                                    "Setting Max LBA...\n" +
                                    "Successfully set MAX LBA. Please power cycle the drive.\n" +
                                    StatusLine("Completed successfully."));
    ASSERT_EQ(program_.sata.maxAddressChanges.size(), 1u);
    // 0x37 is SET MAX ADDRESS EXT, the 48-bit form, and the drive records the change as volatile.
    EXPECT_EQ(program_.sata.maxAddressChanges[0].command, 0x37);
    EXPECT_EQ(program_.sata.maxAddressChanges[0].maxLba, 250053803u);
    EXPECT_TRUE(program_.sata.maxAddressChanges[0].volatileValue);
    // The drive now reports one more than the maximum LBA as its user sectors.
    EXPECT_EQ(program_.sata.UserSectors(), 250053804u);
    // The erase came first; SET MAX followed its READ NATIVE MAX at once and was read back.
    const std::vector<std::uint8_t> sent = AtaSent();
    // 0x27 is READ NATIVE MAX ADDRESS EXT. It must come directly before the set, IDENTIFY DEVICE
    // must come directly after it, and no 28-bit SET MAX ADDRESS (0xF9) is sent.
    const auto set = std::find(sent.begin(), sent.end(), 0x37);
    ASSERT_NE(set, sent.end());
    EXPECT_EQ(*(set - 1), 0x27);
    EXPECT_EQ(*(set + 1), kIdentify);
    EXPECT_LT(std::find(sent.begin(), sent.end(), kEraseUnit), set);
    EXPECT_EQ(std::count(sent.begin(), sent.end(), 0xF9), 0);
}

TEST_F(EraseRun, ADriveWithout48BitAddressingTakesThe28BitPair)
{
    NoPartitions();
    // Word 83 bit 10 of IDENTIFY DEVICE reports 48-bit address support. With it cleared, the
    // 28-bit READ NATIVE MAX ADDRESS and SET MAX ADDRESS must be used.
    program_.sata.SetIdentifyBit(83, 10, false);
    // 0x00ABCDEF sectors fits in 28 bits.
    program_.sata.SetCapacity(0x00ABCDEF);
    // The value 12.9 is set as 12, because the fraction is dropped; -force skips the prompt.
    const RunResult run = Run({"-drive_index", "0", "-max_address", "value", "12.9", "-force"});
    EXPECT_EQ(run.status, 0);
    ASSERT_EQ(program_.sata.maxAddressChanges.size(), 1u);
    EXPECT_EQ(program_.sata.maxAddressChanges[0].command, 0xF9);
    EXPECT_EQ(program_.sata.maxAddressChanges[0].maxLba, 12u);
    const std::vector<std::uint8_t> sent = AtaSent();
    // No 48-bit set on this drive.
    EXPECT_EQ(std::count(sent.begin(), sent.end(), 0x37), 0);
}

TEST_F(EraseRun, ARefusedSetIsNotRetriedInTheOtherForm)
{
    NoPartitions();
    Fault refuse;
    // The 48-bit set is aborted.
    refuse.matches = OnAtaCommand(0x37);
    refuse.ataError = 0x04;
    program_.sata.AddFault(refuse);
    const RunResult run = Run({"-drive_index", "0", "-max_address", "native", "-force"});
    // The run ends with 110 without trying the 28-bit read or set.
    EXPECT_EQ(run.status, 110);
    const std::vector<std::uint8_t> sent = AtaSent();
    EXPECT_EQ(std::count(sent.begin(), sent.end(), 0xF8), 0);
    EXPECT_EQ(std::count(sent.begin(), sent.end(), 0xF9), 0);
    EXPECT_TRUE(program_.sata.maxAddressChanges.empty());
}

TEST_F(EraseRun, AnUnreadableNativeMaximumStopsBeforeTheErase)
{
    NoPartitions();
    Fault refuse;
    // Every READ NATIVE MAX ADDRESS EXT is aborted, in both runs of the loop.
    refuse.matches = OnAtaCommand(0x27);
    refuse.ataError = 0x04;
    refuse.count = -1;
    program_.sata.AddFault(refuse);
    for (const char* metric : {"native", "percent"}) {
        std::vector<std::string> words{"-drive_index", "0", "-max_address", metric};
        if (std::string(metric) == "percent") words.push_back("50");
        const RunResult run = Run(words, "y\n");
        // Both metrics need the native maximum, so both stop with 109 before the warning, the
        // prompt or any security command.
        EXPECT_EQ(run.status, 109) << metric;
        EXPECT_EQ(AfterScreen(run), StatusLine("Error: ATA read native max command failed.")) << metric;
        EXPECT_FALSE(AnySecurityCommand());
        // A drive with 48-bit addressing gets no 28-bit read.
        const std::vector<std::uint8_t> sent = AtaSent();
        EXPECT_EQ(std::count(sent.begin(), sent.end(), 0xF8), 0);
        // Nothing was erased.
        EXPECT_TRUE(MarkerKept());
    }
}

TEST_F(EraseRun, AnsweringNoChangesNothing)
{
    NoPartitions();
    const RunResult run = Run({"-drive_index", "0", "-max_address", "native"}, "n\n");
    EXPECT_EQ(run.status, 81);
    // "n" after the warning and the prompt cancels with 81, and nothing is changed.
    EXPECT_EQ(AfterScreen(run), kMaxWarning + kErasePrompt + StatusLine("Canceled."));
    EXPECT_FALSE(AnySecurityCommand());
    EXPECT_TRUE(program_.sata.maxAddressChanges.empty());
}

// printed is the expected text before the status line; when it is empty, the log must show the
// option's refusal.
struct MaxArguments {
    const char* title;
    std::vector<std::string> values;
    std::string printed;
};

class MaxAddressChecks : public EraseRun, public ::testing::WithParamInterface<MaxArguments> {};

TEST_P(MaxAddressChecks, RefusesBeforeTheErase)
{
    const MaxArguments& c = GetParam();
    NoPartitions();
    program_.sata.SetCapacity(1000215216);
    std::vector<std::string> words{"-drive_index", "0", "-max_address"};
    words.insert(words.end(), c.values.begin(), c.values.end());
    const RunResult run = Run(words, "y\n");
    EXPECT_EQ(run.status, 73);
    EXPECT_EQ(AfterScreen(run), c.printed + StatusLine("Error: Invalid arguments provided."));
    // Rows that print nothing rely on this log line to show that the option's parse refused them.
    if (c.printed.empty()) {
        EXPECT_NE(log_.find("Set Max Address - Invalid options given for -max_address."), std::string::npos);
    }
    EXPECT_FALSE(AnySecurityCommand());
    EXPECT_TRUE(program_.sata.maxAddressChanges.empty());
}

// Empty printed rows fail the option's parse: no metric, native with a value, percent without one,
// capitals, hex, or too many values. The others fail range checks against 1000215216 sectors.
// 4294967321 is 2^32 + 25, so a value cut to 32 bits would pass as 25. The capacity limit is
// 1000215216 × 512 bytes, shown as 512 GB, and the LBA limit is the native maximum 1000215215.
const MaxArguments kMaxArguments[] = {
    {"nothing", {}, ""},
    {"native_with_value", {"native", "5"}, ""},
    {"percent_alone", {"percent"}, ""},
    {"capitals", {"NATIVE"}, ""},
    {"hexadecimal", {"value", "0x10"}, ""},
    {"three_values", {"value", "1", "2"}, ""},
    {"percent_0", {"percent", "0"}, "Invalid percent value given.\n"},
    {"percent_101", {"percent", "101"}, "Invalid percent value given.\n"},
    {"percent_past_32_bits", {"percent", "4294967321"}, "Invalid percent value given.\n"},
    {"capacity_600", {"capacity", "600"}, "Invalid capacity value given: 600. Max Capacity = 512\n"},
    {"capacity_513", {"capacity", "513"}, "Invalid capacity value given: 513. Max Capacity = 512\n"},
    {"capacity_0", {"capacity", "0"}, "Invalid capacity value given: 0. Max Capacity = 512\n"},
    {"value_too_large", {"value", "2000000000"}, "Invalid LBA value given: 2000000000. Max value = 1000215215\n"},
    {"value_past_native", {"value", "1000215216"}, "Invalid LBA value given: 1000215216. Max value = 1000215215\n"},
    {"value_0", {"value", "0"}, "Invalid LBA value given: 0. Max value = 1000215215\n"},
};
// Row titles become the test names.
INSTANTIATE_TEST_SUITE_P(Values, MaxAddressChecks, ::testing::ValuesIn(kMaxArguments),
                         [](const auto& info) { return std::string(info.param.title); });

// Routes -max_address through RunMaxAddressOnPreparedDrive, so a test can change the selected
// drive after the scan, right before the command's own run function.
class MaxAddressGates : public EraseRun {
protected:
    MaxAddressGates()
    {
        // Replaces only the run function of the MaxAddress slot; its description stays
        // DescribeMaxAddress.
        program_.commands.Set(CommandSlot::MaxAddress, DescribeMaxAddress, RunMaxAddressOnPreparedDrive);
    }
    // Clears the shared hook so that no later test calls a lambda that refers to this fixture.
    ~MaxAddressGates() override { BeforeMaxAddress() = nullptr; }

    // The ATA commands sent from the moment the command began.
    std::vector<std::uint8_t> SentByTheCommand() const
    {
        // Unlike AtaSent, this keeps NOPs and starts where the hook ran, not where Run started.
        std::vector<std::uint8_t> codes;
        for (std::size_t i = commandBegan_; i < program_.sata.ataCommands.size(); ++i) {
            codes.push_back(program_.sata.ataCommands[i].command);
        }
        return codes;
    }

    // Set by the hook when the command begins.
    std::size_t commandBegan_ = 0;
};

// The refusals of the maximum-address command in their order: each row sets its own
// condition and the later ones, so only the order lets its status win. A RAID member
// answers its connection test through IDENTIFY DEVICE, which needs the ATA command set,
// so no row has both. With the customer's drives behind the RAID library every outcome
// becomes 148. Nothing but the native-maximum read and the connection tests reaches the
// drive, and the user is not asked.
TEST_F(MaxAddressGates, RefusalsInTheirOrderAndTheCustomerRuleAfterThem)
{
    // Bit flags, combined per row.
    enum Condition : unsigned {
        kUnreachable = 1, kRaidVolume = 2, kNotTheMakers = 4, kRaidMember = 8, kNoAta = 16,
        kDeviceFault = 32, kErrorString = 64,
    };
    struct Row {
        const char* title;
        unsigned conditions;
        int32_t status;
    };
    // Read top to bottom, each status must win over the conditions of every row below, which the
    // row also sets. For example, raid_volume sets five conditions and must still end with 97.
    const Row rows[] = {
        {"unreachable", kUnreachable | kRaidVolume | kNotTheMakers | kRaidMember | kDeviceFault | kErrorString, 4},
        {"raid_volume", kRaidVolume | kNotTheMakers | kRaidMember | kDeviceFault | kErrorString, 97},
        {"raid_volume_without_ata", kRaidVolume | kNotTheMakers | kNoAta | kDeviceFault | kErrorString, 97},
        {"not_the_makers", kNotTheMakers | kRaidMember | kDeviceFault | kErrorString, 45},
        {"not_the_makers_without_ata", kNotTheMakers | kNoAta | kDeviceFault | kErrorString, 45},
        {"raid_member", kRaidMember | kDeviceFault | kErrorString, 255},
        {"no_ata_command_set", kNoAta | kDeviceFault | kErrorString, 3},
        {"device_fault", kDeviceFault | kErrorString, 188},
        {"error_string", kErrorString, 252},
    };
    // The hook writes lsi and oem into the drive's LSI and OEM properties; rule says whether the
    // run must end with 148.
    struct Customer {
        const char* title;
        bool lsi;
        std::string oem;
        bool rule;
    };
    // The rule needs both LSI true and an OEM equal to CustomerY. The name without LSI, or a
    // prefixed name with LSI, does not match.
    const Customer customers[] = {
        {"none", false, "", false},
        {"customer behind the raid library", true, CustomerY, true},
        {"customer elsewhere", false, CustomerY, false},
        {"customer name in other letters", true, "x" + std::string(CustomerY), false},
    };
    // Added once; every row and customer reuses these host entries.
    NoPartitions();
    for (const Customer& customer : customers) {
        // A drive that passes every check is asked; with the customer rule it is not.
        for (const Row& row : rows) {
            SCOPED_TRACE(std::string(row.title) + ", " + customer.title);
            // A fresh drive per row, so the previous row's faults and silence are gone.
            FreshSata();
            // Captures row and customer by reference; the hook is reassigned for the next row and
            // cleared by the destructor.
            BeforeMaxAddress() = [&](DeviceManagement::Drive& drive) {
                namespace P = DeviceManagement::Properties;
                commandBegan_ = program_.sata.ataCommands.size();
                // The drive stops answering every request after those already made.
                if (row.conditions & kUnreachable) program_.sata.StopAnsweringAfter(program_.sata.commands.size());
                if (row.conditions & kRaidVolume) drive.SetProperty(P::RAID, true);
                if (row.conditions & kNotTheMakers) drive.SetProperty(P::Quorv, false);
                if (row.conditions & kRaidMember) drive.SetProperty(P::RAIDMember, true);
                // Removes every command set from the drive's properties.
                if (row.conditions & kNoAta) drive.RemoveAllCommandSets();
                if (row.conditions & kDeviceFault) {
                    // The connection test's NOP comes back with DF (and ERR, as NOP does).
                    Fault fault;
                    fault.matches = OnAtaCommand(0x00);
                    fault.deviceFault = true;
                    fault.ataError = 0x04;
                    // -1 is the count used for faults that must match more than once.
                    fault.count = -1;
                    program_.sata.AddFault(fault);
                }
                // A non-empty error string, the last condition checked.
                if (row.conditions & kErrorString) drive.SetProperty(P::ErrorString, std::string("FAILED"));
                // Set in every row, so the customer rule is tried against every refusal.
                drive.SetProperty(P::LSI, customer.lsi);
                drive.SetProperty(P::OEM, customer.oem);
            };
            const RunResult run = Run({"-drive_index", "0", "-max_address", "native"}, "y\n");
            // Where the rule holds, 148 replaces every row's status.
            EXPECT_EQ(run.status, customer.rule ? 148 : row.status);
            // No row reaches the question.
            EXPECT_EQ(run.output.find("(Y|N)"), std::string::npos) << run.output;
            for (std::uint8_t code : SentByTheCommand()) {
                // Once the command began, only NOP, the two native-max reads and IDENTIFY DEVICE
                // may reach the drive.
                EXPECT_TRUE(code == 0x00 || code == 0x27 || code == 0xF8 || code == kIdentify)
                    << "sent " << int(code);
            }
            EXPECT_TRUE(program_.sata.maxAddressChanges.empty());
        }
        // Ready: the customer rule still refuses; otherwise the erase is asked for.
        SCOPED_TRACE(std::string("ready, ") + customer.title);
        FreshSata();
        // No conditions this time; only the customer properties are set.
        BeforeMaxAddress() = [&](DeviceManagement::Drive& drive) {
            commandBegan_ = program_.sata.ataCommands.size();
            drive.SetProperty(DeviceManagement::Properties::LSI, customer.lsi);
            drive.SetProperty(DeviceManagement::Properties::OEM, customer.oem);
        };
        const RunResult ready = Run({"-drive_index", "0", "-max_address", "native"}, "n\n");
        // Without the rule the prompt is shown and "n" cancels with 81. With it, the run ends with
        // 148 and shows no prompt.
        EXPECT_EQ(ready.status, customer.rule ? 148 : 81);
        EXPECT_EQ(ready.output.find("(Y|N)") != std::string::npos, !customer.rule) << ready.output;
        EXPECT_FALSE(AnySecurityCommand());
        EXPECT_TRUE(program_.sata.maxAddressChanges.empty());
    }
}

// The SET MAX ADDRESS after the erase follows its own READ NATIVE MAX ADDRESS: when that
// read fails, the set is not sent at all.
TEST_F(EraseRun, NoSetMaxAfterAFailedNativeRead)
{
    NoPartitions();
    program_.sata.SetCapacity(1000215216);
    Fault refuse;
    const Fault::Match nativeRead = OnAtaCommand(0x27);
    // Only the reads after the erase: the command's own reader has its answer by then.
    refuse.matches = [this, nativeRead](const TestSupport::ScsiCommandRecord& request) {
        const auto& sent = program_.sata.ataCommands;
        const bool erased = std::any_of(sent.begin(), sent.end(),
                                        [](const auto& command) { return command.command == kEraseUnit; });
        return erased && nativeRead(request);
    };
    refuse.ataError = 0x04;
    refuse.count = -1;
    program_.sata.AddFault(refuse);
    const RunResult run = Run({"-drive_index", "0", "-max_address", "native", "-force"});
    // The erase completed and the second native read failed, so the run ends with 109 and sends no
    // SET MAX in either form.
    EXPECT_EQ(run.status, 109);
    ASSERT_EQ(program_.sata.erases.size(), 1u);
    const std::vector<std::uint8_t> sent = AtaSent();
    const auto erase = std::find(sent.begin(), sent.end(), kEraseUnit);
    ASSERT_NE(erase, sent.end());
    EXPECT_NE(std::find(erase, sent.end(), 0x27), sent.end()) << "the read after the erase was sent";
    EXPECT_EQ(std::count(sent.begin(), sent.end(), 0x37), 0);
    EXPECT_EQ(std::count(sent.begin(), sent.end(), 0xF9), 0);
    EXPECT_TRUE(program_.sata.maxAddressChanges.empty());
}

// The largest value each metric takes is accepted: the native maximum itself, and the
// drive's whole capacity in GB (1000215216 sectors of 512 bytes hold 512 GB and a bit).
TEST_F(EraseRun, TheLargestValueOfEachMetricIsAccepted)
{
    // value takes the native maximum itself. capacity 512 means 512 × 10^9 / 512 = 1000000000, the
    // maximum LBA the drive records.
    const struct {
        std::vector<std::string> values;
        std::uint64_t maxLba;
    } cases[] = {
        {{"value", "1000215215"}, 1000215215u},
        {{"capacity", "512"}, 1000000000u},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.values[0]);
        // The host entries are re-added and the drive is replaced, so each case starts clean.
        NoPartitions();
        FreshSata();
        program_.sata.SetCapacity(1000215216);
        std::vector<std::string> words{"-drive_index", "0", "-max_address"};
        words.insert(words.end(), c.values.begin(), c.values.end());
        words.push_back("-force");
        // -force was appended, so no input is needed.
        const RunResult run = Run(words);
        EXPECT_EQ(run.status, 0) << run.output;
        ASSERT_EQ(program_.sata.maxAddressChanges.size(), 1u);
        EXPECT_EQ(program_.sata.maxAddressChanges[0].command, 0x37);
        EXPECT_EQ(program_.sata.maxAddressChanges[0].maxLba, c.maxLba);
    }
}

TEST_F(EraseRun, ACapacityInGigabytes)
{
    NoPartitions();
    program_.sata.SetCapacity(1000215216);
    const RunResult run = Run({"-drive_index", "0", "-max_address", "capacity", "50", "-force"});
    EXPECT_EQ(run.status, 0);
    ASSERT_EQ(program_.sata.maxAddressChanges.size(), 1u);
    // 50 GB is 50 × 10^9 bytes, and 50 × 10^9 / 512 = 97656250 is the maximum LBA recorded.
    EXPECT_EQ(program_.sata.maxAddressChanges[0].maxLba, 97656250u);
}

}  // namespace
