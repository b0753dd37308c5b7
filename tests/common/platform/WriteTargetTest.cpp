// What a name the program writes may lead to, on a temporary directory and the host's own
// device nodes: files, terminals, /dev/null and read FIFOs are written; directories,
// device nodes, sockets, links to nowhere are refused without being opened, and a FIFO
// nobody reads fails at once instead of holding the run.

#include "common/platform/WriteTarget.h"
#include "support/TempDirectory.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <functional>
#include <string>

using Platform::WriteTarget;
using Platform::WriteTargetKind;
using TestSupport::TempDirectory;

namespace {

// A descriptor the test holds for the length of one case.
struct Held {
    int fd = -1;
    int other = -1;  // the write end of a pipe
    ~Held()
    {
        if (fd >= 0) ::close(fd);
        if (other >= 0) ::close(other);
    }
    // What arrived so far, without waiting.
    std::string Drain() const
    {
        std::string bytes;
        char chunk[256];
        ssize_t got;
        while ((got = ::read(fd, chunk, sizeof chunk)) > 0) bytes.append(chunk, static_cast<std::size_t>(got));
        return bytes;
    }
};

// A pseudo-terminal: the master end held, the path of the terminal end returned.
std::string OpenTerminal(Held& master)
{
    master.fd = ::posix_openpt(O_RDWR | O_NOCTTY | O_NONBLOCK);
    if (master.fd < 0 || ::grantpt(master.fd) != 0 || ::unlockpt(master.fd) != 0) return "";
    const char* name = ::ptsname(master.fd);
    return name == nullptr ? "" : name;
}

std::string MakeSocket(const std::string& path, Held& held)
{
    held.fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
    ::bind(held.fd, reinterpret_cast<const sockaddr*>(&address), sizeof address);
    return path;
}

}  // namespace

