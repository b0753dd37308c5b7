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
};

}  // namespace

TEST_F(UnidentifiedDrive, EveryCommandEndsWithFourAndSendsNothing)
{
    TestSupport::TempDirectory directory;
    const std::string image = directory / "image.bin";
    TestSupport::TempDirectory::Put(image, std::string(4096, '\x5A'));

    // Each command and what it prints before the status line.
    const struct {
        std::vector<std::string> words;
        std::string before;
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
    };
    for (const auto& c : cases) {
        std::vector<std::string> words = {"-drive_index", "2"};
        words.insert(words.end(), c.words.begin(), c.words.end());
        SCOPED_TRACE(c.words.front() + (c.words.size() > 1 ? " " + c.words[1] : ""));
        bool unanswered = false;
        const RunResult run = RunWhileIdentifyFails(words, unanswered);
        EXPECT_EQ(run.status, 4);
        EXPECT_EQ(After(run, {"-drive_index", "2"}), c.before + kUnreachable);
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
