// What a name the program writes may lead to, on a temporary directory and the host's own
// device nodes: files, terminals, /dev/null and read FIFOs are written; directories,
// device nodes, sockets, links to nowhere are refused without being opened, and a FIFO
// nobody reads fails at once instead of holding the run.

#include "common/platform/WriteTarget.h"
#include "support/TempDirectory.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <stdio_ext.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <functional>
#include <iostream>
#include <string>
#include <thread>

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

// The run's standard output and error sent elsewhere while it lives, as a shell sends them
// (">file", "| reader", "2>&1"), then put back as they were. Meanwhile standard output
// buffers fully, as stdio buffers it in a run started with its output in a file or pipe:
// this test program, started at a terminal, has it line-buffered, and every line would
// leave the buffer before a target is written, flushed or not.
class OwnStreams {
public:
    // What descriptors 1 and 2 become; -1 leaves one as it is.
    OwnStreams(int out, int err)
    {
        Flush();
        lineBuffered_ = __flbf(stdout) != 0;
        std::setvbuf(stdout, nullptr, _IOFBF, BUFSIZ);
        const int to[] = {out, err};
        for (std::size_t i = 0; i < 2; ++i) {
            if (to[i] < 0) continue;
            Saved& saved = saved_[i];
            saved.flags = ::fcntl(saved.stream, F_GETFD);
            saved.fd = ::fcntl(saved.stream, F_DUPFD_CLOEXEC, STDERR_FILENO + 1);
            ::dup2(to[i], saved.stream);
        }
    }
    ~OwnStreams()
    {
        Flush();
        for (const Saved& saved : saved_) {
            if (saved.fd < 0) continue;
            ::dup2(saved.fd, saved.stream);
            ::fcntl(saved.stream, F_SETFD, saved.flags);
            ::close(saved.fd);
        }
        if (lineBuffered_) std::setvbuf(stdout, nullptr, _IOLBF, BUFSIZ);
    }
    OwnStreams(const OwnStreams&) = delete;
    OwnStreams& operator=(const OwnStreams&) = delete;

private:
    static void Flush()
    {
        std::cout.flush();
        std::fflush(stdout);
        std::fflush(stderr);
    }
    struct Saved {
        int stream;
        int fd = -1;  // the stream as it was
        int flags = 0;
    };
    Saved saved_[2] = {{STDOUT_FILENO}, {STDERR_FILENO}};
    bool lineBuffered_ = false;
};

// A reader that lags behind, as a slow consumer of the run's output does: it starts late
// and takes a little at a time, so that a writer fills the pipe and has to wait for it. It
// reads to the end; when nothing comes for ten seconds it gives up and closes its end, so
// that a writer stuck on it fails instead of holding the test.
class SlowReader {
public:
    explicit SlowReader(int fd) : fd_(fd), thread_([this] { Read(); }) {}
    ~SlowReader() { Text(); }
    SlowReader(const SlowReader&) = delete;
    SlowReader& operator=(const SlowReader&) = delete;

