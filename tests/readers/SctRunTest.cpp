// The SCT options as a user runs them: the whole program over the simulated host, the SATA
// drive (one of the catalogue's drives) answering SCT through the real pass-through path.
// The tests look at the SCT command sectors the drive received and at the console.

#include "frontend/FrontEndHost.h"

#include "catalogue/ProductNames.h"
#include "frontend/CommandRegistry.h"
#include "readers/CatalogueDrives.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

using FrontEndTest::ProgramHost;
using FrontEndTest::RunResult;
using FrontEndTest::StatusLine;
using TestSupport::Bytes;

namespace {

const std::string kDone = StatusLine("Completed successfully.");

// SMART READ LOG of one log address, in either pass-through form.
TestSupport::Fault::Match ReadOfLog(uint8_t address)
{
    return [address](const TestSupport::ScsiCommandRecord& record) {
        if (!TestSupport::OnAtaCommand(0xB0, 0xD5)(record)) return false;
        const std::size_t lbaLow = record.cdb[0] == 0x85 ? 8 : 5;
        return record.cdb.size() > lbaLow && record.cdb[lbaLow] == address;
    };
}

// A 512-byte sector that begins with these bytes.
Bytes Sector(std::vector<uint8_t> head)
{
    head.resize(512, 0);
    return head;
}

class SctRun : public ::testing::Test {
protected:
    SctRun()
    {
        program_.commands = CommandMap();
        RegisterCommands(program_.commands);
        UseCatalogueDrive(ProductFamilyA, nullptr);
        // A release that counts its SCT saves, so the check asks the drive.
        program_.sata.SetFirmware("XCV10300");
    }

    void UseCatalogueDrive(const char* family, const char* customer)
    {
        const ReaderTest::CatalogueDrive drive = ReaderTest::CatalogueModel(family, customer);
        ASSERT_FALSE(drive.model.empty()) << family;
        program_.sata.SetModel(drive.model);
    }

    // A run on the SATA drive; `Output` is what it printed after the drive screen.
    RunResult Run(std::vector<std::string> words, bool select = true)
    {
        if (select) words.insert(words.begin(), {"-drive_index", "0"});
        program_.sata.sctCommands.clear();
        RunResult run = program_.Run(words);
        if (select) KeepWhatFollowsTheScreen(run);
        return run;
    }

    // What follows the drive screen and the empty lines after it.
    static void KeepWhatFollowsTheScreen(RunResult& run)
    {
        const std::size_t at = run.output.find("\n\n\n", run.output.find("Drive Information"));
        EXPECT_NE(at, std::string::npos);
        const std::size_t end = run.output.find_first_not_of('\n', at);
        if (end != std::string::npos) run.output = run.output.substr(end);
    }

    std::vector<Bytes> Sectors() const
    {
        std::vector<Bytes> sectors;
        for (const auto& command : program_.sata.sctCommands) sectors.push_back(command.keyPage);
        return sectors;
    }

