#include "support/FakeSystem.h"

#include <cerrno>
#include <fcntl.h>
#include <iterator>
#include <sys/sysmacros.h>

namespace TestSupport {
namespace {

// A block node that opens and answers nothing: the disk is there and nobody holds it.
class IdleNode : public SimulatedNode {
public:
    int Ioctl(unsigned long, void*, int* error) override
    {
        *error = ENOTTY;
        return -1;
    }
};

IdleNode idleNode;

}  // namespace

FakeSystem::FakeSystem() : guard_(*this)
{
    // A host with nothing mounted, no swap and no loop device.
    AddFile("/proc/self/mountinfo", "");
    AddFile("/proc/swaps", "Filename\t\t\t\tType\t\tSize\t\tUsed\t\tPriority\n");
    AddDirectory("/sys/block");
}
FakeSystem::~FakeSystem() = default;

void FakeSystem::AddNode(const std::string& path, SimulatedNode* node) { nodes_[path] = node; }

void FakeSystem::AddBlockNode(const std::string& path, unsigned major, unsigned minor,
                              SimulatedNode* node)
{
    nodes_[path] = node != nullptr ? node : &idleNode;
    blockNodes_[path] = makedev(major, minor);
}

void FakeSystem::AddCharacterNode(const std::string& path, unsigned major, unsigned minor,
                                  SimulatedNode* node)
{
    nodes_[path] = node != nullptr ? node : &idleNode;
    characterNodes_[path] = makedev(major, minor);
}

void FakeSystem::AddFile(const std::string& path, const std::string& contents)
{
    files_[path] = contents;
    for (auto slash = path.rfind('/'); slash != std::string::npos && slash > 0;
         slash = path.rfind('/', slash - 1)) {
        directories_.insert(path.substr(0, slash));
    }
}

void FakeSystem::AddDirectory(const std::string& path)
{
    directories_.insert(path);
    for (auto slash = path.rfind('/'); slash != std::string::npos && slash > 0;
         slash = path.rfind('/', slash - 1)) {
        directories_.insert(path.substr(0, slash));
    }
}

void FakeSystem::AddLink(const std::string& path, const std::string& target)
{
    links_[path] = target;
    const auto slash = path.rfind('/');
    if (slash != std::string::npos && slash > 0) AddDirectory(path.substr(0, slash));
}

void FakeSystem::AddVanishingEntry(const std::string& path)
{
    vanishing_.insert(path);
    const auto slash = path.rfind('/');
    if (slash != std::string::npos && slash > 0) AddDirectory(path.substr(0, slash));
}

void FakeSystem::Remove(const std::string& path)
{
    const std::string below = path + "/";
    auto gone = [&](const std::string& entry) {
        return entry == path || entry.compare(0, below.size(), below) == 0;
    };
    std::erase_if(nodes_, [&](const auto& entry) { return gone(entry.first); });
    std::erase_if(blockNodes_, [&](const auto& entry) { return gone(entry.first); });
    std::erase_if(characterNodes_, [&](const auto& entry) { return gone(entry.first); });
    std::erase_if(files_, [&](const auto& entry) { return gone(entry.first); });
    std::erase_if(links_, [&](const auto& entry) { return gone(entry.first); });
    std::erase_if(vanishing_, gone);
    std::erase_if(directories_, gone);
}

std::string FakeSystem::Resolve(const std::string& path, int depth) const
{
    auto link = links_.find(path);
    if (link == links_.end() || depth > 8) return path;
    std::string joined = link->second;
    if (joined.empty() || joined.front() != '/') joined = path.substr(0, path.rfind('/') + 1) + joined;
    // Fold "." and ".." as the kernel's walk does.
    std::vector<std::string> parts;
    std::size_t start = 0;
    while (start <= joined.size()) {
        std::size_t end = joined.find('/', start);
        if (end == std::string::npos) end = joined.size();
        const std::string part = joined.substr(start, end - start);
        if (part == "..") {
            if (!parts.empty()) parts.pop_back();
        } else if (!part.empty() && part != ".") {
            parts.push_back(part);
        }
        start = end + 1;
    }
    std::string resolved;
    for (const std::string& part : parts) resolved += "/" + part;
    return Resolve(resolved.empty() ? "/" : resolved, depth + 1);
}

void FakeSystem::SetPipelineOutput(const std::string& commandLine, const std::string& output)
{
    pipelines_[commandLine] = output;
}

int FakeSystem::Open(const std::string& path, int flags)
{
    opened.push_back(path);
    if (auto refused = refusedOpens_.find(path); refused != refusedOpens_.end()) {
        errno = refused->second;
        return -1;
    }
    if ((flags & O_EXCL) != 0 && held_.count(path) != 0) {
        errno = EBUSY;
        return -1;
    }
    auto found = nodes_.find(path);
    if (found == nodes_.end()) {
        errno = ENOENT;
        return -1;
    }
    int fd = nextFd_++;
    fds_[fd] = {found->second, NodeStatus(path)};
    return fd;
}

int FakeSystem::Close(int fd)
{
    if (fds_.erase(fd) == 0) {
        errno = EBADF;
        return -1;
    }
    return 0;
}

int FakeSystem::Ioctl(int fd, unsigned long request, void* argument)
{
    auto found = fds_.find(fd);
    if (found == fds_.end()) {
        errno = EBADF;
        return -1;
    }
    int error = 0;
    int result = found->second.node->Ioctl(request, argument, &error);
    if (result == -1) errno = error;
    return result;
}

int FakeSystem::LinkStatus(const std::string& path, struct stat* result)
{
    *result = {};
    if (links_.count(path) != 0) {
        result->st_mode = S_IFLNK | 0777;
        return 0;
    }
    if (vanishing_.count(path) != 0) {
        result->st_mode = S_IFCHR | 0600;
        return 0;
    }
    return Stat(path, result);
}

bool FakeSystem::ReadLink(const std::string& path, std::string& target)
{
    auto found = links_.find(path);
    if (found == links_.end()) {
        errno = EINVAL;
        return false;
    }
    target = found->second;
    return true;
}

struct stat FakeSystem::NodeStatus(const std::string& path) const
{
    struct stat status {};
    if (auto block = blockNodes_.find(path); block != blockNodes_.end()) {
        status.st_mode = S_IFBLK | 0660;
        status.st_rdev = block->second;
    } else {
        status.st_mode = S_IFCHR | 0600;
        if (auto numbers = characterNodes_.find(path); numbers != characterNodes_.end()) {
            status.st_rdev = numbers->second;
        }
    }
    return status;
}

int FakeSystem::Stat(const std::string& linkedPath, struct stat* result)
{
    *result = {};
    const std::string path = Resolve(linkedPath);
    if (nodes_.count(path) != 0) {
        *result = NodeStatus(path);
        return 0;
    }
    if (files_.count(path) != 0) {
        result->st_mode = S_IFREG | 0644;
        result->st_size = static_cast<off_t>(files_[path].size());
        return 0;
    }
    if (directories_.count(path) != 0) {
        result->st_mode = S_IFDIR | 0755;
        return 0;
    }
    errno = ENOENT;
    return -1;
}

int FakeSystem::FileStatus(int fd, struct stat* result)
{
    auto found = fds_.find(fd);
    if (found == fds_.end()) {
        errno = EBADF;
        return -1;
    }
    *result = found->second.status;
    return 0;
}

bool FakeSystem::ReadTextFile(const std::string& path, std::string& contents)
{
    auto found = files_.find(path);
    if (found == files_.end()) {
        errno = ENOENT;
        return false;
    }
    if (unreadable_.count(path) != 0) {
        errno = EACCES;
        return false;
    }
    contents = found->second;
    return true;
}

bool FakeSystem::ListDirectory(const std::string& linkedPath, std::vector<std::string>& names)
{
    const std::string path = Resolve(linkedPath);
    if (unreadable_.count(path) != 0) {
        errno = EACCES;
        return false;
    }
    if (directories_.count(path) == 0) {
        errno = ENOENT;
        return false;
    }
    std::set<std::string> children;
    const std::string prefix = path + "/";
    auto collect = [&](const std::string& entry) {
        if (entry.compare(0, prefix.size(), prefix) != 0) return;
        std::string rest = entry.substr(prefix.size());
        if (rest.empty()) return;
        children.insert(rest.substr(0, rest.find('/')));
    };
    for (const auto& [file, contents] : files_) collect(file);
    for (const auto& directory : directories_) collect(directory);
    for (const auto& [node, simulated] : nodes_) collect(node);
    for (const auto& [link, target] : links_) collect(link);
    for (const auto& entry : vanishing_) collect(entry);
    names.insert(names.end(), children.begin(), children.end());
    return true;
}

bool FakeSystem::RunPipeline(const std::string& commandLine, std::string& output)
{
    commandLines.push_back(commandLine);
    auto found = pipelines_.find(commandLine);
    if (found != pipelines_.end()) {
        output += found->second;
    } else if (pipelineFallback) {
        output += pipelineFallback(commandLine);
    }
    return true;
}

int FakeSystem::MakeDirectory(const std::string& path)
{
    if (directories_.count(path) != 0 || files_.count(path) != 0) {
        errno = EEXIST;
        return -1;
    }
    directories_.insert(path);
    madeDirectories.insert(path);
    return 0;
}

int FakeSystem::RemoveDirectory(const std::string& path)
{
    auto table = files_.find("/proc/self/mounts");
    if (table != files_.end() && table->second.find(" " + path + " ") != std::string::npos) {
        errno = EBUSY;
        return -1;
    }
    if (directories_.erase(path) == 0) {
        errno = ENOENT;
        return -1;
    }
    return 0;
}

int FakeSystem::MountReadOnly(const std::string& source, const std::string& target,
                              const std::string& type)
{
    mountAttempts.push_back(source + " " + target + " " + type);
    if (directories_.count(target) == 0) {
        errno = ENOENT;
        return -1;
    }
    if (mountHandler) {
        int result = mountHandler(source, target, type);
        if (result != 0) return result;
    }
    mounts.push_back(source + " " + target);
    std::string table;
    ReadTextFile("/proc/self/mounts", table);
    AddFile("/proc/self/mounts",
            table + source + " " + target + " " + (type.empty() ? "auto" : type) + " ro 0 0\n");
    return 0;
}

int FakeSystem::Unmount(const std::string& target)
{
    unmounts.push_back(target);
    // The last mount on the target goes first, as in the kernel.
    auto found = files_.find("/proc/self/mounts");
    if (found == files_.end()) {
        errno = EINVAL;
        return -1;
    }
    std::string& table = found->second;
    std::vector<std::string> lines;
    std::size_t start = 0;
    while (start < table.size()) {
        std::size_t end = table.find('\n', start);
        if (end == std::string::npos) end = table.size();
        lines.push_back(table.substr(start, end - start));
        start = end + 1;
    }
    for (auto line = lines.rbegin(); line != lines.rend(); ++line) {
        std::size_t first = line->find(' ');
        std::size_t second = first == std::string::npos ? first : line->find(' ', first + 1);
        if (first != std::string::npos && line->substr(first + 1, second - first - 1) == target) {
            lines.erase(std::next(line).base());
            table.clear();
            for (const std::string& kept : lines) table += kept + "\n";
            return 0;
        }
    }
    errno = EINVAL;
    return -1;
}

int FakeSystem::RemoveFile(const std::string& path)
{
    if (files_.erase(path) == 0) {
        errno = ENOENT;
        return -1;
    }
    return 0;
}

void* FakeSystem::LoadLibrary(const std::string& name)
{
    return realLoader ? Platform::RealSystem().LoadLibrary(name) : nullptr;
}

void* FakeSystem::FindSymbol(void* library, const std::string& symbol)
{
    return realLoader ? Platform::RealSystem().FindSymbol(library, symbol) : nullptr;
}

void FakeSystem::UnloadLibrary(void* library)
{
    if (realLoader) Platform::RealSystem().UnloadLibrary(library);
}

void FakeSystem::SleepSeconds(int seconds) { sleeps.push_back(seconds); }

std::time_t FakeSystem::Now() { return now_; }

}  // namespace TestSupport
