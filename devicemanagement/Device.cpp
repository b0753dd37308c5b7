/*
 * Implements the device base: a plain default path at construction, connecting to the node,
 * copying another device, and keeping command sets consistent with the paths they point at. Sets
 * live in a map keyed by kind; replacing the path deletes the sets bound to the old one, and a
 * copy rebinds each cloned set through PathForKind. The path-state accessors forward to the path
 * and give neutral values (0, an empty image, no handle) when there is none. The free functions
 * pick a command set by path type and hand table output to TableForms.
 */
#include "devicemanagement/Device.h"

#include "common/Logger.h"
#include "common/TextTable.h"
#include "devicemanagement/Adapter.h"
#include "devicemanagement/DeviceIdentification.h"
#include "devicemanagement/TableForms.h"
#include "devicemanagement/transport/CommandSet_ATA.h"
#include "devicemanagement/transport/CommandSet_NVME.h"
#include "devicemanagement/transport/CommandSet_SCSI.h"

namespace DeviceManagement {

Device::Device() : settings_(std::make_unique<ScanOptions>()) { InitDefaults(); }

// Each device keeps its own clone of the settings, so later changes to the caller's options do not
// reach it.
Device::Device(const ScanOptions& settings) : settings_(settings.Clone()) { InitDefaults(); }

void Device::InitDefaults()
{
    SetProperty(Properties::Index, int32_t{-1});
    kind_ = KindDevice;
    adapter_ = nullptr;
    // DevicePath is still empty: the plain path opens nothing and holds no handle.
    path_ = CreateCommandPath(&properties_, true);
}

Device::~Device()
{
    // The sets point at the path and the list: they go first.
    commandSets_.clear();
    settings_.reset();
    path_.reset();
    partitions_.clear();
}

bool Device::Connect()
{
    // A null result means no node answered; the device then falls back to a plain path and `found`
    // reports false.
    std::unique_ptr<CommandPath> path = OpenScsiGenericPath(properties_);
    const bool found = path != nullptr;
    if (!found) path = CreateCommandPath(&properties_, true);
    SetCommandPath(std::move(path));
    // Called after SetCommandPath because `path` is moved from; for a plain path CreateCommandSet
    // gives null, which SetCommandSet ignores, so no set is added.
    SetCommandSet(CreateCommandSet(&properties_, path_.get()));
    return found;
}

bool Device::TestConnection() { return path_ != nullptr && path_->IsUsable(); }

void Device::CopyFrom(const Device& other)
{
    // Without this guard, SetCommandPath would erase entries of the very map the loop below
    // iterates.
    if (&other == this) return;
    properties_.AddCopies(&other.properties_);
    adapter_ = other.GetAdapter();
    identificationFailed_ = other.identificationFailed_;
    // A source without settings leaves ours in place rather than clearing them.
    if (other.settings_) settings_ = other.settings_->Clone();
    // Replacing the path first deletes our sets bound to the old path, and the clones made below
    // bind to the new one; a source without a path leaves ours untouched.
    if (other.path_) SetCommandPath(other.path_->Clone());
    for (const auto& [kind, set] : other.commandSets_) {
        CommandPath* path = PathForKind(kind);
        if (path == nullptr) {
            // Nothing of ours for a clone to talk through: no set at all rather than one
            // bound to a path that belongs to the other device.
            RemoveCommandSet(kind);
            continue;
        }
        // Replaces any set of ours of the same kind; kinds that only we hold and that were bound
        // elsewhere are kept.
        SetCommandSet(set->Clone(properties_, *path));
    }
    partitions_.clear();
    for (const auto& partition : other.partitions_) partitions_.push_back(partition->Clone());
}

CommandPath* Device::PathForKind(int32_t kind) const
{
    if (kind == CommandSet::KindNvme && adapter_ != nullptr && adapter_ != this) {
        // Adapters are devices, so the adapter's own command path is read through the Device base.
        CommandPath* controller = static_cast<const Device*>(adapter_)->GetCommandPath();
        if (controller != nullptr) return controller;
    }
    // Also the fallback when the adapter has no path, so an NVMe set then uses our own node.
    return path_.get();
}

void Device::SetCommandPath(std::unique_ptr<CommandPath> path)
{
    // Sets are matched to the old path by address and erased before the assignment destroys that
    // path, so no set is left pointing at a freed path.
    if (path_ && path.get() != path_.get()) {
        for (auto set = commandSets_.begin(); set != commandSets_.end();) {
            if (&set->second->GetCommandPath() == path_.get()) {
                set = commandSets_.erase(set);
            } else {
                ++set;
            }
        }
    }
    path_ = std::move(path);
}

std::string Device::GetCommandPathType() const
{
    return path_ ? path_->GetType() : std::string(PathType::None);
}

CommandSet* Device::GetCommandSet(int32_t kind) const
{
    auto found = commandSets_.find(kind);
    return found == commandSets_.end() ? nullptr : found->second.get();
}

std::map<int32_t, CommandSet*> Device::GetCommandSets() const
{
    std::map<int32_t, CommandSet*> sets;
    for (const auto& [kind, set] : commandSets_) sets[kind] = set.get();
    return sets;
}

void Device::SetCommandSet(std::unique_ptr<CommandSet> set)
{
    if (!set) return;
    const int32_t kind = set->GetKind();
    // The kind is read before the move; an existing set of that kind is deleted by the assignment.
    commandSets_[kind] = std::move(set);
}

// True only when a set of that kind existed.
bool Device::RemoveCommandSet(int32_t kind) { return commandSets_.erase(kind) != 0; }

int32_t Device::GetTimeout() const { return path_ ? path_->GetTimeout() : 0; }

void Device::SetTimeout(int32_t seconds)
{
    if (path_) path_->SetTimeout(seconds);
}

namespace {
// Returned and rendered, in decimal, whenever a device has no path, so callers always get a valid
// reference.
const CommandImage kNoImage{};
}

std::string Device::GetSentImageText() const
{
    return path_ ? path_->GetSentImageText()
                 : JoinBytesDecimal(kNoImage.data(), static_cast<int32_t>(kNoImage.size()));
}

std::string Device::GetReceivedImageText() const
{
    return path_ ? path_->GetReceivedImageText()
                 : JoinBytesDecimal(kNoImage.data(), static_cast<int32_t>(kNoImage.size()));
}

const CommandImage& Device::GetSentImage() const
{
    return path_ ? path_->GetSentImage() : kNoImage;
}

const CommandImage& Device::GetReceivedImage() const
{
    return path_ ? path_->GetReceivedImage() : kNoImage;
}

int32_t Device::GetLastError() const { return path_ ? path_->GetLastError() : 0; }

std::optional<int> Device::GetHandle() const
{
    return path_ ? path_->GetHandle() : std::nullopt;
}

bool Device::IsOpen() const { return path_ && path_->IsOpen(); }

void Device::AddPartition(std::unique_ptr<Partition> partition)
{
    if (partition) partitions_.push_back(std::move(partition));
}

void Device::Log(const std::string& text) const { Logger::Log(className_, text); }

IdentifyResult Device::Identify()
{
    // For example, a MaximumLBA of 1000 and a SectorSize of 512 give a PhysicalSize of 512000; the
    // product uses MaximumLBA as it stands, with no +1.
    const IdentifyResult result = IdentifyDevice(this);
    // Wraps in 64 bits when MaximumLBA is missing (-1): nothing acts on the figure then.
    const uint64_t size = static_cast<uint64_t>(GetInt64Property(Properties::MaximumLBA)) *
                          GetUInt64Property(Properties::SectorSize);
    SetProperty(Properties::PhysicalSize, size);
    return result;
}

// --- free functions

std::unique_ptr<CommandSet> CreateCommandSet(PropertyList* properties, CommandPath* path)
{
    // A missing list or path gives no set, just as an unknown or "None" path type does below.
    if (properties == nullptr || path == nullptr) return nullptr;
    const std::string type = path->GetType();
    if (type == PathType::Ata) return std::make_unique<CommandSet_ATA>(*properties, *path);
    if (type == PathType::Nvme) return std::make_unique<CommandSet_NVME>(*properties, *path);
    if (type == PathType::Scsi) return std::make_unique<CommandSet_SCSI>(*properties, *path);
    return nullptr;
}

void DeleteDevices(std::vector<Device*>& devices)
{
    // Each pointer is deleted, so the list must own its devices and none may be listed twice;
    // delete on a null entry does nothing.
    for (Device* device : devices) delete device;
    devices.clear();
}

std::string PrintDeviceTable(const Device& device, const std::string& separator,
                             bool includeHeaders)
{
    return TableForms::Print(device, separator, includeHeaders);
}

bool SaveDeviceTableCsv(const Device& device, const std::string& path,
                        const std::string& separator, bool append, bool includeHeaders)
{
    return TableForms::SaveCsv(device, path, separator, append, includeHeaders);
}

std::string RenderDeviceTable(const Device& device, bool indent, bool frame)
{
    return TableForms::Render(device, indent, frame);
}

bool SaveDeviceTableText(const Device& device, const std::string& path, bool indent,
                         bool append, bool frame)
{
    return TableForms::SaveText(device, path, indent, append, frame);
}

}  // namespace DeviceManagement
