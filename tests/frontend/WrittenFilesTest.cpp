// Every file a run writes, through the whole program: the CSV of "-smart" and "-identify",
// "-drive_list"'s CSV, "-read_gpl"'s binary file and the log. Each goes through the one
// write rule: a directory, a device node or a FIFO nobody reads ends the run with 122 and
// stays as it was, at once; /dev/null and a FIFO with a reader take the output, the FIFO in
// one stream from one open.

#include "commands/DriveCommandHost.h"

#include "support/TempDirectory.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

using FrontEndTest::RunResult;
using TestSupport::TempDirectory;

namespace {

// The runs, with F standing for the file's name. The log's run selects a drive so that
// the run has something to log besides the scan.
const std::vector<std::vector<std::string>> kWriters = {
    {"-drive_list", "F"},
    {"-log", "F", "-drive_index", "0"},
    {"-drive_index", "0", "-smart", "F"},
    {"-drive_index", "0", "-identify", "F"},
    {"-drive_index", "0", "-read_gpl", "F"},
};

std::vector<std::string> WithFile(std::vector<std::string> words, const std::string& file)
{
    for (std::string& word : words) {
        if (word == "F") word = file;
    }
    return words;
}

// A reader of a FIFO as `cat` is one: it reads until the last writer closes, then stops.
// Its descriptor is open before the run starts, so the program's open finds a reader.
class FifoReader {
public:
    explicit FifoReader(const std::string& path)
        : fd_(::open(path.c_str(), O_RDONLY | O_NONBLOCK)),
          thread_([this] { Read(); })
    {
    }
    ~FifoReader()
    {
        if (thread_.joinable()) thread_.join();
        if (fd_ >= 0) ::close(fd_);
    }
    bool Opened() const { return fd_ >= 0; }
    // Everything read, once the writer has closed.
    std::string Text()
    {
        if (thread_.joinable()) thread_.join();
        return text_;
    }

private:
    void Read()
    {
        // Before any writer came, poll waits; once the last writer is gone it reports the
        // end, and a read without data returns 0.
        pollfd wanted{fd_, POLLIN, 0};
        while (fd_ >= 0 && ::poll(&wanted, 1, 20000) > 0) {
            char chunk[4096];
            const ssize_t got = ::read(fd_, chunk, sizeof chunk);
            if (got <= 0) return;
            text_.append(chunk, static_cast<std::size_t>(got));
        }
    }

    int fd_;
    std::string text_;
    std::thread thread_;
};

// A log without the lines of its hex dumps (they show buffer addresses), and how many
// lines it has.
std::pair<std::string, std::size_t> LogLines(const std::string& text)
{
    std::string kept;
    std::size_t lines = 0;
    std::size_t start = 0;
    while (start < text.size()) {
        const std::size_t end = std::min(text.find('\n', start), text.size());
        const std::string line = text.substr(start, end - start);
        if (line.empty() || line[0] != '0') kept += line + "\n";
        ++lines;
        start = end + 1;
    }
    return {kept, lines};
}

class WrittenFiles : public CommandTest::DriveCommandHost {
protected:
    void SetUp() override { ASSERT_TRUE(dir_.Made()); }

    TempDirectory dir_;
    TestSupport::WorkingDirectory inDir_{dir_.Path()};
};

}  // namespace

TEST_F(WrittenFiles, WhatIsNoFileEndsWith122AndStaysAsItWas)
{
    std::filesystem::create_directory(dir_ / "folder");
    ASSERT_EQ(::mkfifo((dir_ / "lone.fifo").c_str(), 0600), 0);
    std::vector<std::string> targets = {dir_ / "folder", dir_ / "lone.fifo", "/dev/zero"};
    std::vector<std::string> made = {"folder", "lone.fifo"};
    // A disk's block node and a drive's SCSI generic node, of devices this host does not
    // have, so nothing could be reached even if the rule let them through; made where
    // the test may make device nodes.
    if (::mknod((dir_ / "sdz").c_str(), S_IFBLK | 0600, ::makedev(8, 0xFFFF0)) == 0 &&
        ::mknod((dir_ / "sg999").c_str(), S_IFCHR | 0600, ::makedev(21, 0xFFFF0)) == 0) {
        targets.push_back(dir_ / "sdz");
        targets.push_back(dir_ / "sg999");
        made.push_back("sdz");
        made.push_back("sg999");
    }
    for (const auto& writer : kWriters) {
        for (const std::string& target : targets) {
            SCOPED_TRACE(writer[0] + " " + writer[1] + " " + writer.back() + " " + target);
            struct stat before {};
            ASSERT_EQ(::stat(target.c_str(), &before), 0);
            const RunResult run = Run(WithFile(writer, target));
            EXPECT_EQ(run.status, 122);
            struct stat after {};
            ASSERT_EQ(::stat(target.c_str(), &after), 0);
            EXPECT_EQ(after.st_mode, before.st_mode);
            EXPECT_EQ(after.st_mtime, before.st_mtime);
        }
    }
    EXPECT_TRUE(std::filesystem::is_empty(dir_ / "folder"));
    // Nothing else was made on the way (no default log, no file beside the targets).
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(dir_.Path())) {
        names.push_back(entry.path().filename().string());
    }
    std::sort(names.begin(), names.end());
    std::sort(made.begin(), made.end());
    EXPECT_EQ(names, made);
}

TEST_F(WrittenFiles, NullAndAFifoThatIsReadTakeTheOutput)
{
    for (const auto& writer : kWriters) {
        SCOPED_TRACE(writer[0] + " " + writer[1] + " " + writer.back());
        EXPECT_EQ(Run(WithFile(writer, "/dev/null")).status, 0);

        // What the same run writes into a regular file is what the reader of the FIFO
        // gets, from one open: a reader that stops at its first end of file (as `cat`
        // does) would have stopped after an open and close of a check, or after the first
        // of two opens, and the next open would have waited for a reader for ever.
        EXPECT_EQ(Run(WithFile(writer, "plain.out")).status, 0);
        const std::string plain = TempDirectory::Contents(dir_ / "plain.out");
        ASSERT_FALSE(plain.empty());
        std::filesystem::remove(dir_ / "plain.out");

        ASSERT_EQ(::mkfifo((dir_ / "read.fifo").c_str(), 0600), 0);
        FifoReader reader(dir_ / "read.fifo");
        ASSERT_TRUE(reader.Opened());
        const RunResult run = Run(WithFile(writer, "read.fifo"));
        EXPECT_EQ(run.status, 0);
        // The log's lines carry the time of the run, which the simulated clock keeps the
        // same in both runs; its hex dumps show buffer addresses, which differ.
        const std::string streamed = reader.Text();
        if (writer[0] == "-log") {
            EXPECT_EQ(LogLines(streamed), LogLines(plain));
        } else {
            EXPECT_EQ(streamed, plain);
        }
        std::filesystem::remove(dir_ / "read.fifo");
    }
}
