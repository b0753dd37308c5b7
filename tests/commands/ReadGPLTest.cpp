// "-read_gpl" as a user runs it: the values it takes, the READ LOG EXT commands the drive
// sees (at most 255 pages each, each starting where the last one ended), the file it
// writes, and the files it must never write into.

#include "commands/DriveCommandHost.h"

#include "commands/ReadLog.h"
#include "support/TempDirectory.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <iterator>

using CommandTest::kDone;
using CommandTest::kInvalid;
using FrontEndTest::kBanner;
using FrontEndTest::RunResult;
using CommandTest::Status;
using TestSupport::Bytes;
using TestSupport::Fault;
using TestSupport::OnAtaCommand;

namespace {

constexpr uint8_t kHostLog = 0xA5;
const std::string kSaveFailed =
    "Error: Failed to save binary file. Did you provide a valid filename?\n";
const std::string kWriteFailed = Status("Error: Failed to write file.");
const std::string kReadFailed = Status("Error: Read Log Extended command failed.");

std::string ReadFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

class ReadGPL : public CommandTest::DriveCommandHost {
protected:
    // A log of that many pages, each page marked with its own number in its first bytes.
    void UseLog(uint8_t address, std::size_t pages)
    {
        Bytes log(pages * 512, 0);
        for (std::size_t page = 0; page < pages; ++page) {
            log[page * 512] = static_cast<uint8_t>(page & 0xFF);
            log[page * 512 + 1] = static_cast<uint8_t>(page >> 8);
            log[page * 512 + 2] = address;
        }
        program_.sata.gpLogs[address] = log;
    }
    std::string LogBytes(uint8_t address, std::size_t first, std::size_t pages) const
    {
        const Bytes& log = program_.sata.gpLogs.at(address);
        return std::string(log.begin() + first * 512, log.begin() + (first + pages) * 512);
    }
    using Read = std::pair<uint16_t, uint16_t>;  // page, pages
    std::vector<Read> ReadsSince(std::size_t first) const
    {
        std::vector<Read> reads;
        for (std::size_t i = first; i < program_.sata.logReads.size(); ++i) {
            reads.emplace_back(program_.sata.logReads[i].page, program_.sata.logReads[i].pages);
        }
        return reads;
    }

    TestSupport::TempDirectory directory_;
};

}  // namespace

TEST_F(ReadGPL, FileNameAloneReadsOnePageOfTheDirectory)
{
    const std::string file = directory_.Path() + "/directory.bin";
    const std::size_t before = program_.sata.ataCommands.size();
    const RunResult run = Run({"-drive_index", "0", "-read_gpl", file});
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(After(run, {"-drive_index", "0"}), kDone);
    const auto sent = AtaSince(before, 0x2F);
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].lba, 0u);
    EXPECT_EQ(sent[0].count, 1);
    EXPECT_EQ(sent[0].feature, 0);
    EXPECT_TRUE(sent[0].extend);
    EXPECT_TRUE(sent[0].tDirIn);
    const std::string saved = ReadFile(file);
    ASSERT_EQ(saved.size(), 512u);
    EXPECT_EQ(saved[0], 1);  // directory version 1
}

TEST_F(ReadGPL, PagesGoOutAtMost255ACommandEachStartingAfterTheLast)
{
    struct Case {
        const char* page;
        const char* count;
        uint16_t start;
        std::vector<std::pair<uint16_t, uint16_t>> reads;
    };
    const Case cases[] = {
        {"0", "254", 0, {{0, 254}}},
        {"0", "255", 0, {{0, 255}}},
        {"0", "256", 0, {{0, 255}, {255, 1}}},
        {"3", "300", 3, {{3, 255}, {258, 45}}},
        {"0", "510", 0, {{0, 255}, {255, 255}}},
        {"0", "511", 0, {{0, 255}, {255, 255}, {510, 1}}},
        // Page numbers above 255 use both page bytes of the LBA field.
        {"0x1FF", "2", 511, {{511, 2}}},
    };
    UseLog(kHostLog, 520);
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.page) + " " + c.count);
        const std::string file = directory_.Path() + "/log.bin";
        const std::size_t reads = program_.sata.logReads.size();
        const std::size_t before = program_.sata.ataCommands.size();
        const RunResult run =
            Run({"-drive_index", "0", "-read_gpl", file, "0xA5", c.page, c.count});
        EXPECT_EQ(run.status, 0);
        EXPECT_EQ(ReadsSince(reads), c.reads);
        for (const auto& sent : AtaSince(before, 0x2F)) {
            EXPECT_EQ(sent.lba & 0xFF, kHostLog);
        }
        std::size_t total = 0;
        for (const auto& read : c.reads) total += read.second;
        EXPECT_EQ(ReadFile(file), LogBytes(kHostLog, c.start, total));
    }
    // The LBA field as the command builds it.
    EXPECT_EQ(ReadLog::MakeLbaField(0x11, 0), 17u);
    EXPECT_EQ(ReadLog::MakeLbaField(0x30, 1), 304u);
    EXPECT_EQ(ReadLog::MakeLbaField(0xA5, 0x1FF), 0x01'0000'FFA5u);
}