    ProgramHost program_;
};

using Rows = std::vector<std::pair<std::string, std::string>>;

// A framed two-column table as the readers print it, its header rows first.
std::string Table(const Rows& headers, const Rows& rows)
{
    std::size_t left = 0;
    std::size_t right = 0;
    for (const auto& [a, b] : headers) {
        left = std::max(left, a.size());
        right = std::max(right, b.size());
    }
    for (const auto& [a, b] : rows) {
        left = std::max(left, a.size());
        right = std::max(right, b.size());
    }
    auto line = [&](const std::string& a, const std::string& b) {
        return "| " + a + std::string(left - a.size(), ' ') + " | " + b +
               std::string(right - b.size(), ' ') + " |\n";
    };
    const std::string rule = std::string(left + right + 7, '-') + "\n";
    std::string text = rule;
    for (const auto& [a, b] : headers) text += line(a, b);
    text += rule;
    for (const auto& [a, b] : rows) text += line(a, b);
    return text + rule;
}

std::string Table(const std::string& header1, const std::string& header2, const Rows& rows)
{
    return Table({{header1, header2}}, rows);
}

// ------------------------------------------------------------------ feature-control readers

TEST_F(SctRun, WriteCacheStateShowsStateAndOptionFlag)
{
    program_.sata.sctFeatures[1].state = 2;
    program_.sata.sctFeatures[1].options = 1;
    const RunResult run = Run({"-wc_state"});
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(Sectors(), (std::vector<Bytes>{Sector({4, 0, 2, 0, 1, 0}), Sector({4, 0, 3, 0, 1, 0})}));
    EXPECT_NE(run.output.find("Feature Control Description"), std::string::npos) << run.output;
    EXPECT_NE(run.output.find("Write Cache State"), std::string::npos);
    EXPECT_NE(run.output.find("Option Flag: Non-volatile bit"), std::string::npos);
    EXPECT_TRUE(run.output.ends_with(kDone));
}

TEST_F(SctRun, ReaderRowsOfEachFeature)
{
    struct Case {
        const char* option;
        uint16_t feature;
        uint16_t state;
        std::string valueRow;   // "title|value"
        bool optionFlagRow;
    };
    const Case cases[] = {
        {"-pli_test_time_interval", 0xD000, 4, "PLI Cap Test Time Interval|4 minute(s)", true},
        {"-temp_logging_interval", 3, 10, "Temperature Logging interval|10 minute(s)", true},
        {"-wc_reordering_state", 2, 1, "Write Cache Reordering State|enabled", true},
        {"-wc_reordering_state", 2, 2, "Write Cache Reordering State|disabled", true},
        {"-wc_state", 1, 3, "Write Cache State|3", true},
        {"-pg_mode", 0xD001, 1, "Power Governor Mode|1 (Typical)", false},
        {"-pg_mode", 0xD001, 0, "Power Governor Mode|0 (Unconstrained. Limited by maximum budget)", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.option) + " " + std::to_string(c.state));
        program_.sata.sctFeatures[c.feature].state = c.state;
        program_.sata.sctFeatures[c.feature].options = 0;
        const RunResult run = Run({c.option});
        EXPECT_EQ(run.status, 0);
        const std::size_t bar = c.valueRow.find('|');
        std::vector<std::pair<std::string, std::string>> rows{
            {c.valueRow.substr(0, bar), c.valueRow.substr(bar + 1)}};
        if (c.optionFlagRow) rows.push_back({"Option Flag: Non-volatile bit", "0"});
        EXPECT_EQ(run.output, Table("Feature Control Description", "Value", rows) + kDone);
        // The mode has no option flags: its state query is sent twice instead.
        const uint8_t second = c.optionFlagRow ? 3 : 2;
        EXPECT_EQ(Sectors(),
                  (std::vector<Bytes>{Sector({4, 0, 2, 0, uint8_t(c.feature), uint8_t(c.feature >> 8)}),
                                      Sector({4, 0, second, 0, uint8_t(c.feature), uint8_t(c.feature >> 8)})}));
    }
}

TEST_F(SctRun, AFailedOptionFlagQueryStillShowsTheState)
{
    int calls = 0;
    program_.sata.sctHandler = [&calls](const TestSupport::SimulatedSataDrive::SctCommand&) {
        TestSupport::SimulatedSataDrive::SctResult result;
        if (++calls == 2) result.extendedStatus = 0x000C;
        else result.value = 2;
        return result;
    };
    const RunResult run = Run({"-wc_state"});
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.output, Table("Feature Control Description", "Value",
                                       {{"Write Cache State", "2"},
                                        {"Option Flag: Non-volatile bit", "Unknown"}}) + kDone);
}

TEST_F(SctRun, SettingsReachTheDriveWithTheirOptionFlags)
{
    struct Case {
        std::vector<std::string> words;
        Bytes sector;
    };
    const Case cases[] = {
        {{"-wc_state", "3"}, Sector({4, 0, 1, 0, 1, 0, 3, 0, 1})},
        {{"-wc_state", "1", "-volatile"}, Sector({4, 0, 1, 0, 1, 0, 1, 0, 0})},
        {{"-wc_reordering_state", "ENABLE"}, Sector({4, 0, 1, 0, 2, 0, 1, 0, 1})},
        {{"-wc_reordering_state", "disable", "-volatile"}, Sector({4, 0, 1, 0, 2, 0, 2, 0, 0})},
        {{"-temp_logging_interval", "65535"}, Sector({4, 0, 1, 0, 3, 0, 0xFF, 0xFF, 1})},
        {{"-temp_logging_interval", "5", "-volatile"}, Sector({4, 0, 1, 0, 3, 0, 5, 0, 0})},
        {{"-pli_test_time_interval", "2"}, Sector({4, 0, 1, 0, 0, 0xD0, 2, 0, 1})},
        {{"-pli_test_time_interval", "2", "-volatile"}, Sector({4, 0, 1, 0, 0, 0xD0, 2, 0, 0})},
        {{"-pli_test_time_interval", "0"}, Sector({4, 0, 1, 0, 0, 0xD0, 0, 0, 1})},
        {{"-pg_mode", "2"}, Sector({4, 0, 1, 0, 1, 0xD0, 2, 0, 0})},
        {{"-pg_mode", "1", "-volatile"}, Sector({4, 0, 1, 0, 1, 0xD0, 1, 0, 0})},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.words[0] + " " + c.words[1]);
        const RunResult run = Run(c.words);
        EXPECT_EQ(run.status, 0);
        EXPECT_EQ(run.output, kDone);
        EXPECT_EQ(Sectors(), std::vector<Bytes>{c.sector});
    }
}

