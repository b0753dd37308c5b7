#include "common/FileStream.h"

#include "support/TempDirectory.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <fcntl.h>
#include <filesystem>
#include <functional>
#include <future>
#include <optional>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

using TestSupport::TempDirectory;
using namespace std::string_literals;

namespace {

// Bytes that a text-mode or terminator-sensitive reader would mangle.
std::string Pattern(std::size_t length)
{
    std::string bytes(length, '\0');
    for (std::size_t i = 0; i < length; ++i) bytes[i] = static_cast<char>((i * 7 + i / 256) % 256);
    return bytes;
}

const uint8_t* AsBytes(const std::string& text)
{
    return reinterpret_cast<const uint8_t*>(text.data());
}

std::string AsString(const std::unique_ptr<uint8_t[]>& data, uint64_t size)
{
    return std::string(reinterpret_cast<const char*>(data.get()), size);
}

// A FIFO with a reader, which a stream can open for writing: its reader sees what was
// written, whether a writer still holds it open, and can go away after the open.
class FifoWithReader {
public:
    explicit FifoWithReader(const std::string& path)
    {
        if (::mkfifo(path.c_str(), 0600) == 0) fd_ = ::open(path.c_str(), O_RDONLY | O_NONBLOCK);
    }
    ~FifoWithReader() { Leave(); }
    FifoWithReader(const FifoWithReader&) = delete;
    FifoWithReader& operator=(const FifoWithReader&) = delete;

    bool Ready() const { return fd_ >= 0; }
    void Leave()
    {
        if (fd_ >= 0) ::close(fd_);
        fd_ = -1;
    }
    // What arrived so far, without waiting.
    std::string Received() const
    {
        std::string bytes;
        char chunk[256];
        ssize_t got;
        while ((got = ::read(fd_, chunk, sizeof chunk)) > 0) {
            bytes.append(chunk, static_cast<std::size_t>(got));
        }
        return bytes;
    }
    // Whether every writer has let go: with nothing left to read, a read then returns 0,
    // where it fails with EAGAIN while one holds the FIFO open.
    bool AtEnd() const
    {
        char byte;
        return ::read(fd_, &byte, 1) == 0;
    }

private:
    int fd_ = -1;
};

// The writes of a stream opened for writing, text and binary, each asked for as the
// stream was opened (appending, in its mode), so that it goes to what is open instead of
// opening the file again.
struct StreamWrite {
    const char* name;
    bool binary;
    std::function<bool(FileStream&)> write;
    std::string arrives;
};

const StreamWrite kStreamWrites[] = {
    {"text", false, [](FileStream& file) { return file.WriteText("<c:RED>line</c>"); },
     "line\n"},
    {"binary", true, [](FileStream& file) { return file.Write(AsBytes("\x00\x01\xff"s), 3, true); },
     "\x00\x01\xff"s},
};

// Each way of writing, handed a stream opened for it on a FIFO in dir that has a reader.
void ForEachStreamWrite(
    const TempDirectory& dir,
    const std::function<void(const StreamWrite&, FileStream&, FifoWithReader&)>& check)
{
    for (const StreamWrite& w : kStreamWrites) {
        SCOPED_TRACE(w.name);
        const std::string path = dir / (std::string(w.name) + ".fifo");
        FifoWithReader reader(path);
        ASSERT_TRUE(reader.Ready());
        FileStream file(path);
        ASSERT_TRUE(file.Open(false, w.binary, true));
        check(w, file, reader);
    }
}

class FileStreamTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(dir_.Made()); }
    TempDirectory dir_;
};

struct WriteCase {
    const char* name;
    std::optional<std::string> existing;
    std::string text;
    bool append;
    std::string expected;
};

