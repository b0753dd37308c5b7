#pragma once
// A simulated host for tests: it answers every call of the system interface from
// in-memory state and forwards nothing to the real machine unless asked to.

#include "common/platform/System.h"

#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace TestSupport {

// A device node that answers ioctls. Simulated drives derive from it.
class SimulatedNode {
public:
    virtual ~SimulatedNode() = default;
    // Same contract as ioctl(2): the result, or -1 with *error set to an errno value.
    virtual int Ioctl(unsigned long request, void* argument, int* error) = 0;
};

class FakeSystem : public Platform::SystemInterface {
public:
    FakeSystem();
    ~FakeSystem() override;

    // --- state the tests set up
    void AddNode(const std::string& path, SimulatedNode* node);  // not owned
    // A block node with its device numbers (stat shows S_IFBLK and st_rdev). It opens and
    // answers no ioctl unless a simulated node is given.
    void AddBlockNode(const std::string& path, unsigned major, unsigned minor,
                      SimulatedNode* node = nullptr);
    // A character node with device numbers of its own (stat shows S_IFCHR and st_rdev).
    void AddCharacterNode(const std::string& path, unsigned major, unsigned minor,
                          SimulatedNode* node = nullptr);
    void AddFile(const std::string& path, const std::string& contents);
    void AddDirectory(const std::string& path);  // and its parents
    // A symbolic link; a relative target counts from the link's directory.
    void AddLink(const std::string& path, const std::string& target);
    // An entry that the directory listing and lstat still show but that is gone by the
    // time anything opens or stats it (removed in between).
    void AddVanishingEntry(const std::string& path);
    // A directory whose listing fails, or a file whose reading fails (EACCES), though it is
    // there and its entries can be reached.
    void MakeUnreadable(const std::string& path) { unreadable_.insert(path); }
    // A block node the kernel holds for someone (swap, md, a mount): an exclusive open
    // (O_EXCL) of the path fails with EBUSY; other opens go on as without it.
    void HoldExclusively(const std::string& path) { held_.insert(path); }
    // Opening the path fails with this errno (EACCES: a node only root may open), whatever
    // is there.
    void RefuseOpen(const std::string& path, int errorNumber) { refusedOpens_[path] = errorNumber; }
    // Takes away whatever is at the path (node, file, link, directory with its contents).
    void Remove(const std::string& path);
    // Answers a shell command line exactly equal to the key.
    void SetPipelineOutput(const std::string& commandLine, const std::string& output);
    // Answers every command line that no exact key matches; default: no output.
    std::function<std::string(const std::string&)> pipelineFallback;
    void SetNow(std::time_t now) { now_ = now; }

    // --- what was asked of it
    std::vector<std::string> commandLines;
    std::vector<std::string> opened;
    std::vector<int> sleeps;
    std::set<std::string> madeDirectories;
    std::vector<std::string> mounts;    // "source target" of every successful mount
    std::vector<std::string> unmounts;  // every target asked to unmount
    std::vector<std::string> mountAttempts;  // "source target type" of every mount asked for
    // Decides a mount whose target directory exists: 0, or -1 with errno set. Default:
    // every mount succeeds. A successful mount adds its line to /proc/self/mounts and an
    // unmount of a mounted target removes it (other targets: EINVAL).
    std::function<int(const std::string& source, const std::string& target,
                      const std::string& type)>
        mountHandler;
    int openDescriptors() const { return static_cast<int>(fds_.size()); }

    // --- the system interface
    int Open(const std::string& path, int flags) override;
    int Close(int fd) override;
    int Ioctl(int fd, unsigned long request, void* argument) override;
    int Stat(const std::string& path, struct stat* result) override;
    int FileStatus(int fd, struct stat* result) override;
    int LinkStatus(const std::string& path, struct stat* result) override;
    bool ReadTextFile(const std::string& path, std::string& contents) override;
    bool ListDirectory(const std::string& path, std::vector<std::string>& names) override;
    bool ReadLink(const std::string& path, std::string& target) override;
    bool RunPipeline(const std::string& commandLine, std::string& output) override;
    int MakeDirectory(const std::string& path) override;
    int RemoveDirectory(const std::string& path) override;
    int MountReadOnly(const std::string& source, const std::string& target,
                      const std::string& fileSystemType) override;
    int Unmount(const std::string& target) override;
    int RemoveFile(const std::string& path) override;
    void* LoadLibrary(const std::string& name) override;
    void* FindSymbol(void* library, const std::string& symbol) override;
    void UnloadLibrary(void* library) override;
    void SleepSeconds(int seconds) override;
    std::time_t Now() override;

    // Forward the dynamic loader to the real system (the RAID library stand-in is a real .so).
    bool realLoader = false;

private:
    // The path a link leads to, links followed; the path itself when it is no link.
    std::string Resolve(const std::string& path, int depth = 0) const;
    // What stat shows of a device node: its kind and numbers.
    struct stat NodeStatus(const std::string& path) const;
    std::map<std::string, SimulatedNode*> nodes_;
    std::map<std::string, dev_t> blockNodes_;
    std::map<std::string, dev_t> characterNodes_;
    std::map<std::string, std::string> files_;
    std::set<std::string> directories_;
    std::map<std::string, std::string> links_;
    std::set<std::string> vanishing_;
    std::set<std::string> unreadable_;
    std::set<std::string> held_;
    std::map<std::string, int> refusedOpens_;
    std::map<std::string, std::string> pipelines_;
    struct OpenNode {
        SimulatedNode* node;
        struct stat status;  // the node as it was when opened
    };
    std::map<int, OpenNode> fds_;
    int nextFd_ = 100;
    std::time_t now_ = 1765700000;
    Platform::ScopedSystemOverride guard_;
};

}  // namespace TestSupport
