// A drive whose identification failed during the scan (its controller was being reset,
// say) is a drive the program could not talk to: whatever command is asked of it ends
// with 4 before the maker's check, and nothing more reaches the drive.

#include "commands/DriveCommandHost.h"

#include "support/TempDirectory.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using CommandTest::Status;
using FrontEndTest::RunResult;

namespace {

const std::string kUnreachable = Status("Error: Could not communicate with drive.");

class UnidentifiedDrive : public CommandTest::DriveCommandHost {
protected:
    // Runs the command with the controller's Identify failing once in the scan, as the
    // driver fails the commands in flight when the controller resets. The scan's first
    // Identify is the adapter's probe of the node, which goes through; the second is the
    // identification's. Returns the run; `unanswered` tells whether anything reached the
    // controller after the failed Identify.
    RunResult RunWhileIdentifyFails(const std::vector<std::string>& words, bool& unanswered)
    {
        TestSupport::SimulatedNvmeController& nvme = program_.nvme;
        const std::size_t failing = nvme.commands.size() + 1;
        TestSupport::NvmeFault reset;
        reset.matches = TestSupport::OnNvmeCommandIndex(failing);
        reset.timeout = true;
        nvme.AddFault(reset);
        const RunResult run = Run(words);
        EXPECT_GT(nvme.commands.size(), failing);
        if (nvme.commands.size() > failing) {
            EXPECT_EQ(nvme.commands[failing].opcode, 0x06) << "the identification's Identify";
        }
        unanswered = nvme.commands.size() == failing + 1;
        nvme.ClearFaults();
        return run;
    }

    // The same for a drive behind SCSI generic, the SATA drive (0) or the SAS disk (1):
    // its identify command (IDENTIFY DEVICE, INQUIRY) times out once, in the scan's
    // identification, which sends the first of them in a run. The drive screen shown
    // before every command may still talk to the drive (the SATA drive's reads the native
    // maximum and tests the connection on the way), so `unanswered` tells whether the
    // drive received after the failed command what it receives when the run shows the
    // screen alone (no command given).
    RunResult RunWhileScsiGenericIdentifyFails(const std::string& drive,
                                               const std::vector<std::string>& words,
                                               bool& unanswered)
    {
        const bool sata = drive == "0";
        TestSupport::ScsiGenericNode& node =
            sata ? static_cast<TestSupport::ScsiGenericNode&>(program_.sata) : program_.sas;
        const TestSupport::Fault::Match identify =
            sata ? TestSupport::OnAtaCommand(0xEC) : TestSupport::OnOpcode(0x12);
        std::vector<TestSupport::Bytes> screen;
        const RunResult alone =
            RunWithIdentifyFailing(node, identify, {"-drive_index", drive}, screen);
        EXPECT_NE(alone.output.find("Drive Information"), std::string::npos);
        std::vector<TestSupport::Bytes> sent;
        const RunResult run = RunWithIdentifyFailing(node, identify, words, sent);
        unanswered = sent == screen;
        return run;
    }

private:
    // One run with the fault; `after` receives the command blocks the drive was sent after
    // the failed identify command.
    RunResult RunWithIdentifyFailing(TestSupport::ScsiGenericNode& node,
                                     const TestSupport::Fault::Match& identify,
                                     const std::vector<std::string>& words,
                                     std::vector<TestSupport::Bytes>& after)
    {
        const std::size_t before = node.commands.size();
        TestSupport::Fault reset;
        reset.matches = identify;
        reset.timeout = true;
        node.AddFault(reset);
        const RunResult run = Run(words);
        // The request that timed out is on the node's record, though the drive never ran it.
        std::size_t failed = before;
        while (failed < node.commands.size() && !identify(node.commands[failed])) ++failed;
        EXPECT_LT(failed, node.commands.size()) << "the identification's identify command";
        for (std::size_t i = failed + 1; i < node.commands.size(); ++i) {
            after.push_back(node.commands[i].cdb);
        }
        return run;
    }
};

}  // namespace