TEST_F(ReadGPL, PagesEndAtTheLastPageNumber)
{
    UseLog(kHostLog, 0x10000);
    struct Case {
        const char* page;
        const char* count;
        int32_t status;
    };
    // Page FFFFh is the last one a 16-bit page number reaches; a read that would go past
    // it is a wrong value, refused before the drive is asked anything.
    for (const Case& c : {Case{"65535", "1", 0}, Case{"0xFF00", "0x100", 0},
                          Case{"65535", "2", 73}, Case{"0xFF01", "0x100", 73},
                          Case{"2", "65535", 73}}) {
        SCOPED_TRACE(std::string(c.page) + " " + c.count);
        const std::string file = directory_.Path() + "/end.bin";
        std::filesystem::remove(file);
        const std::size_t reads = program_.sata.logReads.size();
        const RunResult run =
            Run({"-drive_index", "0", "-read_gpl", file, "0xA5", c.page, c.count});
        EXPECT_EQ(run.status, c.status);
        if (c.status == 0) {
            const std::size_t first = std::stoul(c.page, nullptr, 0);
            const std::size_t pages = std::stoul(c.count, nullptr, 0);
            EXPECT_EQ(ReadFile(file), LogBytes(kHostLog, first, pages));
        } else {
            EXPECT_EQ(After(run, {"-drive_index", "0"}),
                      "Error: The pages to read must end at page 65535 (0xFFFF) at the "
                      "latest.\n" +
                          kInvalid);
            EXPECT_EQ(ReadsSince(reads).size(), 0u);
            EXPECT_FALSE(std::filesystem::exists(file));
        }
    }
}

// READ LOG EXT moves 512-byte pages whatever the logical sector size: a drive with 4 KiB
// sectors gives the same file as any other, without padding and without gaps.
TEST_F(ReadGPL, PagesAre512BytesOnADriveWith4KiBSectors)
{
    program_.sata.SetSectorSizes(4096, 4096);
    UseLog(kHostLog, 300);
    for (const char* count : {"1", "256"}) {
        SCOPED_TRACE(count);
        const std::string file = directory_.Path() + "/4k.bin";
        const RunResult run = Run({"-drive_index", "0", "-read_gpl", file, "0xA5", "0", count});
        EXPECT_EQ(run.status, 0);
        EXPECT_EQ(ReadFile(file), LogBytes(kHostLog, 0, std::stoul(count)));
    }
}

TEST_F(ReadGPL, AddressesAreDecimalOrElseHexadecimal)
{
    struct Case {
        const char* text;
        uint8_t address;
    };
    for (const Case& c : {Case{"10", 10}, Case{"0x10", 0x10}, Case{"1A", 0x1A}, Case{"0XA5", 0xA5},
                          Case{"255", 255}}) {
        SCOPED_TRACE(c.text);
        UseLog(c.address, 1);
        const std::size_t reads = program_.sata.logReads.size();
        const RunResult run =
            Run({"-drive_index", "0", "-read_gpl", directory_.Path() + "/a.bin", c.text});
        EXPECT_EQ(run.status, 0);
        ASSERT_EQ(program_.sata.logReads.size(), reads + 1);
        EXPECT_EQ(program_.sata.logReads.back().address, c.address);
    }
}

TEST_F(ReadGPL, BadValuesPrintTheirLinesAndTouchNothing)
{
    const std::string address = "Error: The log address should be a decimal or hex value.\n";
    const std::string addressMax = "Error: The max allowed value for log address is 255 (0xFF).\n";
    const std::string page = "Error: The page number should be a decimal or hex value.\n";
    const std::string pageMax = "Error: The max allowed value for page number is 65535 (0xFFFF).\n";
    const std::string count = "Error: The number of sectors should be a decimal or hex value.\n";
    const std::string countRange =
        "Error: The number of sectors must be at least 0x01 and no more than 65535 (0xFFFF).\n";
    struct Case {
        std::vector<std::string> values;
        std::string lines;
    };
    const Case cases[] = {
        {{"256"}, addressMax},
        {{"0x100"}, addressMax},
        {{"xyz"}, address},
        {{""}, address},
        {{"."}, address},
        {{"0x"}, address},
        {{"0", "65536"}, pageMax},
        {{"0", "0x10000"}, pageMax},
        {{"0", "0", "0"}, countRange},
        {{"0", "0", "65536"}, countRange},
        {{"0", "0", "xyz"}, count + countRange},
        // Whole numbers only: a fraction is no number, never its whole part.
        {{".5"}, address},
        {{"1.5"}, address},
        {{"0", "1.5"}, page},
        {{"0", "0", ".5"}, count + countRange},
        // Too long for 64 bits: larger than the limit, not its low bits.
        {{"0", "18446744073709551617"}, pageMax},
        {{"0", "0", "0x10000000000000001"}, countRange},
        {{"g", "h"}, address + page},
        {{"300", "70000", "0"}, addressMax + pageMax + countRange},
    };
    const std::size_t before = program_.sata.ataCommands.size();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.lines);
        std::vector<std::string> words{"-drive_index", "0", "-read_gpl",
                                       directory_.Path() + "/bad.bin"};
        words.insert(words.end(), c.values.begin(), c.values.end());
        const RunResult run = Run(words);
        EXPECT_EQ(run.status, 73);
        EXPECT_EQ(After(run, {"-drive_index", "0"}), c.lines + kInvalid);
    }
    // No value, or more than four: only the status line.
    RunResult run = Run({"-drive_index", "0", "-read_gpl"});
    EXPECT_EQ(run.status, 73);
    EXPECT_EQ(After(run, {"-drive_index", "0"}), kInvalid);
    run = Run({"-drive_index", "0", "-read_gpl", "f", "0", "0", "1", "2"});
    EXPECT_EQ(run.status, 73);
    EXPECT_EQ(After(run, {"-drive_index", "0"}), kInvalid);

    EXPECT_TRUE(AtaSince(before, 0x2F).empty());
    EXPECT_FALSE(std::filesystem::exists(directory_.Path() + "/bad.bin"));
}