TEST_F(FileStreamTest, WriteFileEndsWithTheTextAndOneLineBreak)
{
    const WriteCase cases[] = {
        {"new file", std::nullopt, "abc", false, "abc\n"},
        {"new file, append", std::nullopt, "abc", true, "abc\n"},
        {"replace", "old line\nsecond\n", "new", false, "new\n"},
        {"append", "old line\n", "new", true, "old line\nnew\n"},
        {"replace with empty text", "old line\n", "", false, "\n"},
        {"append empty text", "old line\n", "", true, "old line\n\n"},
        {"colour tags dropped", std::nullopt, "<c:LIGHTRED>Failed</c> then <c:LIGHTGREEN>ok</c>",
         false, "Failed then ok\n"},
        {"line breaks kept", std::nullopt, "a\n\nb", false, "a\n\nb\n"},
    };
    for (const WriteCase& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = dir_ / "out.txt";
        std::filesystem::remove(path);
        if (c.existing) TempDirectory::Put(path, *c.existing);
        EXPECT_TRUE(FileStream::WriteFile(path, c.text, c.append));
        EXPECT_EQ(TempDirectory::Contents(path), c.expected);
    }

    const std::string path = dir_ / "two-argument.txt";
    TempDirectory::Put(path, "old\n");
    EXPECT_TRUE(FileStream::WriteFile(path, "new"));
    EXPECT_EQ(TempDirectory::Contents(path), "new\n");
}

TEST_F(FileStreamTest, WritesThatCannotHappenReportFailure)
{
    const std::string inMissingDirectory = dir_ / "missing/out.txt";
    EXPECT_FALSE(FileStream::WriteFile(inMissingDirectory, "text", false));
    EXPECT_FALSE(FileStream::WriteFile(inMissingDirectory, "text", true));
    EXPECT_FALSE(FileStream::WriteBinaryFile(inMissingDirectory, AsBytes("ab"), 2, false));
    EXPECT_FALSE(FileStream::WriteFile(dir_.Path(), "text", false));  // a directory
    EXPECT_TRUE(dir_.IsEmpty());

    // A device node that would take no bytes: refused before it is opened. A write that
    // is tried and fails is below, through an open stream.
    EXPECT_FALSE(FileStream::WriteFile("/dev/full", "text", true));
    EXPECT_FALSE(FileStream::WriteBinaryFile("/dev/full", AsBytes("ab"), 2, false));
}

TEST_F(FileStreamTest, BinaryRoundTripAcrossPieceBoundaries)
{
    for (std::size_t length : {0u, 1u, 511u, 512u, 513u, 1500u}) {
        SCOPED_TRACE(length);
        const std::string path = dir_ / "data.bin";
        const std::string bytes = Pattern(length);
        ASSERT_TRUE(FileStream::WriteBinaryFile(path, AsBytes(bytes), bytes.size(), false));
        EXPECT_EQ(TempDirectory::Contents(path), bytes);

        uint64_t size = 12345;
        std::unique_ptr<uint8_t[]> data = FileStream::ReadBinaryFile(path, size);
        ASSERT_NE(data, nullptr);  // an empty file still gives an (empty) array
        EXPECT_EQ(size, length);
        EXPECT_EQ(AsString(data, size), bytes);

        uint64_t reported = 12345;
        EXPECT_TRUE(FileStream::FileSize(path, reported));
        EXPECT_EQ(reported, length);
        EXPECT_EQ(FileStream::IsEmptyFile(path), length == 0);
    }
}

TEST_F(FileStreamTest, BinaryWritesAppendOrReplace)
{
    const std::string path = dir_ / "log.bin";
    const std::string first = Pattern(600);
    const std::string second = "\x01\x00\x02"s;
    ASSERT_TRUE(FileStream::WriteBinaryFile(path, AsBytes(first), first.size(), false));
    ASSERT_TRUE(FileStream::WriteBinaryFile(path, AsBytes(second), second.size(), true));
    EXPECT_EQ(TempDirectory::Contents(path), first + second);
    ASSERT_TRUE(FileStream::WriteBinaryFile(path, AsBytes(second), second.size(), false));
    EXPECT_EQ(TempDirectory::Contents(path), second);
}