TEST_F(SctRun, APersistentSettingSurvivesAPowerCycleAndAVolatileOneDoesNot)
{
    ASSERT_EQ(Run({"-wc_state", "3"}).status, 0);
    ASSERT_EQ(Run({"-wc_state", "2", "-volatile"}).status, 0);
    EXPECT_EQ(program_.sata.sctFeatures[1].state, 2);
    program_.sata.PowerCycleSct();
    EXPECT_EQ(program_.sata.sctFeatures[1].state, 3);
}

TEST_F(SctRun, BadValuesEndWithTheirStatusAndSendNothing)
{
    struct Case {
        std::vector<std::string> words;
        int32_t status;
    };
    const Case cases[] = {
        {{"-pli_test_time_interval", "7"}, 164},
        {{"-pli_test_time_interval", "abc"}, 164},  // would stop PLI testing as 0
        {{"-pli_test_time_interval", ""}, 164},
        {{"-pli_test_time_interval", "1", "2"}, 161},
        {{"-temp_logging_interval", "0"}, 162},
        {{"-temp_logging_interval", "65536"}, 162},
        {{"-temp_logging_interval", "1.5"}, 162},
        {{"-temp_logging_interval", "5", "6"}, 161},
        {{"-wc_state", "0"}, 163},
        {{"-wc_state", "4"}, 163},
        {{"-wc_state", "x"}, 163},
        {{"-wc_state", ""}, 163},
        {{"-wc_state", "1", "2"}, 161},
        {{"-wc_reordering_state", "on"}, 165},
        {{"-wc_reordering_state", ""}, 165},
        {{"-wc_reordering_state", "enable", "disable"}, 161},
        {{"-pg_mode", "3"}, 159},
        {{"-pg_mode", "1a"}, 159},
        {{"-pg_mode", ""}, 159},  // would set mode 0
        {{"-pg_mode", "1", "2"}, 159},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.words.size() > 1 ? c.words[0] + " '" + c.words[1] + "'" : c.words[0]);
        program_.sata.ataCommands.clear();
        const RunResult run = Run(c.words);
        EXPECT_EQ(run.status, c.status);
        EXPECT_TRUE(Sectors().empty());
        for (const auto& command : program_.sata.ataCommands) {
            EXPECT_FALSE(command.command == 0xB0 && (command.feature & 0xFF) == 0xD6);
        }
    }
}

TEST_F(SctRun, SavesWarningsComeBeforeTheSetting)
{
    const std::string zero =
        "Warning: The number of SCT saves remaining has reached 0. Settings will NOT persist "
        "over power-cycle!\n";
    struct Case {
        std::vector<std::string> words;
        int saves;  // -1: the SCT status cannot be read
        std::string printed;
        int32_t status;
        bool sent;
    };
    const Case cases[] = {
        {{"-wc_state", "1"}, 0, zero, 0, true},
        {{"-wc_reordering_state", "enable"}, 50, "Warning: The number of SCT saves remaining = 50\n", 0, true},
        {{"-pg_mode", "1"}, 1, "Warning: The number of SCT saves remaining = 1\n", 0, true},
        {{"-wc_state", "2"}, 51, "", 0, true},
        {{"-wc_state", "2"}, -1, "Error: Failed to read the remaining number of SCT saves.\n", 81, false},
        // No saves check on these.
        {{"-pli_test_time_interval", "3"}, -1, "", 0, true},
        {{"-temp_logging_interval", "3"}, 0, "", 0, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.words[0] + " " + std::to_string(c.saves));
        program_.sata.sctSavesRemaining = static_cast<uint16_t>(c.saves < 0 ? 0 : c.saves);
        if (c.saves < 0) {
            TestSupport::Fault fault;
            fault.matches = ReadOfLog(0xE0);
            fault.ataError = 0x04;
            program_.sata.AddFault(fault);
        }
        const RunResult run = Run(c.words);
        EXPECT_EQ(run.status, c.status);
        EXPECT_EQ(run.output, c.printed + StatusLine(c.status == 0 ? "Completed successfully." : "Canceled."));
        EXPECT_EQ(Sectors().size(), c.sent ? 1u : 0u);
    }
}