TEST_F(ReadGPL, WritesOnlyNewOrRegularFiles)
{
    UseLog(kHostLog, 2);
    // A regular file is replaced, not appended to.
    const std::string regular = directory_.Path() + "/old.bin";
    std::ofstream(regular, std::ios::binary) << std::string(5000, 'x');
    RunResult run = Run({"-drive_index", "0", "-read_gpl", regular, "0xA5", "0", "2"});
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(ReadFile(regular), LogBytes(kHostLog, 0, 2));

    // A link to a regular file writes that file.
    const std::string link = directory_.Path() + "/link.bin";
    std::filesystem::create_symlink(regular, link);
    run = Run({"-drive_index", "0", "-read_gpl", link, "0xA5", "1", "1"});
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(ReadFile(regular), LogBytes(kHostLog, 1, 1));

    const std::string fifo = directory_.Path() + "/fifo";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    const std::string dangling = directory_.Path() + "/dangling";
    std::filesystem::create_symlink(directory_.Path() + "/nowhere/at/all.bin", dangling);
    const std::string missingFolder = directory_.Path() + "/no/such/folder.bin";
    // Nothing that is not a file: a directory, a FIFO nobody reads (at once, without
    // waiting for one), a device node.
    for (const std::string& target : {directory_.Path(), fifo, std::string("/dev/zero"), dangling,
                                      missingFolder}) {
        SCOPED_TRACE(target);
        run = Run({"-drive_index", "0", "-read_gpl", target, "0xA5"});
        EXPECT_EQ(run.status, 122);
        EXPECT_EQ(After(run, {"-drive_index", "0"}), kSaveFailed + kWriteFailed);
    }
    EXPECT_FALSE(std::filesystem::exists(directory_.Path() + "/nowhere"));

    // /dev/null takes the bytes and drops them, as a script that only wants the status
    // may ask.
    run = Run({"-drive_index", "0", "-read_gpl", "/dev/null", "0xA5"});
    EXPECT_EQ(run.status, 0);
}

TEST_F(ReadGPL, FailuresAndTheDriveItReads)
{
    UseLog(kHostLog, 600);
    // The second command of a long read fails: no file.
    Fault fault;
    fault.matches = [seen = 0](const TestSupport::ScsiCommandRecord& record) mutable {
        return OnAtaCommand(0x2F)(record) && ++seen == 2;
    };
    fault.ataError = 0x04;
    program_.sata.AddFault(fault);
    const std::string file = directory_.Path() + "/failed.bin";
    RunResult run = Run({"-drive_index", "0", "-read_gpl", file, "0xA5", "0", "600"});
    EXPECT_EQ(run.status, 119);
    EXPECT_EQ(After(run, {"-drive_index", "0"}), kReadFailed);
    EXPECT_FALSE(std::filesystem::exists(file));

    // A log the drive does not have.
    run = Run({"-drive_index", "0", "-read_gpl", file, "0xA6"});
    EXPECT_EQ(run.status, 119);
    EXPECT_FALSE(std::filesystem::exists(file));

    // Without a selector the first drive found is read, and no drive screen is shown.
    std::size_t reads = program_.sata.logReads.size();
    run = Run({"-read_gpl", file, "0xA5"});
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.output, kBanner + kDone);
    EXPECT_EQ(program_.sata.logReads.size(), reads + 1);

    // The maker's NVMe drive has no ATA command set; a drive of another maker is refused.
    reads = program_.sata.logReads.size();
    run = Run({"-drive_index", "2", "-read_gpl", file});
    EXPECT_EQ(run.status, 3);
    UseOtherMakersDrive();
    run = Run({"-drive_index", "0", "-read_gpl", file});
    EXPECT_EQ(run.status, 45);
    EXPECT_EQ(After(run, {"-drive_index", "0"}), Status("Error: Drive is not an Quorv SSD."));
    EXPECT_EQ(program_.sata.logReads.size(), reads);
}
