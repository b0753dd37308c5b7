#pragma once
// The RAID controller's storage management library, loaded at run time: one entry
// function that takes a 40-byte request block and answers 0 on success. This file holds
// what every user of the library shares: the context (library handle and entry
// function, reference-counted by the adapters), the request block, the requests we
// send and the reply layouts we read. Replies are read only within the buffers we
// handed over; a reply whose count says more than its buffer can hold is refused.

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace DeviceManagement {

// The library's entry: the address of a request block in, 0 on success.
using RaidEntryFunction = int32_t (*)(void* request);

inline constexpr const char* kRaidLibraryFileName = "libstorelib.so";
inline constexpr const char* kRaidLibraryEntryName = "ProcessLibCommand";

// Shared by every adapter, drive and command path made from one scan. The adapters
// count their references; the library is loaded by the first and released by the last.
// The memory itself is shared-owned so that a drive or path that outlives its adapters
// finds a released context (null entry) instead of a dangling one.
struct RaidLibraryContext {
    int32_t referenceCount = 0;
    std::string libraryFileName;
    std::string entryName;
    void* libraryHandle = nullptr;
    RaidEntryFunction entry = nullptr;
};
using RaidLibraryContextPtr = std::shared_ptr<RaidLibraryContext>;

// The dynamic loader's part, through the platform layer.
void* LoadRaidLibrary(const RaidLibraryContext& context);
RaidEntryFunction LookUpRaidEntry(const RaidLibraryContext& context);
// Releases the library handle (if any) and forgets the entry.
void UnloadRaidLibrary(RaidLibraryContext& context);

// The request block, host byte order (little-endian); every byte not set is 0.
class RaidLibraryCommand {
public:
    static constexpr std::size_t kSize = 40;

    RaidLibraryCommand(uint8_t type, uint8_t command, uint32_t controllerId);

    void SetDeviceId(uint16_t deviceId);
    // Only the low 8 bits travel; the upper byte stays 0.
    void SetTargetId(uint32_t targetId);
    // The data buffer's size and address; a null buffer leaves the address 0.
    void SetData(uint8_t* buffer, uint32_t size);

    uint8_t* Bytes() { return bytes_.data(); }
    const std::array<uint8_t, kSize>& Image() const { return bytes_; }

    // Calls the entry function with this block. A missing entry (library never loaded,
    // or released since) answers -1 without calling anything.
    int32_t Send(RaidEntryFunction entry);

private:
    alignas(8) std::array<uint8_t, kSize> bytes_{};
};

// The requests: type and command bytes, and the data size each one hands over.
struct RaidRequest {
    uint8_t type;
    uint8_t command;
    uint32_t dataSize;
};

namespace RaidRequests {
inline constexpr RaidRequest Init{0, 0, 68};
inline constexpr RaidRequest ControllerList{0, 3, 68};
inline constexpr RaidRequest Exit{0, 9, 0};
inline constexpr RaidRequest PhysicalDriveList{1, 4, 6152};
inline constexpr RaidRequest LogicalToOsMap{1, 12, 9220};
inline constexpr RaidRequest LogicalDriveList{1, 13, 1032};
inline constexpr RaidRequest LogicalDriveMembers{3, 11, 516};
inline constexpr RaidRequest PassThrough{6, 0, 0};  // data size: data length + 64
}  // namespace RaidRequests

// Room of each reply, in entries.
inline constexpr uint32_t kRaidMaxControllers = 16;
inline constexpr uint32_t kRaidMaxPhysicalEntries = 256;
inline constexpr uint32_t kRaidMaxLogicalDrives = 64;
inline constexpr uint32_t kRaidMaxMapEntries = 256;
inline constexpr uint32_t kRaidMaxMembers = 256;

struct RaidPhysicalEntry {
    uint16_t deviceId = 0;
    uint8_t type = 0;  // 0: a drive to take
};

struct RaidLogicalToOsEntry {
    uint32_t targetId = 0;
    uint32_t osDriveNumber = 0;  // N of /dev/sgN
};

// Reply readers. Each reads only the entries the count announces and answers nothing
// (std::nullopt) when the buffer is not the size of its reply or the count is larger
// than the reply's room (or, for the map, negative).
std::optional<std::vector<uint32_t>> ReadControllerList(const std::vector<uint8_t>& reply);
std::optional<std::vector<RaidPhysicalEntry>> ReadPhysicalDriveList(
    const std::vector<uint8_t>& reply);
std::optional<std::vector<uint8_t>> ReadLogicalDriveList(const std::vector<uint8_t>& reply);
std::optional<std::vector<RaidLogicalToOsEntry>> ReadLogicalToOsMap(
    const std::vector<uint8_t>& reply);
// One 516-byte slot of the member reply, starting at offset.
std::optional<std::vector<uint16_t>> ReadLogicalDriveMembers(const std::vector<uint8_t>& reply,
                                                             std::size_t offset);

}  // namespace DeviceManagement
