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

    // The same for the SATA drive: its IDENTIFY DEVICE times out once, in the scan's
    // identification, which is the first IDENTIFY of a run. The drive screen shown before
    // every command still reads the native maximum (and tests the connection on the way),
    // so `unanswered` tells whether the drive received after the failed IDENTIFY what it
    // receives when the run shows the screen alone (no command given).
    RunResult RunWhileAtaIdentifyFails(const std::vector<std::string>& words, bool& unanswered)
    {
        std::vector<TestSupport::Bytes> screen;
        const RunResult alone = RunWithAtaIdentifyFailing({"-drive_index", "0"}, screen);
        EXPECT_NE(alone.output.find("Drive Information"), std::string::npos);
        std::vector<TestSupport::Bytes> sent;
        const RunResult run = RunWithAtaIdentifyFailing(words, sent);
        unanswered = sent == screen;
        return run;
    }

private:
    // One run with the fault; `after` receives the command blocks the drive was sent after
    // the failed IDENTIFY.
    RunResult RunWithAtaIdentifyFailing(const std::vector<std::string>& words,
                                        std::vector<TestSupport::Bytes>& after)
    {
        TestSupport::SimulatedSataDrive& sata = program_.sata;
        const std::size_t before = sata.commands.size();
        const TestSupport::Fault::Match identify = TestSupport::OnAtaCommand(0xEC);
        TestSupport::Fault reset;
        reset.matches = identify;
        reset.timeout = true;
        sata.AddFault(reset);
        const RunResult run = Run(words);
        // The request that timed out never reached the drive's ATA state, only the node.
        std::size_t failed = before;
        while (failed < sata.commands.size() && !identify(sata.commands[failed])) ++failed;
        EXPECT_LT(failed, sata.commands.size()) << "the identification's IDENTIFY";
        for (std::size_t i = failed + 1; i < sata.commands.size(); ++i) {
            after.push_back(sata.commands[i].cdb);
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
    // where the drive index is given, on the SATA drive (0), whose IDENTIFY DEVICE fails.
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
    };
    for (const auto& c : cases) {
        std::vector<std::string> words = {"-drive_index", c.drive};
        words.insert(words.end(), c.words.begin(), c.words.end());
        SCOPED_TRACE("drive " + c.drive + ": " + c.words.front() +
                     (c.words.size() > 1 ? " " + c.words[1] : ""));
        bool unanswered = false;
        const RunResult run = c.drive == "0" ? RunWhileAtaIdentifyFails(words, unanswered)
                                             : RunWhileIdentifyFails(words, unanswered);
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