TEST_F(FileStreamTest, ReadTextFileReturnsTheBytesExactly)
{
    const std::string path = dir_ / "table.csv";
    // Longer than one read piece, no final line break, carriage returns and a NUL inside.
    const std::string text = std::string(2500, 'x') + "\r\nA,B\0C\nlast"s;
    TempDirectory::Put(path, text);
    EXPECT_EQ(FileStream::ReadTextFile(path), text);

    TempDirectory::Put(path, "");
    EXPECT_EQ(FileStream::ReadTextFile(path), "");
    EXPECT_EQ(FileStream::ReadTextFile(dir_ / "missing.csv"), "");
}

TEST_F(FileStreamTest, AMissingFileLeavesTheCallersSizeAlone)
{
    const std::string path = dir_ / "missing.bin";
    uint64_t size = 777;
    EXPECT_EQ(FileStream::ReadBinaryFile(path, size), nullptr);
    EXPECT_EQ(size, 777u);
    EXPECT_FALSE(FileStream::FileSize(path, size));
    EXPECT_EQ(size, 777u);
    EXPECT_TRUE(FileStream::IsEmptyFile(path));
}

// A directory reports a size near 2^63 and a pipe none; reading "the whole file" of either
// must fail as a read failure, never allocate, and never wait for a writer on a FIFO.
TEST_F(FileStreamTest, NonRegularFilesFailCleanly)
{
    const std::string fifo = dir_ / "pipe";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    const std::string directory = dir_ / "sub";
    std::filesystem::create_directory(directory);

    for (const std::string& path : {directory, std::string("/dev/null"), fifo}) {
        SCOPED_TRACE(path);
        auto checks = std::async(std::launch::async, [&path] {
            uint64_t size = 777;
            EXPECT_EQ(FileStream::ReadBinaryFile(path, size), nullptr);
            EXPECT_EQ(size, 0u);

            uint64_t reported = 777;
            EXPECT_FALSE(FileStream::FileSize(path, reported));
            EXPECT_EQ(reported, 777u);
            EXPECT_TRUE(FileStream::IsEmptyFile(path));
        });
        if (checks.wait_for(std::chrono::seconds(10)) != std::future_status::ready) {
            ADD_FAILURE() << "blocked on " << path;
            // Give every open() the worker gets stuck in a writer, so the worker can finish.
            for (int attempt = 0; attempt < 100; ++attempt) {
                const int writer = ::open(path.c_str(), O_WRONLY | O_NONBLOCK);
                if (writer >= 0) ::close(writer);
                if (checks.wait_for(std::chrono::milliseconds(100)) == std::future_status::ready) {
                    break;
                }
            }
        }
        checks.get();
    }

    // Through an open stream as well (a FIFO would block in the open itself).
    for (const std::string& path : {directory, std::string("/dev/null")}) {
        SCOPED_TRACE(path);
        FileStream file(path);
        file.Open(true, true);
        uint64_t size = 777;
        EXPECT_EQ(file.ReadAll(size), nullptr);
        EXPECT_EQ(size, 0u);
    }
}

TEST_F(FileStreamTest, AFileTooLargeToReadWholeIsRefusedBeforeAllocating)
{
    const std::string path = dir_ / "huge.bin";
    TempDirectory::Put(path, "");
    std::filesystem::resize_file(path, FileStream::kMaxReadBytes + 1);  // sparse

    uint64_t reported = 0;
    EXPECT_TRUE(FileStream::FileSize(path, reported));
    EXPECT_EQ(reported, FileStream::kMaxReadBytes + 1);

    uint64_t size = 777;
    EXPECT_EQ(FileStream::ReadBinaryFile(path, size), nullptr);
    EXPECT_EQ(size, 0u);

    FileStream file(path);
    ASSERT_TRUE(file.Open(true, true));
    EXPECT_EQ(file.Read(UINT64_MAX), nullptr);
    EXPECT_EQ(file.Read(FileStream::kMaxReadBytes + 1), nullptr);
}