    // Everything read, once the writers have closed.
    std::string Text()
    {
        if (thread_.joinable()) thread_.join();
        return text_;
    }

private:
    void Read()
    {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        pollfd wanted{fd_, POLLIN, 0};
        while (::poll(&wanted, 1, 10000) > 0) {
            char chunk[4096];
            const ssize_t got = ::read(fd_, chunk, sizeof chunk);
            if (got == 0 || (got < 0 && errno != EAGAIN && errno != EINTR)) break;
            if (got > 0) text_.append(chunk, static_cast<std::size_t>(got));
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        ::close(fd_);
    }

    int fd_;
    std::string text_;
    std::thread thread_;
};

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

// The run's own standard output or error sent to a file or a pipe, and the same file named
// as the target (/dev/stdout, or the file's own name): what the program printed stays,
// and the target's bytes follow it in order, never over it.
TEST(WriteTarget, TheRunsOwnOutputIsWrittenThroughItsStream)
{
    TempDirectory dir;
    ASSERT_TRUE(dir.Made());
    enum class Sent { Out, Err, Both };  // Both: standard error sent to the output, 2>&1
    struct Case {
        const char* name;
        bool pipe;             // else a file
        Sent sent;
        const char* target;    // "" for the file's own name
        bool append;
    };
    const Case cases[] = {
        {"/dev/stdout, replacing", false, Sent::Out, "/dev/stdout", false},
        {"/dev/stdout, appending", false, Sent::Out, "/dev/stdout", true},
        {"the output file's own name", false, Sent::Out, "", false},
        {"/dev/stderr", false, Sent::Err, "/dev/stderr", false},
        {"/dev/stdout, 2>&1", false, Sent::Both, "/dev/stdout", false},
        {"/dev/stdout, a pipe", true, Sent::Out, "/dev/stdout", false},
        {"/dev/stderr, 2>&1 to a pipe", true, Sent::Both, "/dev/stderr", false},
        {"/dev/stdout, 2>&1 to a pipe", true, Sent::Both, "/dev/stdout", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string file = dir / "run.out";
        TempDirectory::Put(file, "");
        Held reader;  // of the pipe
        int sink = -1;
        if (c.pipe) {
            int ends[2];
            ASSERT_EQ(::pipe2(ends, O_CLOEXEC), 0);
            reader.fd = ends[0];
            sink = ends[1];
            ::fcntl(reader.fd, F_SETFL, O_NONBLOCK);
        } else {
            sink = ::open(file.c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC);
            ASSERT_GE(sink, 0);
        }
        const bool out = c.sent != Sent::Err;
        WriteTargetKind kind;
        bool wrote = false;
        {
            OwnStreams streams(out ? sink : -1, c.sent == Sent::Out ? -1 : sink);
            ::close(sink);

            // Printed by the program before the file is written, still in the stream's
            // buffer.
            if (out) {
                std::cout << "screen text\n";
                std::printf("more screen text\n");
            } else {
                std::fprintf(stderr, "screen text\nmore screen text\n");
            }
            {
                WriteTarget target(*c.target != '\0' ? c.target : file, c.append);
                kind = target.Kind();
                wrote = target.Write("a,b\n") && target.Write("1,2\n");
            }
            if (out) std::cout << "status line\n";
        }

        EXPECT_EQ(kind, c.pipe ? WriteTargetKind::Pipe : WriteTargetKind::File);
        EXPECT_TRUE(wrote);
        EXPECT_EQ(c.pipe ? reader.Drain() : TempDirectory::Contents(file),
                  std::string("screen text\nmore screen text\na,b\n1,2\n") +
                      (out ? "status line\n" : ""));
    }
}

// Whoever started the run may have left its standard output or error non-blocking, and
// that flag belongs to the pipe they share with the run: a write through it stops with
// EAGAIN whenever the reader lags. The target waits for the reader instead, so a slow one
// gets every byte, and the flag stays as it was found.
TEST(WriteTarget, TheRunsOwnNonBlockingPipeWaitsForASlowReader)
{
    struct Case {
        const char* target;
        bool out;  // else standard error is the pipe
    };
    const Case cases[] = {
        {"/dev/stdout", true},
        {"/dev/stderr", false},
    };
    // Several times what a pipe holds, as a long drive list or log is.
    std::string bytes;
    for (int row = 0; bytes.size() < 300000; ++row) {
        bytes += std::to_string(row) + ",/dev/sdx,serial,model\n";
    }
    for (const Case& c : cases) {
        SCOPED_TRACE(c.target);
        int ends[2];
        ASSERT_EQ(::pipe2(ends, O_NONBLOCK | O_CLOEXEC), 0);
        SlowReader reader(ends[0]);
        WriteTargetKind kind;
        bool wrote = false;
        bool nonBlocking = false;
        {
            OwnStreams streams(c.out ? ends[1] : -1, c.out ? -1 : ends[1]);
            ::close(ends[1]);
            WriteTarget target(c.target, false);
            kind = target.Kind();
            wrote = target.Write(bytes);
            const int stream = c.out ? STDOUT_FILENO : STDERR_FILENO;
            nonBlocking = (::fcntl(stream, F_GETFL) & O_NONBLOCK) != 0;
        }
        const std::string received = reader.Text();

        EXPECT_EQ(kind, WriteTargetKind::Pipe);
        EXPECT_TRUE(wrote);
        EXPECT_TRUE(nonBlocking);
        EXPECT_EQ(received.size(), bytes.size());
        EXPECT_TRUE(received == bytes);
    }
}

// What the name leads to may change between the look at it and the open (another process,
// or a link put in place on purpose): what was opened is checked to be what was looked
// at, and a new file is only ever created as new, so nothing else is written.
TEST(WriteTarget, ANameChangedBetweenTheLookAndTheOpenIsNotWritten)
{
    TempDirectory dir;
    ASSERT_TRUE(dir.Made());
    const std::string name = dir / "out.csv";
    const std::string elsewhere = dir / "elsewhere.csv";
    struct Case {
        const char* what;
        bool exists;  // the name is a regular file when looked at; else it is missing
        std::function<void(Held&)> change;
        WriteTargetKind kind;
    };
    const Case cases[] = {
        {"file replaced by another file", true,
         [&](Held&) {
             TempDirectory::Put(elsewhere, "another file");
             std::filesystem::rename(elsewhere, name);
         },
         WriteTargetKind::Refused},
        {"file replaced by a link to another file", true,
         [&](Held&) {
             TempDirectory::Put(elsewhere, "another file");
             std::filesystem::remove(name);
             std::filesystem::create_symlink(elsewhere, name);
         },
         WriteTargetKind::Refused},
        {"file replaced by a FIFO with a reader", true,
         [&](Held& reader) {
             std::filesystem::remove(name);
             ::mkfifo(name.c_str(), 0600);
             reader.fd = ::open(name.c_str(), O_RDONLY | O_NONBLOCK);
         },
         WriteTargetKind::Refused},
        {"a link to another file put in place of a missing name", false,
         [&](Held&) {
             TempDirectory::Put(elsewhere, "another file");
             std::filesystem::create_symlink(elsewhere, name);
         },
         WriteTargetKind::Unavailable},
        {"a file made in place of a missing name", false,
         [&](Held&) { TempDirectory::Put(name, "another file"); }, WriteTargetKind::Unavailable},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::filesystem::remove(name);
        std::filesystem::remove(elsewhere);
        if (c.exists) TempDirectory::Put(name, "looked at");
        Held held;
        {
            Platform::ScopedWriteTargetInterlude swap([&](const std::string& path) {
                EXPECT_EQ(path, name);
                c.change(held);
            });
            WriteTarget target(name, false);
            EXPECT_EQ(target.Kind(), c.kind);
            EXPECT_FALSE(target.IsOpen());
            EXPECT_FALSE(target.Write("abc"));
        }
        // Whatever took the name's place is as it was put there.
        if (std::filesystem::is_regular_file(name)) {
            EXPECT_EQ(TempDirectory::Contents(name), "another file");
        }
        if (held.fd >= 0) {
            EXPECT_EQ(held.Drain(), "");
        }
    }
}