TEST_F(SctRun, FirmwareAndCustomerWithUnlimitedSavesSkipTheDriveCount)
{
    program_.sata.sctSavesRemaining = 0;
    program_.sata.SetFirmware("XCV10252");
    RunResult run = Run({"-wc_state", "1"});
    EXPECT_EQ(run.output, kDone);
    UseCatalogueDrive(ProductFamilyA, CustomerX);
    program_.sata.SetFirmware("XCV10B00");
    run = Run({"-wc_state", "1"});
    EXPECT_EQ(run.output, kDone);
    program_.sata.SetFirmware("XCV10B01");
    run = Run({"-wc_state", "1"});
    EXPECT_NE(run.output.find("has reached 0"), std::string::npos);
}

TEST_F(SctRun, FamilyGatesOfTheSctOptions)
{
    struct Case {
        const char* family;
        std::vector<std::string> words;
        int32_t status;
    };
    const Case cases[] = {
        {ProductFamilyC, {"-wc_state"}, 0},
        {ProductFamilyC, {"-pg_burst"}, 0},
        {ProductFamilyC, {"-physical_sector_size", "1"}, 0},
        {ProductFamilyC, {"-em_status"}, 118},
        {ProductFamilyC, {"-error_recovery_control"}, 118},
        {ProductFamilyC, {"-error_recovery_control", "read_timer", "5"}, 118},
        {ProductFamilyB, {"-hda_temp"}, 0},
        {ProductFamilyS, {"-wc_state", "2"}, 118},
        {ProductFamilyS, {"-pg_average"}, 118},
        {ProductFamilyS, {"-read_phy_settings"}, 118},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.family) + " " + c.words[0]);
        UseCatalogueDrive(c.family, nullptr);
        const RunResult run = Run(c.words);
        EXPECT_EQ(run.status, c.status);
        if (c.status == 118) {
            EXPECT_EQ(run.output, StatusLine("Error: This feature does not support this drive."));
            EXPECT_TRUE(Sectors().empty());
        }
    }
}

// The maker's drive that speaks only plain SCSI belongs to no SCT family: every SCT reader
// and setting refuses it as such (118), before anything asks how SCT would reach it.
TEST_F(SctRun, TheMakersScsiOnlyDriveIsOfNoSctFamily)
{
    program_.sas.product = "QUORV SAS SSD";
    const std::vector<std::vector<std::string>> options = {
        {"-error_recovery_control"},
        {"-error_recovery_control", "read_timer", "5"},
        {"-pli_test_time_interval"},
        {"-pli_test_time_interval", "3"},
        {"-pg_mode"},
        {"-pg_mode", "1"},
        {"-temp_logging_interval"},
        {"-temp_logging_interval", "10"},
        {"-wc_reordering_state"},
        {"-wc_reordering_state", "enable"},
        {"-wc_state"},
        {"-wc_state", "2"},
        {"-read_phy_settings"},
        {"-em_status"},
        {"-hda_temp"},
        {"-set_phy_config", "0"},
        {"-enable_ncq_support"},
        {"-disable_ncq_support"},
        {"-set_phy_speed", "3"},
        {"-physical_sector_size"},
        {"-physical_sector_size", "1"},
        {"-pg_average"},
        {"-pg_burst"},
        {"-enable_ssc"},
        {"-disable_ssc"},
        {"-write_same", "0", "1", "0"},
    };
    for (const std::vector<std::string>& option : options) {
        SCOPED_TRACE(option[0] + (option.size() > 1 ? " " + option[1] : ""));
        std::vector<std::string> words = {"-drive_index", "1"};
        words.insert(words.end(), option.begin(), option.end());
        RunResult run = Run(words, false);
        KeepWhatFollowsTheScreen(run);
        EXPECT_EQ(run.status, 118);
        EXPECT_EQ(run.output, StatusLine("Error: This feature does not support this drive."));
    }
}