TEST_F(FileStreamTest, ReadContinuesFromThePositionOrRewinds)
{
    const std::string path = dir_ / "data.bin";
    const std::string bytes = Pattern(1300);
    TempDirectory::Put(path, bytes);

    FileStream file(path);
    ASSERT_TRUE(file.Open(true, false));  // text mode: Read switches to binary by itself
    auto head = file.Read(700);
    ASSERT_NE(head, nullptr);
    EXPECT_EQ(AsString(head, 700), bytes.substr(0, 700));
    auto tail = file.Read(600);
    ASSERT_NE(tail, nullptr);
    EXPECT_EQ(AsString(tail, 600), bytes.substr(700));
    EXPECT_EQ(file.Read(1), nullptr);  // short read past the end

    auto whole = file.Read(1300, true);
    ASSERT_NE(whole, nullptr);
    EXPECT_EQ(AsString(whole, 1300), bytes);

    FileStream again(path);
    ASSERT_TRUE(again.Open(true, true));
    EXPECT_EQ(again.Read(1301), nullptr);  // the file is shorter than asked
    EXPECT_EQ(again.ReadText(), bytes);    // back to text mode, from the start
}

TEST_F(FileStreamTest, WritesReopenInTheModeTheyNeed)
{
    const std::string path = dir_ / "mixed.txt";
    TempDirectory::Put(path, "stale\n");
    FileStream file(path);
    ASSERT_TRUE(file.Open(false, false));  // creates or empties
    EXPECT_EQ(TempDirectory::Contents(path), "");
    EXPECT_TRUE(file.WriteText("<c:YELLOW>line</c>"));  // appends with a line break
    EXPECT_TRUE(file.Write(AsBytes("\x00\x01"s), 2, true));
    EXPECT_EQ(TempDirectory::Contents(path), "line\n\x00\x01"s);
    EXPECT_TRUE(file.WriteText("tail", false, true));  // not appending: empties, no line break
    EXPECT_EQ(TempDirectory::Contents(path), "tail");

    FileStream reader(path);
    ASSERT_TRUE(reader.Open(true, false));
    EXPECT_FALSE(reader.WriteText("x"));  // opened for reading: a write cannot succeed
    EXPECT_EQ(TempDirectory::Contents(path), "tail");
}

// What a stream writes reaches the reader while the stream is open, and Close lets the
// file go: the reader of a FIFO sees its end only once no writer holds it.
TEST_F(FileStreamTest, WhatIsWrittenArrivesAndCloseLetsTheFileGo)
{
    ForEachStreamWrite(dir_, [](const StreamWrite& w, FileStream& file, FifoWithReader& reader) {
        EXPECT_TRUE(w.write(file));
        EXPECT_EQ(reader.Received(), w.arrives);
        EXPECT_FALSE(reader.AtEnd());
        file.Close();
        EXPECT_FALSE(file.IsOpen());
        EXPECT_TRUE(reader.AtEnd());
    });
}

// A write that is tried and fails must not pass for success, text or binary: here the
// reader of a FIFO goes away after the open, as a disk fills after it. The stream stays
// open, so the write was tried on what was opened, not refused by opening it again.
TEST_F(FileStreamTest, AWriteThatFailsReportsFailure)
{
    ForEachStreamWrite(dir_, [](const StreamWrite& w, FileStream& file, FifoWithReader& reader) {
        reader.Leave();
        EXPECT_FALSE(w.write(file));
        EXPECT_TRUE(file.IsOpen());
    });
}

// Opened for writing, a stream takes only what the write rule admits, as the static
// writes do: a device node, a directory or a FIFO nobody reads is neither opened nor
// written, however the write is asked for.
TEST_F(FileStreamTest, WritingOpensOnlyWhatTheWriteRuleAdmits)
{
    const std::string fifo = dir_ / "lone.fifo";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    for (const std::string& path : {std::string("/dev/zero"), dir_.Path(), fifo}) {
        SCOPED_TRACE(path);
        FileStream file(path);
        EXPECT_FALSE(file.Open(false, true));
        EXPECT_FALSE(file.IsOpen());
        EXPECT_FALSE(file.Write(AsBytes("abc"s), 3, false));
        EXPECT_FALSE(file.WriteText("abc"));
        EXPECT_FALSE(file.WriteText("abc", false, false));
    }
}

}  // namespace
