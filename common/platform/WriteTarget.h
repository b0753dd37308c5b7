#pragma once
// Every file the program writes (a table saved as CSV, the drive list, the endurance
// analyzer's base file, the binary log of "-read_gpl", the log) is opened here, after one
// look at what the name leads to. The program runs as root and scripts run it with
// -force: a slip such as "-drive_list /dev/sdb" must never put text over the start of a
// disk, and a FIFO nobody reads must never hold the run.
//
// Written: a new file, a regular file (a link counts as what it points at), a terminal,
// /dev/null, and a FIFO or pipe that has a reader (CSV sent to /dev/stdout).
// Refused before anything is opened: a directory, a block device, any other device node
// (a drive's sg or NVMe node among them), a socket, and a link that leads nowhere (writing
// through it would create a file elsewhere than the name says).
// A name that leads to the very file the run's standard output or standard error already
// writes to (CSV to /dev/stdout with the output sent to a file) is written through that
// descriptor, after what the program printed so far, and never emptied: opened a second
// time it would be emptied, and two file offsets would write over each other. Its flags
// belong to whoever started the run as well: left non-blocking, it is waited on, not
// changed.
// Files are not simulated by the system seam: tests use a temporary directory, and
// ScopedWriteTargetInterlude to change the name between the look and the open.

#include <cstddef>
#include <functional>
#include <string>

namespace Platform {

enum class WriteTargetKind {
    Refused,      // what the name leads to is never written
    Unavailable,  // it may be written but cannot be opened now: no such folder, no
                  // permission, a FIFO without a reader
    File,
    Terminal,
    Null,
    Pipe,  // a FIFO or an anonymous pipe, with a reader
};

class WriteTarget {
public:
    // Opens the path for writing when what it leads to may be written. Never blocks: a
    // FIFO is opened without waiting and stays open until the target is destroyed, so a
    // reader sees one stream. Without append a regular file is emptied (unless it is the
    // run's own standard output or error); other kinds have nothing to empty.
    WriteTarget(const std::string& path, bool append);
    ~WriteTarget();
    WriteTarget(const WriteTarget&) = delete;
    WriteTarget& operator=(const WriteTarget&) = delete;

    bool IsOpen() const { return fd_ >= 0; }
    WriteTargetKind Kind() const { return kind_; }

    // Writes every byte, waiting for a slow reader of a pipe (non-blocking or not). False
    // when not all of them were written (a full disk, a reader that went away: no signal
    // ends the program).
    bool Write(const void* data, std::size_t count);
    bool Write(const std::string& bytes) { return Write(bytes.data(), bytes.size()); }

private:
    int fd_ = -1;
    bool own_ = true;  // false: the run's standard output or error, never closed here
    WriteTargetKind kind_ = WriteTargetKind::Unavailable;
};

// For tests: while it lives, every WriteTarget calls it with the path between its look at
// the name and its open, where another process could put something else in its place.
class ScopedWriteTargetInterlude {
public:
    explicit ScopedWriteTargetInterlude(std::function<void(const std::string&)> between);
    ~ScopedWriteTargetInterlude();
    ScopedWriteTargetInterlude(const ScopedWriteTargetInterlude&) = delete;
    ScopedWriteTargetInterlude& operator=(const ScopedWriteTargetInterlude&) = delete;

private:
    std::function<void(const std::string&)> previous_;
};

}  // namespace Platform
