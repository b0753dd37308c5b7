#pragma once
// One RAID controller reached through the controller's storage library. Its scan makes a
// Drive_LSI for every physical drive the controller reports, and its logical scan
// attaches those drives, as members, to the SCSI generic drive through which the host
// sees their volume.
//
// All adapters made from one scan share one library context; the first reference loads
// the library and sends the init request, the last one sends the exit request and
// releases the library.

#include "devicemanagement/Adapter.h"
#include "devicemanagement/RaidLibrary.h"

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace DeviceManagement {

class Drive;

class Adapter_LSI : public Adapter {
public:
    // Takes a reference on the library (loading it when it is the first).
    Adapter_LSI(RaidLibraryContextPtr context, uint32_t controllerId);
    ~Adapter_LSI() override;

    // A new adapter on the same context and controller, with its own reference; no drives.
    std::unique_ptr<Device> Clone() const override;
    // The library's file name followed by the controller id.
    std::string BuildIdentifier() const override;
    void ScanForDrives(const ScanOptions& options, Adapter* genericAdapter) override;
    int32_t Reset() override { return 0; }

    void* LoadLibrary();
    RaidEntryFunction LookUpEntry();
    void UnloadLibrary();
    bool InitLibrary();
    bool ExitLibrary();
    bool HoldsReference() const { return holdsReference_; }
    uint32_t GetControllerId() const { return controllerId_; }
    const RaidLibraryContextPtr& GetContext() const { return context_; }

    // One new adapter per controller the library lists, appended in reply order.
    void EnumerateControllers(std::vector<std::unique_ptr<Adapter>>& candidates);

    // The replies, read within their buffers; none when the request failed or its count
    // exceeds the reply's room.
    std::optional<std::vector<RaidPhysicalEntry>> GetPhysicalDriveList();
    std::optional<std::vector<uint8_t>> GetLogicalDriveList();
    std::optional<std::vector<RaidLogicalToOsEntry>> GetLogicalToOsMap();
    // One member list per target id, in the order given; none at the first failure.
    std::optional<std::vector<std::vector<uint16_t>>> GetLogicalDriveMembers(
        const std::vector<uint8_t>& targetIds);

    // Target id to the OS drive number N of /dev/sgN.
    void MapLogicalToOsDrives(std::map<uint32_t, uint32_t>& osDrives);
    // Target id to the connected physical drives that are its members.
    void MapPhysicalToLogical(std::map<uint32_t, std::vector<Device*>>& members,
                              const std::vector<uint8_t>& targetIds);
    // Node number N of /dev/sgN to the generic drives on it; their member lists emptied.
    static void MapScsiGenericDrives(std::map<int64_t, std::vector<Device*>>& drives,
                                     const std::vector<Device*>& genericDevices);

    void FindPhysicalDrives(const ScanOptions& options, OwnedDevices& physical);
    void FindLogicalDrives(const ScanOptions& options, OwnedDevices& physical,
                           OwnedDevices& members, const std::vector<Device*>& genericDevices);

private:
    // Sends one request with a zero-filled buffer of the request's size (none for a size
    // of 0); the library's answer, or -1 without a reference.
    int32_t Send(const RaidRequest& request, std::vector<uint8_t>& buffer, uint32_t targetId = 0);

    RaidLibraryContextPtr context_;
    uint32_t controllerId_ = 0;
    bool holdsReference_ = false;
    RaidEntryFunction entry_ = nullptr;
    // Valid during one scan only: the drives it points at belong to the lists, and a
    // merge may delete some of them.
    std::map<uint16_t, Device*> deviceIdMap_;
    // The volumes the logical scan gave members to, for the same scan.
    std::vector<Drive*> attachedVolumes_;
};

// Appends one adapter per RAID controller the library reports (none when the library
// cannot be loaded or initialised). A context still held by known adapters is reused,
// so the library is neither loaded again nor exited under them; otherwise a new one.
void ScanRaidAdapters(std::vector<std::unique_ptr<Adapter>>& candidates,
                      RaidLibraryContextPtr context = nullptr);

}  // namespace DeviceManagement
