#pragma once
// The root of the device model: every drive and every adapter is a Device. A device
// owns what the program knows and holds for one device: its properties, the command path
// that reaches its node, one command set per kind, its partitions and its own copy of the
// scan settings.
//
// Command sets point at the property list and at a command path without owning them, so
// they are destroyed before the path, and a set whose path goes away goes with it.

#include "devicemanagement/DeviceIdentification.h"
#include "devicemanagement/Partition.h"
#include "devicemanagement/PropertyDescriptors.h"
#include "devicemanagement/PropertyList.h"
#include "devicemanagement/transport/CommandPath.h"
#include "devicemanagement/transport/CommandSet.h"
#include "frontend/ProgramRecords.h"

#include <boost/property_tree/ptree_fwd.hpp>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class TextTable;

namespace DeviceManagement {

class Adapter;

class Device {
public:
    // Device kinds.
    static constexpr int32_t KindAdapter = 0;
    static constexpr int32_t KindDrive = 1;
    static constexpr int32_t KindDevice = 2;

    // Default scan settings.
    Device();
    // A copy of the given settings.
    explicit Device(const ScanOptions& settings);
    virtual ~Device();
    Device(const Device&) = delete;
    Device& operator=(const Device&) = delete;

    // Opens the node behind DevicePath: ATA pass-through when the node answers it, else
    // plain SCSI; true when one of them answered. Otherwise the device keeps a plain path
    // (type "None") and no command set.
    virtual bool Connect();
    virtual Adapter* GetAdapter() const { return adapter_; }
    // Whether the device answers on its command path.
    virtual bool TestConnection();
    // Becomes a copy of the other: its properties replace ours key by key, then its
    // adapter link, the outcome of its identification, settings, a clone of its path,
    // clones of its command sets bound to us, and clones of its partitions in place of
    // ours. Kind and class name stay.
    virtual void CopyFrom(const Device& other);
    virtual std::unique_ptr<Device> Clone() const = 0;
    virtual std::unique_ptr<TextTable> ToTable() const = 0;
    virtual void ToPtree(boost::property_tree::ptree& node) const = 0;

    // --- properties
    PropertyList& GetProperties() { return properties_; }
    const PropertyList& GetProperties() const { return properties_; }
    std::string GetStringProperty(PropertyKey key) const { return properties_.GetString(key); }
    bool GetBoolProperty(PropertyKey key) const { return properties_.GetBool(key); }
    uint16_t GetUInt16Property(PropertyKey key) const { return properties_.GetUInt16(key); }
    uint32_t GetUIntProperty(PropertyKey key) const { return properties_.GetUInt(key); }
    int32_t GetIntProperty(PropertyKey key) const { return properties_.GetInt(key); }
    int64_t GetInt64Property(PropertyKey key) const { return properties_.GetInt64(key); }
    uint64_t GetUInt64Property(PropertyKey key) const { return properties_.GetUInt64(key); }
    // The value's own type decides the record's type (an 8-bit value becomes sint32).
    template <class Value>
    void SetProperty(const PropertyDescriptor& descriptor, Value value)
    {
        properties_.Add(std::make_unique<DeviceProperty>(descriptor, value));
    }

    // --- kind, adapter, settings
    int32_t GetKind() const { return kind_; }
    void SetKind(int32_t kind) { kind_ = kind; }
    void SetAdapter(Adapter* adapter) { adapter_ = adapter; }
    const ScanOptions* GetScanOptions() const { return settings_.get(); }
    void SetScanOptions(std::unique_ptr<ScanOptions> settings) { settings_ = std::move(settings); }

    // --- command path
    CommandPath* GetCommandPath() const { return path_.get(); }
    // Takes the new path (null allowed). The command sets bound to the old path are
    // deleted with it; sets bound elsewhere (an NVMe set on its adapter's path) stay.
    void SetCommandPath(std::unique_ptr<CommandPath> path);
    // "None", "ATA", "NVMe" or "SCSI"; "None" without a path.
    std::string GetCommandPathType() const;

    // --- command sets, by kind (CommandSet::KindAta, KindScsi, KindNvme)
    CommandSet* GetCommandSet(int32_t kind) const;
    bool HasCommandSet(int32_t kind) const { return commandSets_.count(kind) != 0; }
    std::map<int32_t, CommandSet*> GetCommandSets() const;
    // Stored under the set's own kind, replacing (deleting) one already there. Null is
    // ignored.
    void SetCommandSet(std::unique_ptr<CommandSet> set);
    bool RemoveCommandSet(int32_t kind);
    void RemoveAllCommandSets() { commandSets_.clear(); }

    // --- the path's state
    int32_t GetTimeout() const;
    void SetTimeout(int32_t seconds);
    std::string GetSentImageText() const;
    std::string GetReceivedImageText() const;
    const CommandImage& GetSentImage() const;
    const CommandImage& GetReceivedImage() const;
    int32_t GetLastError() const;
    std::optional<int> GetHandle() const;
    bool IsOpen() const;

    // --- partitions
    std::size_t GetPartitionCount() const { return partitions_.size(); }
    const std::vector<std::unique_ptr<Partition>>& GetPartitions() const { return partitions_; }
    void AddPartition(std::unique_ptr<Partition> partition);

    // --- logging
    void SetClassName(const std::string& name) { className_ = name; }
    const std::string& GetClassName() const { return className_; }
    void Log(const std::string& text) const;

    // System, then bus identification (each followed by the product catalogue), then
    // PhysicalSize = MaximumLBA x SectorSize. What the identification came to
    // (IdentifyDevice).
    IdentifyResult Identify();
    // The scan's identification of the device failed (its identify command did not
    // answer, say during a controller reset): what the properties say of the drive did
    // not come from it, so the commands treat it as a drive they cannot talk to. Set by
    // the scanner from whether that command answered (IdentifyResult::answered); false for
    // a device it did not identify.
    bool IdentificationFailed() const { return identificationFailed_; }
    void SetIdentificationFailed(bool failed) { identificationFailed_ = failed; }

private:
    void InitDefaults();
    // Where a clone of a set of this kind belongs: an NVMe set talks through the
    // adapter's controller node, every other set through our own path.
    CommandPath* PathForKind(int32_t kind) const;

    PropertyList properties_;
    Adapter* adapter_ = nullptr;
    std::unique_ptr<CommandPath> path_;
    std::map<int32_t, std::unique_ptr<CommandSet>> commandSets_;
    std::vector<std::unique_ptr<Partition>> partitions_;
    std::string className_;
    int32_t kind_ = KindDevice;
    std::unique_ptr<ScanOptions> settings_;
    bool identificationFailed_ = false;
};

// The command set that matches a path's type: ATA, NVMe or SCSI, bound to the list and
// the path; none for a plain path or a missing list or path.
std::unique_ptr<CommandSet> CreateCommandSet(PropertyList* properties, CommandPath* path);

// Deletes every device of the list (null entries skipped), then empties it.
void DeleteDevices(std::vector<Device*>& devices);

// The four table forms of a device.
std::string PrintDeviceTable(const Device& device, const std::string& separator = ",",
                             bool includeHeaders = true);
bool SaveDeviceTableCsv(const Device& device, const std::string& path,
                        const std::string& separator = ",", bool append = false,
                        bool includeHeaders = true);
std::string RenderDeviceTable(const Device& device, bool indent = false, bool frame = true);
bool SaveDeviceTableText(const Device& device, const std::string& path, bool indent = false,
                         bool append = false, bool frame = true);

}  // namespace DeviceManagement
