#pragma once
// One partition of a drive, known by its device node, and the short-lived mount that
// answers questions about its file system.
//
// Every question about a partition's space costs one mount cycle at the fixed test
// directory. A mount never touches what it did not make: it mounts only at a directory
// it created itself, read-only, and on the way out unmounts only its own mount and
// removes only its own directory. Everything goes through the system seam; no shell
// command line carries a device or directory name.

#include "devicemanagement/TableForms.h"

#include <cstdint>
#include <memory>
#include <string>

class FileStream;
class TextTable;

namespace DeviceManagement {

class PartitionMount {
public:
    static constexpr const char* kMountDirectory = "/mnt/QuorvTestFolder";

    // Mounts at once; whether that worked shows in the queries.
    explicit PartitionMount(const std::string& device);
    // Unmounts what this object mounted and removes the directory it created.
    ~PartitionMount();
    PartitionMount(const PartitionMount&) = delete;
    PartitionMount& operator=(const PartitionMount&) = delete;

    // True when the device is mounted at the directory afterwards: already there (left
    // as it is, not ours to undo) or mounted read-only by this call. A directory that
    // already exists is somebody else's: nothing is mounted on it.
    bool Mount();

    // The device at the directory, in the kernel's mount table.
    bool IsMounted() const;
    // df lists a file system on the device (wherever it is mounted).
    bool IsListedByDf() const;

    // The figures df gives for the device; false (value untouched) when df cannot run
    // or lists nothing for it. Several mounts of the device: the last line wins.
    // Total counts used plus available space, not what is reserved for the superuser.
    bool GetTotalBytes(uint64_t& value) const;
    bool GetFreeBytes(uint64_t& value) const;
    bool GetUsedBytes(uint64_t& value) const;
    // Clears the text first.
    bool GetFileSystemType(std::string& value) const;

    // A stream on a file inside the mount directory, owned by the caller; opens nothing.
    std::unique_ptr<FileStream> OpenFile(const std::string& name) const;

    static bool MakeDirectory(const std::string& path);
    static bool PathExists(const std::string& path);

    const std::string& GetDevice() const { return device_; }
    const std::string& GetDirectory() const { return directory_; }

private:
    bool MountWithKnownTypes();

    std::string device_;
    std::string directory_;
    bool createdDirectory_ = false;
    bool mountedHere_ = false;
};

class Partition {
public:
    // Stores the name and learns the file-system type through a mount cycle.
    explicit Partition(const std::string& name);
    Partition(const Partition&) = delete;
    Partition& operator=(const Partition&) = delete;

    const std::string& GetName() const { return name_; }
    const std::string& GetFileSystemType() const { return fileSystemType_; }
    void SetFileSystemType(const std::string& type) { fileSystemType_ = type; }
    bool IsOSPartition() const { return osPartition_; }
    void SetOSPartition(bool value) { osPartition_ = value; }
    bool IsNtfs() const { return fileSystemType_ == "NTFS"; }
    bool IsRaw() const { return fileSystemType_ == "RAW"; }

    void DetectFileSystemType();

    // -1 when df did not report the figure. One mount cycle each.
    int64_t GetTotalBytes() const;
    int64_t GetFreeBytes() const;
    int64_t GetUsedBytes() const;
    // Free over total in percent, truncated; -1 when either figure is unknown or the
    // total is 0.
    int64_t GetFreePercent() const;

    // A new partition of the same name (detecting again), then this one's type and flag.
    std::unique_ptr<Partition> Clone() const;

    // One row: "", the name ("*" appended for the operating-system partition), free and
    // total space, the type; header "Index", "Partition", "Free / Total", "Type".
    std::unique_ptr<TextTable> ToTable() const;

private:
    std::string name_;
    std::string fileSystemType_;
    bool osPartition_ = false;
};

// The four table forms of a partition.
std::string PrintPartitionTable(const Partition& partition, const std::string& separator = ",",
                                bool includeHeaders = true);
bool SavePartitionTableCsv(const Partition& partition, const std::string& path,
                           const std::string& separator = ",", bool append = false,
                           bool includeHeaders = true);
std::string RenderPartitionTable(const Partition& partition, bool indent = false,
                                 bool frame = true);
bool SavePartitionTableText(const Partition& partition, const std::string& path,
                            bool indent = false, bool append = false, bool frame = true);

}  // namespace DeviceManagement
