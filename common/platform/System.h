#pragma once
// The one narrow door to the host. Everything that touches the operating system
// (device nodes, ioctls, sysfs, shell pipelines, mounts, the dynamic loader, sleeping,
// the clock) goes through System(). Production code gets the POSIX implementation;
// a test installs its own with ScopedSystemOverride for the duration of the test.

#include <cstddef>
#include <cstdint>
#include <ctime>
#include <string>
#include <sys/stat.h>
#include <vector>

namespace Platform {

class SystemInterface {
public:
    virtual ~SystemInterface() = default;

    // Device nodes. Same contracts as the POSIX calls: -1 with errno set on failure.
    virtual int Open(const std::string& path, int flags) = 0;
    virtual int Close(int fd) = 0;
    virtual int Ioctl(int fd, unsigned long request, void* argument) = 0;
    virtual int Stat(const std::string& path, struct stat* result) = 0;
    // What an open descriptor refers to (fstat): the node that was opened, whatever its
    // name leads to by now.
    virtual int FileStatus(int fd, struct stat* result) = 0;
    // The entry itself when it is a symbolic link (lstat), not what it points at.
    virtual int LinkStatus(const std::string& path, struct stat* result) = 0;

    // Whole small text files (sysfs entries). False when the file cannot be opened or a
    // read fails part way: a table read only in part would read as one that lists less.
    virtual bool ReadTextFile(const std::string& path, std::string& contents) = 0;
    // Names of the entries directly inside a directory, without "." and "..", sorted.
    // False when the directory cannot be read.
    virtual bool ListDirectory(const std::string& path, std::vector<std::string>& names) = 0;
    // The target text of a symbolic link, as stored. False when the path is no link or
    // cannot be read.
    virtual bool ReadLink(const std::string& path, std::string& target) = 0;

    // Runs a command line through the shell and collects its whole standard output.
    // False when the pipe cannot be opened. The command's own exit status is not reported.
    virtual bool RunPipeline(const std::string& commandLine, std::string& output) = 0;

    // Mounting for a moment and cleaning up after it. 0 on success, -1 with errno.
    virtual int MakeDirectory(const std::string& path) = 0;
    virtual int RemoveDirectory(const std::string& path) = 0;
    virtual int MountReadOnly(const std::string& source, const std::string& target,
                              const std::string& fileSystemType) = 0;
    virtual int Unmount(const std::string& target) = 0;
    virtual int RemoveFile(const std::string& path) = 0;

    // Dynamic loader. Null on failure.
    virtual void* LoadLibrary(const std::string& name) = 0;
    virtual void* FindSymbol(void* library, const std::string& symbol) = 0;
    virtual void UnloadLibrary(void* library) = 0;

    virtual void SleepSeconds(int seconds) = 0;
    virtual std::time_t Now() = 0;
};

// Makes sure descriptors 0, 1 and 2 are open before the program opens anything else:
// started with one of them closed (by a daemon or a cron job), the first drive node opened
// would take its number, and the screen text would be written to the drive's node, or the
// answer to a question read from it. A closed one gets /dev/null (read-only for 0,
// write-only for 1 and 2). False when a closed one could not be filled.
bool OpenStandardDescriptors();

// The implementation in force.
SystemInterface& System();

// The real one, for overrides that forward what they do not simulate.
SystemInterface& RealSystem();

// Installs another implementation for the lifetime of the guard, then restores the previous one.
class ScopedSystemOverride {
public:
    explicit ScopedSystemOverride(SystemInterface& replacement);
    ~ScopedSystemOverride();
    ScopedSystemOverride(const ScopedSystemOverride&) = delete;
    ScopedSystemOverride& operator=(const ScopedSystemOverride&) = delete;

private:
    SystemInterface* previous_;
};

}  // namespace Platform