TEST_F(SctRun, NothingWithoutADriveSelector)
{
    for (const char* option : {"-wc_state", "-pg_mode", "-em_status", "-hda_temp", "-read_phy_settings",
                               "-error_recovery_control", "-pg_average", "-physical_sector_size",
                               "-enable_ncq_support"}) {
        SCOPED_TRACE(option);
        const RunResult run = Run({option}, false);
        EXPECT_EQ(run.status, 73);
        EXPECT_TRUE(Sectors().empty());
    }
}

// ------------------------------------------------------------------ setting commands

TEST_F(SctRun, NcqSupportActsOnTheOnlyDrive)
{
    RunResult run = Run({"-enable_ncq_support"});
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.output, kDone);
    EXPECT_EQ(Sectors(), std::vector<Bytes>{Sector({4, 0, 1, 0, 0, 0xD8, 0, 0, 1})});
    run = Run({"-disable_ncq_support"});
    EXPECT_EQ(Sectors(), std::vector<Bytes>{Sector({4, 0, 1, 0, 0, 0xD8, 1, 0, 1})});
    run = Run({"-disable_ncq_support", "-enable_ncq_support"});
    EXPECT_EQ(Sectors(), std::vector<Bytes>{Sector({4, 0, 1, 0, 0, 0xD8, 0, 0, 1})});
}

// The pair needs no selector when the host has one drive, and acts on no drive when it has
// several and none was selected: it would have to guess which one.
TEST_F(SctRun, NcqSupportWithoutASelectorActsOnlyOnAHostWithOneDrive)
{
    const Bytes enable = Sector({4, 0, 1, 0, 0, 0xD8, 0, 0, 1});
    RunResult run = Run({"-enable_ncq_support"}, false);
    EXPECT_EQ(run.status, 73);
    EXPECT_EQ(run.output, FrontEndTest::kBanner + StatusLine("Error: Invalid arguments provided."));
    EXPECT_TRUE(Sectors().empty());

    // The SAS disk and the NVMe drive leave the host: the SATA drive is the only one.
    for (const char* gone : {"/dev/sg1", "/dev/nvme0", "/dev/nvme0n1", "/sys/class/nvme"}) {
        program_.host.Remove(gone);
    }
    run = Run({"-drive_list"}, false);
    ASSERT_EQ(run.output.find("Drive Index:"), run.output.rfind("Drive Index:"));
    run = Run({"-enable_ncq_support"}, false);
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(Sectors(), std::vector<Bytes>{enable});
}

TEST_F(SctRun, PhysicalSectorSize)
{
    struct Case {
        std::vector<std::string> words;
        uint16_t state;  // what the drive reports
        int32_t status;
        std::string printed;
        std::vector<Bytes> sent;
    };
    const Bytes query = Sector({4, 0, 2, 0, 1, 0xD8});
    const std::string invalid = "Error: Invalid state value provided. The value can be either 0 or 1.\n";
    const Case cases[] = {
        {{"-physical_sector_size"}, 0, 0, "Physical Sector Size = 512 Bytes\n", {query}},
        {{"-physical_sector_size"}, 1, 0, "Physical Sector Size = 4K Bytes\n", {query}},
        {{"-physical_sector_size", "1"}, 0, 0, "", {Sector({4, 0, 1, 0, 1, 0xD8, 1, 0, 1})}},
        {{"-physical_sector_size", "0"}, 1, 0, "", {Sector({4, 0, 1, 0, 1, 0xD8, 0, 0, 1})}},
        {{"-physical_sector_size", "2"}, 0, 73, invalid, {}},
        {{"-physical_sector_size", "x"}, 0, 73, "", {}},
        {{"-physical_sector_size", ""}, 0, 73, "", {}},  // would set 512-byte sectors
        {{"-physical_sector_size", "0", "1"}, 0, 73, "", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.words.size() > 1 ? c.words[1] : "query");
        program_.sata.sctFeatures[0xD801].state = c.state;
        const RunResult run = Run(c.words);
        EXPECT_EQ(run.status, c.status);
        EXPECT_EQ(run.output, c.printed + StatusLine(c.status == 0 ? "Completed successfully."
                                                                  : "Error: Invalid arguments provided."));
        EXPECT_EQ(Sectors(), c.sent);
    }
    program_.sata.sctHandler = [](const TestSupport::SimulatedSataDrive::SctCommand&) {
        TestSupport::SimulatedSataDrive::SctResult result;
        result.value = 2;
        return result;
    };
    EXPECT_EQ(Run({"-physical_sector_size"}).output, "Physical Sector Size is unknown!\n" + kDone);
}

