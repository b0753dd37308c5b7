/*
 * Provides the POSIX implementation of SystemInterface, a thin forwarder from each method to the
 * matching system or C library call. There is one lazily built PosixSystem instance. Current()
 * holds the pointer to the implementation in force, starting at that instance. System()
 * dereferences this pointer on every call, and ScopedSystemOverride replaces and restores it, so
 * guards must end in the reverse order they began. OpenStandardDescriptors calls the operating
 * system directly, not through the seam.
 */
#include "common/platform/System.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <dirent.h>
#include <dlfcn.h>
#include <fcntl.h>
#include <sys/ioctl.h>
#include <sys/mount.h>
#include <unistd.h>

#include <utility>

namespace Platform {

namespace {

class PosixSystem final : public SystemInterface {
public:
    int Open(const std::string& path, int flags) override { return ::open(path.c_str(), flags); }
    int Close(int fd) override { return ::close(fd); }
    int Ioctl(int fd, unsigned long request, void* argument) override
    {
        return ::ioctl(fd, request, argument);
    }
    int Stat(const std::string& path, struct stat* result) override
    {
        return ::stat(path.c_str(), result);
    }
    int FileStatus(int fd, struct stat* result) override { return ::fstat(fd, result); }
    int LinkStatus(const std::string& path, struct stat* result) override
    {
        return ::lstat(path.c_str(), result);
    }

    bool ReadTextFile(const std::string& path, std::string& contents) override
    {
        // O_NOCTTY keeps a terminal node from becoming the controlling terminal, and O_CLOEXEC
        // keeps the descriptor from leaking into commands started by RunPipeline.
        const int fd = ::open(path.c_str(), O_RDONLY | O_NOCTTY | O_CLOEXEC);
        if (fd < 0) return false;
        std::string text;
        char chunk[4096];
        bool complete = false;
        for (;;) {
            const ssize_t got = ::read(fd, chunk, sizeof chunk);
            if (got < 0 && errno == EINTR) continue;
            // A read of 0 is end of file and marks the text complete; any other failure leaves it
            // incomplete.
            if (got <= 0) {
                complete = got == 0;
                break;
            }
            text.append(chunk, static_cast<std::size_t>(got));
        }
        // close may overwrite errno, so the read's error is saved here and restored for the
        // caller.
        const int error = errno;
        ::close(fd);
        if (!complete) {
            errno = error;
            return false;
        }
        // The caller's string is replaced only on a complete read and keeps its old contents on
        // failure.
        contents = std::move(text);
        return true;
    }

    bool ListDirectory(const std::string& path, std::vector<std::string>& names) override
    {
        DIR* directory = ::opendir(path.c_str());
        if (directory == nullptr) return false;
        // Names are appended after whatever the vector already holds, and readdir gives no order,
        // so the sort below covers the whole vector.
        while (const dirent* entry = ::readdir(directory)) {
            std::string name = entry->d_name;
            if (name != "." && name != "..") names.push_back(name);
        }
        ::closedir(directory);
        std::sort(names.begin(), names.end());
        return true;
    }

    bool ReadLink(const std::string& path, std::string& target) override
    {
        // sysfs link targets are short; PATH_MAX covers every one the kernel makes.
        char buffer[4096];
        const ssize_t length = ::readlink(path.c_str(), buffer, sizeof buffer);
        // readlink adds no terminating NUL, and a length that fills the buffer may mean a
        // truncated target, so that case is refused as well.
        if (length < 0 || static_cast<std::size_t>(length) >= sizeof buffer) return false;
        target.assign(buffer, static_cast<std::size_t>(length));
        return true;
    }

    bool RunPipeline(const std::string& commandLine, std::string& output) override
    {
        FILE* pipe = ::popen(commandLine.c_str(), "r");
        if (pipe == nullptr) return false;
        char chunk[4096];
        std::size_t got;
        while ((got = std::fread(chunk, 1, sizeof chunk, pipe)) > 0) output.append(chunk, got);
        ::pclose(pipe);
        return true;
    }

    // Mode 0700 is further reduced by the umask, so only the owner can use the directory.
    int MakeDirectory(const std::string& path) override { return ::mkdir(path.c_str(), 0700); }
    int RemoveDirectory(const std::string& path) override { return ::rmdir(path.c_str()); }
    int MountReadOnly(const std::string& source, const std::string& target,
                      const std::string& fileSystemType) override
    {
        return ::mount(source.c_str(), target.c_str(),
                       fileSystemType.empty() ? nullptr : fileSystemType.c_str(),
                       MS_RDONLY | MS_NOSUID | MS_NODEV | MS_NOEXEC, nullptr);
    }
    int Unmount(const std::string& target) override { return ::umount(target.c_str()); }
    int RemoveFile(const std::string& path) override { return ::unlink(path.c_str()); }

    void* LoadLibrary(const std::string& name) override
    {
        // RTLD_NOW resolves every symbol at load, so a missing one fails here rather than at its
        // first call. RTLD_LOCAL keeps the library's symbols from resolving libraries loaded
        // later.
        return ::dlopen(name.c_str(), RTLD_NOW | RTLD_LOCAL);
    }
    void* FindSymbol(void* library, const std::string& symbol) override
    {
        return library == nullptr ? nullptr : ::dlsym(library, symbol.c_str());
    }
    void UnloadLibrary(void* library) override
    {
        if (library != nullptr) ::dlclose(library);
    }

    void SleepSeconds(int seconds) override
    {
        // sleep takes an unsigned count, so a negative value cast to it would become a very long
        // sleep; non-positive values return at once.
        if (seconds > 0) ::sleep(static_cast<unsigned>(seconds));
    }
    // std::time has whole-second resolution, which is why DateTime has no finer field to fill.
    std::time_t Now() override { return std::time(nullptr); }
};

PosixSystem& Posix()
{
    static PosixSystem instance;
    return instance;
}

SystemInterface*& Current()
{
    // A reference to the pointer itself is returned, so the override guard can reassign it.
    static SystemInterface* current = &Posix();
    return current;
}

}  // namespace

bool OpenStandardDescriptors()
{
    for (int fd = STDIN_FILENO; fd <= STDERR_FILENO; ++fd) {
        // F_GETFD fails with EBADF only for a descriptor that is not open; a success or any other
        // error counts as open and is left alone.
        if (::fcntl(fd, F_GETFD) != -1 || errno != EBADF) continue;
        // The lowest free number is taken, and those below fd are open by now.
        int filler = ::open("/dev/null", fd == STDIN_FILENO ? O_RDONLY : O_WRONLY);
        // Without /dev/null (a bare container), the root directory holds the number:
        // reading it and writing to it both fail, and nothing else can land there.
        if (filler < 0) filler = ::open("/", O_RDONLY | O_DIRECTORY);
        if (filler < 0) return false;
        // When a lower number was free, the opened descriptor landed elsewhere; it is copied onto
        // fd and the extra copy is closed.
        if (filler != fd) {
            const bool moved = ::dup2(filler, fd) == fd;
            ::close(filler);
            if (!moved) return false;
        }
    }
    return true;
}

SystemInterface& System() { return *Current(); }
SystemInterface& RealSystem() { return Posix(); }

// The previous pointer is captured before the replacement is installed, so the destructor can
// restore exactly what was in force.
ScopedSystemOverride::ScopedSystemOverride(SystemInterface& replacement) : previous_(Current())
{
    Current() = &replacement;
}

ScopedSystemOverride::~ScopedSystemOverride() { Current() = previous_; }

}  // namespace Platform