TEST(WriteTarget, WhatANameMayLeadTo)
{
    TempDirectory dir;
    ASSERT_TRUE(dir.Made());
    const bool root = ::geteuid() == 0;

    struct Case {
        const char* name;
        // Prepares the target and returns the name to write; the held descriptor reads
        // what a reader of a FIFO or terminal receives.
        std::function<std::string(Held&)> arrange;
        bool append;
        WriteTargetKind kind;
        // What the target holds afterwards, read by the test itself ("" for no check).
        std::function<std::string(const std::string&, Held&)> contents;
        std::string expected;
        // Device nodes can be made only with the right to make them (root, outside a
        // user namespace); without it the case is left out.
        bool needsRoot = false;
    };
    const auto fileText = [](const std::string& path, Held&) { return TempDirectory::Contents(path); };
    const auto heldText = [](const std::string&, Held& held) { return held.Drain(); };
    const Case cases[] = {
        {"new file", [&](Held&) { return dir / "new.csv"; }, false, WriteTargetKind::File,
         fileText, "abc"},
        {"regular file replaced",
         [&](Held&) {
             TempDirectory::Put(dir / "old.csv", "older and longer");
             return dir / "old.csv";
         },
         false, WriteTargetKind::File, fileText, "abc"},
        {"regular file appended to",
         [&](Held&) {
             TempDirectory::Put(dir / "log.txt", "line\n");
             return dir / "log.txt";
         },
         true, WriteTargetKind::File, fileText, "line\nabc"},
        {"link to a regular file",
         [&](Held&) {
             TempDirectory::Put(dir / "target.csv", "x");
             std::filesystem::create_symlink(dir / "target.csv", dir / "link.csv");
             return dir / "link.csv";
         },
         false, WriteTargetKind::File,
         [&](const std::string&, Held&) { return TempDirectory::Contents(dir / "target.csv"); },
         "abc"},
        {"FIFO with a reader",
         [&](Held& reader) {
             ::mkfifo((dir / "read.fifo").c_str(), 0600);
             reader.fd = ::open((dir / "read.fifo").c_str(), O_RDONLY | O_NONBLOCK);
             return dir / "read.fifo";
         },
         false, WriteTargetKind::Pipe, heldText, "abc"},
        {"pipe with a reader, as /dev/stdout leads to one",
         [&](Held& reader) {
             int ends[2];
             if (::pipe2(ends, O_NONBLOCK) != 0) return std::string();
             reader.fd = ends[0];
             reader.other = ends[1];
             return "/proc/self/fd/" + std::to_string(ends[1]);
         },
         false, WriteTargetKind::Pipe, heldText, "abc"},
        {"terminal", [&](Held& master) { return OpenTerminal(master); }, false,
         WriteTargetKind::Terminal, heldText, "abc"},
        {"/dev/null", [](Held&) { return std::string("/dev/null"); }, false,
         WriteTargetKind::Null, nullptr, ""},

        {"FIFO without a reader", [&](Held&) {
             ::mkfifo((dir / "lone.fifo").c_str(), 0600);
             return dir / "lone.fifo";
         }, false, WriteTargetKind::Unavailable, nullptr, ""},
        {"missing folder", [&](Held&) { return dir / "no/such/file.csv"; }, false,
         WriteTargetKind::Unavailable, nullptr, ""},
        {"directory", [&](Held&) { return dir.Path(); }, false, WriteTargetKind::Refused,
         nullptr, ""},
        {"link that leads nowhere",
         [&](Held&) {
             std::filesystem::create_symlink(dir / "nowhere.csv", dir / "dangling.csv");
             return dir / "dangling.csv";
         },
         false, WriteTargetKind::Refused, nullptr, ""},
        {"socket", [&](Held& held) { return MakeSocket(dir / "socket", held); }, false,
         WriteTargetKind::Refused, nullptr, ""},
        // Character devices other than terminals and /dev/null: a write to either would
        // succeed, so only the refusal keeps them out.
        {"/dev/zero", [](Held&) { return std::string("/dev/zero"); }, false,
         WriteTargetKind::Refused, nullptr, ""},
        {"/dev/full", [](Held&) { return std::string("/dev/full"); }, false,
         WriteTargetKind::Refused, nullptr, ""},
        // Nodes of devices this host does not have, so that nothing could be reached
        // even if the check let them through: opening one would fail with ENXIO, which
        // reads as Unavailable, not Refused.
        {"block device node",
         [&](Held&) {
             return ::mknod((dir / "sdz").c_str(), S_IFBLK | 0600, ::makedev(8, 0xFFFF0)) == 0
                        ? dir / "sdz"
                        : std::string();
         },
         false, WriteTargetKind::Refused, nullptr, "", true},
        {"SCSI generic node",
         [&](Held&) {
             return ::mknod((dir / "sg999").c_str(), S_IFCHR | 0600, ::makedev(21, 0xFFFF0)) == 0
                        ? dir / "sg999"
                        : std::string();
         },
         false, WriteTargetKind::Refused, nullptr, "", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.needsRoot && !root) continue;
        Held held;
        const std::string path = c.arrange(held);
        if (c.needsRoot && path.empty()) continue;
        ASSERT_FALSE(path.empty());
        struct stat before {};
        const bool existed = ::lstat(path.c_str(), &before) == 0;
        {
            WriteTarget target(path, c.append);
            EXPECT_EQ(target.Kind(), c.kind);
            const bool open = c.kind != WriteTargetKind::Refused &&
                              c.kind != WriteTargetKind::Unavailable;
            EXPECT_EQ(target.IsOpen(), open);
            EXPECT_EQ(target.Write("abc"), open);
            if (c.contents) {
                EXPECT_EQ(c.contents(path, held), c.expected);
            }
        }
        if (c.kind == WriteTargetKind::Refused || c.kind == WriteTargetKind::Unavailable) {
            // Nothing created, nothing changed.
            struct stat after {};
            EXPECT_EQ(::lstat(path.c_str(), &after) == 0, existed);
            if (existed) {
                EXPECT_EQ(after.st_mtime, before.st_mtime);
            }
        }
    }
    EXPECT_FALSE(std::filesystem::exists(dir / "nowhere.csv"));
    EXPECT_FALSE(std::filesystem::exists(dir / "no"));
}

TEST(WriteTarget, AFifoStaysOpenAndAGoneReaderFailsTheWriteWithoutEndingTheProgram)
{
    TempDirectory dir;
    const std::string fifo = dir / "log.fifo";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    Held reader;
    reader.fd = ::open(fifo.c_str(), O_RDONLY | O_NONBLOCK);
    ASSERT_GE(reader.fd, 0);
    WriteTarget target(fifo, true);
    ASSERT_TRUE(target.IsOpen());
    EXPECT_TRUE(target.Write("one\n"));
    EXPECT_TRUE(target.Write("two\n"));
    // The reader saw no end between the lines: one stream while the target lives.
    EXPECT_EQ(reader.Drain(), "one\ntwo\n");
    char byte;
    EXPECT_EQ(::read(reader.fd, &byte, 1), -1);  // nothing yet, but no end either
    EXPECT_EQ(errno, EAGAIN);

    ::close(reader.fd);
    reader.fd = -1;
    // SIGPIPE would end the test program here.
    EXPECT_FALSE(target.Write("three\n"));
    sigset_t pending;
    sigemptyset(&pending);
    ::sigpending(&pending);
    EXPECT_EQ(sigismember(&pending, SIGPIPE), 0);
}