TEST_F(SctRun, PowerGovernorPowers)
{
    program_.sata.sctFeatures[0xD003].state = 0x3A98;
    program_.sata.sctFeatures[0xD004].state = 65535;
    RunResult run = Run({"-pg_burst"});
    EXPECT_EQ(run.output, "Power governor burst power = 15000 Milliwatts\n" + kDone);
    EXPECT_EQ(Sectors(), std::vector<Bytes>{Sector({4, 0, 2, 0, 3, 0xD0})});
    run = Run({"-pg_average"});
    EXPECT_EQ(run.output, "Power governor average power = 65535 Milliwatts\n" + kDone);
    EXPECT_EQ(Sectors(), std::vector<Bytes>{Sector({4, 0, 2, 0, 4, 0xD0})});

    TestSupport::Fault fault;
    fault.matches = TestSupport::OnAtaCommand(0xB0, 0xD6);
    fault.ataError = 0x04;
    program_.sata.AddFault(fault);
    run = Run({"-pg_average"});
    EXPECT_EQ(run.status, 116);
    EXPECT_EQ(run.output, StatusLine("Error: Write SMART Log command failed."));
}

// ------------------------------------------------------------------ error recovery control

TEST_F(SctRun, ErrorRecoveryTimers)
{
    program_.sata.ercReadTimer = 70;
    program_.sata.ercWriteTimer = 120;
    RunResult run = Run({"-error_recovery_control"});
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.output, Table("Timer", "Value (100ms units)",
                                       {{"Error Read Recovery Timer", "70"},
                                        {"Error Write Recovery Timer", "120"}}) + kDone);
    run = Run({"-error_recovery_control", "write_timer"});
    EXPECT_EQ(run.output, Table("Timer", "Value (100ms units)",
                                       {{"Error Write Recovery Timer", "120"}}) + kDone);
    EXPECT_EQ(Sectors(), std::vector<Bytes>{Sector({3, 0, 2, 0, 2, 0})});

    run = Run({"-error_recovery_control", "read_timer", "65535"});
    EXPECT_EQ(run.output, kDone);
    EXPECT_EQ(Sectors(), std::vector<Bytes>{Sector({3, 0, 1, 0, 1, 0, 0xFF, 0xFF})});
    EXPECT_EQ(program_.sata.ercReadTimer, 0xFFFF);
    run = Run({"-error_recovery_control", "write_timer", "0"});
    EXPECT_EQ(Sectors(), std::vector<Bytes>{Sector({3, 0, 1, 0, 2, 0, 0, 0})});
    EXPECT_EQ(program_.sata.ercWriteTimer, 0);
}

TEST_F(SctRun, ErrorRecoveryBadValues)
{
    program_.sata.ercWriteTimer = 33;
    for (const std::vector<std::string>& words : std::vector<std::vector<std::string>>{
             {"READ_TIMER"}, {"read_timer", "65536"}, {"write_timer", "0x10"}, {"write_timer", ""},
             {"write_timer", "abc"}, {"both", "5"}, {"read_timer", "1", "2"}}) {
        std::vector<std::string> all{"-error_recovery_control"};
        all.insert(all.end(), words.begin(), words.end());
        SCOPED_TRACE(all.back());
        const RunResult run = Run(all);
        EXPECT_EQ(run.status, 158);
        EXPECT_TRUE(Sectors().empty());
    }
    EXPECT_EQ(program_.sata.ercWriteTimer, 33);
}

TEST_F(SctRun, ABothReadWhoseWriteTimerFailsShowsNoTable)
{
    int calls = 0;
    program_.sata.sctHandler = [&calls](const TestSupport::SimulatedSataDrive::SctCommand&) {
        TestSupport::SimulatedSataDrive::SctResult result;
        if (++calls == 2) result.extendedStatus = 0x0005;
        else result.value = 9;
        return result;
    };
    const RunResult run = Run({"-error_recovery_control"});
    EXPECT_EQ(run.status, 116);
    EXPECT_EQ(run.output, StatusLine("Error: Write SMART Log command failed."));
}

