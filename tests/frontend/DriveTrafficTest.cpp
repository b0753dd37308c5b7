// What whole runs send to the drives of the front-end host (the SATA drive on /dev/sg0,
// the SAS disk on /dev/sg1, the NVMe controller) plus a second SATA drive on /dev/sg2:
// every command a run asks for, in order, and nothing twice that nobody asked to repeat.
//
// The scan gives each SATA drive its connection probe (NOP through ATA PASS-THROUGH),
// the media access that goes ahead of IDENTIFY DEVICE, and IDENTIFY DEVICE itself. A
// drive screen reads the native maximum address, probing the connection as its reader
// is set up and again as it runs. The SMART reader probes the same way, reads the first
// sector ahead of SMART READ DATA and then the thresholds. The identify reader probes,
// lets the drive identify itself again for fresh properties, probes, and reads IDENTIFY
// DEVICE (after the first sector) for its own description.

#include "frontend/FrontEndHost.h"

#include "frontend/CommandRegistry.h"
#include "support/TempDirectory.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <memory>
#include <set>
#include <string>
#include <vector>

using FrontEndTest::ProgramHost;
using Sent = std::vector<std::string>;

namespace {

const Sent kScanSata{"NOP", "READ DMA", "IDENTIFY DEVICE"};
// The SAS disk refuses the ATA probe, answers the SCSI one, and is identified by INQUIRY
// and READ CAPACITY.
const Sent kScanSas{"ATA PASS-THROUGH(12)", "REQUEST SENSE", "INQUIRY", "READ CAPACITY(10)"};
// The controller's pass-through test, then the drive's identification.
const Sent kScanNvme{"IDENTIFY CNS 1", "IDENTIFY CNS 1", "IDENTIFY CNS 0"};
const Sent kScreen{"NOP", "NOP", "READ NATIVE MAX ADDRESS EXT"};

Sent operator+(Sent first, const Sent& second)
{
    first.insert(first.end(), second.begin(), second.end());
    return first;
}

std::string AtaName(uint8_t command, uint8_t feature)
{
    switch (command) {
    case 0x00: return "NOP";
    case 0xC8: return "READ DMA";
    case 0xEC: return "IDENTIFY DEVICE";
    case 0x27: return "READ NATIVE MAX ADDRESS EXT";
    case 0xB0:
        if (feature == 0xD0) return "SMART READ DATA";
        if (feature == 0xD1) return "SMART READ THRESHOLDS";
        break;
    default: break;
    }
    char text[16];
    std::snprintf(text, sizeof text, "ATA %02X/%02X", command, feature);
    return text;
}

std::string ScsiName(uint8_t opcode)
{
    switch (opcode) {
    case 0x03: return "REQUEST SENSE";
    case 0x12: return "INQUIRY";
    case 0x25: return "READ CAPACITY(10)";
    case 0xA1: return "ATA PASS-THROUGH(12)";
    case 0x85: return "ATA PASS-THROUGH(16)";
    default: break;
    }
    char text[16];
    std::snprintf(text, sizeof text, "SCSI %02X", opcode);
    return text;
}

class DriveTraffic : public ::testing::Test {
protected:
    DriveTraffic()
    {
        program_.commands = CommandMap();
        RegisterCommands(program_.commands);
        second_.SetSerial("PHYS000000002");
        program_.host.AddScsiGeneric("sg2", "0\n", "QUORV SSD", "0100", &second_);
    }

    static Sent Ata(const TestSupport::SimulatedSataDrive& drive)
    {
        Sent sent;
        for (const auto& command : drive.ataCommands)
            sent.push_back(AtaName(command.command, static_cast<uint8_t>(command.feature & 0xFF)));
        return sent;
    }

    Sent Sas() const
    {
        Sent sent;
        for (const auto& command : program_.sas.commands)
            sent.push_back(ScsiName(command.cdb.empty() ? 0 : command.cdb[0]));
        return sent;
    }

    Sent Nvme() const
    {
        Sent sent;
        for (const auto& command : program_.nvme.commands) {
            if (command.opcode == 0x06)
                sent.push_back("IDENTIFY CNS " + std::to_string(command.cdw[10] & 0xFF));
            else
                sent.push_back("NVMe " + std::to_string(command.opcode));
        }
        return sent;
    }

    void ForgetWhatWasSent()
    {
        program_.sata.ataCommands.clear();
        second_.ataCommands.clear();
        program_.sas.commands.clear();
        program_.nvme.commands.clear();
    }

