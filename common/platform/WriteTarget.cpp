#include "common/platform/WriteTarget.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <ctime>
#include <fcntl.h>
#include <iostream>
#include <poll.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <utility>

namespace Platform {

namespace {

// The character devices that may be written: /dev/null (1,3) and terminals. Any other
// node is refused without being opened, since opening some devices already acts (a
// watchdog starts counting, a tape rewinds).
constexpr unsigned kMemoryMajor = 1;
constexpr unsigned kNullMinor = 3;
// Virtual consoles and serial ports, /dev/tty and /dev/console, pseudo-terminals.
constexpr unsigned kConsoleMajor = 4;
constexpr unsigned kTtyAuxMajor = 5;
constexpr unsigned kFirstPtyMajor = 136;
constexpr unsigned kLastPtyMajor = 143;

// The terminal the program runs on, whatever driver carries it (a USB serial console
// has a major number of its own).
bool IsOwnTerminal(dev_t device)
{
    for (int fd = STDIN_FILENO; fd <= STDERR_FILENO; ++fd) {
        struct stat status {};
        if (::fstat(fd, &status) == 0 && S_ISCHR(status.st_mode) && status.st_rdev == device &&
            ::isatty(fd) == 1) {
            return true;
        }
    }
    return false;
}

std::function<void(const std::string&)>& Interlude()
{
    static std::function<void(const std::string&)> between;
    return between;
}

// The run's standard output or standard error when the name leads to the same file (the
// same device and inode), else -1.
int OwnStream(const struct stat& named)
{
    for (int fd : {STDOUT_FILENO, STDERR_FILENO}) {
        struct stat status {};
        if (::fstat(fd, &status) == 0 && status.st_dev == named.st_dev &&
            status.st_ino == named.st_ino) {
            return fd;
        }
    }
    return -1;
}

// Waits until the descriptor takes bytes again; false when it cannot be waited on. Only
// the run's own standard output or error can be non-blocking here, and clearing the flag
// would change it for whoever shares that open file with the run. A reader that has gone
// counts as ready: the next write fails with EPIPE.
bool WaitUntilWritable(int fd)
{
    pollfd wanted{fd, POLLOUT, 0};
    int ready;
    do {
        ready = ::poll(&wanted, 1, -1);
    } while (ready < 0 && errno == EINTR);
    return ready > 0;
}

WriteTargetKind KindOf(const struct stat& status)
{
    if (S_ISREG(status.st_mode)) return WriteTargetKind::File;
    if (S_ISFIFO(status.st_mode)) return WriteTargetKind::Pipe;
    if (S_ISCHR(status.st_mode)) {
        const unsigned number = major(status.st_rdev);
        if (number == kMemoryMajor && minor(status.st_rdev) == kNullMinor) {
            return WriteTargetKind::Null;
        }
        if (number == kConsoleMajor || number == kTtyAuxMajor ||
            (number >= kFirstPtyMajor && number <= kLastPtyMajor) ||
            IsOwnTerminal(status.st_rdev)) {
            return WriteTargetKind::Terminal;
        }
    }
    return WriteTargetKind::Refused;
}

}  // namespace

WriteTarget::WriteTarget(const std::string& path, bool append)
{
    // Looked at before the open, so that nothing is opened that may not be written.
    struct stat named {};
    bool missing = false;
    if (::stat(path.c_str(), &named) != 0) {
        if (errno != ENOENT) return;  // no permission, a name too long: Unavailable
        struct stat entry {};
        if (::lstat(path.c_str(), &entry) == 0) {
            kind_ = WriteTargetKind::Refused;  // a link that leads nowhere
            return;
        }
        missing = true;
    }
    const WriteTargetKind expected = missing ? WriteTargetKind::File : KindOf(named);
    if (expected == WriteTargetKind::Refused) {
        kind_ = WriteTargetKind::Refused;
        return;
    }
    if (!missing) {
        if (const int own = OwnStream(named); own >= 0) {
            fd_ = own;
            own_ = false;
            kind_ = expected;
            return;
        }
    }
    if (Interlude()) Interlude()(path);

    // Without waiting: a FIFO without a reader fails at once (ENXIO). A missing name is
    // created only as a new file of its own, never through a link that appeared since.
    int flags = O_WRONLY | O_APPEND | O_NOCTTY | O_NONBLOCK | O_CLOEXEC;
    if (missing) flags |= O_CREAT | O_EXCL;
    const int fd = ::open(path.c_str(), flags, 0666);
    if (fd < 0) return;

    // What was opened must be what was looked at: the name may have been swapped for
    // something else in between.
    struct stat opened {};
    bool same = ::fstat(fd, &opened) == 0 && KindOf(opened) == expected &&
                (missing || (opened.st_dev == named.st_dev && opened.st_ino == named.st_ino));
    if (same && expected == WriteTargetKind::Terminal) same = ::isatty(fd) == 1;
    if (!same) {
        ::close(fd);
        kind_ = WriteTargetKind::Refused;
        return;
    }
    // Only the open must not wait; the writes wait for a slow reader.
    const int status = ::fcntl(fd, F_GETFL);
    if (status < 0 || ::fcntl(fd, F_SETFL, status & ~O_NONBLOCK) != 0 ||
        (expected == WriteTargetKind::File && !append && ::ftruncate(fd, 0) != 0)) {
        ::close(fd);
        return;
    }
    fd_ = fd;
    kind_ = expected;
}

WriteTarget::~WriteTarget()
{
    if (fd_ >= 0 && own_) ::close(fd_);
}

bool WriteTarget::Write(const void* data, std::size_t count)
{
    if (fd_ < 0) return false;
    if (!own_) {
        // What the program printed so far comes first.
        if (fd_ == STDOUT_FILENO) {
            std::cout.flush();
            std::fflush(stdout);
        } else {
            std::cerr.flush();
            std::clog.flush();
            std::fflush(stderr);
        }
    }
    // A reader that goes away raises SIGPIPE, which would end the program in the middle of
    // whatever it is doing to a drive. Blocked for the write, the write fails with EPIPE
    // instead, and the signal it raised is taken back.
    sigset_t pipeSignal;
    sigset_t previous;
    sigset_t pending;
    sigemptyset(&pipeSignal);
    sigaddset(&pipeSignal, SIGPIPE);
    sigemptyset(&pending);
    ::sigpending(&pending);
    const bool pendingBefore = sigismember(&pending, SIGPIPE) == 1;
    ::sigprocmask(SIG_BLOCK, &pipeSignal, &previous);

    const char* at = static_cast<const char*>(data);
    std::size_t left = count;
    int error = 0;
    while (left > 0) {
        const ssize_t written = ::write(fd_, at, left);
        if (written < 0 && errno == EINTR) continue;
        if (written < 0 && (errno == EAGAIN || errno == EWOULDBLOCK) && WaitUntilWritable(fd_)) {
            continue;
        }
        if (written <= 0) {
            error = written < 0 ? errno : EIO;
            break;
        }
        at += written;
        left -= static_cast<std::size_t>(written);
    }
    if (error == EPIPE && !pendingBefore) {
        const timespec now{};
        ::sigtimedwait(&pipeSignal, nullptr, &now);
    }
    ::sigprocmask(SIG_SETMASK, &previous, nullptr);
    return left == 0;
}

ScopedWriteTargetInterlude::ScopedWriteTargetInterlude(
    std::function<void(const std::string&)> between)
    : previous_(std::exchange(Interlude(), std::move(between)))
{
}

ScopedWriteTargetInterlude::~ScopedWriteTargetInterlude() { Interlude() = std::move(previous_); }

}  // namespace Platform
