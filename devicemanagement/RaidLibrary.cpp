#include "devicemanagement/RaidLibrary.h"

#include "common/platform/System.h"

#include <cstring>

namespace DeviceManagement {
namespace {

// Field readers that never look past the reply; a field outside it reads as absent.
std::optional<uint32_t> GetLe(const std::vector<uint8_t>& bytes, std::size_t offset,
                              std::size_t width)
{
    if (offset > bytes.size() || width > bytes.size() - offset) return std::nullopt;
    uint32_t value = 0;
    for (std::size_t i = 0; i < width; ++i) value |= static_cast<uint32_t>(bytes[offset + i]) << (8 * i);
    return value;
}

void PutLe(uint8_t* bytes, std::size_t offset, uint64_t value, std::size_t width)
{
    for (std::size_t i = 0; i < width; ++i) bytes[offset + i] = static_cast<uint8_t>(value >> (8 * i));
}

}  // namespace

void* LoadRaidLibrary(const RaidLibraryContext& context)
{
    return Platform::System().LoadLibrary(context.libraryFileName);
}

RaidEntryFunction LookUpRaidEntry(const RaidLibraryContext& context)
{
    void* symbol = Platform::System().FindSymbol(context.libraryHandle, context.entryName);
    return reinterpret_cast<RaidEntryFunction>(symbol);
}

void UnloadRaidLibrary(RaidLibraryContext& context)
{
    if (context.libraryHandle != nullptr) Platform::System().UnloadLibrary(context.libraryHandle);
    context.libraryHandle = nullptr;
    context.entry = nullptr;
}

RaidLibraryCommand::RaidLibraryCommand(uint8_t type, uint8_t command, uint32_t controllerId)
{
    bytes_[0] = type;
    bytes_[1] = command;
    PutLe(bytes_.data(), 4, controllerId, 4);
}

void RaidLibraryCommand::SetDeviceId(uint16_t deviceId) { PutLe(bytes_.data(), 8, deviceId, 2); }

void RaidLibraryCommand::SetTargetId(uint32_t targetId)
{
    PutLe(bytes_.data(), 10, targetId & 0xFFu, 2);
}

void RaidLibraryCommand::SetData(uint8_t* buffer, uint32_t size)
{
    PutLe(bytes_.data(), 28, size, 4);
    const auto address = reinterpret_cast<uintptr_t>(buffer);
    PutLe(bytes_.data(), 32, static_cast<uint64_t>(address), 8);
}

int32_t RaidLibraryCommand::Send(RaidEntryFunction entry)
{
    if (entry == nullptr) return -1;
    return entry(bytes_.data());
}

std::optional<std::vector<uint32_t>> ReadControllerList(const std::vector<uint8_t>& reply)
{
    if (reply.size() != RaidRequests::ControllerList.dataSize) return std::nullopt;
    const uint32_t count = *GetLe(reply, 0, 2);
    if (count > kRaidMaxControllers) return std::nullopt;
    std::vector<uint32_t> ids;
    for (uint32_t i = 0; i < count; ++i) ids.push_back(*GetLe(reply, 4 + 4 * i, 4));
    return ids;
}

std::optional<std::vector<RaidPhysicalEntry>> ReadPhysicalDriveList(
    const std::vector<uint8_t>& reply)
{
    if (reply.size() != RaidRequests::PhysicalDriveList.dataSize) return std::nullopt;
    const uint32_t count = *GetLe(reply, 4, 4);
    if (count > kRaidMaxPhysicalEntries) return std::nullopt;
    std::vector<RaidPhysicalEntry> entries;
    for (uint32_t i = 0; i < count; ++i) {
        const std::size_t entry = 8 + 24 * static_cast<std::size_t>(i);
        entries.push_back({static_cast<uint16_t>(*GetLe(reply, entry, 2)),
                           static_cast<uint8_t>(*GetLe(reply, entry + 6, 1))});
    }
    return entries;
}

std::optional<std::vector<uint8_t>> ReadLogicalDriveList(const std::vector<uint8_t>& reply)
{
    if (reply.size() != RaidRequests::LogicalDriveList.dataSize) return std::nullopt;
    const uint32_t count = *GetLe(reply, 0, 4);
    if (count > kRaidMaxLogicalDrives) return std::nullopt;
    std::vector<uint8_t> targets;
    for (uint32_t i = 0; i < count; ++i)
        targets.push_back(static_cast<uint8_t>(*GetLe(reply, 8 + 16 * static_cast<std::size_t>(i), 1)));
    return targets;
}

std::optional<std::vector<RaidLogicalToOsEntry>> ReadLogicalToOsMap(
    const std::vector<uint8_t>& reply)
{
    if (reply.size() != RaidRequests::LogicalToOsMap.dataSize) return std::nullopt;
    const auto count = static_cast<int32_t>(*GetLe(reply, 0, 4));
    if (count < 0 || static_cast<uint32_t>(count) > kRaidMaxMapEntries) return std::nullopt;
    std::vector<RaidLogicalToOsEntry> entries;
    for (int32_t i = 0; i < count; ++i) {
        const std::size_t entry = 4 + 36 * static_cast<std::size_t>(i);
        entries.push_back({*GetLe(reply, entry, 4), *GetLe(reply, entry + 4, 4)});
    }
    return entries;
}

std::optional<std::vector<uint16_t>> ReadLogicalDriveMembers(const std::vector<uint8_t>& reply,
                                                             std::size_t offset)
{
    const std::size_t slot = RaidRequests::LogicalDriveMembers.dataSize;
    if (offset > reply.size() || reply.size() - offset < slot) return std::nullopt;
    const uint32_t count = *GetLe(reply, offset, 4);
    if (count > kRaidMaxMembers) return std::nullopt;
    std::vector<uint16_t> members;
    for (uint32_t i = 0; i < count; ++i)
        members.push_back(static_cast<uint16_t>(*GetLe(reply, offset + 4 + 2 * i, 2)));
    return members;
}

}  // namespace DeviceManagement
