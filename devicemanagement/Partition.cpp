#include "devicemanagement/Partition.h"

#include "common/FileStream.h"
#include "common/Strings.h"
#include "common/TextTable.h"
#include "common/platform/System.h"

#include <sstream>
#include <sys/stat.h>
#include <vector>

namespace DeviceManagement {
namespace {

// Whitespace-separated fields of one line.
std::vector<std::string> Fields(const std::string& line)
{
    std::vector<std::string> fields;
    std::istringstream in(line);
    for (std::string field; in >> field;) fields.push_back(field);
    return fields;
}

std::vector<std::string> Lines(const std::string& text)
{
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) {
        if (!line.empty()) lines.push_back(line);
    }
    return lines;
}

// The kernel's mount table writes blanks, tabs, line feeds and backslashes in paths as
// three-digit octal escapes.
std::string UnescapeMountField(const std::string& field)
{
    std::string plain;
    for (std::size_t i = 0; i < field.size(); ++i) {
        if (field[i] == '\\' && i + 3 < field.size() && field[i + 1] >= '0' &&
            field[i + 1] <= '3' && field[i + 2] >= '0' && field[i + 2] <= '7' &&
            field[i + 3] >= '0' && field[i + 3] <= '7') {
            plain += static_cast<char>((field[i + 1] - '0') * 64 + (field[i + 2] - '0') * 8 +
                                       (field[i + 3] - '0'));
            i += 3;
        } else {
            plain += field[i];
        }
    }
    return plain;
}

// The given column of the last line of df's listing whose file system is exactly the
// device. The device is matched as a whole field, so /dev/sda1 never picks up the line of
// /dev/sda10. False when df cannot run or has no such line.
bool DfColumn(const std::string& commandLine, const std::string& device, std::size_t column,
              std::string& value)
{
    std::string output;
    if (!Platform::System().RunPipeline(commandLine, output)) return false;
    bool found = false;
    for (const std::string& line : Lines(output)) {
        const std::vector<std::string> fields = Fields(line);
        if (fields.size() > column && fields[0] == device) {
            value = fields[column];
            found = true;
        }
    }
    return found;
}

// In df -T the columns are file system, type, size, used, available, use and mount point.
constexpr std::size_t kTypeColumn = 1;
constexpr std::size_t kUsedColumn = 3;
constexpr std::size_t kAvailableColumn = 4;

// The block file systems the kernel knows, in its own order (what mount(8) falls back to
// when it cannot probe the type).
std::vector<std::string> KernelBlockFileSystems()
{
    std::vector<std::string> types;
    std::string text;
    if (!Platform::System().ReadTextFile("/proc/filesystems", text)) return types;
    for (const std::string& line : Lines(text)) {
        const std::vector<std::string> fields = Fields(line);
        if (fields.size() == 1) types.push_back(fields[0]);  // "nodev" lines have two
    }
    return types;
}

}  // namespace

// --- PartitionMount

PartitionMount::PartitionMount(const std::string& device)
    : device_(device), directory_(kMountDirectory)
{
    Mount();
}

PartitionMount::~PartitionMount()
{
    // Only our own mount is undone, and only our own directory removed; when the unmount
    // fails the directory is still a mount point and stays.
    if (mountedHere_) {
        if (Platform::System().Unmount(directory_) != 0) return;
        mountedHere_ = false;
    }
    if (createdDirectory_) {
        Platform::System().RemoveDirectory(directory_);
        createdDirectory_ = false;
    }
}

bool PartitionMount::Mount()
{
    if (IsMounted()) return true;
    if (mountedHere_ || createdDirectory_) return false;  // ours, but no longer in the table

    // A directory we did not make may be in use (a mount point, somebody's files): it is
    // left exactly as it is, and nothing is mounted.
    if (!MakeDirectory(directory_)) return false;
    createdDirectory_ = true;

    if (MountWithKnownTypes()) {
        mountedHere_ = true;
        return true;
    }
    Platform::System().RemoveDirectory(directory_);
    createdDirectory_ = false;
    return false;
}

bool PartitionMount::MountWithKnownTypes()
{
    std::vector<std::string> types = KernelBlockFileSystems();
    // Without the kernel's list, let the kernel try on its own.
    if (types.empty()) types.push_back("");
    for (const std::string& type : types) {
        if (Platform::System().MountReadOnly(device_, directory_, type) == 0) return true;
    }
    return false;
}

bool PartitionMount::IsMounted() const
{
    std::string table;
    if (!Platform::System().ReadTextFile("/proc/self/mounts", table)) return false;
    for (const std::string& line : Lines(table)) {
        const std::vector<std::string> fields = Fields(line);
        if (fields.size() >= 2 && UnescapeMountField(fields[0]) == device_ &&
            UnescapeMountField(fields[1]) == directory_) {
            return true;
        }
    }
    return false;
}

