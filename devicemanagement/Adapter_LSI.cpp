#include "devicemanagement/Adapter_LSI.h"

#include "common/Strings.h"
#include "devicemanagement/Drive.h"
#include "devicemanagement/Drive_LSI.h"
#include "devicemanagement/PropertyDescriptors.h"

#include <algorithm>
#include <array>
#include <utility>

namespace DeviceManagement {
namespace P = Properties;

namespace {

// What a RAID volume's members inherit from the drive that shows the volume.
constexpr std::array<const PropertyDescriptor*, 10> kInheritedProperties{
    &P::ControllerCompatibleIDs, &P::ControllerDescription, &P::ControllerID,
    &P::ControllerIDEMode,       &P::ControllerManufacturer, &P::ControllerService,
    &P::DriverDescription,       &P::DriverMajorVersion,     &P::DriverManufacturer,
    &P::DriverMinorVersion,
};

// A drive's identity as the merge of a rescan sees it.
std::pair<std::string, std::string> Identity(const Device& device)
{
    return {device.GetStringProperty(P::ModelNumber), device.GetStringProperty(P::SerialNumber)};
}

}  // namespace

Adapter_LSI::Adapter_LSI(RaidLibraryContextPtr context, uint32_t controllerId)
    : context_(std::move(context)), controllerId_(controllerId)
{
    SetType("lsi");
    SetClassName(BuildIdentifier());
    InitLibrary();
}

Adapter_LSI::~Adapter_LSI()
{
    if (context_ != nullptr && holdsReference_) {
        context_->referenceCount -= 1;
        holdsReference_ = false;
        if (context_->referenceCount == 0) {
            ExitLibrary();
            UnloadLibrary();
        }
    }
    deviceIdMap_.clear();
}

std::unique_ptr<Device> Adapter_LSI::Clone() const
{
    return std::make_unique<Adapter_LSI>(context_, controllerId_);
}

std::string Adapter_LSI::BuildIdentifier() const
{
    return (context_ != nullptr ? context_->libraryFileName : std::string()) +
           ToDecimalString(controllerId_);
}

void* Adapter_LSI::LoadLibrary() { return context_ ? LoadRaidLibrary(*context_) : nullptr; }

RaidEntryFunction Adapter_LSI::LookUpEntry()
{
    return context_ ? LookUpRaidEntry(*context_) : nullptr;
}

void Adapter_LSI::UnloadLibrary()
{
    if (context_) UnloadRaidLibrary(*context_);
}

bool Adapter_LSI::InitLibrary()
{
    if (context_ == nullptr) return false;
    if (context_->referenceCount == 0) {
        context_->libraryHandle = LoadLibrary();
        if (context_->libraryHandle == nullptr) return false;
        context_->entry = LookUpEntry();
        if (context_->entry == nullptr) {
            UnloadLibrary();
            return false;
        }
        std::vector<uint8_t> scratch(RaidRequests::Init.dataSize, 0);
        RaidLibraryCommand init(RaidRequests::Init.type, RaidRequests::Init.command, 0);
        init.SetData(scratch.data(), static_cast<uint32_t>(scratch.size()));
        if (init.Send(context_->entry) != 0) {
            UnloadLibrary();
            return false;
        }
    }
    context_->referenceCount += 1;
    entry_ = context_->entry;
    holdsReference_ = true;
    return true;
}

bool Adapter_LSI::ExitLibrary()
{
    RaidLibraryCommand exit(RaidRequests::Exit.type, RaidRequests::Exit.command, 0);
    return exit.Send(entry_) == 0;
}

int32_t Adapter_LSI::Send(const RaidRequest& request, std::vector<uint8_t>& buffer,
                          uint32_t targetId)
{
    if (!holdsReference_) return -1;
    buffer.assign(request.dataSize, 0);
    RaidLibraryCommand command(request.type, request.command,
                               request.type == 0 ? 0 : controllerId_);
    command.SetTargetId(targetId);
    command.SetData(buffer.empty() ? nullptr : buffer.data(), static_cast<uint32_t>(buffer.size()));
    return command.Send(entry_);
}

void Adapter_LSI::EnumerateControllers(std::vector<std::unique_ptr<Adapter>>& candidates)
{
    if (!holdsReference_) return;
    std::vector<uint8_t> reply;
    if (Send(RaidRequests::ControllerList, reply) != 0) return;
    const auto controllers = ReadControllerList(reply);
    if (!controllers) {
        Log("The controller list reports more controllers than it has room for");
        return;
    }
    for (uint32_t id : *controllers) candidates.push_back(std::make_unique<Adapter_LSI>(context_, id));
}

std::optional<std::vector<RaidPhysicalEntry>> Adapter_LSI::GetPhysicalDriveList()
{
    std::vector<uint8_t> reply;
    std::optional<std::vector<RaidPhysicalEntry>> entries;
    if (Send(RaidRequests::PhysicalDriveList, reply) == 0) entries = ReadPhysicalDriveList(reply);
    Log(entries ? "Retrieved list of physical drives" : "Failed to get physical drive list");
    return entries;
}

std::optional<std::vector<uint8_t>> Adapter_LSI::GetLogicalDriveList()
{
    std::vector<uint8_t> reply;
    if (Send(RaidRequests::LogicalDriveList, reply) != 0) return std::nullopt;
    return ReadLogicalDriveList(reply);
}

std::optional<std::vector<RaidLogicalToOsEntry>> Adapter_LSI::GetLogicalToOsMap()
{
    std::vector<uint8_t> reply;
    if (Send(RaidRequests::LogicalToOsMap, reply) != 0) return std::nullopt;
    return ReadLogicalToOsMap(reply);
}

std::optional<std::vector<std::vector<uint16_t>>> Adapter_LSI::GetLogicalDriveMembers(
    const std::vector<uint8_t>& targetIds)
{
    std::vector<std::vector<uint16_t>> lists;
    for (uint8_t target : targetIds) {
        std::vector<uint8_t> slot;
        if (Send(RaidRequests::LogicalDriveMembers, slot, target) != 0) return std::nullopt;
        auto members = ReadLogicalDriveMembers(slot, 0);
        if (!members) return std::nullopt;
        lists.push_back(std::move(*members));
    }
    return lists;
}

void Adapter_LSI::MapLogicalToOsDrives(std::map<uint32_t, uint32_t>& osDrives)
{
    const auto entries = GetLogicalToOsMap();
    if (!entries) {
        Log("Unable to get logical to OS physical distribution");
        return;
    }
    Log("Retrieved logical to OS physical distribution");
    for (const auto& entry : *entries) {
        osDrives[entry.targetId] = entry.osDriveNumber;
        Log("Logical index: " + ToDecimalString(entry.targetId) +
            ". OS physical drive #: " + ToDecimalString(entry.osDriveNumber));
    }
}

void Adapter_LSI::MapPhysicalToLogical(std::map<uint32_t, std::vector<Device*>>& members,
                                       const std::vector<uint8_t>& targetIds)
{
    const auto lists = GetLogicalDriveMembers(targetIds);
    if (!lists) {
        Log("Failed to get physical to logical distribution");
        return;
    }
    Log("Retrieved physical to logical distribution");
    for (std::size_t i = 0; i < targetIds.size(); ++i) {
        for (uint16_t deviceId : (*lists)[i]) {
            auto found = deviceIdMap_.find(deviceId);
            if (found == deviceIdMap_.end()) continue;
            members[targetIds[i]].push_back(found->second);
            found->second->SetProperty(P::RAIDMember, true);
            Log("Logical index: " + ToDecimalString(targetIds[i]) +
                ". Physical: " + ToDecimalString(deviceId));
        }
    }
}

void Adapter_LSI::MapScsiGenericDrives(std::map<int64_t, std::vector<Device*>>& drives,
                                       const std::vector<Device*>& genericDevices)
{
    for (Device* device : genericDevices) {
        auto* drive = dynamic_cast<Drive*>(device);
        if (drive == nullptr || drive->GetKind() != Device::KindDrive) continue;
        const std::string path = drive->GetStringProperty(P::DevicePath);
        if (!ContainsNoCase(path, "/dev/sg")) continue;
        drives[ParseLong(ReplaceFirst(path, "/dev/sg", ""))].push_back(drive);
        drive->GetMemberDevices().clear();
    }
}

void Adapter_LSI::FindPhysicalDrives(const ScanOptions& options, OwnedDevices& physical)
{
    Log("Looking for physical drives");
    deviceIdMap_.clear();
    const auto entries = GetPhysicalDriveList();
    if (!entries) return;
    for (const auto& entry : *entries) {
        if (entry.type != 0) continue;
        auto drive = std::make_unique<Drive_LSI>(options, context_, controllerId_, entry.deviceId);
        if (!drive->Connect()) {
            Log("Throwing out drive. Unable to talk to it");
            continue;
        }
        Log("Setup drive communication. Physical: " + ToDecimalString(entry.deviceId));
        drive->Identify();
        drive->SetAdapter(this);
        deviceIdMap_[entry.deviceId] = drive.get();
        physical.push_back(std::move(drive));
    }
}

void Adapter_LSI::FindLogicalDrives(const ScanOptions&, OwnedDevices& physical,
                                    OwnedDevices& members,
                                    const std::vector<Device*>& genericDevices)
{
    Log("Looking for logical drives");
    std::vector<uint8_t> targetIds;
    if (const auto logical = GetLogicalDriveList()) {
        Log("Retrieved list of logical drives: " + ToDecimalString(logical->size()));
        targetIds = *logical;
    } else {
        Log("Failed to get logical drive list");
    }
    if (targetIds.empty()) {
        Log("No logical drives found. Stopping logical scan");
        return;
    }

    std::map<uint32_t, std::vector<Device*>> memberMap;
    MapPhysicalToLogical(memberMap, targetIds);
    if (memberMap.empty()) {
        Log("No logical drives matched to operating system physical drives");
        return;
    }
    std::map<uint32_t, uint32_t> osDrives;
    MapLogicalToOsDrives(osDrives);
    std::map<int64_t, std::vector<Device*>> genericDrives;
    MapScsiGenericDrives(genericDrives, genericDevices);
    if (genericDrives.empty()) {
        Log("No generic drives were found related to LSI virtual volumes");
        return;
    }

    std::vector<Device*> attached;
    attachedVolumes_.clear();
    for (const auto& [target, memberDrives] : memberMap) {
        const auto os = osDrives.find(target);
        if (os == osDrives.end()) continue;
        const auto volumes = genericDrives.find(os->second);
        if (volumes == genericDrives.end()) continue;
        for (Device* device : volumes->second) {
            auto* volume = dynamic_cast<Drive*>(device);
            if (volume == nullptr || volume->GetKind() != Device::KindDrive) continue;
            bool allMaker = true;
            if (std::find(attachedVolumes_.begin(), attachedVolumes_.end(), volume) ==
                attachedVolumes_.end()) {
                attachedVolumes_.push_back(volume);
            }
            for (Device* member : memberDrives) {
                volume->GetMemberDevices().push_back(member);
                if (std::find(attached.begin(), attached.end(), member) == attached.end())
                    attached.push_back(member);
                for (const PropertyDescriptor* key : kInheritedProperties)
                    member->SetProperty(*key, volume->GetStringProperty(*key));
                if (!member->GetBoolProperty(P::Quorv)) allMaker = false;
            }
            if (!volume->GetMemberDevices().empty() && allMaker) {
                volume->SetProperty(P::HDD, false);
                // Commands to the volume itself are not supported from here on; the sets
                // made for the old path go with it, so none is left pointing at it.
                volume->RemoveAllCommandSets();
                volume->SetCommandPath(CreateCommandPath(&volume->GetProperties(), true));
            }
        }
    }

    for (Device* member : attached) {
        auto owned = std::find_if(physical.begin(), physical.end(),
                                  [member](const auto& device) { return device.get() == member; });
        if (owned == physical.end()) continue;
        members.push_back(std::move(*owned));
        physical.erase(owned);
    }
}

void Adapter_LSI::ScanForDrives(const ScanOptions& options, Adapter* genericAdapter)
{
    Log("Scanning for drives");
    OwnedDevices physical;
    OwnedDevices members;
    std::vector<Device*> genericDevices;
    if (genericAdapter != nullptr) genericAdapter->CollectDevices(genericDevices);

    FindPhysicalDrives(options, physical);
    if (options.genericDrives) FindLogicalDrives(options, physical, members, genericDevices);

    // Without replace-on-rescan the merge keeps known members and deletes their
    // rescanned twins, which the volumes now list: point the volumes at the survivors.
    std::vector<std::pair<Drive*, std::vector<std::pair<std::string, std::string>>>> volumes;
    if (!options.replaceOnRescan) {
        for (Drive* volume : attachedVolumes_) {
            std::vector<std::pair<std::string, std::string>> identities;
            for (Device* member : volume->GetMemberDevices()) identities.push_back(Identity(*member));
            volumes.emplace_back(volume, std::move(identities));
        }
    }

    MergeRescannedDevices(physical, GetPrimaryDevices(), options);
    MergeRescannedDevices(members, GetSecondaryDevices(), options);
    deviceIdMap_.clear();
    attachedVolumes_.clear();

    for (auto& [volume, identities] : volumes) {
        volume->GetMemberDevices().clear();
        for (const auto& identity : identities) {
            for (const auto& kept : GetSecondaryDevices()) {
                if (kept->GetKind() == Device::KindDrive && Identity(*kept) == identity) {
                    volume->GetMemberDevices().push_back(kept.get());
                    break;
                }
            }
        }
    }
}

void ScanRaidAdapters(std::vector<std::unique_ptr<Adapter>>& candidates,
                      RaidLibraryContextPtr context)
{
    if (context == nullptr || context->referenceCount == 0) {
        context = std::make_shared<RaidLibraryContext>();
        context->libraryFileName = kRaidLibraryFileName;
        context->entryName = kRaidLibraryEntryName;
    }
    Adapter_LSI probe(context, 0);
    probe.EnumerateControllers(candidates);
    // The probe's reference goes with it; without any controller adapter that releases
    // the library.
}

}  // namespace DeviceManagement