// ------------------------------------------------------------------ data tables

TEST_F(SctRun, DataTables)
{
    Bytes em = Sector({0x02, 0x00, 0x01, 0x00, 0x10, 0x27, 0x00, 0x00, 0xD0, 0x07, 0x00, 0x00,
                       0x64, 0x00, 0x00, 0x00});
    program_.sata.sctTables[0xD000] = em;
    RunResult run = Run({"-em_status"});
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.output, Table("Field Name", "Description",
                                       {{"Format Version", "0x0002"},
                                        {"Enabled", "1"},
                                        {"Throttle Engaged", "0"},
                                        {"Product Life Days", "10000"},
                                        {"cycle Limit", "2000"},
                                        {"Power On Hours", "100"}}) + kDone);
    EXPECT_EQ(Sectors(), std::vector<Bytes>{Sector({5, 0, 1, 0, 0, 0xD0})});

    program_.sata.sctTables[0xC002] = Sector({3, 0, 5, 0, 1, 0, 7, 0, 2, 0, 6, 0});
    run = Run({"-read_phy_settings"});
    EXPECT_EQ(run.output, Table("Field Name", "Description",
                                       {{"Amp PreEmp D1", "0x5"},
                                        {"Slew Rate D1", "0x3"},
                                        {"Amp PreEmp D2", "0x7"},
                                        {"Slew Rate D2", "0x1"},
                                        {"Amp PreEmp D4", "0x6"},
                                        {"Slew Rate D4", "0x2"}}) + kDone);

    Bytes history = Sector({2, 0, 1, 0, 1, 0, 70, 80, 0, 0xFB});
    history[30] = 0xDE;
    history[31] = 0x01;
    history[32] = 5;
    program_.sata.sctTables[0x0002] = history;
    run = Run({"-hda_temp"});
    EXPECT_EQ(run.output, Table("Field Name", "Description",
                                       {{"Format Version", "2"},
                                        {"Sampling Period", "1"},
                                        {"Interval", "1"},
                                        {"Maximum recommended continuous operating temperature", "70"},
                                        {"Maximum Temperature Limit", "80"},
                                        {"Minimum recommended continuous operating temperature", "0"},
                                        {"Minimum Temperature Limit", "251"},
                                        {"Circular buffer size", "478"},
                                        {"Circular buffer index", "5"}}) + kDone);
}

TEST_F(SctRun, ADataTableTheDriveDoesNotHaveOrCannotDeliver)
{
    program_.sata.sctTables.erase(0xD000);
    RunResult run = Run({"-em_status"});
    EXPECT_EQ(run.status, 116);
    EXPECT_EQ(run.output, StatusLine("Error: Write SMART Log command failed."));

    TestSupport::Fault fault;
    fault.matches = ReadOfLog(0xE1);
    fault.ataError = 0x04;
    program_.sata.AddFault(fault);
    run = Run({"-hda_temp"});
    EXPECT_EQ(run.status, 117);
    EXPECT_EQ(run.output, StatusLine("Error: Read SMART Log command failed."));
}

}  // namespace

// ------------------------------------------------------------------ -pg_mode on NVMe

namespace {

const std::string kNvmeDrive = "2";

// The NVMe drive of the simulated host, one of the maker's: the mode lives in the vendor
// feature C6h, read by Get Features and changed by Set Features, never through SCT.
class PowerGovernorNvme : public SctRun {
protected:
    PowerGovernorNvme()
    {
        const ReaderTest::CatalogueDrive drive =
            ReaderTest::CatalogueModel(ProductFamilyPallaton, nullptr);
        EXPECT_FALSE(drive.model.empty());
        program_.nvme.SetModel(drive.model);
    }

    // A run on the NVMe drive; `output` is what it printed after the drive screen.
    RunResult RunNvme(std::vector<std::string> words)
    {
        words.insert(words.begin(), {"-drive_index", kNvmeDrive});
        program_.nvme.commands.clear();
        program_.nvme.featureChanges.clear();
        RunResult run = Run(words, false);
        KeepWhatFollowsTheScreen(run);
        return run;
    }