TEST_F(UnidentifiedDrive, EveryCommandEndsWithFourAndSendsNothing)
{
    TestSupport::TempDirectory directory;
    const std::string image = directory / "image.bin";
    TestSupport::TempDirectory::Put(image, std::string(4096, '\x5A'));

    // Each command and what it prints before the status line, on the NVMe drive (2) or,
    // where the drive index is given, on the SATA drive (0), whose IDENTIFY DEVICE fails,
    // or the SAS disk (1), whose INQUIRY fails.
    const struct {
        std::vector<std::string> words;
        std::string before;
        std::string drive = "2";
    } cases[] = {
        {{"-get_feature", "4"}, ""},
        {{"-get_feature", "5"}, ""},
        {{"-get_log", "2"}, ""},
        {{"-get_log", "202"}, ""},
        {{"-set_temp_threshold", "350"}, ""},
        {{"-enable_wc"}, ""},
        {{"-disable_dipm"}, ""},
        {{"-pg_mode"}, ""},
        {{"-pg_mode", "1"}, ""},
        {{"-identify"}, ""},
        {{"-identify", "-controller"}, ""},
        {{"-smart"}, ""},
        {{"-self_test", "short"}, ""},
        {{"-endurance_analyzer"}, ""},
        {{"-standby_immediate"}, ""},
        {{"-format", "0", "0", "0", "-force"}, "Unable to format the selected drive.\n"},
        {{"-secure_erase", "-force"}, "Unable to Secure Erase the selected drive.\n"},
        {{"-firmware_update", image, "-force"}, ""},
        {{"-max_address", "native", "-force"}, ""},
        {{"-phy_counters"}, ""},
        {{"-error_recovery_control"}, ""},
        {{"-temp_logging_interval"}, ""},
        {{"-wc_state"}, ""},
        {{"-read_phy_settings"}, ""},
        {{"-write_same", "0", "8", "0", "-force"}, ""},
        // SATA: whatever the ATA identification's own result says of a firmware download.
        {{"-smart"}, "", "0"},
        {{"-enable_wc"}, "", "0"},
        {{"-secure_erase", "-force"}, "Unable to Secure Erase the selected drive.\n", "0"},
        {{"-max_address", "native", "-force"}, "", "0"},
        // SAS: commands a user runs on a disk of any bus; the firmware update has a SCSI form.
        {{"-smart"}, "", "1"},
        {{"-identify"}, "", "1"},
        {{"-firmware_update", image, "-force"}, "", "1"},
        {{"-secure_erase", "-force"}, "Unable to Secure Erase the selected drive.\n", "1"},
        {{"-format", "0", "0", "0", "-force"}, "Unable to format the selected drive.\n", "1"},
    };
    for (const auto& c : cases) {
        std::vector<std::string> words = {"-drive_index", c.drive};
        words.insert(words.end(), c.words.begin(), c.words.end());
        SCOPED_TRACE("drive " + c.drive + ": " + c.words.front() +
                     (c.words.size() > 1 ? " " + c.words[1] : ""));
        bool unanswered = false;
        const RunResult run = c.drive == "2"
                                  ? RunWhileIdentifyFails(words, unanswered)
                                  : RunWhileScsiGenericIdentifyFails(c.drive, words, unanswered);
        EXPECT_EQ(run.status, 4);
        EXPECT_EQ(After(run, {"-drive_index", c.drive}), c.before + kUnreachable);
        EXPECT_TRUE(unanswered) << "a command reached the drive";
    }
}

// The same drive, identified, is the maker's and the command goes ahead: the failure
// above is the identification's, not the drive's.
TEST_F(UnidentifiedDrive, OnceIdentifiedTheSameDriveAnswers)
{
    const RunResult run = Run({"-drive_index", "2", "-get_feature", "4"});
    EXPECT_EQ(run.status, 0);
}