    ProgramHost program_;
    TestSupport::SimulatedSataDrive second_;
};

TEST_F(DriveTraffic, EachRunSendsWhatItAsksForAndNoMore)
{
    struct Case {
        std::vector<std::string> words;
        Sent selected;  // the SATA drive on /dev/sg0, drive 0
    };
    const Case cases[] = {
        {{"-drive_list"}, kScanSata},
        {{"-help"}, kScanSata},
        {{"-drive_index", "0"}, kScanSata + kScreen},
        {{"-drive_index", "0", "-smart"},
         kScanSata + kScreen +
             Sent{"NOP", "NOP", "READ DMA", "SMART READ DATA", "SMART READ THRESHOLDS"}},
        {{"-drive_index", "0", "-identify"},
         kScanSata + kScreen + Sent{"NOP", "READ DMA", "IDENTIFY DEVICE", "NOP", "READ DMA",
                                    "IDENTIFY DEVICE"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.words.back());
        ForgetWhatWasSent();

        EXPECT_EQ(program_.Run(c.words).status, 0);
        EXPECT_EQ(Ata(program_.sata), c.selected);
        // The drive nobody selected hears the scan only.
        EXPECT_EQ(Ata(second_), kScanSata);
        EXPECT_EQ(Sas(), kScanSas);
        EXPECT_EQ(Nvme(), kScanNvme);
    }
    EXPECT_TRUE(program_.host.commandLines.empty());
}

// The option names of every registered command, as their describe functions give them.
std::set<std::string> RegisteredOptions(const CommandMap& commands)
{
    std::set<std::string> names;
    for (const CommandEntry& entry : commands.GetEntries()) {
        const std::unique_ptr<CLIParser> parser = entry.describe();
        for (Parameter* parameter : parser->GetParameters()) {
            names.insert(parameter->GetName());
            delete parameter;  // the describing parser only lists them
        }
    }
    return names;
}

// Without a drive selector the front end hands each command every drive there is. Every
// command option ends with 73 then, with each drive hearing the scan and nothing else,
// even forced and with values that would do their work on a selected drive. The two
// exceptions act by their own rule: "-read_gpl" reads the first drive found, and the
// NCQ-support pair acts only on a list of exactly one drive (here there are four).
TEST_F(DriveTraffic, EveryCommandOptionWithoutADriveSelectorEndsWith73AndSendsNothing)
{
    TestSupport::TempDirectory directory;
    ASSERT_TRUE(directory.Made());
    // Whatever a command that wrongly went ahead would write lands in the directory.
    const std::filesystem::path previous = std::filesystem::current_path();
    std::filesystem::current_path(directory.Path());
    const std::string image = directory / "image.bin";
    TestSupport::TempDirectory::Put(image, std::string(600, '\x5A'));

    struct Row {
        std::vector<std::string> words;
        bool readsTheFirstDrive = false;
    };
    const std::vector<Row> rows{
        {{"-self_test", "short"}},
        {{"-endurance_analyzer"}},
        {{"-firmware_update", image}},
        {{"-format"}},
        {{"-read_gpl", directory / "gpl.bin", "0", "0", "1"}, true},
        {{"-set_phy_config", "1"}},
        {{"-enable_ncq_support"}},
        {{"-disable_ncq_support"}},
        {{"-set_phy_speed", "1.5"}},
        {{"-physical_sector_size", "1"}},
        {{"-pg_average"}},
        {{"-pg_burst"}},
        {{"-enable_ssc"}},
        {{"-disable_ssc"}},
        {{"-write_same", "0", "5", "0x0000ABAB"}},
        {{"-secure_erase"}},
        {{"-enable_dipm"}},
        {{"-disable_dipm"}},
        {{"-set_temp_threshold", "60"}},
        {{"-enable_wc"}},
        {{"-disable_wc"}},
        {{"-max_address", "native"}},
        {{"-standby_immediate"}},
        {{"-get_feature", "4"}},
        {{"-identify"}},
        {{"-get_log", "2"}},
        {{"-phy_counters"}},
        {{"-error_recovery_control", "write_timer", "5"}},
        {{"-pli_test_time_interval", "2"}},
        {{"-pg_mode", "2"}},
        {{"-temp_logging_interval", "2"}},
        {{"-wc_reordering_state", "enable"}},
        {{"-wc_state", "3"}},
        {{"-read_phy_settings"}},
        {{"-em_status"}},
        {{"-hda_temp"}},
        {{"-smart", directory / "smart.csv"}},
    };
    std::set<std::string> covered;
    for (const Row& row : rows) covered.insert(row.words.front());
    EXPECT_EQ(covered, RegisteredOptions(program_.commands)) << "a row for every command option";

    for (const Row& row : rows) {
        SCOPED_TRACE(row.words.front());
        ForgetWhatWasSent();

        std::vector<std::string> words = row.words;
        words.push_back("-force");
        const FrontEndTest::RunResult run = program_.Run(words);
        if (row.readsTheFirstDrive) {
            EXPECT_GT(Ata(program_.sata).size(), kScanSata.size());
        } else {
            EXPECT_EQ(run.status, 73) << run.output;
            EXPECT_EQ(Ata(program_.sata), kScanSata);
        }
        EXPECT_EQ(Ata(second_), kScanSata);
        EXPECT_EQ(Sas(), kScanSas);
        EXPECT_EQ(Nvme(), kScanNvme);
    }
    std::filesystem::current_path(previous);
}

}  // namespace