    std::vector<TestSupport::NvmeCommandRecord> Sent(uint8_t opcode) const
    {
        std::vector<TestSupport::NvmeCommandRecord> sent;
        for (const auto& command : program_.nvme.commands) {
            if (command.opcode == opcode) sent.push_back(command);
        }
        return sent;
    }
};

TEST_F(PowerGovernorNvme, ShowsTheModeOfTheVendorFeature)
{
    struct Case {
        uint32_t current;
        std::string row;
    };
    const Case cases[] = {{0, "0 (25W)"}, {1, "1 (20W)"}, {2, "2 (15W)"}, {0x103, "3 (Unknown)"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.row);
        program_.nvme.features[0xC6].current = c.current;
        const RunResult run = RunNvme({"-pg_mode"});
        EXPECT_EQ(run.status, 0);
        // The reader's header row, then the Get Features reader's own rows.
        EXPECT_EQ(run.output,
                  Table({{"Feature Control Description", "Value"},
                         {"NVMe Feature: Power Governor", ""}},
                        {{"Power Governor Setting", c.row}}) +
                      kDone)
            << run.output;
        const auto sent = Sent(0x0A);
        ASSERT_EQ(sent.size(), 1u);
        EXPECT_EQ(sent[0].cdw[10], 0xC6u);
        EXPECT_TRUE(Sent(0x09).empty());
        EXPECT_TRUE(program_.sata.sctCommands.empty());
    }
}

TEST_F(PowerGovernorNvme, SetsTheModeThroughSetFeaturesWithoutASavesCheck)
{
    program_.nvme.features[0xC6] = {};
    for (uint32_t mode : {2u, 0u, 1u}) {
        SCOPED_TRACE(mode);
        const RunResult run = RunNvme({"-pg_mode", std::to_string(mode)});
        EXPECT_EQ(run.status, 0);
        EXPECT_EQ(run.output.find("Warning"), std::string::npos) << run.output;
        EXPECT_TRUE(run.output.ends_with(kDone));
        ASSERT_EQ(program_.nvme.featureChanges.size(), 1u);
        EXPECT_EQ(program_.nvme.featureChanges[0].id, 0xC6);
        EXPECT_EQ(program_.nvme.featureChanges[0].value, mode);
        EXPECT_FALSE(program_.nvme.featureChanges[0].save);
        EXPECT_EQ(program_.nvme.features[0xC6].current, mode);
        EXPECT_TRUE(program_.sata.sctCommands.empty());
    }
}

TEST_F(PowerGovernorNvme, RefusalsAndBadModes)
{
    // A controller without the vendor feature (QEMU's) refuses both: the read ends with
    // its raw status and no table, the setting with the Set Features failure.
    program_.nvme.features.erase(0xC6);
    RunResult run = RunNvme({"-pg_mode"});
    EXPECT_EQ(run.status, 0x4002);
    EXPECT_EQ(run.output.find("Feature Control Description"), std::string::npos) << run.output;
    EXPECT_EQ(run.output, StatusLine("Unknown error: 16386"));
    run = RunNvme({"-pg_mode", "1"});
    EXPECT_EQ(run.status, 108);
    EXPECT_EQ(run.output, StatusLine("Error: ATA Set Feature command failed."));
    EXPECT_TRUE(program_.nvme.featureChanges.empty());

    // Bad modes are refused before anything is sent.
    for (const std::vector<std::string>& words :
         {std::vector<std::string>{"-pg_mode", "3"}, {"-pg_mode", "1a"}, {"-pg_mode", ""},
          {"-pg_mode", "1", "2"}}) {
        SCOPED_TRACE(words.back());
        run = RunNvme(words);
        EXPECT_EQ(run.status, 159);
        EXPECT_TRUE(Sent(0x09).empty());
        EXPECT_TRUE(Sent(0x0A).empty());
    }

    // Another maker's NVMe drive: nothing is sent.
    program_.nvme.SetModel("OTHER VENDOR NVME SSD");
    for (const char* mode : {"", "1"}) {
        SCOPED_TRACE(mode);
        std::vector<std::string> words{"-pg_mode"};
        if (*mode != '\0') words.push_back(mode);
        run = RunNvme(words);
        EXPECT_EQ(run.status, 45);
        EXPECT_TRUE(Sent(0x09).empty());
        EXPECT_TRUE(Sent(0x0A).empty());
    }
}

}  // namespace