bool PartitionMount::IsListedByDf() const
{
    std::string ignored;
    return DfColumn("df -T", device_, 0, ignored);
}

bool PartitionMount::GetTotalBytes(uint64_t& value) const
{
    std::string output;
    if (!Platform::System().RunPipeline("df -T -B 512", output)) return false;
    bool found = false;
    for (const std::string& line : Lines(output)) {
        const std::vector<std::string> fields = Fields(line);
        if (fields.size() > kAvailableColumn && fields[0] == device_) {
            const uint64_t blocks = static_cast<uint64_t>(ParseLong(fields[kUsedColumn])) +
                                    static_cast<uint64_t>(ParseLong(fields[kAvailableColumn]));
            value = blocks * 512;
            found = true;
        }
    }
    return found;
}

bool PartitionMount::GetFreeBytes(uint64_t& value) const
{
    std::string text;
    if (!DfColumn("df -T -B 1", device_, kAvailableColumn, text)) return false;
    value = static_cast<uint64_t>(ParseLong(text));
    return true;
}

bool PartitionMount::GetUsedBytes(uint64_t& value) const
{
    std::string text;
    if (!DfColumn("df -T -B 1", device_, kUsedColumn, text)) return false;
    value = static_cast<uint64_t>(ParseLong(text));
    return true;
}

bool PartitionMount::GetFileSystemType(std::string& value) const
{
    value.clear();
    return DfColumn("df -T -B 1", device_, kTypeColumn, value);
}

std::unique_ptr<FileStream> PartitionMount::OpenFile(const std::string& name) const
{
    return std::make_unique<FileStream>(directory_ + "/" + name);
}

bool PartitionMount::MakeDirectory(const std::string& path)
{
    return Platform::System().MakeDirectory(path) == 0;
}

bool PartitionMount::PathExists(const std::string& path)
{
    struct stat status {};
    return Platform::System().Stat(path, &status) == 0;
}

// --- Partition

Partition::Partition(const std::string& name) : name_(name) { DetectFileSystemType(); }

void Partition::DetectFileSystemType()
{
    PartitionMount mount(name_);
    mount.GetFileSystemType(fileSystemType_);
}

int64_t Partition::GetTotalBytes() const
{
    uint64_t value = static_cast<uint64_t>(-1);
    PartitionMount mount(name_);
    mount.GetTotalBytes(value);
    return static_cast<int64_t>(value);
}

int64_t Partition::GetFreeBytes() const
{
    uint64_t value = static_cast<uint64_t>(-1);
    PartitionMount mount(name_);
    mount.GetFreeBytes(value);
    return static_cast<int64_t>(value);
}

int64_t Partition::GetUsedBytes() const
{
    uint64_t value = static_cast<uint64_t>(-1);
    PartitionMount mount(name_);
    mount.GetUsedBytes(value);
    return static_cast<int64_t>(value);
}

int64_t Partition::GetFreePercent() const
{
    const int64_t free = GetFreeBytes();
    const int64_t total = GetTotalBytes();
    if (free < 0 || total <= 0) return -1;
    return static_cast<int64_t>(static_cast<double>(free) / static_cast<double>(total) * 100.0);
}

std::unique_ptr<Partition> Partition::Clone() const
{
    auto copy = std::make_unique<Partition>(name_);
    copy->SetFileSystemType(fileSystemType_);
    copy->SetOSPartition(osPartition_);
    return copy;
}

std::unique_ptr<TextTable> Partition::ToTable() const
{
    auto table = std::make_unique<TextTable>();
    const int64_t free = GetFreeBytes();
    const int64_t total = GetTotalBytes();
    auto figure = [](int64_t bytes) {
        return bytes == -1 ? std::string("Unknown") : FormatSize(bytes, false, false);
    };

    TextList cells{"", name_ + (osPartition_ ? "*" : ""), figure(free) + " / " + figure(total),
                   fileSystemType_};
    table->AddRow(cells);
    TextList headers{"Index", "Partition", "Free / Total", "Type"};
    table->AddHeaderRow(headers);
    return table;
}

// --- table forms

std::string PrintPartitionTable(const Partition& partition, const std::string& separator,
                                bool includeHeaders)
{
    return TableForms::Print(partition, separator, includeHeaders);
}

bool SavePartitionTableCsv(const Partition& partition, const std::string& path,
                           const std::string& separator, bool append, bool includeHeaders)
{
    return TableForms::SaveCsv(partition, path, separator, append, includeHeaders);
}

std::string RenderPartitionTable(const Partition& partition, bool indent, bool frame)
{
    return TableForms::Render(partition, indent, frame);
}

bool SavePartitionTableText(const Partition& partition, const std::string& path, bool indent,
                            bool append, bool frame)
{
    return TableForms::SaveText(partition, path, indent, append, frame);
}

}  // namespace DeviceManagement
